// The analysis run over 10,000 NF-e files of 10 items (store on a real SQLite file, pairs,
// totals), against a plain single-threaded pugixml parse of the same files in the same run.
// Prints the times, the files per second and, last, "analise ratio parse: R" (the analysis time
// over the plain parse's: below 1 the run, on every processor, takes less than one thread's bare
// parse) and "analise ratio: R" (the analysis speed over the plain parse's, 1.0 meaning as fast).
#include "analysis/uAnalise.h"
#include "analysis/uMonofasicos.h"
#include "db/uDataSet.h"
#include "uNFe.h"
#include "uPastaDeNotas.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kArquivos = 10000;
constexpr int kRodadas = 3;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("xml"));
    if (!PastaDeNotas::Gerar(pasta, kArquivos)) return 1;
    const QStringList arquivos = TAnalise::ListarArquivos(pasta);
    const qint64 tamanho = QFileInfo(arquivos.value(0)).size();
    std::printf("%d files of about %lld bytes, 10 items each; %d processors\n", kArquivos,
                static_cast<long long>(tamanho), QThread::idealThreadCount());

    // warm the page cache
    for (const QString &a : arquivos) {
        pugi::xml_document d;
        d.load_file(a.toLocal8Bit().constData());
    }

    double melhorRef = 1e300, melhorAnalise = 1e300, melhorCarga = 1e300;
    long long conferencia = 0;
    TTotaisAnalise totais;
    int pares = 0;
    for (int r = 0; r < kRodadas; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QString &a : arquivos) {
            pugi::xml_document d;
            if (d.load_file(a.toLocal8Bit().constData())) conferencia += d.first_child() ? 1 : 0;
        }
        melhorRef = std::min(melhorRef, t.nsecsElapsed() / 1e9);

        // the reading alone, on one thread (what the run's readers share out)
        t.restart();
        for (const QString &a : arquivos)
            conferencia += CarregarNFe(a, TNFeConteudo::Campos).documentos.size();
        melhorCarga = std::min(melhorCarga, t.nsecsElapsed() / 1e9);

        TAnalise analise;
        analise.Pasta = pasta;
        analise.ArquivoBanco = dir.filePath(QStringLiteral("dados.db"));
        analise.Monofasicos = CodigosMonofasicos();
        t.restart();
        if (!analise.Executar()) {
            std::fprintf(stderr, "analysis failed: %s\n", analise.Erro().toUtf8().constData());
            return 1;
        }
        melhorAnalise = std::min(melhorAnalise, t.nsecsElapsed() / 1e9);
        totais = analise.Totais();
        pares = analise.NcmPis()->RecordCount() + analise.NcmIcms()->RecordCount();
    }
    if (totais.analisadas != kArquivos) {
        std::fprintf(stderr, "analysed %d of %d files\n", totais.analisadas, kArquivos);
        return 1;
    }
    std::printf("plain pugixml parse: %.3f s (%.0f files/s)\n", melhorRef, kArquivos / melhorRef);
    std::printf("check: %lld parsed, %d analysed, %d pairs, total %s\n", conferencia, totais.analisadas,
                pares, totais.valorTotal.Texto().toUtf8().constData());
    std::printf("NF-e load alone, one thread: %.3f s (%.0f files/s)\n", melhorCarga, kArquivos / melhorCarga);
    std::printf("analise: %.3f s (%.0f files/s)\n", melhorAnalise, kArquivos / melhorAnalise);
    std::printf("analise ratio parse: %.2f\n", melhorAnalise / melhorRef);
    std::printf("analise ratio: %.2f\n", melhorRef / melhorAnalise);
    return 0;
}
