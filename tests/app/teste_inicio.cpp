/*
 * Tests how the program starts. ExecutarPrograma takes a title and a function that builds the main
 * window. It removes the temporary database before calling that function and again once the window
 * has closed. It stops without building a window when another copy holds the single-instance
 * guard, or when the guard folder does not exist. The Ambiente fixture moves the working directory
 * to a temporary folder, points the instance-folder variable at another one, and records messages
 * instead of showing them. The remaining tests check the session globals and Qt's Portuguese
 * translations.
 */
#include "app/uInicio.h"
#include "platform/uInstanciaUnica.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "sessao/uGlobal.h"
#include "uTesteQt.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{
// The same title is given to TInstanciaUnica and ExecutarPrograma, so in the second-copy test both
// contend for the same guard.
const QString kTitulo = QStringLiteral("Interface Zuvo Contador");

// The content only makes the file non-empty; an ASSERT inside a void helper ends just the helper
// on failure.
void criarArquivo(const QString &caminho)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SQLite format 3");
}

struct Ambiente : ::testing::Test {
    QTemporaryDir trabalho, instancia;
    // Taken when the fixture is built, before SetUp changes the working directory, so TearDown can
    // go back to it.
    QString anterior = QDir::currentPath();
    void SetUp() override
    {
        QDir::setCurrent(trabalho.path());
        qputenv("ZUVO_PASTA_INSTANCIA", instancia.path().toUtf8());
        // Messages are recorded rather than shown, and the record is cleared so each test sees
        // only its own messages.
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
    }
    void TearDown() override
    {
        QDir::setCurrent(anterior);
        qunsetenv("ZUVO_PASTA_INSTANCIA");
        Mensagens::Interceptar(false);
    }
};
} // namespace

TEST_F(Ambiente, BancoTemporarioRemovidoAntesEDepoisDaExecucao)
{
    criarArquivo(CaminhoBancoTemporario()); // left by an earlier crash
    bool existiaAoMostrar = true;
    const int r = ExecutarPrograma(kTitulo, [&] {
        existiaAoMostrar = QFile::exists(CaminhoBancoTemporario());
        auto w = std::make_unique<QWidget>();
        // The zero-delay timer fires once the event loop is running; it leaves a database file
        // behind and closes the window, which ends the run.
        QTimer::singleShot(0, w.get(), [p = w.get()] {
            criarArquivo(CaminhoBancoTemporario()); // the analysis made one during the run
            p->close();
        });
        return w;
    });
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(existiaAoMostrar);
    // The temporary database is removed after the run as well as before it.
    EXPECT_FALSE(QFile::exists(CaminhoBancoTemporario()));
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}

TEST_F(Ambiente, SegundaCopiaAvisaETermina)
{
    TInstanciaUnica primeira(kTitulo);
    // The first guard is held for the whole test, so ExecutarPrograma runs as the second copy.
    ASSERT_EQ(primeira.Resultado(), TResultadoInstancia::Primeira);
    criarArquivo(CaminhoBancoTemporario());
    bool criouJanela = false;
    ExecutarPrograma(kTitulo, [&] {
        criouJanela = true;
        return std::make_unique<QWidget>();
    });
    EXPECT_FALSE(criouJanela);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"A aplicação já está em execução."});
    // The running copy's files are not touched by the second one.
    EXPECT_TRUE(QFile::exists(CaminhoBancoTemporario()));
}

TEST_F(Ambiente, SemGuardaTerminaEmSilencio)
{
    // A guard folder that does not exist stops the run with no window and no message.
    qputenv("ZUVO_PASTA_INSTANCIA", QDir(instancia.path()).filePath("nao/existe").toUtf8());
    bool criouJanela = false;
    ExecutarPrograma(kTitulo, [&] {
        criouJanela = true;
        return std::make_unique<QWidget>();
    });
    EXPECT_FALSE(criouJanela);
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}

TEST(Sessao, EstadoInicial)
{
    // InicializarSessao sets these globals; vgMonofasicos comes out as an active data set with a
    // single 20-character "ncm" field, the same shape novaLista builds in the monofásico tests.
    InicializarSessao();
    EXPECT_EQ(vgConfig.tipoAcesso, TTipoAcesso::tpContador);
    EXPECT_EQ(vgContador->Analise_sem_cliente, "N");
    EXPECT_EQ(vgVersao.versao, 1);
    EXPECT_EQ(vgVersao.subversao, 0);
    EXPECT_EQ(vgVersao.data, "06/12/2023");
    EXPECT_FALSE(vgConfig.pathServidor.isEmpty());
    ASSERT_EQ(vgMonofasicos->FieldCount(), 1);
    EXPECT_EQ(vgMonofasicos->FieldDef(0).nome, "ncm");
    EXPECT_EQ(vgMonofasicos->FieldDef(0).tamanho, 20);
    EXPECT_TRUE(vgMonofasicos->Active());
    EXPECT_FALSE(vgCronometro->IsRunning());
}

// Qt's own texts in Portuguese: the standard buttons of a dialog and the text boxes' menu.
TEST(Traducoes, BotoesPadraoEmPortugues)
{
    // When the Qt translation file cannot be loaded the assertion fails, and the button and menu
    // checks do not run.
    ASSERT_TRUE(CarregarTraducoes()) << "qtbase_pt_BR not found (Debian package qt6-translations-l10n)";
    QDialogButtonBox botoes(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(botoes.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(botoes.button(QDialogButtonBox::Save)->text(), QStringLiteral("Salvar"));
    QLineEdit caixa;
    std::unique_ptr<QMenu> menu(caixa.createStandardContextMenu());
    QStringList textos;
    for (QAction *a : menu->actions())
        textos << a->text();
    EXPECT_TRUE(textos.join(QLatin1Char('|')).contains(QStringLiteral("C&olar")))
        << textos.join(QLatin1Char('|')).toStdString();
}
