/*
 * Drives the start of a run. After the first show, the settings check runs on the next event-loop
 * pass; login then checks the credentials on a worker thread, with the inputs disabled and the
 * wait panel up. The worker calls Entrar on its own connection and switches to the UI thread
 * through Sincronizar, first to ask for a new password when the server reports a reset, then to
 * apply the result. On success it fills the session globals, creates and shows the home window it
 * owns, and closes itself. m_fechando tells that last step the window was closed or freed
 * meanwhile, and m_ultimoPasso keeps the self-close from being taken for a user's cancel.
 */
#include "uFrmLogin.h"

#include "uFrmConfig.h"
#include "uFrmHome.h"
#include "uFrmNovaSenha.h"
#include "uFuncTela.h"
#include "uTrabalho.h"
#include "ui_uFrmLogin.h"

#include "db/uConexao.h"
#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uEntrada.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

TfrmLogin::TfrmLogin(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmLogin>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmLogin"));
    // Frameless: dragging comes from the event filter installed on the top bar and on the supplier
    // label.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(260, 370);
    setWindowTitle(QApplication::applicationDisplayName());

    const TImplantacao &imp = Implantacao();
    ui->lblFornecedor->setText(imp.fornecedorNome);
    ui->lblLogo->setText(imp.fornecedorNome);
    ui->lblSite->setText(imp.fornecedorSite);
    ui->lblEmail->setText(imp.fornecedorEmail);
    ui->lblTelefone->setText(imp.fornecedorTelefone);

    // Only digits can be typed or pasted into the user field; an empty field is still accepted
    // while typing.
    ui->edtUsuario->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->edtUsuario));

    // No shortcut of its own: the login button and Enter in the password field trigger it.
    actLogin = new QAction(QStringLiteral("login"), this);
    actLogin->setObjectName(QStringLiteral("actLogin"));
    addAction(actLogin);
    connect(actLogin, &QAction::triggered, this, &TfrmLogin::login);

    actFechar = NovaAcao(this, "actFechar", Qt::Key_Escape);
    connect(actFechar, &QAction::triggered, this, &QWidget::close);

    connect(ui->rctBtnLogin, &QPushButton::clicked, actLogin, &QAction::trigger);
    connect(ui->rctFechar, &QPushButton::clicked, actFechar, &QAction::trigger);
    // Enter in the user field only moves on to the password; Enter there logs in.
    connect(ui->edtUsuario, &QLineEdit::returnPressed, ui->edtSenha, [this] { ui->edtSenha->setFocus(); });
    connect(ui->edtSenha, &QLineEdit::returnPressed, actLogin, &QAction::trigger);

    ui->rctTop->installEventFilter(this);
    ui->lblFornecedor->installEventFilter(this);

    qobject_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    // The panel starts hidden; exibirEspera shows and hides it together with the inputs.
    ExibePainel(this, ui->rctWait, false);

    if (QScreen *tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());
}

TfrmLogin::~TfrmLogin()
{
    // Freed during an attempt: given up on the server, nothing opens.
    m_fechando = true;
    // m_fechando is set before the cancel, so the attempt's final UI step returns at once if it
    // still runs.
    CancelarTrabalho(vfThread);
}

bool TfrmLogin::Entrando() const
{
    // False before the first attempt, when there is no thread, and after the worker has finished.
    return vfThread && !vfThread->isFinished();
}

void TfrmLogin::closeEvent(QCloseEvent *event)
{
    // X or Esc while the server is being asked: the attempt is cancelled there, and its end
    // opens nothing. (A successful attempt closes this window from its own last step.)
    if (vfThread && !m_ultimoPasso) {
        // Only while a worker exists and the close is not the success path's own.
        // exibirEspera(false) re-enables the fields in case the window is shown again.
        m_fechando = true;
        CancelarTrabalho(vfThread);
        exibirEspera(false);
    }
    QWidget::closeEvent(event);
}

void TfrmLogin::exibirEspera(bool exibir)
{
    // The inputs and the action are disabled while waiting so a second attempt cannot start from
    // the form.
    ui->edtUsuario->setEnabled(!exibir);
    ui->edtSenha->setEnabled(!exibir);
    ui->rctBtnLogin->setEnabled(!exibir);
    actLogin->setEnabled(!exibir);
    ExibePainel(this, ui->rctWait, exibir);
}

bool TfrmLogin::pedirNovaSenha(QString *senha)
{
    // Runs on the UI thread, inside Sincronizar. Returns false when the dialog is not accepted,
    // leaving *senha untouched.
    TfrmNovaSenha tela(this);
    if (tela.exec() != QDialog::Accepted) return false;
    *senha = tela.NovaSenha();
    return true;
}

bool TfrmLogin::eventFilter(QObject *objeto, QEvent *evento)
{
    // No system border: the top bar moves the window.
    if (evento->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(evento)->button() == Qt::LeftButton && windowHandle()) {
        // Any left press on a filtered widget starts a system move and is consumed. Before the
        // window has a native handle, the press passes through.
        windowHandle()->startSystemMove();
        return true;
    }
    return QWidget::eventFilter(objeto, evento);
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_validada) return;
    m_validada = true;
    // After the show returns: the settings screen may be opened and the run may end, which needs
    // the event loop running.
    QTimer::singleShot(0, this, &TfrmLogin::ValidarConfiguracao);
}

void TfrmLogin::ValidarConfiguracao()
{
    // Also set here because TrocarUsuario calls this method directly, outside showEvent.
    m_validada = true;
    try {
        // A read error is shown but does not stop the check; the folder test below then decides.
        LerConfig();
    } catch (const EErroConfig &e) {
        Mensagens::Exibir(e.Mensagem(), this);
    }
    // The archive folder must be set and exist as a directory; otherwise the settings screen is
    // offered.
    if (!vgConfig.pathArq.isEmpty() && QFileInfo(vgConfig.pathArq).isDir()) {
        ui->edtUsuario->setFocus();
        // Only the exact value "S" fills in the remembered user and password.
        if (vgConfig.lembrarLogin == QLatin1String("S")) {
            ui->edtUsuario->setText(vgConfig.user);
            ui->edtSenha->setText(vgConfig.senha);
        }
        return;
    }

    Mensagens::Exibir(QStringLiteral("Configuração vazia ou diretório não encontrado."), this);
    bool configurada = false;
    {
        // Scoped, so the settings dialog is freed before the settings are read again.
        TfrmConfig config(this);
        configurada = config.exec() == QDialog::Accepted;
    }
    // After an accepted settings screen, the folder is not tested again.
    if (configurada) {
        try {
            LerConfig();
        } catch (const EErroConfig &e) {
            Mensagens::Exibir(e.Mensagem(), this);
        }
        ui->edtUsuario->setFocus();
        return;
    }
    Mensagens::Exibir(QStringLiteral("A aplicação será encerrada. Configuração inválida"), this);
    // Lets the caller learn, through Encerrada(), that the run was told to end.
    m_encerrada = true;
    close();
    QCoreApplication::quit(); // ends the run (nothing happens outside the event loop)
}

void TfrmLogin::login()
{
    // A second trigger during an attempt is ignored.
    if (Entrando()) return;
    const QString usuario = ui->edtUsuario->text();
    const QString senha = ui->edtSenha->text();
    // Input made only of spaces is refused, but the untrimmed texts are what is sent.
    if (usuario.trimmed().isEmpty() || senha.trimmed().isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Dados inválidos"), this);
        return;
    }

    exibirEspera(true);
    // Reset for each attempt, so a cancel of an earlier attempt does not silence this one's
    // result.
    m_fechando = false;
    // The texts are captured by value because the fields may change while the worker runs.
    IniciarTrabalho(vfThread, [this, usuario, senha] {
        // The worker's own connection, so that closing the window cancels the attempt there.
        TConexao con;
        QString senhaFinal = senha;
        TResultadoEntrada r = Entrar(usuario, senha, con);
        bool desistiu = false;
        if (r.tipo == TTipoEntrada::SenhaRedefinida) {
            // First access after a reset: the new password is typed twice before it is stored.
            bool escolheu = false;
            // The dialog opens on the UI thread; escolheu is read right after, so the worker needs
            // the answer before it goes on. A cancel already requested skips the dialog and counts
            // as giving up.
            Sincronizar(this, [&] {
                if (!TrabalhoCancelado()) escolheu = pedirNovaSenha(&senhaFinal);
            });
            if (escolheu)
                r = Entrar(usuario, senhaFinal, con, true);
            else
                desistiu = true;
        }
        // A cancel at any point turns the result into a silent give-up: the focus returns to the
        // password and no message is shown.
        if (TrabalhoCancelado()) desistiu = true;

        Sincronizar(this, [&] {
            // Closed or freed meanwhile: nothing is shown or opened, and loginConcluido is not
            // emitted either.
            if (m_fechando) return;
            exibirEspera(false);
            if (desistiu) {
                ui->edtSenha->setFocus();
            } else if (r.tipo != TTipoEntrada::Entrou) {
                Mensagens::Exibir(r.mensagem, this);
            } else {
                // r.equipe chooses which session global receives the record and the kind of access
                // the home screen reads.
                if (r.equipe) {
                    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
                    *vgUsuario = r.usuario;
                } else {
                    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
                    *vgContador = r.contador;
                }
                // Kept in memory only: the home screen writes them when the login is remembered.
                vgConfig.user = usuario;
                vgConfig.senha = senhaFinal;
                // The home window has no parent; m_home owns it.
                m_home = std::make_unique<TfrmHome>();
                // Queued, so TrocarUsuario runs after the home window's handler that emitted the
                // signal has returned.
                connect(m_home.get(), &TfrmHome::trocarUsuario, this, &TfrmLogin::TrocarUsuario,
                        Qt::QueuedConnection);
                m_home->show();
                // closeEvent reads this flag to tell this close from the user's; it is true only
                // around the call.
                m_ultimoPasso = true;
                close();
                m_ultimoPasso = false;
            }
            emit loginConcluido();
        });
    });
}

void TfrmLogin::TrocarUsuario()
{
    // Does nothing when no home window exists.
    if (!m_home) return;
    // The login shows first: closing the home screen then does not end the run.
    InicializarSessao();
    ui->edtUsuario->clear();
    ui->edtSenha->clear();
    show();
    activateWindow();
    // Ownership leaves m_home before the close, so Home() is null from here on and the window is
    // freed on a later event-loop pass.
    TfrmHome *anterior = m_home.release();
    anterior->close();
    anterior->deleteLater();
    // Runs the settings check again, which also refills the remembered login.
    ValidarConfiguracao();
}
