/*
 * Builds the main window. It has six tile buttons: four pop up menus, the users tile opens its
 * entry directly, and the settings tile opens TfrmConfig. Menu entries run openers kept in a
 * process-wide registry keyed by the entry's object name. RegistrarTela fills the registry,
 * TelaRegistrada queries it, and AbrirTela runs an opener and shows any std::exception it throws.
 * The event filter turns Space and Enter on a focused tile into a click with m_porTeclado set, so
 * popup places the menu under the button rather than at the mouse. The first non-spontaneous show
 * creates the shared connection, fills the status bar labels, greys what an accountant login may
 * not use and saves the settings.
 */
#include "uFrmHome.h"

#include "uFrmConfig.h"
#include "uFrmUsuarios.h"
#include "ui_uFrmHome.h"

#include "analysis/uMonofasicos.h"
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "repository/uUsuarios.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uFuncTela.h"

#include <QAction>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

namespace
{
// A function-local static, so the map exists before any RegistrarTela call whatever the order of
// static initialisation. It is shared by every TfrmHome and lasts for the whole run.
QHash<QString, TAbridorTela> &abridores()
{
    static QHash<QString, TAbridorTela> mapa;
    return mapa;
}

// Half opacity and no clicks: what an accountant may not open.
void esmaecer(QWidget *w)
{
    // The effect is parented to the widget and handed to setGraphicsEffect, so nothing here frees
    // it. Disabling also makes the key filter's click() do nothing, since a disabled button
    // ignores click().
    auto *efeito = new QGraphicsOpacityEffect(w);
    efeito->setOpacity(0.5);
    w->setGraphicsEffect(efeito);
    w->setEnabled(false);
}

} // namespace

void TfrmHome::RegistrarTela(const QString &entrada, TAbridorTela abridor)
{
    // insert replaces an opener already registered under the same name, so the last registration
    // wins. An empty std::function keeps its key, but TelaRegistrada then reports false for it.
    abridores().insert(entrada, std::move(abridor));
}

bool TfrmHome::TelaRegistrada(const QString &entrada)
{
    // An empty opener stands for a screen not built: its entry stays hidden.
    const auto it = abridores().constFind(entrada);
    // Dereferencing tests whether the std::function holds a callable target.
    return it != abridores().constEnd() && *it;
}

bool TfrmHome::AbrirTela(const QString &entrada)
{
    const auto it = abridores().constFind(entrada);
    // An unknown name and an empty opener both return false without running anything.
    if (it == abridores().constEnd() || !*it) return false;
    const TAbridorTela abridor = *it; // a copy: an opener may register others
    // Only std::exception is caught; its what() is shown as UTF-8 over this window. The call still
    // returns true, because an opener was found and run.
    try {
        abridor(this);
    } catch (const std::exception &e) {
        Mensagens::Exibir(QString::fromUtf8(e.what()), this);
    }
    return true;
}

TfrmHome::TfrmHome(QWidget *parent) : QMainWindow(parent), ui(std::make_unique<Ui::TfrmHome>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmHome"));
    RemoverBancoTemporario(); // an analysis store left by an earlier run

    // The first string of each pair becomes the QAction's objectName and the registry key.
    // aoMostrar later finds some of these actions by that name and disables them.
    popClientes = criarMenu(QStringLiteral("popClientes"),
                            {{QStringLiteral("popCli_Inserir"), QStringLiteral("Inserir")},
                             {QStringLiteral("popCli_Consultar"), QStringLiteral("Consultar")},
                             {QStringLiteral("popCli_Cobertura"), QStringLiteral("Cobertura da carteira")}});
    popCompliance =
        criarMenu(QStringLiteral("popCompliance"),
                  {{QStringLiteral("popComp_All"), QStringLiteral("Arquivos pendentes")},
                   {QStringLiteral("popComp_Cli"), QStringLiteral("Consulta por Cliente")},
                   {QStringLiteral("MenuItem1"), QStringLiteral("Unificar SPED Contribuições")},
                   {QStringLiteral("popComp_ConciliarSped"), QStringLiteral("Conciliar XML x SPED")}});
    popArquivos = criarMenu(
        QStringLiteral("popArquivos"),
        {{QStringLiteral("popArq_BuscarXML"), QStringLiteral("Buscar arquivos XML's")},
         {QStringLiteral("popArq_BuscarLoteXML"), QStringLiteral("Buscar lote de XML's (Todos os clientes)")},
         {QStringLiteral("popArq_AnalisaXml"), QStringLiteral("Analisar arquivos XML's")}});
    popContador = criarMenu(QStringLiteral("popContador"),
                            {{QStringLiteral("popCont_Inserir"), QStringLiteral("Inserir")},
                             {QStringLiteral("popCont_Consultar"), QStringLiteral("Consultar")}});

    // Clients and accountants open their menu on a click or a context-menu request. Compliance and
    // files react to clicks only.
    connect(ui->rctClientes, &QPushButton::clicked, this, [this] { popup(popClientes, ui->rctClientes); });
    connect(ui->rctClientes, &QWidget::customContextMenuRequested, this,
            [this] { popup(popClientes, ui->rctClientes); });
    connect(ui->rctCompliance, &QPushButton::clicked, this,
            [this] { popup(popCompliance, ui->rctCompliance); });
    connect(ui->rctArquivos, &QPushButton::clicked, this, [this] { popup(popArquivos, ui->rctArquivos); });
    connect(ui->rctContadores, &QPushButton::clicked, this,
            [this] { popup(popContador, ui->rctContadores); });
    connect(ui->rctContadores, &QWidget::customContextMenuRequested, this,
            [this] { popup(popContador, ui->rctContadores); });
    connect(ui->rctConfig, &QPushButton::clicked, this, &TfrmHome::abrirConfig);
    connect(ui->rctUsuarios, &QPushButton::clicked, this,
            [this] { AbrirTela(QStringLiteral("rctUsuarios")); });
    // Space or Enter on the focused button works like a click; its menu then opens under it.
    for (QPushButton *b : {ui->rctClientes, ui->rctCompliance, ui->rctArquivos, ui->rctContadores,
                           ui->rctUsuarios, ui->rctConfig}) {
        // StrongFocus lets Tab and a click give the button focus, so the event filter receives its
        // keys.
        b->setFocusPolicy(Qt::StrongFocus);
        b->installEventFilter(this);
    }

    // Esc works anywhere in the window; the question comes before close(), and a refused answer
    // leaves the window as it is.
    actSair = new QAction(QStringLiteral("sair"), this);
    actSair->setObjectName(QStringLiteral("actSair"));
    actSair->setShortcut(Qt::Key_Escape);
    actSair->setShortcutContext(Qt::WindowShortcut);
    addAction(actSair);
    connect(actSair, &QAction::triggered, this, [this] {
        if (Mensagens::Pergunta(QStringLiteral("Deseja realmente sair?"), this)) close();
    });

    auto *rotServidor = new QLabel(QStringLiteral("Servidor:"), this);
    lblPathServidor = new QLabel(this);
    lblPathServidor->setObjectName(QStringLiteral("lblPathServidor"));
    auto *rotVersao = new QLabel(QStringLiteral("Versão do sistema"), this);
    lblVersao = new QLabel(this);
    lblVersao->setObjectName(QStringLiteral("lblVersao"));
    auto *rotUsuario = new QLabel(QStringLiteral("Acesso:"), this);
    lblUsuarioLogado = new QLabel(this);
    lblUsuarioLogado->setObjectName(QStringLiteral("lblUsuarioLogado"));
    auto *trocar = new QPushButton(QStringLiteral("Trocar usuário"), this);
    trocar->setObjectName(QStringLiteral("rctTrocarUsuario"));
    trocar->setFlat(true);
    trocar->setCursor(Qt::PointingHandCursor);
    // The status bar button only triggers this action, so Ctrl+T and the click share one path that
    // emits trocarUsuario.
    actTrocarUsuario = new QAction(QStringLiteral("Trocar usuário"), this);
    actTrocarUsuario->setObjectName(QStringLiteral("actTrocarUsuario"));
    actTrocarUsuario->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    actTrocarUsuario->setShortcutContext(Qt::WindowShortcut);
    addAction(actTrocarUsuario);
    connect(actTrocarUsuario, &QAction::triggered, this, &TfrmHome::trocarUsuario);
    connect(trocar, &QPushButton::clicked, actTrocarUsuario, &QAction::trigger);
    // Plain widgets sit on the left, and the stretch of 1 gives the server path the spare width.
    // The version caption and number are permanent widgets on the right.
    statusBar()->addWidget(rotServidor);
    statusBar()->addWidget(lblPathServidor, 1);
    statusBar()->addWidget(rotUsuario);
    statusBar()->addWidget(lblUsuarioLogado);
    statusBar()->addWidget(trocar);
    statusBar()->addPermanentWidget(rotVersao);
    statusBar()->addPermanentWidget(lblVersao);

    // The six buttons keep their size and captions: the window does not shrink below them.
    centralWidget()->layout()->activate();
    // The layout is activated first so the size hints are current. The window's own hint is then
    // widened to the central widget's hint plus the status bar's height.
    setMinimumSize(minimumSizeHint().expandedTo(
        QSize(centralWidget()->minimumSizeHint().width(),
              centralWidget()->minimumSizeHint().height() + statusBar()->sizeHint().height())));

    // Centred on the available area of the primary screen, using the size set just above. With no
    // primary screen, placement is left to the window system.
    if (QScreen *tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());
}

// The global is cleared only while it still points at a child of this window, so a connection
// owned by another window is left alone.
TfrmHome::~TfrmHome()
{
    // vgConexao is a child of this window and goes with it.
    if (vgConexao && vgConexao->parent() == this) vgConexao = nullptr;
}

QMenu *TfrmHome::criarMenu(const QString &nome, const QList<QPair<QString, QString>> &entradas)
{
    // Each menu is a child of the window and is freed with it.
    auto *menu = new QMenu(this);
    menu->setObjectName(nome);
    for (const auto &[entrada, texto] : entradas) {
        QAction *a = menu->addAction(texto);
        a->setObjectName(entrada);
        // The entry name is captured by value, because the lambda outlives the list passed in.
        connect(a, &QAction::triggered, this, [this, entrada] { AbrirTela(entrada); });
    }
    return menu;
}

void TfrmHome::popup(QMenu *menu, QWidget *botao)
{
    // Example: for a button 30 pixels tall, the key path maps the local point (0, 30), its
    // lower-left corner, to screen coordinates. A mouse click uses the cursor position instead.
    menu->popup(m_porTeclado ? botao->mapToGlobal(QPoint(0, botao->height())) : QCursor::pos());
}

bool TfrmHome::eventFilter(QObject *objeto, QEvent *evento)
{
    // qobject_cast yields null for anything that is not a QPushButton, so only the filtered tiles
    // are handled here.
    auto *botao = qobject_cast<QPushButton *>(objeto);
    if (botao && (evento->type() == QEvent::KeyPress || evento->type() == QEvent::KeyRelease)) {
        const auto *tecla = static_cast<QKeyEvent *>(evento);
        const bool ativa =
            tecla->key() == Qt::Key_Space || tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
        // Only unmodified Space, Return and Enter are taken; Ctrl+Enter and other keys pass on to
        // QMainWindow.
        if (ativa && tecla->modifiers() == Qt::NoModifier) {
            // One click per physical press. Auto-repeats and the release are also consumed by the
            // return below, so the button's own key handling cannot add a second click.
            if (evento->type() == QEvent::KeyPress && !tecla->isAutoRepeat()) {
                // The flag is true only for the duration of click(), whose clicked handlers call
                // popup synchronously and read it.
                m_porTeclado = true;
                botao->click();
                m_porTeclado = false;
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(objeto, evento);
}

void TfrmHome::abrirConfig()
{
    // A modal dialog on the stack: exec returns when it closes, and its result is not used.
    TfrmConfig config(this);
    config.exec();
}

void TfrmHome::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Skips shows sent by the system (e.g. restoring from minimised) and any show after the first,
    // so aoMostrar runs once per window.
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    aoMostrar();
}

void TfrmHome::aoMostrar()
{
    // Filled only when the single-phase list has already been loaded.
    if (vgMonofasicos) preencherMonofasicos(*vgMonofasicos);

    // Opened by the controllers on first use.
    vgConexao = new TConexao(this);

    // When the configured server equals the deployment's own host, the label shows the supplier's
    // site instead of the raw path. Any other path is shown as it is.
    lblPathServidor->setText(vgConfig.pathServidor == Implantacao().servidorHost
                                 ? Implantacao().fornecedorSite
                                 : vgConfig.pathServidor);
    // Example: versao 3 and subversao 12 read "3.12".
    lblVersao->setText(QString::number(vgVersao.versao) + QLatin1Char('.') +
                       QString::number(vgVersao.subversao));
    // tipoAcesso is set by the login before this window exists. A null vgUsuario or vgContador
    // leaves the name empty but keeps the suffix.
    if (vgConfig.tipoAcesso == TTipoAcesso::tpUsuario) {
        lblUsuarioLogado->setText((vgUsuario ? vgUsuario->Nome : QString()) + QStringLiteral(" (Usuário)"));
    } else {
        // An accountant is shown by trade name, falling back to the corporate name when the trade
        // name is empty.
        const QString nome = !vgContador                      ? QString()
                             : vgContador->Fantasia.isEmpty() ? vgContador->Razao
                                                              : vgContador->Fantasia;
        lblUsuarioLogado->setText(nome + QStringLiteral(" (Contador)"));
    }

    // The actions are found by the object names criarMenu gave them; a name with no match is
    // passed over.
    if (vgConfig.tipoAcesso == TTipoAcesso::tpContador) {
        esmaecer(ui->rctContadores);
        for (const char *nome : {"popCont_Consultar", "popCont_Inserir", "popCli_Inserir"})
            if (QAction *a = findChild<QAction *>(QLatin1String(nome))) a->setEnabled(false);
    }
    // The staff users are kept by managers only; a tile with no screen behind it does nothing.
    if (!TfrmUsuarios::Permitido() || !TelaRegistrada(QStringLiteral("rctUsuarios")))
        esmaecer(ui->rctUsuarios);

    // The settings are saved on the first show. A warning text from GravaConfig is shown, and an
    // EErroConfig is shown instead of propagating, so the window still opens.
    try {
        QString aviso;
        GravaConfig(vgConfig, &aviso);
        if (!aviso.isEmpty()) Mensagens::Exibir(aviso, this);
    } catch (const EErroConfig &e) {
        Mensagens::Exibir(e.Mensagem(), this);
    }
}
