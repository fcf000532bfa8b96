/*
 * Fills TTelaConsulta's hooks for one client's other files: the grid columns, the kind and
 * competência filter, the list, pending list and single save through TCtrArquivos, and the path
 * where a row's file goes. CriarControlador makes the controller per client, so every hook using
 * vfCtrArquivos relies on it having run first. A double click or AbrirOpcoes opens the row options
 * panel; Sair closes an open panel or, with none open, the screen.
 */
#include "uFrmArquivosConsultar.h"

#include "uFuncTela.h"
#include "uTelaConsulta.h"
#include "ui_uFrmArquivosConsultar.h"

#include "db/uDataSet.h"
#include "platform/uMensagens.h"
#include "repository/uArquivoLocal.h"
#include "repository/uCtrArquivos.h"

#include <QAction>

using namespace Repositorio;

TfrmArquivosConsultar::TfrmArquivosConsultar(QWidget *parent)
    : TTelaConsulta(parent), ui(std::make_unique<Ui::TfrmArquivosConsultar>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmArquivosConsultar"));
    resize(1020, 700);
    // Each column is bound by field name to the list the controller fills, with its width in
    // pixels.
    MontarConsulta({{QStringLiteral("xx_competencia"), QStringLiteral("Competência"), 100},
                    {QStringLiteral("xx_baixado"), QStringLiteral("Baixado"), 100},
                    {QStringLiteral("data_cheg"), QStringLiteral("Gerado em"), 100},
                    {QStringLiteral("xx_tipo_binario"), QStringLiteral("Arquivo"), 250},
                    // Two files of one kind and period are told apart by their names.
                    {QStringLiteral("nome"), QStringLiteral("Nome do arquivo"), 300}});

    // Index -1 means no kind is chosen; the clear button returns the box to it.
    ui->cbbTipoArq->setCurrentIndex(-1);
    connect(ui->rctClearTipoArq, &QPushButton::clicked, ui->cbbTipoArq,
            [this] { ui->cbbTipoArq->setCurrentIndex(-1); });
    connect(ui->grdPesq, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &indice) {
        // A double click opens the options with the filters left usable, unlike AbrirOpcoes, which
        // disables rctMid.
        if (indice.isValid()) abrirOpcoes(false);
    });
}

TfrmArquivosConsultar::~TfrmArquivosConsultar()
{
    // Workers are ended in the body, before ui and vfCtrArquivos are destroyed.
    EncerrarTrabalhos();
}

void TfrmArquivosConsultar::CriarControlador(const QString &pCnpj)
{
    vfCtrArquivos = std::make_unique<TCtrArquivos>(pCnpj);
}

// ---- search ----------------------------------------------------------------------------------------

bool TfrmArquivosConsultar::PesquisaValida()
{
    return CompetenciaValida(this, ui->edtCompMes, ui->edtCompAno);
}

TPesquisa TfrmArquivosConsultar::Filtros()
{
    TPesquisa p;
    // The competência is set only when both boxes are filled; otherwise it stays at its default.
    p.idCliente = vfIDCliente;
    p.tipo_bin = CodigoLista(ui->cbbTipoArq);
    if (!ui->edtCompMes->text().isEmpty() && !ui->edtCompAno->text().isEmpty())
        p.competencia = ui->edtCompAno->text() + QLatin1Char('/') + MesCompetencia(ui->edtCompMes);
    return p;
}

QString TfrmArquivosConsultar::PrefixoExportacao() const
{
    return QStringLiteral("Arquivos");
}

bool TfrmArquivosConsultar::BuscarLista(const TPesquisa &pPesquisa, TConexao *pCon)
{
    // Results go into the base class's vfCdsPesquisa.
    return vfCtrArquivos->BuscarListaArquivos(*vfCdsPesquisa, pPesquisa, pCon);
}

bool TfrmArquivosConsultar::BuscarPendentes(const TPesquisa &pPesquisa, TConexao *pCon, bool pNovamente)
{
    // The list carries the decoded contents: the batch writes straight from it.
    return vfCtrArquivos->BuscarListaArquivosPendentes(*vfCdsPesquisa, pPesquisa, pCon, pNovamente);
}

// ---- grid and panels ---------------------------------------------------------------------------------

void TfrmArquivosConsultar::abrirOpcoes(bool desligarFiltros)
{
    // Options of a row: nothing without one.
    if (!LinhaAtual()) return;
    if (desligarFiltros) ui->rctMid->setEnabled(false);
    // The current row is selected so the panel visibly refers to it.
    ui->grdPesq->selectRow(ui->grdPesq->currentIndex().row());
    HabilitarTudo(false);
    // Only exit, save and show-in-folder stay active while the panel is open.
    HabilitaAcoes({actSair, actSalvar, actAbrirLocalArquivo}, true, 0);
    ExibePainel(this, ui->rctOpcoes, true);
}

void TfrmArquivosConsultar::Sair()
{
    // Esc with no panel open closes the screen; otherwise it only closes the panels.
    if (!ui->rctOpcoes->isVisible() && !ui->rctConfirmacao->isVisible()) {
        reject();
        return;
    }
    ExibePainel(this, ui->rctOpcoes, false);
    if (ui->rctConfirmacao->isVisible()) ConfirmacaoNao();
    HabilitarTudo(true);
    // Save and show-in-folder stay off until the options panel opens again.
    HabilitaAcoes({actSalvar, actAbrirLocalArquivo}, false, 0);
    ui->rctMid->setEnabled(true);
    ui->grdPesq->viewport()->update();
    ui->grdPesq->setFocus();
}

// ---- batch -----------------------------------------------------------------------------------------

bool TfrmArquivosConsultar::LotePermitido(bool)
{
    // The same check applies to the pending and the all-again batch; the flag is not used.
    if (ui->edtCompMes->text().isEmpty() || ui->edtCompAno->text().isEmpty()) {
        Mensagens::Exibir(QStringLiteral("O mês e ano da competência deve ser inserido."), this);
        ui->edtCompMes->setFocus();
        return false;
    }
    return true;
}

bool TfrmArquivosConsultar::LoteValido()
{
    // LotePermitido has ensured both boxes are filled; this checks their values.
    return CompetenciaValida(this, ui->edtCompMes, ui->edtCompAno);
}

TOpcoesLote TfrmArquivosConsultar::OpcoesLote() const
{
    return TOpcoesLote::ConsultaArquivos(true);
}

// ---- row actions -----------------------------------------------------------------------------------

bool TfrmArquivosConsultar::SalvarArquivo(qint64 pIdPrimario, TConexao *pCon, QString &pErro)
{
    const bool ok = vfCtrArquivos->SalvarArquivo(pIdPrimario, pCon);
    // The controller's error text is copied only on failure.
    if (!ok) pErro = vfCtrArquivos->LastErro;
    return ok;
}

QString TfrmArquivosConsultar::ArquivoDaLinha() const
{
    // The single save always writes into the "COMPLAINCE" folder of the row's period.
    const QString periodo = Campo(QStringLiteral("xx_comp_path"));
    const QString nome = Campo(QStringLiteral("nome"));
    // An empty path is returned when the period folder or the file name fails its check.
    return PastaPeriodoValida(periodo) && NomeArquivoValido(nome)
               ? PastaArquivo(vfCnpjCliente, QStringLiteral("5"), QStringLiteral("P"), periodo) + nome
               : QString();
}

void AbrirArquivosConsultar(QWidget *dono)
{
    TfrmArquivosConsultar tela(dono);
    tela.exec();
}
