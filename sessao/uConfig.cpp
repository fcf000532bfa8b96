#include "uConfig.h"

#include "platform/uCofreSenhas.h"
#include "platform/uCrypt.h"
#include "platform/uImplantacao.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace
{

// Name the remembered passwords go under in the system's credential store (one per user).
const QString kServicoCofre = QStringLiteral("Interface Zuvo Contador");

// Where no store runs, the password stays in the file (EmbaralharSenha); true when it went to the
// store and the file keeps only the user name.
bool guardarNoCofre(const QString &pUsuario, const QString &pSenha)
{
    if (pUsuario.isEmpty()) return false;
    QString erro;
    if (pSenha.isEmpty()) return TCofreSenhas::Apagar(kServicoCofre, pUsuario, erro) == TResultadoCofre::Ok;
    return TCofreSenhas::Gravar(kServicoCofre, pUsuario, pSenha, erro) == TResultadoCofre::Ok;
}

} // namespace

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
            const QString guardada = ini.value(QStringLiteral("senha"), QString()).toString();
            if (!guardada.isEmpty()) {
                // Still in the file: written before the store was used, or where none ran. Moved
                // to the store once one answers.
                vgConfig.senha = DesembaralharSenha(guardada);
                if (guardarNoCofre(vgConfig.user, vgConfig.senha)) {
                    ini.setValue(QStringLiteral("senha"), QString());
                    ini.sync();
                }
            } else {
                QString senha, erro;
                if (vgConfig.user.isEmpty() ||
                    TCofreSenhas::Ler(kServicoCofre, vgConfig.user, senha, erro) != TResultadoCofre::Ok)
                    senha.clear();
                vgConfig.senha = senha;
            }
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
        // The password remembered for another user (or no longer remembered) leaves the store.
        const QString anterior = ini.value(QStringLiteral("user"), QString()).toString();
        const bool lembrar = cfg.lembrarLogin == QLatin1String("S");
        if (!anterior.isEmpty() && (!lembrar || anterior != cfg.user)) {
            QString erro;
            TCofreSenhas::Apagar(kServicoCofre, anterior, erro);
        }
        ini.setValue(QStringLiteral("pathArq"), cfg.pathArq);
        ini.setValue(QStringLiteral("lembrarLogin"), cfg.lembrarLogin);
        if (lembrar) {
            ini.setValue(QStringLiteral("user"), cfg.user);
            ini.setValue(QStringLiteral("senha"),
                         guardarNoCofre(cfg.user, cfg.senha) ? QString() : EmbaralharSenha(cfg.senha));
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
