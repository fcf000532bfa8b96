#include "uNFe.h"

#include "uArquivoComum.h"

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

// ----- small helpers over pugixml, matching element names without their namespace prefix, so an
// nfeProc with or without namespace, or with a prefix ("nfe:NFe"), reads the same.

// Tag names are dispatched by a hash of the name (one pass over the text) and then confirmed by
// a compare, instead of a chain of compares for every element.
constexpr uint32_t Hash(const char *s)
{
    uint32_t h = 2166136261u;
    for (; *s; ++s)
        h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
}
#define TAG(var, nome)                                                                                       \
    case Hash(nome):                                                                                         \
        if (std::strcmp(var, nome) != 0) break;

// Local name (without a namespace prefix) and its hash, in one pass over the name.
inline uint32_t HashLocal(const char *nome, const char *&local)
{
    uint32_t h = 2166136261u;
    local = nome;
    for (const char *p = nome; *p; ++p) {
        if (*p == ':') {
            h = 2166136261u;
            local = p + 1;
        } else {
            h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
        }
    }
    return h;
}

inline const char *NomeLocal(const pugi::xml_node &n)
{
    const char *local;
    HashLocal(n.name(), local);
    return local;
}

bool Nome(const pugi::xml_node &n, const char *esperado)
{
    return n.type() == pugi::node_element && std::strcmp(NomeLocal(n), esperado) == 0;
}

pugi::xml_node Filho(const pugi::xml_node &pai, const char *nome)
{
    const uint32_t h = Hash(nome);
    for (pugi::xml_node n = pai.first_child(); n; n = n.next_sibling()) {
        const char *local;
        if (n.type() == pugi::node_element && HashLocal(n.name(), local) == h &&
            std::strcmp(local, nome) == 0)
            return n;
    }
    return {};
}

pugi::xml_node PrimeiroElemento(const pugi::xml_node &pai)
{
    for (pugi::xml_node n = pai.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return {};
}

std::string_view Valor(const pugi::xml_node &n)
{
    if (!n) return {};
    return std::string_view(n.child_value());
}

QString Texto(const pugi::xml_node &n)
{
    const std::string_view v = Valor(n);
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
    bool completo = true;

    void Aviso(const pugi::xml_node &n, std::string_view valor)
    {
        if (!avisos || avisos->size() >= 100) // a hostile file must not grow the list without end
            return;
        QString caminho;
        for (pugi::xml_node p = n; p && p.type() == pugi::node_element; p = p.parent())
            caminho.prepend(QLatin1Char('/') + QString::fromUtf8(NomeLocal(p)));
        const std::string_view curto = valor.substr(0, 40);
        avisos->append(
            QStringLiteral("%1: valor inválido \"%2\"")
                .arg(caminho, QString::fromUtf8(curto.data(), static_cast<qsizetype>(curto.size()))));
    }

    int Inteiro(const pugi::xml_node &n)
    {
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

    TDecimal4 Decimal(const pugi::xml_node &n)
    {
        const std::string_view t = Valor(n);
        if (t.empty()) return {};
        TDecimal4 d;
        if (!d.Ler(t)) Aviso(n, t);
        return d;
    }

    double Double(const pugi::xml_node &n)
    {
        const std::string_view t = Aparado(Valor(n));
        if (t.empty()) return 0.0;
        double v = 0.0;
        const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (erro != std::errc() || fim != t.data() + t.size() || !std::isfinite(v)) {
            Aviso(n, t);
            return 0.0;
        }
        return v;
    }

    TNFeDataHora Data(const pugi::xml_node &n)
    {
        const std::string_view t = Valor(n);
        TNFeDataHora d;
        if (!t.empty() && !TNFeDataHora::Ler(t, d)) Aviso(n, t);
        return d;
    }

    template <typename E> E Codigo(const pugi::xml_node &n)
    {
        E v = E::Vazio;
        const std::string_view t = Valor(n);
        if (!t.empty() && !LerCodigo(t, v)) Aviso(n, t);
        return v;
    }
};

bool Igual(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

QString CnpjCpf(const pugi::xml_node &grupo)
{
    for (const char *tag : {"CNPJ", "CPF", "idEstrangeiro"}) {
        const pugi::xml_node n = Filho(grupo, tag);
        if (n) return Texto(n);
    }
    return {};
}

void LerEndereco(const pugi::xml_node &g, TNFeEndereco &e)
{
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "xLgr") e.xLgr = Texto(n);
            break;
            TAG(t, "nro") e.nro = Texto(n);
            break;
            TAG(t, "xCpl") e.xCpl = Texto(n);
            break;
            TAG(t, "xBairro") e.xBairro = Texto(n);
            break;
            TAG(t, "cMun") e.cMun = Texto(n);
            break;
            TAG(t, "xMun") e.xMun = Texto(n);
            break;
            TAG(t, "UF") e.UF = Texto(n);
            break;
            TAG(t, "CEP") e.CEP = Texto(n);
            break;
            TAG(t, "fone") e.fone = Texto(n);
            break;
        default:
            break;
        }
    }
}

void LerIde(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    pugi::xml_node dEmi, dSaiEnt, hSaiEnt;
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "cUF") d.ide.cUF = c.Inteiro(n);
            break;
            TAG(t, "natOp") d.ide.natOp = Texto(n);
            break;
            TAG(t, "mod") d.ide.mod = c.Inteiro(n);
            break;
            TAG(t, "serie") d.ide.serie = c.Inteiro(n);
            break;
            TAG(t, "nNF") d.ide.nNF = c.Inteiro(n);
            break;
            TAG(t, "dhEmi") d.ide.dhEmi = c.Data(n);
            break;
            TAG(t, "dEmi") dEmi = n;
            break;
            TAG(t, "dhSaiEnt") d.ide.dhSaiEnt = c.Data(n);
            break;
            TAG(t, "dSaiEnt") dSaiEnt = n;
            break;
            TAG(t, "hSaiEnt") hSaiEnt = n;
            break;
            TAG(t, "tpNF") d.ide.tpNF = Valor(n).empty() ? -1 : c.Inteiro(n);
            break;
            TAG(t, "tpEmis") d.ide.tpEmis = c.Inteiro(n);
            break;
            TAG(t, "tpAmb") d.ide.tpAmb = c.Inteiro(n);
            break;
        default:
            break;
        }
    }
    if (d.ide.dhEmi.Vazia() && dEmi) d.ide.dhEmi = c.Data(dEmi);
    if (d.ide.dhSaiEnt.Vazia() && dSaiEnt) {
        d.ide.dhSaiEnt = c.Data(dSaiEnt);
        TNFeDataHora h;
        const std::string texto = "2000-01-01T" + std::string(Aparado(Valor(hSaiEnt)));
        if (hSaiEnt && TNFeDataHora::Ler(texto, h)) {
            d.ide.dhSaiEnt.hora = h.hora;
            d.ide.dhSaiEnt.minuto = h.minuto;
            d.ide.dhSaiEnt.segundo = h.segundo;
        }
    }
}

void LerEmit(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    d.emitente.CNPJCPF = CnpjCpf(g);
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "xNome") d.emitente.xNome = Texto(n);
            break;
            TAG(t, "xFant") if (c.completo) d.emitente.xFant = Texto(n);
            break;
            TAG(t, "enderEmit") if (c.completo) LerEndereco(n, d.emitente.ender);
            break;
            TAG(t, "IE") d.emitente.IE = Texto(n);
            break;
            TAG(t, "IEST") d.emitente.IEST = Texto(n);
            break;
            TAG(t, "IM") d.emitente.IM = Texto(n);
            break;
            TAG(t, "CRT") d.emitente.CRT = c.Codigo<TNFeCRT>(n);
            break;
        default:
            break;
        }
    }
}

void LerDest(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    d.dest.CNPJCPF = CnpjCpf(g);
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "xNome") d.dest.xNome = Texto(n);
            break;
            TAG(t, "enderDest") if (c.completo) LerEndereco(n, d.dest.ender);
            break;
            TAG(t, "IE") d.dest.IE = Texto(n);
            break;
            TAG(t, "email") if (c.completo) d.dest.email = Texto(n);
            break;
        default:
            break;
        }
    }
}

void LerProd(TContexto &c, const pugi::xml_node &g, TNFeItem &i)
{
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "cProd") i.cProd = Texto(n);
            break;
            TAG(t, "cEAN") i.cEAN = Texto(n);
            break;
            TAG(t, "xProd") i.xProd = Texto(n);
            break;
            TAG(t, "NCM") i.NCM = Texto(n);
            break;
            TAG(t, "CEST") if (c.completo) i.CEST = Texto(n);
            break;
            TAG(t, "CFOP") i.CFOP = Texto(n);
            break;
            TAG(t, "uCom") i.uCom = Texto(n);
            break;
            TAG(t, "qCom") i.qCom = c.Decimal(n);
            break;
            TAG(t, "vUnCom") i.vUnCom = c.Double(n);
            break;
            TAG(t, "vProd") i.vProd = c.Decimal(n);
            break;
            TAG(t, "uTrib") if (c.completo) i.uTrib = Texto(n);
            break;
            TAG(t, "qTrib") if (c.completo) i.qTrib = c.Decimal(n);
            break;
            TAG(t, "vUnTrib") i.vUnTrib = c.Double(n);
            break;
            TAG(t, "vFrete") i.vFrete = c.Decimal(n);
            break;
            TAG(t, "vSeg") i.vSeg = c.Decimal(n);
            break;
            TAG(t, "vDesc") i.vDesc = c.Decimal(n);
            break;
            TAG(t, "vOutro") i.vOutro = c.Decimal(n);
            break;
            TAG(t, "comb") i.cProdANP = c.Inteiro(Filho(n, "cProdANP"));
            break;
        default:
            break;
        }
    }
}

void LerIcms(TContexto &c, const pugi::xml_node &icms, TNFeItem &i)
{
    // ICMS holds exactly one group (ICMS00, ICMS10..., ICMSSN101..., ICMSPart, ICMSST).
    const pugi::xml_node g = PrimeiroElemento(icms);
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "orig") i.orig = c.Codigo<TNFeOrigem>(n);
            break;
            TAG(t, "CST") i.CST = c.Codigo<TNFeCstIcms>(n);
            break;
            TAG(t, "CSOSN") i.CSOSN = c.Codigo<TNFeCsosn>(n);
            break;
            TAG(t, "vBC") i.vBC = c.Decimal(n);
            break;
            TAG(t, "pICMS") i.pICMS = c.Decimal(n);
            break;
            TAG(t, "vICMS") i.vICMS = c.Decimal(n);
            break;
            TAG(t, "vBCST") i.vBCST = c.Decimal(n);
            break;
            TAG(t, "vICMSST") i.vICMSST = c.Decimal(n);
            break;
            TAG(t, "pCredSN") i.pCredSN = c.Decimal(n);
            break;
        default:
            break;
        }
    }
}

void LerImposto(TContexto &c, const pugi::xml_node &g, TNFeItem &i)
{
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t = NomeLocal(n);
        if (Igual(t, "ICMS")) {
            LerIcms(c, n, i);
        } else if (Igual(t, "IPI")) {
            const pugi::xml_node trib = Filho(n, "IPITrib");
            i.pIPI = c.Decimal(Filho(trib, "pIPI"));
            i.vIPI = c.Decimal(Filho(trib, "vIPI"));
        } else if (Igual(t, "PIS")) {
            i.cstPIS = c.Codigo<TNFeCstPisCofins>(Filho(PrimeiroElemento(n), "CST"));
        } else if (Igual(t, "COFINS")) {
            i.cstCOFINS = c.Codigo<TNFeCstPisCofins>(Filho(PrimeiroElemento(n), "CST"));
        }
    }
}

void LerDet(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    TNFeItem item;
    item.nItem = g.attribute("nItem").as_int();
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "prod") LerProd(c, n, item);
            break;
            TAG(t, "imposto") LerImposto(c, n, item);
            break;
            TAG(t, "infAdProd") if (c.completo) item.infAdProd = Texto(n);
            break;
        default:
            break;
        }
    }
    d.itens.append(std::move(item));
}

void LerTotal(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    const pugi::xml_node tot = Filho(g, "ICMSTot");
    auto &t = d.total;
    for (pugi::xml_node n = tot.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *s;
        switch (HashLocal(n.name(), s)) {
            TAG(s, "vBC") t.vBC = c.Decimal(n);
            break;
            TAG(s, "vICMS") t.vICMS = c.Decimal(n);
            break;
            TAG(s, "vBCST") t.vBCST = c.Decimal(n);
            break;
            TAG(s, "vST") t.vST = c.Decimal(n);
            break;
            TAG(s, "vProd") t.vProd = c.Decimal(n);
            break;
            TAG(s, "vFrete") t.vFrete = c.Decimal(n);
            break;
            TAG(s, "vSeg") t.vSeg = c.Decimal(n);
            break;
            TAG(s, "vDesc") t.vDesc = c.Decimal(n);
            break;
            TAG(s, "vII") t.vII = c.Decimal(n);
            break;
            TAG(s, "vIPI") t.vIPI = c.Decimal(n);
            break;
            TAG(s, "vPIS") t.vPIS = c.Decimal(n);
            break;
            TAG(s, "vCOFINS") t.vCOFINS = c.Decimal(n);
            break;
            TAG(s, "vOutro") t.vOutro = c.Decimal(n);
            break;
            TAG(s, "vNF") t.vNF = c.Decimal(n);
            break;
            TAG(s, "vTotTrib") t.vTotTrib = c.Decimal(n);
            break;
            TAG(s, "vFCP") t.vFCP = c.Decimal(n);
            break;
            TAG(s, "vFCPST") t.vFCPST = c.Decimal(n);
            break;
        default:
            break;
        }
    }
}

void LerTransp(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    auto &t = d.transp;
    bool primeiroVol = true;
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *s = NomeLocal(n);
        if (Igual(s, "modFrete")) {
            t.modFrete = Valor(n).empty() ? -1 : c.Inteiro(n);
        } else if (Igual(s, "transporta")) {
            t.CNPJCPF = CnpjCpf(n);
            t.xNome = Texto(Filho(n, "xNome"));
            t.IE = Texto(Filho(n, "IE"));
            t.xEnder = Texto(Filho(n, "xEnder"));
            t.xMun = Texto(Filho(n, "xMun"));
            t.UF = Texto(Filho(n, "UF"));
        } else if (Igual(s, "veicTransp")) {
            t.placa = Texto(Filho(n, "placa"));
            t.placaUF = Texto(Filho(n, "UF"));
            t.RNTC = Texto(Filho(n, "RNTC"));
        } else if (Igual(s, "vol") && primeiroVol) {
            primeiroVol = false;
            t.qVol = Texto(Filho(n, "qVol"));
            t.esp = Texto(Filho(n, "esp"));
            t.marca = Texto(Filho(n, "marca"));
            t.nVol = Texto(Filho(n, "nVol"));
            t.pesoL = c.Decimal(Filho(n, "pesoL"));
            t.pesoB = c.Decimal(Filho(n, "pesoB"));
        }
    }
}

void LerCobr(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (Nome(n, "fat")) {
            d.cobr.nFat = Texto(Filho(n, "nFat"));
            d.cobr.vOrig = c.Decimal(Filho(n, "vOrig"));
            d.cobr.vDesc = c.Decimal(Filho(n, "vDesc"));
            d.cobr.vLiq = c.Decimal(Filho(n, "vLiq"));
        } else if (Nome(n, "dup")) {
            TNFeDuplicata dup;
            dup.nDup = Texto(Filho(n, "nDup"));
            dup.dVenc = c.Data(Filho(n, "dVenc"));
            dup.vDup = c.Decimal(Filho(n, "vDup"));
            d.cobr.dup.append(dup);
        }
    }
}

void LerPagamento(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    TNFePagamento p;
    p.tPag = Texto(Filho(g, "tPag"));
    p.xPag = Texto(Filho(g, "xPag"));
    p.vPag = c.Decimal(Filho(g, "vPag"));
    d.pag.append(p);
}

void LerPag(TContexto &c, const pugi::xml_node &g, TNFeDocumento &d)
{
    bool temDet = false;
    for (pugi::xml_node n = g.first_child(); n; n = n.next_sibling()) {
        if (Nome(n, "detPag")) {
            temDet = true;
            LerPagamento(c, n, d);
        } else if (Nome(n, "vTroco")) {
            d.vTroco = c.Decimal(n);
        }
    }
    if (!temDet && Filho(g, "tPag")) // layout 3.10: one pag group per payment
        LerPagamento(c, g, d);
}

void LerProtocolo(TContexto &c, const pugi::xml_node &protNFe, TNFeDocumento &d)
{
    const pugi::xml_node inf = Filho(protNFe, "infProt");
    for (pugi::xml_node n = inf.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "cStat") d.prot.cStat = c.Inteiro(n);
            break;
            TAG(t, "xMotivo") d.prot.xMotivo = Texto(n);
            break;
            TAG(t, "verAplic") d.prot.verAplic = Texto(n);
            break;
            TAG(t, "digVal") d.prot.digVal = Texto(n);
            break;
            TAG(t, "nProt") d.prot.nProt = Texto(n);
            break;
            TAG(t, "chNFe") d.prot.chNFe = Texto(n);
            break;
            TAG(t, "dhRecbto") d.prot.dhRecbto = c.Data(n);
            break;
        default:
            break;
        }
    }
}

// A homologated cancellation event inside the same envelope as the note.
void LerEventosCancelamento(TContexto &c, const pugi::xml_node &envelope, const pugi::xml_node &nfe,
                            TNFeDocumento &d)
{
    struct TBusca : pugi::xml_tree_walker {
        pugi::xml_node nfe;
        std::vector<pugi::xml_node> achados;
        bool for_each(pugi::xml_node &n) override
        {
            if (Nome(n, "retEvento")) achados.push_back(n);
            return achados.size() < 50;
        }
    } busca;
    // Only the envelope's own children are walked, never the note itself.
    for (pugi::xml_node n = envelope.first_child(); n; n = n.next_sibling()) {
        if (n == nfe || n.type() != pugi::node_element) continue;
        if (Nome(n, "retEvento"))
            busca.achados.push_back(n);
        else
            n.traverse(busca);
    }
    const QString chave = d.Chave();
    for (const pugi::xml_node &ret : busca.achados) {
        const pugi::xml_node inf = Filho(ret, "infEvento");
        const std::string_view tp = Aparado(Valor(Filho(inf, "tpEvento")));
        const std::string_view st = Aparado(Valor(Filho(inf, "cStat")));
        if ((tp != "110111" && tp != "110112") || (st != "135" && st != "155")) continue;
        const QString chEvento = Texto(Filho(inf, "chNFe")).trimmed();
        if (!chEvento.isEmpty() && !chave.isEmpty() && chEvento != chave) continue;
        d.cancelamento.presente = true;
        d.cancelamento.cStatProtocolo = d.prot.cStat;
        d.cancelamento.nProt = Texto(Filho(inf, "nProt"));
        d.prot.cStat = c.Inteiro(Filho(inf, "cStat"));
        d.prot.xMotivo = Texto(Filho(inf, "xMotivo"));
        const TNFeDataHora quando = c.Data(Filho(inf, "dhRegEvento"));
        if (!quando.Vazia()) d.prot.dhRecbto = quando;
        return;
    }
}

void LerDocumento(TContexto &c, const pugi::xml_node &nfe, TNFeDocumento &d)
{
    const pugi::xml_node inf = Filho(nfe, "infNFe");
    d.itens.reserve(16);
    d.Id = QString::fromUtf8(inf.attribute("Id").value());
    d.versao = QString::fromUtf8(inf.attribute("versao").value());
    for (pugi::xml_node n = inf.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t = NomeLocal(n);
        if (Igual(t, "det"))
            LerDet(c, n, d);
        else if (Igual(t, "ide"))
            LerIde(c, n, d);
        else if (Igual(t, "emit"))
            LerEmit(c, n, d);
        else if (Igual(t, "dest"))
            LerDest(c, n, d);
        else if (Igual(t, "total"))
            LerTotal(c, n, d);
        else if (Igual(t, "infAdic")) {
            if (c.completo) d.infAdFisco = Texto(Filho(n, "infAdFisco"));
            d.infCpl = Texto(Filho(n, "infCpl"));
        } else if (!c.completo)
            continue; // the groups below serve the DANFE only
        else if (Igual(t, "transp"))
            LerTransp(c, n, d);
        else if (Igual(t, "cobr"))
            LerCobr(c, n, d);
        else if (Igual(t, "pag"))
            LerPag(c, n, d);
    }
    if (c.completo) {
        const pugi::xml_node supl = Filho(nfe, "infNFeSupl");
        d.supl.qrCode = Texto(Filho(supl, "qrCode")).trimmed();
        d.supl.urlChave = Texto(Filho(supl, "urlChave")).trimmed();
    }

    // The protocol is a sibling of the note inside its envelope (nfeProc). When the envelope holds
    // several protocols, the one naming this key wins.
    const pugi::xml_node envelope = nfe.parent();
    if (envelope.type() != pugi::node_element) return;
    pugi::xml_node escolhido;
    const QString chave = d.Chave();
    for (pugi::xml_node n = envelope.first_child(); n; n = n.next_sibling()) {
        if (!Nome(n, "protNFe")) continue;
        if (!escolhido) escolhido = n;
        if (Texto(Filho(Filho(n, "infProt"), "chNFe")).trimmed() == chave) {
            escolhido = n;
            break;
        }
    }
    if (escolhido) LerProtocolo(c, escolhido, d);
    LerEventosCancelamento(c, envelope, nfe, d);
}

void LerInfInutPedido(TContexto &c, const pugi::xml_node &inf, TInutilizacao &r)
{
    auto &p = r.pedido;
    p.Id = QString::fromUtf8(inf.attribute("Id").value());
    for (pugi::xml_node n = inf.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "tpAmb") p.tpAmb = c.Inteiro(n);
            break;
            TAG(t, "cUF") p.cUF = c.Inteiro(n);
            break;
            TAG(t, "ano") p.ano = c.Inteiro(n);
            break;
            TAG(t, "CNPJ") p.CNPJ = Texto(n);
            break;
            TAG(t, "CPF") p.CNPJ = Texto(n);
            break;
            TAG(t, "mod") p.mod = c.Inteiro(n);
            break;
            TAG(t, "serie") p.serie = c.Inteiro(n);
            break;
            TAG(t, "nNFIni") p.nNFIni = c.Inteiro(n);
            break;
            TAG(t, "nNFFin") p.nNFFin = c.Inteiro(n);
            break;
            TAG(t, "xJust") p.xJust = Texto(n);
            break;
        default:
            break;
        }
    }
}

void LerInfInutResposta(TContexto &c, const pugi::xml_node &inf, TInutilizacao &r)
{
    auto &p = r.resposta;
    for (pugi::xml_node n = inf.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const char *t;
        switch (HashLocal(n.name(), t)) {
            TAG(t, "tpAmb") p.tpAmb = c.Inteiro(n);
            break;
            TAG(t, "verAplic") p.verAplic = Texto(n);
            break;
            TAG(t, "cStat") p.cStat = c.Inteiro(n);
            break;
            TAG(t, "xMotivo") p.xMotivo = Texto(n);
            break;
            TAG(t, "cUF") p.cUF = c.Inteiro(n);
            break;
            TAG(t, "ano") p.ano = c.Inteiro(n);
            break;
            TAG(t, "CNPJ") p.CNPJ = Texto(n);
            break;
            TAG(t, "CPF") p.CNPJ = Texto(n);
            break;
            TAG(t, "mod") p.mod = c.Inteiro(n);
            break;
            TAG(t, "serie") p.serie = c.Inteiro(n);
            break;
            TAG(t, "nNFIni") p.nNFIni = c.Inteiro(n);
            break;
            TAG(t, "nNFFin") p.nNFFin = c.Inteiro(n);
            break;
            TAG(t, "dhRecbto") p.dhRecbto = c.Data(n);
            break;
            TAG(t, "nProt") p.nProt = Texto(n);
            break;
        default:
            break;
        }
    }
}

// Walks the whole tree once: every NFe element becomes a document (its subtree is not entered),
// and the first inutNFe / retInutNFe groups fill the voiding parts.
void Percorrer(TContexto &c, const pugi::xml_node &raiz, TNFeLeitura &r)
{
    bool pedido = false, resposta = false;
    pugi::xml_node n = raiz.first_child();
    while (n) {
        bool descer = true;
        if (n.type() == pugi::node_element) {
            const char *t = NomeLocal(n);
            if (Igual(t, "NFe")) {
                TNFeDocumento d;
                LerDocumento(c, n, d);
                r.documentos.append(std::move(d));
                descer = false;
            } else if (Igual(t, "inutNFe") && !pedido) {
                pedido = true;
                r.temInutilizacao = true;
                LerInfInutPedido(c, Filho(n, "infInut"), r.inutilizacao);
                descer = false;
            } else if (Igual(t, "retInutNFe") && !resposta) {
                resposta = true;
                r.temInutilizacao = true;
                LerInfInutResposta(c, Filho(n, "infInut"), r.inutilizacao);
                descer = false;
            } else if (Igual(t, "Signature")) {
                descer = false;
            }
        } else {
            descer = false;
        }
        if (descer && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && !n.next_sibling() && n != raiz)
            n = n.parent();
        if (!n || n == raiz) break;
        n = n.next_sibling();
    }
}

// pugixml finds UTF-8/UTF-16 by the byte-order mark and ISO-8859-1 by the XML declaration;
// windows-1252 (seen in files from older issuing programs) is read as ISO-8859-1, which it only
// differs from in rarely used punctuation.
pugi::xml_encoding Codificacao(const char *dados, size_t tamanho)
{
    // Only the XML declaration is looked at (it must open the text, after an optional BOM).
    std::string_view t(dados, std::min<size_t>(tamanho, 200));
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    if (t.substr(0, 5) != "<?xml") return pugi::encoding_auto;
    const size_t fim = t.find("?>");
    if (fim == std::string_view::npos) return pugi::encoding_auto;
    std::string decl(t.substr(0, fim));
    for (char &ch : decl)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (decl.find("windows-1252") != std::string::npos || decl.find("cp1252") != std::string::npos)
        return pugi::encoding_latin1;
    return pugi::encoding_auto;
}

// The parser's reason in Portuguese; its own text follows it in the message.
QString DescricaoErroXml(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_out_of_memory:
        return QStringLiteral("memória insuficiente");
    case pugi::status_unrecognized_tag:
        return QStringLiteral("marcação não reconhecida");
    case pugi::status_bad_pi:
        return QStringLiteral("declaração ou instrução de processamento mal formada");
    case pugi::status_bad_comment:
        return QStringLiteral("comentário mal formado");
    case pugi::status_bad_cdata:
        return QStringLiteral("seção CDATA mal formada");
    case pugi::status_bad_doctype:
        return QStringLiteral("declaração de tipo de documento mal formada");
    case pugi::status_bad_pcdata:
        return QStringLiteral("texto mal formado");
    case pugi::status_bad_start_element:
        return QStringLiteral("abertura de elemento mal formada");
    case pugi::status_bad_attribute:
        return QStringLiteral("atributo mal formado");
    case pugi::status_bad_end_element:
        return QStringLiteral("fechamento de elemento mal formado");
    case pugi::status_end_element_mismatch:
        return QStringLiteral("fechamento de elemento sem a abertura correspondente");
    case pugi::status_no_document_element:
        return QStringLiteral("o arquivo não tem elemento XML");
    default:
        return QStringLiteral("o arquivo não é um XML válido");
    }
}

// Parses in place: the buffer is changed by the parser and must outlive the reading.
TNFeLeitura Ler(char *dados, size_t tamanho, TNFeConteudo conteudo)
{
    TNFeLeitura r;
    if (tamanho == 0) {
        r.erro = QStringLiteral("Arquivo vazio.");
        return r;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result res = doc.load_buffer_inplace(
        dados, tamanho, pugi::parse_default & ~pugi::parse_wconv_attribute, Codificacao(dados, tamanho));
    if (!res) {
        r.erro = QStringLiteral("XML inválido: %1 (%2, posição %3).")
                     .arg(DescricaoErroXml(res.status), QString::fromUtf8(res.description()))
                     .arg(res.offset);
        return r;
    }
    TContexto c;
    c.completo = conteudo == TNFeConteudo::Completo;
    c.avisos = &r.avisos;
    Percorrer(c, doc, r);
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
    if (!num(0, 4, r.ano) || t.size() < 10 || t[4] != '-' || !num(5, 2, r.mes) || t[7] != '-' ||
        !num(8, 2, r.dia))
        return false;
    if (r.ano == 0 || !QDate::isValid(r.ano, r.mes, r.dia)) return false;
    size_t p = 10;
    if (p < t.size() && (t[p] == 'T' || t[p] == ' ')) {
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
    if (p != t.size()) return false;
    d = r;
    return true;
}

QString TNFeDataHora::TextoData() const
{
    if (Vazia()) return {};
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
    return Id.mid(3);
}

QString TNFeDocumento::ChaveDigitos() const
{
    QString r;
    r.reserve(Id.size());
    for (const QChar ch : Id)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) r += ch;
    return r;
}

// ----- loading

TNFeLeitura CarregarNFeTexto(const char *dados, size_t tamanho, TNFeConteudo conteudo)
{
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
    if (!leitura.Abrir(caminho, kTamanhoMaximoNFe) || !leitura.Ler(buffer)) {
        TNFeLeitura r;
        r.erro = leitura.Erro();
        return r;
    }
    TNFeLeitura r = Ler(buffer.data(), buffer.size(), conteudo);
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
    return cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155;
}

bool NFeCancelada(const TNFeDocumento &doc)
{
    return NFeStatusCancelada(doc.prot.cStat);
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
    return TDecimal4::ArredondarDouble(v).TextoLocal();
}

// ----- derived item values

QString SituacaoIcms(TNFeCRT crt, const TNFeItem &item)
{
    return crt == TNFeCRT::RegimeNormal ? TextoCodigo(item.CST) : TextoCodigo(item.CSOSN);
}

TDecimal4 AliquotaIcms(TNFeCRT crt, const TNFeItem &item)
{
    return crt == TNFeCRT::RegimeNormal ? item.pICMS : item.pCredSN;
}

double CreditoIcmsValor(TNFeCRT crt, const TNFeItem &item, TArredondamentoCredito modo)
{
    if (crt != TNFeCRT::RegimeNormal) return 0.0;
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
    if (std::fabs(centesimos - inteiro) <= 1e-9 * std::max(1.0, std::fabs(centesimos))) centesimos = inteiro;
    return std::trunc(centesimos) / 100.0;
}

QString CreditoIcms(TNFeCRT crt, const TNFeItem &item, TArredondamentoCredito modo)
{
    const double p = CreditoIcmsValor(crt, item, modo);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, p);
    QString s = QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    s.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return s + QLatin1Char('%');
}
