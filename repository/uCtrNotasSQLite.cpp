// The analysis store operations of TCtrNotas on the scratch SQLite file dados.db.
#include "uCtrNotas.h"

#include "uArquivoLocal.h"
#include "db/uLiterais.h"
#include "db/uTabelasSQLite.h"

#include <charconv>

namespace
{

QString ponto(TDecimal4 v)
{
    // Always '.', the form SQL number literals need, whatever the locale.
    return v.Texto(QLatin1Char('.'));
}

TValorSQL txt(const QString &s)
{
    // txt and num wrap a value as a quoted text or an unquoted number for a TInsertSQL.
    return TValorSQL::Texto(s);
}

TValorSQL num(TDecimal4 v)
{
    return TValorSQL::Numero(ponto(v));
}

// The store's texts are upper-cased on the ASCII letters only, as SQLite's upper() does.
QString maiusculaAscii(QString s)
{
    // Only a to z change: 'joão' becomes 'JOãO', which is what upper(emitente) yields in the
    // store.
    for (QChar &c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return s;
}

bool inutilizacao(const TNFeLeitura &n)
{
    // A cStat of 102 in the void response marks the file as a voided range. Every other value is
    // handled as a note.
    return n.inutilizacao.resposta.cStat == 102;
}

// Statement heads, one shared text each (the batch finds its prepared statement by them).
const QString &cabecaInutilizacao()
{
    // A function-local static is built once, on first use, and the same object is returned on
    // every call, so every row of one kind passes an identical head.
    static const QString c =
        QStringLiteral(" insert into notas(modelo, numero, data_emi,  serie, cnpj_emitente, caminho, "
                       "cstat, cstat_desc)  values(");
    return c;
}

const QString &cabecaNota()
{
    static const QString c = QStringLiteral(
        " insert into notas(modelo, numero, data_emi,  bc_icms, val_icms, bc_icms_st, val_icms_st, desconto, "
        "tot_prod, frete, seguro, outros, ipi,  serie, emitente, cnpj_emitente, caminho, cstat, cstat_desc)  "
        "values(");
    return c;
}

const QString &cabecaItens()
{
    static const QString c = QStringLiteral(
        " insert into itens_notas(codigo, ean, descricao, ncm, cfop, un, quantidade, valorunit, desconto, "
        "totalprod,  orig, cst, icmsaliq, icmsbc, icmsvalor, substbc, substvalor, credicms, ipialiq, "
        "ipivalor,  "
        "seguro, outros, frete, cstpis, anp )  values(");
    return c;
}

const QString &cabecaNotaTipo()
{
    static const QString c = QStringLiteral(" insert into notas_tipo(tipo, ncm, cst, modelo, numero,  serie, "
                                            "emitente, cnpj_emitente, caminho)  values(");
    return c;
}

// Values per statement, which also fix the layout of TLinhasNota.valores: the note's 19 (or a
// void's 8), then 25 for each item, then the 6 notas_tipo values.
constexpr int kValoresNota = 19, kValoresInutilizacao = 8, kValoresItem = 25, kValoresTipo = 9;

// Appends the UTF-8 form of a text (the texts of a loaded file are well-formed UTF-16; a lone
// surrogate would become U+FFFD, as in the toolkit's own conversion).
void utf8(const QString &s, std::string &b)
{
    // QChar holds one 16-bit unit, so the text is read as UTF-16 code units.
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const char16_t *const fim = p + s.size();
    while (p < fim) {
        const char32_t c = *p++;
        if (c < 0x80) {
            // Below 0x80 a unit is one byte. Below 0x800 it is two: 'ç' (0xE7) gives C3 A7.
            b.push_back(char(c));
        } else if (c < 0x800) {
            b.push_back(char(0xC0 | (c >> 6)));
            b.push_back(char(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c < 0xE000) {
            // A high surrogate followed by a low one forms one code point. For example, D83D DE00
            // gives 0x1F600, written as F0 9F 98 80.
            char32_t u = 0xFFFD;
            if (c < 0xDC00 && p < fim && *p >= 0xDC00 && *p < 0xE000)
                u = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
            if (u >= 0x10000) {
                b.push_back(char(0xF0 | (u >> 18)));
                b.push_back(char(0x80 | ((u >> 12) & 0x3F)));
                b.push_back(char(0x80 | ((u >> 6) & 0x3F)));
                b.push_back(char(0x80 | (u & 0x3F)));
            } else {
                // A lone low surrogate, or a high one not followed by a low, becomes the three
                // bytes of U+FFFD. Only the unpaired unit is consumed; the next one is read
                // normally.
                b.append("\xEF\xBF\xBD");
            }
        } else {
            // The rest of the basic plane takes three bytes.
            b.push_back(char(0xE0 | (c >> 12)));
            b.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            b.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

// Writes the values of a file's rows into its buffer, in statement order.
class TMontador
{
public:
    // Holds a reference, so the TLinhasNota must outlive the builder. Each value is recorded as
    // offset, length and kind into the one bytes buffer.
    explicit TMontador(TCtrNotas::TLinhasNota &l) : m_l(l) {}

    void Txt(const QString &s)
    {
        // Offsets and lengths are uint32_t, so one buffer's positions are bounded by 2^32 bytes.
        const auto ini = uint32_t(m_l.bytes.size());
        utf8(s, m_l.bytes);
        // The length is taken after conversion, so it counts UTF-8 bytes, not characters.
        m_l.valores.push_back({ini, uint32_t(m_l.bytes.size()) - ini, TValorSQL::Tipo::Texto});
    }
    void Txt(std::string_view s)
    {
        const auto ini = uint32_t(m_l.bytes.size());
        m_l.bytes.append(s);
        m_l.valores.push_back({ini, uint32_t(s.size()), TValorSQL::Tipo::Texto});
    }
    // An integer as a quoted text (TextoInteiro).
    void Inteiro(qint64 v)
    {
        // 24 bytes hold any qint64 in decimal with its sign, which is at most 20 characters.
        char buf[24];
        // std::to_chars writes no terminator; r.ptr marks the end of the digits.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        Txt(std::string_view(buf, size_t(r.ptr - buf)));
    }
    // An amount as an unquoted number: TDecimal4::Texto with '.'.
    void Num(TDecimal4 d)
    {
        const auto ini = uint32_t(m_l.bytes.size());
        const int64_t v = d.Unidades();
        // Whole amounts are stored as a binary integer; others are written as decimal text below.
        if (v % TDecimal4::Escala == 0) {
            // A whole amount goes in as an integer: the text "12" would be turned into it.
            const int64_t inteiro = v / TDecimal4::Escala;
            // The raw 8 bytes of the int64, in machine byte order; the trailing true marks the
            // value as binary rather than text.
            m_l.bytes.append(reinterpret_cast<const char *>(&inteiro), sizeof inteiro);
            m_l.valores.push_back({ini, uint32_t(sizeof inteiro), TValorSQL::Tipo::Numero, true});
            return;
        }
        const bool negativo = v < 0;
        // The magnitude goes through -(v + 1) + 1, so the most negative int64 does not overflow
        // when negated.
        const uint64_t mag = negativo ? static_cast<uint64_t>(-(v + 1)) + 1u : static_cast<uint64_t>(v);
        char buf[32];
        char *p = buf;
        if (negativo) *p++ = '-';
        p = std::to_chars(p, buf + sizeof buf, mag / uint64_t(TDecimal4::Escala)).ptr;
        uint64_t fracao = mag % uint64_t(TDecimal4::Escala);
        if (fracao != 0) {
            int casas = 4;
            // Trailing zeros are dropped. With the four places casas starts at, 12.3400 has
            // fraction 3400, which trims to 34 with casas 2 and is written as '12.34'.
            while (fracao % 10 == 0) {
                fracao /= 10;
                --casas;
            }
            *p++ = '.';
            // Digits fill the casas slots from right to left, so leading zeros stay: 0.0050 trims
            // to 5 with casas 3, and '005' gives '0.005'.
            for (int i = casas - 1; i >= 0; --i) {
                p[i] = char('0' + fracao % 10);
                fracao /= 10;
            }
            p += casas;
        }
        m_l.bytes.append(buf, size_t(p - buf));
        m_l.valores.push_back({ini, uint32_t(p - buf), TValorSQL::Tipo::Numero});
    }
    // Copies an earlier value's offset and length, so a shared value is stored in bytes only once.
    void Repetir(size_t indice) { m_l.valores.push_back(m_l.valores[indice]); }
    // The index the next value will get. It is read before writing a value, so that value can be
    // repeated later.
    size_t Indice() const { return m_l.valores.size(); }

private:
    TCtrNotas::TLinhasNota &m_l;
};

} // namespace

// ---- tables -------------------------------------------------------------------------------------

bool TCtrNotas::verificarNotasSQLite(TConexao &pCon)
{
    return pCon.verificaTabelaSQLite(QStringLiteral("notas"), SqlCriarNotasSQLite());
}

bool TCtrNotas::verificarNotasTipoSQLite(TConexao &pCon)
{
    return pCon.verificaTabelaSQLite(QStringLiteral("notas_tipo"), SqlCriarNotasTipoSQLite());
}

bool TCtrNotas::verificarItensNotasSQLite(TConexao &pCon)
{
    return pCon.verificaTabelaSQLite(QStringLiteral("itens_notas"), SqlCriarItensNotasSQLite());
}

bool TCtrNotas::LimparRegistrosSQLite(TConexao &pCon)
{
    // The three deletes run in order, and the && skips the later ones after the first failure.
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLQuery(QStringLiteral(" delete from notas")) &&
           pCon.ExeSQLQuery(QStringLiteral(" delete from notas_tipo")) &&
           pCon.ExeSQLQuery(QStringLiteral(" delete from itens_notas"));
}

// ---- statements -----------------------------------------------------------------------------------

TInsertSQL TCtrNotas::SqlInserirNota(const TNFeLeitura &pNFe, const QString &pCaminho)
{
    TInsertSQL ins;
    if (inutilizacao(pNFe)) {
        const auto &ped = pNFe.inutilizacao.pedido;
        const auto &ret = pNFe.inutilizacao.resposta;
        // A file holding the response alone still names the range and the model there.
        const bool temPedido = ped.nNFIni != 0 || ped.nNFFin != 0 || ped.mod != 0;
        const int mod = temPedido ? ped.mod : ret.mod;
        const int ini = temPedido ? ped.nNFIni : ret.nNFIni;
        const int fim = temPedido ? ped.nNFFin : ret.nNFFin;
        // Example: a range from 10 to 12 gives '10 a 12'; a range from 10 to 10 gives just '10'.
        const QString numero =
            ini == fim ? TextoInteiro(ini) : TextoInteiro(ini) + QStringLiteral(" a ") + TextoInteiro(fim);
        ins.cabeca = cabecaInutilizacao();
        ins.valores = {txt(TextoInteiro(mod)),
                       txt(numero),
                       txt(ret.dhRecbto.TextoData()),
                       txt(TextoInteiro(ret.serie)),
                       txt(ret.CNPJ),
                       txt(pCaminho),
                       txt(QStringLiteral("102")),
                       txt(QStringLiteral("Inutilização"))};
        return ins;
    }
    // Needs a non-empty documents list. InserirNotasSQLite checks that before calling.
    const TNFeDocumento &d = pNFe.documentos.first();
    const QString cstat = TextoInteiro(d.prot.cStat);
    ins.cabeca = cabecaNota();
    // Values follow cabecaNota's column order one for one, so a column moved there must move here
    // too.
    ins.valores = {txt(TextoInteiro(d.ide.mod)),
                   txt(TextoInteiro(d.ide.nNF)),
                   txt(d.ide.dhEmi.TextoData()),
                   num(d.total.vBC),
                   num(d.total.vICMS),
                   num(d.total.vBCST),
                   num(d.total.vST),
                   num(d.total.vDesc),
                   num(d.total.vProd),
                   num(d.total.vFrete),
                   num(d.total.vSeg),
                   num(d.total.vOutro),
                   num(d.total.vIPI),
                   txt(TextoInteiro(d.ide.serie)),
                   txt(d.emitente.xNome),
                   txt(d.emitente.CNPJCPF),
                   txt(pCaminho),
                   txt(cstat),
                   txt(DescricaoStatus(cstat))};
    return ins;
}

std::vector<TInsertSQL> TCtrNotas::SqlInserirItens(const TNFeLeitura &pNFe)
{
    std::vector<TInsertSQL> r;
    // A reading with no document yields no statements.
    if (pNFe.documentos.isEmpty()) return r;
    const TNFeDocumento &d = pNFe.documentos.first();
    const TNFeCRT crt = d.emitente.CRT;
    const QString &cabeca = cabecaItens();
    r.reserve(size_t(d.itens.size()));
    for (const TNFeItem &i : d.itens) {
        TInsertSQL ins;
        ins.cabeca = cabeca;
        // Values follow cabecaItens' columns one for one. vUnCom is a double and is rounded into a
        // TDecimal4 before being written.
        ins.valores = {txt(i.cProd),
                       txt(i.cEAN),
                       txt(i.xProd),
                       txt(i.NCM),
                       txt(i.CFOP),
                       txt(i.uCom),
                       num(i.qCom),
                       num(TDecimal4::ArredondarDouble(i.vUnCom)),
                       num(i.vDesc),
                       num(i.vProd),
                       txt(TextoCodigo(i.orig)),
                       txt(SituacaoIcms(crt, i)),
                       num(AliquotaIcms(crt, i)),
                       num(i.vBC),
                       num(i.vICMS),
                       num(i.vBCST),
                       num(i.vICMSST),
                       txt(CreditoIcms(crt, i, TArredondamentoCredito::Armazenamento)),
                       num(i.pIPI),
                       num(i.vIPI),
                       num(i.vSeg),
                       num(i.vOutro),
                       num(i.vFrete),
                       txt(TextoCodigo(i.cstPIS)),
                       txt(TextoInteiro(i.cProdANP))};
        r.push_back(std::move(ins));
    }
    return r;
}

TInsertSQL TCtrNotas::SqlInserirNotaTipo(const QString &pTipo, const QString &pNCM, const QString &pCST,
                                         const QString &pCaminho, const TNFeLeitura &pNFe)
{
    TInsertSQL ins;
    ins.cabeca = cabecaNotaTipo();
    // Without a document, the note columns get empty texts and only the path is filled in.
    if (pNFe.documentos.isEmpty()) {
        ins.valores = {txt(pTipo),     txt(pNCM),      txt(pCST),      txt(QString()), txt(QString()),
                       txt(QString()), txt(QString()), txt(QString()), txt(pCaminho)};
        return ins;
    }
    const TNFeDocumento &d = pNFe.documentos.first();
    ins.valores = {txt(pTipo),
                   txt(pNCM),
                   txt(pCST),
                   txt(TextoInteiro(d.ide.mod)),
                   txt(TextoInteiro(d.ide.nNF)),
                   txt(TextoInteiro(d.ide.serie)),
                   txt(d.emitente.xNome),
                   txt(d.emitente.CNPJCPF),
                   txt(pCaminho)};
    return ins;
}

QString TCtrNotas::SqlFiltrarNotas(const QString &pValue)
{
    // The name matches by prefix, upper-cased the way the store does it, while CNPJ and number
    // must match exactly. For example, 'abc' searches like 'ABC%'.
    return QStringLiteral(" select *  from notas where upper(emitente) like ") +
           QuotedStr(maiusculaAscii(pValue) + QLatin1Char('%')) + QStringLiteral(" or cnpj_emitente = ") +
           QuotedStr(pValue) + QStringLiteral(" or numero = ") + QuotedStr(pValue);
}

// ---- inserts --------------------------------------------------------------------------------------

uint32_t TCtrNotas::TLinhasNota::Guardar(const QString &texto)
{
    // Returns where the text starts. Its length is the distance to the next offset or to the
    // buffer end, which is how InserirNotasTipoSQLite computes it.
    const auto ini = uint32_t(bytes.size());
    utf8(texto, bytes);
    return ini;
}

TCtrNotas::TLinhasNota TCtrNotas::LinhasNota(const TNFeLeitura &pNFe, const QString &pCaminho)
{
    TLinhasNota l;
    l.inutilizacao = inutilizacao(pNFe);
    // A reading with neither a void nor a document leaves valido false, and every insert refuses
    // it.
    if (!l.inutilizacao && pNFe.documentos.isEmpty()) return l;
    l.valido = true;
    TMontador m(l);
    if (l.inutilizacao) {
        const auto &ped = pNFe.inutilizacao.pedido;
        const auto &ret = pNFe.inutilizacao.resposta;
        // A file holding the response alone still names the range and the model there.
        const bool temPedido = ped.nNFIni != 0 || ped.nNFFin != 0 || ped.mod != 0;
        const int mod = temPedido ? ped.mod : ret.mod;
        const int ini = temPedido ? ped.nNFIni : ret.nNFIni;
        const int fim = temPedido ? ped.nNFFin : ret.nNFFin;
        l.bytes.reserve(size_t(256 + pCaminho.size() * 2));
        // Integers are written as text, matching the TextoInteiro values of SqlInserirNota.
        m.Inteiro(mod);
        m.Txt(ini == fim ? TextoInteiro(ini) : TextoInteiro(ini) + QStringLiteral(" a ") + TextoInteiro(fim));
        m.Txt(ret.dhRecbto.TextoData());
        m.Inteiro(ret.serie);
        m.Txt(ret.CNPJ);
        const size_t caminho = m.Indice();
        m.Txt(pCaminho);
        m.Txt(std::string_view("102"));
        m.Txt(QStringLiteral("Inutilização"));
        // the notas_tipo values of a file without a note: empty, and the path
        for (int i = 0; i < 5; ++i)
            m.Txt(std::string_view());
        // The five empty texts plus the repeated path form the same six-value tail a note ends
        // with, so InserirNotaTipoSQLite can read the last six either way.
        m.Repetir(caminho);
        return l;
    }
    const TNFeDocumento &d = pNFe.documentos.first();
    // Only an authorised note (cStat 100) carries its items into the buffer; any other note has
    // itens 0.
    l.comItens = d.prot.cStat == 100;
    l.itens = l.comItens ? int(d.itens.size()) : 0;
    // The reserve is a size hint: the note's 19 values, 25 per item and the 6-value tail.
    l.valores.reserve(size_t(kValoresNota + l.itens * kValoresItem + 6));
    l.bytes.reserve(size_t(512 + pCaminho.size() * 2 + l.itens * 160));
    m.Inteiro(d.ide.mod);
    // Indices are taken just before each value that is repeated later for notas_tipo.
    const size_t numero = m.Indice();
    m.Inteiro(d.ide.nNF);
    m.Txt(d.ide.dhEmi.TextoData());
    m.Num(d.total.vBC);
    m.Num(d.total.vICMS);
    m.Num(d.total.vBCST);
    m.Num(d.total.vST);
    m.Num(d.total.vDesc);
    m.Num(d.total.vProd);
    m.Num(d.total.vFrete);
    m.Num(d.total.vSeg);
    m.Num(d.total.vOutro);
    m.Num(d.total.vIPI);
    const size_t serie = m.Indice();
    m.Inteiro(d.ide.serie);
    const size_t emitente = m.Indice();
    m.Txt(d.emitente.xNome);
    m.Txt(d.emitente.CNPJCPF);
    const size_t caminho = m.Indice();
    m.Txt(pCaminho);
    // The integer cStat is written as text, just as the text path does.
    m.Inteiro(d.prot.cStat);
    m.Txt(DescricaoStatus(TextoInteiro(d.prot.cStat)));
    if (l.comItens) {
        const TNFeCRT crt = d.emitente.CRT;
        for (const TNFeItem &i : d.itens) {
            m.Txt(i.cProd);
            m.Txt(i.cEAN);
            m.Txt(i.xProd);
            m.Txt(i.NCM);
            m.Txt(i.CFOP);
            m.Txt(i.uCom);
            m.Num(i.qCom);
            m.Num(TDecimal4::ArredondarDouble(i.vUnCom));
            m.Num(i.vDesc);
            m.Num(i.vProd);
            m.Txt(TextoCodigo(i.orig));
            m.Txt(SituacaoIcms(crt, i));
            m.Num(AliquotaIcms(crt, i));
            m.Num(i.vBC);
            m.Num(i.vICMS);
            m.Num(i.vBCST);
            m.Num(i.vICMSST);
            m.Txt(CreditoIcms(crt, i, TArredondamentoCredito::Armazenamento));
            m.Num(i.pIPI);
            m.Num(i.vIPI);
            m.Num(i.vSeg);
            m.Num(i.vOutro);
            m.Num(i.vFrete);
            m.Txt(TextoCodigo(i.cstPIS));
            m.Inteiro(i.cProdANP);
        }
    }
    // the note's values of its notas_tipo rows: modelo, numero, serie, emitente, cnpj, caminho
    m.Repetir(0);
    m.Repetir(numero);
    m.Repetir(serie);
    m.Repetir(emitente);
    // emitente + 1 is the CNPJ, written right after the name.
    m.Repetir(emitente + 1);
    m.Repetir(caminho);
    return l;
}

bool TCtrNotas::InserirNotasSQLite(const TNFeLeitura &pNFe, const QString &pCaminho, TConexao &pCon)
{
    // With a batch, the buffered path runs and everything below is skipped.
    if (Lote) return InserirLinhasNotaSQLite(LinhasNota(pNFe, pCaminho), pCon);
    if (!inutilizacao(pNFe) && pNFe.documentos.isEmpty()) return false;
    if (!pCon.Conectar()) return false;
    const bool ok = pCon.ExeSQLQuery(SqlInserirNota(pNFe, pCaminho).Texto());
    // A voided range, a cancelled note and one not authorised in time have no items.
    if (!ok || inutilizacao(pNFe) || pNFe.documentos.first().prot.cStat != 100) return false;
    bool todos = true;
    for (const TInsertSQL &ins : SqlInserirItens(pNFe)) {
        // A failing item does not keep the next ones out.
        if (!pCon.ExeSQLQuery(ins.Texto())) todos = false;
    }
    return todos;
}

bool TCtrNotas::InserirLinhasNotaSQLite(const TLinhasNota &pLinhas, TConexao &pCon)
{
    if (!pLinhas.valido || !pCon.Conectar()) return false;
    // One array sized for the largest statement (25 values) serves all three statement kinds.
    TTextoUtf8 v[kValoresItem];
    // Copies n consecutive values starting at primeiro. A batch gets them as they are; otherwise a
    // text statement is rebuilt from them.
    auto executar = [&](const QString &cabeca, size_t primeiro, int n) {
        for (int i = 0; i < n; ++i)
            v[i] = pLinhas.ValorUtf8(primeiro + size_t(i));
        if (Lote) return Lote->Executar(cabeca, v, n);
        TInsertSQL ins;
        ins.cabeca = cabeca;
        for (int i = 0; i < n; ++i)
            ins.valores.push_back(v[i].Valor());
        return pCon.ExeSQLQuery(ins.Texto());
    };
    if (pLinhas.inutilizacao) {
        // The void row's result is not returned; this path always ends in false.
        executar(cabecaInutilizacao(), 0, kValoresInutilizacao);
        return false; // a voided range has no items
    }
    const bool ok = executar(cabecaNota(), 0, kValoresNota);
    // A cancelled note and one not authorised in time have no items.
    if (!ok || !pLinhas.comItens) return false;
    bool todos = true;
    for (int i = 0; i < pLinhas.itens; ++i) {
        // A failing item does not keep the next ones out.
        if (!executar(cabecaItens(), size_t(kValoresNota + i * kValoresItem), kValoresItem)) todos = false;
    }
    return todos;
}

bool TCtrNotas::InserirNotaTipoSQLite(const TLinhasNota &pLinhas, TTextoUtf8 pTipo, TTextoUtf8 pNCM,
                                      TTextoUtf8 pCST, TConexao &pCon)
{
    if (!pLinhas.valido || !pCon.Conectar()) return false;
    TTextoUtf8 v[kValoresTipo];
    v[0] = pTipo;
    v[1] = pNCM;
    v[2] = pCST;
    // The last six values are the tail both LinhasNota paths write. For example, a note with 2
    // items has 19 + 50 + 6 = 75 values, giving base 69, and a void has 14, giving base 8.
    const size_t base = pLinhas.valores.size() - 6;
    for (int i = 0; i < 6; ++i) {
        v[3 + i] = pLinhas.ValorUtf8(base + size_t(i));
    }
    if (Lote) return Lote->Executar(cabecaNotaTipo(), v, kValoresTipo);
    TInsertSQL ins;
    ins.cabeca = cabecaNotaTipo();
    for (const TTextoUtf8 &x : v)
        ins.valores.push_back(x.Valor());
    return pCon.ExeSQLQuery(ins.Texto());
}

bool TCtrNotas::InserirItensNotasSQLite(const TNFeLeitura &pNFe, TConexao &pCon)
{
    // Unlike InserirNotasSQLite, this writes the items whatever the note's cStat is.
    if (!pCon.Conectar()) return false;
    bool todos = true;
    for (const TInsertSQL &ins : SqlInserirItens(pNFe)) {
        // A failing item does not keep the next ones out.
        if (!(Lote ? Lote->Executar(ins) : pCon.ExeSQLQuery(ins.Texto()))) todos = false;
    }
    return todos;
}

bool TCtrNotas::InserirNotasTipoSQLite(const QString &pTipo, const QString &pNCM, const QString &pCST,
                                       const QString &pCaminho, const TNFeLeitura &pNFe, TConexao &pCon)
{
    if (Lote) {
        TLinhasNota l = LinhasNota(pNFe, pCaminho);
        if (l.valido) {
            // The three texts go after the note's values, so each length runs to the next offset.
            // For example, offsets 300, 302 and 310 with end 312 give lengths 2, 8 and 2.
            const uint32_t tipo = l.Guardar(pTipo), ncm = l.Guardar(pNCM), cst = l.Guardar(pCST);
            const auto fim = uint32_t(l.bytes.size());
            return InserirNotaTipoSQLite(l, l.Texto(tipo, ncm - tipo), l.Texto(ncm, cst - ncm),
                                         l.Texto(cst, fim - cst), pCon);
        }
    }
    // Reached without a batch, or when the reading has neither a void nor a document. It uses the
    // text statement, whose note columns may be empty.
    const TInsertSQL ins = SqlInserirNotaTipo(pTipo, pNCM, pCST, pCaminho, pNFe);
    if (!pCon.Conectar()) return false;
    return Lote ? Lote->Executar(ins) : pCon.ExeSQLQuery(ins.Texto());
}

// ---- queries --------------------------------------------------------------------------------------

bool TCtrNotas::buscarNotasSQLite(TDataSet &pCsd, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLProvider(QStringLiteral(" select * from notas"), pCsd);
}

bool TCtrNotas::filtrarNotasSQLite(TDataSet &pCsd, const QString &pValue, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLProvider(SqlFiltrarNotas(pValue), pCsd);
}

bool TCtrNotas::buscarNotasTipoSQLite(TDataSet &pCsd, const QString &pTipo, const QString &pNCM,
                                      const QString &pCST, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    // Type, NCM and CST must all match exactly.
    return pCon.ExeSQLProvider(QStringLiteral(" select * from notas_tipo where  tipo = ") + QuotedStr(pTipo) +
                                   QStringLiteral(" and ncm = ") + QuotedStr(pNCM) +
                                   QStringLiteral(" and cst = ") + QuotedStr(pCST) +
                                   QStringLiteral(" order by ncm "),
                               pCsd);
}

bool TCtrNotas::buscarResumoSQLite(TDataSet &pCsd, const QString &pTipo, TConexao &pCon)
{
    // The column name goes into the statement unquoted: only the item table's own columns.
    if (!ColunasItensNotasSQLite().contains(pTipo)) {
        // Sets the connection's Msg as a failed statement would, without connecting.
        pCon.Msg = QStringLiteral("Coluna de resumo inválida: ") + pTipo;
        return false;
    }
    if (!pCon.Conectar()) return false;
    // total() rather than sum(): a sum has no declared type, so the list takes the kind of the
    // first row's value, and a first group summing to a whole number would make every sum a
    // whole number; total() is always a floating-point value.
    return pCon.ExeSQLProvider(
        QStringLiteral(" select ") + pTipo +
            QStringLiteral(
                ", total(totalprod) as totalprod, total(icmsbc) as icmsbc, total(icmsvalor) as icmsvalor, ") +
            QStringLiteral(" total(substbc) as substbc, total(substvalor) as substvalor, ") +
            QStringLiteral(" total(ipivalor) as ipivalor, total(frete) as frete, total(seguro) as seguro, "
                           "total(outros) as outros ") +
            QStringLiteral(" from itens_notas group by ") + pTipo,
        pCsd);
}
