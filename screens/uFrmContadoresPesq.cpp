/*
 * Accountant search list with password reset, new, edit and remove. Each search runs on a worker
 * that fills vfCdsPesquisa over a connection of its own, while the grid link is inactive and the
 * actions are disabled. fimPesquisa turns them back on. The other actions read the current grid
 * row through linhaAtual, which moves the dataset's cursor there. Removal passes through the
 * rctConfirma panel, and new and edit open TfrmContadores modally, then search again.
 */
#include "uFrmContadoresPesq.h"

#include "uFrmContadores.h"
#include "uLinkGridTela.h"
#include "uTrabalho.h"
#include "ui_uFrmContadoresPesq.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "uFuncTela.h"

#include <QAction>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

TfrmContadoresPesq::TfrmContadoresPesq(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmContadoresPesq>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmContadoresPesq"));

    vfCdsPesquisa = new TDataSet(this);
    vfLinkGridPesq = new TLinkGrid(vfCdsPesquisa,
                                   {{QStringLiteral("id"), QStringLiteral("ID"), 60},
                                    {QStringLiteral("razao"), QStringLiteral("Razão"), 260},
                                    {QStringLiteral("fantasia"), QStringLiteral("Nome Fantasia"), 200},
                                    {QStringLiteral("cnpj"), QStringLiteral("CPF/CNPJ"), 130}},
                                   this);
    vfLinkGridPesq->setObjectName(QStringLiteral("LinkGridPesqCont"));
    AnexarGrid(vfLinkGridPesq, ui->grdPesq);
    LigarOrdenacao(ui->grdPesq, vfLinkGridPesq);
    LigarEscolha(ui->grdPesq, vfLinkGridPesq, this);
    LigarMaiusculas(ui->edtPesquisa);
    // The box gets m_pesquisada, which Pesquisar sets to the text each search used.
    LigarCaixaDePesquisa(ui->edtPesquisa, ui->grdPesq, vfLinkGridPesq, this, &m_pesquisada,
                         [this] { Pesquisar(); });

    // The cast relies on the wait panel's layout being a vertical box layout. The spinner goes in
    // at its top.
    static_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    ui->rctWait->adjustSize();

    actResetarSenha = NovaAcao(this, "actResetarSenha", Qt::Key_F5);
    actNovo = NovaAcao(this, "actNovo", Qt::Key_F6);
    actEditar = NovaAcao(this, "actEditar", Qt::Key_F7);
    actRemover = NovaAcao(this, "actRemover", Qt::Key_F8);
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actResetarSenha, &QAction::triggered, this, &TfrmContadoresPesq::resetarSenha);
    connect(actNovo, &QAction::triggered, this, [this] { abrirCadastro(false); });
    connect(actEditar, &QAction::triggered, this, [this] { abrirCadastro(true); });
    // Every removal asks first, by key or by button.
    connect(actRemover, &QAction::triggered, this, [this] { ExibePainel(this, ui->rctConfirma, true); });
    // Esc first closes an open confirmation panel, and only closes the screen when no panel is
    // showing.
    connect(actSair, &QAction::triggered, this, [this] {
        if (ui->rctConfirma->isVisible())
            ExibePainel(this, ui->rctConfirma, false);
        else
            reject();
    });

    connect(ui->rctConsultar, &QPushButton::clicked, actResetarSenha, &QAction::trigger);
    connect(ui->rctNovo, &QPushButton::clicked, actNovo, &QAction::trigger);
    connect(ui->rctEditar, &QPushButton::clicked, actEditar, &QAction::trigger);
    connect(ui->rctRemover, &QPushButton::clicked, actRemover, &QAction::trigger);
    connect(ui->rctSim, &QPushButton::clicked, this, &TfrmContadoresPesq::remover);
    connect(ui->rctNao, &QPushButton::clicked, this, [this] { ExibePainel(this, ui->rctConfirma, false); });

    // Both panels start hidden.
    ExibePainel(this, ui->rctWait, false);
    ExibePainel(this, ui->rctConfirma, false);
}

TfrmContadoresPesq::~TfrmContadoresPesq()
{
    // done has already asked the worker to stop, and here the screen waits for it to end before
    // its members go.
    AguardarTrabalho(vfThread);
}

QList<QAction *> TfrmContadoresPesq::acoesDaBusca() const
{
    return {actResetarSenha, actNovo, actEditar, actRemover};
}

void TfrmContadoresPesq::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // m_mostrada makes only the first show run the initial search.
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    Pesquisar();
}

void TfrmContadoresPesq::done(int r)
{
    // The worker may still be filling the list: its search is cancelled on the server, and the
    // controls go only after it has finished.
    CancelarTrabalho(vfThread);
    QDialog::done(r);
}

bool TfrmContadoresPesq::Pesquisando() const
{
    // True from the start of a search until its thread has finished.
    return vfThread && !vfThread->isFinished();
}

void TfrmContadoresPesq::Pesquisar()
{
    ExibePainel(this, ui->rctWait, true);
    // Any earlier search is waited for first, so two workers never fill the dataset at once.
    AguardarTrabalho(vfThread);
    HabilitaAcoes(acoesDaBusca(), false, 1);
    vfLinkGridPesq->SetAtivo(false);

    const QString vpPesquisa = ui->edtPesquisa->text().trimmed();
    m_pesquisada = vpPesquisa;
    // The worker captures the search text by value and fills vfCdsPesquisa while the grid link is
    // inactive.
    IniciarTrabalho(vfThread, [this, vpPesquisa] {
        // A connection of the search's own, as the controller would open: the screen's other
        // actions keep theirs.
        TConexao conexao;
        const bool ok = vfCtrContadores.buscarListaContadores(vpPesquisa, *vfCdsPesquisa, &conexao);
        const QString motivo = ok ? QString() : conexao.Msg;
        Sincronizar(this, [this, ok, motivo] {
            // An unreachable server is not "no accountants": the list is emptied and it is said.
            if (!ok && vfCdsPesquisa->Active()) vfCdsPesquisa->EmptyDataSet();
            if (!ok)
                AvisarFalhaServidor(this, QStringLiteral("Não foi possível consultar os contadores."),
                                    motivo);
            fimPesquisa();
        });
    });
}

void TfrmContadoresPesq::fimPesquisa()
{
    vfLinkGridPesq->SetAtivo(true);
    // The first row is selected when there is one.
    if (vfLinkGridPesq->rowCount() > 0) ui->grdPesq->setCurrentIndex(vfLinkGridPesq->index(0, 0));
    ExibePainel(this, ui->rctWait, false);
    HabilitaAcoes(acoesDaBusca(), true, 1);
    // As in the client picker, the box keeps the focus: Down goes to the list.
    ui->edtPesquisa->setFocus();
    emit pesquisaConcluida();
}

bool TfrmContadoresPesq::linhaAtual() const
{
    // False while the link is inactive (a search is running) or the list is inactive or empty.
    // With no current row, row 0 is used.
    if (!vfLinkGridPesq->Ativo() || !vfCdsPesquisa->Active() || vfCdsPesquisa->IsEmpty()) return false;
    const int linha = ui->grdPesq->currentIndex().row();
    vfCdsPesquisa->MoveTo(linha >= 0 ? linha : 0);
    return true;
}

QString TfrmContadoresPesq::Escolhido(const QString &campo) const
{
    if (!linhaAtual()) return QString();
    return vfCdsPesquisa->FieldByName(campo).AsString();
}

void TfrmContadoresPesq::resetarSenha()
{
    if (!linhaAtual()) return;
    TContadores cont;
    // The reset sends only the Id and runs on the UI thread, not on the worker.
    cont.Id = qint32(vfCdsPesquisa->FieldByName(QStringLiteral("id")).AsInteger());
    // A failed reset shows nothing.
    if (vfCtrContadores.ResetarSenha(cont))
        Mensagens::Exibir(QStringLiteral("Marcado para resetar senha"), this);
}

void TfrmContadoresPesq::abrirCadastro(bool editar)
{
    TfrmContadores tela(this);
    // Edit with no row in the list opens an empty form, as New does.
    if (editar && linhaAtual()) {
        TContadores cont;
        cont.Id = qint32(vfCdsPesquisa->FieldByName(QStringLiteral("id")).AsInteger());
        cont.Razao = Escolhido(QStringLiteral("razao"));
        cont.Fantasia = Escolhido(QStringLiteral("fantasia"));
        cont.Cnpj = Escolhido(QStringLiteral("cnpj"));
        // Contact and analysis flag are read from the dataset, though the grid has no column for
        // them.
        cont.Contato = Escolhido(QStringLiteral("contato"));
        cont.Analise_sem_cliente = Escolhido(QStringLiteral("analise_sem_cli"));
        tela.Preencher(cont);
    }
    tela.exec();
    // The list is searched again after the form closes, whether or not anything was saved.
    Pesquisar();
}

void TfrmContadoresPesq::remover()
{
    // With no row to remove, the panel just closes.
    if (!linhaAtual()) {
        ExibePainel(this, ui->rctConfirma, false);
        return;
    }
    const qint32 id = qint32(vfCdsPesquisa->FieldByName(QStringLiteral("id")).AsInteger());
    // When the controller gives a reason, the panel closes and the reason is shown. Otherwise a
    // generic error is shown and the panel stays open.
    if (!vfCtrContadores.RemoverContadores(id)) {
        // An accountant who still has clients is kept: the panel goes, the reason is said.
        if (!vfCtrContadores.LastErro.isEmpty()) {
            ExibePainel(this, ui->rctConfirma, false);
            Mensagens::Exibir(vfCtrContadores.LastErro, this);
        } else {
            Mensagens::Exibir(QStringLiteral("Erro ao remover contador, verifique!"), this);
        }
        return;
    }
    ExibePainel(this, ui->rctConfirma, false);
    Mensagens::Exibir(QStringLiteral("Removido com sucesso"), this);
    // The list is searched again so the removed row goes away.
    Pesquisar();
}

void AbrirContadoresPesq(QWidget *dono)
{
    TfrmContadoresPesq tela(dono);
    tela.exec();
}
