// zuvo conciliar on fixtures of our own: the JSON object exactly, and the exit codes (0 without
// differences, 1 with them, 2 for a refused input).
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Result of one run. saida stays as raw bytes because the tests parse it as JSON, and erro is
// decoded to text only so it can be appended to failure messages. codigo is -1 only until Rodar
// fills it.
struct Execucao {
    int codigo = -1;
    QByteArray saida;
    QString erro;
};

// Fixture folder under the source tree, built from ZUVO_FONTE_DIR at compile time. It ends in a
// slash so names can be appended directly, as in kFixtures + "xml" or kFixtures +
// "sped_igual.txt".
const QString kFixtures = QStringLiteral(ZUVO_FONTE_DIR "/tests/cli/fixtures/conciliar/");

// Every call runs the ZUVO_CLI executable with "conciliar" placed before the given arguments, so
// callers pass only the options. It waits at most 60000 ms and then reads whatever the process
// wrote to both streams.
Execucao Rodar(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(ZUVO_CLI), QStringList{"conciliar"} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

// Absolute path of a fixture XML in native separators. This is the exact form the program is
// expected to put in the "arquivo" field, so comparing the objects as a whole would fail on a
// relative or slash-converted path.
QString Xml(const char *nome)
{
    return QDir::toNativeSeparators(QDir(kFixtures + "xml").absoluteFilePath(QLatin1String(nome)));
}

TEST(CliConciliar, JsonDasDiferencas)
{
    const Execucao e = Rodar({"--xml", kFixtures + "xml", "--sped", kFixtures + "sped_diferencas.txt"});
    EXPECT_EQ(e.codigo, 1) << e.erro.toStdString();
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(e.saida, &erro);
    // This is an ASSERT rather than an EXPECT, so a non-JSON output stops the test and is printed,
    // instead of being compared below as an empty object.
    ASSERT_EQ(erro.error, QJsonParseError::NoError) << e.saida.toStdString();
    // One difference of each of the three kinds the fixture produces, in the order the program
    // must emit them. Fields that do not apply to a kind are present as JSON null, not left out.
    // totais lists all seven kinds, even those at 0.
    const QJsonObject esperado{
        {"diferencas",
         QJsonArray{
             QJsonObject{{"tipo", "ausente_no_sped"},
                         {"chave", "32250111222333000181550010000000031000000004"},
                         {"arquivo", Xml("nota3.xml")},
                         {"linha_sped", QJsonValue()},
                         {"valor_xml", 75.5},
                         {"valor_sped", QJsonValue()},
                         {"data_xml", "12/01/2025"},
                         {"data_sped", QJsonValue()}},
             QJsonObject{{"tipo", "ausente_no_xml"},
                         {"chave", "32250111222333000181550010000000041000000001"},
                         {"arquivo", QJsonValue()},
                         {"linha_sped", 6},
                         {"valor_xml", QJsonValue()},
                         {"valor_sped", 10},
                         {"data_xml", QJsonValue()},
                         {"data_sped", "13/01/2025"}},
             QJsonObject{{"tipo", "valor"},
                         {"chave", "32250111222333000181550010000000021000000007"},
                         {"arquivo", Xml("nota2.xml")},
                         {"linha_sped", 5},
                         {"valor_xml", 200},
                         {"valor_sped", 210},
                         {"data_xml", "11/01/2025"},
                         {"data_sped", "11/01/2025"}},
         }},
        {"totais", QJsonObject{{"ausente_no_sped", 1},
                               {"ausente_no_xml", 1},
                               {"valor", 1},
                               {"data", 0},
                               {"operacao", 0},
                               {"situacao", 0},
                               {"duplicada", 0}}},
        {"nao_comparados", QJsonArray()},
    };
    // A single comparison of the whole object means that any added, missing or renamed key fails
    // the test, and so does a reordered entry in diferencas.
    EXPECT_EQ(doc.object(), esperado) << e.saida.toStdString();
}

TEST(CliConciliar, ChaveDeclaradaDuasVezesSaiComUm)
{
    // sped_igual.txt with its first C100 written again after the last one.
    QFile igual(kFixtures + "sped_igual.txt");
    ASSERT_TRUE(igual.open(QIODevice::ReadOnly));
    // Index 3 is the first C100, as the next assertion checks. Inserting its copy at index 6
    // shifts the later lines down by one. The lines that then sit at indexes 7 and 8 are
    // overwritten with C990 and 9999 records carrying 6 and 9.
    QList<QByteArray> linhas = igual.readAll().split('\n');
    const QByteArray primeira = linhas.at(3);
    ASSERT_TRUE(primeira.startsWith("|C100|"));
    linhas.insert(6, primeira);
    linhas[7] = "|C990|6|";
    linhas[8] = "|9999|9|";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile sped(dir.filePath("sped.txt"));
    ASSERT_TRUE(sped.open(QIODevice::WriteOnly));
    sped.write(linhas.join('\n'));
    sped.close();

    // The repeated key must give exit 1 and exactly one difference, of kind "duplicada". Its
    // linha_sped is 7, the one-based number of the copy inserted at index 6.
    const Execucao e = Rodar({"--xml", kFixtures + "xml", "--sped", sped.fileName()});
    EXPECT_EQ(e.codigo, 1) << e.erro.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(e.saida).object();
    const QJsonArray diferencas = o.value("diferencas").toArray();
    ASSERT_EQ(diferencas.size(), 1) << e.saida.toStdString();
    EXPECT_EQ(diferencas.at(0).toObject().value("tipo").toString(), "duplicada");
    EXPECT_EQ(diferencas.at(0).toObject().value("linha_sped").toInt(), 7);
    EXPECT_EQ(o.value("totais").toObject().value("duplicada").toInt(), 1);
}

TEST(CliConciliar, CodigosDeSaida)
{
    // An archive that agrees with the books exits 0 and still prints the full object: diferencas
    // is empty and the counters are present at 0.
    Execucao e = Rodar({"--xml", kFixtures + "xml", "--sped", kFixtures + "sped_igual.txt"});
    EXPECT_EQ(e.codigo, 0) << e.erro.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(e.saida).object();
    EXPECT_TRUE(o.value("diferencas").toArray().isEmpty()) << e.saida.toStdString();
    // The default of -1 makes a missing "valor" counter fail the check, instead of reading as 0
    // and passing.
    EXPECT_EQ(o.value("totais").toObject().value("valor").toInt(-1), 0);

    // Each refusal pairs its arguments with a fragment expected on standard error. The cases cover
    // unsuitable books, missing paths, missing options, an option without its value and an unknown
    // option.
    const struct {
        QStringList args;
        const char *mensagem;
    } recusas[] = {
        {{"--xml", kFixtures + "xml", "--sped", kFixtures + "sped_ecd.txt"},
         "Escrituração Contábil Digital (ECD)"},
        // sped_igual.txt cut after its second C100: the third note is not missing from the books
        {{"--xml", kFixtures + "xml", "--sped", kFixtures + "sped_cortado.txt"}, "o arquivo parece cortado"},
        {{"--xml", kFixtures + "nao-existe", "--sped", kFixtures + "sped_igual.txt"},
         "Diretório inválido ou não encontrado."},
        {{"--xml", kFixtures + "xml", "--sped", kFixtures + "nao-existe.txt"},
         "arquivo ou pasta não encontrado"},
        {{"--sped", kFixtures + "sped_igual.txt"}, "informe a pasta dos arquivos XML (--xml)."},
        {{"--xml", kFixtures + "xml"}, "informe o arquivo do SPED (--sped)."},
        {{"--xml", kFixtures + "xml", "--sped"}, "falta o valor da opção --sped."},
        {{"--xml", kFixtures + "xml", "--sped", kFixtures + "sped_igual.txt", "--x"},
         "opção desconhecida \"--x\"."},
    };
    // Every refusal must exit 2 and leave standard output empty, so a caller never gets a partial
    // JSON object together with an error.
    for (const auto &r : recusas) {
        e = Rodar(r.args);
        EXPECT_EQ(e.codigo, 2) << r.mensagem;
        EXPECT_TRUE(e.saida.isEmpty()) << r.mensagem;
        EXPECT_TRUE(e.erro.contains(QString::fromUtf8(r.mensagem))) << e.erro.toStdString();
    }
}

} // namespace
