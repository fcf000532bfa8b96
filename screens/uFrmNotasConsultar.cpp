#include "uFrmNotasConsultar.h"

#include "uCampoData.h"
#include "uFrmClientesPesq.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uPinturaGrade.h"
#include "uTelaConsulta.h"
#include "uTrabalho.h"
#include "ui_uFrmNotasConsultar.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/nfe/uDanfePdf.h"
#include "platform/nfe/uNFe.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uArquivoLocal.h"
#include "repository/uContadores.h"
#include "repository/uCtrNotas.h"
#include "repository/uLoteDownload.h"
#include "repository/uRelatorioNotas.h"
#include "repository/uRepositorio.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QSet>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <utility>

using namespace Repositorio;

namespace
{

const QString kSim = QStringLiteral("SIM");

} // namespace

// ---- creation --------------------------------------------------------------------------------------

TfrmNotasConsultar::TfrmNotasConsultar(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmNotasConsultar>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmNotasConsultar"));
    resize(1020, 700);

    // Text filters take digits only.
    SoDigitos(
        {ui->edtCnpjEmit, ui->edtCnpjDest, ui->edtChave, ui->edtNumero, ui->edtCompMes, ui->edtCompAno});
    for (QComboBox *cbb :
         {ui->cbbTipoDoc, ui->cbbStatus, ui->cbbTipoMov, ui->cbbTipoEmiss, ui->cbbEscriturado})
        cbb->setCurrentIndex(-1);
    const QList<QPair<QPushButton *, QComboBox *>> limpar = {{ui->rctClearDoc, ui->cbbTipoDoc},
                                                             {ui->rctClearStatus, ui->cbbStatus},
                                                             {ui->rctClearMov, ui->cbbTipoMov},
                                                             {ui->rctClearEmissao, ui->cbbTipoEmiss},
                                                             {ui->rctClearEscriturado, ui->cbbEscriturado}};
    for (const auto &[botao, lista] : limpar)
        connect(botao, &QPushButton::clicked, lista, [lista] { lista->setCurrentIndex(-1); });
    ui->dedtDataIni->Limpar();
    ui->dedtDataFim->Limpar();

    vfCdsPesquisa = new TDataSet(this);
    vfCdsSaltoNum = new TDataSet(this);
    vfCdsSaltoNum->AddField(QStringLiteral("xx_modelo"), TTipoCampo::String, 10);
    vfCdsSaltoNum->AddField(QStringLiteral("xx_serie"), TTipoCampo::String, 10);
    vfCdsSaltoNum->AddField(QStringLiteral("xx_numero"), TTipoCampo::Integer);
    vfCdsSaltoNum->CreateDataSet();
    vfCdsModelo_serie = new TDataSet(this);
    vfCdsModelo_serie->AddField(QStringLiteral("xx_modelo"), TTipoCampo::String, 10);
    vfCdsModelo_serie->AddField(QStringLiteral("xx_serie"), TTipoCampo::String, 10);
    vfCdsModelo_serie->AddField(QStringLiteral("xx_erro"), TTipoCampo::Boolean);
    vfCdsModelo_serie->CreateDataSet();

    vfLinkGridPesq =
        new TLinkGrid(vfCdsPesquisa,
                      {{QStringLiteral("numero"), QStringLiteral("Número"), 80},
                       {QStringLiteral("xx_baixado"), QStringLiteral("Baixado"), 60},
                       {QStringLiteral("xx_competencia"), QStringLiteral("Competência"), 100},
                       {QStringLiteral("chave"), QStringLiteral("Chave"), 330},
                       {QStringLiteral("data_emi"), QStringLiteral("Data Emissão"), 95},
                       {QStringLiteral("modelo"), QStringLiteral("Modelo"), 60},
                       {QStringLiteral("xx_status"), QStringLiteral("Status"), 200},
                       {QStringLiteral("xx_tipo"), QStringLiteral("Tipo"), 70},
                       {QStringLiteral("cnpj_dest"), QStringLiteral("Cnpj Destinatário"), 165},
                       {QStringLiteral("xx_escriturado"), QStringLiteral("Escriturado"), 80},
                       {QStringLiteral("xx_emissao"), QStringLiteral("Emissão"), 80},
                       {QStringLiteral("xx_contingencia"), QStringLiteral("Contingência"), 100},
                       {QStringLiteral("contingencia_horas"), QStringLiteral("Tempo conting."), 100}},
                      this);
    vfLinkGridPesq->setObjectName(QStringLiteral("LinkGridPesqCont"));
    vfLinkGridSalto = new TLinkGrid(vfCdsSaltoNum,
                                    {{QStringLiteral("xx_modelo"), QStringLiteral("Modelo"), 80},
                                     {QStringLiteral("xx_serie"), QStringLiteral("Serie"), 80},
                                     {QStringLiteral("xx_numero"), QStringLiteral("Numero"), 80}},
                                    this);
    vfLinkGridSalto->setObjectName(QStringLiteral("LinkGridSalto"));
    // Both links stay off until a result is shown.
    vfLinkGridPesq->SetAtivo(false);
    vfLinkGridSalto->SetAtivo(false);
    AnexarGrid(vfLinkGridPesq, ui->grdPesq);
    AnexarGrid(vfLinkGridSalto, ui->grdSaltoNum);
    LigarOrdenacao(ui->grdPesq, vfLinkGridPesq);
    LigarOrdenacao(ui->grdSaltoNum, vfLinkGridSalto);
    ui->grdPesq->setItemDelegate(new TPinturaNotas(ui->grdPesq));
    ui->grdSaltoNum->setItemDelegate(new TPinturaNotas(ui->grdSaltoNum));
    ui->grdPesq->installEventFilter(this);
    connect(ui->grdPesq, &QAbstractItemView::doubleClicked, this, &TfrmNotasConsultar::aoDuploClique);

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
    actSefaz = NovaAcao(this, "actSefaz", Qt::Key_F8);
    actImprimir = NovaAcao(this, "actImprimir", Qt::Key_F9);
    actAbrirLocalArquivo = NovaAcao(this, "actAbrirLocalArquivo", Qt::Key_F10);
    actResumo = NovaAcao(this, "actResumo", Qt::Key_F11);
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    actRelatorio = NovaAcao(this, "actRelatorio", QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(actConsultar, &QAction::triggered, this, &TfrmNotasConsultar::consultar);
    connect(actConsultarPendentes, &QAction::triggered, this, &TfrmNotasConsultar::pendentesTecla);
    connect(actBaixarNovamente, &QAction::triggered, this, &TfrmNotasConsultar::baixarNovamenteTecla);
    connect(actSalvar, &QAction::triggered, this, &TfrmNotasConsultar::salvar);
    connect(actSefaz, &QAction::triggered, this, &TfrmNotasConsultar::consultarSefaz);
    connect(actImprimir, &QAction::triggered, this, &TfrmNotasConsultar::imprimir);
    connect(actAbrirLocalArquivo, &QAction::triggered, this, &TfrmNotasConsultar::abrirLocal);
    connect(actResumo, &QAction::triggered, this, &TfrmNotasConsultar::resumo);
    connect(actSair, &QAction::triggered, this, &TfrmNotasConsultar::sair);
    connect(actRelatorio, &QAction::triggered, this, &TfrmNotasConsultar::relatorio);
    connect(ui->rctRelatorio, &QPushButton::clicked, actRelatorio, &QAction::trigger);

    connect(ui->rctConsultar, &QPushButton::clicked, actConsultar, &QAction::trigger);
    connect(ui->rctBuscarPendentes, &QPushButton::clicked, this, &TfrmNotasConsultar::pendentesBotao);
    connect(ui->rctBaixarNovamente, &QPushButton::clicked, this, &TfrmNotasConsultar::baixarNovamenteBotao);
    connect(ui->rctSalvar, &QPushButton::clicked, actSalvar, &QAction::trigger);
    connect(ui->rctSefaz, &QPushButton::clicked, actSefaz, &QAction::trigger);
    connect(ui->rctImprimir, &QPushButton::clicked, actImprimir, &QAction::trigger);
    connect(ui->rctAbrirLocal, &QPushButton::clicked, actAbrirLocalArquivo, &QAction::trigger);
    connect(ui->rctResumoFinanc, &QPushButton::clicked, actResumo, &QAction::trigger);
    connect(ui->rctFecharOpcoes, &QPushButton::clicked, actSair, &QAction::trigger);
    connect(ui->rctFecharResumo, &QPushButton::clicked, actSair, &QAction::trigger);
    connect(ui->rctSim, &QPushButton::clicked, this, &TfrmNotasConsultar::confirmacaoSim);
    connect(ui->rctNao, &QPushButton::clicked, this, &TfrmNotasConsultar::confirmacaoNao);
    connect(ui->rctCancelar, &QPushButton::clicked, this, [this] { vfPararPend = true; });

    for (QWidget *painel :
         {ui->rctWait, ui->rctOpcoes, ui->rctProgresso, ui->rctConfirmacao, ui->rctResumo, ui->rctSaltoNum})
        ExibePainel(this, painel, false);
}

TfrmNotasConsultar::~TfrmNotasConsultar()
{
    // Nothing of the screen may go while a worker still uses it.
    vfPararPend = true;
    m_fechando = true;
    AguardarTrabalho(vfThread);
    AguardarTrabalho(vfThreadPend);
    AguardarTrabalho(vfThreadSalvar);
}

QList<QAction *> TfrmNotasConsultar::acoes() const
{
    return {actConsultar, actConsultarPendentes, actBaixarNovamente, actSalvar, actSefaz,
            actImprimir,  actAbrirLocalArquivo,  actResumo,          actSair,   actRelatorio};
}

void TfrmNotasConsultar::habilitarTudo(bool habilitar)
{
    HabilitaAcoes(acoes(), habilitar, 0);
}

bool TfrmNotasConsultar::Ocupada() const
{
    for (QThread *t : {vfThread, vfThreadPend, vfThreadSalvar})
        if (t && !t->isFinished()) return true;
    return false;
}

void TfrmNotasConsultar::done(int r)
{
    if (m_fechando) {
        QDialog::done(r);
        return;
    }
    // A search (or the pending list of a batch) is cancelled on the server: the screen closes at
    // once instead of waiting for the statement. A batch stops at its next check point; the group
    // in hand is finished (files on disk, then marks) before the worker ends. A single save is
    // waited for. Nothing of the screen goes while a worker still uses it.
    m_fechando = true;
    EncerrarTrabalhosConsulta(vfPararPend, vfThread, vfThreadPend, vfThreadSalvar);
    QDialog::done(r);
}

void TfrmNotasConsultar::fecharDepois()
{
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

// ---- client ----------------------------------------------------------------------------------------

void TfrmNotasConsultar::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    // The client search opens once this screen is up; a client given beforehand is prepared
    // instead.
    QTimer::singleShot(0, this, [this] {
        if (!m_predefinido.cnpj.isEmpty()) {
            prepararCliente(m_predefinido.cnpj, m_predefinido.razao, m_predefinido.id);
            return;
        }
        QString cnpj, razao;
        int id = 0;
        if (EscolherCliente(this, cnpj, razao, id))
            prepararCliente(cnpj, razao, id);
        else
            fecharDepois();
    });
}

void TfrmNotasConsultar::DefinirCliente(const QString &pCnpj, const QString &pRazao, int pId,
                                        const QString &pCompetencia)
{
    m_predefinido = {pCnpj, pRazao, pId, pCompetencia};
}

void TfrmNotasConsultar::prepararCliente(const QString &cnpj, const QString &razao, int id)
{
    vfIDContador = MostrarContador(ui->lblContador);
    try {
        vfCtrNotas = std::make_unique<TCtrNotas>(cnpj);
    } catch (const ECnpjCliente &e) {
        Mensagens::Exibir(e.Mensagem(), this);
        fecharDepois();
        return;
    }
    vfCnpjCliente = cnpj;
    vfIDCliente = id;

    ExibePainel(this, ui->rctWait, true);
    ui->rctMid->setEnabled(false);
    habilitarTudo(false);
    const QString vpTabela = vfCtrNotas->Tabela;
    TConexao *vpCon = vgConexao;
    IniciarTrabalho(vfThread, [this, vpTabela, vpCon, razao] {
        if (vpCon) GarantirColunaNfId(*vpCon, vpTabela);
        Sincronizar(this, [this, razao] {
            CriaPastasCliente(vfCnpjCliente);
            ui->lblClientes->setText(QString::number(vfIDCliente) + QStringLiteral(" - ") + razao +
                                     QStringLiteral(" - ") + vfCnpjCliente);
            ExibePainel(this, ui->rctWait, false);
            ui->rctMid->setEnabled(true);
            habilitarTudo(true);
            ui->edtCompMes->setFocus();
            m_clientePronto = true;
            emit clientePreparado();
            // A period given with the client is searched at once, once this worker has ended.
            const QString comp = m_predefinido.competencia;
            if (comp.size() == 7 && comp.at(4) == QLatin1Char('/')) {
                ui->edtCompAno->setText(comp.left(4));
                ui->edtCompMes->setText(comp.mid(5, 2));
                QMetaObject::invokeMethod(this, &TfrmNotasConsultar::consultar, Qt::QueuedConnection);
            }
        });
    });
}

// ---- search ----------------------------------------------------------------------------------------

bool TfrmNotasConsultar::semChaveNumeroCompetencia() const
{
    return ui->edtChave->text().isEmpty() && ui->edtNumero->text().isEmpty() &&
           ui->edtCompMes->text().isEmpty() && ui->edtCompAno->text().isEmpty();
}

bool TfrmNotasConsultar::periodoValido(QWidget *focoSemPeriodo)
{
    if (!semChaveNumeroCompetencia()) return true;
    auto recusar = [this](const QString &texto, QWidget *foco) {
        Mensagens::Exibir(texto, this);
        foco->setFocus();
        return false;
    };
    if (ui->dedtDataIni->Vazia() || ui->dedtDataFim->Vazia())
        return recusar(QStringLiteral("Insira um período/competência para pesqusia"), focoSemPeriodo);
    if (ui->dedtDataIni->Data() > ui->dedtDataFim->Data())
        return recusar(QStringLiteral("A data final não pode ser menor que a inicial."), ui->dedtDataIni);
    const QDate limite(QDate::currentDate().year() - 5, 1, 1);
    if (ui->dedtDataIni->Data() < limite)
        return recusar(QStringLiteral("A data inicial deve ser superior a 5 anos."), ui->dedtDataIni);
    return true;
}

TPesquisa TfrmNotasConsultar::filtros()
{
    TPesquisa p;
    p.idCliente = vfIDCliente;
    if (!ui->dedtDataIni->Vazia() && !ui->dedtDataFim->Vazia()) {
        p.dataIni = ui->dedtDataIni->Texto();
        p.dataFim = ui->dedtDataFim->Texto();
    }
    p.cnpjEmi = ui->edtCnpjEmit->text();
    p.cnpjDest = ui->edtCnpjDest->text();
    p.chave = ui->edtChave->text();
    p.numero = ui->edtNumero->text();
    p.status = CodigoLista(ui->cbbStatus);
    p.tipo = CodigoLista(ui->cbbTipoDoc);
    p.tipoMov = CodigoLista(ui->cbbTipoMov);
    p.tipoEmiss = CodigoLista(ui->cbbTipoEmiss);
    p.escriturado = CodigoLista(ui->cbbEscriturado);
    if (!ui->edtCompMes->text().isEmpty() && !ui->edtCompAno->text().isEmpty())
        p.competencia = ui->edtCompAno->text() + QLatin1Char('/') + MesCompetencia(ui->edtCompMes);
    return p;
}

void TfrmNotasConsultar::consultar()
{
    if (!vfCtrNotas) return;
    vfErroSaltoNum = false;
    if (!periodoValido(ui->edtCompMes)) return;
    if (!CompetenciaValida(this, ui->edtCompMes, ui->edtCompAno)) return;

    m_lista.IniciarEspera({ui->rctSaltoNum});
    vfLinkGridSalto->SetAtivo(false);
    ui->edtChave->setFocus();

    const TPesquisa vpPesquisa = filtros();
    m_pesquisaMostrada = vpPesquisa;
    DefinirNomeExportacao(ui->grdPesq, QStringLiteral("Documentos ") + vfCnpjCliente + QLatin1Char(' ') +
                                           PeriodoParaNome(vpPesquisa));
    TConexao *vpCon = vgConexao;
    // A single save still finishing keeps the shared connection: the search comes after it.
    AguardarTrabalho(vfThreadSalvar);
    IniciarTrabalho(vfThread, [this, vpPesquisa, vpCon] {
        // A failed search is not reported: the connection layer has recorded it.
        vfCtrNotas->BuscarListaNotas(*vfCdsPesquisa, vpPesquisa, vpCon);
        // The rows are shown as soon as they are here; the wait panel stays and the actions stay
        // off until the numbering is checked. From now on nothing writes to the list until this
        // worker ends, so it reads the rows through a cursor of its own while the grid shows them.
        Sincronizar(this, [this] { mostrarLista(); });
        const std::unique_ptr<TDataSet> lista = vfCdsPesquisa->CloneCursor();

        // Model/series groups of the client's own documents, new ones appended.
        const int colEmissao = lista->FieldIndex(QStringLiteral("emissao"));
        const int colModelo = lista->FieldIndex(QStringLiteral("modelo"));
        const int colSerie = lista->FieldIndex(QStringLiteral("serie"));
        if (lista->Active() && colEmissao >= 0 && colModelo >= 0 && colSerie >= 0) {
            QSet<QPair<QString, QString>> grupos;
            for (int i = 0; i < vfCdsModelo_serie->RecordCount(); ++i)
                grupos.insert({vfCdsModelo_serie->ValorEm(i, 0).toString(),
                               vfCdsModelo_serie->ValorEm(i, 1).toString()});
            const int n = lista->RecordCount();
            for (int i = 0; i < n; ++i) {
                if (!lista->TextoFisicoIgual(i, colEmissao, "P")) continue;
                const QPair<QString, QString> grupo{lista->ValorFisico(i, colModelo).toString(),
                                                    lista->ValorFisico(i, colSerie).toString()};
                if (grupos.contains(grupo)) continue;
                grupos.insert(grupo);
                vfCdsModelo_serie->AppendRow({grupo.first, grupo.second, false});
            }
        }
        if (!vfCdsModelo_serie->IsEmpty()) {
            vfCdsSaltoNum->EmptyDataSet();
            for (vfCdsModelo_serie->First(); !vfCdsModelo_serie->Eof(); vfCdsModelo_serie->Next()) {
                const bool erro = TCtrNotas::VerificarSaltoNum(*lista, *vfCdsSaltoNum,
                                                               vfCdsModelo_serie->Field(0).AsString(),
                                                               vfCdsModelo_serie->Field(1).AsString());
                vfCdsModelo_serie->Edit();
                vfCdsModelo_serie->Field(2).SetValue(erro);
                vfCdsModelo_serie->Post();
                if (erro) vfErroSaltoNum = true;
            }
        }
        Sincronizar(this, [this] { fimPesquisa(); });
    });
}

void TfrmNotasConsultar::mostrarLista()
{
    m_lista.MostrarPrimeira();
    m_lista.MostrarTotal();
}

void TfrmNotasConsultar::fimPesquisa()
{
    ExibePainel(this, ui->rctWait, false);
    if (vfErroSaltoNum) {
        vfLinkGridSalto->SetAtivo(true);
        ui->lblTotNotasSalto->setText(QStringLiteral("Total de notas: ") +
                                      QString::number(vfCdsSaltoNum->RecordCount()));
        ExibePainel(this, ui->rctSaltoNum, true);
    } else {
        ui->rctMid->setEnabled(true);
    }
    ui->grdPesq->setFocus();
    m_lista.PararCronometro();
    habilitarTudo(true);
    emit pesquisaConcluida();
}

// ---- grid --------------------------------------------------------------------------------------------

bool TfrmNotasConsultar::eventFilter(QObject *obj, QEvent *event)
{
    // Enter on a cell being edited belongs to its editor, which closes without keeping anything
    // (TPinturaNotas); Enter on the grid itself opens the row's options.
    if (obj == ui->grdPesq && event->type() == QEvent::KeyPress &&
        QApplication::focusWidget() == ui->grdPesq) {
        const int tecla = static_cast<QKeyEvent *>(event)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            abrirOpcoes();
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void TfrmNotasConsultar::abrirOpcoes()
{
    ui->rctMid->setEnabled(false);
    ui->grdPesq->setSelectionBehavior(QAbstractItemView::SelectRows);
    if (ui->grdPesq->currentIndex().isValid()) ui->grdPesq->selectRow(ui->grdPesq->currentIndex().row());
    habilitarTudo(false);
    HabilitaAcoes({actSair, actSalvar, actSefaz, actImprimir, actAbrirLocalArquivo, actResumo}, true, 0);
    ExibePainel(this, ui->rctOpcoes, true);
}

void TfrmNotasConsultar::aoDuploClique(const QModelIndex &indice)
{
    const int colChave = vfLinkGridPesq->ColunaDoCampo(QStringLiteral("chave"));
    if (indice.column() == colChave) {
        // The key may be selected and copied; what is typed is never kept.
        vfLinkGridPesq->SetColunaEditavel(colChave);
        ui->grdPesq->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        ui->grdPesq->edit(indice);
    } else {
        vfLinkGridPesq->SetColunaEditavel(-1);
        ui->grdPesq->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
}

void TfrmNotasConsultar::keyPressEvent(QKeyEvent *event)
{
    // Esc belongs to actSair, whose answer depends on the panels shown.
    if (m_lista.Tecla(
            event, [this] { confirmacaoSim(); }, [this] { confirmacaoNao(); }))
        return;
    QDialog::keyPressEvent(event);
}

void TfrmNotasConsultar::sair()
{
    const bool painel = ui->rctOpcoes->isVisible() || ui->rctConfirmacao->isVisible() ||
                        ui->rctResumo->isVisible() || ui->rctSaltoNum->isVisible();
    if (!painel || EhContador()) {
        reject();
        return;
    }
    for (QWidget *p : {ui->rctOpcoes, ui->rctConfirmacao, ui->rctResumo, ui->rctSaltoNum})
        ExibePainel(this, p, false);
    habilitarTudo(true);
    HabilitaAcoes({actSalvar, actSefaz, actImprimir, actAbrirLocalArquivo, actResumo}, false, 0);
    ui->rctMid->setEnabled(true);
    ui->grdPesq->setSelectionBehavior(QAbstractItemView::SelectItems);
    ui->grdPesq->viewport()->update();
    ui->grdPesq->setFocus();
}

// ---- batch -----------------------------------------------------------------------------------------

void TfrmNotasConsultar::pendentesTecla()
{
    if (!vfCtrNotas) return;
    if (!CompetenciaCompleta(this, ui->edtCompMes, ui->edtCompAno)) return;
    m_lista.MostrarConfirmacao();
}

void TfrmNotasConsultar::pendentesBotao()
{
    if (!vfCdsPesquisa->Active() || vfCdsPesquisa->IsEmpty()) {
        Mensagens::Exibir(QStringLiteral("Realize a pesquisa das notas primeiro"), this);
        ui->edtCompMes->setFocus();
        return;
    }
    actConsultarPendentes->trigger();
}

void TfrmNotasConsultar::baixarNovamenteTecla()
{
    if (!vfCtrNotas) return;
    vfBaixarNovamente = true;
    m_lista.MostrarConfirmacao();
}

void TfrmNotasConsultar::baixarNovamenteBotao()
{
    if (!vfCdsPesquisa->Active() || vfCdsPesquisa->IsEmpty()) {
        Mensagens::Exibir(QStringLiteral("Realize a pesquisa das notas primeiro"), this);
        ui->edtCompMes->setFocus();
        return;
    }
    actBaixarNovamente->trigger();
}

void TfrmNotasConsultar::confirmacaoNao()
{
    m_lista.ConfirmacaoNao();
    vfBaixarNovamente = false;
}

void TfrmNotasConsultar::confirmacaoSim()
{
    if (!m_lista.ConfirmarLote([this] { return periodoValido(ui->dedtDataIni); })) return;

    vfPararPend = false;
    m_lista.IniciarEspera({ui->rctSaltoNum, ui->rctOpcoes});
    ui->edtChave->setFocus();
    AguardarTrabalho(vfThreadSalvar);
    AguardarTrabalho(vfThread);
    AguardarTrabalho(vfThreadPend);

    // The batch takes the period and competência only: the other filters do not narrow it.
    const TPesquisa vpFiltros = filtros();
    TPesquisa vpPesquisa;
    vpPesquisa.idCliente = vpFiltros.idCliente;
    vpPesquisa.dataIni = vpFiltros.dataIni;
    vpPesquisa.dataFim = vpFiltros.dataFim;
    vpPesquisa.competencia = vpFiltros.competencia;
    // Taken by this batch: every action stays off until it ends.
    const bool vpNovamente = std::exchange(vfBaixarNovamente, false);
    TConexao *vpCon = vgConexao;
    m_lista.BuscarPendentes(
        vfThread,
        [this, vpPesquisa, vpNovamente, vpCon] {
            vfCtrNotas->BuscarListaNotasPendentes(*vfCdsPesquisa, vpPesquisa, vpCon, vpNovamente);
        },
        m_fechando, [this] { iniciarDownload(); });
}

void TfrmNotasConsultar::iniciarDownload()
{
    // Grouped and fetched ahead: the rows of a group are made durable together and only then
    // marked, in one statement.
    m_lista.IniciarLote(vfThreadPend, {this, ui->rctProgresso, ui->lblProgresso, ui->pgbProgesso},
                        TOpcoesLote::ConsultaNotas(true), vfPararPend, vfCnpjCliente, ObservadorLote,
                        [this] { fimDownload(); });
}

void TfrmNotasConsultar::fimDownload()
{
    m_lista.FimLote();
    emit loteConcluido();
}

// ---- row actions -----------------------------------------------------------------------------------

QString TfrmNotasConsultar::pastaLinha() const
{
    const QString periodo = campo(QStringLiteral("xx_comp_path"));
    // A period that could lead out of the client's folder names no file.
    if (!PastaPeriodoValida(periodo)) return QString();
    return PastaArquivo(vfCnpjCliente, campo(QStringLiteral("tipo")), campo(QStringLiteral("emissao")),
                        periodo);
}

QString TfrmNotasConsultar::nomeDocumento() const
{
    // The save names a document without a name after its key.
    const QString nome = campo(QStringLiteral("nome"));
    if (!nome.isEmpty()) return nome;
    const QString chave = campo(QStringLiteral("chave"));
    return chave.isEmpty() ? QString() : chave + QStringLiteral("-nfe.xml");
}

void TfrmNotasConsultar::marcarLinha(qint64 idPrimario)
{
    if (!EhContador() || !vfCdsPesquisa->Active()) return;
    const int colId = vfCdsPesquisa->FieldIndex(QStringLiteral("id_primario"));
    const int colBaixado = vfCdsPesquisa->FieldIndex(QStringLiteral("xx_baixado"));
    if (colId < 0 || colBaixado < 0) return;
    const int atual = ui->grdPesq->currentIndex().row();
    const int coluna = ui->grdPesq->currentIndex().column();
    for (int i = 0; i < vfCdsPesquisa->RecordCount(); ++i) {
        if (vfCdsPesquisa->ValorEm(i, colId).toLongLong() != idPrimario) continue;
        vfCdsPesquisa->DefinirValorFisico(vfCdsPesquisa->Fisica(i), colBaixado, kSim);
        break;
    }
    // A sorted list is shown again from scratch after the change: the grid keeps its row.
    if (atual >= 0 && atual < vfLinkGridPesq->rowCount())
        ui->grdPesq->setCurrentIndex(vfLinkGridPesq->index(atual, qMax(coluna, 0)));
}

void TfrmNotasConsultar::suspenderAcoes(bool suspender)
{
    // While one document is saved or printed, nothing else may use the shared connection.
    HabilitaAcoes(acoes(), !suspender, 1);
}

void TfrmNotasConsultar::salvar()
{
    if (!vfCtrNotas || !m_lista.LinhaAtual()) return;
    if (campo(QStringLiteral("xx_arquivo")) != QLatin1String("S")) {
        Mensagens::Exibir(QStringLiteral("Arquivo não disponível para o registro selecionado."), this);
        return;
    }
    // A failure is not shown: LastErro holds its reason.
    salvarLinha(vfThreadSalvar, nullptr);
}

void TfrmNotasConsultar::salvarLinha(QThread *&thread, std::function<std::function<void()>()> aposSalvar)
{
    const qint64 vpId = campo(QStringLiteral("id_primario")).toLongLong();
    TConexao *vpCon = vgConexao;
    ExibePainel(this, ui->rctWait, true);
    AguardarTrabalho(vfThreadSalvar);
    suspenderAcoes(true);
    IniciarTrabalho(thread, [this, vpId, vpCon, aposSalvar] {
        const bool ok = vfCtrNotas->SalvarArquivo(vpId, vpCon);
        const std::function<void()> mostrar = ok && aposSalvar ? aposSalvar() : nullptr;
        Sincronizar(this, [this, ok, vpId, mostrar] {
            if (ok) {
                // Saved (and, for the accountant, marked on the server) whatever follows does.
                marcarLinha(vpId);
                // A screen that is closing opens nothing and shows nothing.
                if (mostrar && !TrabalhoCancelado()) mostrar();
            }
            ExibePainel(this, ui->rctWait, false);
            suspenderAcoes(false);
            emit acaoConcluida();
        });
    });
}

void TfrmNotasConsultar::consultarSefaz()
{
    if (!m_lista.LinhaAtual()) return;
    const QString modelo = campo(QStringLiteral("modelo"));
    const QString chave = campo(QStringLiteral("chave"));
    if (modelo == QLatin1String("NS")) {
        Mensagens::Exibir(QStringLiteral("Não permitido para NFS-e"), this);
        return;
    }
    if (chave.isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Chave inválida para o arquivo selecionado"), this);
        return;
    }
    QGuiApplication::clipboard()->setText(chave);
    QString endereco;
    if (modelo == QLatin1String("55"))
        endereco =
            Implantacao().portalNFe +
            QStringLiteral(
                "/portal/consultaRecaptcha.aspx?tipoConsulta=completa&tipoConteudo=XbSeqxE8pl8=&nfe=") +
            QString::fromLatin1(QUrl::toPercentEncoding(chave));
    else
        endereco = Implantacao().portalNFCe + QStringLiteral("/ConsultaNFCE");
    AbrirEndereco(endereco);
}

void TfrmNotasConsultar::imprimir()
{
    if (!vfCtrNotas || !m_lista.LinhaAtual()) return;
    if (campo(QStringLiteral("tipo")) == QLatin1String("7")) {
        imprimirNfse();
        return;
    }
    const QString pasta = pastaLinha();
    const QString nome = nomeDocumento();
    const QString arquivo = pasta.isEmpty() || nome.isEmpty() ? QString() : pasta + nome;
    if (!campo(QStringLiteral("nome")).isEmpty() && !arquivo.isEmpty() && QFileInfo::exists(arquivo)) {
        abrirPdf(GerarDanfeArquivo(arquivo).pdf);
        return;
    }

    // Not on disk yet: downloaded first, then printed.
    salvarLinha(vfThread, [this, arquivo]() -> std::function<void()> {
        // A file that holds an NF-e is valid even when its PDF could not be written (the
        // message is then that of a missing PDF).
        const TDanfeArquivo danfe = arquivo.isEmpty() ? TDanfeArquivo{} : GerarDanfeArquivo(arquivo);
        const bool valido = danfe.situacao == TDanfeArquivo::TSituacao::Gerado ||
                            danfe.situacao == TDanfeArquivo::TSituacao::NaoGerado;
        const QString pdf = danfe.pdf;
        return [this, valido, pdf] {
            if (!valido)
                Mensagens::Exibir(QStringLiteral("Arquivo xml inválido, baixe novamente."), this);
            else
                abrirPdf(pdf);
        };
    });
}

void TfrmNotasConsultar::abrirPdf(const QString &pdf)
{
    if (!pdf.isEmpty() && QFileInfo::exists(pdf))
        AbrirNoDesktop(pdf);
    else
        Mensagens::Exibir(QStringLiteral("Arquivo não encontrado, baixe novamente"), this);
}

void TfrmNotasConsultar::imprimirNfse()
{
    const QString nome = campo(QStringLiteral("nome"));
    const QString pasta = pastaLinha();
    const QString pdf = pasta.isEmpty() || nome.isEmpty()
                            ? QString()
                            : pasta + nome.chopped(qMin(3, nome.size())) + QStringLiteral("pdf");
    if (campo(QStringLiteral("xx_baixado")) == kSim) {
        abrirPdf(pdf);
        return;
    }
    salvarLinha(vfThread, [this, pdf]() -> std::function<void()> { return [this, pdf] { abrirPdf(pdf); }; });
}

void TfrmNotasConsultar::abrirLocal()
{
    if (!m_lista.LinhaAtual()) return;
    const QString pasta = pastaLinha();
    const QString nome = nomeDocumento();
    const QString arquivo = pasta.isEmpty() || nome.isEmpty() ? QString() : pasta + nome;
    if (!arquivo.isEmpty() && QFileInfo(arquivo).isFile())
        MostrarNoGerenciador(arquivo);
    else
        Mensagens::Exibir(QStringLiteral("Arquivo não encontrado, baixe novamente."), this);
}

bool TfrmNotasConsultar::ValorResumo(const QString &texto, double &valor)
{
    QString t = texto.trimmed();
    t.remove(QLatin1Char('.'));
    bool ok = false;
    valor = QLocale().toDouble(t, &ok);
    return ok;
}

QString TfrmNotasConsultar::TextoResumo(double valor)
{
    return QStringLiteral("R$ ") + TDataSet::FormatarNumero(valor, QStringLiteral("###,###,##0.00"));
}

void TfrmNotasConsultar::resumo()
{
    if (!m_lista.LinhaAtual()) return;
    TResumoFinanc r;
    r.cfop = campo(QStringLiteral("cfop"));
    r.faturado = campo(QStringLiteral("faturado"));
    r.outros = campo(QStringLiteral("outros"));
    r.dinheiro = campo(QStringLiteral("dinheiro"));
    r.cheque = campo(QStringLiteral("cheque"));
    r.cart_deb = campo(QStringLiteral("cartao_debito"));
    r.cart_cre = campo(QStringLiteral("cartao_credito"));
    r.boleto = campo(QStringLiteral("boleto"));
    r.crediario = campo(QStringLiteral("crediario"));
    r.deposito = campo(QStringLiteral("deposito_conta"));
    r.pix = campo(QStringLiteral("pix"));

    const struct {
        QLabel *rotulo;
        const QString &valor;
        const char *titulo;
    } valores[] = {{ui->lblFaturado, r.faturado, "Faturado"},
                   {ui->lblOutros, r.outros, "Outros"},
                   {ui->lblDin, r.dinheiro, "Dinheiro"},
                   {ui->lblCheque, r.cheque, "Cheque"},
                   {ui->lblCartDebito, r.cart_deb, "Cartão Débito"},
                   {ui->lblCartCredito, r.cart_cre, "Cartão Crédito"},
                   {ui->lblBoleto, r.boleto, "Boleto"},
                   {ui->lblCrediario, r.crediario, "Crediário"},
                   {ui->lblDepConta, r.deposito, "Depósito Conta"},
                   {ui->lblPix, r.pix, "Pix"}};
    // Every amount is read before any label changes: a value that is not a number leaves the
    // summary as it was.
    QStringList textos;
    for (const auto &v : valores) {
        double numero = 0;
        if (!ValorResumo(v.valor, numero)) {
            Mensagens::Exibir(QStringLiteral("O valor \"%1\" de %2 não é um número válido.")
                                  .arg(v.valor, QString::fromUtf8(v.titulo)),
                              this);
            return;
        }
        textos << TextoResumo(numero);
    }
    ExibePainel(this, ui->rctResumo, true);
    ui->lblCFOP->setText(r.cfop);
    for (qsizetype i = 0; i < textos.size(); ++i)
        valores[i].rotulo->setText(textos[i]);
}

void TfrmNotasConsultar::relatorio()
{
    if (!vfCtrNotas || !vfLinkGridPesq->Ativo() || !vfCdsPesquisa->Active()) return;
    if (vfCdsPesquisa->IsEmpty()) {
        Mensagens::Exibir(QStringLiteral("Nenhum documento listado para o relatório."), this);
        return;
    }
    // The rows in the order the grid shows them; nothing changes the list while the report is
    // written, since every action is off meanwhile.
    std::shared_ptr<TDataSet> vpLista = vfCdsPesquisa->CloneCursor();
    vpLista->SetIndex(vfCdsPesquisa->Index());
    const QString vpCliente = ui->lblClientes->text();
    const TPesquisa vpPesquisa = m_pesquisaMostrada;
    const QString vpArquivo = QDir(QDir::current().filePath(QStringLiteral("pdf")))
                                  .filePath(NomeExportacaoProposto(ui->grdPesq) + QStringLiteral(".pdf"));
    const QList<TColunaGrid> vpColunas = vfLinkGridPesq->Colunas();
    ExibePainel(this, ui->rctWait, true);
    AguardarTrabalho(vfThreadSalvar);
    suspenderAcoes(true);
    IniciarTrabalho(vfThread, [this, vpLista, vpCliente, vpPesquisa, vpArquivo, vpColunas] {
        QString erro;
        bool ok = QDir().mkpath(QFileInfo(vpArquivo).absolutePath());
        if (!ok)
            erro = QStringLiteral("pasta não criada: ") + QFileInfo(vpArquivo).absolutePath();
        else
            ok = GerarRelatorioNotas(*vpLista, vpCliente, vpPesquisa, vpArquivo, &erro, vpColunas);
        Sincronizar(this, [this, ok, erro, vpArquivo] {
            ExibePainel(this, ui->rctWait, false);
            suspenderAcoes(false);
            if (!TrabalhoCancelado()) {
                if (ok)
                    AbrirNoDesktop(vpArquivo);
                else
                    Mensagens::Exibir(QStringLiteral("Não foi possível gerar o relatório: ") + erro, this);
            }
            emit acaoConcluida();
        });
    });
}

void AbrirNotasConsultar(QWidget *dono)
{
    TfrmNotasConsultar tela(dono);
    tela.exec();
}

void AbrirNotasConsultarCliente(QWidget *dono, const QString &cnpj, const QString &razao, int id,
                                const QString &competencia)
{
    TfrmNotasConsultar tela(dono);
    tela.DefinirCliente(cnpj, razao, id, competencia);
    tela.exec();
}
