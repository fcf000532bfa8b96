#include "uFrmLogin.h"

#include "uFrmConfig.h"
#include "uFrmHome.h"
#include "ui_uFrmLogin.h"

#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "repository/uCtrContadores.h"
#include "repository/uCtrUsuarios.h"
#include "repository/uUsuarios.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

TfrmLogin::TfrmLogin(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmLogin>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmLogin"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(260, 370);
    setWindowTitle(QApplication::applicationDisplayName());

    const TImplantacao &imp = Implantacao();
    ui->lblFornecedor->setText(imp.fornecedorNome);
    ui->lblLogo->setText(imp.fornecedorNome);
    ui->lblSite->setText(imp.fornecedorSite);
    ui->lblEmail->setText(imp.fornecedorEmail);
    ui->lblTelefone->setText(imp.fornecedorTelefone);

    ui->edtUsuario->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->edtUsuario));

    actLogin = new QAction(QStringLiteral("login"), this);
    actLogin->setObjectName(QStringLiteral("actLogin"));
    addAction(actLogin);
    connect(actLogin, &QAction::triggered, this, &TfrmLogin::login);

    actFechar = new QAction(QStringLiteral("Fechar"), this);
    actFechar->setObjectName(QStringLiteral("actFechar"));
    actFechar->setShortcut(Qt::Key_Escape);
    actFechar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actFechar);
    connect(actFechar, &QAction::triggered, this, &QWidget::close);

    connect(ui->rctBtnLogin, &QPushButton::clicked, actLogin, &QAction::trigger);
    connect(ui->rctFechar, &QPushButton::clicked, actFechar, &QAction::trigger);
    connect(ui->edtUsuario, &QLineEdit::returnPressed, ui->edtSenha, [this] { ui->edtSenha->setFocus(); });
    connect(ui->edtSenha, &QLineEdit::returnPressed, actLogin, &QAction::trigger);

    ui->rctTop->installEventFilter(this);
    ui->lblFornecedor->installEventFilter(this);

    if (QScreen *tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());
}

TfrmLogin::~TfrmLogin() = default;

bool TfrmLogin::eventFilter(QObject *objeto, QEvent *evento)
{
    // No system border: the top bar moves the window.
    if (evento->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(evento)->button() == Qt::LeftButton && windowHandle()) {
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
    m_validada = true;
    try {
        LerConfig();
    } catch (const EErroConfig &e) {
        Mensagens::Exibir(e.Mensagem(), this);
    }
    if (!vgConfig.pathArq.isEmpty() && QFileInfo(vgConfig.pathArq).isDir()) {
        ui->edtUsuario->setFocus();
        if (vgConfig.lembrarLogin == QLatin1String("S")) {
            ui->edtUsuario->setText(vgConfig.user);
            ui->edtSenha->setText(vgConfig.senha);
        }
        return;
    }

    Mensagens::Exibir(QStringLiteral("Configuração vazia ou diretório não encontrado."), this);
    bool configurada = false;
    {
        TfrmConfig config(this);
        configurada = config.exec() == QDialog::Accepted;
    }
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
    m_encerrada = true;
    close();
    QCoreApplication::quit(); // ends the run (nothing happens outside the event loop)
}

void TfrmLogin::login()
{
    const QString usuario = ui->edtUsuario->text();
    const QString senha = ui->edtSenha->text();
    if (usuario.trimmed().isEmpty() || senha.trimmed().isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Dados inválidos"), this);
        return;
    }

    bool ok = false;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (vgConfig.tipoAcesso == TTipoAcesso::tpUsuario) {
            bool numero = false;
            vgUsuario->Id = usuario.toInt(&numero);
            if (!numero) {
                vgUsuario->Id = 0;
                vgUsuario->Nome = usuario;
            }
            vgUsuario->Senha = senha;
            ok = TCtrUsuarios().Login(*vgUsuario);
        } else {
            vgContador->Cnpj = usuario;
            vgContador->Senha = senha;
            ok = TCtrContadores().Login(*vgContador);
        }
        QApplication::restoreOverrideCursor();
    }
    if (!ok) {
        Mensagens::Exibir(QStringLiteral("Login inválido!"), this);
        return;
    }

    // Kept in memory only: the home screen writes them (scrambled) when the login is remembered.
    vgConfig.user = usuario;
    vgConfig.senha = senha;
    m_home = std::make_unique<TfrmHome>();
    m_home->show();
    close();
}
