/*
 * Writes lists taken from datasets to CSV or XLSX files. A TTabelaExportacao holds a cloned cursor
 * of the dataset, the grid's columns with their field indexes, and the stored row numbers of the
 * visible rows in visible order. TExportador walks those rows and reads stored cells through
 * NuloFisico, BytesFisicos, InteiroFisico and RealFisico, without a QVariant per cell. CSV text is
 * built in a buffer that is flushed to a TArquivoSaida every megabyte; XLSX is written with
 * libxlsxwriter to a temporary file and then copied to the destination. Each export clears m_erro
 * and m_cancelada first, reports progress every kPasso rows through an optional callback that can
 * cancel, and leaves the message in m_erro when it fails.
 */
#include "uExportar.h"

#include "uArquivoSaida.h"
#include "uDataSet.h"

#include "platform/uErroSistema.h"
#include "platform/uGravacaoDuravel.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace
{
// Milliseconds in a day: a DateTime cell is stored as milliseconds since Julian day 0, so dividing
// by this gives a Julian day.
constexpr qint64 kMsDia = 86400000;
// Day 0 of the spreadsheet date system (1899-12-30) as a Julian day: serial = Julian day - this.
constexpr qint64 kJulianoSerialZero = 2415019;
constexpr int kPasso = 4096;            // rows between progress reports
constexpr int kMaxTexto = 32767;        // characters a spreadsheet cell holds
constexpr int kMaxLinhasXlsx = 1048575; // rows of a sheet below the header

// How a column's cells are written; Nada leaves every cell of the column empty.
enum class TSaida { Nada, Texto, Inteiro, Decimal4, Real, Data, DataHora, Logico };

// Blob fields map to Nada, so their column gets its header and empty cells.
TSaida saidaDe(TTipoCampo t)
{
    switch (t) {
    case TTipoCampo::String:
        return TSaida::Texto;
    case TTipoCampo::Integer:
    case TTipoCampo::LargeInt:
        return TSaida::Inteiro;
    case TTipoCampo::Currency:
        return TSaida::Decimal4;
    case TTipoCampo::Float:
        return TSaida::Real;
    case TTipoCampo::Date:
        return TSaida::Data;
    case TTipoCampo::DateTime:
        return TSaida::DataHora;
    case TTipoCampo::Boolean:
        return TSaida::Logico;
    case TTipoCampo::Blob:
        return TSaida::Nada; // raw bytes are not shown in a grid
    }
    // Reached only for a value outside the listed enumerators.
    return TSaida::Nada;
}

// The numeric types are the ones whose display mask fixes the decimals written to CSV.
bool numerico(TTipoCampo t)
{
    return t == TTipoCampo::Integer || t == TTipoCampo::LargeInt || t == TTipoCampo::Float ||
           t == TTipoCampo::Currency;
}

// Decimals of a money mask ("###,###,##0.00" -> 2); -1 without a mask.
int casasDaMascara(const QString &mascara)
{
    if (mascara.isEmpty()) return -1;
    const int ponto = mascara.indexOf(QLatin1Char('.'));
    // Counts the run of '0' or '#' right after the first '.'; a mask without '.' gives 0 ("#,##0"
    // -> 0, "R$ ###,###,##0.00" -> 2).
    int casas = 0;
    if (ponto >= 0)
        for (int i = ponto + 1;
             i < mascara.size() && (mascara[i] == QLatin1Char('0') || mascara[i] == QLatin1Char('#')); ++i)
            ++casas;
    return casas;
}

// Each column of a table as it is written.
struct TColunaSaida {
    // Field index in the dataset; -1 when the grid column names no field, which keeps the column
    // as Nada.
    int campo = -1;
    TSaida saida = TSaida::Nada;
    int casas = -1; // CSV: decimals of the column's mask, -1 for none
};

// One entry per table column, in column order; a column with no field, or a table with no dataset,
// stays Nada and is written empty. Decimals are read only for numeric fields.
std::vector<TColunaSaida> colunasSaida(const TTabelaExportacao &t)
{
    std::vector<TColunaSaida> r;
    for (size_t c = 0; c < t.campos.size(); ++c) {
        TColunaSaida s;
        s.campo = t.campos[c];
        if (s.campo >= 0 && t.dados) {
            const TDefCampo &d = t.dados->FieldDef(s.campo);
            s.saida = saidaDe(d.tipo);
            if (numerico(d.tipo)) s.casas = casasDaMascara(d.formatoExibicao);
        }
        r.push_back(s);
    }
    return r;
}

// A text cut to what a cell holds, by characters.
QByteArray cortarTexto(const QByteArray &utf8)
{
    // A text with no more bytes than the limit cannot have more UTF-16 units than it, so most
    // texts return without being decoded.
    if (utf8.size() <= kMaxTexto) return utf8;
    QString s = QString::fromUtf8(utf8);
    // Multi-byte UTF-8 can pass the limit in bytes and still fit in units, so it is kept as it is.
    if (s.size() <= kMaxTexto) return utf8;
    int n = kMaxTexto;
    // Cutting between a surrogate pair would leave half a character; stepping back one keeps the
    // text within kMaxTexto units.
    if (s[n - 1].isHighSurrogate()) --n;
    s.truncate(n);
    return s.toUtf8();
}

// ---- CSV pieces ----------------------------------------------------------------------------------

void doisDigitos(QByteArray &b, int v)
{
    // Callers pass 0 to 99 (day, month, hours, minutes, seconds).
    b.append(char('0' + v / 10));
    b.append(char('0' + v % 10));
}

void anexarData(QByteArray &b, const QDate &d)
{
    doisDigitos(b, d.day());
    b.append('/');
    doisDigitos(b, d.month());
    b.append('/');
    // The year is padded to four digits, e.g. 987 -> "0987".
    b.append(QByteArray::number(d.year()).rightJustified(4, '0'));
}

void anexarDecimal(QByteArray &b, QByteArray numero)
{
    // The first '.' becomes ',' as the CSV's decimal separator: "1234.50" -> "1234,50".
    const qsizetype ponto = numero.indexOf('.');
    if (ponto >= 0) numero[ponto] = ',';
    b.append(numero);
}

// Currency (scaled by 10,000) as its shortest exact decimal text.
void anexarDecimal4(QByteArray &b, qint64 v)
{
    const bool neg = v < 0;
    // Negating as -(v + 1) + 1 keeps the smallest qint64 from overflowing.
    const quint64 a = neg ? quint64(-(v + 1)) + 1 : quint64(v);
    if (neg) b.append('-');
    b.append(QByteArray::number(a / 10000));
    // Trailing zeros of the fraction are dropped: 15000 -> "1,5", -12345000 -> "-1234,5", 20000 ->
    // "2".
    quint64 frac = a % 10000;
    if (!frac) return;
    QByteArray f = QByteArray::number(frac).rightJustified(4, '0');
    while (f.endsWith('0'))
        f.chop(1);
    b.append(',');
    b.append(f);
}

void anexarTextoCsv(QByteArray &b, const QByteArray &texto)
{
    // A spreadsheet also takes a cell opening with TAB or CR as a formula once it strips them.
    const bool formula = !texto.isEmpty() && (texto[0] == '=' || texto[0] == '+' || texto[0] == '-' ||
                                              texto[0] == '@' || texto[0] == '\t' || texto[0] == '\r');
    // A text with ';', '"', CR or LF is quoted with its inner quotes doubled; a text opening with
    // a formula character gets an apostrophe first, inside the quotes when both apply: =A;1 is
    // written as "'=A;1".
    bool aspas = false;
    for (const char c : texto)
        if (c == ';' || c == '"' || c == '\n' || c == '\r') {
            aspas = true;
            break;
        }
    if (!aspas && !formula) {
        b.append(texto);
        return;
    }
    if (aspas) b.append('"');
    if (formula) b.append('\'');
    if (aspas) {
        for (const char c : texto) {
            if (c == '"') b.append('"');
            b.append(c);
        }
        b.append('"');
    } else {
        b.append(texto);
    }
}

void anexarCelulaCsv(QByteArray &b, const TDataSet &ds, int fisica, const TColunaSaida &c)
{
    // A NULL cell and a Nada column leave the field empty between its separators.
    if (c.saida == TSaida::Nada || ds.NuloFisico(fisica, c.campo)) return;
    switch (c.saida) {
    case TSaida::Texto:
        anexarTextoCsv(b, ds.BytesFisicos(fisica, c.campo));
        break;
    case TSaida::Inteiro: {
        const qint64 v = ds.InteiroFisico(fisica, c.campo);
        // With a mask that has decimals, integers are written fixed: 5 with "0.00" -> "5,00".
        if (c.casas > 0)
            anexarDecimal(b, QByteArray::number(double(v), 'f', c.casas));
        else
            b.append(QByteArray::number(v));
        break;
    }
    case TSaida::Decimal4: {
        const qint64 v = ds.InteiroFisico(fisica, c.campo);
        // A mask fixes the decimals (12345 with "0.00" -> "1,23"; with "#,##0" -> "1"); without a
        // mask the exact value is written.
        if (c.casas >= 0)
            anexarDecimal(b, QByteArray::number(double(v) / 10000.0, 'f', c.casas));
        else
            anexarDecimal4(b, v);
        break;
    }
    case TSaida::Real: {
        const double v = ds.RealFisico(fisica, c.campo);
        // Without a mask a Float gets up to 15 significant digits, which may come out as exponent
        // notation such as "1e+20".
        anexarDecimal(b, c.casas >= 0 ? QByteArray::number(v, 'f', c.casas) : QByteArray::number(v, 'g', 15));
        break;
    }
    case TSaida::Data:
        anexarData(b, QDate::fromJulianDay(ds.InteiroFisico(fisica, c.campo)));
        break;
    case TSaida::DataHora: {
        const qint64 ms = ds.InteiroFisico(fisica, c.campo);
        // Floor division keeps a nonnegative time of day for values before Julian day 0: ms = -1
        // gives day -1 and 86399 seconds, written as 23:59:59.
        const qint64 dia = ms >= 0 ? ms / kMsDia : (ms - kMsDia + 1) / kMsDia;
        // Milliseconds are dropped; only whole seconds are written.
        const int s = int((ms - dia * kMsDia) / 1000);
        anexarData(b, QDate::fromJulianDay(dia));
        b.append(' ');
        doisDigitos(b, s / 3600);
        b.append(':');
        doisDigitos(b, s / 60 % 60);
        b.append(':');
        doisDigitos(b, s % 60);
        break;
    }
    case TSaida::Logico:
        // Booleans are written as S or N.
        b.append(ds.InteiroFisico(fisica, c.campo) ? 'S' : 'N');
        break;
    case TSaida::Nada:
        break;
    }
}

// ---- XLSX pieces ---------------------------------------------------------------------------------

QByteArray caminhoBiblioteca(const QString &caminho)
{
#ifdef Q_OS_WIN
    return caminho.toUtf8(); // the library converts UTF-8 paths to wide ones on Windows
#else
    // Elsewhere the path goes in the local file name encoding.
    return QFile::encodeName(caminho);
#endif
}

// Sheet names: at most 31 characters, none of []:*?/\, not empty, unique without regard to case.
QString nomePlanilha(QString nome, int ordem, QSet<QString> &usados)
{
    static const QString proibidos = QStringLiteral("[]:*?/\\");
    for (QChar &c : nome)
        if (proibidos.contains(c) || c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    nome = nome.trimmed();
    while (nome.startsWith(QLatin1Char('\'')))
        nome.remove(0, 1);
    while (nome.endsWith(QLatin1Char('\'')))
        nome.chop(1);
    if (nome.isEmpty()) nome = QStringLiteral("Planilha %1").arg(ordem);
    nome = nome.left(31).trimmed();
    QString r = nome;
    // Names already used are kept in lower case; a repeat gets " (2)", " (3)" and so on, with the
    // base cut so the whole stays within 31 characters: two tables named "Vendas" give "Vendas"
    // and "Vendas (2)".
    for (int n = 2; usados.contains(r.toLower()); ++n) {
        const QString sufixo = QStringLiteral(" (%1)").arg(n);
        r = nome.left(31 - sufixo.size()).trimmed() + sufixo;
    }
    usados.insert(r.toLower());
    return r;
}

// Frees the workbook on every early return once it has been made.
struct TLivro {
    lxw_workbook *livro = nullptr;
    ~TLivro()
    {
        if (livro) lxw_workbook_free(livro);
    }
};

QString textoErro(lxw_error e)
{
    return QString::fromUtf8(lxw_strerror(e));
}
} // namespace

// ---- tables ----------------------------------------------------------------------------------------

TTabelaExportacao TTabelaExportacao::DoDataSet(const TDataSet &ds, const QList<TColunaGrid> &colunas,
                                               const QString &nome)
{
    TTabelaExportacao t;
    t.nome = nome;
    // A clone gives the table its own cursor over the same rows, and the shared_ptr keeps that
    // cursor alive as long as the table.
    t.dados = std::shared_ptr<const TDataSet>(ds.CloneCursor());
    t.colunas = colunas;
    // With no grid columns, every field is exported under its own name as the title, 100 pixels
    // wide.
    if (t.colunas.isEmpty())
        for (const QString &campo : ds.FieldNames())
            t.colunas.append(TColunaGrid{campo, campo, 100});
    for (const TColunaGrid &c : t.colunas)
        t.campos.push_back(ds.FieldIndex(c.campo));
    // The visible rows are captured now, in the current filter and index order, as stored row
    // numbers; an inactive dataset gives none.
    if (ds.Active()) {
        const int n = ds.RecordCount();
        t.linhas.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            t.linhas.push_back(ds.Fisica(i));
    }
    return t;
}

TTabelaExportacao TTabelaExportacao::DoLink(const TLinkGrid &link, const QString &nome)
{
    // The rows are taken from the link's dataset and then dropped when the link is off, while the
    // header is still written.
    TTabelaExportacao t = DoDataSet(*link.DataSet(), link.Colunas(), nome);
    // A link that is off shows no rows.
    if (!link.Ativo()) t.linhas.clear();
    return t;
}

// ---- the exporter ------------------------------------------------------------------------------------

TFormatoPlanilha TExportador::FormatoDoArquivo(const QString &caminho)
{
    // Only a "csv" suffix, in any case, gives CSV; any other suffix, or none, gives XLSX.
    return QFileInfo(caminho).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
               ? TFormatoPlanilha::Csv
               : TFormatoPlanilha::Xlsx;
}

// Dates and time stamps get fixed formats, numbers a format derived from their mask, and every
// other type an empty text, which leaves the cell in the general format.
QString TExportador::FormatoXlsx(const TDefCampo &campo)
{
    switch (campo.tipo) {
    case TTipoCampo::Date:
        return QStringLiteral("dd/mm/yyyy");
    case TTipoCampo::DateTime:
        return QStringLiteral("dd/mm/yyyy hh:mm:ss");
    case TTipoCampo::Integer:
    case TTipoCampo::LargeInt:
    case TTipoCampo::Float:
    case TTipoCampo::Currency:
        break;
    default:
        return QString();
    }
    const QString &mascara = campo.formatoExibicao;
    // Without a mask: Currency gets two grouped decimals, Float the general format, and integers
    // "0".
    if (mascara.isEmpty()) {
        if (campo.tipo == TTipoCampo::Currency) return QStringLiteral("#,##0.00");
        if (campo.tipo == TTipoCampo::Float) return QString();
        return QStringLiteral("0");
    }
    // "R$ ###,###,##0.00" -> "R$ "#,##0.00: the prefix as a literal, grouping, the decimals.
    int inicio = 0;
    // The prefix is all that comes before the first '#' or '0'; its quotes are removed so that
    // they cannot end the quoted literal early.
    while (inicio < mascara.size() && mascara[inicio] != QLatin1Char('#') &&
           mascara[inicio] != QLatin1Char('0'))
        ++inicio;
    QString prefixo = mascara.left(inicio);
    prefixo.remove(QLatin1Char('"'));
    const int casas = casasDaMascara(mascara);
    QString r;
    if (!prefixo.isEmpty()) r = QLatin1Char('"') + prefixo + QLatin1Char('"');
    // Any comma in the mask turns on grouping; "0.000" stays "0.000".
    r += mascara.contains(QLatin1Char(',')) ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (casas > 0) r += QLatin1Char('.') + QString(casas, QLatin1Char('0'));
    return r;
}

bool TExportador::avancar(qint64 feitas, qint64 total)
{
    // The callback is optional; when it returns false the export is marked cancelled and every
    // caller returns false at once.
    if (Progresso && !Progresso(feitas, total)) {
        m_cancelada = true;
        m_erro = QStringLiteral("Exportação cancelada.");
        return false;
    }
    return true;
}

bool TExportador::Exportar(const TTabelaExportacao &tabela, const QString &caminho)
{
    if (FormatoDoArquivo(caminho) == TFormatoPlanilha::Csv) return Csv(tabela, caminho);
    return Xlsx({tabela}, caminho);
}

bool TExportador::Csv(const TTabelaExportacao &tabela, const QString &caminho)
{
    // A single table is written without its name line; the list form writes each table's name
    // before its header and a blank line between tables.
    return csv({tabela}, caminho, false);
}

bool TExportador::Csv(const QList<TTabelaExportacao> &tabelas, const QString &caminho)
{
    return csv(tabelas, caminho, true);
}

bool TExportador::csv(const QList<TTabelaExportacao> &tabelas, const QString &caminho, bool comNomes)
{
    m_erro.clear();
    m_cancelada = false;
    TArquivoSaida saida(caminho);
    if (!saida.Abrir()) {
        m_erro = saida.Erro();
        return false;
    }
    QIODevice *dev = saida.Dispositivo();
    QByteArray b;
    b.reserve(1 << 20);
    // The UTF-8 byte order mark lets spreadsheets read the accents correctly.
    b.append("\xEF\xBB\xBF");
    // Writes the whole buffer and empties it; a short write keeps the device's error text.
    const auto despejar = [&] {
        if (dev->write(b) != b.size()) {
            m_erro = dev->errorString();
            return false;
        }
        // resize(0), rather than clear(), keeps the reserved megabyte for the next rows.
        b.resize(0);
        return true;
    };
    // Rows of every table are counted, so progress runs once across the whole file.
    qint64 total = 0, feitas = 0;
    for (const TTabelaExportacao &t : tabelas)
        total += t.Linhas();
    if (!avancar(0, total)) return false;
    for (qsizetype n = 0; n < tabelas.size(); ++n) {
        const TTabelaExportacao &tabela = tabelas[n];
        if (comNomes) {
            if (n) b.append("\r\n");
            anexarTextoCsv(b, tabela.nome.toUtf8());
            b.append("\r\n");
        }
        const std::vector<TColunaSaida> cols = colunasSaida(tabela);
        // The header uses the grid titles; the cells below follow the same column order, one
        // TColunaSaida per grid column.
        for (int c = 0; c < tabela.colunas.size(); ++c) {
            if (c) b.append(';');
            anexarTextoCsv(b, tabela.colunas[c].titulo.toUtf8());
        }
        b.append("\r\n");
        for (qint64 i = 0; i < tabela.Linhas(); ++i) {
            const int fisica = tabela.linhas[size_t(i)];
            for (size_t c = 0; c < cols.size(); ++c) {
                if (c) b.append(';');
                anexarCelulaCsv(b, *tabela.dados, fisica, cols[c]);
            }
            b.append("\r\n");
            // The buffer is flushed once it reaches a megabyte.
            if (b.size() >= (1 << 20) && !despejar()) return false;
            if (++feitas % kPasso == 0 && !avancar(feitas, total)) return false;
        }
    }
    // Confirmar is reached only after the last flush and the final progress report succeed.
    if (!despejar() || !avancar(total, total)) return false;
    if (!saida.Confirmar()) {
        m_erro = saida.Erro();
        return false;
    }
    return true;
}

bool TExportador::Xlsx(const QList<TTabelaExportacao> &tabelas, const QString &caminho)
{
    m_erro.clear();
    m_cancelada = false;
    // The destination is checked before any work: a folder under the chosen name fails at once.
    m_erro = TArquivoSaida::VerificarCaminho(caminho);
    if (!m_erro.isEmpty()) return false;
    qint64 total = 0;
    for (const TTabelaExportacao &t : tabelas) {
        // Every table is checked before any file is made, so a list that is too long fails with
        // nothing written.
        if (t.Linhas() > kMaxLinhasXlsx) {
            m_erro = QStringLiteral("A lista tem %1 linhas; uma planilha XLSX comporta no máximo %2. Exporte "
                                    "para CSV.")
                         .arg(t.Linhas())
                         .arg(kMaxLinhasXlsx);
            return false;
        }
        total += t.Linhas();
    }

    // The library writes only to a path: a temporary file first, copied into place when whole.
    // Named after this process, so that a later run can tell a leftover of a killed one.
    LimparTemporariosOrfaos(QDir::tempPath(), QStringLiteral("zuvo-planilha-"), QStringLiteral(".xlsx"));
    // QTemporaryFile replaces XXXXXX with unique characters and removes the file when it goes out
    // of scope.
    QTemporaryFile temporario(
        QDir(QDir::tempPath())
            .filePath(
                QStringLiteral("zuvo-planilha-%1-XXXXXX.xlsx").arg(QCoreApplication::applicationPid())));
    if (!temporario.open()) {
        m_erro = QStringLiteral("Não foi possível criar um arquivo temporário: %1")
                     .arg(TextoErroArquivo(temporario.errorString()));
        return false;
    }
    // Closed so that the library can open it by its path.
    temporario.close();
    const QByteArray nomeTemp = caminhoBiblioteca(temporario.fileName());
    QByteArray pastaTemp = caminhoBiblioteca(QDir::tempPath());

    lxw_workbook_options opcoes{};
    // In constant memory mode the library writes each row as it comes, so the cells must go out
    // row by row in order, which the loop below keeps.
    opcoes.constant_memory = LXW_TRUE;
    opcoes.tmpdir = pastaTemp.data();
    opcoes.use_zip64 = LXW_TRUE; // a long list may pass the 4 GB of uncompressed XML
    TLivro livro;
    livro.livro = workbook_new_opt(nomeTemp.constData(), &opcoes);
    if (!livro.livro) {
        m_erro = QStringLiteral("Não foi possível criar a planilha.");
        return false;
    }
    lxw_format *negrito = workbook_add_format(livro.livro);
    format_set_bold(negrito);
    QHash<QString, lxw_format *> formatos;
    // One format per distinct number format text, shared by every sheet of the workbook; an empty
    // text gives no format.
    const auto formatoDe = [&](const QString &f) -> lxw_format * {
        if (f.isEmpty()) return nullptr;
        auto it = formatos.find(f);
        if (it != formatos.end()) return *it;
        lxw_format *novo = workbook_add_format(livro.livro);
        format_set_num_format(novo, f.toUtf8().constData());
        formatos.insert(f, novo);
        return novo;
    };

    QSet<QString> usados;
    qint64 feitas = 0;
    if (!avancar(0, total)) return false;
    for (int ti = 0; ti < tabelas.size(); ++ti) {
        const TTabelaExportacao &t = tabelas[ti];
        const QByteArray nome = nomePlanilha(t.nome, ti + 1, usados).toUtf8();
        lxw_worksheet *ws = workbook_add_worksheet(livro.livro, nome.constData());
        if (!ws) {
            m_erro = QStringLiteral("Não foi possível criar a planilha \"%1\".").arg(QString::fromUtf8(nome));
            return false;
        }
        const std::vector<TColunaSaida> cols = colunasSaida(t);
        std::vector<lxw_format *> fmt(cols.size(), nullptr);
        for (size_t c = 0; c < cols.size(); ++c) {
            if (cols[c].campo >= 0 && t.dados)
                fmt[c] = formatoDe(FormatoXlsx(t.dados->FieldDef(cols[c].campo)));
            // Grid widths become pixel widths, never below 8.
            worksheet_set_column_pixels(ws, lxw_col_t(c), lxw_col_t(c),
                                        uint32_t(std::max(t.colunas[int(c)].largura, 8)), nullptr);
        }
        // Freezes the header row.
        worksheet_freeze_panes(ws, 1, 0);
        for (size_t c = 0; c < cols.size(); ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), t.colunas[int(c)].titulo.toUtf8().constData(),
                                   negrito);

        const TDataSet &ds = *t.dados;
        for (qint64 i = 0; i < t.Linhas(); ++i) {
            const int fisica = t.linhas[size_t(i)];
            // Row 0 holds the header, so data row i goes to sheet row i + 1; the length check
            // above keeps this within the sheet.
            const auto linha = lxw_row_t(i + 1);
            for (size_t c = 0; c < cols.size(); ++c) {
                const TColunaSaida &col = cols[c];
                // A NULL cell is left blank.
                if (col.saida == TSaida::Nada || ds.NuloFisico(fisica, col.campo)) continue;
                const auto coluna = lxw_col_t(c);
                lxw_error e = LXW_NO_ERROR;
                switch (col.saida) {
                case TSaida::Texto: {
                    const QByteArray texto = cortarTexto(ds.BytesFisicos(fisica, col.campo));
                    // An empty text is not written, so its cell stays blank.
                    if (!texto.isEmpty())
                        e = worksheet_write_string(ws, linha, coluna, texto.constData(), fmt[c]);
                    break;
                }
                case TSaida::Inteiro:
                    e = worksheet_write_number(ws, linha, coluna, double(ds.InteiroFisico(fisica, col.campo)),
                                               fmt[c]);
                    break;
                case TSaida::Decimal4:
                    e = worksheet_write_number(ws, linha, coluna,
                                               double(ds.InteiroFisico(fisica, col.campo)) / 10000.0, fmt[c]);
                    break;
                case TSaida::Real:
                    e = worksheet_write_number(ws, linha, coluna, ds.RealFisico(fisica, col.campo), fmt[c]);
                    break;
                case TSaida::Data:
                    // Julian day minus the base gives the spreadsheet serial: 2000-01-01, Julian
                    // day 2451545, becomes 36526.
                    e = worksheet_write_number(
                        ws, linha, coluna, double(ds.InteiroFisico(fisica, col.campo) - kJulianoSerialZero),
                        fmt[c]);
                    break;
                case TSaida::DataHora:
                    // Milliseconds over a day give a fractional Julian day, so the fraction is the
                    // time of day (noon adds 0.5).
                    e = worksheet_write_number(
                        ws, linha, coluna,
                        double(ds.InteiroFisico(fisica, col.campo)) / kMsDia - kJulianoSerialZero, fmt[c]);
                    break;
                case TSaida::Logico:
                    e = worksheet_write_string(ws, linha, coluna,
                                               ds.InteiroFisico(fisica, col.campo) ? "S" : "N", fmt[c]);
                    break;
                case TSaida::Nada:
                    break;
                }
                if (e != LXW_NO_ERROR) {
                    m_erro = QStringLiteral("Não foi possível gravar a planilha: %1").arg(textoErro(e));
                    return false;
                }
            }
            ++feitas;
            if (feitas % kPasso == 0 && !avancar(feitas, total)) return false;
        }
    }

    // The file is written here, on close.
    const lxw_error e = workbook_close(livro.livro);
    livro.livro = nullptr; // closing frees it
    if (e != LXW_NO_ERROR) {
        m_erro = QStringLiteral("Não foi possível gravar a planilha: %1").arg(textoErro(e));
        return false;
    }
    // A cancel at this point leaves the destination untouched.
    if (!avancar(total, total)) return false;
    // The finished temporary file is copied into place through TArquivoSaida.
    TArquivoSaida saida(caminho);
    if (!saida.Abrir() || !saida.CopiarDe(temporario.fileName()) || !saida.Confirmar()) {
        m_erro = saida.Erro();
        return false;
    }
    return true;
}
