// The analysis screen over the 10,000-file folder of the analysis benchmark, offscreen, against
// "zuvo analisar" on the same folder in the same run. The screen's time runs from F4 to the end
// of the run on the screen (pairs on the grids, counters final); zuvo's is the whole command,
// from start to exit. Prints both, the files per second and, last, "tela-analise ratio: R": the
// screen's time over zuvo's (at most 1.1 is the goal).
//
// bench_tela_analise --so-tela PASTA runs the screen once over PASTA and prints its time and the
// process's peak memory (the scale benchmark uses it).
#include "analysis/uMonofasicos.h"
#include "db/uDataSet.h"
#include "screens/uFrmAnalisarXml.h"
#include "sessao/uGlobal.h"
#include "uPastaDeNotas.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kRodadas = 3;

// Seconds of one run of the screen over the folder, with the store in the working directory.
double RodarTela(const QString &pasta, QString *analisadas = nullptr)
{
    QFile::remove(QStringLiteral("dados.db"));
    TfrmAnalisarXml tela;
    tela.show();
    tela.findChild<QLineEdit *>(QStringLiteral("edtDiretorio"))->setText(pasta);
    QEventLoop laco;
    QObject::connect(&tela, &TfrmAnalisarXml::analiseConcluida, &laco, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    tela.actAnalisar->trigger();
    laco.exec();
    const double s = t.nsecsElapsed() / 1e9;
    if (analisadas) *analisadas = tela.findChild<QLabel *>(QStringLiteral("lblNotasAnalisadas"))->text();
    tela.done(QDialog::Accepted);
    return s;
}

// Seconds of "zuvo analisar" over the folder; negative when it fails.
double RodarZuvo(const QString &pasta, const QString &banco)
{
    QFile::remove(banco);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(ZUVO_CLI), {QStringLiteral("analisar"), pasta, QStringLiteral("--banco"), banco});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "zuvo analisar failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

long PicoKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // The screen checks the single-phase list as the program does after the home screen.
    TDataSet monofasicos;
    monofasicos.AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
    monofasicos.CreateDataSet();
    preencherMonofasicos(monofasicos);
    vgMonofasicos = &monofasicos;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("tela")));
    QDir::setCurrent(dir.filePath(QStringLiteral("tela")));

    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--so-tela")) {
        QString analisadas;
        const double s = RodarTela(args[2], &analisadas);
        std::printf("screen: %.3f s, %s notes analysed, peak memory %ld KB\n", s,
                    analisadas.toUtf8().constData(), PicoKb());
        return 0;
    }

    const int n = qEnvironmentVariableIntValue("ZUVO_BENCH_ARQUIVOS") > 0
                      ? qEnvironmentVariableIntValue("ZUVO_BENCH_ARQUIVOS")
                      : 10000;
    const QString pasta = dir.filePath(QStringLiteral("xml"));
    if (!PastaDeNotas::Gerar(pasta, n)) return 1;
    std::printf("%d files of 10 items; %d processors\n", n, QThread::idealThreadCount());
    // warm the page cache
    RodarZuvo(pasta, dir.filePath(QStringLiteral("zuvo.db")));

    double melhorTela = 1e300, melhorZuvo = 1e300;
    QString analisadas;
    for (int r = 0; r < kRodadas; ++r) {
        // the order rotated each round, so neither always runs first
        for (int k = 0; k < 2; ++k) {
            if ((r + k) % 2 == 0) {
                melhorTela = std::min(melhorTela, RodarTela(pasta, &analisadas));
            } else {
                const double s = RodarZuvo(pasta, dir.filePath(QStringLiteral("zuvo.db")));
                if (s < 0) return 1;
                melhorZuvo = std::min(melhorZuvo, s);
            }
        }
    }
    if (analisadas != QString::number(n)) {
        std::fprintf(stderr, "the screen analysed %s of %d files\n", analisadas.toUtf8().constData(), n);
        return 1;
    }
    std::printf("zuvo analisar: %.3f s (%.0f files/s)\n", melhorZuvo, n / melhorZuvo);
    std::printf("screen: %.3f s (%.0f files/s), peak memory of this process %ld KB\n", melhorTela,
                n / melhorTela, PicoKb());
    std::printf("tela-analise ratio: %.2f\n", melhorTela / melhorZuvo);
    return 0;
}
