// The analysis run over 10,000 NF-e files of 10 items (store on a real SQLite file, pairs,
// totals), against a plain single-threaded pugixml parse of the same files in the same run.
// Prints the times, the files per second and, last, "analise ratio: R": the analysis speed over
// the plain parse's (1.0 means as fast).
#include "analysis/uAnalise.h"
#include "analysis/uMonofasicos.h"
#include "db/uDataSet.h"
#include "uNFe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

QByteArray Modelo()
{
    QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/nfe_crt3.xml"));
    if (!f.open(QIODevice::ReadOnly)) return {};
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QByteArray modelo = Modelo();
    const QByteArray id = "NFe35240512345678000195550010000012341000086380";
    if (modelo.isEmpty() || !modelo.contains(id)) {
        std::fprintf(stderr, "fixture nfe_crt3.xml not found or changed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("xml"));
    QDir().mkpath(pasta);
    QStringList arquivos;
    arquivos.reserve(kArquivos);
    for (int i = 0; i < kArquivos; ++i) {
        QByteArray xml = modelo;
        // a note of its own (number and identity) and a spread of NCMs, as in a real folder
        xml.replace(id, "NFe352405123456780001955500100" + QByteArray::number(i + 1).rightJustified(8, '0') +
                            "1000086380");
        xml.replace("<nNF>1234</nNF>", "<nNF>" + QByteArray::number(i + 1) + "</nNF>");
        xml.replace("<NCM>04029900</NCM>",
                    "<NCM>0402" + QByteArray::number(i % 300).rightJustified(4, '0') + "</NCM>");
        const QString nome =
            QDir(pasta).filePath(QStringLiteral("nfe%1.xml").arg(i, 5, 10, QLatin1Char('0')));
        QFile f(nome);
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size()) return 1;
        arquivos << nome;
    }
    std::printf("%d files of about %lld bytes, 10 items each; %d processors\n", kArquivos,
                static_cast<long long>(modelo.size()), QThread::idealThreadCount());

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
    std::printf("analise ratio: %.2f\n", melhorRef / melhorAnalise);
    return 0;
}
