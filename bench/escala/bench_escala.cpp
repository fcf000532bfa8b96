// The analysis at scale: "zuvo analisar" over 10,000 and over 100,000 files (a year of a busy
// store's NFC-e), each run as its own process, with its time, rate and peak memory; then the
// analysis screen over the 100,000 files, with the same figures. Last line: "escala ratio: R",
// the rate over 100,000 files over the rate over 10,000 (1.0 means no slower per file; the goal
// is at least 0.95, with a peak under 100 MB).
#include "uPastaDeNotas.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

struct TMedida {
    double segundos = -1;
    double cpu = 0; // user + system seconds of the process
    long picoKb = 0;
};

// Reads every file of the folder, so a run finds them in the page cache (the machine's other
// work may have pushed them out since the last run). Through one small buffer: a child process
// starts as a copy of this one, and its peak memory would count whatever this one holds.
void Aquecer(const QString &pasta)
{
    static char buffer[65536];
    QDirIterator it(pasta, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            while (f.read(buffer, sizeof buffer) > 0) {
            }
    }
}

// Runs a program with its arguments, output discarded; its wall time and peak memory.
TMedida Rodar(const std::vector<QByteArray> &args)
{
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    std::fflush(stdout); // the child must not write the parent's buffered lines again
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int estado = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &estado, 0, &u) != pid || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
        return {};
    const double cpu =
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    return {t.nsecsElapsed() / 1e9, cpu, u.ru_maxrss};
}

// One run of "zuvo analisar" over the folder, the store written anew, the files read beforehand.
TMedida Zuvo(const QString &pasta, const QString &banco)
{
    QFile::remove(banco);
    Aquecer(pasta);
    return Rodar({ZUVO_CLI, "analisar", QFile::encodeName(pasta), "--banco", QFile::encodeName(banco)});
}

void Melhor(TMedida &melhor, const TMedida &m)
{
    if (m.segundos < 0) return;
    if (melhor.segundos < 0 || m.segundos < melhor.segundos) {
        melhor.segundos = m.segundos;
        melhor.cpu = m.cpu;
    }
    melhor.picoKb = std::max(melhor.picoKb, m.picoKb);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString p10 = dir.filePath(QStringLiteral("x10k")), p100 = dir.filePath(QStringLiteral("x100k"));
    std::printf("writing 10,000 and 100,000 files...\n");
    std::fflush(stdout);
    if (!PastaDeNotas::Gerar(p10, 10000) || !PastaDeNotas::Gerar(p100, 100000)) return 1;
    const QString banco = dir.filePath(QStringLiteral("dados.db"));
    // The two sizes take turns, so the machine's other work weighs on both alike.
    TMedida m10, m100;
    for (int r = 0; r < 3; ++r) {
        Melhor(m10, Zuvo(p10, banco));
        Melhor(m100, Zuvo(p100, banco));
    }
    if (m10.segundos < 0 || m100.segundos < 0) {
        std::fprintf(stderr, "zuvo analisar failed\n");
        return 1;
    }
    const double r10 = 10000 / m10.segundos, r100 = 100000 / m100.segundos;
    std::printf(
        "zuvo analisar, 10,000 files: %.3f s (%.0f files/s), %.1f ms of CPU per 100 files, peak %.1f MB\n",
        m10.segundos, r10, m10.cpu * 1e5 / 10000, m10.picoKb / 1024.0);
    std::printf(
        "zuvo analisar, 100,000 files: %.3f s (%.0f files/s), %.1f ms of CPU per 100 files, peak %.1f MB\n",
        m100.segundos, r100, m100.cpu * 1e5 / 100000, m100.picoKb / 1024.0);
    const QString trabalho = dir.filePath(QStringLiteral("tela"));
    QDir().mkpath(trabalho);
    QDir::setCurrent(trabalho);
    Aquecer(p100);
    const TMedida tela = Rodar({ZUVO_TELA, "--so-tela", QFile::encodeName(p100)});
    if (tela.segundos < 0) {
        std::fprintf(stderr, "the screen's run failed\n");
        return 1;
    }
    std::printf("screen, 100,000 files: %.3f s as a process (%.0f files/s), peak %.1f MB\n", tela.segundos,
                100000 / tela.segundos, tela.picoKb / 1024.0);
    std::printf("escala ratio: %.2f\n", r100 / r10);
    return 0;
}
