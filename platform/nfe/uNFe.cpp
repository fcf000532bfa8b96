/*
 * Loads NF-e XML into a TNFeLeitura. Ler parses a buffer in place into a per-thread TArvoreXml,
 * and Percorrer walks its element array once. Each NFe element becomes a TNFeDocumento through
 * LerDocumento and the group readers below it, while voiding groups and cancellation answers are
 * collected on the way. A TContexto goes through every reader and holds the warning lists, the
 * content level (completo) and the text store of the current document. A value that does not
 * convert becomes zero or empty plus a warning, so one bad field never stops the load. After a
 * note is read, the protocol and any valid cancellation found in its envelope are applied to it.
 */
#include "uNFe.h"

#include "uArquivoComum.h"
#include "uArvoreXml.h"

#include <QLocale>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// ----- helpers over the element tree. Names are matched without their namespace prefix, so an
// nfeProc with or without namespace, or with a prefix ("nfe:NFe"), reads the same; tag names are
// dispatched by the hash of the local name and then confirmed.

using TNo = TNoXml;

// The case matches on the hash of the name. If a different name has the same hash, the break
// leaves the switch, so the statement written after TAG runs only for the real tag.
#define TAG(no, nome)                                                                                        \
    case ChaveNomeXml(nome):                                                                                 \
        if (!IgualLiteral((no).Nome(), nome)) break;

std::string_view Valor(const TNo &n)
{
    return n.Valor();
}

QString Utf8(std::string_view v)
{
    return v.empty() ? QString() : QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

// An integer attribute read leniently, as the DOM's as_int does: blanks, sign and digits up to the
// first other character; 0 when there are none.
int InteiroAtributo(std::string_view t)
{
    // Leading blanks are skipped, but reading stops at the first non-digit, so "12abc" reads as
    // 12.
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    bool negativo = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negativo = t.front() == '-';
        t.remove_prefix(1);
    }
    int64_t v = 0;
    for (const char ch : t) {
        if (ch < '0' || ch > '9') break;
        // Capping at INT32_MAX + 1 on every step keeps a long run of digits from overflowing
        // int64. The clamp below then maps, for example, "-99999999999" to INT32_MIN.
        v = std::min<int64_t>(v * 10 + (ch - '0'), int64_t(INT32_MAX) + 1);
    }
    if (negativo) v = -v;
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

QString Texto(const TNo &n)
{
    const std::string_view v = n.Valor();
    return v.empty() ? QString() : QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

std::string_view Aparado(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

// Reading context of one load: collects the values that did not convert.
struct TContexto {
    QStringList *avisos = nullptr;
    QStringList *codigos = nullptr;
    bool completo = true;
    std::string *textos = nullptr; // of the document being read

    // An item text: its UTF-8 form always, its QString with the whole model.
    void TextoItem(const TNo &n, QString &texto, TFatiaNFe &fatia)
    {
        // The fatia stores an offset and a length into the document's shared text store rather
        // than a pointer, so it stays valid when later appends move the string's storage. The
        // QString form is filled only for a complete read.
        const std::string_view v = n.Valor();
        fatia.ini = uint32_t(textos->size());
        fatia.n = uint32_t(v.size());
        textos->append(v);
        if (completo && !v.empty()) texto = QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
    }

    static QString Caminho(const TNo &n)
    {
        QString caminho;
        // Climbs to the root, prepending each local name, giving paths such as
        // "/nfeProc/NFe/infNFe/ide/nNF".
        for (TNo p = n; p; p = p.Pai()) {
            const std::string_view nome = p.Nome();
            caminho.prepend(QLatin1Char('/') + QString::fromUtf8(nome.data(), qsizetype(nome.size())));
        }
        return caminho;
    }

    void Aviso(const TNo &n, std::string_view valor)
    {
        if (!avisos || avisos->size() >= 100) // a hostile file must not grow the list without end
            return;
        // Only the first 40 bytes of the bad value are quoted, so the message stays short.
        const std::string_view curto = valor.substr(0, 40);
        avisos->append(
            QStringLiteral("%1: valor inválido \"%2\"")
                .arg(Caminho(n), QString::fromUtf8(curto.data(), static_cast<qsizetype>(curto.size()))));
    }

    int Inteiro(const TNo &n)
    {
        // The whole trimmed text must be an int. "12a", or a value outside the int range, warns
        // and reads as 0.
        const std::string_view t = Aparado(Valor(n));
        if (t.empty()) return 0;
        int v = 0;
        const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (erro != std::errc() || fim != t.data() + t.size()) {
            Aviso(n, t);
            return 0;
        }
        return v;
    }

    TDecimal4 Decimal(const TNo &n)
    {
        // Not trimmed here, because TDecimal4::Ler trims by itself. On failure d keeps its zero
        // value.
        const std::string_view t = Valor(n);
        if (t.empty()) return {};
        TDecimal4 d;
        if (!d.Ler(t)) Aviso(n, t);
        return d;
    }

    double Double(const TNo &n)
    {
        const std::string_view t = Aparado(Valor(n));
        if (t.empty()) return 0.0;
        double v = 0.0;
        const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), v);
        // from_chars also accepts texts such as "inf" and "nan", so a non-finite result is refused
        // as well.
        if (erro != std::errc() || fim != t.data() + t.size() || !std::isfinite(v)) {
            Aviso(n, t);
            return 0.0;
        }
        return v;
    }

    TNFeDataHora Data(const TNo &n)
    {
        const std::string_view t = Valor(n);
        TNFeDataHora d;
        // An empty text leaves the date empty without a warning. Only text that is present but
        // malformed is reported.
        if (!t.empty() && !TNFeDataHora::Ler(t, d)) Aviso(n, t);
        return d;
    }

    // A code outside the list is kept as written and reported apart: the note is still read.
    template <typename E> TCodigoNFe<E> Codigo(const TNo &n)
    {
        TCodigoNFe<E> v;
        const std::string_view t = Valor(n);
        // Unknown codes are listed at most 100 times, the same cap the warnings have.
        if (!t.empty() && !v.Ler(t) && codigos && codigos->size() < 100) {
            const std::string_view curto = t.substr(0, 40);
            codigos->append(QStringLiteral("%1: código desconhecido \"%2\"")
                                .arg(Caminho(n), QString::fromUtf8(curto.data(), qsizetype(curto.size()))));
        }
        return v;
    }
};

QString CnpjCpf(const TNo &grupo)
{
    // The first of CNPJ, CPF and idEstrangeiro found in the group is taken.
    if (const TNo n = grupo.Filho("CNPJ")) return Texto(n);
    if (const TNo n = grupo.Filho("CPF")) return Texto(n);
    return Texto(grupo.Filho("idEstrangeiro"));
}

void LerEndereco(const TNo &g, TNFeEndereco &e)
{
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "xLgr") e.xLgr = Texto(n);
            break;
            TAG(n, "nro") e.nro = Texto(n);
            break;
            TAG(n, "xCpl") e.xCpl = Texto(n);
            break;
            TAG(n, "xBairro") e.xBairro = Texto(n);
            break;
            TAG(n, "cMun") e.cMun = Texto(n);
            break;
            TAG(n, "xMun") e.xMun = Texto(n);
            break;
            TAG(n, "UF") e.UF = Texto(n);
            break;
            TAG(n, "CEP") e.CEP = Texto(n);
            break;
            TAG(n, "fone") e.fone = Texto(n);
            break;
        default:
            break;
        }
    }
}

void LerIde(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    // The old-layout date and time nodes are only remembered here and applied after the loop, so
    // dhEmi and dhSaiEnt win whatever their order in the file.
    TNo dEmi, dSaiEnt, hSaiEnt;
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "cUF") d.ide.cUF = c.Inteiro(n);
            break;
            TAG(n, "natOp") d.ide.natOp = Texto(n);
            break;
            TAG(n, "mod") d.ide.mod = c.Inteiro(n);
            break;
            TAG(n, "serie") d.ide.serie = c.Inteiro(n);
            break;
            TAG(n, "nNF") d.ide.nNF = c.Inteiro(n);
            break;
            TAG(n, "dhEmi") d.ide.dhEmi = c.Data(n);
            break;
            TAG(n, "dEmi") dEmi = n;
            break;
            TAG(n, "dhSaiEnt") d.ide.dhSaiEnt = c.Data(n);
            break;
            TAG(n, "dSaiEnt") dSaiEnt = n;
            break;
            TAG(n, "hSaiEnt") hSaiEnt = n;
            break;
            // An empty tpNF reads as -1, so it stays apart from a written 0.
            TAG(n, "tpNF") d.ide.tpNF = Valor(n).empty() ? -1 : c.Inteiro(n);
            break;
            TAG(n, "tpEmis") d.ide.tpEmis = c.Inteiro(n);
            break;
            TAG(n, "tpAmb") d.ide.tpAmb = c.Inteiro(n);
            break;
        default:
            break;
        }
    }
    // The old dEmi is used only when no dhEmi gave a date.
    if (d.ide.dhEmi.Vazia() && dEmi) d.ide.dhEmi = c.Data(dEmi);
    if (d.ide.dhSaiEnt.Vazia() && dSaiEnt) {
        d.ide.dhSaiEnt = c.Data(dSaiEnt);
        TNFeDataHora h;
        // The time is parsed by putting a fixed date in front of it, so "14:30:00" becomes
        // "2000-01-01T14:30:00". Only hour, minute and second are copied. An invalid time leaves
        // the date at midnight without a warning.
        const std::string texto = "2000-01-01T" + std::string(Aparado(Valor(hSaiEnt)));
        if (hSaiEnt && TNFeDataHora::Ler(texto, h)) {
            d.ide.dhSaiEnt.hora = h.hora;
            d.ide.dhSaiEnt.minuto = h.minuto;
            d.ide.dhSaiEnt.segundo = h.segundo;
        }
    }
}

void LerEmit(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    d.emitente.CNPJCPF = CnpjCpf(g);
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "xNome") d.emitente.xNome = Texto(n);
            break;
            // The trade name and the address serve only the complete read, so a reduced read skips
            // them.
            TAG(n, "xFant") if (c.completo) d.emitente.xFant = Texto(n);
            break;
            TAG(n, "enderEmit") if (c.completo) LerEndereco(n, d.emitente.ender);
            break;
            TAG(n, "IE") d.emitente.IE = Texto(n);
            break;
            TAG(n, "IEST") d.emitente.IEST = Texto(n);
            break;
            TAG(n, "IM") d.emitente.IM = Texto(n);
            break;
            TAG(n, "CRT") d.emitente.CRT = c.Codigo<TNFeCRT>(n);
            break;
        default:
            break;
        }
    }
}

void LerDest(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    d.dest.CNPJCPF = CnpjCpf(g);
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "xNome") d.dest.xNome = Texto(n);
            break;
            TAG(n, "enderDest") if (c.completo) LerEndereco(n, d.dest.ender);
            break;
            TAG(n, "IE") d.dest.IE = Texto(n);
            break;
            TAG(n, "email") if (c.completo) d.dest.email = Texto(n);
            break;
        default:
            break;
        }
    }
}

void LerProd(TContexto &c, const TNo &g, TNFeItem &i)
{
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            // Item codes and descriptions go through TextoItem, so the UTF-8 text is kept even in
            // a reduced read.
            TAG(n, "cProd") c.TextoItem(n, i.cProd, i.utf8.cProd);
            break;
            TAG(n, "cEAN") c.TextoItem(n, i.cEAN, i.utf8.cEAN);
            break;
            TAG(n, "xProd") c.TextoItem(n, i.xProd, i.utf8.xProd);
            break;
            TAG(n, "NCM") c.TextoItem(n, i.NCM, i.utf8.NCM);
            break;
            TAG(n, "CEST") if (c.completo) i.CEST = Texto(n);
            break;
            TAG(n, "CFOP") c.TextoItem(n, i.CFOP, i.utf8.CFOP);
            break;
            TAG(n, "uCom") c.TextoItem(n, i.uCom, i.utf8.uCom);
            break;
            TAG(n, "qCom") i.qCom = c.Decimal(n);
            break;
            TAG(n, "vUnCom") i.vUnCom = c.Double(n);
            break;
            TAG(n, "vProd") i.vProd = c.Decimal(n);
            break;
            TAG(n, "uTrib") if (c.completo) i.uTrib = Texto(n);
            break;
            TAG(n, "qTrib") if (c.completo) i.qTrib = c.Decimal(n);
            break;
            TAG(n, "vUnTrib") i.vUnTrib = c.Double(n);
            break;
            TAG(n, "vFrete") i.vFrete = c.Decimal(n);
            break;
            TAG(n, "vSeg") i.vSeg = c.Decimal(n);
            break;
            TAG(n, "vDesc") i.vDesc = c.Decimal(n);
            break;
            TAG(n, "vOutro") i.vOutro = c.Decimal(n);
            break;
            // cProdANP is the only field read from the comb group.
            TAG(n, "comb") i.cProdANP = c.Inteiro(n.Filho("cProdANP"));
            break;
        default:
            break;
        }
    }
}

void LerIcms(TContexto &c, const TNo &icms, TNFeItem &i)
{
    // ICMS holds exactly one group (ICMS00, ICMS10..., ICMSSN101..., ICMSPart, ICMSST).
    const TNo g = icms.PrimeiroFilho();
    // Only the first child of ICMS is read. Its tag name is not checked, so any single tax group
    // is read the same way.
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "orig") i.orig = c.Codigo<TNFeOrigem>(n);
            break;
            TAG(n, "CST") i.CST = c.Codigo<TNFeCstIcms>(n);
            break;
            TAG(n, "CSOSN") i.CSOSN = c.Codigo<TNFeCsosn>(n);
            break;
            TAG(n, "vBC") i.vBC = c.Decimal(n);
            break;
            TAG(n, "pICMS") i.pICMS = c.Decimal(n);
            break;
            TAG(n, "vICMS") i.vICMS = c.Decimal(n);
            break;
            TAG(n, "vBCST") i.vBCST = c.Decimal(n);
            break;
            TAG(n, "vICMSST") i.vICMSST = c.Decimal(n);
            break;
            TAG(n, "pCredSN") i.pCredSN = c.Decimal(n);
            break;
        default:
            break;
        }
    }
}

void LerImposto(TContexto &c, const TNo &g, TNFeItem &i)
{
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        if (n.Nome("ICMS")) {
            LerIcms(c, n, i);
        } else if (n.Nome("IPI")) {
            const TNo trib = n.Filho("IPITrib");
            i.pIPI = c.Decimal(trib.Filho("pIPI"));
            i.vIPI = c.Decimal(trib.Filho("vIPI"));
        } else if (n.Nome("PIS")) {
            // The CST is taken from whichever group comes first inside PIS or COFINS.
            i.cstPIS = c.Codigo<TNFeCstPisCofins>(n.PrimeiroFilho().Filho("CST"));
        } else if (n.Nome("COFINS")) {
            i.cstCOFINS = c.Codigo<TNFeCstPisCofins>(n.PrimeiroFilho().Filho("CST"));
        }
    }
}

void LerDet(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    TNFeItem item;
    // nItem is read leniently, so a malformed attribute gives 0 and no warning.
    item.nItem = InteiroAtributo(g.Atributo("nItem"));
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "prod") LerProd(c, n, item);
            break;
            TAG(n, "imposto") LerImposto(c, n, item);
            break;
            TAG(n, "infAdProd") if (c.completo) item.infAdProd = Texto(n);
            break;
        default:
            break;
        }
    }
    // The item is appended even when it has no prod or imposto group, so the item count matches
    // the det elements.
    d.itens.append(std::move(item));
}

void LerTotal(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    // Only ICMSTot is read from the total group.
    const TNo tot = g.Filho("ICMSTot");
    auto &t = d.total;
    for (TNo n = tot.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "vBC") t.vBC = c.Decimal(n);
            break;
            TAG(n, "vICMS") t.vICMS = c.Decimal(n);
            break;
            TAG(n, "vBCST") t.vBCST = c.Decimal(n);
            break;
            TAG(n, "vST") t.vST = c.Decimal(n);
            break;
            TAG(n, "vProd") t.vProd = c.Decimal(n);
            break;
            TAG(n, "vFrete") t.vFrete = c.Decimal(n);
            break;
            TAG(n, "vSeg") t.vSeg = c.Decimal(n);
            break;
            TAG(n, "vDesc") t.vDesc = c.Decimal(n);
            break;
            TAG(n, "vII") t.vII = c.Decimal(n);
            break;
            TAG(n, "vIPI") t.vIPI = c.Decimal(n);
            break;
            TAG(n, "vPIS") t.vPIS = c.Decimal(n);
            break;
            TAG(n, "vCOFINS") t.vCOFINS = c.Decimal(n);
            break;
            TAG(n, "vOutro") t.vOutro = c.Decimal(n);
            break;
            TAG(n, "vNF") t.vNF = c.Decimal(n);
            break;
            TAG(n, "vTotTrib") t.vTotTrib = c.Decimal(n);
            break;
            TAG(n, "vFCP") t.vFCP = c.Decimal(n);
            break;
            TAG(n, "vFCPST") t.vFCPST = c.Decimal(n);
            break;
        default:
            break;
        }
    }
}

void LerTransp(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    auto &t = d.transp;
    bool primeiroVol = true;
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        if (n.Nome("modFrete")) {
            // As with tpNF, an empty modFrete becomes -1.
            t.modFrete = Valor(n).empty() ? -1 : c.Inteiro(n);
        } else if (n.Nome("transporta")) {
            t.CNPJCPF = CnpjCpf(n);
            t.xNome = Texto(n.Filho("xNome"));
            t.IE = Texto(n.Filho("IE"));
            t.xEnder = Texto(n.Filho("xEnder"));
            t.xMun = Texto(n.Filho("xMun"));
            t.UF = Texto(n.Filho("UF"));
        } else if (n.Nome("veicTransp")) {
            t.placa = Texto(n.Filho("placa"));
            t.placaUF = Texto(n.Filho("UF"));
            t.RNTC = Texto(n.Filho("RNTC"));
        } else if (n.Nome("vol") && primeiroVol) {
            primeiroVol = false;
            t.qVol = Texto(n.Filho("qVol"));
            t.esp = Texto(n.Filho("esp"));
            t.marca = Texto(n.Filho("marca"));
            t.nVol = Texto(n.Filho("nVol"));
            t.pesoL = c.Decimal(n.Filho("pesoL"));
            t.pesoB = c.Decimal(n.Filho("pesoB"));
        }
    }
}

void LerCobr(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        if (n.Nome("fat")) {
            d.cobr.nFat = Texto(n.Filho("nFat"));
            // Several fat groups overwrite each other, so the last one read stays. Each dup is
            // appended.
            d.cobr.vOrig = c.Decimal(n.Filho("vOrig"));
            d.cobr.vDesc = c.Decimal(n.Filho("vDesc"));
            d.cobr.vLiq = c.Decimal(n.Filho("vLiq"));
        } else if (n.Nome("dup")) {
            TNFeDuplicata dup;
            dup.nDup = Texto(n.Filho("nDup"));
            dup.dVenc = c.Data(n.Filho("dVenc"));
            dup.vDup = c.Decimal(n.Filho("vDup"));
            d.cobr.dup.append(dup);
        }
    }
}

void LerPagamento(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    TNFePagamento p;
    p.tPag = Texto(g.Filho("tPag"));
    p.xPag = Texto(g.Filho("xPag"));
    p.vPag = c.Decimal(g.Filho("vPag"));
    d.pag.append(p);
}

void LerPag(TContexto &c, const TNo &g, TNFeDocumento &d)
{
    bool temDet = false;
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo()) {
        if (n.Nome("detPag")) {
            temDet = true;
            LerPagamento(c, n, d);
        } else if (n.Nome("vTroco")) {
            d.vTroco = c.Decimal(n);
        }
    }
    if (!temDet && g.Filho("tPag")) // layout 3.10: one pag group per payment
        LerPagamento(c, g, d);
}

void LerProtocolo(TContexto &c, const TNo &protNFe, TNFeDocumento &d)
{
    const TNo inf = protNFe.Filho("infProt");
    for (TNo n = inf.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "cStat") d.prot.cStat = c.Inteiro(n);
            break;
            TAG(n, "xMotivo") d.prot.xMotivo = Texto(n);
            break;
            TAG(n, "verAplic") d.prot.verAplic = Texto(n);
            break;
            TAG(n, "digVal") d.prot.digVal = Texto(n);
            break;
            TAG(n, "nProt") d.prot.nProt = Texto(n);
            break;
            TAG(n, "chNFe") d.prot.chNFe = Texto(n);
            break;
            TAG(n, "dhRecbto") d.prot.dhRecbto = c.Data(n);
            break;
        default:
            break;
        }
    }
}

// The CNPJ (or CPF) of the request an answer (retEvento) stands beside: the evento of the same
// parent for the same key and event type, in the same environment. Empty when there is none: an
// answer alone says nothing of who asked.
QString AutorDoPedido(const TNo &ret, const QString &chave, std::string_view tpEvento, std::string_view tpAmb)
{
    // The first evento matching the key and type decides. If its environment differs, the result
    // is empty and no later evento is tried.
    const TNo pai = ret.Pai();
    if (!pai) return {};
    for (TNo n = pai.PrimeiroFilho(); n; n = n.Proximo()) {
        if (!n.Nome("evento")) continue;
        const TNo inf = n.Filho("infEvento");
        if (Texto(inf.Filho("chNFe")).trimmed() != chave || Aparado(Valor(inf.Filho("tpEvento"))) != tpEvento)
            continue;
        if (Aparado(Valor(inf.Filho("tpAmb"))) != tpAmb) return {};
        const QString cnpj = Texto(inf.Filho("CNPJ")).trimmed();
        return cnpj.isEmpty() ? Texto(inf.Filho("CPF")).trimmed() : cnpj;
    }
    return {};
}

// The answer part of an event (retEvento/infEvento) when it is a homologated cancellation, with
// the author of its request. Whether it cancels a note is CancelamentoValido's to say.
bool LerCancelamento(TContexto &c, const TNo &ret, TNFeCancelamento &r)
{
    const TNo inf = ret.Filho("infEvento");
    const std::string_view tp = Aparado(Valor(inf.Filho("tpEvento")));
    const std::string_view st = Aparado(Valor(inf.Filho("cStat")));
    // Only types 110111 and 110112 with status 135 or 155 get past this point. Any other answer is
    // left out of the cancellation list.
    if ((tp != "110111" && tp != "110112") || (st != "135" && st != "155")) return false;
    r.chave = Texto(inf.Filho("chNFe")).trimmed();
    r.tpEvento = c.Inteiro(inf.Filho("tpEvento"));
    r.cStat = c.Inteiro(inf.Filho("cStat"));
    const std::string_view amb = Aparado(Valor(inf.Filho("tpAmb")));
    // Any environment other than "1" or "2" becomes 0, which CancelamentoReconhecido rejects.
    r.tpAmb = amb == "1" ? 1 : amb == "2" ? 2 : 0;
    r.nProt = Texto(inf.Filho("nProt")).trimmed();
    r.autor = AutorDoPedido(ret, r.chave, tp, amb);
    r.dhRegEvento = c.Data(inf.Filho("dhRegEvento"));
    return true;
}

// A cancellation event inside the same envelope as the note: it cancels the note only by the
// rule every other path uses (CancelamentoValido).
void LerEventosCancelamento(TContexto &c, const TArvoreXml &arvore, const TNo &envelope, const TNo &nfe,
                            TNFeDocumento &d)
{
    std::vector<TNo> achados;
    // Only the envelope's own children are walked, never the note itself; at most 50 events are
    // looked for below each child.
    for (TNo n = envelope.PrimeiroFilho(); n; n = n.Proximo()) {
        // The note's own subtree is never scanned for events.
        if (n == nfe) continue;
        if (n.Nome("retEvento")) {
            achados.push_back(n);
            continue;
        }
        size_t abaixo = 0;
        // A subtree takes the contiguous indices from Indice() + 1 up to FimSubarvore(), so each
        // child's events are found by a linear scan of the array.
        for (int32_t i = n.Indice() + 1; i < n.FimSubarvore() && abaixo < 50; ++i) {
            const TNo e = arvore.No(i);
            if (e.Nome("retEvento")) {
                achados.push_back(e);
                ++abaixo;
            }
        }
    }
    const QString chave = d.Chave();
    for (const TNo &ret : achados) {
        TNFeCancelamento canc;
        // The answer's values are read again by Percorrer: no warning is raised twice.
        TContexto calado;
        calado.completo = c.completo;
        // The first answer that passes CancelamentoValido is applied, and the return ends the
        // search.
        if (!LerCancelamento(calado, ret, canc) || !CancelamentoValido(canc, chave, d.ide.tpAmb)) continue;
        const TNo inf = ret.Filho("infEvento");
        d.cancelamento.presente = true;
        // The authorisation status is saved before cStat is overwritten with the cancellation's
        // 135 or 155, which makes NFeCancelada true for this note.
        d.cancelamento.cStatProtocolo = d.prot.cStat;
        d.cancelamento.nProt = canc.nProt;
        d.prot.cStat = canc.cStat;
        d.prot.xMotivo = Texto(inf.Filho("xMotivo"));
        // A cancellation without a registration time keeps the receipt time of the authorisation.
        if (!canc.dhRegEvento.Vazia()) d.prot.dhRecbto = canc.dhRegEvento;
        return;
    }
}

void LerDocumento(TContexto &c, const TArvoreXml &arvore, const TNo &nfe, TNFeDocumento &d)
{
    const TNo inf = nfe.Filho("infNFe");
    d.itens.reserve(16);
    d.textos.reserve(1024);
    // The text store has to be set before any det is read, because TextoItem appends to it.
    c.textos = &d.textos;
    d.Id = Utf8(inf.Atributo("Id"));
    d.versao = Utf8(inf.Atributo("versao"));
    for (TNo n = inf.PrimeiroFilho(); n; n = n.Proximo()) {
        // Children are dispatched in any order. In a reduced read, only ide, emit, dest, total,
        // det and infAdic are read; transp, cobr, pag and infNFeSupl are skipped.
        if (n.Nome("det"))
            LerDet(c, n, d);
        else if (n.Nome("ide"))
            LerIde(c, n, d);
        else if (n.Nome("emit"))
            LerEmit(c, n, d);
        else if (n.Nome("dest"))
            LerDest(c, n, d);
        else if (n.Nome("total"))
            LerTotal(c, n, d);
        else if (n.Nome("infAdic")) {
            if (c.completo) d.infAdFisco = Texto(n.Filho("infAdFisco"));
            d.infCpl = Texto(n.Filho("infCpl"));
        } else if (!c.completo)
            continue; // the groups below serve the DANFE only
        else if (n.Nome("transp"))
            LerTransp(c, n, d);
        else if (n.Nome("cobr"))
            LerCobr(c, n, d);
        else if (n.Nome("pag"))
            LerPag(c, n, d);
    }
    if (c.completo) {
        const TNo supl = nfe.Filho("infNFeSupl");
        d.supl.qrCode = Texto(supl.Filho("qrCode")).trimmed();
        d.supl.urlChave = Texto(supl.Filho("urlChave")).trimmed();
    }

    // The protocol is a sibling of the note inside its envelope (nfeProc). When the envelope holds
    // several protocols, the one naming this key wins.
    const TNo envelope = nfe.Pai();
    // An NFe at the root has no envelope, so it has no protocol and no events.
    if (!envelope) return;
    TNo escolhido;
    const QString chave = d.Chave();
    for (TNo n = envelope.PrimeiroFilho(); n; n = n.Proximo()) {
        if (!n.Nome("protNFe")) continue;
        // The first protNFe is kept as a fallback when none names this key.
        if (!escolhido) escolhido = n;
        if (Texto(n.Filho("infProt").Filho("chNFe")).trimmed() == chave) {
            escolhido = n;
            break;
        }
    }
    if (escolhido) LerProtocolo(c, escolhido, d);
    // Runs after the protocol is read, so the cancellation can save and then replace its cStat.
    LerEventosCancelamento(c, arvore, envelope, nfe, d);
}

void LerInfInutPedido(TContexto &c, const TNo &inf, TInutilizacao &r)
{
    auto &p = r.pedido;
    p.Id = Utf8(inf.Atributo("Id"));
    for (TNo n = inf.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "tpAmb") p.tpAmb = c.Inteiro(n);
            break;
            TAG(n, "cUF") p.cUF = c.Inteiro(n);
            break;
            TAG(n, "ano") p.ano = c.Inteiro(n);
            break;
            TAG(n, "CNPJ") p.CNPJ = Texto(n);
            break;
            // A CPF fills the same CNPJ field, so the request keeps a single author number.
            TAG(n, "CPF") p.CNPJ = Texto(n);
            break;
            TAG(n, "mod") p.mod = c.Inteiro(n);
            break;
            TAG(n, "serie") p.serie = c.Inteiro(n);
            break;
            TAG(n, "nNFIni") p.nNFIni = c.Inteiro(n);
            break;
            TAG(n, "nNFFin") p.nNFFin = c.Inteiro(n);
            break;
            TAG(n, "xJust") p.xJust = Texto(n);
            break;
        default:
            break;
        }
    }
}

void LerInfInutResposta(TContexto &c, const TNo &inf, TInutilizacao &r)
{
    auto &p = r.resposta;
    for (TNo n = inf.PrimeiroFilho(); n; n = n.Proximo()) {
        switch (n.Chave()) {
            TAG(n, "tpAmb") p.tpAmb = c.Inteiro(n);
            break;
            TAG(n, "verAplic") p.verAplic = Texto(n);
            break;
            TAG(n, "cStat") p.cStat = c.Inteiro(n);
            break;
            TAG(n, "xMotivo") p.xMotivo = Texto(n);
            break;
            TAG(n, "cUF") p.cUF = c.Inteiro(n);
            break;
            TAG(n, "ano") p.ano = c.Inteiro(n);
            break;
            TAG(n, "CNPJ") p.CNPJ = Texto(n);
            break;
            TAG(n, "CPF") p.CNPJ = Texto(n);
            break;
            TAG(n, "mod") p.mod = c.Inteiro(n);
            break;
            TAG(n, "serie") p.serie = c.Inteiro(n);
            break;
            TAG(n, "nNFIni") p.nNFIni = c.Inteiro(n);
            break;
            TAG(n, "nNFFin") p.nNFFin = c.Inteiro(n);
            break;
            TAG(n, "dhRecbto") p.dhRecbto = c.Data(n);
            break;
            TAG(n, "nProt") p.nProt = Texto(n);
            break;
        default:
            break;
        }
    }
}

// Walks the whole tree once: every NFe element becomes a document (its subtree is not entered),
// the first inutNFe / retInutNFe groups fill the voiding parts, and every homologated
// cancellation answer (retEvento) is listed.
void Percorrer(TContexto &c, const TArvoreXml &arvore, TNFeLeitura &r)
{
    // Only the first inutNFe and the first retInutNFe are read. Later ones are skipped with their
    // subtrees.
    bool pedido = false, resposta = false;
    int32_t i = 0;
    while (i < arvore.Quantidade()) {
        const TNo n = arvore.No(i);
        // Any handled element ends with a jump past its subtree at the bottom of the loop. So a
        // note's inner elements are never visited again, and an NFe nested inside another NFe is
        // not read.
        if (n.Nome("NFe")) {
            TNFeDocumento d;
            LerDocumento(c, arvore, n, d);
            r.documentos.append(std::move(d));
        } else if (n.Nome("inutNFe") && !pedido) {
            pedido = true;
            r.temInutilizacao = true;
            LerInfInutPedido(c, n.Filho("infInut"), r.inutilizacao);
        } else if (n.Nome("retInutNFe") && !resposta) {
            resposta = true;
            r.temInutilizacao = true;
            LerInfInutResposta(c, n.Filho("infInut"), r.inutilizacao);
        } else if (n.Nome("retEvento")) {
            ++r.eventos;
            TNFeCancelamento canc;
            // Every retEvento counts toward eventos, but only homologated cancellations are
            // listed. EventosReconhecidos compares the two.
            if (LerCancelamento(c, n, canc)) r.cancelamentos.append(std::move(canc));
        } else if (n.Nome("evento")) {
            ++r.eventos;
        } else if (!n.Nome("Signature")) {
            // Into the element; an event's request part says nothing its answer does not.
            ++i;
            // Any other element is entered by stepping to the next index, so a container such as
            // nfeProc is walked through into its children.
            continue;
        }
        i = n.FimSubarvore();
    }
}

// Parses in place: the buffer is changed by the parser and must outlive the reading.
TNFeLeitura Ler(char *dados, size_t tamanho, TNFeConteudo conteudo)
{
    TNFeLeitura r;
    // An empty input is reported here, before the parser sees it.
    if (tamanho == 0) {
        r.erro = QStringLiteral("Arquivo vazio.");
        return r;
    }
    // One tree per thread, reused from file to file (its arrays keep their room).
    thread_local TArvoreXml arvore;
    // The encoding is detected from the raw bytes before parsing. On a parse failure, r.erro is
    // set and ok stays false.
    if (!arvore.Ler(dados, tamanho, CodificacaoXml(dados, tamanho), r.erro)) return r;
    TContexto c;
    c.completo = conteudo == TNFeConteudo::Completo;
    c.avisos = &r.avisos;
    c.codigos = &r.codigosNovos;
    Percorrer(c, arvore, r);
    arvore.Aparar(); // the tree points into the text, which the caller reuses
    r.ok = true;
    return r;
}

QString DoisDigitos(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

// ----- TNFeDataHora

bool TNFeDataHora::Ler(std::string_view t, TNFeDataHora &d)
{
    t = Aparado(t);
    // Reads exactly n digits at pos into v. It fails if they run past the end or if any of them is
    // not a digit.
    auto num = [&](size_t pos, size_t n, int &v) {
        if (pos + n > t.size()) return false;
        v = 0;
        for (size_t i = pos; i < pos + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            v = v * 10 + (t[i] - '0');
        }
        return true;
    };
    TNFeDataHora r;
    // The date must begin with YYYY-MM-DD, with fixed positions for the dashes.
    if (!num(0, 4, r.ano) || t.size() < 10 || t[4] != '-' || !num(5, 2, r.mes) || t[7] != '-' ||
        !num(8, 2, r.dia))
        return false;
    // Year 0 and impossible days, such as day 30 of February, are rejected.
    if (r.ano == 0 || !QDate::isValid(r.ano, r.mes, r.dia)) return false;
    size_t p = 10;
    if (p < t.size() && (t[p] == 'T' || t[p] == ' ')) {
        // After 'T' or a space come hh:mm, then optionally :ss, then optionally a fraction whose
        // digits are skipped.
        if (!num(p + 1, 2, r.hora) || p + 3 >= t.size() || t[p + 3] != ':' || !num(p + 4, 2, r.minuto))
            return false;
        p += 6;
        if (p < t.size() && t[p] == ':') {
            if (!num(p + 1, 2, r.segundo)) return false;
            p += 3;
            if (p < t.size() && t[p] == '.') {
                ++p;
                while (p < t.size() && t[p] >= '0' && t[p] <= '9')
                    ++p;
            }
        }
        // Hours above 23, minutes above 59 and seconds above 59 are refused.
        if (r.hora > 23 || r.minuto > 59 || r.segundo > 59) return false;
    }
    // Time-zone offset: accepted and ignored (the local time as written is kept).
    if (p < t.size()) {
        if (t[p] == 'Z') {
            ++p;
        } else if (t[p] == '-' || t[p] == '+') {
            int hh = 0, mm = 0;
            if (!num(p + 1, 2, hh) || p + 3 >= t.size() || t[p + 3] != ':' || !num(p + 4, 2, mm))
                return false;
            p += 6;
        }
    }
    // Any leftover character rejects the whole text. d is written only on success.
    if (p != t.size()) return false;
    d = r;
    return true;
}

QString TNFeDataHora::TextoData() const
{
    if (Vazia()) return {};
    // Formats as dd/mm/yyyy, with the year padded to four digits.
    return DoisDigitos(dia) + QLatin1Char('/') + DoisDigitos(mes) + QLatin1Char('/') +
           QStringLiteral("%1").arg(ano, 4, 10, QLatin1Char('0'));
}

QString TNFeDataHora::Texto() const
{
    if (Vazia()) return {};
    return TextoData() + QLatin1Char(' ') + DoisDigitos(hora) + QLatin1Char(':') + DoisDigitos(minuto) +
           QLatin1Char(':') + DoisDigitos(segundo);
}

QDate TNFeDataHora::Data() const
{
    return Vazia() ? QDate() : QDate(ano, mes, dia);
}

QDateTime TNFeDataHora::ParaQDateTime() const
{
    if (Vazia()) return {};
    return QDateTime(QDate(ano, mes, dia), QTime(hora, minuto, segundo));
}

// ----- TNFeDocumento

QString TNFeDocumento::Chave() const
{
    // The first three characters of Id, the prefix before the key digits, are dropped.
    return Id.mid(3);
}

QString TNFeDocumento::ChaveDigitos() const
{
    QString r;
    r.reserve(Id.size());
    // Only the digits are kept, whatever prefix or stray characters Id has.
    for (const QChar ch : Id)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) r += ch;
    return r;
}

// ----- loading

TNFeLeitura CarregarNFeTexto(const char *dados, size_t tamanho, TNFeConteudo conteudo)
{
    // Ler parses in place and changes the buffer, so a const input is copied first.
    std::vector<char> copia(dados, dados + tamanho);
    return Ler(copia.data(), copia.size(), conteudo);
}

TNFeLeitura CarregarNFe(const QString &caminho, TNFeConteudo conteudo)
{
    // One reading buffer per thread, reused from file to file: an analysis run reads thousands of
    // small files, and a fresh buffer each time costs more than the parse.
    thread_local std::vector<char> buffer;
    // Only a regular file, and none far beyond any real document: a device or a FIFO named as
    // an XML would be read forever.
    TLeituraArquivo leitura;
    // The file is opened with the size cap kTamanhoMaximoNFe; a failure to open or read returns
    // its error with ok false.
    if (!leitura.Abrir(caminho, kTamanhoMaximoNFe) || !leitura.Ler(buffer)) {
        TNFeLeitura r;
        r.erro = leitura.Erro();
        return r;
    }
    TNFeLeitura r = Ler(buffer.data(), buffer.size(), conteudo);
    // Above 4 MiB of capacity, the buffer is released instead of being kept for the next file.
    if (buffer.capacity() > (size_t(4) << 20)) // do not keep a huge file's memory
        std::vector<char>().swap(buffer);
    return r;
}

TInutilizacao LerInutilizacao(const QString &caminho, QString *erro)
{
    TNFeLeitura r = CarregarNFe(caminho);
    if (erro) *erro = r.erro;
    return r.inutilizacao;
}

void TNFeCarregador::Limpar()
{
    m_leitura = TNFeLeitura();
}

bool TNFeCarregador::CarregarArquivo(const QString &caminho)
{
    m_leitura = CarregarNFe(caminho);
    return m_leitura.ok;
}

// ----- cancelled test

bool NFeStatusCancelada(int cStat)
{
    // The statuses 101, 135, 151 and 155 count as cancelled. Once LerEventosCancelamento has
    // applied an event, a note's cStat is 135 or 155.
    return cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155;
}

bool NFeCancelada(const TNFeDocumento &doc)
{
    return NFeStatusCancelada(doc.prot.cStat);
}

bool CancelamentoReconhecido(const TNFeCancelamento &c)
{
    if ((c.tpEvento != 110111 && c.tpEvento != 110112) || (c.cStat != 135 && c.cStat != 155)) return false;
    // The key must have 44 characters. Its characters 6 to 19 hold the emitter's CNPJ, and the
    // author is compared with them.
    if (c.nProt.isEmpty() || (c.tpAmb != 1 && c.tpAmb != 2) || c.chave.size() != 44) return false;
    const QString emitente = c.chave.mid(6, 14);
    if (c.autor.size() == 14) return c.autor == emitente;
    // An 11-digit CPF author is compared as "000" + CPF against the 14-character field of the key.
    // Any other length is rejected.
    return c.autor.size() == 11 && QStringLiteral("000") + c.autor == emitente;
}

bool CancelamentoValido(const TNFeCancelamento &c, const QString &chave, int tpAmb)
{
    return CancelamentoReconhecido(c) && c.chave == chave && c.tpAmb == tpAmb;
}

bool EventosReconhecidos(const TNFeLeitura &l)
{
    // Each cancellation is a request and its answer.
    if (l.cancelamentos.isEmpty() || l.eventos != 2 * l.cancelamentos.size()) return false;
    return std::all_of(l.cancelamentos.cbegin(), l.cancelamentos.cend(),
                       [](const TNFeCancelamento &c) { return CancelamentoReconhecido(c); });
}

// ----- text forms

QString TextoInteiro(qint64 v)
{
    return QString::number(v);
}

QString TextoMoeda(TDecimal4 v)
{
    return v.TextoLocal();
}

QString TextoMoeda(double v)
{
    // The double is rounded to 4 decimals first, so binary noise such as 0.1 + 0.2 prints as
    // "0,3".
    return TDecimal4::ArredondarDouble(v).TextoLocal();
}

// ----- derived item values

QString SituacaoIcms(TNFeCRT crt, const TNFeItem &item)
{
    // Under the normal regime the CST is shown; otherwise the CSOSN is shown.
    return crt == TNFeCRT::RegimeNormal ? TextoCodigo(item.CST) : TextoCodigo(item.CSOSN);
}

TDecimal4 AliquotaIcms(TNFeCRT crt, const TNFeItem &item)
{
    return crt == TNFeCRT::RegimeNormal ? item.pICMS : item.pCredSN;
}

double CreditoIcmsValor(TNFeCRT crt, const TNFeItem &item, TArredondamentoCredito modo)
{
    if (crt != TNFeCRT::RegimeNormal) return 0.0;
    // Worked example: qCom 2 and vUnTrib 5 give base 10. With vICMSST 5,7, p is 57.
    const double base = item.qCom.ParaDouble() * item.vUnTrib;
    // qCom x vUnTrib zero: there is no ratio to compute; the share reads as 0%, like an item
    // without ST, instead of stopping the reading of the whole note.
    if (base == 0.0 || !std::isfinite(base)) return 0.0;
    double p = item.vICMSST.ParaDouble() / base * 100.0;
    if (!std::isfinite(p)) return 0.0;
    if (std::fabs(p) >= 1e12) // far beyond any real share; only the plain cut makes sense
        return std::trunc(p * 100.0) / 100.0;
    if (modo == TArredondamentoCredito::Armazenamento) {
        // Rounded to 4 decimals (ties to even) and cut to 2 on the integer count of ten-thousandths,
        // so a share such as 0,29 is not cut to 0,28 by the binary form of 0.29 x 100.
        const auto dezMilesimos = static_cast<int64_t>(std::nearbyint(p * 10000.0));
        return static_cast<double>(dezMilesimos / 100) / 100.0;
    }
    // As computed, cut to 2 decimals; only a floating-point residue (57 computed as
    // 56.99999999999999) is taken back to the whole hundredth it stands for.
    double centesimos = p * 100.0;
    const double inteiro = std::nearbyint(centesimos);
    // The tolerance is relative to the size of centesimos, so only a residue near a whole
    // hundredth is snapped to it. Real fractions such as 5699.5 are still cut down.
    if (std::fabs(centesimos - inteiro) <= 1e-9 * std::max(1.0, std::fabs(centesimos))) centesimos = inteiro;
    return std::trunc(centesimos) / 100.0;
}

QString CreditoIcms(TNFeCRT crt, const TNFeItem &item, TArredondamentoCredito modo)
{
    const double p = CreditoIcmsValor(crt, item, modo);
    char buf[64];
    // to_chars writes the shortest text that reads back to the same double, so 57 gives "57" and
    // 0.29 gives "0.29".
    const auto res = std::to_chars(buf, buf + sizeof buf, p);
    QString s = QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
    // Truncating a small negative share can produce -0, which is shown as 0.
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    s.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return s + QLatin1Char('%');
}
