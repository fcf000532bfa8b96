// The remembered password in a real credential store: a Secret Service (the keyring daemon) on a
// private session bus, with its keyrings in a temporary home, so the developer's own is never
// touched. The outer test starts that bus and runs this program again inside it.
#include "platform/uCofreSenhas.h"
#include "platform/uCrypt.h"
#include "platform/uImplantacao.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString kServico = QStringLiteral("Interface Zuvo Contador");

// Runs inside the private bus only.
void verificarCofreReal()
{
    TImplantacao anterior = Implantacao();
    QTemporaryDir programa;
    ASSERT_TRUE(programa.isValid());
    Implantacao().pastaPrograma = programa.path();
    InicializarSessao();
    auto ler = [&](const QString &chave) {
        QSettings ini(ArquivoConfig(), QSettings::IniFormat);
        return ini.value(QStringLiteral("Config/") + chave).toString();
    };
    QString senha, erro;

    // The store itself: written, read back whole, removed.
    const QString especial = QString::fromUtf8("ção€ 🔑");
    ASSERT_EQ(TCofreSenhas::Gravar(kServico, QStringLiteral("teste"), especial, erro), TResultadoCofre::Ok)
        << erro.toStdString();
    ASSERT_EQ(TCofreSenhas::Ler(kServico, QStringLiteral("teste"), senha, erro), TResultadoCofre::Ok);
    EXPECT_EQ(senha, especial);
    EXPECT_EQ(TCofreSenhas::Apagar(kServico, QStringLiteral("teste"), erro), TResultadoCofre::Ok);
    EXPECT_EQ(TCofreSenhas::Ler(kServico, QStringLiteral("teste"), senha, erro),
              TResultadoCofre::NaoEncontrado);

    // A password of an older Config.ini is moved to the store once: the file keeps the user only.
    {
        QFile f(ArquivoConfig());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Config]\npathArq=/x\nlembrarLogin=S\nuser=11222333000181\nsenha=" +
                Crypt(QStringLiteral("C"), QStringLiteral("antiga ç")).toLatin1() + "\n");
    }
    LerConfig();
    EXPECT_EQ(vgConfig.senha, QStringLiteral("antiga ç"));
    EXPECT_EQ(ler(QStringLiteral("senha")), QString());
    EXPECT_EQ(ler(QStringLiteral("user")), QStringLiteral("11222333000181"));
    ASSERT_EQ(TCofreSenhas::Ler(kServico, QStringLiteral("11222333000181"), senha, erro),
              TResultadoCofre::Ok);
    EXPECT_EQ(senha, QStringLiteral("antiga ç"));
    vgConfig.senha.clear();
    LerConfig();
    EXPECT_EQ(vgConfig.senha, QStringLiteral("antiga ç"));

    // Remembered from now on: the store holds it, the file never does.
    TConfig cfg;
    cfg.lembrarLogin = QStringLiteral("S");
    cfg.user = QStringLiteral("11222333000181");
    cfg.senha = especial;
    ASSERT_TRUE(GravaConfig(cfg));
    EXPECT_EQ(ler(QStringLiteral("senha")), QString());
    vgConfig.senha.clear();
    LerConfig();
    EXPECT_EQ(vgConfig.senha, especial);

    // Another user: the first one's password leaves the store.
    cfg.user = QStringLiteral("99888777000100");
    cfg.senha = QStringLiteral("outra");
    ASSERT_TRUE(GravaConfig(cfg));
    EXPECT_EQ(TCofreSenhas::Ler(kServico, QStringLiteral("11222333000181"), senha, erro),
              TResultadoCofre::NaoEncontrado);
    // Not remembered any more: nothing left in the store or the file.
    cfg.lembrarLogin = QStringLiteral("N");
    ASSERT_TRUE(GravaConfig(cfg));
    EXPECT_EQ(TCofreSenhas::Ler(kServico, QStringLiteral("99888777000100"), senha, erro),
              TResultadoCofre::NaoEncontrado);
    EXPECT_EQ(ler(QStringLiteral("senha")), QString());
    Implantacao() = anterior;
}

TEST(CofreReal, SenhaLembradaNoCofreDoSistema)
{
    if (qEnvironmentVariableIsSet("ZUVO_COFRE_REAL")) {
        verificarCofreReal();
        return;
    }
    const QString barramento = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString chaveiro = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (barramento.isEmpty() || chaveiro.isEmpty())
        GTEST_SKIP() << "dbus-run-session ou gnome-keyring-daemon ausente";
    QTemporaryDir casa;
    ASSERT_TRUE(casa.isValid());
    QFile::setPermissions(casa.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    amb.insert(QStringLiteral("HOME"), casa.path());
    amb.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("dados")));
    amb.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
    amb.insert(QStringLiteral("XDG_RUNTIME_DIR"), casa.path());
    amb.insert(QStringLiteral("ZUVO_COFRE_REAL"), QStringLiteral("1"));
    amb.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess p;
    p.setProcessEnvironment(amb);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The daemon unlocks (creating) the login keyring with the password on its input, then the
    // same program runs this test alone on that bus.
    p.start(barramento, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("printf teste | \"$1\" --unlock --components=secrets >/dev/null && "
                                        "exec \"$2\" --gtest_filter=CofreReal.*"),
                         QStringLiteral("sh"), chaveiro, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString saida = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("[  PASSED  ] 1 test"))) << saida.toStdString();
    EXPECT_FALSE(saida.contains(QStringLiteral("SKIPPED"))) << saida.toStdString();
}

} // namespace
