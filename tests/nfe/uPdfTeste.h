#pragma once
// Reading back the PDFs of the fiscal documents with real tools: the text (pdftotext), the page
// count and size (pdfinfo) and the barcodes found by a real reader (pdftoppm, then zbarimg).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

inline QString Executar(const QString &programa, const QStringList &args, int *codigo = nullptr)
{
    QProcess p;
    p.start(programa, args);
    p.waitForFinished(120000);
    if (codigo) *codigo = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline bool TemFerramentas()
{
    for (const char *f : {"pdftotext", "pdftoppm", "pdfinfo", "zbarimg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(f)).isEmpty()) return false;
    return true;
}

// pdfinfo's "Pages" and "Page size" lines.
inline int PaginasPdf(const QString &pdf, QString *tamanho = nullptr)
{
    const QString info = Executar(QStringLiteral("pdfinfo"), {pdf});
    if (tamanho)
        *tamanho = QRegularExpression(QStringLiteral("Page size:\\s+([^\\n]+)")).match(info).captured(1);
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Every code zbarimg finds on the pages rendered at 200 dpi, as "TYPE:data" lines.
inline QStringList LerCodigos(const QTemporaryDir &dir, const QString &pdf)
{
    const QString base = dir.filePath(QStringLiteral("pagina"));
    Executar(QStringLiteral("pdftoppm"),
             {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"), pdf, base});
    QStringList codigos;
    const QStringList pngs =
        QDir(dir.path()).entryList({QStringLiteral("pagina*.png")}, QDir::Files, QDir::Name);
    for (const QString &png : pngs) {
        const QString saida =
            Executar(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), dir.filePath(png)});
        codigos += saida.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QFile::remove(dir.filePath(png));
    }
    return codigos;
}

inline QString SemEspacos(QString s)
{
    return s.remove(QRegularExpression(QStringLiteral("\\s")));
}
