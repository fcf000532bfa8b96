#pragma once
// Spreadsheets and PDFs read back by readers that are not ours: openpyxl (through
// tests/support/ler_planilha.py) for XLSX, pdftotext for PDF.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// Debian's interpreter, where the distribution's openpyxl is installed (a python3 earlier on the
// search path may be another one).
inline QString PythonDoSistema()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

// The workbook as JSON ({"folhas": [{nome, congelado, larguras, linhas: [[{v, t, f, b}]]}],
// "formulas": bool}); an empty object with *erro set when the reader fails.
inline QJsonObject LerPlanilha(const QString &caminho, QString *erro = nullptr)
{
    QProcess p;
    p.start(PythonDoSistema(), {QStringLiteral(ZUVO_FONTE_DIR "/tests/support/ler_planilha.py"), caminho});
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (erro) *erro = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The text of a PDF, in its layout (pdftotext -layout).
inline QString TextoPdf(const QString &caminho)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), caminho, QStringLiteral("-")});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
