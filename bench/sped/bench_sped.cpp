// Merge of a head office and two branches, 1,000,000 lines in all (about 150 MB), against
// `cat H B1 B2 | cat > out` over the same files in the same run, and against the same pipe with
// its output then synced to disk (the merge syncs its own output: that part of its time is the
// durability the pipe does not give). Prints the best of a few rounds of each and, last, the
// ratios merge / pipe ("sped ratio") and merge / synced pipe ("sped ratio duravel").
#include "sped/uSpedUnificacao.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Realistic shape: identification, a few thousand participants and items, the bulk in
// documents (C100 with its C170 items), a small block M, the file's own block 9.
void GerarArquivo(const QString &caminho, const QByteArray &cnpj, int linhasDocumentos, bool matriz)
{
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(caminho));
        std::exit(1);
    }
    QByteArray b;
    b.reserve(1 << 22);
    const auto linha = [&](const QByteArray &l) {
        b += l;
        b += "\r\n";
        if (b.size() > (1 << 22) - 4096) {
            f.write(b);
            b.clear();
        }
    };
    linha("|0000|006|0|||01012024|31012024|EMPRESA " + cnpj + "|" + cnpj + "|SP|3550308||00|0|");
    linha("|0001|0|");
    linha("|0100|JOAO CONTADOR|12345678909|1SP123456/O-1|||||||||joao@exemplo.com.br|");
    linha("|0110|1|1|1||");
    linha("|0140||EMPRESA " + cnpj + "|" + cnpj + "|SP|111111111111||3550308|||");
    for (int i = 0; i < 2000; ++i)
        linha("|0150|C" + QByteArray::number(i) + "|CLIENTE N\xDAMERO " + QByteArray::number(i) +
              " LTDA|01058|44555666000177||||3550308||RUA DAS ACÁCIAS|" + QByteArray::number(i) +
              "||CENTRO|");
    for (int i = 0; i < 3000; ++i)
        linha("|0200|P" + QByteArray::number(i) +
              "|PRODUTO A\xC7\xDA"
              "CAR CRISTAL " +
              QByteArray::number(i) +
              " \x93"
              "ESPECIAL\x94|||UN|00|17019900|||||");
    linha("|0500|01012024|01|A|1|1.01|CAIXA||");
    linha("|0990|5006|");
    linha("|A001|1|");
    linha("|A990|2|");
    linha("|C001|0|");
    linha("|C010|" + cnpj + "|2|");
    for (int i = 0; i < linhasDocumentos; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 5 == 0)
            linha("|C100|1|0|C" + QByteArray::number(i % 2000) + "|55|00|1|" + n +
                  "|3524011122233300014455001" + n.rightJustified(18, '0') +
                  "|15012024|15012024|1234,56|0|0,00|0,00|1234,56|9|0,00|0,00|0,00|"
                  "0,00|0,00|0,00|20,37|93,83|0,00|0,00|");
        else
            linha("|C170|" + QByteArray::number(i % 5) + "|P" + QByteArray::number(i % 3000) +
                  "||1,000|UN|246,91|0,00|0|5102|||||||||||||||01|246,91|1,65|||4,07|01|246,91|7,60|||18,77|"
                  "3.01.01.001.0001|REVENDA DE MERCADORIA \xC0 VISTA|");
    }
    linha("|C990|" + QByteArray::number(linhasDocumentos + 3) + "|");
    linha("|D001|1|");
    linha("|D990|2|");
    linha("|F001|1|");
    linha("|F990|2|");
    linha("|M001|0|");
    if (matriz) {
        linha("|M100|101|0|100,00|1,65|1,65|0|0|0|1,65|0|0|1,65|");
        linha("|M200|1,65|0|0|1,65|0|0|0|0|0|0|0|1,65|");
        linha("|M210|01|100,00|100,00|1,65|0,00|100,00|1,65|0|0|0|0|0|1,65|");
        linha("|M600|7,60|0|0|7,60|0|0|0|0|0|0|0|7,60|");
        linha("|M610|01|100,00|100,00|7,60|0,00|100,00|7,60|0|0|0|0|0|7,60|");
    }
    linha("|M990|" + QByteArray::number(matriz ? 7 : 2) + "|");
    linha("|1001|1|");
    linha("|1990|2|");
    linha("|9001|0|");
    linha("|9900|0000|1|");
    linha("|9990|3|");
    linha("|9999|" + QByteArray::number(linhasDocumentos + 5040) + "|");
    f.write(b);
}

// Syncs a written file to disk, as `sync FILE` does.
bool Sincronizar(const QString &caminho)
{
    const int fd = ::open(QFile::encodeName(caminho).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Files go beside the build, on the same disk the pipe writes to.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-sped-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a working folder\n");
        return 1;
    }
    const QString h = dir.filePath(QStringLiteral("H.txt")), b1 = dir.filePath(QStringLiteral("B1.txt")),
                  b2 = dir.filePath(QStringLiteral("B2.txt"));
    // 1,000,000 lines in all: 5,040 fixed lines per file plus documents.
    GerarArquivo(h, "11222333000144", 400000 - 5040, true);
    GerarArquivo(b1, "11222333000225", 300000 - 5040, false);
    GerarArquivo(b2, "11222333000306", 300000 - 5040, false);
    const qint64 bytes = QFileInfo(h).size() + QFileInfo(b1).size() + QFileInfo(b2).size();
    std::printf("input: 3 files, 1000000 lines, %.1f MB\n", double(bytes) / 1e6);

    const QString saidaPipe = dir.filePath(QStringLiteral("pipe.txt"));
    const QString saidaMerge = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    const QString comando = QStringLiteral("cat '%1' '%2' '%3' | cat > '%4'").arg(h, b1, b2, saidaPipe);

    constexpr int rodadas = 5;
    qint64 melhorPipe = -1, melhorDuravel = -1, melhorMerge = -1;
    qsizetype linhasSaida = 0;
    for (int r = 0; r < rodadas; ++r) {
        QElapsedTimer t;
        t.start();
        if (QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), comando}) != 0) {
            std::fprintf(stderr, "the reference pipe failed\n");
            return 1;
        }
        const qint64 pipe = t.nsecsElapsed();
        QFile::remove(saidaPipe);

        t.restart();
        if (QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), comando}) != 0 ||
            !Sincronizar(saidaPipe)) {
            std::fprintf(stderr, "the synced reference pipe failed\n");
            return 1;
        }
        const qint64 duravel = t.nsecsElapsed();
        QFile::remove(saidaPipe);

        t.restart();
        Sped::TLinhasSped linhas;
        QString erro;
        if (!Sped::UnificarArquivos(h, {b1, b2}, linhas, &erro)) {
            std::fprintf(stderr, "merge failed: %s\n", qPrintable(erro));
            return 1;
        }
        const qint64 leitura = t.nsecsElapsed();
        if (!Sped::GravarArquivo(linhas, saidaMerge, &erro)) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(erro));
            return 1;
        }
        linhasSaida = linhas.Quantidade();
        linhas.Limpar();
        const qint64 merge = t.nsecsElapsed();
        QFile::remove(saidaMerge);

        std::printf("round %d: pipe %.3f s, synced pipe %.3f s, merge %.3f s (read and merge %.3f s)\n",
                    r + 1, double(pipe) / 1e9, double(duravel) / 1e9, double(merge) / 1e9,
                    double(leitura) / 1e9);
        if (melhorPipe < 0 || pipe < melhorPipe) melhorPipe = pipe;
        if (melhorDuravel < 0 || duravel < melhorDuravel) melhorDuravel = duravel;
        if (melhorMerge < 0 || merge < melhorMerge) melhorMerge = merge;
    }
    std::printf("merged lines: %lld\n", static_cast<long long>(linhasSaida));
    std::printf("best pipe: %.3f s, best synced pipe: %.3f s, best merge: %.3f s (targets: ratio within 3, "
                "synced within 1.5)\n",
                double(melhorPipe) / 1e9, double(melhorDuravel) / 1e9, double(melhorMerge) / 1e9);
    std::printf("sped ratio: %.2f\n", double(melhorMerge) / double(melhorPipe));
    std::printf("sped ratio duravel: %.2f\n", double(melhorMerge) / double(melhorDuravel));
    return 0;
}
