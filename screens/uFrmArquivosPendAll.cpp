/*
 * Lists, for all clients, the competências with pending other files, fetched on a worker thread
 * when the screen is first shown while a spinner panel covers the grid. The grid link stays
 * inactive while the worker fills the dataset and is reactivated in the Sincronizar callback,
 * which also reports a server failure. Enter or a double click opens TfrmArquivosConsultar for the
 * row's CNPJ and competência. done cancels the fetch so the screen closes at once; the destructor
 * waits for the worker.
 */
#include "uFrmArquivosPendAll.h"

#include "uFrmArquivosConsultar.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uPinturaGrade.h"
#include "uTelaConsulta.h"
#include "uTrabalho.h"
#include "ui_uFrmArquivosPendAll.h"

#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "repository/uContadores.h"
#include "repository/uCtrArquivos.h"
#include "repository/uRepositorio.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

TfrmArquivosPendAll::TfrmArquivosPendAll(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmArquivosPendAll>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmArquivosPendAll"));
    // The spinner is put at the top of rctWait, which needs a vertical box layout for this cast.
    static_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    ExibePainel(this, ui->rctWait, false);

    actSelecionar = NovaAcao(this, "actSelecionar", QKeySequence());
    actClose = NovaAcao(this, "actClose", Qt::Key_Escape);
    connect(actSelecionar, &QAction::triggered, this, &TfrmArquivosPendAll::selecionar);
    connect(actClose, &QAction::triggered, this, &QDialog::reject);
    connect(ui->grdPesq, &QAbstractItemView::doubleClicked, actSelecionar, &QAction::trigger);
    ui->grdPesq->installEventFilter(this);
    ui->grdPesq->setItemDelegate(new TPinturaCentralizada(ui->grdPesq));
    // The list keeps the server's order: no sorting by header.
    ui->grdPesq->horizontalHeader()->setSectionsClickable(false);
    ui->grdPesq->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

TfrmArquivosPendAll::~TfrmArquivosPendAll()
{
    // The worker fills vfCdsPesquisa, so it is waited for before the dataset and grid go.
    aguardaThread(vfThread);
}

bool TfrmArquivosPendAll::Ocupada() const
{
    return vfThread && !vfThread->isFinished();
}

void TfrmArquivosPendAll::aguardaThread(QThread *&pThread)
{
    AguardarTrabalho(pThread);
}

void TfrmArquivosPendAll::done(int r)
{
    // The fetch is cancelled on the server: the screen goes at once.
    CancelarTrabalho(vfThread);
    // After the cancel, so no fetch keeps running behind a closed screen.
    QDialog::done(r);
}

void TfrmArquivosPendAll::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Restores from the window system and later shows do not reload; the list is fetched only
    // once.
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    buscar();
}

void TfrmArquivosPendAll::buscar()
{
    ExibePainel(this, ui->rctWait, true);
    // The dataset and grid link are made once, both parented to the screen.
    if (!vfCdsPesquisa) {
        vfCdsPesquisa = new TDataSet(this);
        vfLinkGridPesq =
            new TLinkGrid(vfCdsPesquisa,
                          {{QStringLiteral("razao"), QStringLiteral("Razão"), 300},
                           {QStringLiteral("fantasia"), QStringLiteral("Fantasia"), 250},
                           {QStringLiteral("cnpj"), QStringLiteral("CNPJ"), 150},
                           {QStringLiteral("xx_competencia"), QStringLiteral("Competência"), 110}},
                          this);
        vfLinkGridPesq->setObjectName(QStringLiteral("LinkGridPesq"));
        // Inactive until the first load ends, so the grid does not read a dataset being filled.
        vfLinkGridPesq->SetAtivo(false);
        AnexarGrid(vfLinkGridPesq, ui->grdPesq);
        DefinirNomeExportacao(ui->grdPesq, QStringLiteral("Arquivos pendentes"));
    }
    // Deactivated again on each fetch for the same reason.
    vfLinkGridPesq->SetAtivo(false);
    // An earlier worker is waited for before vfThread is reused.
    aguardaThread(vfThread);
    TConexao *vpCon = vgConexao;
    IniciarTrabalho(vfThread, [this, vpCon] {
        const bool ok = vpCon && TCtrArquivos::buscarArquivosPendentesAll(*vfCdsPesquisa, vpCon);
        // The server's reason is taken only when a connection exists and the fetch failed.
        const QString motivo = ok || !vpCon ? QString() : vpCon->Msg;
        Sincronizar(this, [this, ok, motivo] {
            // An unreachable server is not "nothing pending": the list is emptied and it is said.
            if (!ok && vfCdsPesquisa->Active()) vfCdsPesquisa->EmptyDataSet();
            if (!ok)
                AvisarFalhaServidor(this, QStringLiteral("Não foi possível consultar os arquivos pendentes."),
                                    motivo);
            ui->grdPesq->setFocus();
            ExibePainel(this, ui->rctWait, false);
            vfLinkGridPesq->SetAtivo(true);
            // The first row is made current so Enter works at once.
            if (vfLinkGridPesq->rowCount() > 0) ui->grdPesq->setCurrentIndex(vfLinkGridPesq->index(0, 0));
            // Emitted after every load, failed ones included.
            emit listaCarregada();
        });
    });
}

bool TfrmArquivosPendAll::eventFilter(QObject *obj, QEvent *event)
{
    if (obj == ui->grdPesq && event->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent *>(event)->key();
        // Return and Enter are taken before the grid handles them itself.
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            actSelecionar->trigger();
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void TfrmArquivosPendAll::selecionar()
{
    // Nothing happens while loading or when the list is empty.
    if (!vfLinkGridPesq || !vfLinkGridPesq->Ativo() || !vfCdsPesquisa->Active() || vfCdsPesquisa->IsEmpty())
        return;
    const int linha = ui->grdPesq->currentIndex().row();
    // With no current row the first row is used.
    if (!vfCdsPesquisa->MoveTo(linha >= 0 ? linha : 0)) return;
    const QString competencia = Repositorio::TextoCampo(*vfCdsPesquisa, QStringLiteral("xx_competencia"));
    TfrmArquivosConsultar tela(this);
    // The client's name and id are looked up by the screen itself.
    tela.DefinirCliente(Repositorio::TextoCampo(*vfCdsPesquisa, QStringLiteral("cnpj")), QString(), 0,
                        competencia);
    // Modal; the pending list is not reloaded after the other-files screen closes.
    tela.exec();
}

void AbrirArquivosPendAll(QWidget *dono)
{
    TfrmArquivosPendAll tela(dono);
    tela.exec();
}
