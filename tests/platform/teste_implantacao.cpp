/*
 * Checks the mapping from a program's folder to its settings folder. /usr/bin and /usr/local/bin,
 * with or without a trailing slash, map to zuvo-contador under XDG_CONFIG_HOME. Any other folder
 * maps to itself, including look-alikes such as /usrx/bin and /tmp/usr/bin. XDG_CONFIG_HOME points
 * at a temporary folder during the test and is restored at the end.
 */
#include "platform/uImplantacao.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// An installed program keeps its settings in the user's configuration folder; a copy unpacked
// anywhere else keeps them beside itself.
TEST(Implantacao, PastaDoProgramaInstaladoEOutraPastaDoUsuario)
{
    QTemporaryDir casa;
    ASSERT_TRUE(casa.isValid());
    const QByteArray antes = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", casa.path().toUtf8());
    const QString doUsuario = QDir(casa.path()).filePath(QStringLiteral("zuvo-contador"));
    const struct {
        const char *executavel;
        bool instalado;
    } casos[] = {
        {"/usr/bin", true},        {"/usr/local/bin", true}, {"/usr/bin/", true},     {"/opt/zuvo", false},
        {"/home/ana/zuvo", false}, {"/usrx/bin", false},     {"/tmp/usr/bin", false},
    };
    for (const auto &c : casos) {
        const QString pasta = QString::fromLatin1(c.executavel);
        const QString obtida = PastaProgramaPara(pasta);
        EXPECT_EQ(obtida, c.instalado ? doUsuario : pasta) << c.executavel;
    }
    const QFileInfo info(doUsuario);
    EXPECT_TRUE(info.isDir());
    // The user folder exists after the calls and gives group and others no access: masking these
    // six permission bits must leave nothing set.
    EXPECT_EQ(info.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    if (antes.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", antes);
}
