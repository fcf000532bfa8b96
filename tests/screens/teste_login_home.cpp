// Settings, login and home screens, offscreen, against the test server.
#include "app/uInicio.h"
#include "app/uTelasHome.h"
#include "db/uConexao.h"
#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "repository/uUsuarios.h"
#include "screens/uDialogosArquivo.h"
#include "screens/uFrmConfig.h"
#include "screens/uFrmHome.h"
#include "screens/uFrmLogin.h"
#include "screens/uFrmNovaSenha.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uPortaFechada.h"
#include "uServidorPgTeste.h"
#include "uTesteQt.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "uSuiteBanco.h"

#include <gtest/gtest.h>

namespace
{

// Gtest fixture for every TEST_F below, built on the database suite base through the curiously
// recurring template pattern. Each test gets the intercepted message log, a freshly loaded session
// and a `contadores` table holding exactly one accountant. It also gets `arquivo`, a temporary
// folder the tests use as the configured files folder.
class Telas : public SuiteComBanco<Telas>
{
public:
    // Static prefix that the template base can reach as `Telas::kPrefixoBanco`; it is the one
    // suite-specific value this class hands to the base.
    static constexpr const char *kPrefixoBanco = "telas";

protected:
    // The order matters. The base runs first so that `banco` exists. The deployment is then
    // pointed at the test server before the session is initialised. Messages are intercepted
    // before any screen can show one. The accountant row is written last, after the database is
    // reachable.
    void SetUp() override
    {
        SuiteComBanco::SetUp();
        // A fatal failure in the base set-up leaves `banco` unusable, so the method returns before
        // touching it; gtest then skips the test body.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(arquivo.isValid());
        // Points the deployment settings at the test server.
        // `ServidorForaDoArNaoEhSenhaErradaEFicaNoLog` calls it again to restore the server after
        // swapping the port.
        banco->ApontarImplantacao();
        InicializarSessao();
        // While interception is on, the tests read what would have been shown through `Exibidas`
        // and `Perguntas`, and answer questions ahead of time with `ResponderProximas`. An
        // offscreen run therefore never waits on a message box.
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
        // `restart identity` makes the single accountant get `Id` 1, which
        // `EnterPassaParaASenhaEEnterNaSenhaEntra` checks. The password is stored as
        // `md5('certa')`, so `vgContador->Senha` later holds the hash rather than the typed text.
        // `Executar` returns an empty string on success.
        ASSERT_EQ(
            banco->Executar(QStringLiteral("truncate contadores restart identity; "
                                           "insert into contadores (razao, fantasia, cnpj, senha) values "
                                           "('Escritório Demo', 'Demo', '11222333000181', md5('certa'))")),
            QString());
    }

    // Undoes the interception made in `SetUp` before the base tear-down, so the switch does not
    // stay on past this suite.
    void TearDown() override
    {
        Mensagens::Interceptar(false);
        SuiteComBanco::TearDown();
    }

    // Path of `Config.ini` inside `programa`; `gravarConfig` writes it through the program's own
    // code, and `lerIni` and the permission checks read it directly.
    QString ini() const { return programa.filePath(QStringLiteral("Config.ini")); }
    // Writes a settings file through the real `GravaConfig`, so a test starts from a known
    // configuration. `lembrar` takes "S" or "N" as the tests pass it, and `user` and `senha`
    // default to empty strings.
    void gravarConfig(const QString &pathArq, const QString &lembrar, const QString &user = QString(),
                      const QString &senha = QString()) const
    {
        TConfig cfg;
        cfg.pathArq = pathArq;
        cfg.lembrarLogin = lembrar;
        cfg.user = user;
        cfg.senha = senha;
        GravaConfig(cfg);
    }
    // Reads one key of the `Config` group straight from the ini, bypassing `TConfig`, so
    // assertions see what was actually stored. A missing key reads as an empty string.
    QString lerIni(const QString &chave) const
    {
        QSettings s(ini(), QSettings::IniFormat);
        return s.value(QStringLiteral("Config/") + chave).toString();
    }

    // Shows the login and lets its start-up check run.
    std::unique_ptr<TfrmLogin> abrirLogin() const
    {
        auto login = std::make_unique<TfrmLogin>();
        login->show();
        // `qWait` keeps processing events for 20 ms rather than sleeping. Tests whose start-up
        // check opens a modal dialog wait again with `qWait(100)` afterwards.
        QTest::qWait(20);
        return login;
    }
    // The login runs on a worker: waits for the attempt to end.
    static void esperarLogin(TfrmLogin *login)
    {
        // `qWaitFor` polls while processing events, so the worker's result can reach the window.
        // Twenty seconds is only a ceiling; on timeout the EXPECT fails and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([login] { return !login->Entrando(); }, 20000));
    }
    // Types a login and runs it to its end.
    static void entrar(TfrmLogin *login, const QString &usuario, const QString &senha)
    {
        login->findChild<QLineEdit *>(QStringLiteral("edtUsuario"))->setText(usuario);
        login->findChild<QLineEdit *>(QStringLiteral("edtSenha"))->setText(senha);
        // Triggering the action starts the attempt on the worker and returns at once. Without
        // `esperarLogin`, the caller would read `Home()` and the messages before the result
        // arrives.
        login->actLogin->trigger();
        esperarLogin(login);
    }

    template <typename T> static T *filho(QWidget *w, const char *nome)
    {
        // A missing child is reported with its name as a non-fatal failure, and `nullptr` is still
        // returned to the caller.
        T *c = w->findChild<T *>(QLatin1String(nome));
        EXPECT_NE(c, nullptr) << nome;
        return c;
    }

    // Removed with the fixture. It serves as the files folder and as the parent of folders that
    // tests create or that must stay missing ("nova", "sumiu").
    QTemporaryDir arquivo;
};

// ---- settings screen ---------------------------------------------------------------------------------

TEST_F(Telas, ConfigSemArquivoMostraPastaVaziaELembrarMarcado)
{
    // No `gravarConfig` call here, so the form opens with no settings file: the folder field is
    // empty and "remember login" starts checked.
    TfrmConfig tela;
    tela.show();
    EXPECT_EQ(filho<QLineEdit>(&tela, "edtPathArq")->text(), QString());
    EXPECT_TRUE(filho<QCheckBox>(&tela, "chkLembrarLogin")->isChecked());
    EXPECT_EQ(tela.windowTitle(), QStringLiteral("Configurações"));
}

// The folder button asks for a folder from the root; a folder chosen replaces the text, a
// cancel leaves it.
TEST_F(Telas, ConfigEscolhePastaPeloDialogo)
{
    TfrmConfig tela;
    tela.show();
    auto *edt = filho<QLineEdit>(&tela, "edtPathArq");
    edt->setText(QStringLiteral("digitado"));
    // File dialogs are intercepted. Each click consumes the next queued answer: an empty string
    // first, which acts as a cancel, then the temporary path as the chosen folder.
    DialogosArquivo::Interceptar(true);
    DialogosArquivo::LimparRegistro();
    DialogosArquivo::ResponderProximas({QString(), arquivo.path()});
    QTest::mouseClick(filho<QPushButton>(&tela, "rctOpenPathArq"), Qt::LeftButton);
    EXPECT_EQ(edt->text(), QStringLiteral("digitado"));
    QTest::mouseClick(filho<QPushButton>(&tela, "rctOpenPathArq"), Qt::LeftButton);
    // The chosen folder is shown with native separators, so on Windows the forward slashes of
    // `arquivo.path()` appear as backslashes.
    EXPECT_EQ(edt->text(), QDir::toNativeSeparators(arquivo.path()));
    // The requests are copied and the interception is ended before the `ASSERT_EQ`. An ASSERT
    // returns from the test, and doing the cleanup after it would leave dialogs intercepted on
    // failure.
    const QList<DialogosArquivo::TPedido> pedidos = DialogosArquivo::Pedidos();
    DialogosArquivo::LimparRegistro();
    DialogosArquivo::Interceptar(false);
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(pedidos[0].tipo, DialogosArquivo::TTipo::EscolherPasta);
    EXPECT_EQ(pedidos[0].titulo, QStringLiteral("Selecione o diretório"));
    // The folder dialog starts at the filesystem root, not at the text already typed.
    EXPECT_EQ(pedidos[0].inicio, QDir::rootPath());
}

TEST_F(Telas, ConfigRecusas)
{
    TfrmConfig tela;
    tela.setModal(true);
    tela.show();
    auto *edt = filho<QLineEdit>(&tela, "edtPathArq");
    auto *confirmar = filho<QPushButton>(&tela, "rctConfirmar");

    // 1. Empty folder.
    edt->setText(QStringLiteral("   "));
    // A path of spaces only counts as empty, so the path is trimmed before it is tested. The
    // refusal is a plain message, not a question.
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_EQ(Mensagens::Exibidas(),
              QStringList{QStringLiteral("Insira o caminho para salvar os arquivos.")});
    // No ini exists until a save succeeds, because this test never calls `gravarConfig`. Its
    // absence proves that nothing was written.
    EXPECT_FALSE(QFile::exists(ini()));
    EXPECT_TRUE(tela.isVisible());

    // 2. Missing folder, and the user does not want it created.
    Mensagens::LimparRegistro();
    const QString nova = arquivo.filePath(QStringLiteral("nova"));
    edt->setText(nova);
    // The next question is answered "no". The question lands in `Perguntas` rather than
    // `Exibidas`, and the folder must stay uncreated.
    Mensagens::ResponderProximas({false});
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_EQ(Mensagens::Perguntas(),
              QStringList{QStringLiteral("Diretório não encontrado! Deseja criar agora?")});
    EXPECT_FALSE(QFile::exists(ini()));
    EXPECT_FALSE(QFileInfo::exists(nova));
    EXPECT_TRUE(tela.isVisible());

    // 3. A folder that cannot be created (under a plain file): said so, nothing saved, the
    // screen stays with the focus on the folder.
    Mensagens::LimparRegistro();
    QFile arquivoComum(arquivo.filePath(QStringLiteral("comum.txt")));
    ASSERT_TRUE(arquivoComum.open(QIODevice::WriteOnly));
    arquivoComum.close();
    // The regular file `comum.txt` makes `comum.txt/docs` impossible to create as a directory, so
    // creation fails even after the user says "yes".
    const QString impossivel = arquivo.filePath(QStringLiteral("comum.txt/docs"));
    edt->setText(impossivel);
    Mensagens::ResponderProximas({true});
    // The dialog is activated and focus is moved to the button first. `edt->hasFocus()` afterwards
    // then proves the form moved focus back to the folder field.
    QApplication::setActiveWindow(&tela);
    confirmar->setFocus();
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_EQ(Mensagens::Exibidas(),
              QStringList{QStringLiteral("Diretório não pode ser criado, verifique!")});
    EXPECT_FALSE(QFile::exists(ini()));
    EXPECT_TRUE(tela.isVisible());
    EXPECT_TRUE(edt->hasFocus());
}

TEST_F(Telas, ConfigCriaOCaminhoInteiro)
{
    TfrmConfig tela;
    tela.setModal(true);
    tela.show();
    // Three missing levels at once: a single "yes" must create `escritorio/2025/xml` whole, and
    // the ini then holds the path exactly as typed.
    const QString nova = arquivo.filePath(QStringLiteral("escritorio/2025/xml"));
    filho<QLineEdit>(&tela, "edtPathArq")->setText(nova);
    Mensagens::ResponderProximas({true});
    // Saves through the action instead of a click. `result()` equal to `Accepted` shows that the
    // dialog closed as confirmed.
    tela.actSalvar->trigger();
    // On failure, every shown message is printed joined by "|" to tell which refusal fired.
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty())
        << Mensagens::Exibidas().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFileInfo(nova).isDir());
    EXPECT_EQ(lerIni(QStringLiteral("pathArq")), nova);
    EXPECT_EQ(tela.result(), QDialog::Accepted);
}

TEST_F(Telas, ConfigCriaPastaESalvaSemBarraFinal)
{
    TfrmConfig tela;
    tela.setModal(true);
    tela.show();
    const QString nova = arquivo.filePath(QStringLiteral("docs"));
    // Worked example: typed " <tmp>/docs/ ", stored "<tmp>/docs". The surrounding spaces and the
    // trailing slash are removed before the folder is created and saved.
    filho<QLineEdit>(&tela, "edtPathArq")->setText(QStringLiteral(" ") + nova + QStringLiteral("/ "));
    filho<QCheckBox>(&tela, "chkLembrarLogin")->setChecked(false);
    Mensagens::ResponderProximas({true});
    QApplication::setActiveWindow(&tela);
    // F10 is the keyboard route to saving. Qt delivers window shortcuts only to the active window,
    // hence the `setActiveWindow` call just before.
    QTest::keyClick(&tela, Qt::Key_F10);
    EXPECT_TRUE(QFileInfo(nova).isDir());
    EXPECT_EQ(lerIni(QStringLiteral("pathArq")), nova);
    EXPECT_EQ(lerIni(QStringLiteral("lembrarLogin")), QStringLiteral("N"));
    // The session takes the new folder at once, as the next start would.
    EXPECT_EQ(vgConfig.pathArq, nova);
    EXPECT_EQ(tela.result(), QDialog::Accepted);
    // Accepting closes the dialog, so it is no longer visible.
    EXPECT_FALSE(tela.isVisible());
}

// ---- login -------------------------------------------------------------------------------------------

TEST_F(Telas, LoginJanelaSemBordaComTamanhoFixo)
{
    // "N" leaves the fields empty on opening, and the folder exists, so the start-up check opens
    // no settings dialog.
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    auto login = abrirLogin();
    EXPECT_EQ(login->size(), QSize(260, 370));
    EXPECT_TRUE(login->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(filho<QPushButton>(login.get(), "rctFechar")->text(), QStringLiteral("X"));
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    // Only digits reach the name field.
    auto *usuario = filho<QLineEdit>(login.get(), "edtUsuario");
    // `keyClicks` sends one key event per character, so the field's input filter applies. From
    // "12a.3-4" only 1, 2, 3 and 4 remain.
    QTest::keyClicks(usuario, QStringLiteral("12a.3-4"));
    EXPECT_EQ(usuario->text(), QStringLiteral("1234"));
    EXPECT_EQ(filho<QLineEdit>(login.get(), "edtSenha")->echoMode(), QLineEdit::Password);
}

TEST_F(Telas, LoginDadosInvalidosELoginInvalido)
{
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    auto login = abrirLogin();
    auto *usuario = filho<QLineEdit>(login.get(), "edtUsuario");
    auto *senha = filho<QLineEdit>(login.get(), "edtSenha");
    auto *botao = filho<QPushButton>(login.get(), "rctBtnLogin");

    // Each case gives a name, a password and the single message expected. A password of spaces
    // counts as missing, like an empty name. A wrong password and an unknown name get the same
    // "Login inválido!" answer.
    const struct {
        const char *usuario, *senha, *mensagem;
    } casos[] = {{"", "certa", "Dados inválidos"},
                 {"11222333000181", "   ", "Dados inválidos"},
                 {"11222333000181", "errada", "Login inválido!"},
                 {"99999999000199", "certa", "Login inválido!"}};
    for (const auto &c : casos) {
        Mensagens::LimparRegistro();
        usuario->setText(QString::fromUtf8(c.usuario));
        senha->setText(QString::fromUtf8(c.senha));
        // A real click on the button, rather than the action, so the button's own wiring is
        // covered too.
        QTest::mouseClick(botao, Qt::LeftButton);
        esperarLogin(login.get());
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)})
            << c.usuario << "/" << c.senha;
        EXPECT_EQ(login->Home(), nullptr);
        EXPECT_TRUE(login->isVisible());
        // After a refusal the fields keep their text, so the user can correct one and try again
        // without retyping.
        EXPECT_EQ(usuario->text(), QString::fromUtf8(c.usuario)); // left for another try
    }
}

TEST_F(Telas, EnterPassaParaASenhaEEnterNaSenhaEntra)
{
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    auto login = abrirLogin();
    auto *usuario = filho<QLineEdit>(login.get(), "edtUsuario");
    auto *senha = filho<QLineEdit>(login.get(), "edtSenha");
    QApplication::setActiveWindow(login.get());
    usuario->setFocus();
    usuario->setText(QStringLiteral("11222333000181"));
    // Return in the name field only moves focus to the password field. Return there starts the
    // attempt, which is then awaited like any other.
    QTest::keyClick(usuario, Qt::Key_Return);
    EXPECT_TRUE(senha->hasFocus());
    senha->setText(QStringLiteral("certa"));
    QTest::keyClick(senha, Qt::Key_Return);
    esperarLogin(login.get());
    // On success, `Home()` returns the home window that the login opened, and the login itself is
    // hidden.
    ASSERT_NE(login->Home(), nullptr) << Mensagens::Exibidas().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(login->Home()->isVisible());
    EXPECT_FALSE(login->isVisible());
    EXPECT_EQ(vgContador->Id, 1);
    EXPECT_EQ(vgContador->Razao, QStringLiteral("Escritório Demo"));
    // `vgContador` holds the row as stored, so `Senha` is the md5 value written in `SetUp`.
    EXPECT_NE(vgContador->Senha, QStringLiteral("certa")); // the stored hash
    // The name goes into `vgConfig.user` even with "N"; the following test shows that the ini
    // keeps it empty in that case.
    EXPECT_EQ(vgConfig.user, QStringLiteral("11222333000181"));
}

TEST_F(Telas, LoginLembradoSemCofreTrazSoOUsuarioEAvisaUmaVez)
{
    // Remembered, with no credential store answering (as in the tests): the home screen writes the
    // name only, says once that the password is not kept, and the file is the owner's alone.
    gravarConfig(arquivo.path(), QStringLiteral("S"));
    const QString aviso =
        QStringLiteral("O cofre de senhas do sistema não está disponível: o usuário do login "
                       "foi lembrado, mas a senha não foi guardada e deve ser digitada a "
                       "cada entrada.");
    // In round 0 the file has no user yet: the field is empty and the warning is shown. In round 1
    // the name written by round 0 fills the field, and the warning is not shown again.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        Mensagens::LimparRegistro();
        // The session is reloaded each round, so round 1 reads the remembered name from the file
        // as a fresh start would.
        InicializarSessao();
        auto login = abrirLogin();
        EXPECT_EQ(filho<QLineEdit>(login.get(), "edtUsuario")->text(),
                  vez == 0 ? QString() : QStringLiteral("11222333000181"));
        EXPECT_EQ(filho<QLineEdit>(login.get(), "edtSenha")->text(), QString());
        filho<QLineEdit>(login.get(), "edtUsuario")->setText(QStringLiteral("11222333000181"));
        filho<QLineEdit>(login.get(), "edtSenha")->setText(QStringLiteral("certa"));
        login->actLogin->trigger();
        esperarLogin(login.get());
        ASSERT_NE(login->Home(), nullptr);
        EXPECT_EQ(Mensagens::Exibidas(), vez == 0 ? QStringList{aviso} : QStringList());
        EXPECT_EQ(lerIni(QStringLiteral("user")), QStringLiteral("11222333000181"));
        EXPECT_EQ(lerIni(QStringLiteral("senha")), QString());
        // The raw file is searched for the password text. The group and other read and write bits
        // must all be clear, which leaves access to the owner only.
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("certa"));
        EXPECT_EQ(f.permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
    }
    // Not remembered: empty fields even with a name in the file, and the home screen writes
    // empty user and senha.
    QSettings(ini(), QSettings::IniFormat)
        .setValue(QStringLiteral("Config/lembrarLogin"), QStringLiteral("N"));
    // Reloaded so that the "N" just written takes effect; the name left in the file by the rounds
    // above must then not be shown.
    InicializarSessao();
    {
        auto login = abrirLogin();
        EXPECT_EQ(filho<QLineEdit>(login.get(), "edtUsuario")->text(), QString());
        EXPECT_EQ(filho<QLineEdit>(login.get(), "edtSenha")->text(), QString());
        filho<QLineEdit>(login.get(), "edtUsuario")->setText(QStringLiteral("11222333000181"));
        filho<QLineEdit>(login.get(), "edtSenha")->setText(QStringLiteral("certa"));
        login->actLogin->trigger();
        esperarLogin(login.get());
        ASSERT_NE(login->Home(), nullptr);
        // With "N", the home screen writes both keys empty, clearing the name stored earlier.
        EXPECT_EQ(lerIni(QStringLiteral("user")), QString());
        EXPECT_EQ(lerIni(QStringLiteral("senha")), QString());
    }
}

TEST_F(Telas, PastaInexistenteAbreConfigECancelarEncerra)
{
    // "sumiu" is never created, so the configured folder is missing when the login starts.
    gravarConfig(arquivo.filePath(QStringLiteral("sumiu")), QStringLiteral("N"));
    QString modal;
    // Queued before the login opens. At 50 ms it fires inside the modal loop of whatever dialog
    // the start-up check opened, records that dialog's class, and rejects it as a cancel would.
    QTimer::singleShot(50, [&modal] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            modal = QString::fromLatin1(w->metaObject()->className());
            static_cast<QDialog *>(w)->reject();
        }
    });
    auto login = abrirLogin();
    // Extra event time for the 50 ms timer and for the shutdown that follows the cancel.
    QTest::qWait(100);
    EXPECT_EQ(modal, QStringLiteral("TfrmConfig"));
    // Exactly two messages, in this order: first the reason, then the notice that the application
    // will close.
    EXPECT_EQ(Mensagens::Exibidas(),
              QStringList({QStringLiteral("Configuração vazia ou diretório não encontrado."),
                           QStringLiteral("A aplicação será encerrada. Configuração inválida")}));
    // `Encerrada()` reports that the login gave up. The window is hidden but still exists, since
    // the `unique_ptr` owns it.
    EXPECT_TRUE(login->Encerrada());
    EXPECT_FALSE(login->isVisible());
}

TEST_F(Telas, ConfiguracaoInvalidaEncerraAExecucao)
{
    QTemporaryDir instancia;
    // The instance-folder variable points to a fresh temporary folder for this full run only, and
    // is unset right after `ExecutarPrograma` returns.
    qputenv("ZUVO_PASTA_INSTANCIA", instancia.path().toUtf8());
    gravarConfig(arquivo.filePath(QStringLiteral("sumiu")), QStringLiteral("N"));
    QElapsedTimer relogio;
    relogio.start();
    // Whatever happens, the run must not hang the test: a late timer closes every window.
    QTimer seguranca;
    seguranca.setSingleShot(true);
    QObject::connect(&seguranca, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    seguranca.start(10000);
    // At 100 ms any modal dialog is rejected; that cancel alone should end the program's event
    // loop.
    QTimer::singleShot(100, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
    });
    // Runs the whole program with the login made by the factory as its first window. Exit code 0
    // is expected even for this invalid-configuration exit.
    const int r =
        ExecutarPrograma(QStringLiteral("Interface Zuvo Contador"),
                         []() -> std::unique_ptr<QWidget> { return std::make_unique<TfrmLogin>(); });
    qunsetenv("ZUVO_PASTA_INSTANCIA");
    EXPECT_EQ(r, 0);
    EXPECT_LT(relogio.elapsed(), 8000) << "the run ended only by the safety timer";
    // Only the last message is checked, because other messages come before it.
    EXPECT_EQ(Mensagens::Exibidas().last(),
              QStringLiteral("A aplicação será encerrada. Configuração inválida"));
}

TEST_F(Telas, PastaInexistenteConfiguradaSegueParaOLogin)
{
    // An empty folder makes the settings dialog open. The timer fills in the existing temporary
    // path and confirms, so no creation question is asked.
    gravarConfig(QString(), QStringLiteral("N"));
    const QString pasta = arquivo.path();
    QTimer::singleShot(50, [&pasta] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            w->findChild<QLineEdit *>(QStringLiteral("edtPathArq"))->setText(pasta);
            w->findChild<QPushButton *>(QStringLiteral("rctConfirmar"))->click();
        }
    });
    auto login = abrirLogin();
    QTest::qWait(100);
    EXPECT_FALSE(login->Encerrada()) << Mensagens::Exibidas().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(login->isVisible());
    // The folder confirmed in the dialog is in the session before the login continues.
    EXPECT_EQ(vgConfig.pathArq, pasta);
}

// ---- home screen ---------------------------------------------------------------------------------------

// The entries of the restriction, as once their screens exist (an entry without a screen is
// hidden, and a hidden action is never enabled).
void registrarCadastros()
{
    // Registers do-nothing factories for four entries. This makes their actions visible, so their
    // enabled state under the restriction can be observed.
    for (const char *nome : {"popCli_Inserir", "popCli_Consultar", "popCont_Inserir", "popCont_Consultar"})
        TfrmHome::RegistrarTela(QLatin1String(nome), [](QWidget *) {});
}

TEST_F(Telas, HomeDoContador)
{
    registrarCadastros();
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    // An empty file is placed at the temporary-database path; the home constructor must delete it,
    // as checked before `show()`.
    QFile db(CaminhoBancoTemporario());
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.close();
    TfrmHome home;
    EXPECT_FALSE(QFile::exists(CaminhoBancoTemporario())); // removed on creation
    home.show();
    EXPECT_EQ(home.windowTitle(), QStringLiteral("Gerenciamento de Arquivos XML's"));
    EXPECT_EQ(home.lblVersao->text(), QStringLiteral("1.0"));
    // For an accountant, the server label shows the supplier site from the deployment. For a staff
    // user it shows `pathServidor`, as the next test shows.
    EXPECT_EQ(home.lblPathServidor->text(), Implantacao().fornecedorSite);
    // Restricted buttons are both disabled and drawn at half opacity through a
    // `QGraphicsOpacityEffect`.
    for (const char *nome : {"rctContadores", "rctUsuarios"}) {
        auto *b = filho<QPushButton>(&home, nome);
        EXPECT_FALSE(b->isEnabled()) << nome;
        auto *efeito = qobject_cast<QGraphicsOpacityEffect *>(b->graphicsEffect());
        ASSERT_NE(efeito, nullptr) << nome;
        EXPECT_DOUBLE_EQ(efeito->opacity(), 0.5);
    }
    for (const char *nome : {"rctClientes", "rctCompliance", "rctArquivos", "rctConfig"})
        EXPECT_TRUE(filho<QPushButton>(&home, nome)->isEnabled()) << nome;
    // Of the four registered entries, only client query stays enabled for an accountant.
    EXPECT_FALSE(filho<QAction>(&home, "popCli_Inserir")->isEnabled());
    EXPECT_TRUE(filho<QAction>(&home, "popCli_Consultar")->isEnabled());
    EXPECT_FALSE(filho<QAction>(&home, "popCont_Inserir")->isEnabled());
    EXPECT_FALSE(filho<QAction>(&home, "popCont_Consultar")->isEnabled());
    EXPECT_EQ(vgMonofasicos->RecordCount(), 30);
    ASSERT_NE(vgConexao, nullptr);
    // Parented to the home window, the connection is deleted by Qt together with it.
    EXPECT_EQ(vgConexao->parent(), &home);
}

TEST_F(Telas, HomeDoUsuarioNaoRestringe)
{
    registrarCadastros();
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    // Staff access lifts every restriction: `rctContadores` is enabled, has no opacity effect, and
    // client insert is enabled.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    vgConfig.pathServidor = QStringLiteral("10.0.0.5");
    TfrmHome home;
    home.show();
    EXPECT_TRUE(filho<QPushButton>(&home, "rctContadores")->isEnabled());
    EXPECT_EQ(filho<QPushButton>(&home, "rctContadores")->graphicsEffect(), nullptr);
    EXPECT_TRUE(filho<QAction>(&home, "popCli_Inserir")->isEnabled());
    EXPECT_EQ(home.lblPathServidor->text(), QStringLiteral("10.0.0.5"));
}

TEST_F(Telas, HomeEscPerguntaAntesDeSair)
{
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    TfrmHome home;
    home.show();
    // Answers are queued one per trigger. The first "no" keeps the window open and records one
    // question; the later "yes" closes it.
    Mensagens::ResponderProximas({false});
    home.actSair->trigger();
    EXPECT_EQ(Mensagens::Perguntas(), QStringList{QStringLiteral("Deseja realmente sair?")});
    EXPECT_TRUE(home.isVisible());
    Mensagens::ResponderProximas({true});
    home.actSair->trigger();
    EXPECT_FALSE(home.isVisible());
}

TEST_F(Telas, HomeEntradaAbreSuaTelaComDono)
{
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    // The real screens are registered first. The later registration of `popArq_AnalisaXml` is the
    // one called, and it records the owner it receives.
    RegistrarTelasHome();
    QWidget *donoRecebido = nullptr;
    TfrmHome::RegistrarTela(QStringLiteral("popArq_AnalisaXml"),
                            [&donoRecebido](QWidget *dono) { donoRecebido = dono; });
    TfrmHome home;
    home.show();
    QAction *analisa = filho<QAction>(&home, "popArq_AnalisaXml");
    EXPECT_TRUE(analisa->isVisible());
    analisa->trigger();
    EXPECT_EQ(donoRecebido, &home);
    // The screens built show their entries.
    for (const char *entrada : {"MenuItem1", "popArq_BuscarLoteXML", "popComp_All", "popComp_Cli"}) {
        EXPECT_TRUE(filho<QAction>(&home, entrada)->isVisible()) << entrada;
        EXPECT_TRUE(TfrmHome::TelaRegistrada(QString::fromLatin1(entrada))) << entrada;
    }
}

// ---- the login on its worker -----------------------------------------------------------------------

TEST_F(Telas, ServidorForaDoArNaoEhSenhaErradaEFicaNoLog)
{
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    // The server port is replaced by the value `PortaFechada` returns, so each connection attempt
    // fails.
    Implantacao().servidorPorta = PortaFechada();
    auto login = abrirLogin();
    const QString log = QDir::current().filePath(QStringLiteral("logErroConexao.txt"));
    // The right password and a wrong one: the same answer, since the server was never asked.
    for (const char *senha : {"certa", "errada"}) {
        Mensagens::LimparRegistro();
        entrar(login.get(), QStringLiteral("11222333000181"), QString::fromLatin1(senha));
        ASSERT_EQ(Mensagens::Exibidas().size(), 1) << senha;
        const QString msg = Mensagens::Exibidas().first();
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Não foi possível conectar ao servidor")))
            << msg.toStdString();
        EXPECT_TRUE(msg.contains(QStringLiteral("HostName não encontrado\nHost: 127.0.0.1")))
            << msg.toStdString();
        EXPECT_FALSE(msg.contains(QStringLiteral("Login inválido!")));
        EXPECT_EQ(login->Home(), nullptr);
        EXPECT_TRUE(login->isVisible());
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "a connection failure at the login is logged";
    const QString texto = QString::fromUtf8(f.readAll());
    // Two attempts produce two logged errors, both carrying the error text, and no line contains
    // the password.
    EXPECT_EQ(texto.count(QStringLiteral("[1] Mensagem de erro: HostName não encontrado")), 2)
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("(servidor 127.0.0.1:") + Implantacao().servidorPorta +
                               QLatin1Char(')')));
    EXPECT_FALSE(texto.contains(QStringLiteral("certa"))) << "no password in the log";

    // The server back: a wrong password is "Login inválido!" again, and not logged.
    f.close();
    // The log is deleted and the real server is restored, to show that a refused password writes
    // no log at all.
    QFile::remove(log);
    banco->ApontarImplantacao();
    Mensagens::LimparRegistro();
    entrar(login.get(), QStringLiteral("11222333000181"), QStringLiteral("errada"));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Login inválido!")});
    EXPECT_FALSE(QFile::exists(log));
}

// A server that takes the connection and never answers (slower than any real one).
struct ServidorMudo {
    QTcpServer servidor;
    // Port 0 lets the OS pick a free port. Connections are accepted by the listening socket but
    // never read or answered.
    ServidorMudo() { servidor.listen(QHostAddress::LocalHost, 0); }
};

TEST_F(Telas, LoginLentoNaoPrendeAJanelaEFecharDesiste)
{
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    ServidorMudo mudo;
    ASSERT_TRUE(mudo.servidor.isListening());
    Implantacao().servidorPorta = QString::number(mudo.servidor.serverPort());
    // The two ways of giving up are the close button and the close action.
    const struct {
        const char *como;
        std::function<void(TfrmLogin *)> fechar;
    } casos[] = {{"X",
                  [](TfrmLogin *l) {
                      QTest::mouseClick(l->findChild<QPushButton *>(QStringLiteral("rctFechar")),
                                        Qt::LeftButton);
                  }},
                 {"Esc", [](TfrmLogin *l) { l->actFechar->trigger(); }}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.como);
        Mensagens::LimparRegistro();
        auto login = abrirLogin();
        filho<QLineEdit>(login.get(), "edtUsuario")->setText(QStringLiteral("11222333000181"));
        filho<QLineEdit>(login.get(), "edtSenha")->setText(QStringLiteral("certa"));
        login->actLogin->trigger();
        // The window keeps turning while the server is silent: the wait sign is up.
        int voltas = 0;
        QTimer relogio;
        QObject::connect(&relogio, &QTimer::timeout, [&voltas] { ++voltas; });
        relogio.start(10);
        QTest::qWait(300);
        EXPECT_GE(voltas, 5);
        EXPECT_TRUE(login->Entrando());
        EXPECT_TRUE(filho<QWidget>(login.get(), "rctWait")->isVisible());
        EXPECT_FALSE(filho<QPushButton>(login.get(), "rctBtnLogin")->isEnabled());

        // Closing must take under a second and end the attempt. After a further 50 ms, no late
        // result may open the home window or show a message.
        QElapsedTimer fechando;
        fechando.start();
        c.fechar(login.get());
        EXPECT_LT(fechando.elapsed(), 1000) << "closed at once, not after the server's time limit";
        EXPECT_FALSE(login->Entrando());
        EXPECT_FALSE(login->isVisible());
        QTest::qWait(50);
        EXPECT_EQ(login->Home(), nullptr) << "nothing opens after the attempt was given up";
        EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    }
}

TEST_F(Telas, UsuarioDaEquipeEntraPeloIdEAbreOsCadastros)
{
    registrarCadastros();
    // After `restart identity` the two staff users get ids 1 and 2; only the first has `gerente`
    // set to 'S'.
    ASSERT_EQ(
        banco->Executar(QStringLiteral("truncate usuarios restart identity; "
                                       "insert into usuarios (nome, senha, gerente) values "
                                       "('suporte', md5('s3nha'), 'S'), ('marina', md5('m4rina'), 'N')")),
        QString());
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    auto login = abrirLogin();

    // A short number is a staff user's id; a wrong password is refused as for an accountant.
    entrar(login.get(), QStringLiteral("2"), QStringLiteral("s3nha"));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Login inválido!")});
    EXPECT_EQ(login->Home(), nullptr);

    Mensagens::LimparRegistro();
    entrar(login.get(), QStringLiteral("2"), QStringLiteral("m4rina"));
    ASSERT_NE(login->Home(), nullptr) << Mensagens::Exibidas().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(vgConfig.tipoAcesso, TTipoAcesso::tpUsuario);
    EXPECT_EQ(vgUsuario->Id, 2);
    EXPECT_EQ(vgUsuario->Nome, QStringLiteral("marina"));
    TfrmHome *home = login->Home();
    EXPECT_TRUE(filho<QPushButton>(home, "rctContadores")->isEnabled());
    EXPECT_TRUE(filho<QAction>(home, "popCont_Consultar")->isEnabled());
    EXPECT_TRUE(filho<QAction>(home, "popCli_Inserir")->isEnabled());
    // The label shows the logged-in name followed by the role in parentheses.
    EXPECT_EQ(home->lblUsuarioLogado->text(), QStringLiteral("marina (Usuário)"));

    // "Trocar usuário": back to the login, the run goes on; then the accountant, restricted as ever.
    home->actTrocarUsuario->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&login] { return login->isVisible() && login->Home() == nullptr; }, 5000));
    EXPECT_EQ(vgConfig.tipoAcesso, TTipoAcesso::tpContador);
    EXPECT_EQ(vgUsuario->Id, 0);
    EXPECT_EQ(filho<QLineEdit>(login.get(), "edtSenha")->text(), QString());
    entrar(login.get(), QStringLiteral("11222333000181"), QStringLiteral("certa"));
    ASSERT_NE(login->Home(), nullptr);
    EXPECT_EQ(vgConfig.tipoAcesso, TTipoAcesso::tpContador);
    // The accountant logging in after a staff user is restricted again, so nothing from the staff
    // session carries over.
    EXPECT_FALSE(filho<QPushButton>(login->Home(), "rctContadores")->isEnabled());
    EXPECT_FALSE(filho<QAction>(login->Home(), "popCli_Inserir")->isEnabled());
    EXPECT_EQ(login->Home()->lblUsuarioLogado->text(), QStringLiteral("Demo (Contador)"));
}

// Runs acao on the new-password screen as soon as it is up (from inside its modal loop).
void aoAbrirNovaSenha(std::function<void(TfrmNovaSenha *)> acao)
{
    // Heap-allocated and polling every 10 ms, because the dialog runs its own modal loop inside
    // `entrar`. The timer stops and schedules its own deletion before calling `acao`, so `acao`
    // runs once.
    auto *t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, acao] {
        if (auto *d = qobject_cast<TfrmNovaSenha *>(QApplication::activeModalWidget())) {
            t->stop();
            t->deleteLater();
            acao(d);
        }
    });
    t->start();
}

TEST_F(Telas, PrimeiroAcessoPedeANovaSenhaDuasVezes)
{
    // With `reset_senha` set, logging in as the accountant with "qualquer" reaches the
    // new-password screen.
    ASSERT_EQ(banco->Executar(QStringLiteral("update contadores set reset_senha = 'S'")), QString());
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    auto login = abrirLogin();
    // Reads the row over a separate connection and returns "<new hash?>/<reset flag>". It gives
    // "N/S" while the reset waits and "S/N" once the new password is stored.
    const auto senhaGuardada = [this] {
        TConexao con;
        banco->ApontarConexao(con);
        TDataSet ds;
        EXPECT_TRUE(con.ExeSQLProvider(QStringLiteral("select senha = md5('nova-senha') as nova, reset_senha "
                                                      "from contadores"),
                                       ds));
        ds.First();
        return ds.Field(0).AsString() + QLatin1Char('/') + ds.Field(1).AsString();
    };

    // Given up: nothing changes, the reset still waits.
    aoAbrirNovaSenha([](TfrmNovaSenha *d) { d->close(); });
    entrar(login.get(), QStringLiteral("11222333000181"), QStringLiteral("qualquer"));
    EXPECT_EQ(login->Home(), nullptr);
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    EXPECT_EQ(senhaGuardada(), QStringLiteral("N/S"));

    // Typed twice, differently the first time.
    QStringList titulos;
    aoAbrirNovaSenha([&titulos](TfrmNovaSenha *d) {
        for (const char *nome : {"lblNovaSenha", "lblConfirmaSenha"})
            titulos << d->findChild<QLabel *>(QLatin1String(nome))->text();
        auto *nova = d->findChild<QLineEdit *>(QStringLiteral("edtNovaSenha"));
        auto *confirma = d->findChild<QLineEdit *>(QStringLiteral("edtConfirmaSenha"));
        nova->setText(QStringLiteral("nova-senha"));
        // The confirmation differs from the new password only in the case of its last letter. One
        // message is shown, the confirmation is cleared, and the dialog stays open.
        confirma->setText(QStringLiteral("nova-senhA"));
        d->actConfirmar->trigger();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(confirma->text(), QString());
        confirma->setText(QStringLiteral("nova-senha"));
        d->actConfirmar->trigger();
    });
    entrar(login.get(), QStringLiteral("11222333000181"), QStringLiteral("qualquer"));
    EXPECT_EQ(titulos, QStringList({QStringLiteral("Nova senha"), QStringLiteral("Confirme a nova senha")}));
    EXPECT_EQ(Mensagens::Exibidas(),
              QStringList{QStringLiteral("As senhas não conferem. Digite a nova senha de novo.")});
    ASSERT_NE(login->Home(), nullptr);
    EXPECT_EQ(senhaGuardada(), QStringLiteral("S/N"));
    // After a successful reset, the remembered password is the new one, not the "qualquer" that
    // was typed.
    EXPECT_EQ(vgConfig.senha, QStringLiteral("nova-senha")) << "the password remembered is the new one";
}

// ---- home screen by keyboard ----------------------------------------------------------------------------

TEST_F(Telas, HomePeloTeclado)
{
    registrarCadastros();
    gravarConfig(arquivo.path(), QStringLiteral("N"));
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    TfrmHome home;
    home.move(40, 40); // the menus fit on the screen, so none is moved to stay inside it
    home.show();
    QApplication::setActiveWindow(&home);
    // Keyboard focus and key events reach the buttons only once the window is really active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&home));
    auto *clientes = filho<QPushButton>(&home, "rctClientes");
    auto *arquivos = filho<QPushButton>(&home, "rctArquivos");

    // The focused button looks different from the others.
    clientes->setFocus();
    // Grabs of the same button with and without focus must differ, so focus is visible.
    const QImage comFoco = clientes->grab().toImage();
    arquivos->setFocus();
    const QImage semFoco = clientes->grab().toImage();
    EXPECT_NE(comFoco, semFoco);

    // Space or Enter on a focused button opens its menu under the button.
    for (const Qt::Key tecla : {Qt::Key_Space, Qt::Key_Return}) {
        clientes->setFocus();
        QTest::keyClick(clientes, tecla);
        ASSERT_TRUE(home.popClientes->isVisible()) << tecla;
        // The menu opens at the button's bottom-left corner, mapped to global coordinates.
        EXPECT_EQ(home.popClientes->pos(), clientes->mapToGlobal(QPoint(0, clientes->height()))) << tecla;
        home.popClientes->close();
    }

    // Made small, the window keeps the buttons whole.
    home.resize(200, 100);
    QTest::qWait(20);
    for (const char *nome :
         {"rctClientes", "rctCompliance", "rctArquivos", "rctContadores", "rctUsuarios", "rctConfig"}) {
        auto *b = filho<QPushButton>(&home, nome);
        EXPECT_GE(b->width(), 120) << nome;
        EXPECT_GE(b->height(), 110) << nome;
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << nome;
    }
}

} // namespace
