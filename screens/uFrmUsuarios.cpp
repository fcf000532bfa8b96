/*
 * Lets a manager list, add, edit and remove the staff users. A search runs on vfThread, fills
 * vfCdsPesquisa through TCtrUsuarios and shows it through vfLinkGridPesq; fimPesquisa reattaches
 * the grid and re-enables the list actions. The form below edits either a new user (m_idEditado 0)
 * or the row picked with F7, Enter or a double click. confirmar and remover check their input on
 * the UI thread, then hand the server work to Salvar; on success the follow-up resets the form and
 * searches again. The first show resets the form and starts the first search.
 */
#include "uFrmUsuarios.h"

#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uTrabalho.h"
#include "ui_uFrmUsuarios.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "repository/uCtrUsuarios.h"
#include "repository/uUsuarios.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QKeyEvent>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

namespace
{
// The gerente flag's value for a manager; confirmar writes "N" for any other user.
const QString kSim = QStringLiteral("S");

// The staff user of this session; 0 for an accountant's session.
qint32 idLogado()
{
    return vgConfig.tipoAcesso == TTipoAcesso::tpUsuario && vgUsuario ? vgUsuario->Id : 0;
}
} // namespace

bool TfrmUsuarios::Permitido()
{
    // Only a staff session whose user is flagged kSim passes; an accountant's session never does.
    return vgConfig.tipoAcesso == TTipoAcesso::tpUsuario && vgUsuario && vgUsuario->Gerente == kSim;
}

TfrmUsuarios::TfrmUsuarios(QWidget *parent) : TTelaCadastro(parent), ui(std::make_unique<Ui::TfrmUsuarios>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmUsuarios"));

    vfCdsPesquisa = new TDataSet(this);
    vfLinkGridPesq = new TLinkGrid(vfCdsPesquisa,
                                   {{QStringLiteral("id"), QStringLiteral("ID"), 60},
                                    {QStringLiteral("nome"), QStringLiteral("Nome"), 240},
                                    {QStringLiteral("gerente"), QStringLiteral("Gerente"), 70}},
                                   this);
    vfLinkGridPesq->setObjectName(QStringLiteral("LinkGridPesqUsu"));
    AnexarGrid(vfLinkGridPesq, ui->grdPesq);
    LigarOrdenacao(ui->grdPesq, vfLinkGridPesq);
    // Lets eventFilter turn Enter on the list into an edit of the current row.
    ui->grdPesq->installEventFilter(this);
    connect(ui->grdPesq, &QAbstractItemView::doubleClicked, this, [this] { editar(); });

    static_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    ui->rctWait->adjustSize();

    // The buttons trigger these same actions, so a key and its button run the same handler.
    actNovo = NovaAcao(this, "actNovo", Qt::Key_F6);
    actEditar = NovaAcao(this, "actEditar", Qt::Key_F7);
    actRemover = NovaAcao(this, "actRemover", Qt::Key_F8);
    connect(actNovo, &QAction::triggered, this, &TfrmUsuarios::novo);
    connect(actEditar, &QAction::triggered, this, &TfrmUsuarios::editar);
    connect(actRemover, &QAction::triggered, this, &TfrmUsuarios::remover);
    connect(ui->rctNovo, &QPushButton::clicked, actNovo, &QAction::trigger);
    connect(ui->rctEditar, &QPushButton::clicked, actEditar, &QAction::trigger);
    connect(ui->rctRemover, &QPushButton::clicked, actRemover, &QAction::trigger);
    LigarConfirmacao(ui->rctConfirmar);

    // Hidden until a search starts.
    ExibePainel(this, ui->rctWait, false);
}

TfrmUsuarios::~TfrmUsuarios()
{
    // Freed without being closed: the list's worker is stopped before the controls go.
    CancelarTrabalho(vfThread);
}

QList<QAction *> TfrmUsuarios::acoesDaLista() const
{
    return {actNovo, actEditar, actRemover};
}

void TfrmUsuarios::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show that is not spontaneous resets the form and starts the first search; a
    // later show of the same dialog does neither.
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    novo();
    Pesquisar();
}

void TfrmUsuarios::done(int r)
{
    // A running search is stopped before the dialog closes.
    CancelarTrabalho(vfThread);
    TTelaCadastro::done(r);
}

bool TfrmUsuarios::eventFilter(QObject *obj, QEvent *event)
{
    if (obj == ui->grdPesq && event->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent *>(event)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            editar();
            // Consumed here, so the list's own Enter handling does not also run.
            return true;
        }
    }
    return TTelaCadastro::eventFilter(obj, event);
}

bool TfrmUsuarios::Pesquisando() const
{
    // False before the first search (no thread yet) and once the worker has ended.
    return vfThread && !vfThread->isFinished();
}

void TfrmUsuarios::Pesquisar()
{
    // The panel is shown first, then any earlier search is waited for, so two workers never fill
    // vfCdsPesquisa at once.
    ExibePainel(this, ui->rctWait, true);
    AguardarTrabalho(vfThread);
    HabilitaAcoes(acoesDaLista(), false, 1);
    // Kept inactive while the worker refills the dataset; fimPesquisa reactivates it on the UI
    // thread.
    vfLinkGridPesq->SetAtivo(false);
    IniciarTrabalho(vfThread, [this] {
        TConexao conexao;
        // Each run opens its own connection; the failure text is copied into motivo because
        // conexao ends with this lambda.
        const bool ok = TCtrUsuarios().buscarListaUsuarios(*vfCdsPesquisa, &conexao);
        const QString motivo = ok ? QString() : conexao.Msg;
        Sincronizar(this, [this, ok, motivo] { fimPesquisa(ok, motivo); });
    });
}

void TfrmUsuarios::fimPesquisa(bool ok, const QString &motivo)
{
    // An unreachable server is not "no users": the list is emptied and it is said.
    if (!ok && vfCdsPesquisa->Active()) vfCdsPesquisa->EmptyDataSet();
    if (!ok) AvisarFalhaServidor(this, QStringLiteral("Não foi possível consultar os usuários."), motivo);
    // The index on id is set before the grid is reactivated.
    if (vfCdsPesquisa->Active()) vfCdsPesquisa->SetIndex({TCampoIndice{QStringLiteral("id"), false}});
    vfLinkGridPesq->SetAtivo(true);
    // The first row is selected, so F7 and F8 act on it without a click.
    if (vfLinkGridPesq->rowCount() > 0) ui->grdPesq->setCurrentIndex(vfLinkGridPesq->index(0, 0));
    ExibePainel(this, ui->rctWait, false);
    HabilitaAcoes(acoesDaLista(), true, 1);
    // Emitted after every search, whether it failed or not.
    emit pesquisaConcluida();
}

bool TfrmUsuarios::linhaAtual() const
{
    if (!vfLinkGridPesq->Ativo() || !vfCdsPesquisa->Active() || vfCdsPesquisa->IsEmpty()) return false;
    const int linha = ui->grdPesq->currentIndex().row();
    // With no current index the row is -1, and the first row is used.
    vfCdsPesquisa->MoveTo(linha >= 0 ? linha : 0);
    return true;
}

void TfrmUsuarios::novo()
{
    if (Ocupada()) return;
    // Zero marks a new user: confirmar inserts when m_idEditado is 0 and edits otherwise.
    m_idEditado = 0;
    ui->grpUsuario->setTitle(QStringLiteral("Novo usuário"));
    ui->edtID->clear();
    ui->edtNome->clear();
    ui->edtSenha->clear();
    ui->edtConfirmaSenha->clear();
    ui->chkGerente->setChecked(false);
    ui->edtNome->setFocus();
}

void TfrmUsuarios::editar()
{
    if (Ocupada() || !linhaAtual()) return;
    // Read from the row linhaAtual just moved the dataset to.
    m_idEditado = qint32(vfCdsPesquisa->FieldByName(QStringLiteral("id")).AsInteger());
    ui->grpUsuario->setTitle(QStringLiteral("Editando usuário"));
    ui->edtID->setText(QString::number(m_idEditado));
    ui->edtNome->setText(vfCdsPesquisa->FieldByName(QStringLiteral("nome")).AsString());
    // The stored password is a hash: never shown, kept unless a new one is typed twice.
    ui->edtSenha->clear();
    ui->edtConfirmaSenha->clear();
    ui->chkGerente->setChecked(vfCdsPesquisa->FieldByName(QStringLiteral("gerente")).AsString() == kSim);
    ui->edtNome->setFocus();
}

void TfrmUsuarios::confirmar()
{
    TUsuarios user;
    user.Id = m_idEditado;
    user.Nome = ui->edtNome->text().trimmed();
    user.Senha = ui->edtSenha->text();
    user.Gerente = ui->chkGerente->isChecked() ? kSim : QStringLiteral("N");
    const bool novoUsuario = user.Id == 0;

    if (user.Nome.isEmpty()) return Recusar(QStringLiteral("Informe o nome do usuário."), ui->edtNome);
    // A password of blanks could never be typed at the login, which refuses an empty one; a
    // refused password is not left in the boxes.
    const bool senhaEmBranco = (novoUsuario || !user.Senha.isEmpty()) && user.Senha.trimmed().isEmpty();
    // An edit with the first box empty but "abc" in the second fails this comparison.
    if (senhaEmBranco || user.Senha != ui->edtConfirmaSenha->text()) {
        ui->edtSenha->clear();
        ui->edtConfirmaSenha->clear();
        return Recusar(senhaEmBranco
                           ? QStringLiteral("Informe a senha do usuário.")
                           : QStringLiteral("As senhas não conferem. Digite a mesma senha nas duas caixas."),
                       ui->edtSenha);
    }
    // Checked only for an existing user: a manager cannot clear their own gerente flag.
    if (!novoUsuario && user.Id == idLogado() && user.Gerente != kSim)
        return Recusar(QStringLiteral("Você não pode retirar o seu próprio acesso de gerente."),
                       ui->chkGerente);

    // The boxes are emptied before the save, so the password travels only in the copy of user.
    ui->edtSenha->clear();
    ui->edtConfirmaSenha->clear();
    QWidget *vpFocoNome = ui->edtNome;
    // The lambda gets the connection from Salvar and reports through TFimSalvamento: a message,
    // the widget to focus and an optional follow-up step.
    Salvar([this, user, novoUsuario, vpFocoNome](TConexao *vpCon) {
        TCtrUsuarios ctr;
        // Users log in by id or by name: a name is one user's only.
        TUsuarios existente;
        existente.Nome = user.Nome;
        // A match under the same Id is the user being edited keeping their name; any other Id
        // refuses the save.
        if (ctr.VerificaExiste(existente, vpCon) && existente.Id != user.Id)
            return TFimSalvamento{.mensagem = QStringLiteral("ATENÇÃO: Usuário já cadastrado.") +
                                              QStringLiteral("\n\r") + QStringLiteral("Id: ") +
                                              QString::number(existente.Id),
                                  .foco = vpFocoNome};
        const bool ok = novoUsuario ? ctr.inserirUsuarios(user, vpCon) : ctr.editarUsuarios(user, vpCon);
        if (!ok)
            return TFimSalvamento{.mensagem = novoUsuario
                                                  ? QStringLiteral("ERRO: Usuário NÃO inserido.")
                                                  : QStringLiteral("ERRO: Usuário NÃO pode ser editado."),
                                  .foco = vpFocoNome};
        return TFimSalvamento{.mensagem = novoUsuario ? QStringLiteral("OK: Usuário inserido com sucesso.")
                                                      : QStringLiteral("OK: Usuário editado com sucesso."),
                              .depois = [this, user] {
                                  // The session's own name follows an edit of the logged-in user.
                                  if (user.Id != 0 && user.Id == idLogado()) {
                                      // The gerente flag follows too, so the session's manager
                                      // state matches what was saved.
                                      vgUsuario->Nome = user.Nome;
                                      vgUsuario->Gerente = user.Gerente;
                                  }
                                  // After a successful save the form goes back to a new user and
                                  // the list is reloaded.
                                  novo();
                                  Pesquisar();
                              }};
    });
}

void TfrmUsuarios::remover()
{
    if (Ocupada() || !linhaAtual()) return;
    const qint32 id = qint32(vfCdsPesquisa->FieldByName(QStringLiteral("id")).AsInteger());
    const QString nome = vfCdsPesquisa->FieldByName(QStringLiteral("nome")).AsString();
    // A staff session cannot remove its own user; in an accountant's session idLogado is 0.
    if (id == idLogado()) {
        Mensagens::Exibir(QStringLiteral("Você não pode remover o seu próprio usuário."), this);
        return;
    }
    if (!Mensagens::Pergunta(QStringLiteral("Deseja remover o usuário %1 (Id: %2)?").arg(nome).arg(id), this))
        return;
    Salvar([this, id](TConexao *vpCon) {
        if (!TCtrUsuarios().RemoverUsuarios(id, vpCon))
            return TFimSalvamento{.mensagem = QStringLiteral("Erro ao remover usuário, verifique!"),
                                  .depois = [this] { Pesquisar(); }};
        return TFimSalvamento{.mensagem = QStringLiteral("Removido com sucesso"), .depois = [this, id] {
                                  // The removed user's data leaves the form, so a later confirm
                                  // cannot edit an id that is gone.
                                  if (m_idEditado == id) novo();
                                  Pesquisar();
                              }};
    });
}

void AbrirUsuarios(QWidget *dono)
{
    // Refused before the screen is built, so a non-manager never sees it.
    if (!TfrmUsuarios::Permitido()) {
        Mensagens::Exibir(QStringLiteral("Somente um usuário gerente pode manter os usuários."), dono);
        return;
    }
    // Built on the stack and run modally; it is destroyed when the dialog returns.
    TfrmUsuarios tela(dono);
    tela.exec();
}
