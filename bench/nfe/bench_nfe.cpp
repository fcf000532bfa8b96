// Loading 10,000 NF-e files of 10 items into the document model, against a plain pugixml parse
// of the same files in the same run. Prints the times and, last, "nfe ratio: R": the speed of the
// load the analysis run does (TNFeConteudo::Campos) over the plain parse's (1.0 means as fast).
// The whole model's ratio is printed too.
#include "uNFe.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kArquivos = 10000;
constexpr int kRodadas = 3;

QByteArray Modelo()
{
    QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/nfe_crt3.xml"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray xml = f.readAll();
    // 3 items in the fixture: repeat them up to 10
    const qsizetype ini = xml.indexOf("<det ");
    const qsizetype fim = xml.lastIndexOf("</det>") + 6;
    const QByteArray dets = xml.mid(ini, fim - ini);
    const QByteArray primeiro = dets.left(dets.indexOf("</det>") + 6);
    xml.replace(ini, fim - ini, dets + dets + dets + primeiro);
    return xml;
}

} // namespace

int main()
{
    const QByteArray modelo = Modelo();
    if (modelo.isEmpty()) {
        std::fprintf(stderr, "fixture nfe_crt3.xml not found\n");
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
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
            return 1;
        arquivos << nome;
    }
    std::printf("%d files of %lld bytes, 10 items each\n", kArquivos, static_cast<long long>(modelo.size()));

    // warm the page cache
    for (const QString &a : arquivos) {
        pugi::xml_document d;
        d.load_file(a.toLocal8Bit().constData());
    }

    double melhorRef = 1e300, melhorNosso = 1e300, melhorCompleto = 1e300;
    long long conferencia = 0;
    for (int r = 0; r < kRodadas; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QString &a : arquivos) {
            pugi::xml_document d;
            if (d.load_file(a.toLocal8Bit().constData()))
                conferencia += d.first_child() ? 1 : 0;
        }
        melhorRef = std::min(melhorRef, t.nsecsElapsed() / 1e9);

        // what the analysis run loads: the fields it reads
        t.restart();
        for (const QString &a : arquivos) {
            const TNFeLeitura l = CarregarNFe(a, TNFeConteudo::Campos);
            if (!l.documentos.isEmpty())
                conferencia += l.documentos.first().itens.size();
        }
        melhorNosso = std::min(melhorNosso, t.nsecsElapsed() / 1e9);

        // the whole model (detail screen, DANFE)
        t.restart();
        for (const QString &a : arquivos) {
            const TNFeLeitura l = CarregarNFe(a);
            if (!l.documentos.isEmpty())
                conferencia += l.documentos.first().itens.size();
        }
        melhorCompleto = std::min(melhorCompleto, t.nsecsElapsed() / 1e9);
    }
    std::printf("plain pugixml parse: %.3f s (%.0f files/s)\n", melhorRef, kArquivos / melhorRef);
    std::printf("NF-e load, whole model: %.3f s (%.0f files/s), ratio %.2f\n", melhorCompleto,
                kArquivos / melhorCompleto, melhorRef / melhorCompleto);
    std::printf("NF-e load, analysis fields: %.3f s (%.0f files/s)\n", melhorNosso, kArquivos / melhorNosso);
    std::printf("check: %lld\n", conferencia);
    std::printf("nfe ratio: %.2f\n", melhorRef / melhorNosso);
    return 0;
}
