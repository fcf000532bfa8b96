/*
 * Builds and fills the analysis's scratch SQLite store: it creates the notas, notas_tipo and
 * itens_notas tables, refuses a file that is not SQLite or holds tables of its own, and empties
 * the three tables before a run. LinhasNota turns one read file into one UTF-8 buffer of values in
 * statement order: the note, then its items, then six values reused by every notas_tipo row. The
 * Inserir methods hand slices of that buffer to the caller's batch, or to a one-off batch.
 * TArmazemAnalise writes a run into a temporary file beside the store and moves it into place in
 * Concluir, so the order is Preparar, the inserts, then Concluir.
 */
#include "uBaseAnalise.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLiterais.h"
#include "db/uLoteSQLite.h"
#include "platform/uArquivoComum.h"
#include "platform/uErroSistema.h"
#include "platform/uGravacaoDuravel.h"
#include "repository/uArquivoLocal.h"
#include "uNFe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QStringList>

#include <charconv>

namespace
{

// ---- tables: columns in order, declared types written as the store has always declared them ----

using TColunas = std::vector<QPair<const char *, const char *>>;

// Joins name and type pairs into one statement: criar("x", {{"a", "int"}, {"b", "currency"}})
// gives "create table x(a int, b currency)".
QString criar(const char *tabela, const TColunas &colunas)
{
    QStringList partes;
    for (const auto &[nome, tipo] : colunas)
        partes << QLatin1String(nome) + QLatin1Char(' ') + QLatin1String(tipo);
    return QStringLiteral("create table ") + QLatin1String(tabela) + QLatin1Char('(') +
           partes.join(QStringLiteral(", ")) + QLatin1Char(')');
}

const TColunas &colunasItens()
{
    // Built once, on the first call. The order must match cabecaItens and the item values
    // LinhasNota writes, because CancelarNotaSQLite pairs colunas[i] with an item's i-th value;
    // there are 25 entries, which is kValoresItem.
    static const TColunas c = {
        {"codigo", "varchar(50)"},  {"ean", "varchar(13)"},     {"descricao", "varchar(300)"},
        {"ncm", "varchar(20)"},     {"cfop", "varchar(4)"},     {"un", "varchar(5)"},
        {"quantidade", "float"},    {"valorunit", "currency"},  {"desconto", "currency"},
        {"totalprod", "currency"},  {"orig", "varchar(5)"},     {"cst", "varchar(5)"},
        {"icmsaliq", "varchar(6)"}, {"icmsbc", "currency"},     {"icmsvalor", "currency"},
        {"substbc", "currency"},    {"substvalor", "currency"}, {"credicms", "currency"},
        {"ipialiq", "varchar(10)"}, {"ipivalor", "currency"},   {"seguro", "currency"},
        {"outros", "currency"},     {"frete", "currency"},      {"cstpis", "varchar(10)"},
        {"anp", "varchar(20)"}};
    return c;
}

QString sqlCriarNotas()
{
    // The insert statements name their columns, so this order only shapes what "select * from
    // notas" returns.
    return criar("notas", {{"modelo", "varchar(10)"},
                           {"data_emi", "varchar (100)"},
                           {"numero", "varchar(50)"},
                           {"serie", "varchar(3)"},
                           {"bc_icms", "currency"},
                           {"val_icms", "currency"},
                           {"bc_icms_st", "currency"},
                           {"val_icms_st", "currency"},
                           {"desconto", "currency"},
                           {"tot_prod", "currency"},
                           {"frete", "currency"},
                           {"seguro", "currency"},
                           {"outros", "currency"},
                           {"ipi", "currency"},
                           {"emitente", "varchar(150)"},
                           {"cnpj_emitente", "varchar (20)"},
                           {"caminho", "varchar(800)"},
                           {"cstat", "varchar(5)"},
                           {"cstat_desc", "varchar(20)"}});
}

QString sqlCriarNotasTipo()
{
    return criar("notas_tipo", {{"tipo", "varchar(4)"},
                                {"ncm", "varchar(10)"},
                                {"cst", "varchar(10)"},
                                {"modelo", "varchar(10)"},
                                {"numero", "varchar(50)"},
                                {"serie", "varchar(3)"},
                                {"emitente", "varchar(150)"},
                                {"cnpj_emitente", "varchar (20)"},
                                {"caminho", "varchar(800)"}});
}

QString sqlCriarItensNotas()
{
    return criar("itens_notas", colunasItens());
}

// Column names of itens_notas, in order: the only names a summary may group by.
const QStringList &colunasItensNotas()
{
    // The lambda runs once; later calls return the same list.
    static const QStringList nomes = [] {
        QStringList l;
        for (const auto &c : colunasItens())
            l << QLatin1String(c.first);
        return l;
    }();
    return nomes;
}

// The store's texts are upper-cased on the ASCII letters only, as SQLite's upper() does.
QString maiusculaAscii(QString s)
{
    // Only a to z change, so "café" becomes "CAFé". The pattern is then upper-cased the same way
    // as upper(emitente) on the column side, and the two compare alike.
    for (QChar &c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return s;
}

// ---- rows ----------------------------------------------------------------------------------------

bool inutilizacao(const TNFeLeitura &n)
{
    // cStat 102 in the answer to a voiding request marks a homologated voiding; any other status
    // gives no voiding row.
    return n.inutilizacao.resposta.cStat == 102;
}

// Statement heads, one shared text each (the batch finds its prepared statement by them).
const QString &cabecaInutilizacao()
{
    // Eight columns, which is kValoresInutilizacao. The leading space and the exact spacing are
    // part of the key the batch looks the statement up by, so every call must use this same text.
    static const QString c =
        QStringLiteral(" insert into notas(modelo, numero, data_emi,  serie, cnpj_emitente, caminho, "
                       "cstat, cstat_desc)  values(");
    return c;
}

const QString &cabecaNota()
{
    // Nineteen columns, which is kValoresNota, in the order LinhasNota writes the note's values:
    // modelo first, then numero, data_emi, the ten amounts, serie, emitente, cnpj_emitente,
    // caminho, cstat and cstat_desc.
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

// Each count must equal the number of columns its statement names; the value arrays and buffer
// offsets are sized by them.
constexpr int kValoresNota = 19, kValoresInutilizacao = 8, kValoresItem = 25, kValoresTipo = 9;

// Appends the UTF-8 form of a text (the texts of a loaded file are well-formed UTF-16; a lone
// surrogate would become U+FFFD, as in the toolkit's own conversion).
void utf8(const QString &s, std::string &b)
{
    // Walks the UTF-16 units. For example, U+00E9 gives C3 A9, and the pair D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, written as F0 9F 98 80.
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const char16_t *const fim = p + s.size();
    while (p < fim) {
        const char32_t c = *p++;
        if (c < 0x80) {
            b.push_back(char(c));
        } else if (c < 0x800) {
            b.push_back(char(0xC0 | (c >> 6)));
            b.push_back(char(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c < 0xE000) {
            char32_t u = 0xFFFD;
            // Only a high surrogate followed by a low one forms a pair. A lone low surrogate, or a
            // high one at the end or before anything else, stays at 0xFFFD and becomes EF BF BD.
            if (c < 0xDC00 && p < fim && *p >= 0xDC00 && *p < 0xE000)
                u = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
            if (u >= 0x10000) {
                b.push_back(char(0xF0 | (u >> 18)));
                b.push_back(char(0x80 | ((u >> 12) & 0x3F)));
                b.push_back(char(0x80 | ((u >> 6) & 0x3F)));
                b.push_back(char(0x80 | (u & 0x3F)));
            } else {
                b.append("\xEF\xBF\xBD");
            }
        } else {
            b.push_back(char(0xE0 | (c >> 12)));
            b.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            b.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

// Accepts only well-formed UTF-8. C0, C1 and F5 to FF are refused as lead bytes, and so is a lead
// byte without enough continuation bytes. For example, "\xE0\x80\x80" decodes to 0 and is refused
// as overlong, and "\xED\xA0\x80" decodes to D800 and is refused as a surrogate.
bool utf8Valido(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            // A sequence cut short at the end of the text is invalid, so a cut multi-byte name is
            // caught here rather than read past the end.
            if (i + k >= n) return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // overlong forms, surrogates and code points beyond the range
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Writes the values of a file's rows into its buffer, in statement order.
class TMontador
{
public:
    // Each value is kept as an offset, a length and a kind in the one shared buffer. Offsets stay
    // correct when the buffer grows and moves, where pointers would not.
    explicit TMontador(TBaseAnalise::TLinhasNota &l) : m_l(l) {}

    void Txt(const QString &s)
    {
        // The offset is taken before appending and the length after, so the value covers exactly
        // the bytes just written.
        const auto ini = uint32_t(m_l.bytes.size());
        utf8(s, m_l.bytes);
        m_l.valores.push_back({ini, uint32_t(m_l.bytes.size()) - ini, TValorSQL::Tipo::Texto});
    }
    void Txt(std::string_view s)
    {
        const auto ini = uint32_t(m_l.bytes.size());
        m_l.bytes.append(s);
        m_l.valores.push_back({ini, uint32_t(s.size()), TValorSQL::Tipo::Texto});
    }
    // A text of the file as it is there, in UTF-8; bytes that are not UTF-8 become U+FFFD, as
    // the toolkit's own conversion does.
    void Utf8(std::string_view s)
    {
        // Valid bytes are copied unchanged. Only a text with bad bytes takes the slower path
        // through QString.
        if (utf8Valido(s)) {
            Txt(s);
            return;
        }
        Txt(QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    // An integer as a quoted text (TextoInteiro).
    void Inteiro(qint64 v)
    {
        // Twenty-four bytes hold any int64, with its sign. The result is stored as text, so a
        // model of 55 goes in as the text "55".
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        Txt(std::string_view(buf, size_t(r.ptr - buf)));
    }
    // An amount as an unquoted number: TDecimal4::Texto with '.'.
    void Num(TDecimal4 d)
    {
        const auto ini = uint32_t(m_l.bytes.size());
        const int64_t v = d.Unidades();
        // With four decimal places, 120000 units is 12. It goes in as the raw bytes of an 8-byte
        // integer, marked by the fourth field.
        if (v % TDecimal4::Escala == 0) {
            // A whole amount goes in as an integer: the text "12" would be turned into it.
            const int64_t inteiro = v / TDecimal4::Escala;
            m_l.bytes.append(reinterpret_cast<const char *>(&inteiro), sizeof inteiro);
            m_l.valores.push_back({ini, uint32_t(sizeof inteiro), TValorSQL::Tipo::Numero, true});
            return;
        }
        const bool negativo = v < 0;
        // Computes the magnitude without negating v itself, so even the most negative int64 does
        // not overflow.
        const uint64_t mag = negativo ? static_cast<uint64_t>(-(v + 1)) + 1u : static_cast<uint64_t>(v);
        char buf[32];
        char *p = buf;
        if (negativo) *p++ = '-';
        p = std::to_chars(p, buf + sizeof buf, mag / uint64_t(TDecimal4::Escala)).ptr;
        uint64_t fracao = mag % uint64_t(TDecimal4::Escala);
        if (fracao != 0) {
            int casas = 4;
            // The fraction is not zero here, so this loop ends. It drops trailing zeros: 123450
            // units gives 12, then 3450, then 345 with 3 places, so the text is "12.345".
            while (fracao % 10 == 0) {
                fracao /= 10;
                --casas;
            }
            *p++ = '.';
            // Digits are written right to left, padded with zeros: -5 units gives "-0" and then
            // ".0005".
            for (int i = casas - 1; i >= 0; --i) {
                p[i] = char('0' + fracao % 10);
                fracao /= 10;
            }
            p += casas;
        }
        m_l.bytes.append(buf, size_t(p - buf));
        m_l.valores.push_back({ini, uint32_t(p - buf), TValorSQL::Tipo::Numero});
    }
    // Copies the descriptor, not the bytes, so the repeated value points at the same bytes as the
    // first one.
    void Repetir(size_t indice) { m_l.valores.push_back(m_l.valores[indice]); }
    // The position the next value will take, kept so it can be repeated later.
    size_t Indice() const { return m_l.valores.size(); }

private:
    TBaseAnalise::TLinhasNota &m_l;
};

} // namespace

// ---- tables -------------------------------------------------------------------------------------

bool TBaseAnalise::verificaTabelaSQLite(TConexao &pCon, const QString &pTabela, const QString &pCreate)
{
    // Asked of the catalog: a table that is not there yet is expected, not an error to log.
    TDataSet tabela;
    // Asks the catalog first. It returns true only when the table was created now; a table that is
    // already there gives false.
    if (pCon.ExeSQLProvider(
            QStringLiteral("select name from sqlite_master where type = 'table' and name = ") +
                QuotedStr(pTabela),
            tabela) &&
        !tabela.IsEmpty())
        return false;
    return pCon.ExeSQLQuery(pCreate);
}

bool TBaseAnalise::verificaTabelasSQLite(TConexao &pCon)
{
    pCon.Conectar();
    if (!verificarNotasSQLite(pCon)) return false;
    if (!verificarNotasTipoSQLite(pCon)) return false;
    return verificarItensNotasSQLite(pCon);
}

bool TBaseAnalise::verificarNotasSQLite(TConexao &pCon)
{
    return verificaTabelaSQLite(pCon, QStringLiteral("notas"), sqlCriarNotas());
}

bool TBaseAnalise::verificarNotasTipoSQLite(TConexao &pCon)
{
    return verificaTabelaSQLite(pCon, QStringLiteral("notas_tipo"), sqlCriarNotasTipo());
}

bool TBaseAnalise::verificarItensNotasSQLite(TConexao &pCon)
{
    return verificaTabelaSQLite(pCon, QStringLiteral("itens_notas"), sqlCriarItensNotas());
}

// The && stops at the first delete that fails, and the tables after it are left untouched.
bool TBaseAnalise::LimparRegistrosSQLite(TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLQuery(QStringLiteral(" delete from notas")) &&
           pCon.ExeSQLQuery(QStringLiteral(" delete from notas_tipo")) &&
           pCon.ExeSQLQuery(QStringLiteral(" delete from itens_notas"));
}

// A missing or empty file passes, because the store is made there later. An existing file must
// start with the SQLite header. pErro may be null, and then only the result reports the problem.
bool TBaseAnalise::VerificarArquivoBase(const QString &pArquivo, QString *pErro)
{
    const auto falha = [pErro](const QString &texto) {
        if (pErro) *pErro = texto;
        return false;
    };
    const QString problema = VerificarCaminhoSaida(pArquivo);
    if (!problema.isEmpty()) return falha(QStringLiteral("Base da análise: ") + problema);
    QFile arquivo(pArquivo);
    if (!arquivo.exists() || arquivo.size() == 0) return true;
    if (!arquivo.open(QIODevice::ReadOnly))
        return falha(QStringLiteral("Não foi possível abrir a base da análise \"%1\": %2.")
                         .arg(QDir::toNativeSeparators(pArquivo), TextoErroArquivo(arquivo.errorString())));
    // Every SQLite file opens with these 16 bytes.
    if (arquivo.read(16) != QByteArray("SQLite format 3\0", 16))
        return falha(
            QStringLiteral("O arquivo \"%1\" não é uma base da análise (não é um banco SQLite) e não foi "
                           "alterado; informe outro arquivo para a base.")
                .arg(QDir::toNativeSeparators(pArquivo)));
    return true;
}

namespace
{
// The connection's last status on one line.
QString motivoDaConexao(const TConexao &pCon)
{
    // Carriage returns become spaces so the status fits in a one-line error text.
    return QString(pCon.Msg).replace(QLatin1Char('\r'), QLatin1Char(' '));
}
} // namespace

// Reads without creating anything: for a missing or empty file no connection is opened, so no file
// appears. Otherwise the table check runs and the connection is closed after it.
bool TBaseAnalise::ConferirBase(TConexao &pCon, QString *pErro)
{
    if (!VerificarArquivoBase(pCon.DBName, pErro)) return false;
    // Nothing there yet (or an empty file): nothing to read, and nothing is created.
    if (QFileInfo(pCon.DBName).size() == 0) return true;
    const bool ok = lerTabelasDaBase(pCon, pErro);
    pCon.DesConectar();
    return ok;
}

// Refuses the file if it holds any table other than the three of the store or SQLite's own
// "sqlite_" tables. Every failure disconnects; on success the connection stays open, which
// AbrirBase relies on.
bool TBaseAnalise::lerTabelasDaBase(TConexao &pCon, QString *pErro)
{
    const QString arquivo = QDir::toNativeSeparators(pCon.DBName);
    const auto falha = [&](const QString &texto) {
        if (pErro) *pErro = texto;
        pCon.DesConectar();
        return false;
    };
    const auto motivo = [&pCon] { return motivoDaConexao(pCon); };
    if (!pCon.Conectar())
        return falha(
            QStringLiteral("Não foi possível abrir a base da análise \"%1\": %2").arg(arquivo, motivo()));
    TDataSet tabelas;
    if (!pCon.ExeSQLProvider(QStringLiteral("select name from sqlite_master where type = 'table'"), tabelas))
        return falha(
            QStringLiteral("Não foi possível ler a base da análise \"%1\": %2").arg(arquivo, motivo()));
    static const QStringList nossas = {QStringLiteral("notas"), QStringLiteral("notas_tipo"),
                                       QStringLiteral("itens_notas")};
    for (int i = 0; i < tabelas.RecordCount(); ++i) {
        tabelas.MoveTo(i);
        const QString nome = tabelas.FieldByName(QStringLiteral("name")).AsString();
        if (!nossas.contains(nome) && !nome.startsWith(QLatin1String("sqlite_")))
            return falha(
                QStringLiteral("O arquivo \"%1\" é um banco SQLite de outro programa (tabela \"%2\") e "
                               "não foi alterado; informe outro arquivo para a base.")
                    .arg(arquivo, nome));
    }
    return true;
}

// The steps run in this order: check the header, check the tables, set the connection for scratch
// use, create the missing tables, then empty all three. Only a failure to empty them is reported
// from the last two steps.
bool TBaseAnalise::AbrirBase(TConexao &pCon, QString *pErro)
{
    if (!VerificarArquivoBase(pCon.DBName, pErro) || !lerTabelasDaBase(pCon, pErro)) return false;
    TLoteSQLite::ConfigurarRascunho(pCon);
    verificaTabelasSQLite(pCon);
    if (TBaseAnalise().LimparRegistrosSQLite(pCon)) return true;
    if (pErro)
        *pErro = QStringLiteral("Não foi possível gravar na base da análise \"%1\": %2")
                     .arg(QDir::toNativeSeparators(pCon.DBName), motivoDaConexao(pCon));
    pCon.DesConectar();
    return false;
}

// ---- rows ----------------------------------------------------------------------------------------

uint32_t TBaseAnalise::TLinhasNota::Guardar(const QString &texto)
{
    // Returns where the text's UTF-8 begins in the shared buffer.
    const auto ini = uint32_t(bytes.size());
    utf8(texto, bytes);
    return ini;
}

// Layout of the result. A note has 19 note values, then 25 per item when it has items, then 6
// trailing values. A voiding has 8 values, then the same 6 trailing values. For example, a note
// with 3 items holds 19 + 75 + 6 = 100 values.
TBaseAnalise::TLinhasNota TBaseAnalise::LinhasNota(const TNFeLeitura &pNFe, const QString &pCaminho)
{
    TLinhasNota l;
    l.inutilizacao = inutilizacao(pNFe);
    // A file with neither a homologated voiding nor a document gives a result whose valido stays
    // false, and every insert method refuses it.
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
        m.Inteiro(mod);
        // A range of 5 to 5 gives "5"; a range of 5 to 9 gives "5 a 9".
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
        // Five empty values and the path make the six trailing values, so a voiding's notas_tipo
        // rows keep only the path.
        m.Repetir(caminho);
        return l;
    }
    // Only the first document of the file is used.
    const TNFeDocumento &d = pNFe.documentos.first();
    // Only an authorised note (cStat 100) carries items. Any other status stores the note row
    // alone, with itens set to 0.
    l.comItens = d.prot.cStat == 100;
    l.itens = l.comItens ? int(d.itens.size()) : 0;
    l.valores.reserve(size_t(kValoresNota + l.itens * kValoresItem + 6));
    l.bytes.reserve(size_t(512 + pCaminho.size() * 2 + l.itens * 160));
    m.Inteiro(d.ide.mod);
    // The positions of numero, serie, emitente and caminho are kept so the trailing values can
    // repeat them.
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
    m.Inteiro(d.prot.cStat);
    m.Txt(DescricaoStatus(TextoInteiro(d.prot.cStat)));
    if (l.comItens) {
        const TNFeCRT crt = d.emitente.CRT;
        for (const TNFeItem &i : d.itens) {
            m.Utf8(d.Utf8(i.utf8.cProd));
            m.Utf8(d.Utf8(i.utf8.cEAN));
            m.Utf8(d.Utf8(i.utf8.xProd));
            m.Utf8(d.Utf8(i.utf8.NCM));
            m.Utf8(d.Utf8(i.utf8.CFOP));
            m.Utf8(d.Utf8(i.utf8.uCom));
            m.Num(i.qCom);
            // vUnCom is a double, rounded here to four decimal places.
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
    m.Repetir(emitente + 1);
    m.Repetir(caminho);
    return l;
}

// ---- inserts --------------------------------------------------------------------------------------

bool TBaseAnalise::executar(TConexao &pCon, const QString &pCabeca, const TTextoUtf8 *pValores, int pN)
{
    // With the caller's batch set, the row goes into that batch, and the batch decides when it is
    // committed.
    if (Lote) return Lote->Executar(pCabeca, pValores, pN);
    // Without a batch of the caller's: the statement text, in a transaction of its own.
    TLoteSQLite avulso(pCon);
    return avulso.Executar(pCabeca, pValores, pN);
}

// Returns true only when the note row and all its items went in. A voiding, or a note without
// items, gives false whether or not its row was written.
bool TBaseAnalise::InserirNotasSQLite(const TLinhasNota &pLinhas, TConexao &pCon)
{
    if (!pLinhas.valido || !pCon.Conectar()) return false;
    // Sized for the 19 values of a note; a voiding uses only the first 8.
    TTextoUtf8 v[kValoresNota];
    const int n = pLinhas.inutilizacao ? kValoresInutilizacao : kValoresNota;
    for (int i = 0; i < n; ++i)
        v[i] = pLinhas.ValorUtf8(size_t(i));
    if (pLinhas.inutilizacao) {
        executar(pCon, cabecaInutilizacao(), v, n);
        return false; // a voided range has no items
    }
    // A cancelled note and one not authorised in time have no items.
    if (!executar(pCon, cabecaNota(), v, n) || !pLinhas.comItens) return false;
    return InserirItensNotasSQLite(pLinhas, pCon);
}

bool TBaseAnalise::InserirItensNotasSQLite(const TLinhasNota &pLinhas, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    TTextoUtf8 v[kValoresItem];
    bool todos = true;
    for (int item = 0; item < pLinhas.itens; ++item) {
        // Items start after the note's 19 values: item 2 starts at 19 + 2 × 25 = 69.
        const auto primeiro = size_t(kValoresNota + item * kValoresItem);
        for (int i = 0; i < kValoresItem; ++i)
            v[i] = pLinhas.ValorUtf8(primeiro + size_t(i));
        // A failing item does not keep the next ones out.
        if (!executar(pCon, cabecaItens(), v, kValoresItem)) todos = false;
    }
    return todos;
}

// Takes out the analysed note's rows, then inserts its cancelled form. Failures are collected in
// ok, but each step still runs; the result of the final insert is not part of ok.
bool TBaseAnalise::CancelarNotaSQLite(const QString &pCaminho, const TLinhasNota &pAnalisada,
                                      const TLinhasNota &pCancelada, TConexao &pCon)
{
    if (!pAnalisada.valido || !pCancelada.valido || !pCon.Conectar()) return false;
    const QString caminho = QuotedStr(pCaminho);
    // Rows are found by the file's path, so every notas_tipo row of the note goes at once.
    bool ok = pCon.ExeSQLQuery(QStringLiteral("delete from notas_tipo where caminho = ") + caminho);
    const TColunas &colunas = colunasItens();
    for (int item = 0; item < pAnalisada.itens; ++item) {
        const auto primeiro = size_t(kValoresNota + item * kValoresItem);
        QStringList iguais;
        for (int i = 0; i < kValoresItem; ++i)
            iguais << QLatin1String(colunas[size_t(i)].first) + QStringLiteral(" is ") +
                          pAnalisada.ValorUtf8(primeiro + size_t(i)).Valor().Literal();
        // All 25 columns are compared with `is` rather than `=`, so a NULL value also matches.
        // Only the lowest rowid goes, so one row is deleted for each analysed item, even when
        // identical rows exist.
        ok = pCon.ExeSQLQuery(QStringLiteral("delete from itens_notas where rowid = (select min(rowid) from "
                                             "itens_notas where ") +
                              iguais.join(QStringLiteral(" and ")) + QLatin1Char(')')) &&
             ok;
    }
    ok = pCon.ExeSQLQuery(QStringLiteral("delete from notas where caminho = ") + caminho) && ok;
    TLoteSQLite *lote = Lote;
    Lote = nullptr; // the row goes in on its own: the caller's batch may be closed already
    InserirNotasSQLite(pCancelada, pCon);
    // Restores the caller's batch, so the inserts after this one go to the batch again.
    Lote = lote;
    return ok;
}

bool TBaseAnalise::InserirNotasTipoSQLite(const TLinhasNota &pLinhas, TTextoUtf8 pTipo, TTextoUtf8 pNCM,
                                          TTextoUtf8 pCST, TConexao &pCon)
{
    if (!pLinhas.valido || !pCon.Conectar()) return false;
    TTextoUtf8 v[kValoresTipo];
    v[0] = pTipo;
    v[1] = pNCM;
    v[2] = pCST;
    // The last six values are always the trailing ones LinhasNota writes: with 100 values they
    // start at 94.
    const size_t base = pLinhas.valores.size() - 6;
    for (int i = 0; i < 6; ++i)
        v[3 + i] = pLinhas.ValorUtf8(base + size_t(i));
    return executar(pCon, cabecaNotaTipo(), v, kValoresTipo);
}

// ---- queries --------------------------------------------------------------------------------------

bool TBaseAnalise::buscarNotasSQLite(TDataSet &pCsd, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLProvider(QStringLiteral(" select * from notas"), pCsd);
}

bool TBaseAnalise::filtrarNotasSQLite(TDataSet &pCsd, const QString &pValue, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    // What was typed is found as typed: a "%" or "_" in it is no wildcard.
    return pCon.ExeSQLProvider(QStringLiteral(" select *  from notas where upper(emitente) like ") +
                                   QuotedStr(EscaparLike(maiusculaAscii(pValue)) + QLatin1Char('%')) +
                                   QStringLiteral(" escape '\\'") + QStringLiteral(" or cnpj_emitente = ") +
                                   QuotedStr(pValue) + QStringLiteral(" or numero = ") + QuotedStr(pValue),
                               pCsd);
}

bool TBaseAnalise::buscarNotasTipoSQLite(TDataSet &pCsd, const QString &pTipo, const QString &pNCM,
                                         const QString &pCST, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLProvider(QStringLiteral(" select * from notas_tipo where  tipo = ") + QuotedStr(pTipo) +
                                   QStringLiteral(" and ncm = ") + QuotedStr(pNCM) +
                                   QStringLiteral(" and cst = ") + QuotedStr(pCST) +
                                   QStringLiteral(" order by ncm "),
                               pCsd);
}

bool TBaseAnalise::buscarResumoSQLite(TDataSet &pCsd, const QString &pTipo, TConexao &pCon)
{
    // The column name goes into the statement unquoted: only the item table's own columns.
    if (!colunasItensNotas().contains(pTipo)) {
        // The reason is left in the connection's message, where a caller reads the status of other
        // failures too.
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

// ---- the store of one file ---------------------------------------------------------------------------

TArmazemAnalise::TArmazemAnalise(const QString &pArquivo)
{
    // Reads the SQLite connection settings. An empty name takes the file named there, made
    // absolute against the working directory.
    m_con.LerDadosConn(QStringLiteral("SQLite"));
    m_arquivo = QFileInfo(pArquivo.isEmpty() ? QDir::fromNativeSeparators(m_con.DBName) : pArquivo)
                    .absoluteFilePath();
    apontar(m_arquivo);
}

TArmazemAnalise::~TArmazemAnalise()
{
    m_con.DesConectar();
    // A temporary that is still there means Concluir did not finish, so the store keeps its
    // earlier contents.
    if (!m_temporario.isEmpty()) QFile::remove(m_temporario);
}

void TArmazemAnalise::apontar(const QString &pArquivo)
{
    // Disconnects before changing the name, so an open connection does not stay on the old file.
    m_con.DesConectar();
    m_con.DBName = QDir::toNativeSeparators(pArquivo);
    m_con.AtualizarParametros();
}

// Checks the real store without writing to it, removes temporaries left by dead runs that share
// the prefix, then opens a temporary named with the process id. The whole run writes there, and
// the real file stays untouched until Concluir.
bool TArmazemAnalise::Preparar(QString *pErro)
{
    if (!TBaseAnalise::ConferirBase(m_con, pErro)) return false;
    // ".dados.db.<pid>-analise.tmp": a run killed half-way leaves it, the next one removes it.
    const QFileInfo arquivo(m_arquivo);
    const QString prefixo = QLatin1Char('.') + arquivo.fileName() + QLatin1Char('.');
    LimparTemporariosOrfaos(arquivo.absolutePath(), prefixo, QStringLiteral(".tmp"));
    m_temporario = arquivo.absolutePath() + QLatin1Char('/') + prefixo +
                   QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-analise.tmp");
    QFile::remove(m_temporario);
    apontar(m_temporario);
    if (TBaseAnalise::AbrirBase(m_con, pErro)) return true;
    // On failure, points back at the store and drops the temporary, so Concluir then has nothing
    // to do.
    apontar(m_arquivo);
    QFile::remove(m_temporario);
    m_temporario.clear();
    return false;
}

bool TArmazemAnalise::Concluir(QString *pErro)
{
    // Without a temporary (Preparar was not called, or it failed), there is nothing to move and
    // the call succeeds.
    if (m_temporario.isEmpty()) return true;
    // Closes the connection before the move, so the temporary file is no longer held open.
    m_con.DesConectar();
    QString erro;
    const bool ok = ColocarNoLugarDuravel(m_temporario, m_arquivo, erro);
    if (!ok) {
        QFile::remove(m_temporario);
        if (pErro)
            *pErro = QStringLiteral("Não foi possível gravar a base da análise \"%1\": %2")
                         .arg(QDir::toNativeSeparators(m_arquivo), erro);
    }
    // Whether the move worked or not, the temporary is dropped and later queries read the store
    // file.
    m_temporario.clear();
    apontar(m_arquivo);
    return ok;
}

bool TArmazemAnalise::Notas(TDataSet &pCsd)
{
    // Reads the file pointed at now: the temporary during a run, and the store after Concluir.
    return m_base.buscarNotasSQLite(pCsd, m_con);
}

bool TArmazemAnalise::FiltrarNotas(TDataSet &pCsd, const QString &pValor)
{
    return m_base.filtrarNotasSQLite(pCsd, pValor, m_con);
}

bool TArmazemAnalise::NotasDoPar(TDataSet &pCsd, const QString &pTipo, const QString &pNcm,
                                 const QString &pCst)
{
    return m_base.buscarNotasTipoSQLite(pCsd, pTipo, pNcm, pCst, m_con);
}

bool TArmazemAnalise::NotasDosPares(TDataSet &pCsd)
{
    if (!m_con.Conectar()) return false;
    // Every pair's notes in one list, grouped by kind, NCM and code, and ordered by number within
    // each group.
    return m_con.ExeSQLProvider(QStringLiteral(" select * from notas_tipo order by tipo, ncm, cst, numero"),
                                pCsd);
}

bool TArmazemAnalise::Resumo(TDataSet &pCsd, const QString &pColuna)
{
    return m_base.buscarResumoSQLite(pCsd, pColuna, m_con);
}
