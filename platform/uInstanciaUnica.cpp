#include "uInstanciaUnica.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

TInstanciaUnica::TInstanciaUnica(const QString &nome)
{
    // Per user, like a session-wide named object: the lock lives in the user's runtime folder
    // (or the temp folder) and is released by the system when the process ends.
    QString pasta = qEnvironmentVariable("ZUVO_PASTA_INSTANCIA");
    if (pasta.isEmpty()) pasta = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (pasta.isEmpty()) pasta = QDir::tempPath();
    m_caminho = QDir(pasta).filePath(nome + QStringLiteral(".lock"));
    m_trava = std::make_unique<QLockFile>(m_caminho);
    m_trava->setStaleLockTime(0); // never taken over while its owner lives
    if (m_trava->tryLock(0)) {
        m_resultado = TResultadoInstancia::Primeira;
        return;
    }
    switch (m_trava->error()) {
    case QLockFile::LockFailedError:
        m_resultado = TResultadoInstancia::JaExecutando;
        break;
    default:
        m_resultado = TResultadoInstancia::SemGuarda;
        break;
    }
}

TInstanciaUnica::~TInstanciaUnica() = default;
