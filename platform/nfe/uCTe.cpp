/*
 * Reads CT-e documents from an XML text into TCTeDocumento records and turns their fields into
 * display text. Ler builds a TArvoreXml over the buffer and walks every element in document order.
 * Each CTe or CTeOS element with an infCte child goes to LerDocumento, which dispatches on
 * infCte's children. It then looks at the element's parent for a matching protCTe and for a
 * cancellation event that overwrites the protocol status. One TContexto per load converts
 * integers, decimals and dates, recording each failure with its element path.
 */
#include "uCTe.h"

#include "uArquivoComum.h"
#include "uArvoreXml.h"

#include <charconv>
#include <vector>

namespace
{

using TNo = TNoXml;

// Strips only space, tab, CR and LF from both ends, so " 12\n" gives "12"; any other byte stays.
std::string_view Aparado(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

// An element that is absent or has no text gives a null QString; any other text is decoded as
// UTF-8.
QString Texto(const TNo &n)
{
    const std::string_view v = n.Valor();
    return v.empty() ? QString() : QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

QString Utf8(std::string_view v)
{
    return v.empty() ? QString() : QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

// Values of one load; what does not convert reads as zero and is reported.
struct TContexto {
    // Null means failures are not reported; Ler points it at the result's list.
    QStringList *avisos = nullptr;

    // The path is built by walking Pai up to the document level and prepending "/name" at each
    // step, so xNome inside emit inside infCte inside CTe gives "/CTe/infCte/emit/xNome". Only the
    // first 40 bytes of the value are quoted.
    void Aviso(const TNo &n, std::string_view valor)
    {
        if (!avisos || avisos->size() >= 100) return; // a hostile file must not grow the list without end
        QString caminho;
        for (TNo p = n; p; p = p.Pai())
            caminho.prepend(QLatin1Char('/') + Utf8(p.Nome()));
        avisos->append(QStringLiteral("%1: valor inválido \"%2\"").arg(caminho, Utf8(valor.substr(0, 40))));
    }

    // A blank or absent text gives 0 with no warning. from_chars must consume the whole trimmed
    // text, so "12a", "+5" or a value beyond int range warns and gives 0.
    int Inteiro(const TNo &n)
    {
        const std::string_view t = Aparado(n.Valor());
        if (t.empty()) return 0;
        int v = 0;
        const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (erro != std::errc() || fim != t.data() + t.size()) {
            Aviso(n, t);
            return 0;
        }
        return v;
    }

    // An optional code: -1 when absent.
    int Codigo(const TNo &n) { return Aparado(n.Valor()).empty() ? -1 : Inteiro(n); }

    // Only a text of length zero skips parsing; a blank text still goes to TDecimal4::Ler. On
    // failure the warning is recorded and d is returned as Ler left it.
    TDecimal4 Decimal(const TNo &n)
    {
        const std::string_view t = n.Valor();
        if (t.empty()) return {};
        TDecimal4 d;
        if (!d.Ler(t)) Aviso(n, t);
        return d;
    }

    // An empty text leaves a default TNFeDataHora and records no warning.
    TNFeDataHora Data(const TNo &n)
    {
        const std::string_view t = n.Valor();
        TNFeDataHora d;
        if (!t.empty() && !TNFeDataHora::Ler(t, d)) Aviso(n, t);
        return d;
    }
};

// Each field is the first child with that local name; a missing child, or an empty g, leaves the
// field a null QString.
void LerEndereco(const TNo &g, TNFeEndereco &e)
{
    e.xLgr = Texto(g.Filho("xLgr"));
    e.nro = Texto(g.Filho("nro"));
    e.xCpl = Texto(g.Filho("xCpl"));
    e.xBairro = Texto(g.Filho("xBairro"));
    e.cMun = Texto(g.Filho("cMun"));
    e.xMun = Texto(g.Filho("xMun"));
    e.UF = Texto(g.Filho("UF"));
    e.CEP = Texto(g.Filho("CEP"));
    e.fone = Texto(g.Filho("fone"));
}

// A party group; its address is the child whose name starts with "ender".
void LerParte(const TNo &g, TCTeParte &p)
{
    // An empty group leaves p untouched, so presente keeps its prior value.
    if (!g) return;
    p.presente = true;
    // CPF is read only when the trimmed CNPJ is empty.
    p.CNPJCPF = Texto(g.Filho("CNPJ")).trimmed();
    if (p.CNPJCPF.isEmpty()) p.CNPJCPF = Texto(g.Filho("CPF")).trimmed();
    p.IE = Texto(g.Filho("IE"));
    p.xNome = Texto(g.Filho("xNome"));
    p.xFant = Texto(g.Filho("xFant"));
    p.fone = Texto(g.Filho("fone"));
    p.email = Texto(g.Filho("email"));
    // Only the first child whose local name begins with "ender" is read as the address.
    for (TNo n = g.PrimeiroFilho(); n; n = n.Proximo())
        if (n.Nome().substr(0, 5) == "ender") {
            LerEndereco(n, p.ender);
            break;
        }
    // The party's own phone falls back to the one inside its address.
    if (p.fone.isEmpty()) p.fone = p.ender.fone;
}

// The cast takes codes 0 to 4 as the enumerator's value; -1 (absent) or anything above 4 gives
// Indefinido.
TCTeFormaTomador FormaTomador(int codigo)
{
    return codigo >= 0 && codigo <= 4 ? static_cast<TCTeFormaTomador>(codigo) : TCTeFormaTomador::Indefinido;
}

void LerIde(TContexto &c, const TNo &g, TCTeDocumento &d)
{
    auto &i = d.ide;
    i.cUF = c.Inteiro(g.Filho("cUF"));
    i.CFOP = Texto(g.Filho("CFOP"));
    i.natOp = Texto(g.Filho("natOp"));
    i.mod = c.Inteiro(g.Filho("mod"));
    i.serie = c.Inteiro(g.Filho("serie"));
    i.nCT = c.Inteiro(g.Filho("nCT"));
    i.dhEmi = c.Data(g.Filho("dhEmi"));
    i.tpImp = c.Inteiro(g.Filho("tpImp"));
    i.tpEmis = c.Inteiro(g.Filho("tpEmis"));
    i.tpAmb = c.Inteiro(g.Filho("tpAmb"));
    i.tpCTe = c.Codigo(g.Filho("tpCTe"));
    i.tpServ = c.Codigo(g.Filho("tpServ"));
    i.indIEToma = c.Inteiro(g.Filho("indIEToma"));
    i.modal = Texto(g.Filho("modal")).trimmed();
    i.cMunEnv = Texto(g.Filho("cMunEnv"));
    i.xMunEnv = Texto(g.Filho("xMunEnv"));
    i.UFEnv = Texto(g.Filho("UFEnv"));
    i.cMunIni = Texto(g.Filho("cMunIni"));
    i.xMunIni = Texto(g.Filho("xMunIni"));
    i.UFIni = Texto(g.Filho("UFIni"));
    i.cMunFim = Texto(g.Filho("cMunFim"));
    i.xMunFim = Texto(g.Filho("xMunFim"));
    i.UFFim = Texto(g.Filho("UFFim"));
    // The tomador: toma3 / toma4 in the layouts 3.00 and 4.00, toma03 / toma04 before them.
    TNo toma3 = g.Filho("toma3");
    if (!toma3) toma3 = g.Filho("toma03");
    TNo toma4 = g.Filho("toma4");
    if (!toma4) toma4 = g.Filho("toma04");
    // toma3 (or toma03) wins when both forms are present. toma4 sets Outros and reads its party
    // into d.toma. With neither, formaTomador is left untouched.
    if (toma3) {
        d.formaTomador = FormaTomador(c.Codigo(toma3.Filho("toma")));
    } else if (toma4) {
        d.formaTomador = TCTeFormaTomador::Outros;
        LerParte(toma4, d.toma);
    }
}

void LerIcms(TContexto &c, const TNo &icms, TCTeDocumento &d)
{
    // Only the first child of ICMS is read; its local name becomes grupo.
    const TNo g = icms.PrimeiroFilho();
    if (!g) return;
    auto &m = d.imp;
    m.grupo = Utf8(g.Nome());
    m.CST = Texto(g.Filho("CST")).trimmed();
    // ICMS60 puts the retained ST values into vBC, pICMS and vICMS and leaves pRedBC untouched.
    if (g.Nome("ICMS60")) {
        m.vBC = c.Decimal(g.Filho("vBCSTRet"));
        m.pICMS = c.Decimal(g.Filho("pICMSSTRet"));
        m.vICMS = c.Decimal(g.Filho("vICMSSTRet"));
    } else if (g.Nome("ICMSOutraUF")) {
        m.pRedBC = c.Decimal(g.Filho("pRedBCOutraUF"));
        m.vBC = c.Decimal(g.Filho("vBCOutraUF"));
        m.pICMS = c.Decimal(g.Filho("pICMSOutraUF"));
        m.vICMS = c.Decimal(g.Filho("vICMSOutraUF"));
    } else {
        m.pRedBC = c.Decimal(g.Filho("pRedBC"));
        m.vBC = c.Decimal(g.Filho("vBC"));
        m.pICMS = c.Decimal(g.Filho("pICMS"));
        m.vICMS = c.Decimal(g.Filho("vICMS"));
    }
    // vCred and indSN are read from whichever group was chosen.
    m.vCred = c.Decimal(g.Filho("vCred"));
    m.indSN = c.Inteiro(g.Filho("indSN"));
}

void LerNormal(TContexto &c, const TNo &g, TCTeDocumento &d)
{
    // If infCarga is absent, every lookup below gets empty handles and yields zero or null values
    // with no warning.
    const TNo carga = g.Filho("infCarga");
    d.carga.vCarga = c.Decimal(carga.Filho("vCarga"));
    d.carga.proPred = Texto(carga.Filho("proPred"));
    d.carga.xOutCat = Texto(carga.Filho("xOutCat"));
    // At most 1000 infQ entries are kept; any further ones are skipped.
    for (TNo n = carga.PrimeiroFilho(); n; n = n.Proximo())
        if (n.Nome("infQ") && d.carga.infQ.size() < 1000)
            d.carga.infQ.append(
                {Texto(n.Filho("cUnid")).trimmed(), Texto(n.Filho("tpMed")), c.Decimal(n.Filho("qCarga"))});
    const TNo serv = g.Filho("infServico");
    d.servico.xDescServ = Texto(serv.Filho("xDescServ"));
    // Only the first infQ under infServico is read.
    d.servico.qCarga = c.Decimal(serv.Filho("infQ").Filho("qCarga"));
    // Only infNFe children of infDoc count, and at most 5000 keys are kept.
    for (TNo n = g.Filho("infDoc").PrimeiroFilho(); n; n = n.Proximo())
        if (n.Nome("infNFe") && d.chavesNFe.size() < 5000)
            d.chavesNFe.append(Texto(n.Filho("chave")).trimmed());
    const TNo modal = g.Filho("infModal");
    d.infModal.versaoModal = Utf8(modal.Atributo("versaoModal"));
    d.infModal.RNTRC = Texto(modal.Filho("rodo").Filho("RNTRC")).trimmed();
    const TNo os = modal.Filho("rodoOS");
    d.infModal.TAF = Texto(os.Filho("TAF")).trimmed();
    d.infModal.NroRegEstadual = Texto(os.Filho("NroRegEstadual")).trimmed();
}

void LerProtocolo(TContexto &c, const TNo &prot, TCTeDocumento &d)
{
    const TNo inf = prot.Filho("infProt");
    d.prot.cStat = c.Inteiro(inf.Filho("cStat"));
    d.prot.xMotivo = Texto(inf.Filho("xMotivo"));
    d.prot.verAplic = Texto(inf.Filho("verAplic"));
    d.prot.digVal = Texto(inf.Filho("digVal"));
    d.prot.nProt = Texto(inf.Filho("nProt")).trimmed();
    d.prot.chCTe = Texto(inf.Filho("chCTe")).trimmed();
    d.prot.dhRecbto = c.Data(inf.Filho("dhRecbto"));
}

// A cancellation answer (retEventoCTe) with the author of the request (eventoCTe) beside it, as
// the NF-e rule reads them: whether it cancels the CT-e is CancelamentoValido's to say.
bool LerCancelamento(TContexto &c, const TNo &ret, TNFeCancelamento &r)
{
    // Only event 110111 with cStat 135 or 155 is taken; anything else returns false and leaves r
    // untouched.
    const TNo inf = ret.Filho("infEvento");
    const std::string_view tp = Aparado(inf.Filho("tpEvento").Valor());
    const std::string_view st = Aparado(inf.Filho("cStat").Valor());
    if (tp != "110111" || (st != "135" && st != "155")) return false;
    r.chave = Texto(inf.Filho("chCTe")).trimmed();
    r.tpEvento = 110111;
    r.cStat = c.Inteiro(inf.Filho("cStat"));
    const std::string_view amb = Aparado(inf.Filho("tpAmb").Valor());
    // Any tpAmb other than "1" or "2" becomes 0.
    r.tpAmb = amb == "1" ? 1 : amb == "2" ? 2 : 0;
    r.nProt = Texto(inf.Filho("nProt")).trimmed();
    r.dhRegEvento = c.Data(inf.Filho("dhRegEvento"));
    // The request is searched among ret's siblings: an eventoCTe whose chCTe and tpEvento match.
    // If ret is at the document level, Pai is empty and no author is read.
    for (TNo n = ret.Pai().PrimeiroFilho(); n; n = n.Proximo()) {
        if (!n.Nome("eventoCTe")) continue;
        const TNo pedido = n.Filho("infEvento");
        if (Texto(pedido.Filho("chCTe")).trimmed() != r.chave ||
            Aparado(pedido.Filho("tpEvento").Valor()) != tp)
            continue;
        // A matching request from another environment ends the search, leaving autor empty.
        if (Aparado(pedido.Filho("tpAmb").Valor()) != amb) break;
        r.autor = Texto(pedido.Filho("CNPJ")).trimmed();
        if (r.autor.isEmpty()) r.autor = Texto(pedido.Filho("CPF")).trimmed();
        break;
    }
    return true;
}

// Must run after the protocol and ide are read. It copies d.prot.cStat aside, and
// CancelamentoValido is given d.Chave() and d.ide.tpAmb.
void LerEventos(TContexto &c, const TArvoreXml &arvore, const TNo &envelope, const TNo &cte, TCTeDocumento &d)
{
    for (TNo n = envelope.PrimeiroFilho(); n; n = n.Proximo()) {
        if (n == cte) continue;
        int achados = 0;
        // Each envelope child other than the CTe is scanned from its own index to the end of its
        // subtree, so a retEventoCTe at any depth is found. At most 50 retEventoCTe per child are
        // examined, valid or not.
        for (int32_t i = n.Indice(); i < n.FimSubarvore() && achados < 50; ++i) {
            const TNo ret = arvore.No(i);
            if (!ret.Nome("retEventoCTe")) continue;
            ++achados;
            TNFeCancelamento canc;
            // The first valid cancellation wins. The prior status moves to cStatProtocolo, and
            // cStat and xMotivo come from the event.
            if (!LerCancelamento(c, ret, canc) || !CancelamentoValido(canc, d.Chave(), d.ide.tpAmb)) continue;
            d.cancelamento.presente = true;
            d.cancelamento.cStatProtocolo = d.prot.cStat;
            d.cancelamento.nProt = canc.nProt;
            d.prot.cStat = canc.cStat;
            d.prot.xMotivo = Texto(ret.Filho("infEvento").Filho("xMotivo"));
            // The event's registration time replaces dhRecbto only when it is not empty.
            if (!canc.dhRegEvento.Vazia()) d.prot.dhRecbto = canc.dhRegEvento;
            return;
        }
    }
}

void LerDocumento(TContexto &c, const TArvoreXml &arvore, const TNo &cte, TCTeDocumento &d)
{
    // Id and versao come from infCte's attributes; Chave() and the protocol match below depend on
    // Id.
    const TNo inf = cte.Filho("infCte");
    d.Id = Utf8(inf.Atributo("Id"));
    d.versao = Utf8(inf.Atributo("versao"));
    // A repeated child is read again over the values from the first one.
    for (TNo n = inf.PrimeiroFilho(); n; n = n.Proximo()) {
        if (n.Nome("ide")) {
            LerIde(c, n, d);
        } else if (n.Nome("compl")) {
            d.xObs = Texto(n.Filho("xObs"));
        } else if (n.Nome("emit")) {
            LerParte(n, d.emitente);
            d.emitenteCRT = Texto(n.Filho("CRT")).trimmed();
        } else if (n.Nome("rem")) {
            LerParte(n, d.rem);
        } else if (n.Nome("exped")) {
            LerParte(n, d.exped);
        } else if (n.Nome("receb")) {
            LerParte(n, d.receb);
        } else if (n.Nome("dest")) {
            LerParte(n, d.dest);
        } else if (n.Nome("toma")) { // CT-e OS
            LerParte(n, d.toma);
            d.formaTomador = TCTeFormaTomador::TomadorOS;
        } else if (n.Nome("vPrest")) {
            d.vPrest.vTPrest = c.Decimal(n.Filho("vTPrest"));
            d.vPrest.vRec = c.Decimal(n.Filho("vRec"));
            // Comp entries are capped at 1000.
            for (TNo k = n.PrimeiroFilho(); k; k = k.Proximo())
                if (k.Nome("Comp") && d.vPrest.Comp.size() < 1000)
                    d.vPrest.Comp.append({Texto(k.Filho("xNome")), c.Decimal(k.Filho("vComp"))});
        } else if (n.Nome("imp")) {
            LerIcms(c, n.Filho("ICMS"), d);
            d.imp.vTotTrib = c.Decimal(n.Filho("vTotTrib"));
            d.imp.infAdFisco = Texto(n.Filho("infAdFisco"));
        } else if (n.Nome("infCTeNorm")) {
            LerNormal(c, n, d);
        }
    }
    // infCTeSupl is a child of CTe in the layout 4.00; some files put it inside infCte.
    TNo supl = cte.Filho("infCTeSupl");
    if (!supl) supl = inf.Filho("infCTeSupl");
    d.supl.qrCodCTe = Texto(supl.Filho("qrCodCTe")).trimmed();

    // A CTe at the document level has no envelope, so no protocol or events are read.
    const TNo envelope = cte.Pai();
    if (!envelope) return;
    TNo escolhido;
    // The first protCTe is kept as a fallback and replaced by one whose chCTe equals d.Chave().
    // With a protCTe for another key followed by the matching one, the matching one is read.
    for (TNo n = envelope.PrimeiroFilho(); n; n = n.Proximo()) {
        if (!n.Nome("protCTe")) continue;
        if (!escolhido) escolhido = n;
        if (Texto(n.Filho("infProt").Filho("chCTe")).trimmed() == d.Chave()) {
            escolhido = n;
            break;
        }
    }
    if (escolhido) LerProtocolo(c, escolhido, d);
    LerEventos(c, arvore, envelope, cte, d);
}

TCTeLeitura Ler(char *dados, size_t tamanho)
{
    TCTeLeitura r;
    // An empty input is rejected before parsing with its own message.
    if (tamanho == 0) {
        r.erro = QStringLiteral("Arquivo vazio.");
        return r;
    }
    TArvoreXml arvore;
    // On a parse failure, r.erro holds the parser's message and r.ok stays as default-constructed.
    if (!arvore.Ler(dados, tamanho, CodificacaoXml(dados, tamanho), r.erro)) return r;
    TContexto c;
    c.avisos = &r.avisos;
    int32_t i = 0;
    // Every element is visited so documents inside envelopes at any depth are found. After a
    // document is read, i jumps to the end of its subtree, so a CTe nested inside another is not
    // read twice.
    while (i < arvore.Quantidade()) {
        const TNo n = arvore.No(i);
        if ((n.Nome("CTe") || n.Nome("CTeOS")) && n.Filho("infCte")) {
            TCTeDocumento d;
            LerDocumento(c, arvore, n, d);
            r.documentos.append(std::move(d));
            i = n.FimSubarvore();
        } else {
            ++i;
        }
    }
    // The load succeeds even when no document was found.
    r.ok = true;
    return r;
}

// Tomador returns a reference to this when the form is undefined; its static lifetime keeps that
// reference valid.
const TCTeParte kParteVazia;

} // namespace

// Drops the first three characters of Id, so "ABC123" gives "123".
QString TCTeDocumento::Chave() const
{
    return Id.mid(3);
}

// Keeps every ASCII digit of Id, wherever it appears.
QString TCTeDocumento::ChaveDigitos() const
{
    QString r;
    for (const QChar ch : Id)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) r += ch;
    return r;
}

const TCTeParte &TCTeDocumento::Tomador() const
{
    // Outros and TomadorOS both read the party stored in toma.
    switch (formaTomador) {
    case TCTeFormaTomador::Remetente:
        return rem;
    case TCTeFormaTomador::Expedidor:
        return exped;
    case TCTeFormaTomador::Recebedor:
        return receb;
    case TCTeFormaTomador::Destinatario:
        return dest;
    case TCTeFormaTomador::Outros:
    case TCTeFormaTomador::TomadorOS:
        return toma;
    case TCTeFormaTomador::Indefinido:
        break;
    }
    return kParteVazia;
}

// Ler resolves entities and line ends in place, so the caller's bytes are copied first and stay
// unchanged. The fields are QString conversions, so the copy can go once Ler returns.
TCTeLeitura CarregarCTeTexto(const char *dados, size_t tamanho)
{
    std::vector<char> copia(dados, dados + tamanho);
    return Ler(copia.data(), copia.size());
}

TCTeLeitura CarregarCTe(const QString &caminho)
{
    std::vector<char> buffer;
    TLeituraArquivo leitura;
    // The file read is capped at kTamanhoMaximoNFe; a failure to open or read returns only the
    // reader's error.
    if (!leitura.Abrir(caminho, kTamanhoMaximoNFe) || !leitura.Ler(buffer)) {
        TCTeLeitura r;
        r.erro = leitura.Erro();
        return r;
    }
    return Ler(buffer.data(), buffer.size());
}

// prot.cStat is the event's status when LerEventos found a valid cancellation, else the protocol's
// own.
bool CTeCancelado(const TCTeDocumento &doc)
{
    return NFeStatusCancelada(doc.prot.cStat);
}

QString TextoFormaTomador(TCTeFormaTomador forma)
{
    switch (forma) {
    case TCTeFormaTomador::Remetente:
        return QStringLiteral("REMETENTE");
    case TCTeFormaTomador::Expedidor:
        return QStringLiteral("EXPEDIDOR");
    case TCTeFormaTomador::Recebedor:
        return QStringLiteral("RECEBEDOR");
    case TCTeFormaTomador::Destinatario:
        return QStringLiteral("DESTINATÁRIO");
    case TCTeFormaTomador::Outros:
        return QStringLiteral("OUTROS");
    case TCTeFormaTomador::TomadorOS:
        return QStringLiteral("TOMADOR");
    case TCTeFormaTomador::Indefinido:
        break;
    }
    return {};
}

QString TextoModal(const QString &modal)
{
    static const char *const nomes[] = {"RODOVIÁRIO",  "AÉREO",      "AQUAVIÁRIO",
                                        "FERROVIÁRIO", "DUTOVIÁRIO", "MULTIMODAL"};
    bool ok = false;
    // toInt accepts "01" as 1, giving the first name; a non-numeric or out-of-range modal is
    // returned as given.
    const int m = modal.toInt(&ok);
    return ok && m >= 1 && m <= 6 ? QString::fromUtf8(nomes[m - 1]) : modal;
}

QString TextoTipoCTe(int tpCTe)
{
    switch (tpCTe) {
    case 0:
        return QStringLiteral("NORMAL");
    case 1:
        return QStringLiteral("COMPLEMENTO DE VALORES");
    case 2:
        return QStringLiteral("ANULAÇÃO");
    case 3:
        return QStringLiteral("SUBSTITUTO");
    default:
        // -1 (an absent tpCTe) gives an empty text; other unlisted codes give their number.
        return tpCTe < 0 ? QString() : QString::number(tpCTe);
    }
}

QString TextoTipoServico(int tpServ)
{
    static const char *const nomes[] = {"NORMAL",
                                        "SUBCONTRATAÇÃO",
                                        "REDESPACHO",
                                        "REDESPACHO INTERMEDIÁRIO",
                                        "SERVIÇO VINCULADO A MULTIMODAL",
                                        nullptr,
                                        "TRANSPORTE DE PESSOAS",
                                        "TRANSPORTE DE VALORES",
                                        "EXCESSO DE BAGAGEM"};
    // Index 5 has no name, so 5 and codes from 9 up print as numbers; -1 gives empty.
    if (tpServ >= 0 && tpServ < int(std::size(nomes)) && nomes[tpServ])
        return QString::fromUtf8(nomes[tpServ]);
    return tpServ < 0 ? QString() : QString::number(tpServ);
}

// Builds a flat list of path and value pairs in a fixed order. Comp, infQ and NF-e keys add one
// entry each, repeating the same path.
TNFeCampos CamposCTe(const TCTeDocumento &d)
{
    TNFeCampos c;
    auto add = [&c](const char *caminho, const QString &valor) {
        c.append({QString::fromLatin1(caminho), valor});
    };
    auto inteiro = [](int v) { return TextoInteiro(v); };
    add("infCte/@Id", d.Id);
    add("infCte/@versao", d.versao);
    add("ide/cUF", inteiro(d.ide.cUF));
    add("ide/CFOP", d.ide.CFOP);
    add("ide/natOp", d.ide.natOp);
    add("ide/mod", inteiro(d.ide.mod));
    add("ide/serie", inteiro(d.ide.serie));
    add("ide/nCT", inteiro(d.ide.nCT));
    add("ide/dhEmi", d.ide.dhEmi.Texto());
    add("ide/tpAmb", inteiro(d.ide.tpAmb));
    // Absent codes, stored as -1, are listed with an empty value rather than "-1".
    add("ide/tpCTe", d.ide.tpCTe < 0 ? QString() : inteiro(d.ide.tpCTe));
    add("ide/tpServ", d.ide.tpServ < 0 ? QString() : inteiro(d.ide.tpServ));
    add("ide/modal", d.ide.modal);
    add("ide/xMunIni", d.ide.xMunIni);
    add("ide/UFIni", d.ide.UFIni);
    add("ide/xMunFim", d.ide.xMunFim);
    add("ide/UFFim", d.ide.UFFim);
    add("ide/indIEToma", inteiro(d.ide.indIEToma));
    // Each of these five parties adds the same five entries, in this order; the CNPJ path also
    // carries a CPF.
    const std::pair<const char *, const TCTeParte *> partes[] = {
        {"emit", &d.emitente}, {"rem", &d.rem}, {"exped", &d.exped}, {"receb", &d.receb}, {"dest", &d.dest}};
    for (const auto &[nome, p] : partes) {
        const QString n = QString::fromLatin1(nome);
        c.append({n + QStringLiteral("/CNPJ"), p->CNPJCPF});
        c.append({n + QStringLiteral("/IE"), p->IE});
        c.append({n + QStringLiteral("/xNome"), p->xNome});
        c.append({n + QStringLiteral("/xMun"), p->ender.xMun});
        c.append({n + QStringLiteral("/UF"), p->ender.UF});
    }
    add("emit/CRT", d.emitenteCRT);
    add("toma", TextoFormaTomador(d.formaTomador));
    // When the form is undefined, Tomador gives an empty party, so these values are all empty.
    const TCTeParte &t = d.Tomador();
    add("toma/CNPJ", t.CNPJCPF);
    add("toma/IE", t.IE);
    add("toma/xNome", t.xNome);
    add("toma/xMun", t.ender.xMun);
    add("toma/UF", t.ender.UF);
    add("vPrest/vTPrest", TextoMoeda(d.vPrest.vTPrest));
    add("vPrest/vRec", TextoMoeda(d.vPrest.vRec));
    for (const TCTeComponente &k : d.vPrest.Comp)
        add("vPrest/Comp", k.xNome + QStringLiteral(": ") + TextoMoeda(k.vComp));
    add("imp/ICMS", d.imp.grupo);
    add("imp/ICMS/CST", d.imp.CST);
    add("imp/ICMS/pRedBC", TextoMoeda(d.imp.pRedBC));
    add("imp/ICMS/vBC", TextoMoeda(d.imp.vBC));
    add("imp/ICMS/pICMS", TextoMoeda(d.imp.pICMS));
    add("imp/ICMS/vICMS", TextoMoeda(d.imp.vICMS));
    add("imp/ICMS/vCred", TextoMoeda(d.imp.vCred));
    add("imp/ICMS/indSN", inteiro(d.imp.indSN));
    add("imp/vTotTrib", TextoMoeda(d.imp.vTotTrib));
    add("infCarga/vCarga", TextoMoeda(d.carga.vCarga));
    add("infCarga/proPred", d.carga.proPred);
    add("infCarga/xOutCat", d.carga.xOutCat);
    for (const TCTeQuantidade &q : d.carga.infQ)
        add("infCarga/infQ",
            q.cUnid + QLatin1Char(' ') + q.tpMed + QStringLiteral(": ") + TextoMoeda(q.qCarga));
    add("infServico/xDescServ", d.servico.xDescServ);
    add("infServico/infQ/qCarga", TextoMoeda(d.servico.qCarga));
    for (const QString &k : d.chavesNFe)
        add("infDoc/infNFe/chave", k);
    add("infModal/rodo/RNTRC", d.infModal.RNTRC);
    add("compl/xObs", d.xObs);
    add("infCTeSupl/qrCodCTe", d.supl.qrCodCTe);
    add("protCTe/infProt/cStat", inteiro(d.prot.cStat));
    add("protCTe/infProt/xMotivo", d.prot.xMotivo);
    add("protCTe/infProt/nProt", d.prot.nProt);
    add("protCTe/infProt/dhRecbto", d.prot.dhRecbto.Texto());
    return c;
}
