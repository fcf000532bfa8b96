#include "uFrmArquivosConsultar.h"

#include "uFrmClientesPesq.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uPinturaGrade.h"
#include "uTelaConsulta.h"
#include "uTrabalho.h"
#include "ui_uFrmArquivosConsultar.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uMensagens.h"
#include "repository/uArquivoLocal.h"
#include "repository/uClientes.h"
#include "repository/uContadores.h"
#include "repository/uCtrArquivos.h"
#include "repository/uCtrClientes.h"
#include "repository/uRepositorio.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

#include <utility>

using namespace Repositorio;

// ---- creation --------------------------------------------------------------------------------------

TfrmArquivosConsultar::TfrmArquivosConsultar(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmArquivosConsultar>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmArquivosConsultar"));
    resize(1020, 700);

    SoDigitos({ui->edtCompMes, ui->edtCompAno});
    ui->cbbTipoArq->setCurrentIndex(-1);
    connect(ui->rctClearTipoArq, &QPushButton::clicked, ui->cbbTipoArq,
            [this] { ui->cbbTipoArq->setCurrentIndex(-1); });

    vfCdsPesquisa = new TDataSet(this);
    vfLinkGridPesq = new TLinkGrid(vfCdsPesquisa,
                                   {{QStringLiteral("xx_competencia"), QStringLiteral("Competência"), 100},
                                    {QStringLiteral("xx_baixado"), QStringLiteral("Baixado"), 100},
                                    {QStringLiteral("data_cheg"), QStringLiteral("Gerado em"), 100},
                                    {QStringLiteral("xx_tipo_binario"), QStringLiteral("Arquivo"), 400}},
                                   this);
    vfLinkGridPesq->setObjectName(QStringLiteral("LinkGridPesqCont"));
    vfLinkGridPesq->SetAtivo(false);
    AnexarGrid(vfLinkGridPesq, ui->grdPesq);
    LigarOrdenacao(ui->grdPesq, vfLinkGridPesq);
    ui->grdPesq->setItemDelegate(new TPinturaNotas(ui->grdPesq));
    ui->grdPesq->installEventFilter(this);
    connect(ui->grdPesq, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &indice) {
        if (indice.isValid()) abrirOpcoes(false);
    });

    m_lista = {this,
               ui->rctMid,
               ui->rctWait,
               ui->rctConfirmacao,
               ui->grdPesq,
               vfLinkGridPesq,
               vfCdsPesquisa,
               ui->lblTotRegistros,
               ui->lblTempoDecorrido,
               [this](bool habilitar) { habilitarTudo(habilitar); }};
    PrepararPaineis(ui->rctWait, ui->rctConfirmacao, ui->pgbProgesso);

    actConsultar = NovaAcao(this, "actConsultar", Qt::Key_F4);
    actConsultarPendentes = NovaAcao(this, "actConsultarPendentes", Qt::Key_F5);
    actBaixarNovamente = NovaAcao(this, "actBaixarNovamente", Qt::Key_F6);
    actSalvar = NovaAcao(this, "actSalvar", Qt::Key_F7);
    actAbrirLocalArquivo = NovaAcao(this, "actAbrirLocalArquivo", Qt::Key_F10);
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actConsultar, &QAction::triggered, this, &TfrmArquivosConsultar::consultar);
    connect(actConsultarPendentes, &QAction::triggered, this, &TfrmArquivosConsultar::pendentes);
    connect(actBaixarNovamente, &QAction::triggered, this, &TfrmArquivosConsultar::baixarNovamente);
    connect(actSalvar, &QAction::triggered, this, &TfrmArquivosConsultar::salvar);
    connect(actAbrirLocalArquivo, &QAction::triggered, this, &TfrmArquivosConsultar::abrirLocal);
    connect(actSair, &QAction::triggered, this, &TfrmArquivosConsultar::sair);

    connect(ui->rctConsultar, &QPushButton::clicked, actConsultar, &QAction::trigger);
    connect(ui->rctBuscarPendentes, &QPushButton::clicked, actConsultarPendentes, &QAction::trigger);
    connect(ui->rctBaixarNovamente, &QPushButton::clicked, actBaixarNovamente, &QAction::trigger);
    connect(ui->rctSalvar, &QPushButton::clicked, actSalvar, &QAction::trigger);
    connect(ui->rctAbrirLocal, &QPushButton::clicked, actAbrirLocalArquivo, &QAction::trigger);
    connect(ui->rctFecharOpcoes, &QPushButton::clicked, actSair, &QAction::trigger);
    connect(ui->rctSim, &QPushButton::clicked, this, &TfrmArquivosConsultar::confirmacaoSim);
    connect(ui->rctNao, &QPushButton::clicked, this, &TfrmArquivosConsultar::confirmacaoNao);
    // The batch stops at its next check point, as the document batch does.
    connect(ui->rctCancelar, &QPushButton::clicked, this, [this] { vfPararPend = true; });

    for (QWidget *painel : {ui->rctWait, ui->rctOpcoes, ui->rctProgresso, ui->rctConfirmacao})
        ExibePainel(this, painel, false);
}

TfrmArquivosConsultar::~TfrmArquivosConsultar()
{
    m_fechando = true;
    EncerrarTrabalhosConsulta(vfPararPend, vfThread, vfThreadPend, vfThreadSalvar);
}

QList<QAction *> TfrmArquivosConsultar::acoes() const
{
    return {actConsultar, actConsultarPendentes, actBaixarNovamente,
            actSalvar,    actAbrirLocalArquivo,  actSair};
}

void TfrmArquivosConsultar::habilitarTudo(bool habilitar)
{
    HabilitaAcoes(acoes(), habilitar, 0);
}

bool TfrmArquivosConsultar::Ocupada() const
{
    if (m_pesquisaPendente) return true;
    for (QThread *t : {vfThread, vfThreadPend, vfThreadSalvar})
        if (t && !t->isFinished()) return true;
    return false;
}

void TfrmArquivosConsultar::done(int r)
{
    if (!m_fechando) {
        m_fechando = true;
        EncerrarTrabalhosConsulta(vfPararPend, vfThread, vfThreadPend, vfThreadSalvar);
    }
    QDialog::done(r);
}

void TfrmArquivosConsultar::fecharDepois()
{
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

// ---- client ----------------------------------------------------------------------------------------

void TfrmArquivosConsultar::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    QTimer::singleShot(0, this, &TfrmArquivosConsultar::iniciar);
}

void TfrmArquivosConsultar::iniciar()
{
    // Closed before it got here: nothing to ask for.
    if (m_fechando || !isVisible()) return;
    vfIDContador = MostrarContador(ui->lblContador);
    if (vfCnpjCliente.isEmpty()) {
        QString cnpj, razao;
        int id = 0;
        if (!EscolherCliente(this, cnpj, razao, id)) {
            fecharDepois();
            return;
        }
        prepararCliente(cnpj, id,
                        QString::number(id) + QStringLiteral(" - ") + razao + QStringLiteral(" - ") + cnpj,
                        false);
        return;
    }
    // Opened for a client and a competência: no search screen, the list at once.
    ui->edtCompMes->setText(vfCompetencia_mes);
    ui->edtCompAno->setText(vfCompetencia_ano);
    prepararCliente(vfCnpjCliente, 0, QString(), true);
}

void TfrmArquivosConsultar::prepararCliente(const QString &cnpj, int id, const QString &rotulo,
                                            bool pesquisar)
{
    try {
        vfCtrArquivos = std::make_unique<TCtrArquivos>(cnpj);
    } catch (const ECnpjCliente &e) {
        Mensagens::Exibir(e.Mensagem(), this);
        fecharDepois();
        return;
    }
    vfCnpjCliente = cnpj;
    vfIDCliente = id;
    if (!rotulo.isEmpty()) ui->lblClientes->setText(rotulo);

    auto pronto = [this, pesquisar] {
        CriaPastasCliente(vfCnpjCliente);
        ExibePainel(this, ui->rctWait, false);
        ui->rctMid->setEnabled(true);
        habilitarTudo(true);
        ui->edtCompMes->setFocus();
        m_clientePronto = true;
        emit clientePreparado();
        // After the worker that prepared the client has ended: the search takes its place.
        if (pesquisar) {
            m_pesquisaPendente = true;
            QMetaObject::invokeMethod(this, &TfrmArquivosConsultar::consultar, Qt::QueuedConnection);
        }
    };
    if (!pesquisar) {
        pronto();
        return;
    }
    // The client passed by the opener is looked up by its CNPJ for the label (and its id); one
    // not in the clients table keeps the label as designed and is still searched.
    ExibePainel(this, ui->rctWait, true);
    ui->rctMid->setEnabled(false);
    habilitarTudo(false);
    TConexao *vpCon = vgConexao;
    IniciarTrabalho(vfThread, [this, cnpj, vpCon, pronto] {
        TClientes cli;
        cli.Cnpj = cnpj;
        TCtrClientes ctr;
        const bool achou = vpCon && ctr.VerificaExiste(cli, vpCon);
        Sincronizar(this, [this, achou, cli, pronto] {
            if (TrabalhoCancelado()) return;
            if (achou) {
                vfIDCliente = cli.Id;
                ui->lblClientes->setText(QString::number(cli.Id) + QStringLiteral(" - ") + cli.Razao +
                                         QStringLiteral(" - ") + cli.Cnpj);
            }
            pronto();
        });
    });
}

// ---- search ----------------------------------------------------------------------------------------

TPesquisa TfrmArquivosConsultar::filtros()
{
    TPesquisa p;
    p.idCliente = vfIDCliente;
    p.tipo_bin = CodigoLista(ui->cbbTipoArq);
    if (!ui->edtCompMes->text().isEmpty() && !ui->edtCompAno->text().isEmpty())
        p.competencia = ui->edtCompAno->text() + QLatin1Char('/') + MesCompetencia(ui->edtCompMes);
    return p;
}

void TfrmArquivosConsultar::consultar()
{
    m_pesquisaPendente = false;
    if (!vfCtrArquivos || m_fechando) return;
    if (!CompetenciaValida(this, ui->edtCompMes, ui->edtCompAno)) return;

    m_lista.IniciarEspera();

    const TPesquisa vpPesquisa = filtros();
    DefinirNomeExportacao(ui->grdPesq, QStringLiteral("Arquivos ") + vfCnpjCliente + QLatin1Char(' ') +
                                           PeriodoParaNome(vpPesquisa));
    TConexao *vpCon = vgConexao;
    AguardarTrabalho(vfThreadSalvar);
    IniciarTrabalho(vfThread, [this, vpPesquisa, vpCon] {
        // A failed search is not reported: the connection layer has recorded it.
        vfCtrArquivos->BuscarListaArquivos(*vfCdsPesquisa, vpPesquisa, vpCon);
        Sincronizar(this, [this] { fimPesquisa(); });
    });
}

void TfrmArquivosConsultar::fimPesquisa()
{
    m_lista.MostrarPrimeira();
    m_lista.MostrarTotal();
    ExibePainel(this, ui->rctWait, false);
    ui->rctMid->setEnabled(true);
    ui->grdPesq->setFocus();
    m_lista.PararCronometro();
    ui->grdPesq->viewport()->update();
    habilitarTudo(true);
    emit pesquisaConcluida();
}

// ---- grid and panels ---------------------------------------------------------------------------------

bool TfrmArquivosConsultar::eventFilter(QObject *obj, QEvent *event)
{
    if (obj == ui->grdPesq && event->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent *>(event)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            abrirOpcoes(true);
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void TfrmArquivosConsultar::abrirOpcoes(bool desligarFiltros)
{
    // Options of a row: nothing without one.
    if (!m_lista.LinhaAtual()) return;
    if (desligarFiltros) ui->rctMid->setEnabled(false);
    ui->grdPesq->selectRow(ui->grdPesq->currentIndex().row());
    habilitarTudo(false);
    HabilitaAcoes({actSair, actSalvar, actAbrirLocalArquivo}, true, 0);
    ExibePainel(this, ui->rctOpcoes, true);
}

void TfrmArquivosConsultar::keyPressEvent(QKeyEvent *event)
{
    if (m_lista.Tecla(
            event, [this] { confirmacaoSim(); }, [this] { confirmacaoNao(); }))
        return;
    QDialog::keyPressEvent(event);
}

void TfrmArquivosConsultar::sair()
{
    if (!ui->rctOpcoes->isVisible() && !ui->rctConfirmacao->isVisible()) {
        reject();
        return;
    }
    ExibePainel(this, ui->rctOpcoes, false);
    if (ui->rctConfirmacao->isVisible()) confirmacaoNao();
    habilitarTudo(true);
    HabilitaAcoes({actSalvar, actAbrirLocalArquivo}, false, 0);
    ui->rctMid->setEnabled(true);
    ui->grdPesq->viewport()->update();
    ui->grdPesq->setFocus();
}

// ---- batch -----------------------------------------------------------------------------------------

bool TfrmArquivosConsultar::competenciaDoLote()
{
    if (ui->edtCompMes->text().isEmpty() || ui->edtCompAno->text().isEmpty()) {
        Mensagens::Exibir(QStringLiteral("O mês e ano da competência deve ser inserido."), this);
        ui->edtCompMes->setFocus();
        return false;
    }
    return true;
}

void TfrmArquivosConsultar::pendentes()
{
    if (!vfCtrArquivos || !competenciaDoLote()) return;
    m_lista.MostrarConfirmacao();
}

void TfrmArquivosConsultar::baixarNovamente()
{
    // A refused F6 leaves nothing behind for a later F5.
    if (!vfCtrArquivos || !competenciaDoLote()) return;
    vfBaixarNovamente = true;
    m_lista.MostrarConfirmacao();
}

void TfrmArquivosConsultar::confirmacaoNao()
{
    m_lista.ConfirmacaoNao();
    vfBaixarNovamente = false;
}

void TfrmArquivosConsultar::confirmacaoSim()
{
    if (!m_lista.ConfirmarLote([this] { return CompetenciaValida(this, ui->edtCompMes, ui->edtCompAno); })) {
        vfBaixarNovamente = false;
        return;
    }

    vfPararPend = false;
    m_lista.IniciarEspera({ui->rctOpcoes});
    AguardarTrabalho(vfThreadSalvar);
    AguardarTrabalho(vfThread);
    AguardarTrabalho(vfThreadPend);

    const TPesquisa vpPesquisa = filtros();
    DefinirNomeExportacao(ui->grdPesq, QStringLiteral("Arquivos ") + vfCnpjCliente + QLatin1Char(' ') +
                                           PeriodoParaNome(vpPesquisa));
    // Taken by this batch: every action stays off until it ends.
    const bool vpNovamente = std::exchange(vfBaixarNovamente, false);
    TConexao *vpCon = vgConexao;
    // The list carries the decoded contents: the batch writes straight from it.
    m_lista.BuscarPendentes(
        vfThread,
        [this, vpPesquisa, vpNovamente, vpCon] {
            vfCtrArquivos->BuscarListaArquivosPendentes(*vfCdsPesquisa, vpPesquisa, vpCon, vpNovamente);
        },
        m_fechando, [this] { iniciarDownload(); });
}

void TfrmArquivosConsultar::iniciarDownload()
{
    m_lista.IniciarLote(vfThreadPend, {this, ui->rctProgresso, ui->lblProgresso, ui->pgbProgesso},
                        TOpcoesLote::ConsultaArquivos(true), vfPararPend, vfCnpjCliente, ObservadorLote,
                        [this] { fimDownload(); });
}

void TfrmArquivosConsultar::fimDownload()
{
    vfBaixarNovamente = false;
    m_lista.FimLote();
    emit loteConcluido();
}

// ---- row actions -----------------------------------------------------------------------------------

void TfrmArquivosConsultar::marcarLinha(qint64 idPrimario)
{
    if (!EhContador() || !vfCdsPesquisa->Active()) return;
    const int colId = vfCdsPesquisa->FieldIndex(QStringLiteral("id_primario"));
    for (int i = 0; colId >= 0 && i < vfCdsPesquisa->RecordCount(); ++i)
        if (vfCdsPesquisa->ValorEm(i, colId).toLongLong() == idPrimario) {
            MarcarBaixadas(*vfCdsPesquisa, {vfCdsPesquisa->Fisica(i)});
            break;
        }
    ui->grdPesq->viewport()->update();
}

void TfrmArquivosConsultar::salvar()
{
    if (!vfCtrArquivos || !m_lista.LinhaAtual()) return;
    const qint64 vpId = m_lista.Campo(QStringLiteral("id_primario")).toLongLong();
    TConexao *vpCon = vgConexao;
    ExibePainel(this, ui->rctWait, true);
    AguardarTrabalho(vfThreadSalvar);
    HabilitaAcoes(acoes(), false, 1);
    IniciarTrabalho(vfThreadSalvar, [this, vpId, vpCon] {
        // A failure is not shown: LastErro holds its reason.
        const bool ok = vfCtrArquivos->SalvarArquivo(vpId, vpCon);
        Sincronizar(this, [this, ok, vpId] {
            if (ok) marcarLinha(vpId);
            ExibePainel(this, ui->rctWait, false);
            HabilitaAcoes(acoes(), true, 1);
            emit acaoConcluida();
        });
    });
}

void TfrmArquivosConsultar::abrirLocal()
{
    if (!m_lista.LinhaAtual()) return;
    // The single save always writes into the "COMPLAINCE" folder of the row's period.
    const QString periodo = m_lista.Campo(QStringLiteral("xx_comp_path"));
    const QString nome = m_lista.Campo(QStringLiteral("nome"));
    const QString arquivo =
        PastaPeriodoValida(periodo) && NomeArquivoValido(nome)
            ? PastaArquivo(vfCnpjCliente, QStringLiteral("5"), QStringLiteral("P"), periodo) + nome
            : QString();
    if (!arquivo.isEmpty() && QFileInfo(arquivo).isFile())
        MostrarNoGerenciador(arquivo);
    else
        Mensagens::Exibir(QStringLiteral("Arquivo não encontrado, baixe novamente."), this);
}

void AbrirArquivosConsultar(QWidget *dono)
{
    TfrmArquivosConsultar tela(dono);
    tela.exec();
}
