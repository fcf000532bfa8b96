/*
 * Holds the one set of deployment values for the process and fills it in. Implantacao returns a
 * function-static instance created on first call. CarregarImplantacao overwrites its fields first
 * from the INI section and then from environment variables, so the environment wins. PastaPrograma
 * chooses the program folder from that instance or from the executable's location.
 */
#include "uImplantacao.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

TImplantacao &Implantacao()
{
    static TImplantacao valores;
    return valores;
}

QString PastaPrograma()
{
    const QString pasta = Implantacao().pastaPrograma;
    // An empty pastaPrograma means it was not set.
    return pasta.isEmpty() ? PastaProgramaPara(QCoreApplication::applicationDirPath()) : pasta;
}

QString PastaProgramaPara(const QString &pPastaExecutavel)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return pPastaExecutavel;
#else
    const QString limpa = QDir::cleanPath(pPastaExecutavel);
    // The check uses the cleaned path, but an accepted path is returned as given. "/usr/bin" leads
    // to the configuration folder; "/opt/app" comes back unchanged.
    if (!limpa.startsWith(QLatin1String("/usr/"))) return pPastaExecutavel;
    // Files left under /usr by a running program would outlive the package's removal, and are
    // not the user's to write anyway.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Fallback when Qt gives no writable configuration location.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    const QString pasta = QDir(base).filePath(QStringLiteral("zuvo-contador"));
    // Permissions are set only on a folder created here; an existing folder is left as it is. The
    // path is returned even if mkpath fails.
    if (!QFileInfo(pasta).isDir() && QDir().mkpath(pasta))
        QFile::setPermissions(pasta,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return pasta;
#endif
}

void CarregarImplantacao(const QString &arquivoIni)
{
    TImplantacao &v = Implantacao();
    // With no file, the defaults stay and the environment is still applied.
    if (!arquivoIni.isEmpty() && QFileInfo::exists(arquivoIni)) {
        QSettings ini(arquivoIni, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Implantacao"));
        // The current value is the default, so a missing key keeps it.
        v.servidorHost = ini.value(QStringLiteral("Host"), v.servidorHost).toString();
        v.servidorPorta = ini.value(QStringLiteral("Porta"), v.servidorPorta).toString();
        v.servidorBanco = ini.value(QStringLiteral("Banco"), v.servidorBanco).toString();
        v.servidorSchema = ini.value(QStringLiteral("Schema"), v.servidorSchema).toString();
        v.servidorUsuario = ini.value(QStringLiteral("Usuario"), v.servidorUsuario).toString();
        v.sslModo = ini.value(QStringLiteral("SslModo"), v.sslModo).toString();
        v.sslRaiz = ini.value(QStringLiteral("SslRaiz"), v.sslRaiz).toString();
        v.portalNFe = ini.value(QStringLiteral("PortalNFe"), v.portalNFe).toString();
        v.portalNFCe = ini.value(QStringLiteral("PortalNFCe"), v.portalNFCe).toString();
        ini.endGroup();
    }
    const auto env = [](const char *nome, QString &alvo) {
        const QByteArray valor = qgetenv(nome);
        // An empty variable counts as unset, so it cannot blank a value.
        if (!valor.isEmpty()) alvo = QString::fromUtf8(valor);
    };
    env("ZUVO_DB_HOST", v.servidorHost);
    env("ZUVO_DB_PORTA", v.servidorPorta);
    env("ZUVO_DB_BANCO", v.servidorBanco);
    env("ZUVO_DB_SCHEMA", v.servidorSchema);
    env("ZUVO_DB_USUARIO", v.servidorUsuario);
    env("ZUVO_DB_SENHA", v.servidorSenha);
    env("ZUVO_DB_SSLMODE", v.sslModo);
    env("ZUVO_DB_SSLRAIZ", v.sslRaiz);
    env("ZUVO_CHAVE_CRYPT", v.chaveCrypt);
    env("ZUVO_PORTAL_NFE", v.portalNFe);
    env("ZUVO_PORTAL_NFCE", v.portalNFCe);
}
