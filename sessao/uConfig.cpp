#include "uConfig.h"

#include "platform/uCrypt.h"
#include "platform/uImplantacao.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

QString ArquivoConfig()
{
    return QDir(PastaPrograma()).filePath(QStringLiteral("Config.ini"));
}

void LerConfig()
{
    const QString arquivo = ArquivoConfig();
    if (!QFileInfo::exists(arquivo)) return;
    try {
        QSettings ini(arquivo, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw std::runtime_error(QStringLiteral("Não foi possível ler %1").arg(arquivo).toStdString());
        ini.beginGroup(QStringLiteral("Config"));
        vgConfig.pathArq = ini.value(QStringLiteral("pathArq"), QString()).toString();
        vgConfig.lembrarLogin = ini.value(QStringLiteral("lembrarLogin"), QStringLiteral("N")).toString();
        if (vgConfig.lembrarLogin == QLatin1String("S")) {
            vgConfig.user = ini.value(QStringLiteral("user"), QString()).toString();
            vgConfig.senha =
                Crypt(QStringLiteral("D"), ini.value(QStringLiteral("senha"), QString()).toString());
        }
        ini.endGroup();
    } catch (const std::exception &e) {
        throw EErroConfig(QStringLiteral("Erro ao ler arquivo de configuração. ") +
                          QString::fromUtf8(e.what()));
    }
}

bool GravaConfig(TConfig cfg)
{
    // Dropping one trailing separator; a bare root ("/") stays as it is.
    if (cfg.pathArq.size() > 1 &&
        (cfg.pathArq.endsWith(QLatin1Char('/')) || cfg.pathArq.endsWith(QDir::separator())))
        cfg.pathArq.chop(1);
    try {
        QSettings ini(ArquivoConfig(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Config"));
        ini.setValue(QStringLiteral("pathArq"), cfg.pathArq);
        ini.setValue(QStringLiteral("lembrarLogin"), cfg.lembrarLogin);
        if (cfg.lembrarLogin == QLatin1String("S")) {
            ini.setValue(QStringLiteral("user"), cfg.user);
            ini.setValue(QStringLiteral("senha"), Crypt(QStringLiteral("C"), cfg.senha));
        } else {
            ini.setValue(QStringLiteral("user"), QString());
            ini.setValue(QStringLiteral("senha"), QString());
        }
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw std::runtime_error(
                QStringLiteral("Não foi possível gravar %1").arg(ArquivoConfig()).toStdString());
    } catch (const std::exception &e) {
        throw EErroConfig(QStringLiteral("Erro ao gravar arquivo de configuração. ") +
                          QString::fromUtf8(e.what()));
    }
    return true;
}
