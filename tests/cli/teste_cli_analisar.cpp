// zuvo analisar, run as the real program.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "uLeitorPlanilha.h"

#include <gtest/gtest.h>

namespace
{

// Exit code and both outputs of one run; codigo starts at -1.
struct TSaidaAnalisar {
    int codigo = -1;
    QByteArray out, err;
};

// Runs the built command-line program with "analisar" in front of the given arguments, in the
// given working directory, which decides where a default dados.db is placed. It waits up to 120
// seconds, then reads the exit code and all of standard output and standard error.
TSaidaAnalisar Analisar(const QStringList &args, const QString &pasta)
{
    QProcess p;
    p.setWorkingDirectory(pasta);
    p.start(QStringLiteral(ZUVO_CLI), QStringList{QStringLiteral("analisar")} + args);
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Fixtures are looked up first among the analysis fixtures and then among the NF-e fixtures; the
// copy fails the test, naming the fixture, when neither folder has it or the destination already
// exists.
void Copiar(const char *origem, const QString &destino)
{
    QString caminho =
        QStringLiteral(ZUVO_FONTE_DIR "/tests/analysis/fixtures/") + QString::fromLatin1(origem);
    if (!QFile::exists(caminho))
        caminho = QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + QString::fromLatin1(origem);
    ASSERT_TRUE(QFile::copy(caminho, destino)) << origem;
}

} // namespace

TEST(CmdAnalisar, JsonDaAnalise)
{
    QTemporaryDir dir;
    // The XML folder and the working directory are kept apart, so the default store in the working
    // directory can be told apart from the one given with --banco.
    const QString xml = dir.filePath(QStringLiteral("xml"));
    const QString trabalho = dir.filePath(QStringLiteral("trabalho"));
    QDir().mkpath(xml);
    QDir().mkpath(trabalho);
    // The letter prefixes give each file a fixed place in name order, with the second copy of
    // oc1_nota_a.xml sorting after the first.
    Copiar("nfe_crt3.xml", xml + QStringLiteral("/a_crt3.xml"));
    Copiar("nfe_cancelada.xml", xml + QStringLiteral("/b_cancelada.xml"));
    Copiar("inutilizacao.xml", xml + QStringLiteral("/c_inut.xml"));
    Copiar("evento_cancelamento.xml", xml + QStringLiteral("/d_evento.xml"));
    Copiar("oc1_nota_a.xml", xml + QStringLiteral("/e_nota.xml"));
    Copiar("quebrado.xml", xml + QStringLiteral("/f_quebrado.xml"));
    Copiar("oc1_nota_a.xml", xml + QStringLiteral("/g_nota_copia.xml"));
    {
        // a code of a newer layout: analysed with the code as written, and listed
        QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/nfe_crt4.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QFile g(xml + QStringLiteral("/h_codigo_novo.xml"));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // Only the code is changed, so the file still reads as a note and is analysed, with a
        // warning.
        g.write(f.readAll().replace("<CSOSN>102</CSOSN>", "<CSOSN>104</CSOSN>"));
    }
    const QString banco = dir.filePath(QStringLiteral("analise.db"));

    const TSaidaAnalisar s = Analisar({xml, QStringLiteral("--banco"), banco}, trabalho);
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    QJsonParseError erro;
    const QJsonObject o = QJsonDocument::fromJson(s.out, &erro).object();
    ASSERT_EQ(erro.error, QJsonParseError::NoError) << s.out.toStdString();
    // The eight files split as a_crt3, e_nota and h_codigo_novo analysed, b cancelled, c
    // inutilizada, d not analysed, f illegible and g a duplicate.
    EXPECT_EQ(o[QStringLiteral("arquivos")].toInt(), 8);
    EXPECT_EQ(o[QStringLiteral("analisadas")].toInt(), 3);
    EXPECT_EQ(o[QStringLiteral("canceladas")].toInt(), 1);
    EXPECT_EQ(o[QStringLiteral("inutilizadas")].toInt(), 1);
    ASSERT_TRUE(o[QStringLiteral("valor_total")].isDouble());
    // Cancelled notes add nothing to the totals, and valor_liquido is valor_total less
    // valor_desconto: 7439.31 - 1.1 = 7438.21.
    EXPECT_DOUBLE_EQ(o[QStringLiteral("valor_total")].toDouble(), 7439.31);
    EXPECT_DOUBLE_EQ(o[QStringLiteral("valor_desconto")].toDouble(), 1.1);
    EXPECT_DOUBLE_EQ(o[QStringLiteral("valor_liquido")].toDouble(), 7438.21);
    EXPECT_DOUBLE_EQ(o[QStringLiteral("valor_bc")].toDouble(), 7433.31);

    // pairs in their order of arrival
    const QJsonArray pis = o[QStringLiteral("pis")].toArray();
    ASSERT_EQ(pis.size(), 5);
    const QJsonObject p0 = pis[0].toObject();
    EXPECT_EQ(p0[QStringLiteral("ncm")].toString(), QStringLiteral("04029900"));
    EXPECT_EQ(p0[QStringLiteral("cst_pis")].toString(), QStringLiteral("01"));
    EXPECT_EQ(p0[QStringLiteral("cst_cofins")].toString(), QStringLiteral("01"));
    EXPECT_EQ(p0[QStringLiteral("ocorrencia")].toInt(), 1);
    EXPECT_DOUBLE_EQ(p0[QStringLiteral("valor")].toDouble(), 2.9);
    // toBool(true) gives true when the key is missing, so this passes only if erro is present and
    // false.
    EXPECT_EQ(p0[QStringLiteral("erro")].toBool(true), false);
    const QJsonObject p2 = pis[2].toObject();
    EXPECT_EQ(p2[QStringLiteral("ncm")].toString(), QStringLiteral("27101921"));
    // A monofásico CST used with an NCM that is not on the list is a pair in error, carrying the
    // same message ErroCstMonofasico gives for that case.
    EXPECT_EQ(p2[QStringLiteral("erro")].toBool(), true);
    EXPECT_EQ(p2[QStringLiteral("erro_msg")].toString(),
              QStringLiteral("Cst PIS/COFINS monofásico usado com NCM tributado."));
    const QJsonObject p3 = pis[3].toObject();
    EXPECT_EQ(p3[QStringLiteral("ncm")].toString(), QStringLiteral("11111111"));
    EXPECT_DOUBLE_EQ(p3[QStringLiteral("valor")].toDouble(), 14.0);
    const QJsonArray icms = o[QStringLiteral("icms")].toArray();
    ASSERT_EQ(icms.size(), 6);
    EXPECT_EQ(icms[1].toObject()[QStringLiteral("cst_icms")].toString(), QStringLiteral("10"));
    // The unknown code is kept as written in the ICMS list.
    EXPECT_EQ(icms[4].toObject()[QStringLiteral("cst_icms")].toString(), QStringLiteral("104"));
    EXPECT_EQ(icms[5].toObject()[QStringLiteral("cst_icms")].toString(), QStringLiteral("500"));
    // ICMS pairs carry no error fields at all.
    EXPECT_FALSE(icms[1].toObject().contains(QStringLiteral("erro")));

    const QJsonArray ileg = o[QStringLiteral("ilegiveis")].toArray();
    ASSERT_EQ(ileg.size(), 1);
    EXPECT_TRUE(
        ileg[0].toObject()[QStringLiteral("arquivo")].toString().endsWith(QStringLiteral("f_quebrado.xml")));
    // The illegible file is listed with a non-empty reason.
    EXPECT_FALSE(ileg[0].toObject()[QStringLiteral("motivo")].toString().isEmpty());
    const QJsonArray dup = o[QStringLiteral("duplicadas")].toArray();
    ASSERT_EQ(dup.size(), 1);
    EXPECT_TRUE(
        dup[0].toObject()[QStringLiteral("arquivo")].toString().endsWith(QStringLiteral("g_nota_copia.xml")));
    // The duplicate names the earlier file it repeats.
    EXPECT_TRUE(
        dup[0].toObject()[QStringLiteral("repete")].toString().endsWith(QStringLiteral("e_nota.xml")));

    // every file accounted for: the event is not a note, listed with its reason
    const QJsonArray nao = o[QStringLiteral("nao_analisados")].toArray();
    ASSERT_EQ(nao.size(), 1);
    EXPECT_TRUE(
        nao[0].toObject()[QStringLiteral("arquivo")].toString().endsWith(QStringLiteral("d_evento.xml")));
    EXPECT_EQ(nao[0].toObject()[QStringLiteral("motivo")].toString(),
              QStringLiteral("Evento de cancelamento de NF-e (não é uma nota)"));
    // 3 + 1 + 1 + 1 + 1 + 1 = 8, so no file is left out or counted twice.
    EXPECT_EQ(o[QStringLiteral("arquivos")].toInt(),
              o[QStringLiteral("analisadas")].toInt() + o[QStringLiteral("canceladas")].toInt() +
                  o[QStringLiteral("inutilizadas")].toInt() + dup.size() + ileg.size() + nao.size());

    const QJsonArray avisos = o[QStringLiteral("avisos")].toArray();
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos[0].toObject()[QStringLiteral("arquivo")].toString().endsWith(
        QStringLiteral("h_codigo_novo.xml")));
    EXPECT_TRUE(avisos[0].toObject()[QStringLiteral("aviso")].toString().contains(
        QStringLiteral("CSOSN: código desconhecido \"104\"")));

    // the event of the folder cancels a note already cancelled: nothing to list
    EXPECT_TRUE(o[QStringLiteral("canceladas_por_evento")].toArray().isEmpty());

    // --banco: the store is that file, not dados.db in the working directory
    EXPECT_TRUE(QFile::exists(banco));
    EXPECT_FALSE(QFile::exists(trabalho + QStringLiteral("/dados.db")));
    // without it, dados.db in the working directory
    ASSERT_EQ(Analisar({xml}, trabalho).codigo, 0);
    EXPECT_TRUE(QFile::exists(trabalho + QStringLiteral("/dados.db")));
}

TEST(CmdAnalisar, NotaCanceladaPorEventoDaPasta)
{
    QTemporaryDir dir;
    Copiar("nfe_crt3.xml", dir.filePath(QStringLiteral("nota.xml")));
    {
        // the fixture's event, for the note of the folder
        QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/evento_cancelamento.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QFile g(dir.filePath(QStringLiteral("evento.xml")));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // Only the key the event refers to is replaced, so the event now cancels the note copied
        // beside it.
        g.write(f.readAll().replace("35240512345678000195550010000013001000091004",
                                    "35240512345678000195550010000012341000086380"));
    }
    const TSaidaAnalisar s =
        Analisar({dir.path(), QStringLiteral("--banco"), dir.filePath(QStringLiteral("a.db"))}, dir.path());
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(s.out).object();
    // The note is counted as cancelled, not analysed, so its value is left out of valor_total.
    EXPECT_EQ(o[QStringLiteral("analisadas")].toInt(), 0);
    EXPECT_EQ(o[QStringLiteral("canceladas")].toInt(), 1);
    EXPECT_DOUBLE_EQ(o[QStringLiteral("valor_total")].toDouble(), 0.0);
    const QJsonArray lista = o[QStringLiteral("canceladas_por_evento")].toArray();
    ASSERT_EQ(lista.size(), 1);
    // Each entry names the note file and the event file that cancelled it.
    EXPECT_TRUE(
        lista[0].toObject()[QStringLiteral("arquivo")].toString().endsWith(QStringLiteral("nota.xml")));
    EXPECT_TRUE(
        lista[0].toObject()[QStringLiteral("evento")].toString().endsWith(QStringLiteral("evento.xml")));
}

TEST(CmdAnalisar, ErrosDeUso)
{
    QTemporaryDir dir;
    // No folder at all is a usage error: exit code 2 and nothing on standard output.
    const TSaidaAnalisar semPasta = Analisar({}, dir.path());
    EXPECT_EQ(semPasta.codigo, 2);
    EXPECT_TRUE(semPasta.out.isEmpty());
    const TSaidaAnalisar inexistente = Analisar({dir.filePath(QStringLiteral("nada"))}, dir.path());
    // A folder that does not exist is a run error instead: code 1, with the message on standard
    // error.
    EXPECT_EQ(inexistente.codigo, 1);
    EXPECT_TRUE(
        QString::fromUtf8(inexistente.err).contains(QStringLiteral("Diretório inválido ou não encontrado.")));
    EXPECT_TRUE(inexistente.out.isEmpty());
    // Options may come before the folder, and an unknown option is reported by name without its
    // "=value" part.
    struct {
        QStringList args;
        const char *mensagem;
    } usos[] = {
        {{dir.path(), QStringLiteral("--banco")}, "zuvo analisar: a opção --banco precisa de um valor."},
        {{QStringLiteral("--cliente")}, "zuvo analisar: a opção --cliente precisa de um valor."},
        {{dir.path(), QStringLiteral("--xyz")}, "zuvo analisar: opção desconhecida \"--xyz\"."},
        {{QStringLiteral("--xyz=1"), dir.path()}, "zuvo analisar: opção desconhecida \"--xyz\"."},
        {{dir.path(), dir.path()}, "zuvo analisar: informe uma única pasta."},
    };
    // Every usage error exits with 2, writes its message to standard error and prints no JSON.
    for (const auto &u : usos) {
        const TSaidaAnalisar s = Analisar(u.args, dir.path());
        EXPECT_EQ(s.codigo, 2) << u.mensagem;
        EXPECT_TRUE(QString::fromUtf8(s.err).contains(QString::fromUtf8(u.mensagem))) << s.err.toStdString();
        EXPECT_TRUE(s.out.isEmpty()) << u.mensagem;
    }
}

TEST(CmdAnalisar, BancoQueNaoPodeSerUsadoDizPorque)
{
    // `--banco` with a missing folder, a folder or a file that is not a store printed the JSON,
    // exited 0 and wrote no store. Now: why, exit code 1, no JSON, the file untouched.
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("xml"));
    Copiar("oc1_nota_a.xml", dir.filePath(QStringLiteral("xml/a.xml")));
    // A text file with a .db name stands for a store that is not an SQLite database.
    QFile texto(dir.filePath(QStringLiteral("planilha.db")));
    ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
    texto.write("isto não é uma base\n");
    texto.close();
    // Relative --banco paths are reported in absolute form, resolved against the working
    // directory; a device such as /dev/full is refused the same way as a folder.
    const struct {
        QString banco, mensagem;
    } casos[] = {
        {QStringLiteral("nao/existe/d.db"), QStringLiteral("A pasta de \"%1\" não existe.")
                                                .arg(dir.filePath(QStringLiteral("nao/existe/d.db")))},
        {QStringLiteral("xml"), QStringLiteral("\"%1\" já existe e não é um arquivo comum.")
                                    .arg(dir.filePath(QStringLiteral("xml")))},
        {QStringLiteral("/dev/full"), QStringLiteral("\"/dev/full\" já existe e não é um arquivo comum.")},
        {QStringLiteral("planilha.db"),
         QStringLiteral("não é uma base da análise (não é um banco SQLite) e não foi "
                        "alterado")},
    };
    for (const auto &c : casos) {
        const TSaidaAnalisar s =
            Analisar({QStringLiteral("xml"), QStringLiteral("--banco"), c.banco}, dir.path());
        EXPECT_EQ(s.codigo, 1) << c.banco.toStdString();
        EXPECT_TRUE(s.out.isEmpty()) << c.banco.toStdString();
        EXPECT_TRUE(QString::fromUtf8(s.err).contains(QStringLiteral("zuvo analisar: ")) &&
                    QString::fromUtf8(s.err).contains(c.mensagem))
            << s.err.toStdString();
    }
    // The refused file keeps its bytes, and no default dados.db was created in its place.
    ASSERT_TRUE(texto.open(QIODevice::ReadOnly));
    EXPECT_EQ(texto.readAll(), QByteArray("isto não é uma base\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dados.db"))));

    // A new file in an existing folder becomes the store.
    const TSaidaAnalisar ok =
        Analisar({QStringLiteral("xml"), QStringLiteral("--banco"), QStringLiteral("nova.db")}, dir.path());
    EXPECT_EQ(ok.codigo, 0) << ok.err.toStdString();
    QFile nova(dir.filePath(QStringLiteral("nova.db")));
    ASSERT_TRUE(nova.open(QIODevice::ReadOnly));
    // An SQLite database file begins with this fixed header text, so this shows that a real store
    // was created.
    EXPECT_EQ(nova.read(15), QByteArray("SQLite format 3"));
}

// --relatorio and --planilha: the audit report read back with pdftotext, the lists with openpyxl.
TEST(CmdAnalisar, RelatorioEPlanilha)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("xml"));
    QDir().mkpath(xml);
    Copiar("nfe_crt3.xml", xml + QStringLiteral("/a_crt3.xml"));
    Copiar("nfe_cancelada.xml", xml + QStringLiteral("/b_cancelada.xml"));
    Copiar("oc1_nota_a.xml", xml + QStringLiteral("/e_nota.xml"));
    Copiar("quebrado.xml", xml + QStringLiteral("/f_quebrado.xml"));
    Copiar("oc1_nota_a.xml", xml + QStringLiteral("/g_nota_copia.xml"));
    const QString pdf = dir.filePath(QStringLiteral("auditoria.pdf")),
                  xlsx = dir.filePath(QStringLiteral("listas.xlsx"));

    // --planilha also accepts its value after "=".
    const TSaidaAnalisar s =
        Analisar({xml, QStringLiteral("--banco"), dir.filePath(QStringLiteral("a.db")),
                  QStringLiteral("--relatorio"), pdf, QStringLiteral("--planilha=") + xlsx},
                 dir.path());
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    // The JSON reports, under arquivos_gerados, the paths of the files it wrote.
    const QJsonObject gerados =
        QJsonDocument::fromJson(s.out).object()[QStringLiteral("arquivos_gerados")].toObject();
    EXPECT_EQ(gerados[QStringLiteral("relatorio")].toString(), pdf);
    EXPECT_EQ(gerados[QStringLiteral("planilha")].toString(), xlsx);

    // TextoPdf returns the report as text; the patterns use \s+ and line anchors in multiline
    // mode, so they hold whatever spacing separates a label from its value.
    const QString texto = TextoPdf(pdf);
    const auto tem = [&texto](const QString &padrao) {
        return texto.contains(QRegularExpression(padrao, QRegularExpression::MultilineOption));
    };
    EXPECT_TRUE(texto.contains(QDir::toNativeSeparators(xml)));
    // Five files here: a_crt3 and e_nota analysed, b cancelled, f illegible and g a duplicate.
    EXPECT_TRUE(tem(QStringLiteral("Total de arquivos:\\s+5$")));
    EXPECT_TRUE(tem(QStringLiteral("Notas analisadas:\\s+2$")));
    EXPECT_TRUE(tem(QStringLiteral("Notas canceladas:\\s+1$")));
    EXPECT_TRUE(tem(QStringLiteral("Arquivos ilegíveis:\\s+1$")));
    EXPECT_TRUE(tem(QStringLiteral("Arquivos repetidos:\\s+1$")));
    // Amounts use the Brazilian format, with "." for thousands and "," for decimals; 7433.31 less
    // 7432.21 leaves 1.10, the same discount the JSON run reports.
    EXPECT_TRUE(tem(QStringLiteral("Valor bruto:\\s+R\\$ 7\\.433,31$")));
    EXPECT_TRUE(tem(QStringLiteral("Valor líquido:\\s+R\\$ 7\\.432,21$")));
    // The pair in error, its rule and the note behind it.
    EXPECT_TRUE(tem(QStringLiteral("Pares PIS/COFINS com erro: 1$")));
    EXPECT_TRUE(tem(QStringLiteral("^NCM 27101921 - PIS 04 - COFINS 04 - 1 nota\\(s\\) - R\\$ 7\\.395,06$")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Cst PIS/COFINS monofásico usado com NCM tributado.")));
    // The note behind the pair in error is listed with its file name at the end of the line.
    EXPECT_TRUE(tem(QStringLiteral("^55\\s+1234\\s+1\\s+.+\\s+a_crt3\\.xml$")));
    EXPECT_TRUE(tem(QStringLiteral("^11111111\\s+00\\s+1\\s+R\\$ 14,00$"))); // an ICMS pair
    EXPECT_TRUE(tem(QStringLiteral("^5656\\s+R\\$ 7\\.395,06")));            // the CFOP summary
    EXPECT_TRUE(tem(QStringLiteral("^f_quebrado\\.xml\\s+XML inválido")));
    EXPECT_TRUE(tem(QStringLiteral("^g_nota_copia\\.xml\\s+e_nota\\.xml$")));
    // Both lists are present even when empty, each with a count of 0.
    EXPECT_TRUE(tem(QStringLiteral("^Arquivos lidos com aviso: 0$")));
    EXPECT_TRUE(tem(QStringLiteral("^Arquivos não analisados: 0$")));

    QString erro;
    // LerPlanilha returns the workbook as sheets of rows of cells, with each cell's value under
    // "v" and its number format under "f".
    const QJsonArray folhas = LerPlanilha(xlsx, &erro)[QStringLiteral("folhas")].toArray();
    ASSERT_FALSE(folhas.isEmpty()) << erro.toStdString();
    QStringList nomes;
    for (const QJsonValue &f : folhas)
        nomes << f.toObject()[QStringLiteral("nome")].toString();
    // All twelve sheets are written in this order, including those with no entries in this run,
    // such as the files with a warning.
    EXPECT_EQ(nomes, QStringList({"Totais", "Pares PIS-COFINS", "Pares ICMS", "Notas por par", "Notas",
                                  "Resumo ICMS", "Resumo PIS-COFINS", "Resumo CFOP", "Arquivos ilegíveis",
                                  "Arquivos repetidos", "Arquivos com aviso", "Arquivos não analisados"}));
    const QJsonArray pares = folhas[1].toObject()[QStringLiteral("linhas")].toArray();
    ASSERT_EQ(pares.size(), 5);
    // Columns follow the header NCM, PIS, COFINS, QTD NOTAS, VALOR, ERRO, so index 4 holds the
    // value, stored as a number with a currency format, and index 5 holds the message.
    const QJsonArray erroPar = pares[3].toArray();
    EXPECT_EQ(erroPar[0].toObject()[QStringLiteral("v")].toString(), QStringLiteral("27101921"));
    EXPECT_DOUBLE_EQ(erroPar[4].toObject()[QStringLiteral("v")].toDouble(), 7395.06);
    EXPECT_EQ(erroPar[4].toObject()[QStringLiteral("f")].toString(), QStringLiteral("\"R$ \"#,##0.00"));
    EXPECT_EQ(erroPar[5].toObject()[QStringLiteral("v")].toString(),
              QStringLiteral("Cst PIS/COFINS monofásico usado com NCM tributado."));
    // All notes: the two analysed and the cancelled one.
    EXPECT_EQ(folhas[4].toObject()[QStringLiteral("linhas")].toArray().size(), 4);

    // A report that cannot be written: said, exit code 1, the JSON still printed.
    QDir().mkpath(dir.filePath(QStringLiteral("pasta.pdf")));
    const TSaidaAnalisar falha =
        Analisar({xml, QStringLiteral("--banco"), dir.filePath(QStringLiteral("a.db")),
                  QStringLiteral("--relatorio"), dir.filePath(QStringLiteral("pasta.pdf"))},
                 dir.path());
    // The report fails after the analysis has run, so the exit code is 1 and the JSON is still
    // printed, unlike the refusals made before a run.
    EXPECT_EQ(falha.codigo, 1);
    EXPECT_TRUE(QString::fromUtf8(falha.err).contains(QStringLiteral("não é um arquivo comum")));
    EXPECT_FALSE(QJsonDocument::fromJson(falha.out).object().isEmpty());
}

// A file read with a code this version does not know is in the report and in the spreadsheet with
// its warning, as in the JSON.
TEST(CmdAnalisar, RelatorioComArquivoLidoComAviso)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("xml"));
    QDir().mkpath(xml);
    {
        QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/nfe_crt4.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QFile g(xml + QStringLiteral("/codigo_novo.xml"));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(f.readAll().replace("<CSOSN>102</CSOSN>", "<CSOSN>104</CSOSN>"));
    }
    const QString pdf = dir.filePath(QStringLiteral("auditoria.pdf")),
                  xlsx = dir.filePath(QStringLiteral("listas.xlsx"));
    const TSaidaAnalisar s =
        Analisar({xml, QStringLiteral("--banco"), dir.filePath(QStringLiteral("a.db")),
                  QStringLiteral("--relatorio"), pdf, QStringLiteral("--planilha"), xlsx},
                 dir.path());
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();

    const QString texto = TextoPdf(pdf);
    const auto tem = [&texto](const QString &padrao) {
        return texto.contains(QRegularExpression(padrao, QRegularExpression::MultilineOption));
    };
    EXPECT_TRUE(tem(QStringLiteral("Notas analisadas:\\s+1$")));
    EXPECT_TRUE(tem(QStringLiteral("Arquivos lidos com aviso:\\s+1$")));
    EXPECT_TRUE(tem(QStringLiteral("^codigo_novo\\.xml\\s+.*CSOSN: código desconhecido \"104\"")));

    QString erro;
    const QJsonArray folhas = LerPlanilha(xlsx, &erro)[QStringLiteral("folhas")].toArray();
    // All twelve sheets are written here too; "Arquivos com aviso" is the eleventh.
    ASSERT_EQ(folhas.size(), 12) << erro.toStdString();
    const QJsonObject aviso = folhas[10].toObject();
    EXPECT_EQ(aviso[QStringLiteral("nome")].toString(), QStringLiteral("Arquivos com aviso"));
    const QJsonArray linhas = aviso[QStringLiteral("linhas")].toArray();
    ASSERT_EQ(linhas.size(), 2); // the header and the file
    // The warning text is in the second column, under the "Aviso" header.
    EXPECT_EQ(linhas[0].toArray()[1].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Aviso"));
    EXPECT_TRUE(linhas[1].toArray()[0].toObject()[QStringLiteral("v")].toString().endsWith(
        QStringLiteral("codigo_novo.xml")));
    EXPECT_TRUE(linhas[1].toArray()[1].toObject()[QStringLiteral("v")].toString().contains(
        QStringLiteral("CSOSN: código desconhecido \"104\"")));
}

// An output that would take the place of what the run reads or writes is refused before the run,
// with exit code 2, and nothing is written.
TEST(CmdAnalisar, SaidaNoLugarDeEntradaDaBaseOuDaOutraSaidaRecusada)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("xml"));
    QDir().mkpath(xml);
    Copiar("oc1_nota_a.xml", xml + QStringLiteral("/a.xml"));
    // The input is read first so the test can later show it was not overwritten.
    QFile entrada(xml + QStringLiteral("/a.xml"));
    ASSERT_TRUE(entrada.open(QIODevice::ReadOnly));
    const QByteArray original = entrada.readAll();
    entrada.close();
    const QString banco = dir.filePath(QStringLiteral("a.db")), pdf = dir.filePath(QStringLiteral("x.pdf"));
    // Each case would make an output take the place of an input XML, of the store, or of the other
    // output. The --planilha path climbs out of the XML folder and back in, and ends in an
    // uppercase .XML for a file that does not exist yet; it is still taken as one of the folder's
    // XML files, and the message quotes the path as given, with native separators.
    const struct {
        QStringList args;
        QString mensagem;
    } casos[] = {
        {{QStringLiteral("--banco"), banco, QStringLiteral("--relatorio"), xml + QStringLiteral("/a.xml")},
         QStringLiteral("o arquivo de --relatorio \"%1\" é um dos arquivos XML da pasta analisada")
             .arg(QDir::toNativeSeparators(xml + QStringLiteral("/a.xml")))},
        {{QStringLiteral("--banco"), banco, QStringLiteral("--planilha"),
          xml + QStringLiteral("/../xml/b.XML")},
         QStringLiteral("o arquivo de --planilha \"%1\" é um dos arquivos XML da pasta analisada")
             .arg(QDir::toNativeSeparators(xml + QStringLiteral("/../xml/b.XML")))},
        {{QStringLiteral("--banco"), banco, QStringLiteral("--relatorio"), banco},
         QStringLiteral("o arquivo de --relatorio \"%1\" é a base da análise")
             .arg(QDir::toNativeSeparators(banco))},
        // without --banco the base is dados.db in the working directory
        {{QStringLiteral("--planilha"), QStringLiteral("dados.db")},
         QStringLiteral("o arquivo de --planilha \"dados.db\" é a base da análise")},
        {{QStringLiteral("--banco"), banco, QStringLiteral("--relatorio"), pdf, QStringLiteral("--planilha"),
          pdf},
         QStringLiteral("--relatorio e --planilha apontam para o mesmo arquivo")},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // The folder always comes first; without --banco, the relative "dados.db" is matched
        // against the default store in the working directory.
        const TSaidaAnalisar s = Analisar(QStringList{xml} + c.args, dir.path());
        // Exit code 2 and no JSON, as for the other usage errors.
        EXPECT_EQ(s.codigo, 2);
        EXPECT_TRUE(s.out.isEmpty());
        EXPECT_TRUE(QString::fromUtf8(s.err).contains(QStringLiteral("zuvo analisar: ") + c.mensagem))
            << s.err.toStdString();
    }
    ASSERT_TRUE(entrada.open(QIODevice::ReadOnly));
    EXPECT_EQ(entrada.readAll(), original);
    // No refused run created an output or a store, not even the default dados.db.
    for (const QString &f :
         {banco, pdf, dir.filePath(QStringLiteral("dados.db")), xml + QStringLiteral("/b.XML")})
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
}

// --planilha with a name ending in .csv writes every list into one CSV, each under its name.
TEST(CmdAnalisar, PlanilhaCsvComTodasAsListas)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("xml"));
    QDir().mkpath(xml);
    Copiar("nfe_crt3.xml", xml + QStringLiteral("/a_crt3.xml"));
    const QString csv = dir.filePath(QStringLiteral("listas.csv"));
    const TSaidaAnalisar s = Analisar({xml, QStringLiteral("--banco"), dir.filePath(QStringLiteral("a.db")),
                                       QStringLiteral("--planilha"), csv},
                                      dir.path());
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // The file starts with the UTF-8 byte order mark and uses CRLF line ends and ";" separators.
    // Each list is written as its name on one line, then its header, then its rows, and an empty
    // Valor cell stays as an empty field.
    EXPECT_TRUE(b.startsWith("\xEF\xBB\xBFTotais\r\nItem;Quantidade;Valor\r\nTotal de arquivos;1;\r\n"))
        << b.left(80).toStdString();
    // Lists are separated by a blank line.
    EXPECT_TRUE(b.contains("\r\n\r\nPares PIS-COFINS\r\nNCM;PIS;COFINS;QTD NOTAS;VALOR;ERRO\r\n"));
    // This is the pair in error from nfe_crt3.xml, with its CSTs as written.
    EXPECT_TRUE(b.contains("\r\n27101921;04;04;1;"));
    // An empty list is still written with its name and header.
    EXPECT_TRUE(b.contains("\r\n\r\nArquivos não analisados\r\nArquivo;Motivo\r\n"));
}
