// Loading 10,000 NF-e files of 10 items into the document model, against a plain pugixml parse
// of the same files in the same run. Prints the times and, last, "nfe ratio: R": the speed of the
// load the analysis run does (TNFeConteudo::Campos) over the plain parse's (1.0 means as fast),
// both as processor time. The whole model's ratio and the wall times are printed too.
#include "uNFe.h"
#include "uPastaDeNotas.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace
{

constexpr int kArquivos = 10000;
constexpr int kRodadas = 6;

} // namespace

int main()
{
    const QByteArray modelo = PastaDeNotas::Modelo();
    if (modelo.isEmpty()) {
        std::fprintf(stderr, "fixture nfe_crt3.xml not found or changed\n");
        return 1;
    }
    QTemporaryDir dir;
    QStringList arquivos;
    arquivos.reserve(kArquivos);
    for (int i = 0; i < kArquivos; ++i) {
        QByteArray xml = modelo;
        xml.replace("<nNF>1234</nNF>", "<nNF>" + QByteArray::number(i + 1) + "</nNF>");
        const QString nome = dir.filePath(QStringLiteral("nfe%1.xml").arg(i, 5, 10, QLatin1Char('0')));
        QFile f(nome);
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size()) return 1;
        arquivos << nome;
    }
    std::printf("%d files of %lld bytes, 10 items each\n", kArquivos, static_cast<long long>(modelo.size()));

    // warm the page cache
    for (const QString &a : arquivos) {
        pugi::xml_document d;
        d.load_file(a.toLocal8Bit().constData());
    }

    // Best of several rounds, as processor time of this (single-threaded) process: on a machine
    // shared with other work, the time it spends waiting for a processor is not the loader's.
    // The wall times are printed too.
    double melhor[3] = {1e300, 1e300, 1e300}; // plain parse, analysis fields, whole model
    double melhorParede[3] = {1e300, 1e300, 1e300};
    long long conferencia = 0;
    auto medir = [&](int qual) {
        QElapsedTimer t;
        t.start();
        const std::clock_t c0 = std::clock();
        for (const QString &a : arquivos) {
            if (qual == 0) {
                pugi::xml_document d;
                if (d.load_file(a.toLocal8Bit().constData())) conferencia += d.first_child() ? 1 : 0;
            } else {
                const TNFeLeitura l =
                    CarregarNFe(a, qual == 1 ? TNFeConteudo::Campos : TNFeConteudo::Completo);
                if (!l.documentos.isEmpty()) conferencia += l.documentos.first().itens.size();
            }
        }
        melhor[qual] = std::min(melhor[qual], double(std::clock() - c0) / CLOCKS_PER_SEC);
        melhorParede[qual] = std::min(melhorParede[qual], t.nsecsElapsed() / 1e9);
    };
    // best of several rounds, the order rotated each round so none always runs first
    for (int r = 0; r < kRodadas; ++r)
        for (int k = 0; k < 3; ++k)
            medir((r + k) % 3);
    const double melhorRef = melhor[0], melhorNosso = melhor[1], melhorCompleto = melhor[2];
    std::printf("plain pugixml parse: %.3f s of processor (%.0f files/s), %.3f s of wall time\n", melhorRef,
                kArquivos / melhorRef, melhorParede[0]);
    std::printf(
        "NF-e load, whole model: %.3f s of processor (%.0f files/s), %.3f s of wall time, ratio %.2f\n",
        melhorCompleto, kArquivos / melhorCompleto, melhorParede[2], melhorRef / melhorCompleto);
    std::printf(
        "NF-e load, analysis fields: %.3f s of processor (%.0f files/s), %.3f s of wall time (wall ratio "
        "%.2f)\n",
        melhorNosso, kArquivos / melhorNosso, melhorParede[1], melhorParede[0] / melhorParede[1]);
    std::printf("check: %lld\n", conferencia);
    std::printf("nfe ratio: %.2f\n", melhorRef / melhorNosso);
    return 0;
}
