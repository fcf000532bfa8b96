#include "uConfig.h"

#include "platform/uArquivoComum.h"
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

// Set once the user was told that the password could not be remembered, so that he is told once.
const QString kAvisoSemCofre = QStringLiteral("avisoSemCofre");

// True when the store keeps (or, for an empty password, no longer keeps) the user's password.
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
                // Left in the file by an older version, scrambled with the key every copy of the
                // program carries: offered this once, moved to the store when one answers, and
                // taken out of the file either way.
                vgConfig.senha = DesembaralharSenha(guardada);
                guardarNoCofre(vgConfig.user, vgConfig.senha);
                ReservarAoDono(arquivo);
                ini.setValue(QStringLiteral("senha"), QString());
                ini.sync();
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

bool GravaConfig(TConfig cfg, QString *pAviso)
{
    if (pAviso) pAviso->clear();
    // Dropping one trailing separator; a bare root ("/") stays as it is.
    if (cfg.pathArq.size() > 1 &&
        (cfg.pathArq.endsWith(QLatin1Char('/')) || cfg.pathArq.endsWith(QDir::separator())))
        cfg.pathArq.chop(1);
    const QString arquivo = ArquivoConfig();
    try {
        // The owner's alone before the first byte is written (and kept so by the rewrite).
        ReservarAoDono(arquivo);
        QSettings ini(arquivo, QSettings::IniFormat);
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
        // The file never holds a password: without a store only the user name is remembered.
        ini.setValue(QStringLiteral("user"), lembrar ? cfg.user : QString());
        ini.setValue(QStringLiteral("senha"), QString());
        if (lembrar && guardarNoCofre(cfg.user, cfg.senha)) {
            ini.remove(kAvisoSemCofre);
        } else if (lembrar && !cfg.senha.isEmpty() &&
                   ini.value(kAvisoSemCofre).toString() != QLatin1String("S")) {
            ini.setValue(kAvisoSemCofre, QStringLiteral("S"));
            if (pAviso)
                *pAviso =
                    QStringLiteral("O cofre de senhas do sistema não está disponível: o usuário do login "
                                   "foi lembrado, mas a senha não foi guardada e deve ser digitada a "
                                   "cada entrada.");
        }
        ini.endGroup();
        ini.sync();
        ReservarAoDono(arquivo);
        if (ini.status() != QSettings::NoError)
            throw std::runtime_error(QStringLiteral("Não foi possível gravar %1").arg(arquivo).toStdString());
    } catch (const std::exception &e) {
        if (pAviso) pAviso->clear();
        throw EErroConfig(QStringLiteral("Erro ao gravar arquivo de configuração. ") +
                          QString::fromUtf8(e.what()));
    }
    return true;
}
