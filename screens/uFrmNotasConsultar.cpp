/*
 * Lists the fiscal documents of one client found on the server and acts on the selected row, as
 * one of the screens built on TTelaConsulta, which drives the search, the batch and the save and
 * calls the hooks defined here. The filters go into a TPesquisa, the list is fetched through the
 * TCtrNotas made for the client, and after each search a second cursor over the list is checked
 * for gaps in the numbering, which a warning panel then shows. Row actions copy the key and open
 * the public consultation page, print the PDF drawn from the XML file, show the payment summary,
 * write a PDF report of the list and open the file conference. The options, confirmation, summary
 * and gap panels never stack, and Esc (Sair) closes only the one that is up. Long actions run on
 * vfThread after waiting for vfThreadSalvar, with the wait panel up and actions suspended, and
 * their result goes back to the UI thread, where acaoConcluida is emitted on every path.
 */
#include "uFrmNotasConsultar.h"

#include "uCampoData.h"
#include "uFrmClientesPesq.h"
#include "uFrmConferencia.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uPinturaGrade.h"
#include "uTelaConsulta.h"
#include "uTrabalho.h"
#include "ui_uFrmNotasConsultar.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/nfe/uDactePdf.h"
#include "platform/nfe/uDanfePdf.h"
#include "platform/nfe/uNFe.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uArquivoLocal.h"
#include "repository/uConferencia.h"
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

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

using namespace Repositorio;

namespace
{

// Compared with the "xx_baixado" column in imprimirNfse to tell a row whose file was already
// downloaded.
const QString kSim = QStringLiteral("SIM");

} // namespace

// ---- creation --------------------------------------------------------------------------------------

TfrmNotasConsultar::TfrmNotasConsultar(QWidget *parent)
    : TTelaConsulta(parent), ui(std::make_unique<Ui::TfrmNotasConsultar>())
{
    // Must run first: every ui-> widget used below is created here.
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmNotasConsultar"));
    resize(1020, 700);
    // Each entry is field name, grid heading and column width in pixels, in the order the columns
    // appear.
    MontarConsulta({{QStringLiteral("numero"), QStringLiteral("Número"), 80},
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
                    {QStringLiteral("contingencia_horas"), QStringLiteral("Tempo conting."), 100}});

    // Text filters take digits only.
    SoDigitos({ui->edtCnpjEmit, ui->edtCnpjDest, ui->edtChave, ui->edtNumero});
    // No list starts with a choice; the clear buttons below put a list back into this same state.
    for (QComboBox *cbb :
         {ui->cbbTipoDoc, ui->cbbStatus, ui->cbbTipoMov, ui->cbbTipoEmiss, ui->cbbEscriturado})
        cbb->setCurrentIndex(-1);
    const QList<QPair<QPushButton *, QComboBox *>> limpar = {{ui->rctClearDoc, ui->cbbTipoDoc},
                                                             {ui->rctClearStatus, ui->cbbStatus},
                                                             {ui->rctClearMov, ui->cbbTipoMov},
                                                             {ui->rctClearEmissao, ui->cbbTipoEmiss},
                                                             {ui->rctClearEscriturado, ui->cbbEscriturado}};
    // Each lambda captures its own list pointer, so each button clears only the list paired with
    // it.
    for (const auto &[botao, lista] : limpar)
        connect(botao, &QPushButton::clicked, lista, [lista] { lista->setCurrentIndex(-1); });
    ui->dedtDataIni->Limpar();
    ui->dedtDataFim->Limpar();

    // Rows of numbering gaps, filled by VerificarSaltos in AposBusca; per the grid headings, each
    // row has model, series, first missing number, the number it runs to, and how many are
    // missing.
    vfCdsSaltoNum = new TDataSet(this);
    vfCdsSaltoNum->AddField(QStringLiteral("xx_modelo"), TTipoCampo::String, 10);
    vfCdsSaltoNum->AddField(QStringLiteral("xx_serie"), TTipoCampo::String, 10);
    vfCdsSaltoNum->AddField(QStringLiteral("xx_numero"), TTipoCampo::Integer);
    vfCdsSaltoNum->AddField(QStringLiteral("xx_ultimo"), TTipoCampo::Integer);
    vfCdsSaltoNum->AddField(QStringLiteral("xx_quantidade"), TTipoCampo::Integer);
    vfCdsSaltoNum->CreateDataSet();
    // Passed to VerificarSaltos together with the gap rows: one row per model and series with a
    // Boolean error flag.
    vfCdsModelo_serie = new TDataSet(this);
    vfCdsModelo_serie->AddField(QStringLiteral("xx_modelo"), TTipoCampo::String, 10);
    vfCdsModelo_serie->AddField(QStringLiteral("xx_serie"), TTipoCampo::String, 10);
    vfCdsModelo_serie->AddField(QStringLiteral("xx_erro"), TTipoCampo::Boolean);
    vfCdsModelo_serie->CreateDataSet();
    vfLinkGridSalto = new TLinkGrid(vfCdsSaltoNum,
                                    {{QStringLiteral("xx_modelo"), QStringLiteral("Modelo"), 80},
                                     {QStringLiteral("xx_serie"), QStringLiteral("Serie"), 80},
                                     {QStringLiteral("xx_numero"), QStringLiteral("Numero"), 80},
                                     {QStringLiteral("xx_ultimo"), QStringLiteral("Até"), 80},
                                     {QStringLiteral("xx_quantidade"), QStringLiteral("Faltantes"), 80}},
                                    this);
    vfLinkGridSalto->setObjectName(QStringLiteral("LinkGridSalto"));
    // The gap grid stays off until MostrarAvisos finds gaps; AoIniciarEspera and fecharPaineis
    // turn it off again.
    vfLinkGridSalto->SetAtivo(false);
    AnexarGrid(vfLinkGridSalto, ui->grdSaltoNum);
    LigarOrdenacao(ui->grdSaltoNum, vfLinkGridSalto);
    ui->grdSaltoNum->setItemDelegate(new TPinturaNotas(ui->grdSaltoNum));
    connect(ui->grdPesq, &QAbstractItemView::doubleClicked, this, &TfrmNotasConsultar::aoDuploClique);

    // Shortcuts F8, F9, F11, Ctrl+P and Ctrl+K; the buttons below only trigger these actions, so a
    // key and its button take the same path.
    actSefaz = NovaAcao(this, "actSefaz", Qt::Key_F8);
    actImprimir = NovaAcao(this, "actImprimir", Qt::Key_F9);
    actResumo = NovaAcao(this, "actResumo", Qt::Key_F11);
    actRelatorio = NovaAcao(this, "actRelatorio", QKeySequence(Qt::CTRL | Qt::Key_P));
    actConferir = NovaAcao(this, "actConferir", QKeySequence(Qt::CTRL | Qt::Key_K));
    actConferir->setText(QStringLiteral("Conferir arquivo"));
    connect(actSefaz, &QAction::triggered, this, &TfrmNotasConsultar::consultarSefaz);
    connect(actImprimir, &QAction::triggered, this, &TfrmNotasConsultar::imprimir);
    connect(actResumo, &QAction::triggered, this, &TfrmNotasConsultar::resumo);
    connect(actRelatorio, &QAction::triggered, this, &TfrmNotasConsultar::relatorio);
    connect(actConferir, &QAction::triggered, this, &TfrmNotasConsultar::conferir);
    connect(ui->rctRelatorio, &QPushButton::clicked, actRelatorio, &QAction::trigger);
    connect(ui->rctSefaz, &QPushButton::clicked, actSefaz, &QAction::trigger);
    connect(ui->rctImprimir, &QPushButton::clicked, actImprimir, &QAction::trigger);
    connect(ui->rctResumoFinanc, &QPushButton::clicked, actResumo, &QAction::trigger);
    // The summary's close button goes through actSair, so it acts exactly like Esc and ends up in
    // Sair.
    connect(ui->rctFecharResumo, &QPushButton::clicked, actSair, &QAction::trigger);

    // The summary and gap panels start hidden; MostrarAvisos and resumo bring them up.
    for (QWidget *painel : {ui->rctResumo, ui->rctSaltoNum})
        ExibePainel(this, painel, false);
}

// EncerrarTrabalhos runs before the members and widgets are destroyed, so a running worker cannot
// reach them after they are gone.
TfrmNotasConsultar::~TfrmNotasConsultar()
{
    // Nothing of the screen may go while a worker still uses it.
    EncerrarTrabalhos();
}

// The inherited actions plus the five created in the constructor.
QList<QAction *> TfrmNotasConsultar::Acoes() const
{
    return {actConsultar, actConsultarPendentes, actBaixarNovamente,   actSalvar,
            actSefaz,     actImprimir,           actAbrirLocalArquivo, actResumo,
            actSair,      actRelatorio,          actConferir};
}

// ---- client ----------------------------------------------------------------------------------------

void TfrmNotasConsultar::CriarControlador(const QString &pCnpj)
{
    // One controller per client CNPJ; Salvar, imprimir and relatorio check it for null, but
    // BuscarLista, BuscarPendentes and SalvarArquivo use it directly, so it must exist before
    // those run.
    vfCtrNotas = std::make_unique<TCtrNotas>(pCnpj);
}

void TfrmNotasConsultar::PrepararNoServidor(TConexao *pCon)
{
    // A table that does not exist is told by the search itself.
    QString erro;
    // The error text is dropped here; a failure surfaces when the search runs against the table.
    PrepararTabelaNotas(*pCon, vfCnpjCliente, erro);
}

// ---- search ----------------------------------------------------------------------------------------

bool TfrmNotasConsultar::semChaveNumeroCompetencia() const
{
    // True only when key, number, month and year are all blank; only then is a date period
    // required.
    return ui->edtChave->text().isEmpty() && ui->edtNumero->text().isEmpty() &&
           ui->edtCompMes->text().isEmpty() && ui->edtCompAno->text().isEmpty();
}

// The order matters: bad dates are reported first, then a missing period, then a reversed one,
// then one too old. The caller picks where focus goes on a missing period: PesquisaValida sends it
// to the month field, LoteValido to the initial date.
bool TfrmNotasConsultar::periodoValido(QWidget *focoSemPeriodo)
{
    auto recusar = [this](const QString &texto, QWidget *foco) {
        Mensagens::Exibir(texto, this);
        foco->setFocus();
        return false;
    };
    // A date typed wrong is said as such, not as a missing period.
    if (ui->dedtDataIni->Invalida()) return recusar(QStringLiteral("Data inicial inválida"), ui->dedtDataIni);
    if (ui->dedtDataFim->Invalida()) return recusar(QStringLiteral("Data final inválida"), ui->dedtDataFim);
    // With a key, number or competência typed, the period is optional, and the order and age
    // checks are skipped as well.
    if (!semChaveNumeroCompetencia()) return true;
    if (ui->dedtDataIni->Vazia() || ui->dedtDataFim->Vazia())
        return recusar(QStringLiteral("Insira um período/competência para pesquisa"), focoSemPeriodo);
    if (ui->dedtDataIni->Data() > ui->dedtDataFim->Data())
        return recusar(QStringLiteral("A data final não pode ser menor que a inicial."), ui->dedtDataIni);
    // In a year Y the limit is 1 January of Y−5, so any initial date in year Y−6 or before is
    // refused.
    const QDate limite(QDate::currentDate().year() - 5, 1, 1);
    if (ui->dedtDataIni->Data() < limite)
        return recusar(QStringLiteral("A data inicial deve ser superior a 5 anos."), ui->dedtDataIni);
    return true;
}

bool TfrmNotasConsultar::PesquisaValida()
{
    // Cleared so a gap warning from the previous search is not shown again after this one.
    vfErroSaltoNum = false;
    // The competência is checked only when the period passes, so at most one message is shown.
    return periodoValido(ui->edtCompMes) && CompetenciaValida(this, ui->edtCompMes, ui->edtCompAno);
}

TPesquisa TfrmNotasConsultar::Filtros()
{
    TPesquisa p;
    p.idCliente = vfIDCliente;
    // A single date is ignored: the period is sent only when both are filled.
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
    // Year, a slash, then what MesCompetencia gives for the month field; set only when month and
    // year are both filled.
    if (!ui->edtCompMes->text().isEmpty() && !ui->edtCompAno->text().isEmpty())
        p.competencia = ui->edtCompAno->text() + QLatin1Char('/') + MesCompetencia(ui->edtCompMes);
    return p;
}

TPesquisa TfrmNotasConsultar::FiltrosLote()
{
    // The batch takes the period and competência only: the other filters do not narrow it.
    const TPesquisa filtros = Filtros();
    // A fresh TPesquisa, so every filter not copied below keeps its default value.
    TPesquisa p;
    p.idCliente = filtros.idCliente;
    p.dataIni = filtros.dataIni;
    p.dataFim = filtros.dataFim;
    p.competencia = filtros.competencia;
    return p;
}

QString TfrmNotasConsultar::PrefixoExportacao() const
{
    return QStringLiteral("Documentos");
}

QList<QWidget *> TfrmNotasConsultar::PaineisDaPesquisa() const
{
    return {ui->rctSaltoNum};
}

QList<QWidget *> TfrmNotasConsultar::PaineisDoLote() const
{
    return {ui->rctSaltoNum, ui->rctOpcoes};
}

// The gap grid is switched off while the list is being reloaded, and focus goes to the key field.
void TfrmNotasConsultar::AoIniciarEspera()
{
    vfLinkGridSalto->SetAtivo(false);
    ui->edtChave->setFocus();
}

bool TfrmNotasConsultar::BuscarLista(const TPesquisa &pPesquisa, TConexao *pCon)
{
    // Fills the shared list dataset vfCdsPesquisa that the result grid is bound to.
    return vfCtrNotas->BuscarListaNotas(*vfCdsPesquisa, pPesquisa, pCon);
}

bool TfrmNotasConsultar::BuscarPendentes(const TPesquisa &pPesquisa, TConexao *pCon, bool pNovamente)
{
    return vfCtrNotas->BuscarListaNotasPendentes(*vfCdsPesquisa, pPesquisa, pCon, pNovamente);
}

void TfrmNotasConsultar::AposBusca()
{
    // From now on nothing writes to the list until this worker ends, so the gaps are read through
    // a cursor of its own while the grid shows the rows.
    const std::unique_ptr<TDataSet> lista = vfCdsPesquisa->CloneCursor();
    // Returns true when any gap was found; MostrarAvisos later reads this flag on the UI thread.
    vfErroSaltoNum = TCtrNotas::VerificarSaltos(*lista, *vfCdsModelo_serie, *vfCdsSaltoNum);
}

void TfrmNotasConsultar::MostrarAvisos()
{
    if (!vfErroSaltoNum) return;
    // The warning sits over the list; the filters stay usable, and Esc puts it away.
    vfLinkGridSalto->SetAtivo(true);
    // The total counts missing numbers, not jumps: 1567 to 1569 is three notes.
    qint64 faltantes = 0;
    // The column index is looked up once, outside the loop.
    const int colQuantidade = vfCdsSaltoNum->FieldIndex(QStringLiteral("xx_quantidade"));
    for (int i = 0; i < vfCdsSaltoNum->RecordCount(); ++i)
        faltantes += vfCdsSaltoNum->ValorEm(i, colQuantidade).toLongLong();
    ui->lblTotNotasSalto->setText(QStringLiteral("Total de notas: ") + QString::number(faltantes));
    ExibePainel(this, ui->rctSaltoNum, true);
}

// ---- grid --------------------------------------------------------------------------------------------

void TfrmNotasConsultar::AbrirOpcoes()
{
    // Panels never stack: the gap warning (or a summary) goes before the options come up.
    fecharPaineis();
    // The middle area is disabled and the grid switched to whole-row selection, reselecting the
    // current row so the options act on a visible row.
    ui->rctMid->setEnabled(false);
    ui->grdPesq->setSelectionBehavior(QAbstractItemView::SelectRows);
    if (ui->grdPesq->currentIndex().isValid()) ui->grdPesq->selectRow(ui->grdPesq->currentIndex().row());
    HabilitarTudo(false);
    // Everything else is disabled; only exit and the row actions are switched on while the options
    // are up.
    HabilitaAcoes({actSair, actSalvar, actSefaz, actImprimir, actAbrirLocalArquivo, actResumo}, true, 0);
    ExibePainel(this, ui->rctOpcoes, true);
}

void TfrmNotasConsultar::aoDuploClique(const QModelIndex &indice)
{
    // Only the key column can open an editor; every other column turns editing off again.
    const int colChave = vfLinkGridPesq->ColunaDoCampo(QStringLiteral("chave"));
    if (indice.column() == colChave) {
        // The key may be selected and copied; what is typed is never kept.
        vfLinkGridPesq->SetColunaEditavel(colChave);
        ui->grdPesq->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        // Opens the editor right away for this same double-click, without waiting for a second
        // trigger.
        ui->grdPesq->edit(indice);
    } else {
        // -1 leaves no column editable.
        vfLinkGridPesq->SetColunaEditavel(-1);
        ui->grdPesq->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
}

void TfrmNotasConsultar::Sair()
{
    // Esc (or a panel's "X") closes the panel that is up, and only it; with none up, the screen.
    const QList<QWidget *> paineis = {ui->rctOpcoes, ui->rctConfirmacao, ui->rctResumo, ui->rctSaltoNum};
    // With no panel visible, reject closes the whole dialog.
    if (std::none_of(paineis.begin(), paineis.end(), [](QWidget *p) { return p->isVisible(); })) {
        reject();
        return;
    }
    fecharPaineis();
    HabilitarTudo(true);
    // The row actions go off again, since they only make sense while the options panel is up.
    HabilitaAcoes({actSalvar, actSefaz, actImprimir, actAbrirLocalArquivo, actResumo}, false, 0);
    ui->rctMid->setEnabled(true);
    ui->grdPesq->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Repainted so the row highlight of the options mode disappears at once.
    ui->grdPesq->viewport()->update();
    ui->grdPesq->setFocus();
}

void TfrmNotasConsultar::fecharPaineis()
{
    for (QWidget *p : {ui->rctOpcoes, ui->rctConfirmacao, ui->rctResumo, ui->rctSaltoNum})
        ExibePainel(this, p, false);
    vfLinkGridSalto->SetAtivo(false);
}

// ---- batch -----------------------------------------------------------------------------------------

bool TfrmNotasConsultar::LotePermitido(bool pNovamente)
{
    // A new download is always allowed; a normal pending batch needs month and year both filled.
    return pNovamente || CompetenciaCompleta(this, ui->edtCompMes, ui->edtCompAno);
}

void TfrmNotasConsultar::BotaoLote(bool pNovamente)
{
    // A batch works over the listed rows, so it needs an active, non-empty list.
    if (!vfCdsPesquisa->Active() || vfCdsPesquisa->IsEmpty()) {
        Mensagens::Exibir(QStringLiteral("Realize a pesquisa das notas primeiro"), this);
        ui->edtCompMes->setFocus();
        return;
    }
    (pNovamente ? actBaixarNovamente : actConsultarPendentes)->trigger();
}

bool TfrmNotasConsultar::LoteValido()
{
    return periodoValido(ui->dedtDataIni);
}

TOpcoesLote TfrmNotasConsultar::OpcoesLote() const
{
    // Grouped and fetched ahead: the rows of a group are made durable together and only then
    // marked, in one statement.
    return TOpcoesLote::ConsultaNotas(true);
}

// ---- row actions -----------------------------------------------------------------------------------

QString TfrmNotasConsultar::pastaLinha() const
{
    // The period part of the folder, taken from the row.
    const QString periodo = Campo(QStringLiteral("xx_comp_path"));
    // A period that could lead out of the client's folder names no file.
    if (!PastaPeriodoValida(periodo)) return QString();
    // The folder comes from the client's CNPJ, the row's type and emission fields and the period.
    return PastaArquivo(vfCnpjCliente, Campo(QStringLiteral("tipo")), Campo(QStringLiteral("emissao")),
                        periodo);
}

QString TfrmNotasConsultar::nomeDocumento() const
{
    // The save names a document without a name after its key.
    const QString nome = Campo(QStringLiteral("nome"));
    // A stored name wins over the key.
    if (!nome.isEmpty()) return nome;
    const QString chave = Campo(QStringLiteral("chave"));
    // A key K gives "K-nfe.xml"; a row with neither name nor key gives an empty name, and then no
    // file path is built.
    return chave.isEmpty() ? QString() : chave + QStringLiteral("-nfe.xml");
}

bool TfrmNotasConsultar::SalvarArquivo(qint64 pIdPrimario, TConexao *pCon, QString &pErro)
{
    // pErro is written only on failure and is left as it was on success.
    const bool ok = vfCtrNotas->SalvarArquivo(pIdPrimario, pCon);
    if (!ok) pErro = vfCtrNotas->LastErro;
    return ok;
}

QString TfrmNotasConsultar::ArquivoDaLinha() const
{
    const QString pasta = pastaLinha();
    const QString nome = nomeDocumento();
    // Empty when either folder or name is empty, so no partial path is ever returned.
    return pasta.isEmpty() || nome.isEmpty() ? QString() : pasta + nome;
}

void TfrmNotasConsultar::Salvar()
{
    if (!vfCtrNotas || !LinhaAtual()) return;
    // Only rows whose "xx_arquivo" is "S" are saved; any other value shows a message.
    if (Campo(QStringLiteral("xx_arquivo")) != QLatin1String("S")) {
        Mensagens::Exibir(QStringLiteral("Arquivo não disponível para o registro selecionado."), this);
        return;
    }
    TTelaConsulta::Salvar();
}

void TfrmNotasConsultar::consultarSefaz()
{
    if (!LinhaAtual()) return;
    // NFS-e ("NS") is refused; model "55" opens the NF-e portal with the key in the query,
    // percent-encoded, and any other model opens the NFC-e page without the key, which is why the
    // key goes to the clipboard first.
    const QString modelo = Campo(QStringLiteral("modelo"));
    const QString chave = Campo(QStringLiteral("chave"));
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
    if (!vfCtrNotas || !LinhaAtual()) return;
    // Type "7" takes the NFS-e path, which opens a PDF instead of drawing one.
    if (Campo(QStringLiteral("tipo")) == QLatin1String("7")) {
        imprimirNfse();
        return;
    }
    const QString pasta = pastaLinha();
    const QString nome = nomeDocumento();
    // The same path ArquivoDaLinha builds, computed here so the lambda can capture it by value.
    const QString arquivo = pasta.isEmpty() || nome.isEmpty() ? QString() : pasta + nome;
    // The DANFE (the DACTE of a CT-e) is drawn on a worker; what it shows runs on the UI thread.
    auto desenhar = [this, arquivo]() -> std::function<void()> {
        // A file that holds an NF-e or a CT-e is valid even when its PDF could not be written
        // (the message is then that of a missing PDF).
        const TDanfeArquivo danfe =
            arquivo.isEmpty() ? TDanfeArquivo{} : GerarDocumentoAuxiliarArquivo(arquivo);
        // Both situations count as valid; any other situation gives the invalid-XML message.
        const bool valido = danfe.situacao == TDanfeArquivo::TSituacao::Gerado ||
                            danfe.situacao == TDanfeArquivo::TSituacao::NaoGerado;
        const QString pdf = danfe.pdf;
        // The closure keeps only copies of the result, so it can run later on the UI thread after
        // the worker is done.
        return [this, valido, pdf] {
            if (!valido)
                Mensagens::Exibir(QStringLiteral("Arquivo xml inválido, baixe novamente."), this);
            else
                abrirPdf(pdf);
        };
    };
    // On disk: printed at once; otherwise downloaded first, then printed.
    const bool noDisco =
        !Campo(QStringLiteral("nome")).isEmpty() && !arquivo.isEmpty() && QFileInfo::exists(arquivo);
    // On disk means a stored name, a built path and an existing file; otherwise the last argument
    // asks SalvarLinha to download first.
    SalvarLinha(vfThread, desenhar, !noDisco);
}

void TfrmNotasConsultar::abrirPdf(const QString &pdf)
{
    // A missing or empty path gives the same message as a file that was never written.
    if (!pdf.isEmpty() && QFileInfo::exists(pdf))
        AbrirOuDizerOnde(this, pdf);
    else
        Mensagens::Exibir(QStringLiteral("Arquivo não encontrado, baixe novamente"), this);
}

void TfrmNotasConsultar::imprimirNfse()
{
    const QString nome = Campo(QStringLiteral("nome"));
    const QString pasta = pastaLinha();
    // The last three characters are swapped for "pdf": "nota.xml" becomes "nota.pdf"; qMin keeps
    // chopped valid for names shorter than three characters.
    const QString pdf = pasta.isEmpty() || nome.isEmpty()
                            ? QString()
                            : pasta + nome.chopped(qMin(3, nome.size())) + QStringLiteral("pdf");
    // Already downloaded: opened at once; otherwise the row is saved first and the PDF opened
    // afterwards.
    if (Campo(QStringLiteral("xx_baixado")) == kSim) {
        abrirPdf(pdf);
        return;
    }
    SalvarLinha(vfThread, [this, pdf]() -> std::function<void()> { return [this, pdf] { abrirPdf(pdf); }; });
}

// Dots are removed as thousands separators before parsing with the default locale: "1.234,56"
// becomes "1234,56", which reads as 1234.56 where the comma is the decimal mark. Empty text does
// not parse and returns false.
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
    // Always two decimals, with thousands grouping and the "R$ " prefix.
    return QStringLiteral("R$ ") + TDataSet::FormatarNumero(valor, QStringLiteral("###,###,##0.00"));
}

void TfrmNotasConsultar::resumo()
{
    if (!LinhaAtual()) return;
    TResumoFinanc r;
    r.cfop = Campo(QStringLiteral("cfop"));
    r.faturado = Campo(QStringLiteral("faturado"));
    r.outros = Campo(QStringLiteral("outros"));
    r.dinheiro = Campo(QStringLiteral("dinheiro"));
    r.cheque = Campo(QStringLiteral("cheque"));
    r.cart_deb = Campo(QStringLiteral("cartao_debito"));
    r.cart_cre = Campo(QStringLiteral("cartao_credito"));
    r.boleto = Campo(QStringLiteral("boleto"));
    r.crediario = Campo(QStringLiteral("crediario"));
    r.deposito = Campo(QStringLiteral("deposito_conta"));
    r.pix = Campo(QStringLiteral("pix"));

    // Each entry holds a reference to a field of r, which lives until the end of this method, so
    // the references stay valid.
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
    // Stops at the first bad amount and names it, with its title, in the message.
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
    // Other panels are closed first, since panels never stack.
    fecharPaineis();
    ExibePainel(this, ui->rctResumo, true);
    ui->lblCFOP->setText(r.cfop);
    // textos was filled in the order of valores, so index i pairs each text with its label.
    for (qsizetype i = 0; i < textos.size(); ++i)
        valores[i].rotulo->setText(textos[i]);
}

void TfrmNotasConsultar::relatorio()
{
    // Without a controller or an active list, nothing happens and no message is shown.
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
    // Written to a "pdf" folder under the current working directory, named after the grid's
    // proposed export name.
    const QString vpArquivo = QDir(QDir::current().filePath(QStringLiteral("pdf")))
                                  .filePath(NomeExportacaoProposto(ui->grdPesq) + QStringLiteral(".pdf"));
    const QList<TColunaGrid> vpColunas = vfLinkGridPesq->Colunas();
    ExibePainel(this, ui->rctWait, true);
    // Waits for the save worker so the report does not start while a save is still running.
    AguardarTrabalho(vfThreadSalvar);
    SuspenderAcoes(true);
    IniciarTrabalho(vfThread, [this, vpLista, vpCliente, vpPesquisa, vpArquivo, vpColunas] {
        QString erro;
        // mkpath also creates any missing parent folders; a failure is reported with the folder
        // that could not be made.
        bool ok = QDir().mkpath(QFileInfo(vpArquivo).absolutePath());
        if (!ok)
            erro = QStringLiteral("pasta não criada: ") + QFileInfo(vpArquivo).absolutePath();
        else
            ok = GerarRelatorioNotas(*vpLista, vpCliente, vpPesquisa, vpArquivo, &erro, vpColunas);
        // Runs on the UI thread; the wait panel and actions come back even after a cancel, which
        // only suppresses the message or the PDF.
        Sincronizar(this, [this, ok, erro, vpArquivo] {
            ExibePainel(this, ui->rctWait, false);
            SuspenderAcoes(false);
            if (!TrabalhoCancelado()) {
                if (ok)
                    AbrirOuDizerOnde(this, vpArquivo);
                else
                    Mensagens::Exibir(QStringLiteral("Não foi possível gerar o relatório: ") + erro, this);
            }
            emit acaoConcluida();
        });
    });
}

void TfrmNotasConsultar::conferir()
{
    // Needs a chosen client and month and year both filled.
    if (!ClientePronto() || !CompetenciaCompleta(this, ui->edtCompMes, ui->edtCompAno)) return;
    // The local file folder must be set and must be an existing directory.
    if (vgConfig.pathArq.isEmpty() || !QFileInfo(vgConfig.pathArq).isDir()) {
        Mensagens::Exibir(QStringLiteral("Diretório para salvar os arquivos inválido."), this);
        return;
    }
    const QString vpCompetencia = ui->edtCompAno->text() + QLatin1Char('/') + MesCompetencia(ui->edtCompMes);
    const QString vpCnpj = vfCnpjCliente;
    // The connection is read now, on the UI thread; a null one gives an error result instead of a
    // query.
    TConexao *vpCon = vgConexao;
    ExibePainel(this, ui->rctWait, true);
    AguardarTrabalho(vfThreadSalvar);
    SuspenderAcoes(true);
    IniciarTrabalho(vfThread, [this, vpCompetencia, vpCnpj, vpCon] {
        TResultadoConferencia r;
        if (vpCon)
            r = TConferenciaArquivo(*vpCon).ConferirClienteEscolhido(vpCnpj, vpCompetencia);
        else {
            r.erro = true;
            r.mensagem = QStringLiteral("sem conexão");
        }
        Sincronizar(this, [this, r, vpCnpj, vpCompetencia] {
            ExibePainel(this, ui->rctWait, false);
            SuspenderAcoes(false);
            if (!TrabalhoCancelado()) {
                if (r.erro)
                    AvisarFalhaServidor(QStringLiteral("Não foi possível conferir o arquivo."), r.mensagem);
                else if (r.recusado)
                    Mensagens::Exibir(r.mensagem, this);
                else {
                    // Window-modal without a loop of its own: the screen's worker ends at once.
                    auto *dlg = new TfrmConferencia(this, r, vpCnpj, vpCompetencia);
                    // Freed when closed, since nothing else keeps the pointer.
                    dlg->setAttribute(Qt::WA_DeleteOnClose);
                    dlg->open();
                }
            }
            emit acaoConcluida();
        });
    });
}

void AbrirNotasConsultar(QWidget *dono)
{
    // Modal and on the stack: exec returns only when the screen closes, and the destructor then
    // ends its workers.
    TfrmNotasConsultar tela(dono);
    tela.exec();
}

void AbrirNotasConsultarCliente(QWidget *dono, const QString &cnpj, const QString &razao, int id,
                                const QString &competencia)
{
    TfrmNotasConsultar tela(dono);
    // The client is set before exec, so the screen opens already bound to it and its competência.
    tela.DefinirCliente(cnpj, razao, id, competencia);
    tela.exec();
}
