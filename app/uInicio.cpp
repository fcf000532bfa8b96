#include "uInicio.h"

#include <QDir>
#include <QFile>

QString CaminhoBancoTemporario() { return QDir::current().filePath(QStringLiteral("dados.db")); }

void RemoverBancoTemporario()
{
    // A locked or protected file must not stop the program: the failure is swallowed.
    const QString caminho = CaminhoBancoTemporario();
    if (QFile::exists(caminho))
        QFile::remove(caminho);
}
