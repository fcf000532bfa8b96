// Lists to XLSX and CSV, read back by readers that are not ours (openpyxl, Python's csv module)
// and compared cell by cell with what the grid shows.
#include "db/uDataSet.h"
#include "db/uExportar.h"
#include "db/uRelatorioPdf.h"
#include "uArquivosEspeciais.h"
#include "uLeitorPlanilha.h"
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace
{

// Display mask of the money field; the XLSX test expects it as a spreadsheet format with the
// prefix quoted and two decimals, and the CSV test expects its two decimals kept with a decimal
// comma.
const QString kMoeda = QStringLiteral("R$ ###,###,##0.00");

// A small list with one field of each kind the grids show, sorted by value, largest first.
void preencher(TDataSet &ds)
{
    // The fields are added in a different order from kColunas, so both exports are shown to follow
    // the grid's columns rather than the dataset's field order.
    ds.AddField("nome", TTipoCampo::String, 60);
    ds.AddField("qtd", TTipoCampo::Integer);
    ds.AddField("valor", TTipoCampo::Currency);
    ds.AddField("fator", TTipoCampo::Float);
    ds.AddField("emissao", TTipoCampo::Date);
    ds.AddField("chegada", TTipoCampo::DateTime);
    ds.AddField("ativo", TTipoCampo::Boolean);
    ds.AddField("total", TTipoCampo::Float);
    ds.CreateDataSet();
    ds.SetDisplayFormat("valor", kMoeda);
    ds.SetDisplayFormat("total", "###,###,##0.00");
    // The rows are built to reach edge cases: a ';' inside a name, doubled quotes, texts starting
    // with '=' and '@', and a total of 1234.567 that the mask shows as 1234,57; valor is given as
    // text and still comes back as a number.
    ds.AppendRow({"Mercado São João; filial", 3, "1234.5", 0.25, QDate(2023, 3, 1),
                  QDateTime(QDate(2023, 3, 1), QTime(8, 30, 15)), true, 1234.567});
    ds.AppendRow({"=1+1", 10, "2.25", 1.5, QDate(2022, 12, 31),
                  QDateTime(QDate(2023, 1, 2), QTime(23, 59, 59)), false, 0.5});
    // The third row leaves fator, both dates and ativo null; the XLSX must give null cells for
    // them and the CSV empty fields.
    ds.AppendRow({"Aspas \"duplas\"", -7, "-10", QVariant(), QVariant(), QVariant(), QVariant(), -3.0});
    ds.AppendRow({"@SOMA(A1)", 0, "99999.99", 2.0, QDate(2000, 2, 29),
                  QDateTime(QDate(2000, 2, 29), QTime(0, 0)), true, 1e6});
    // Descending on valor gives 99999.99, 1234.5, 2.25, -10, so the shown order is the fourth,
    // first, second and third appended rows.
    ds.SetIndex({{"valor", true}});
}

// Grid columns in shown order, with pixel widths: Nome at 250 against Valor at 110 is why column B
// must be more than twice A, and Valor at 110 against Qtd at 60 is why A must exceed C.
const QList<TColunaGrid> kColunas = {
    {"valor", "Valor", 110},    {"nome", "Nome", 250},       {"qtd", "Qtd", 60},     {"fator", "Fator", 70},
    {"emissao", "Emissão", 95}, {"chegada", "Chegada", 140}, {"ativo", "Ativo", 50}, {"total", "Total", 100}};

QString arquivo(const QTemporaryDir &dir, const char *nome)
{
    return dir.filePath(QLatin1String(nome));
}

// Rows of a CSV as Python's csv module reads them (';', UTF-8 with BOM).
QJsonArray lerCsv(const QString &caminho)
{
    // Python's csv module acts as an outside reader; utf-8-sig drops the BOM and newline='' hands
    // CR LF and quoted line breaks to csv.reader untouched.
    QProcess p;
    p.start(PythonDoSistema(), {"-c",
                                "import csv, json, sys\n"
                                "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                "    json.dump(list(csv.reader(f, delimiter=';')), sys.stdout)\n",
                                caminho});
    p.waitForFinished(60000);
    // If the process fails or prints nothing, fromJson yields a null document and array() is
    // empty, so the callers' size assertions fail instead of passing silently.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

} // namespace

TEST(Exportar, XlsxIgualAGradeNaOrdemMostradaComTiposEFormatos)
{
    TDataSet ds;
    preencher(ds);
    QTemporaryDir dir;
    const QString caminho = arquivo(dir, "lista.xlsx");
    TExportador exp;
    // One table per sheet; "Notas" must come back as the sheet name.
    ASSERT_TRUE(exp.Xlsx({TTabelaExportacao::DoDataSet(ds, kColunas, "Notas")}, caminho))
        << exp.Erro().toStdString();

    QString erro;
    const QJsonObject livro = LerPlanilha(caminho, &erro);
    ASSERT_FALSE(livro.isEmpty()) << erro.toStdString();
    // No cell may be stored as a formula, not even the texts starting with '=' or '@'.
    EXPECT_FALSE(livro["formulas"].toBool());
    const QJsonObject folha = livro["folhas"].toArray()[0].toObject();
    EXPECT_EQ(folha["nome"].toString(), "Notas");
    // Frozen at A2 means the header row stays fixed while the data scrolls.
    EXPECT_EQ(folha["congelado"].toString(), "A2");
    // Column widths follow the grid's (pixels to character units, as the spreadsheet counts them).
    const QJsonObject larguras = folha["larguras"].toObject();
    EXPECT_GT(larguras["B"].toDouble(), 2 * larguras["A"].toDouble());
    EXPECT_GT(larguras["A"].toDouble(), larguras["C"].toDouble());

    const QJsonArray linhas = folha["linhas"].toArray();
    // One header row plus one row per record.
    ASSERT_EQ(linhas.size(), 1 + ds.RecordCount());
    const QJsonArray cab = linhas[0].toArray();
    for (int c = 0; c < kColunas.size(); ++c) {
        EXPECT_EQ(cab[c].toObject()["v"].toString(), kColunas[c].titulo);
        EXPECT_TRUE(cab[c].toObject()["b"].toBool()) << "cabeçalho em negrito";
    }

    // Cell by cell against the grid: texts as shown, numbers and dates typed with their formats.
    for (int l = 0; l < ds.RecordCount(); ++l) {
        // Sheet row l + 1 (after the header) is compared with dataset row l, so both must be in
        // the same sorted order.
        const QJsonArray linha = linhas[l + 1].toArray();
        for (int c = 0; c < kColunas.size(); ++c) {
            SCOPED_TRACE(QStringLiteral("linha %1, coluna %2").arg(l).arg(kColunas[c].campo).toStdString());
            // c is the grid column and campo the field index; the two differ because kColunas
            // reorders the fields.
            const int campo = ds.FieldIndex(kColunas[c].campo);
            const QJsonObject cel = linha[c].toObject();
            const QVariant v = ds.ValorEm(l, campo);
            if (v.isNull()) {
                EXPECT_TRUE(cel["v"].isNull());
                continue;
            }
            // Strings and booleans must be text cells equal to the grid's text (booleans are not
            // spreadsheet booleans), dates are date cells with a day/month/year format, and every
            // other kind is a number cell.
            switch (ds.FieldDef(campo).tipo) {
            case TTipoCampo::String:
            case TTipoCampo::Boolean:
                EXPECT_EQ(cel["t"].toString(), "s");
                EXPECT_EQ(cel["v"].toString(), ds.TextoEm(l, campo));
                break;
            case TTipoCampo::Date:
                EXPECT_EQ(cel["t"].toString(), "d");
                EXPECT_EQ(cel["f"].toString(), "dd/mm/yyyy");
                // The value comes back as an ISO date-time, and only its date part is compared.
                EXPECT_EQ(QDateTime::fromString(cel["v"].toString(), Qt::ISODate).date(), v.toDate());
                break;
            case TTipoCampo::DateTime:
                EXPECT_EQ(cel["t"].toString(), "d");
                EXPECT_EQ(cel["f"].toString(), "dd/mm/yyyy hh:mm:ss");
                EXPECT_EQ(QDateTime::fromString(cel["v"].toString(), Qt::ISODate), v.toDateTime());
                break;
            default:
                EXPECT_EQ(cel["t"].toString(), "n");
                EXPECT_DOUBLE_EQ(cel["v"].toDouble(), v.toDouble());
            }
        }
    }
    // The formats of what the grid shows: money with two decimals and its prefix, plain integers.
    const QJsonArray primeira = linhas[1].toArray();
    // The first data row's formats: the mask "R$ ###,###,##0.00" becomes a quoted literal prefix
    // plus #,##0.00, the integer column becomes "0", and total keeps its mask without a prefix.
    EXPECT_EQ(primeira[0].toObject()["f"].toString(), "\"R$ \"#,##0.00");
    EXPECT_EQ(primeira[2].toObject()["f"].toString(), "0");
    EXPECT_EQ(primeira[7].toObject()["f"].toString(), "#,##0.00");
    // Sorted by value, largest first, as the grid shows it.
    EXPECT_EQ(primeira[1].toObject()["v"].toString(), "@SOMA(A1)");
    // Sheet row 4 holds the smallest value, -10.
    EXPECT_EQ(linhas[4].toArray()[1].toObject()["v"].toString(), "Aspas \"duplas\"");
}

TEST(Exportar, TextoQueComecaComoFormulaFicaTexto)
{
    TDataSet ds;
    ds.AddField("t", TTipoCampo::String);
    ds.CreateDataSet();
    // The first six open as a spreadsheet formula would (TAB and CR are stripped before it looks).
    const QStringList textos = {"=1+1",   "+55 11 9999", "-2",     "@HOJE()",
                                "\t=1+1", "\r=SOMA(A1)", "normal", "no\tmeio"};
    // The first six entries are the ones expected to get an apostrophe in the CSV; the index tells
    // them apart from the last two.
    const int formulas = 6;
    for (const QString &t : textos)
        ds.AppendRow({t});
    QTemporaryDir dir;
    TExportador exp;
    const auto tabela = TTabelaExportacao::DoDataSet(ds);
    ASSERT_TRUE(exp.Exportar(tabela, arquivo(dir, "t.xlsx"))) << exp.Erro().toStdString();
    // The same table is written twice, and only the file name's extension differs between the two
    // calls.
    ASSERT_TRUE(exp.Exportar(tabela, arquivo(dir, "t.csv"))) << exp.Erro().toStdString();

    const QJsonObject livro = LerPlanilha(arquivo(dir, "t.xlsx"));
    EXPECT_FALSE(livro["formulas"].toBool());
    const QJsonArray linhas = livro["folhas"].toArray()[0].toObject()["linhas"].toArray();
    const QJsonArray csv = lerCsv(arquivo(dir, "t.csv"));
    // One header line plus one line per text.
    ASSERT_EQ(csv.size(), textos.size() + 1);
    for (int i = 0; i < textos.size(); ++i) {
        const QJsonObject cel = linhas[i + 1].toArray()[0].toObject();
        EXPECT_EQ(cel["t"].toString(), "s") << textos[i].toStdString();
        // The workbook keeps a CR as its escape _x000D_, which the spreadsheet reads back as CR.
        EXPECT_EQ(cel["v"].toString().replace("_x000D_", "\r"), textos[i]);
        const bool formula = i < formulas;
        // Only the CSV gets a leading apostrophe, and only on the formula-like texts; "no\tmeio"
        // has its TAB inside, not at the start, so it stays as is.
        EXPECT_EQ(csv[i + 1].toArray()[0].toString(), formula ? "'" + textos[i] : textos[i]);
    }
}

TEST(Exportar, CsvComBomPontoEVirgulaEVirgulaDecimal)
{
    TDataSet ds;
    preencher(ds);
    QTemporaryDir dir;
    const QString caminho = arquivo(dir, "lista.csv");
    TExportador exp;
    // No sheet name here; the CSV takes a single table.
    ASSERT_TRUE(exp.Csv(TTabelaExportacao::DoDataSet(ds, kColunas), caminho)) << exp.Erro().toStdString();

    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bruto = f.readAll();
    // The UTF-8 byte order mark must open the file.
    EXPECT_TRUE(bruto.startsWith("\xEF\xBB\xBF"));
    // Records end with CR LF.
    EXPECT_TRUE(bruto.contains("\r\n"));

    const QJsonArray linhas = lerCsv(caminho);
    ASSERT_EQ(linhas.size(), 1 + ds.RecordCount());
    QStringList cab;
    for (const QJsonValue &v : linhas[0].toArray())
        cab << v.toString();
    // Header titles come from kColunas, in grid order.
    EXPECT_EQ(cab, QStringList({"Valor", "Nome", "Qtd", "Fator", "Emissão", "Chegada", "Ativo", "Total"}));
    // Shown order (value, largest first); numbers with decimal comma and no grouping, masks'
    // decimals kept; dates day/month/year.
    const QList<QStringList> esperado = {
        {"99999,99", "'@SOMA(A1)", "0", "2", "29/02/2000", "29/02/2000 00:00:00", "S", "1000000,00"},
        {"1234,50", "Mercado São João; filial", "3", "0,25", "01/03/2023", "01/03/2023 08:30:15", "S",
         "1234,57"},
        {"2,25", "'=1+1", "10", "1,5", "31/12/2022", "02/01/2023 23:59:59", "N", "0,50"},
        {"-10,00", "Aspas \"duplas\"", "-7", "", "", "", "", "-3,00"},
    };
    // Each row is compared as a whole: the name with ';' must come back as one field, so it has to
    // be quoted, and the doubled quotes must read back as the original text.
    for (int l = 0; l < esperado.size(); ++l) {
        QStringList linha;
        for (const QJsonValue &v : linhas[l + 1].toArray())
            linha << v.toString();
        EXPECT_EQ(linha, esperado[l]) << "linha " << l;
    }
}

TEST(Exportar, CaminhoQueNaoEArquivoComumEhRecusado)
{
    QTemporaryDir dir;
    TDataSet ds;
    preencher(ds);
    const auto tabela = TTabelaExportacao::DoDataSet(ds, kColunas);
    // Directories carrying export file names, so the path exists but is not a regular file.
    QDir(dir.path()).mkdir("pasta.xlsx");
    QDir(dir.path()).mkdir("pasta.csv");
    struct Caso {
        const char *nome;
        const char *erro;
    };
    for (const Caso &c :
         {Caso{"pasta.xlsx", "não é um arquivo comum"}, Caso{"pasta.csv", "não é um arquivo comum"},
          Caso{"nao/existe.xlsx", "não existe"}, Caso{"", "Nenhum arquivo"}}) {
        TExportador exp;
        // An empty name becomes a null path, which is the "Nenhum arquivo" case.
        const QString caminho = *c.nome ? arquivo(dir, c.nome) : QString();
        EXPECT_FALSE(exp.Exportar(tabela, caminho)) << c.nome;
        EXPECT_TRUE(exp.Erro().contains(QString::fromUtf8(c.erro))) << exp.Erro().toStdString();
    }
    // The failed export must leave the directory in place.
    EXPECT_TRUE(QFileInfo(arquivo(dir, "pasta.xlsx")).isDir());

    // A FIFO or a device under the chosen name is never replaced by the spreadsheet, the CSV or
    // the PDF report (a device only where the test may make one: root, outside some containers).
    std::vector<std::pair<QString, char>> especiais;
    // CriarFifo returns the path it made; an empty return is caught by the assertion in the loop
    // below.
    for (const char *nome : {"fila.xlsx", "fila.csv", "fila.pdf"})
        especiais.push_back({CriarFifo(arquivo(dir, nome)), 'f'});
    for (const char *nome : {"disp.xlsx", "disp.csv", "disp.pdf"}) {
        // An empty result means mknod was refused, so that case is skipped rather than failed.
        const QString d = CriarDispositivo(arquivo(dir, nome));
        if (d.isEmpty())
            std::printf("device case skipped: mknod is not allowed here (not root, or a container)\n");
        else
            especiais.push_back({d, 'c'});
    }
    for (const auto &[caminho, tipo] : especiais) {
        ASSERT_FALSE(caminho.isEmpty());
        QString erro;
        // PDF paths go through the report's Abrir instead of the exporter, and must fail with the
        // same message.
        if (caminho.endsWith(QStringLiteral(".pdf"))) {
            TRelatorioPdf pdf(QStringLiteral("Relatório"));
            EXPECT_FALSE(pdf.Abrir(caminho)) << caminho.toStdString();
            erro = pdf.Erro();
        } else {
            TExportador exp;
            EXPECT_FALSE(exp.Exportar(tabela, caminho)) << caminho.toStdString();
            erro = exp.Erro();
        }
        EXPECT_TRUE(erro.contains(QStringLiteral("não é um arquivo comum"))) << erro.toStdString();
        // The special file must still be of its original kind ('f' FIFO, 'c' device), not replaced
        // by a regular file.
        EXPECT_EQ(TipoArquivo(caminho), tipo) << caminho.toStdString();
    }
}

TEST(Exportar, CanceladaNaoDeixaArquivoEArquivoExistenteFicaIntacto)
{
    TDataSet ds;
    ds.AddField("n", TTipoCampo::Integer);
    ds.AddField("t", TTipoCampo::String);
    ds.CreateDataSet();
    // 10000 rows so that progress is reported several times before the halfway stop.
    for (int i = 0; i < 10000; ++i)
        ds.AppendRow({i, QStringLiteral("linha %1").arg(i)});
    const auto tabela = TTabelaExportacao::DoDataSet(ds);

    for (const char *nome : {"lista.xlsx", "lista.csv"}) {
        SCOPED_TRACE(nome);
        QTemporaryDir dir;
        const QString caminho = arquivo(dir, nome);
        {
            QFile antigo(caminho);
            ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
            // Old content that the cancelled export must leave unchanged.
            antigo.write("anterior");
        }
        TExportador exp;
        QList<qint64> avisos;
        // Returning false stops the export: the first report with feitas of 5000 or more cancels
        // it; total must always be the row count.
        exp.Progresso = [&](qint64 feitas, qint64 total) {
            EXPECT_EQ(total, 10000);
            avisos << feitas;
            return feitas < 5000;
        };
        EXPECT_FALSE(exp.Exportar(tabela, caminho));
        EXPECT_TRUE(exp.Cancelada());
        EXPECT_EQ(exp.Erro(), "Exportação cancelada.");
        ASSERT_FALSE(avisos.isEmpty());
        // Reports never go backwards.
        EXPECT_TRUE(std::is_sorted(avisos.begin(), avisos.end()));
        QFile antigo(caminho);
        ASSERT_TRUE(antigo.open(QIODevice::ReadOnly));
        EXPECT_EQ(antigo.readAll(), "anterior");
        // Only the old file remains in the directory, hidden files included, so no partial
        // temporary was left behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "nenhum temporário";

        // Without a stop, the whole list replaces the old file and the last report is the total.
        avisos.clear();
        exp.Progresso = [&](qint64 feitas, qint64) {
            avisos << feitas;
            return true;
        };
        ASSERT_TRUE(exp.Exportar(tabela, caminho)) << exp.Erro().toStdString();
        // Without a stop, the last report is the full row count.
        EXPECT_EQ(avisos.last(), 10000);
        // Larger than 10000 bytes, so it is no longer the 8-byte old content.
        EXPECT_GT(QFileInfo(caminho).size(), 10000);
    }
}

TEST(Exportar, VariasPlanilhasComNomesValidosEUnicos)
{
    TDataSet a, b;
    a.AddField("x", TTipoCampo::Integer);
    a.CreateDataSet();
    a.AppendRow({1});
    b.AddField("y", TTipoCampo::String);
    b.CreateDataSet();
    QTemporaryDir dir;
    TExportador exp;
    // Sheet names test forbidden characters ('/', '[' and ']'), a clash differing only in case and
    // spacing, an empty name and a 40-character name.
    ASSERT_TRUE(exp.Xlsx({TTabelaExportacao::DoDataSet(a, {}, "PIS/COFINS [erros]"),
                          TTabelaExportacao::DoDataSet(b, {}, "pis cofins  erros "),
                          TTabelaExportacao::DoDataSet(b, {}, QString()),
                          TTabelaExportacao::DoDataSet(a, {}, QString(40, 'N'))},
                         arquivo(dir, "v.xlsx")))
        << exp.Erro().toStdString();
    const QJsonArray folhas = LerPlanilha(arquivo(dir, "v.xlsx"))["folhas"].toArray();
    QStringList nomes;
    for (const QJsonValue &f : folhas)
        nomes << f.toObject()["nome"].toString();
    // Worked: "PIS/COFINS [erros]" has '/' and '[' turned into spaces, ']' dropped and the end
    // trimmed; the second name, once trimmed, matches the first ignoring case, so it gets " (2)";
    // the empty one is named by its position, 3; forty Ns are cut to 31.
    EXPECT_EQ(nomes,
              QStringList({"PIS COFINS  erros", "pis cofins  erros (2)", "Planilha 3", QString(31, 'N')}));
    // An empty list still has its header row.
    EXPECT_EQ(folhas[1].toObject()["linhas"].toArray().size(), 1);
}

TEST(Exportar, TemporarioDePlanilhaDeProcessoMortoSaiEONovoNaoFica)
{
    QProcess morto;
    // A process that has already exited gives a PID that no longer runs.
    morto.start(QStringLiteral("true"), {});
    ASSERT_TRUE(morto.waitForStarted());
    const qint64 pidMorto = morto.processId();
    ASSERT_TRUE(morto.waitForFinished());

    QTemporaryDir temp, dir;
    const QByteArray tmpAnterior = qgetenv("TMPDIR");
    // TMPDIR is redirected so the exporter's temporaries land in temp; it is put back before the
    // assertion, which could otherwise return early and leave it changed.
    qputenv("TMPDIR", temp.path().toUtf8());
    const QString orfao = QStringLiteral("zuvo-planilha-%1-AbC123.xlsx").arg(pidMorto);
    // PID 1 is always running, so its temporary must be left alone.
    const QString deOutroVivo = QStringLiteral("zuvo-planilha-1-XyZ789.xlsx");
    for (const QString &nome : {orfao, deOutroVivo}) {
        QFile f(QDir(temp.path()).filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // 0 bytes, as a kill leaves it
    }
    TDataSet ds;
    preencher(ds);
    TExportador exp;
    const bool ok = exp.Xlsx({TTabelaExportacao::DoDataSet(ds, kColunas, "Notas")}, arquivo(dir, "p.xlsx"));
    qputenv("TMPDIR", tmpAnterior);
    ASSERT_TRUE(ok) << exp.Erro().toStdString();
    // Afterwards only the live process's file remains: the orphan is gone and no temporary of this
    // export is left.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList({deOutroVivo}));
}
