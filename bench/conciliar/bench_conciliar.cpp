// XML against SPED: a SPED Fiscal of 500,000 lines (a C100 and its 49 items for each note) against
// a folder of 10,000 NF-e files of 10 items, run as `zuvo conciliar`, against `zuvo analisar` on
// the same folder in the same run, best of three each. Last line: "conciliar ratio: R" (the
// reconciliation's time over the analysis's; at most 1.5 is the goal).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kArquivos = 10000;
constexpr int kItensSped = 49; // C170 lines after each C100: 50 lines per note
const QByteArray kChave = "35240512345678000195550010000012341000086380";

QByteArray Modelo()
{
    QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/nfe_crt3.xml"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray xml = f.readAll();
    // 3 items in the fixture: repeated up to 10
    const qsizetype ini = xml.indexOf("<det ");
    const qsizetype fim = xml.lastIndexOf("</det>") + 6;
    const QByteArray dets = xml.mid(ini, fim - ini);
    const QByteArray primeiro = dets.left(dets.indexOf("</det>") + 6);
    xml.replace(ini, fim - ini, dets + dets + dets + primeiro);
    return xml;
}

// The key of note n: the fixture's with its own number (and a check digit of 0, as the fixture's).
QByteArray Chave(int n)
{
    return kChave.left(25) + QByteArray::number(n).rightJustified(9, '0') + kChave.mid(34);
}

// Runs zuvo with the arguments; its time in seconds, or a negative number when it failed.
double Rodar(const QStringList &args, int codigoEsperado, QByteArray *saida = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(ZUVO_CLI), args);
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != codigoEsperado) {
        std::fprintf(stderr, "zuvo %s terminou com %d: %s\n", qPrintable(args.value(0)), p.exitCode(),
                     p.readAllStandardError().constData());
        return -1;
    }
    if (saida) *saida = p.readAllStandardOutput();
    return s;
}

double MelhorDe3(const QStringList &args, int codigoEsperado, QByteArray *saida = nullptr)
{
    double melhor = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double s = Rodar(args, codigoEsperado, saida);
        if (s < 0) return s;
        melhor = std::min(melhor, s);
    }
    return melhor;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray modelo = Modelo();
    if (modelo.isEmpty() || !modelo.contains(kChave) || !modelo.contains("<vNF>7423.66</vNF>")) {
        std::fprintf(stderr, "fixture nfe_crt3.xml not found or changed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("xml"));
    const QString sped = dir.filePath(QStringLiteral("sped.txt"));
    QDir().mkpath(pasta);

    // The folder, and a SPED Fiscal of its issuer with every note but the last, and one C100
    // without a note: two differences, so the run reports what it found.
    QByteArray txt = "|0000|018|0|01052024|31052024|EMPRESA EXEMPLO LTDA|12345678000195||SP|110042490114|"
                     "3550308|||A|1|\r\n|0001|0|\r\n|C001|0|\r\n";
    txt.reserve(60 * (kArquivos * (kItensSped + 1) + 10));
    QByteArray itens;
    for (int j = 1; j <= kItensSped; ++j)
        itens += "|C170|" + QByteArray::number(j) +
                 "|PROD001|PRODUTO "
                 "EXEMPLO|1|UN|742,37|0|0|000|5102||742,37|18|133,63|0|0|0|||||0|0|0|0|0|0|0|0|0|0|0|0|"
                 "0|0|0|0|\r\n";
    qint64 linhas = 3;
    for (int i = 1; i <= kArquivos + 1; ++i) {
        const QByteArray chave = Chave(i);
        if (i <= kArquivos) {
            QByteArray xml = modelo;
            xml.replace(kChave, chave);
            xml.replace("<nNF>1234</nNF>", "<nNF>" + QByteArray::number(i) + "</nNF>");
            QFile f(QDir(pasta).filePath(QStringLiteral("nfe%1.xml").arg(i, 5, 10, QLatin1Char('0'))));
            if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size()) return 1;
        }
        if (i == kArquivos) continue;
        txt += "|C100|1|0|PART|55|00|1|" + QByteArray::number(i) + "|" + chave +
               "|10052024|10052024|7423,66|1|0|0|7423,66|9|0|0|0|0|0|0|0|0|0|0|0|0|\r\n";
        txt += itens;
        linhas += 1 + kItensSped;
    }
    txt +=
        "|C990|" + QByteArray::number(linhas - 1) + "|\r\n|9999|" + QByteArray::number(linhas + 2) + "|\r\n";
    linhas += 2;
    {
        QFile f(sped);
        if (!f.open(QIODevice::WriteOnly) || f.write(txt) != txt.size()) return 1;
    }
    std::printf("%d arquivos NF-e de 10 itens; SPED Fiscal de %lld linhas (%.1f MB)\n", kArquivos, linhas,
                double(txt.size()) / 1048576.0);

    // The page cache warm for both.
    Rodar({QStringLiteral("conciliar"), QStringLiteral("--xml"), pasta, QStringLiteral("--sped"), sped}, 1);

    QByteArray json;
    const double conciliar = MelhorDe3(
        {QStringLiteral("conciliar"), QStringLiteral("--xml"), pasta, QStringLiteral("--sped"), sped}, 1,
        &json);
    const QString banco = dir.filePath(QStringLiteral("analise.db"));
    const double analisar =
        MelhorDe3({QStringLiteral("analisar"), pasta, QStringLiteral("--banco"), banco}, 0);
    if (conciliar < 0 || analisar < 0) return 1;
    const QJsonObject totais =
        QJsonDocument::fromJson(json).object().value(QStringLiteral("totais")).toObject();
    std::printf(
        "diferenças: ausente_no_sped %d, ausente_no_xml %d, valor %d, data %d, operacao %d, situacao %d\n",
        totais.value(QStringLiteral("ausente_no_sped")).toInt(),
        totais.value(QStringLiteral("ausente_no_xml")).toInt(), totais.value(QStringLiteral("valor")).toInt(),
        totais.value(QStringLiteral("data")).toInt(), totais.value(QStringLiteral("operacao")).toInt(),
        totais.value(QStringLiteral("situacao")).toInt());
    std::printf("zuvo analisar: %.3f s; zuvo conciliar: %.3f s\n", analisar, conciliar);
    std::printf("conciliar ratio: %.2f\n", conciliar / analisar);
    const bool certo = totais.value(QStringLiteral("ausente_no_sped")).toInt() == 1 &&
                       totais.value(QStringLiteral("ausente_no_xml")).toInt() == 1 &&
                       totais.value(QStringLiteral("valor")).toInt() == 0 &&
                       totais.value(QStringLiteral("data")).toInt() == 0 &&
                       totais.value(QStringLiteral("operacao")).toInt() == 0;
    return certo ? 0 : 1;
}
