// The stopwatch text and the settings file.
#include "platform/uCrypt.h"
#include "platform/uImplantacao.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Each case pairs milliseconds with the expected hours:minutes:seconds:milliseconds text. 3723004
// is 3600000 + 120000 + 3000 + 4, so it gives 01:02:03:04. The last part keeps at least two
// digits: 4 ms shows as "04" and 7 ms as "07", while 250 and 999 show all three. 359999999 gives
// 99:59:59:999, the largest case here.
TEST(Sessao, FormataTempo)
{
    const struct {
        qint32 ms;
        const char *texto;
    } casos[] = {{3723004, "01:02:03:04"},   {5250, "00:00:05:250"},  {5007, "00:00:05:07"},
                 {0, "00:00:00:00"},         {59999, "00:00:59:999"}, {36000000, "10:00:00:00"},
                 {359999999, "99:59:59:999"}};
    for (const auto &c : casos)
        EXPECT_EQ(FormataTempo(c.ms), QString::fromLatin1(c.texto)) << c.ms;
}

// ---- settings file ------------------------------------------------------------------------------------

class Config : public ::testing::Test
{
protected:
    // The deployment settings are saved first so TearDown can put them back. pastaPrograma is
    // pointed at the fresh temporary folder before InicializarSessao runs. Because ler reads
    // Config.ini from that folder, the tests rely on ArquivoConfig() landing there.
    void SetUp() override
    {
        anterior = Implantacao();
        ASSERT_TRUE(programa.isValid());
        Implantacao().pastaPrograma = programa.path();
        InicializarSessao();
    }
    void TearDown() override { Implantacao() = anterior; }
    // A new QSettings on each call reads what is on disk now. A missing key yields an empty
    // string, which is how the tests check that user or senha was left out of the file.
    QString ler(const QString &chave) const
    {
        QSettings ini(programa.filePath(QStringLiteral("Config.ini")), QSettings::IniFormat);
        return ini.value(QStringLiteral("Config/") + chave).toString();
    }
    // Config.ini's mode (owner, group, others) in octal.
    static int modoArquivo()
    {
        // Qt keeps the owner bits at 0x4000/0x2000/0x1000, the user bits at 0x400..0x100 (not used
        // here), the group bits at 0x40..0x10 and the others bits at 0x4..0x1. Each triple is
        // shifted down and packed. ReadOwner|WriteOwner is 0x6000, so (0x6000 >> 12) & 7 is 6, and
        // 6 shifted left by 6 gives 0600.
        const int p = int(QFileInfo(ArquivoConfig()).permissions());
        return ((p >> 12) & 7) << 6 | ((p >> 4) & 7) << 3 | (p & 7);
    }
    TImplantacao anterior;
    QTemporaryDir programa;
};

TEST_F(Config, SemArquivoNadaMuda)
{
    vgConfig.pathArq = QStringLiteral("/antes");
    // With no Config.ini in the new folder, LerConfig must leave the in-memory value as it was and
    // must not create the file.
    LerConfig();
    EXPECT_EQ(vgConfig.pathArq, QStringLiteral("/antes"));
    EXPECT_FALSE(QFileInfo::exists(ArquivoConfig()));
}

TEST_F(Config, LoginLembradoSemCofreGuardaSoOUsuario)
{
    TConfig cfg;
    cfg.pathArq = QStringLiteral("/dados/arquivos/");
    cfg.lembrarLogin = QStringLiteral("S");
    cfg.user = QStringLiteral("11222333000181");
    cfg.senha = QStringLiteral("s3nh@ 'x'");
    ASSERT_TRUE(GravaConfig(cfg));
    EXPECT_EQ(ler(QStringLiteral("pathArq")), QStringLiteral("/dados/arquivos")); // one separator dropped
    EXPECT_EQ(ler(QStringLiteral("senha")), QString());
    // The stale "antes" is set first, so the check at the end proves that LerConfig clears the
    // password rather than leaving it untouched.
    vgConfig.senha = QStringLiteral("antes");
    LerConfig();
    EXPECT_EQ(vgConfig.pathArq, QStringLiteral("/dados/arquivos"));
    EXPECT_EQ(vgConfig.lembrarLogin, QStringLiteral("S"));
    EXPECT_EQ(vgConfig.user, cfg.user);
    EXPECT_EQ(vgConfig.senha, QString());
}

TEST_F(Config, SemLembrarGravaUsuarioESenhaVazios)
{
    TConfig cfg;
    cfg.pathArq = QStringLiteral("/a");
    cfg.lembrarLogin = QStringLiteral("S");
    cfg.user = QStringLiteral("123");
    cfg.senha = QStringLiteral("x");
    ASSERT_TRUE(GravaConfig(cfg));
    // The second write, with lembrarLogin "N", must blank the user and password that the first
    // write stored.
    cfg.lembrarLogin = QStringLiteral("N");
    ASSERT_TRUE(GravaConfig(cfg));
    EXPECT_EQ(ler(QStringLiteral("user")), QString());
    EXPECT_EQ(ler(QStringLiteral("senha")), QString());
    EXPECT_EQ(ler(QStringLiteral("lembrarLogin")), QStringLiteral("N"));
    vgConfig.user = QStringLiteral("antes");
    LerConfig();
    EXPECT_EQ(vgConfig.user, QStringLiteral("antes")); // not read when the login is not remembered
}

// No credential store answers in these tests (the test main points the session bus at nothing):
// the password is not remembered at all, the user is told so once, and the file, the owner's
// alone, holds nothing that leads back to the password.
TEST_F(Config, SemCofreASenhaNaoFicaNoArquivo)
{
    // A file another version left readable by everybody.
    {
        QFile f(ArquivoConfig());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Config]\npathArq=/x\n");
        f.close();
        // Mode 0644 makes the file readable by group and others, so the later checks for 0600 show
        // that GravaConfig narrows the mode of an existing file.
        ASSERT_TRUE(
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    TConfig cfg;
    cfg.lembrarLogin = QStringLiteral("S");
    cfg.user = QStringLiteral("11222333000181");
    int avisos = 0;
    for (const QString &senha : {QStringLiteral("ção€"), QString::fromUtf8("chave🔑"), QStringLiteral("x")}) {
        SCOPED_TRACE(senha.toStdString());
        cfg.senha = senha;
        QString aviso;
        ASSERT_TRUE(GravaConfig(cfg, &aviso));
        // Notices are counted across the three writes. Only one of them may carry a notice, so the
        // user is not told again on each save.
        if (!aviso.isEmpty()) {
            ++avisos;
            EXPECT_EQ(aviso,
                      QStringLiteral("O cofre de senhas do sistema não está disponível: o usuário do login "
                                     "foi lembrado, mas a senha não foi guardada e deve ser digitada a "
                                     "cada entrada."));
        }
        EXPECT_EQ(modoArquivo(), 0600);
        EXPECT_EQ(ler(QStringLiteral("user")), cfg.user);
        EXPECT_EQ(ler(QStringLiteral("senha")), QString());
        // The raw file is searched for the password's UTF-8 bytes, which the key lookup alone
        // would miss if they sat under some other key.
        QFile f(ArquivoConfig());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray conteudo = f.readAll();
        EXPECT_FALSE(conteudo.contains(senha.toUtf8()));
        EXPECT_FALSE(conteudo.contains(QByteArrayLiteral("Z2:")));
        vgConfig.senha = QStringLiteral("antes");
        LerConfig();
        EXPECT_EQ(vgConfig.user, cfg.user);
        EXPECT_EQ(vgConfig.senha, QString());
    }
    EXPECT_EQ(avisos, 1);
    // Nothing to remember, or nothing remembered: no notice; a new file is the owner's too.
    for (const char *lembrar : {"S", "N"}) {
        // The file is removed first, so the 0600 check covers a freshly created file. With "S" the
        // password is empty and with "N" it is "x"; neither may produce a notice.
        QFile::remove(ArquivoConfig());
        cfg.lembrarLogin = QString::fromLatin1(lembrar);
        cfg.senha = QString::fromLatin1(*lembrar == 'S' ? "" : "x");
        QString aviso;
        ASSERT_TRUE(GravaConfig(cfg, &aviso));
        EXPECT_EQ(aviso, QString()) << lembrar;
        EXPECT_EQ(modoArquivo(), 0600) << lembrar;
    }
}

// A password an older version left in the file (either form) is offered this once and taken out.
TEST_F(Config, SenhaDeixadaNoArquivoEhLidaUmaVezERetirada)
{
    // The same password is stored once by Crypt with key "C" and once by EmbaralharSenha, and
    // LerConfig must decode either form.
    for (const QString &guardada : {Crypt(QStringLiteral("C"), QStringLiteral("ação é~")),
                                    EmbaralharSenha(QStringLiteral("ação é~"))}) {
        SCOPED_TRACE(guardada.toStdString());
        QFile f(ArquivoConfig());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Config]\npathArq=/x\nlembrarLogin=S\nuser=123\nsenha=" + guardada.toLatin1() + "\n");
        f.close();
        // Readable by others, so the 0600 check below shows that the rewrite which removes the
        // password also narrows the mode.
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        LerConfig();
        EXPECT_EQ(vgConfig.user, QStringLiteral("123"));
        EXPECT_EQ(vgConfig.senha, QStringLiteral("ação é~"));
        EXPECT_EQ(ler(QStringLiteral("senha")), QString());
        EXPECT_EQ(ler(QStringLiteral("user")), QStringLiteral("123"));
        EXPECT_EQ(modoArquivo(), 0600);
        // A second read finds no password: the first LerConfig took it out of the file, and no
        // credential store answers here to give it back.
        LerConfig();
        EXPECT_EQ(vgConfig.senha, QString());
    }
}

TEST_F(Config, SenhaDeDoisDigitosFalhaAoLer)
{
    QFile f(ArquivoConfig());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A two-character value under lembrarLogin "S" must make LerConfig throw EErroConfig instead
    // of returning an empty password.
    f.write("[Config]\npathArq=/x\nlembrarLogin=S\nuser=1\nsenha=A5\n");
    f.close();
    try {
        LerConfig();
        FAIL() << "sem erro";
    } catch (const EErroConfig &e) {
        EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("Erro ao ler arquivo de configuração. ")))
            << e.Mensagem().toStdString();
        // The message must carry some detail after the fixed prefix, not the prefix alone.
        EXPECT_GT(e.Mensagem().size(), QStringLiteral("Erro ao ler arquivo de configuração. ").size());
    }
    // With lembrarLogin "N" the bad value is never decoded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Config]\npathArq=/x\nlembrarLogin=N\nsenha=A5\n");
    f.close();
    EXPECT_NO_THROW(LerConfig());
    EXPECT_EQ(vgConfig.pathArq, QStringLiteral("/x"));
}

TEST_F(Config, GravarQuandoNaoDaFalhaComMensagem)
{
    // Writing onto a folder fails, and GravaConfig reports this by throwing EErroConfig instead of
    // returning false.
    ASSERT_TRUE(QDir().mkdir(ArquivoConfig())); // a folder where the file should be
    TConfig cfg;
    cfg.pathArq = QStringLiteral("/x");
    try {
        GravaConfig(cfg);
        FAIL() << "sem erro";
    } catch (const EErroConfig &e) {
        EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("Erro ao gravar arquivo de configuração. ")))
            << e.Mensagem().toStdString();
    }
}

} // namespace
