// Shared helpers and the settings file.
#include "app/uFunc.h"
#include "app/uGlobal.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uImplantacao.h"
#include "uTesteQt.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The output is hours, minutes and seconds, each in two digits, then the milliseconds: 3723004 ms
// = 3600000 + 120000 + 3000 + 4, giving "01:02:03:04". The millisecond part keeps at least two
// digits but is not padded to three, so 4 gives "04" and 250 gives "250".
TEST(Func, FormataTempo)
{
    const struct {
        qint32 ms;
        const char *texto;
    } casos[] = {{3723004, "01:02:03:04"}, {5250, "00:00:05:250"}, {5007, "00:00:05:07"}, {0, "00:00:00:00"},
                 {59999, "00:00:59:999"}, {36000000, "10:00:00:00"}, {359999999, "99:59:59:999"}};
    for (const auto &c : casos)
        EXPECT_EQ(FormataTempo(c.ms), QString::fromLatin1(c.texto)) << c.ms;
}

// Integers not in the table, such as 999 or 0, give "Não definido"; leading spaces are accepted,
// as " 100" shows.
TEST(Func, DescricaoStatus)
{
    const struct {
        const char *codigo;
        const char *texto;
    } casos[] = {{"100", "Autorizada"},       {"101", "Cancelada"},          {"102", "Inutilizada"},
                 {"105", "Em processamento"}, {"110", "Uso Denegado"},       {"150", "Aut. fora do prazo"},
                 {"999", "Não definido"},     {"0", "Não definido"},         {" 100", "Autorizada"}};
    for (const auto &c : casos)
        EXPECT_EQ(DescricaoStatus(QString::fromUtf8(c.codigo)), QString::fromUtf8(c.texto)) << c.codigo;
    // Text that is not an integer, including the empty string, a decimal and an exponent form,
    // throws std::invalid_argument instead of falling back to "Não definido".
    for (const char *ruim : {"", "abc", "10.5", "1e2"})
        EXPECT_THROW(DescricaoStatus(QString::fromLatin1(ruim)), std::invalid_argument) << ruim;
}

// Emission "T" gives "TERCEIROS" for every type tried, even an empty one, while emission "P" maps
// types 1 to 5 and 7. Everything else gives an empty string: type "6", lowercase "p", an empty
// emission and the zero-padded "01", so both values are compared as exact text.
TEST(Func, PastaTipoDocumento)
{
    const struct {
        const char *tipo, *emissao, *pasta;
    } casos[] = {{"1", "T", "TERCEIROS"}, {"4", "T", "TERCEIROS"}, {"", "T", "TERCEIROS"}, {"1", "P", "NFE"},
                 {"2", "P", "NFCE"},      {"3", "P", "CTE"},       {"4", "P", "EVENTOS"},  {"5", "P", "COMPLAINCE"},
                 {"7", "P", "NFSE"},      {"6", "P", ""},          {"1", "p", ""},         {"1", "", ""},
                 {"01", "P", ""}};
    for (const auto &c : casos)
        EXPECT_EQ(PastaTipoDocumento(QString::fromLatin1(c.tipo), QString::fromLatin1(c.emissao)),
                  QString::fromLatin1(c.pasta))
            << c.tipo << "/" << c.emissao;
}

// Only some accented letters are raised: à, ü and è stay lowercase, while ç, ã and the vowels with
// acute, circumflex or tilde shown here are raised. ASCII letters are raised, and digits and
// punctuation are kept.
TEST(Func, MaiusculaAcentos)
{
    const struct {
        const char *de, *para;
    } casos[] = {{"ação", "AÇÃO"},     {"à", "à"},           {"ü", "ü"},       {"è", "è"},
                 {"íóôõúéêâá", "ÍÓÔÕÚÉÊÂÁ"}, {"Abc 123 xyz!", "ABC 123 XYZ!"}, {"", ""}, {"ÇÃ", "ÇÃ"}};
    for (const auto &c : casos)
        EXPECT_EQ(MaiusculaAcentos(QString::fromUtf8(c.de)), QString::fromUtf8(c.para)) << c.de;
}

TEST(Func, CryptIdaEVolta)
{
    // The inputs cover a single character, non-ASCII text, quotes and backslashes, and a
    // 90-character string.
    for (const char *texto : {"a", "senha123", "ação é só", "~!@#$%^&*()'\"\\", "0123456789012345678901234567890123456789"
                                                                               "0123456789012345678901234567890123456789"
                                                                               "0123456789"}) {
        const QString t = QString::fromUtf8(texto);
        const QString c = Crypt(QStringLiteral("C"), t);
        // Two characters for the start value plus two per input character: "senha123" gives 2 + 16
        // = 18.
        EXPECT_EQ(c.size(), 2 + 2 * t.size()) << texto;
        // The encoded text has no lowercase letters, so it survives being stored in upper case.
        EXPECT_EQ(c, c.toUpper()) << texto;
        EXPECT_EQ(Crypt(QStringLiteral("D"), c), t) << texto;
    }
}

TEST(Func, CryptFormatoFixo)
{
    // Start value 0x10, "A": (65 + 16) mod 255 = 81, xor the key's first character 'S' (83) = 2.
    EXPECT_EQ(Crypt(QStringLiteral("D"), QStringLiteral("1002")), QStringLiteral("A"));
    // Decoding accepts lowercase hex digits as well.
    EXPECT_EQ(Crypt(QStringLiteral("D"), QStringLiteral("1002").toLower()), QStringLiteral("A"));
    // Empty input gives empty output in both directions, with no start value written.
    EXPECT_EQ(Crypt(QStringLiteral("C"), QString()), QString());
    EXPECT_EQ(Crypt(QStringLiteral("D"), QString()), QString());
    // Only the exact mode letters "C" and "D" do anything; another letter, or lowercase "c",
    // returns an empty string.
    EXPECT_EQ(Crypt(QStringLiteral("X"), QStringLiteral("abc")), QString());
    EXPECT_EQ(Crypt(QStringLiteral("c"), QStringLiteral("abc")), QString());
    // A start value with no pairs after it, or pairs that are not hex digits, throws
    // std::invalid_argument.
    EXPECT_THROW(Crypt(QStringLiteral("D"), QStringLiteral("A5")), std::invalid_argument);
    EXPECT_THROW(Crypt(QStringLiteral("D"), QStringLiteral("A5ZZ")), std::invalid_argument);
}

TEST(Func, CryptDuasVezesDiferentes)
{
    // 256 start values: a handful of draws being all equal would mean no randomness.
    QSet<QString> vistos;
    for (int i = 0; i < 8; ++i)
        vistos.insert(Crypt(QStringLiteral("C"), QStringLiteral("mesma senha")));
    // Only two distinct results out of eight are needed, so an occasional repeated start value
    // does not fail the test.
    EXPECT_GT(vistos.size(), 1);
}

TEST(Func, CriaPastasCliente)
{
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    // InicializarSessao resets the globals before pathArq is set, since CriaPastasCliente builds
    // the client folder under vgConfig.pathArq.
    InicializarSessao();
    vgConfig.pathArq = raiz.path();
    CriaPastasCliente(QStringLiteral("12345678000100"));
    const QStringList esperadas = {QStringLiteral("COMPLAINCE"), QStringLiteral("CTE"), QStringLiteral("EVENTOS"),
                                   QStringLiteral("NFCE"), QStringLiteral("NFE"),        QStringLiteral("NFSE"),
                                   QStringLiteral("TERCEIROS")};
    // The seven folders are the non-empty names PastaTipoDocumento returns, listed here in name
    // order.
    EXPECT_EQ(QDir(raiz.filePath(QStringLiteral("12345678000100"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              esperadas);
    // An existing client folder: the kind folders are completed, existing content stays.
    QDir(raiz.path()).mkpath(QStringLiteral("999/NFE/2024-01"));
    CriaPastasCliente(QStringLiteral("999"));
    EXPECT_TRUE(QFileInfo(raiz.filePath(QStringLiteral("999/NFE/2024-01"))).isDir());
    EXPECT_TRUE(QFileInfo(raiz.filePath(QStringLiteral("999/TERCEIROS"))).isDir());
    // A missing archive root: nothing at all is created.
    vgConfig.pathArq = raiz.filePath(QStringLiteral("nao/existe"));
    CriaPastasCliente(QStringLiteral("111"));
    EXPECT_FALSE(QFileInfo::exists(raiz.filePath(QStringLiteral("nao"))));

    CriaDiretorio(raiz.filePath(QStringLiteral("um")));
    EXPECT_TRUE(QFileInfo(raiz.filePath(QStringLiteral("um"))).isDir());
    CriaDiretorio(raiz.filePath(QStringLiteral("dois/tres"))); // one level only: silently nothing
    EXPECT_FALSE(QFileInfo::exists(raiz.filePath(QStringLiteral("dois"))));
}

TEST(Func, OrdenaGridAscDescAsc)
{
    TDataSet ds;
    ds.AddField(QStringLiteral("nome"), TTipoCampo::String);
    ds.AddField(QStringLiteral("valor"), TTipoCampo::Integer);
    ds.CreateDataSet();
    TLinkGrid link(&ds, {{QStringLiteral("nome"), QStringLiteral("Nome"), 100},
                         {QStringLiteral(" valor "), QStringLiteral("Valor"), 80}});
    OrdenaGrid(&link, 0); // empty: nothing
    EXPECT_TRUE(ds.Index().isEmpty());
    ds.AppendRow({QStringLiteral("b"), 2});
    ds.AppendRow({QStringLiteral("c"), 1});
    ds.AppendRow({QStringLiteral("a"), 3});
    auto nomes = [&ds] {
        QString r;
        for (int i = 0; i < ds.RecordCount(); ++i)
            r += ds.TextoEm(i, 0);
        return r;
    };
    // The first sort of a column is ascending and moves the current record to the first row;
    // further calls on the same column alternate between descending and ascending.
    OrdenaGrid(&link, 0);
    EXPECT_EQ(nomes(), QStringLiteral("abc"));
    EXPECT_EQ(ds.RecNo(), 0);
    OrdenaGrid(&link, 0);
    EXPECT_EQ(nomes(), QStringLiteral("cba"));
    OrdenaGrid(&link, 0);
    EXPECT_EQ(nomes(), QStringLiteral("abc"));
    // This fourth call leaves column 0 descending, so the next line shows that changing column,
    // not a toggle, is what restarts the direction.
    OrdenaGrid(&link, 0);
    OrdenaGrid(&link, 1); // another column (its field name trimmed) starts ascending
    // Ascending by valor: c has 1, b has 2 and a has 3, giving "cba".
    EXPECT_EQ(nomes(), QStringLiteral("cba"));
    OrdenaGrid(&link, 1);
    EXPECT_EQ(nomes(), QStringLiteral("abc"));
    // Column numbers outside the link's two columns are ignored and keep the last order.
    OrdenaGrid(&link, -1);
    OrdenaGrid(&link, 7);
    EXPECT_EQ(nomes(), QStringLiteral("abc"));
}

// The third argument picks the mode. With 0, every action is set to the flag; with 1 and false,
// each action's state is recorded before all are disabled; with 1 and true, the recorded states
// are put back.
TEST(Func, HabilitaAcoes)
{
    QAction a, b;
    b.setEnabled(false);
    const QList<QAction *> lista = {&a, &b};
    HabilitaAcoes(lista, true, 0);
    EXPECT_TRUE(a.isEnabled() && b.isEnabled());
    HabilitaAcoes(lista, false, 0);
    EXPECT_FALSE(a.isEnabled() || b.isEnabled());
    a.setEnabled(true);
    HabilitaAcoes(lista, false, 1); // suspended: nothing runs
    EXPECT_FALSE(a.isEnabled() || b.isEnabled());
    HabilitaAcoes(lista, true, 1); // resumed: each gets back its own state
    EXPECT_TRUE(a.isEnabled());
    EXPECT_FALSE(b.isEnabled());
    // Mode 2 with false leaves a enabled, so it does not disable the actions.
    HabilitaAcoes(lista, false, 2);
    EXPECT_TRUE(a.isEnabled());
}

// acima is a sibling covering the whole form, so the panel can only be seen by being raised above
// it; the animation is owned by the panel.
TEST(Func, ExibePainel)
{
    QWidget form;
    form.resize(400, 300);
    QFrame painel(&form);
    painel.resize(100, 50);
    auto *giro = new QVariantAnimation(&painel);
    giro->setStartValue(0.0);
    giro->setEndValue(360.0);
    giro->setDuration(1000);
    giro->setLoopCount(-1);
    QWidget acima(&form);
    acima.resize(400, 300);
    form.show();
    ExibePainel(&form, &painel, true);
    EXPECT_TRUE(painel.isVisible());
    // Centred in the form: ((400 - 100) / 2, (300 - 50) / 2) = (150, 125).
    EXPECT_EQ(painel.pos(), QPoint(150, 125));
    // The animation owned by the panel is started when it is shown and stopped when it is hidden.
    EXPECT_EQ(giro->state(), QAbstractAnimation::Running);
    EXPECT_EQ(form.children().last(), &painel); // raised above its siblings
    ExibePainel(&form, &painel, false);
    EXPECT_FALSE(painel.isVisible());
    // When hidden, the panel is also moved to x 500, past the right edge of the 400-wide form.
    EXPECT_EQ(painel.x(), 500);
    EXPECT_EQ(giro->state(), QAbstractAnimation::Stopped);
}

TEST(Func, FinalizaThread)
{
    QThread *nula = nullptr;
    // A null thread pointer is accepted.
    FinalizaThread(nula);
    bool viuPedido = false;
    // The thread loops until interruption is requested, so viuPedido being true afterwards shows
    // that FinalizaThread asked for interruption and waited for the thread to end before
    // returning.
    QThread *t = QThread::create([&viuPedido] {
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(5);
        viuPedido = true;
    });
    t->start();
    FinalizaThread(t);
    // The pointer is passed by reference and comes back null.
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(viuPedido);
}

// ---- settings file ------------------------------------------------------------------------------------

class Config : public ::testing::Test
{
protected:
    // The previous TImplantacao is copied first and put back in TearDown. The program folder then
    // points at a temporary folder, so Config.ini is read and written there, and InicializarSessao
    // resets vgConfig before each test.
    void SetUp() override
    {
        anterior = Implantacao();
        ASSERT_TRUE(programa.isValid());
        Implantacao().pastaPrograma = programa.path();
        InicializarSessao();
    }
    void TearDown() override { Implantacao() = anterior; }
    // Reads a raw value from the Config group of the file as written, without the decoding
    // LerConfig applies.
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
    // With no settings file, LerConfig keeps vgConfig as it was and creates no file.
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
    // pathArq is written without its trailing separator, and the password is not stored as the
    // plain text given.
    EXPECT_EQ(ler(QStringLiteral("pathArq")), QStringLiteral("/dados/arquivos")); // one separator dropped
    EXPECT_NE(ler(QStringLiteral("senha")), cfg.senha);
    LerConfig();
    EXPECT_EQ(vgConfig.pathArq, QStringLiteral("/dados/arquivos"));
    EXPECT_EQ(vgConfig.lembrarLogin, QStringLiteral("S"));
    EXPECT_EQ(vgConfig.user, cfg.user);
    // LerConfig decodes the stored password back to the exact text, spaces and quotes included.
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
    // Saving again with lembrarLogin "N" overwrites the remembered user and password with empty
    // values.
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
        // Each write draws a new start value for the password, so the stored text varies while
        // every one of them decodes to the same password.
        ASSERT_TRUE(GravaConfig(cfg));
        const QString t = ler(QStringLiteral("senha"));
        EXPECT_EQ(Crypt(QStringLiteral("D"), t), cfg.senha);
        textos.insert(t);
    }
    EXPECT_GT(textos.size(), 1);
}

TEST_F(Config, SenhaDeDoisDigitosFalhaAoLer)
{
    QFile f(ArquivoConfig());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // "A5" is a start value with nothing after it, which Crypt rejects by throwing; LerConfig
    // reports it as EErroConfig whose message is a fixed prefix followed by more detail.
    f.write("[Config]\npathArq=/x\nlembrarLogin=S\nuser=1\nsenha=A5\n");
    f.close();
    try {
        LerConfig();
        FAIL() << "sem erro";
    } catch (const EErroConfig &e) {
        EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("Erro ao ler arquivo de configuração. "))) << e.Mensagem().toStdString();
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
    // A folder at the file's path makes the write fail, and GravaConfig reports this by throwing
    // EErroConfig.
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
