#pragma once
// The folder of NF-e files the analysis benchmarks run over: the CRT 3 fixture with its three
// items repeated up to ten, each file a note of its own (number and identity) and a spread of
// 300 NCMs, as in a real folder. Header-only: each benchmark program includes it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

namespace PastaDeNotas
{

// The model text (about 12 kB, 10 items); empty when the fixture is missing or changed.
inline QByteArray Modelo()
{
    QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/nfe_crt3.xml"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray xml = f.readAll();
    const qsizetype ini = xml.indexOf("<det ");
    const qsizetype fim = xml.lastIndexOf("</det>") + 6;
    const QByteArray dets = xml.mid(ini, fim - ini);
    const QByteArray primeiro = dets.left(dets.indexOf("</det>") + 6);
    xml.replace(ini, fim - ini, dets + dets + dets + primeiro);
    if (!xml.contains("NFe35240512345678000195550010000012341000086380")) return {};
    return xml;
}

// Writes n files into pasta (created when missing). False when a file cannot be written.
inline bool Gerar(const QString &pasta, int n)
{
    const QByteArray modelo = Modelo();
    if (modelo.isEmpty()) {
        std::fprintf(stderr, "fixture nfe_crt3.xml not found or changed\n");
        return false;
    }
    const QByteArray id = "NFe35240512345678000195550010000012341000086380";
    QDir().mkpath(pasta);
    const int digitos = n > 100000 ? 7 : n > 10000 ? 6 : 5;
    for (int i = 0; i < n; ++i) {
        QByteArray xml = modelo;
        xml.replace(id, "NFe352405123456780001955500100" + QByteArray::number(i + 1).rightJustified(8, '0') +
                            "1000086380");
        xml.replace("<nNF>1234</nNF>", "<nNF>" + QByteArray::number(i + 1) + "</nNF>");
        xml.replace("<NCM>04029900</NCM>",
                    "<NCM>0402" + QByteArray::number(i % 300).rightJustified(4, '0') + "</NCM>");
        QFile f(QDir(pasta).filePath(QStringLiteral("nfe%1.xml").arg(i, digitos, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size()) return false;
    }
    return true;
}

} // namespace PastaDeNotas
