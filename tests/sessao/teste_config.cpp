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
    void SetUp() override
    {
        anterior = Implantacao();
        ASSERT_TRUE(programa.isValid());
        Implantacao().pastaPrograma = programa.path();
        InicializarSessao();
    }
    void TearDown() override { Implantacao() = anterior; }
    QString ler(const QString &chave) const
    {
        QSettings ini(programa.filePath(QStringLiteral("Config.ini")), QSettings::IniFormat);
        return ini.value(QStringLiteral("Config/") + chave).toString();
    }
    TImplantacao anterior;
    QTemporaryDir programa;
};

TEST_F(Config, SemArquivoNadaMuda)
{
    vgConfig.pathArq = QStringLiteral("/antes");
    LerConfig();
    EXPECT_EQ(vgConfig.pathArq, QStringLiteral("/antes"));
    EXPECT_FALSE(QFileInfo::exists(ArquivoConfig()));
}

TEST_F(Config, LoginLembradoVoltaDecodificado)
{
    TConfig cfg;
    cfg.pathArq = QStringLiteral("/dados/arquivos/");
    cfg.lembrarLogin = QStringLiteral("S");
    cfg.user = QStringLiteral("11222333000181");
    cfg.senha = QStringLiteral("s3nh@ 'x'");
    ASSERT_TRUE(GravaConfig(cfg));
    EXPECT_EQ(ler(QStringLiteral("pathArq")), QStringLiteral("/dados/arquivos")); // one separator dropped
    EXPECT_NE(ler(QStringLiteral("senha")), cfg.senha);
    LerConfig();
    EXPECT_EQ(vgConfig.pathArq, QStringLiteral("/dados/arquivos"));
    EXPECT_EQ(vgConfig.lembrarLogin, QStringLiteral("S"));
    EXPECT_EQ(vgConfig.user, cfg.user);
    EXPECT_EQ(vgConfig.senha, cfg.senha);
}

TEST_F(Config, SemLembrarGravaUsuarioESenhaVazios)
{
    TConfig cfg;
    cfg.pathArq = QStringLiteral("/a");
    cfg.lembrarLogin = QStringLiteral("S");
    cfg.user = QStringLiteral("123");
    cfg.senha = QStringLiteral("x");
    ASSERT_TRUE(GravaConfig(cfg));
    cfg.lembrarLogin = QStringLiteral("N");
    ASSERT_TRUE(GravaConfig(cfg));
    EXPECT_EQ(ler(QStringLiteral("user")), QString());
    EXPECT_EQ(ler(QStringLiteral("senha")), QString());
    EXPECT_EQ(ler(QStringLiteral("lembrarLogin")), QStringLiteral("N"));
    vgConfig.user = QStringLiteral("antes");
    LerConfig();
    EXPECT_EQ(vgConfig.user, QStringLiteral("antes")); // not read when the login is not remembered
}

TEST_F(Config, DuasGravacoesDaMesmaSenhaDiferem)
{
    TConfig cfg;
    cfg.lembrarLogin = QStringLiteral("S");
    cfg.senha = QStringLiteral("mesma senha");
    QSet<QString> textos;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(GravaConfig(cfg));
        const QString t = ler(QStringLiteral("senha"));
        EXPECT_EQ(DesembaralharSenha(t), cfg.senha);
        textos.insert(t);
    }
    EXPECT_GT(textos.size(), 1);
}

// No credential store answers in these tests (the test main points the session bus at nothing):
// the password stays in the file, in the form where every character comes back.
TEST_F(Config, SemCofreSenhaFicaNoArquivoInteira)
{
    TConfig cfg;
    cfg.lembrarLogin = QStringLiteral("S");
    cfg.user = QStringLiteral("11222333000181");
    for (const QString &senha : {QStringLiteral("ção€"), QString::fromUtf8("chave🔑"), QStringLiteral("x")}) {
        cfg.senha = senha;
        ASSERT_TRUE(GravaConfig(cfg));
        EXPECT_TRUE(ler(QStringLiteral("senha")).startsWith(QStringLiteral("Z2:")));
        vgConfig.senha.clear();
        LerConfig();
        EXPECT_EQ(vgConfig.user, cfg.user);
        EXPECT_EQ(vgConfig.senha, senha);
    }
}

TEST_F(Config, SenhaNaFormaAntigaAindaLida)
{
    QFile f(ArquivoConfig());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Config]\npathArq=/x\nlembrarLogin=S\nuser=123\nsenha=" +
            Crypt(QStringLiteral("C"), QStringLiteral("ação é~")).toLatin1() + "\n");
    f.close();
    LerConfig();
    EXPECT_EQ(vgConfig.user, QStringLiteral("123"));
    EXPECT_EQ(vgConfig.senha, QStringLiteral("ação é~"));
}

TEST_F(Config, SenhaDeDoisDigitosFalhaAoLer)
{
    QFile f(ArquivoConfig());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Config]\npathArq=/x\nlembrarLogin=S\nuser=1\nsenha=A5\n");
    f.close();
    try {
        LerConfig();
        FAIL() << "sem erro";
    } catch (const EErroConfig &e) {
        EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("Erro ao ler arquivo de configuração. ")))
            << e.Mensagem().toStdString();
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
