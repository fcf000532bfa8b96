/*
 * Analyses a folder of fiscal XML files and shows the results: PIS/COFINS and ICMS pairs by NCM,
 * the notes behind each pair or all notes, three summaries, and the files left out or read with a
 * warning. The analysis (TAnalise) runs on the worker vfThAnalisar and reports counters through a
 * queued signal. When it ends, fimAnalise copies its pair lists and occurrences into the screen's
 * datasets. Note lists and summaries are read from the analysis store file (ArquivoBanco) on their
 * own workers. Each one fills a dataset while its grid link is inactive, then reactivates the link
 * through Sincronizar. done and the destructor stop and wait for every worker, because their
 * functions use the screen's members.
 */
#include "uFrmAnalisarXml.h"

#include "uDialogosArquivo.h"
#include "uFrmClientesPesq.h"
#include "uFrmNotaDetalhe.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uPinturaGrade.h"
#include "uTrabalho.h"
#include "ui_uFrmAnalisarXml.h"

#include "analysis/uAnalise.h"
#include "analysis/uBaseAnalise.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/nfe/uDanfePdf.h"
#include "platform/nfe/uNFe.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uMensagens.h"
#include "repository/uArquivoLocal.h"
#include "repository/uContadores.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

// Display format of the money columns in the grids; the labels use moeda's own format instead.
const QString kMoeda = QStringLiteral("R$ ###,###,##0.00");
const QColor kAntiqueWhite(0xFA, 0xEB, 0xD7);
const QColor kCoral(0xFF, 0x7F, 0x50);
const QColor kCrimson(0xDC, 0x14, 0x3C);
const QColor kVerde(0x00, 0x80, 0x00);
const QColor kVerdeMar(0x3C, 0xB3, 0x71);
const QColor kVermelho(0xFF, 0x00, 0x00);
// Font size and row height given to every grid painter of the screen.
constexpr int kFonte = 14, kLinha = 21;
constexpr int kForaX = 924; // beyond the visible width: a panel put away

// The link gets an object name, so it can be looked up by name like the screen's other objects.
TLinkGrid *novoLink(TDataSet *ds, const QList<TColunaGrid> &colunas, const char *nome, QObject *dono)
{
    auto *l = new TLinkGrid(ds, colunas, dono);
    l->setObjectName(QLatin1String(nome));
    return l;
}

// Header text of the cell's column. The painters choose alignment and colour by this text, so
// renaming a column title changes how it is painted.
QString titulo(const QModelIndex &i)
{
    return i.model()->headerData(i.column(), Qt::Horizontal, Qt::DisplayRole).toString();
}

TEstiloCelula centrada()
{
    TEstiloCelula e;
    e.alinhamento = Qt::AlignCenter;
    e.espacosAntes = 1;
    return e;
}

TEstiloCelula aEsquerda()
{
    TEstiloCelula e;
    e.alinhamento = Qt::AlignLeft | Qt::AlignVCenter;
    e.espacosAntes = 1;
    return e;
}

TEstiloCelula aDireita()
{
    TEstiloCelula e;
    e.alinhamento = Qt::AlignRight | Qt::AlignVCenter;
    e.margemDireita = 6;
    e.espacosDepois = 2;
    return e;
}

// Used for the total labels, with a shorter pattern than kMoeda.
QString moeda(const TDecimal4 &v)
{
    return TDataSet::FormatarNumero(v.ParaDouble(), QStringLiteral("R$ #,##0.00"));
}

// "hh:nn:ss" of a lapse of time.
QString horas(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Fields of the PIS/COFINS pair list. erro and erro_msg mark a pair that breaks a single-phase
// rule. They are read by the painter and by detalharPar.
void definirCamposPis(TDataSet *ds)
{
    ds->AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
    ds->AddField(QStringLiteral("cst_pis"), TTipoCampo::String, 10);
    ds->AddField(QStringLiteral("cst_cofins"), TTipoCampo::String, 10);
    ds->AddField(QStringLiteral("ocorrencia"), TTipoCampo::Integer);
    ds->AddField(QStringLiteral("valor"), TTipoCampo::Float);
    ds->AddField(QStringLiteral("erro"), TTipoCampo::Boolean);
    ds->AddField(QStringLiteral("erro_msg"), TTipoCampo::String, 200);
    ds->CreateDataSet();
}

// ICMS pairs have a single CST and no error fields.
void definirCamposIcms(TDataSet *ds)
{
    ds->AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
    ds->AddField(QStringLiteral("cst_icms"), TTipoCampo::String, 10);
    ds->AddField(QStringLiteral("ocorrencia"), TTipoCampo::Integer);
    ds->AddField(QStringLiteral("valor"), TTipoCampo::Float);
    ds->CreateDataSet();
}

// The three summaries share the value columns; only the first column, the grouping key and its
// title, differs.
QList<TColunaGrid> colunasResumo(const char *campo, const char *nome)
{
    return {{QLatin1String(campo), QLatin1String(nome), 80},
            {QStringLiteral("totalprod"), QStringLiteral("Total Produtos"), 100},
            {QStringLiteral("icmsbc"), QStringLiteral("BC. Icms"), 100},
            {QStringLiteral("icmsvalor"), QStringLiteral("Valor Icms"), 100},
            {QStringLiteral("substbc"), QStringLiteral("BC. Icms Subst."), 100},
            {QStringLiteral("substvalor"), QStringLiteral("Valor Icms Subst."), 110},
            {QStringLiteral("ipivalor"), QStringLiteral("Valor Ipi"), 100},
            {QStringLiteral("frete"), QStringLiteral("Frete"), 100},
            {QStringLiteral("seguro"), QStringLiteral("Seguro"), 100},
            {QStringLiteral("outros"), QStringLiteral("Outros"), 100}};
}

} // namespace

TfrmAnalisarXml::TfrmAnalisarXml(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmAnalisarXml>()), m_analise(new TAnalise(this))
{
    ui->setupUi(this);
    m_analise->setObjectName(QStringLiteral("analise"));
    setObjectName(QStringLiteral("frmAnalisarXml"));
    // Opened as a tool window.
    setWindowFlag(Qt::Tool);
    resize(910, height());

    // The counters a few times a second, without making the run wait for the screen.
    connect(m_analise, &TAnalise::andamento, this, &TfrmAnalisarXml::atualizarContadores,
            Qt::QueuedConnection);

    // The cast relies on rctWait having a vertical box layout from the form. The spinner goes at
    // the top, centred.
    static_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    ui->rctWait->adjustSize();

    montarGrids();

    // F3, F4, F5 and Esc drive the screen. The buttons trigger the same actions, so the keys and
    // the clicks follow one path.
    actAbrirDir = NovaAcao(this, "actAbrirDir", Qt::Key_F3);
    actAnalisar = NovaAcao(this, "actAnalisar", Qt::Key_F4);
    actPesqCli = NovaAcao(this, "actPesqCli", Qt::Key_F5);
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actAbrirDir, &QAction::triggered, this, &TfrmAnalisarXml::abrirDiretorio);
    connect(actAnalisar, &QAction::triggered, this, &TfrmAnalisarXml::analisarNotas);
    connect(actPesqCli, &QAction::triggered, this, &TfrmAnalisarXml::selecionarCliente);
    connect(actSair, &QAction::triggered, this, &TfrmAnalisarXml::sair);
    connect(ui->rctAbrirDiretorio, &QPushButton::clicked, actAbrirDir, &QAction::trigger);
    connect(ui->rctAnalisar, &QPushButton::clicked, actAnalisar, &QAction::trigger);
    connect(ui->rctPesqCliente, &QPushButton::clicked, actPesqCli, &QAction::trigger);

    connect(ui->rctExibirNotas, &QPushButton::clicked, this, &TfrmAnalisarXml::exibirNotas);
    connect(ui->rctBtnResumo, &QPushButton::clicked, this, &TfrmAnalisarXml::abrirRctResumo);
    connect(ui->rctVerOcorrencias, &QPushButton::clicked, this, &TfrmAnalisarXml::abrirOcorrencias);
    // The dataset cursor moves to the clicked row first, because detalharPar reads the fields at
    // the cursor. Without a valid index it details the row already at the cursor.
    connect(ui->grdPIS, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid()) vfCdsNCM_PIS->MoveTo(i.row());
        detalharPar(true);
    });
    connect(ui->grdICMS, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid()) vfCdsNCM_ICMS->MoveTo(i.row());
        detalharPar(false);
    });
    // A double click on a note, or Enter through eventFilter, opens the options panel of that
    // note.
    connect(ui->grdNotas, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid()) exibirOpcoesNota(true);
    });
    // Enter on a grid does what a double click does.
    for (QTableView *g : {ui->grdPIS, ui->grdICMS, ui->grdNotas})
        g->installEventFilter(this);
    // Enter in the search box filters the all-notes list. The clear button empties the box and
    // reloads the list without a filter.
    connect(ui->edtNotasPesq, &QLineEdit::returnPressed, this,
            [this] { filtrarNotas(ui->edtNotasPesq->text()); });
    connect(ui->rctLimparFiltroNotas, &QPushButton::clicked, this, [this] {
        ui->edtNotasPesq->clear();
        filtrarNotas(QString());
    });
    connect(ui->rctAbrirXml, &QPushButton::clicked, this, &TfrmAnalisarXml::abrirXml);
    connect(ui->rctImprimir, &QPushButton::clicked, this, &TfrmAnalisarXml::imprimir);
    connect(ui->rctAbrirPasta, &QPushButton::clicked, this, &TfrmAnalisarXml::abrirPasta);
    connect(ui->rctDetalhe, &QPushButton::clicked, this, &TfrmAnalisarXml::detalhe);

    // The wait panel starts hidden.
    exibirAguarde(false);
}

// The workers' functions capture this, so each one is stopped or waited for before the members go.
// Parar ends the analysis after the file in hand.
TfrmAnalisarXml::~TfrmAnalisarXml()
{
    m_analise->Parar();
    AguardarTrabalho(vfThAnalisar);
    AguardarTrabalho(vfThNotas);
    AguardarTrabalho(vfThResumo);
    AguardarTrabalho(vfThFiltrarNotas);
    AguardarTrabalho(m_thImprimir);
}

// ---- grids -----------------------------------------------------------------------------------------

void TfrmAnalisarXml::montarGrids()
{
    // All datasets are owned by the dialog. The PIS and ICMS ones get their fields at once, so
    // their grids have columns before any run.
    vfCdsNCM_PIS = new TDataSet(this);
    vfCdsNCM_ICMS = new TDataSet(this);
    definirCamposPis(vfCdsNCM_PIS);
    definirCamposIcms(vfCdsNCM_ICMS);
    vfCdsNotas = new TDataSet(this);
    vfCdsNotasTotal = new TDataSet(this);
    vfCdsResumoIcms = new TDataSet(this);
    vfCdsResumoPis = new TDataSet(this);
    vfCdsResumoCfop = new TDataSet(this);
    // Filled only by fimAnalise, one row per file left out or read with a warning.
    m_cdsOcorrencias = new TDataSet(this);
    m_cdsOcorrencias->AddField(QStringLiteral("situacao"), TTipoCampo::String, 20);
    m_cdsOcorrencias->AddField(QStringLiteral("arquivo"), TTipoCampo::String);
    m_cdsOcorrencias->AddField(QStringLiteral("motivo"), TTipoCampo::String);
    m_cdsOcorrencias->CreateDataSet();

    vfLinkGridPIS = novoLink(vfCdsNCM_PIS,
                             {{QStringLiteral("ncm"), QStringLiteral("NCM"), 80},
                              {QStringLiteral("cst_pis"), QStringLiteral("PIS"), 80},
                              {QStringLiteral("cst_cofins"), QStringLiteral("COFINS"), 80},
                              {QStringLiteral("ocorrencia"), QStringLiteral("QTD NOTAS"), 80},
                              {QStringLiteral("valor"), QStringLiteral("VALOR"), 110}},
                             "LinkGridPIS", this);
    vfLinkGridICMS = novoLink(vfCdsNCM_ICMS,
                              {{QStringLiteral("ncm"), QStringLiteral("NCM"), 80},
                               {QStringLiteral("cst_icms"), QStringLiteral("CST ICMS"), 80},
                               {QStringLiteral("ocorrencia"), QStringLiteral("QTD NOTAS"), 80},
                               {QStringLiteral("valor"), QStringLiteral("VALOR"), 80}},
                              "LinkGridICMS", this);
    vfLinkGridNotas = novoLink(vfCdsNotas,
                               {{QStringLiteral("ncm"), QStringLiteral("NCM"), 80},
                                {QStringLiteral("tipo"), QStringLiteral("TIPO"), 55},
                                {QStringLiteral("cst"), QStringLiteral("CST"), 55},
                                {QStringLiteral("modelo"), QStringLiteral("MODELO"), 60},
                                {QStringLiteral("numero"), QStringLiteral("NUMERO"), 80},
                                {QStringLiteral("serie"), QStringLiteral("SERIE"), 55},
                                {QStringLiteral("emitente"), QStringLiteral("EMITENTE"), 373},
                                {QStringLiteral("cnpj_emitente"), QStringLiteral("CNPJ"), 140},
                                {QStringLiteral("caminho"), QStringLiteral("CAMINHO"), 1000}},
                               "LinkGridNotas", this);
    vfLinkGridNotasTotal =
        novoLink(vfCdsNotasTotal,
                 {{QStringLiteral("cstat_desc"), QStringLiteral("Status"), 120},
                  {QStringLiteral("numero"), QStringLiteral("Número"), 150},
                  {QStringLiteral("serie"), QStringLiteral("Série"), 60},
                  {QStringLiteral("data_emi"), QStringLiteral("Data Emi."), 90},
                  {QStringLiteral("cnpj_emitente"), QStringLiteral("Cnpj Emit."), 130},
                  {QStringLiteral("emitente"), QStringLiteral("Emitente"), 300},
                  {QStringLiteral("bc_icms"), QStringLiteral("Bc Icms"), 100},
                  {QStringLiteral("val_icms"), QStringLiteral("Valor Icms"), 100},
                  {QStringLiteral("bc_icms_st"), QStringLiteral("Bc Icms Subst."), 110},
                  {QStringLiteral("val_icms_st"), QStringLiteral("Valor Icms Subst."), 110},
                  {QStringLiteral("desconto"), QStringLiteral("Desconto"), 100},
                  {QStringLiteral("tot_prod"), QStringLiteral("Total Produtos"), 100},
                  {QStringLiteral("frete"), QStringLiteral("Frete"), 100},
                  {QStringLiteral("seguro"), QStringLiteral("Seguro"), 100},
                  {QStringLiteral("outros"), QStringLiteral("Outros"), 100},
                  {QStringLiteral("ipi"), QStringLiteral("Ipi"), 100}},
                 "LinkGridNotasTotal", this);
    vfLinkGridResIcms = novoLink(vfCdsResumoIcms, colunasResumo("cst", "CST"), "LinkGridResIcms", this);
    vfLinkGridResPis = novoLink(vfCdsResumoPis, colunasResumo("cstpis", "CST"), "LinkGridResPis", this);
    vfLinkGridResCfop = novoLink(vfCdsResumoCfop, colunasResumo("cfop", "CFOP"), "LinkGridResCfop", this);
    m_linkGridOcorrencias = novoLink(m_cdsOcorrencias,
                                     {{QStringLiteral("situacao"), QStringLiteral("Situação"), 110},
                                      {QStringLiteral("arquivo"), QStringLiteral("Arquivo"), 380},
                                      {QStringLiteral("motivo"), QStringLiteral("Motivo"), 600}},
                                     "LinkGridOcorrencias", this);

    // Pairs: "VALOR" to the right, the rest centred; a PIS pair that breaks a single-phase rule
    // in coral with white text.
    new TPinturaGrade(
        ui->grdPIS,
        [this](const QModelIndex &i) {
            // The checks come first: the painter may run while the list is inactive, empty, or was
            // refilled without the erro field.
            TEstiloCelula e = titulo(i) == QLatin1String("VALOR") ? aDireita() : centrada();
            const int erro = vfCdsNCM_PIS->FieldIndex(QStringLiteral("erro"));
            if (vfLinkGridPIS->Ativo() && !vfCdsNCM_PIS->IsEmpty() && erro >= 0 &&
                vfCdsNCM_PIS->ValorEm(i.row(), erro).toBool()) {
                e.fundo = kCoral;
                e.texto = Qt::white;
            }
            return e;
        },
        QColor(), kFonte, kLinha);
    new TPinturaGrade(
        ui->grdICMS,
        [](const QModelIndex &i) { return titulo(i) == QLatin1String("VALOR") ? aDireita() : centrada(); },
        QColor(), kFonte, kLinha);
    // Notes: the drill-down list or every note, each painted its way.
    new TPinturaGrade(
        ui->grdNotas,
        [this](const QModelIndex &i) {
            // The drill-down list has upper-case titles and the all-notes list mixed-case ones.
            // vfTipoBuscarNotas says which of them is on screen.
            const QString t = titulo(i);
            if (vfTipoBuscarNotas != QLatin1String("ALL"))
                return t == QLatin1String("EMITENTE") || t == QLatin1String("CAMINHO") ? aEsquerda()
                                                                                       : centrada();
            if (t == QLatin1String("Emitente")) return aEsquerda();
            if (t == QLatin1String("Status")) {
                TEstiloCelula e = centrada();
                const QString status = i.data().toString();
                // Status text colour: "Autorizada" green, "Aut. fora do prazo" sea green, any
                // other status red.
                e.texto = status == QLatin1String("Autorizada")           ? kVerde
                          : status == QLatin1String("Aut. fora do prazo") ? kVerdeMar
                                                                          : kVermelho;
                return e;
            }
            if (t == QStringLiteral("Número") || t == QStringLiteral("Série") ||
                t == QLatin1String("Data Emi.") || t == QLatin1String("Cnpj Emit."))
                return centrada();
            // The remaining columns of the all-notes list are values and go to the right.
            return aDireita();
        },
        kAntiqueWhite, kFonte, kLinha);
    // In the summaries the first column (CST or CFOP) is centred and the values go to the right.
    for (QTableView *g : {ui->grdResumoIcms, ui->grdResumoPis, ui->grdResumoCfop})
        new TPinturaGrade(
            g, [](const QModelIndex &i) { return i.column() == 0 ? centrada() : aDireita(); }, kAntiqueWhite,
            kFonte, kLinha);
    new TPinturaGrade(
        ui->grdOcorrencias, [](const QModelIndex &) { return aEsquerda(); }, kAntiqueWhite, kFonte, kLinha);

    AnexarGrid(vfLinkGridPIS, ui->grdPIS);
    AnexarGrid(vfLinkGridICMS, ui->grdICMS);
    AnexarGrid(vfLinkGridResIcms, ui->grdResumoIcms);
    AnexarGrid(vfLinkGridResPis, ui->grdResumoPis);
    AnexarGrid(vfLinkGridResCfop, ui->grdResumoCfop);
    AnexarGrid(m_linkGridOcorrencias, ui->grdOcorrencias);
    // grdNotas starts on the drill-down link; montarGridNotas and montarGridNotasTotal swap its
    // model later.
    AnexarGrid(vfLinkGridNotas, ui->grdNotas);
    LigarOrdenacao(ui->grdPIS, vfLinkGridPIS);
    LigarOrdenacao(ui->grdICMS, vfLinkGridICMS);
    LigarOrdenacao(ui->grdResumoIcms, vfLinkGridResIcms);
    LigarOrdenacao(ui->grdResumoPis, vfLinkGridResPis);
    LigarOrdenacao(ui->grdResumoCfop, vfLinkGridResCfop);
    LigarOrdenacao(ui->grdOcorrencias, m_linkGridOcorrencias);
    // grdNotas shows one of two lists: the header sorts the one on screen.
    ui->grdNotas->horizontalHeader()->setSectionsClickable(true);
    connect(ui->grdNotas->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int coluna) {
        // The current model decides which list is sorted. An inactive one, loading or not yet
        // filled, is left alone.
        auto *link = qobject_cast<TLinkGrid *>(ui->grdNotas->model());
        if (!link || !link->Ativo()) return;
        OrdenaGrid(link, coluna);
        // After sorting, the first row is selected, so Enter acts on a row at once.
        if (link->rowCount() > 0) ui->grdNotas->setCurrentIndex(link->index(0, 0));
    });
    // The pair grids stay inactive until a run has filled their lists.
    vfLinkGridPIS->SetAtivo(false);
    vfLinkGridICMS->SetAtivo(false);
}

void TfrmAnalisarXml::montarGridsNcm()
{
    // The format is set after fimAnalise has given the lists their content.
    vfCdsNCM_PIS->SetDisplayFormat(QStringLiteral("valor"), kMoeda);
    vfCdsNCM_ICMS->SetDisplayFormat(QStringLiteral("valor"), kMoeda);
    vfLinkGridPIS->SetAtivo(true);
    vfLinkGridICMS->SetAtivo(true);
    // First row selected so Enter or a double click has a row to detail.
    for (QTableView *g : {ui->grdPIS, ui->grdICMS})
        if (g->model()->rowCount() > 0) g->setCurrentIndex(g->model()->index(0, 0));
}

void TfrmAnalisarXml::montarGridNotas()
{
    // The link is attached inactive. The worker fills its dataset and the Sincronizar step
    // activates it, so the grid never reads a list being filled.
    AnexarGrid(vfLinkGridNotas, ui->grdNotas);
    vfLinkGridNotas->SetAtivo(false);
}

void TfrmAnalisarXml::montarGridNotasTotal()
{
    AnexarGrid(vfLinkGridNotasTotal, ui->grdNotas);
    vfLinkGridNotasTotal->SetAtivo(false);
}

void TfrmAnalisarXml::formatarNotasTotal()
{
    // Applied after each fill of the all-notes list, just before its link is activated again.
    for (const char *c :
         {"tot_prod", "bc_icms", "val_icms", "bc_icms_st", "val_icms_st", "ipi", "frete", "seguro", "outros"})
        vfCdsNotasTotal->SetDisplayFormat(QLatin1String(c), kMoeda);
}

void TfrmAnalisarXml::formatarResumo()
{
    for (TDataSet *ds : {vfCdsResumoIcms, vfCdsResumoPis, vfCdsResumoCfop})
        for (const char *c : {"totalprod", "icmsbc", "icmsvalor", "substbc", "substvalor", "ipivalor",
                              "frete", "seguro", "outros"})
            ds->SetDisplayFormat(QLatin1String(c), kMoeda);
}

// ---- panels ----------------------------------------------------------------------------------------

void TfrmAnalisarXml::exibirAguarde(bool valor)
{
    ExibePainel(this, ui->rctWait, valor);
}

bool TfrmAnalisarXml::painelAberto(QWidget *painel) const
{
    // Open means shown and at x = 4, where colocarPainel places an open panel. A panel put away is
    // hidden at kForaX.
    return painel->isVisible() && painel->x() == 4;
}

namespace
{
// Over the main area when shown, beyond the visible width when put away.
void colocarPainel(QWidget *painel, QWidget *area, bool exibir)
{
    if (exibir) {
        const QWidget *tela = painel->parentWidget();
        // Example: a 910×600 parent and an area at y = 120 give the panel (4, 120, 902, 476), 4 px
        // clear of the sides and bottom.
        painel->setGeometry(4, area->y(), tela->width() - 8, tela->height() - area->y() - 4);
        painel->show();
        painel->raise();
    } else {
        painel->hide();
        painel->move(kForaX, area->y());
    }
}
} // namespace

void TfrmAnalisarXml::exibirRctNotas(bool valor)
{
    // The pair's error message is cleared when the notes panel closes.
    if (!valor) ui->lblRctNotasMsg->clear();
    // The main area is disabled while a panel covers it, so focus and clicks cannot reach the
    // controls behind.
    ui->rctMid->setEnabled(!valor);
    colocarPainel(ui->rctNotas, ui->rctMid, valor);
    // Opening the notes panel always starts with its options panel closed.
    if (valor) exibirOpcoesNota(false);
}

void TfrmAnalisarXml::exibirRctResumo(bool valor)
{
    ui->rctMid->setEnabled(!valor);
    colocarPainel(ui->rctResumo, ui->rctMid, valor);
}

void TfrmAnalisarXml::exibirRctOcorrencias(bool valor)
{
    ui->rctMid->setEnabled(!valor);
    colocarPainel(ui->rctOcorrencias, ui->rctMid, valor);
}

void TfrmAnalisarXml::exibirOpcoesNota(bool valor)
{
    ui->grdNotas->setEnabled(!valor);
    QWidget *op = ui->rctNotasOpcoes;
    if (valor) {
        op->adjustSize();
        // Centred in the notes panel: a 900×500 panel and a 300×100 options box place it at (300,
        // 200).
        op->move((ui->rctNotas->width() - op->width()) / 2, (ui->rctNotas->height() - op->height()) / 2);
        op->show();
        op->raise();
        ui->rctAbrirXml->setFocus();
    } else {
        const bool estava = op->isVisible();
        op->hide();
        op->move(kForaX, 72);
        // Focus goes back to the grid only when the options were actually open.
        if (estava) ui->grdNotas->setFocus();
    }
}

bool TfrmAnalisarXml::eventFilter(QObject *obj, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent *>(event)->key();
        // Enter on a grid with a current cell emits doubleClicked for it and is consumed, so the
        // double-click handlers serve both. Without a current cell the key goes on as usual.
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            auto *g = qobject_cast<QTableView *>(obj);
            if (g && g->currentIndex().isValid()) {
                emit g->doubleClicked(g->currentIndex());
                return true;
            }
        }
    }
    return QDialog::eventFilter(obj, event);
}

void TfrmAnalisarXml::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Open panels are laid out again over the new size; closed ones stay away.
    for (QWidget *p : {ui->rctNotas, ui->rctResumo, ui->rctOcorrencias})
        if (painelAberto(p)) colocarPainel(p, ui->rctMid, true);
}

QList<QAction *> TfrmAnalisarXml::acoesPrincipais() const
{
    // Disabled while a panel is open and enabled again when it closes.
    return {actAbrirDir, actAnalisar, actPesqCli};
}

void TfrmAnalisarXml::sair()
{
    // Esc closes the innermost layer first: the note options, then the notes panel, then the
    // summary or the occurrences. Only with nothing open does it ask whether to leave.
    if (painelAberto(ui->rctNotas)) {
        if (ui->rctNotasOpcoes->isVisible())
            exibirOpcoesNota(false);
        else
            exibirRctNotas(false);
        HabilitaAcoes(acoesPrincipais(), true, 0);
    } else if (painelAberto(ui->rctResumo)) {
        exibirRctResumo(false);
        HabilitaAcoes(acoesPrincipais(), true, 0);
    } else if (painelAberto(ui->rctOcorrencias)) {
        exibirRctOcorrencias(false);
        HabilitaAcoes(acoesPrincipais(), true, 0);
    } else if (Mensagens::Pergunta(QStringLiteral("Deseja realmente sair?"), this)) {
        reject();
    }
}

// ---- show and close ----------------------------------------------------------------------------------

void TfrmAnalisarXml::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window. The
    // reset runs once, on the first show made by the program.
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    for (QLabel *l : {ui->lblTotArquivos, ui->lblNotasAnalisadas, ui->lblNotasCanceladas,
                      ui->lblNotasInutilizadas, ui->lblArquivosOcorrencia})
        l->setText(QStringLiteral("0"));
    ui->lblTotalBC->setText(QStringLiteral("Base Calculo....: R$ 0,00"));
    ui->lblValorTotal->setText(QStringLiteral("Valor Bruto......: R$ 0,00"));
    ui->lblValorDesc->setText(QStringLiteral("Valor Desconto: R$ 0,00"));
    ui->lblValorLiq->setText(QStringLiteral("Valor Líquido......: R$ 0,00"));
    exibirAguarde(false);
    for (QWidget *p : {ui->rctNotas, ui->rctResumo, ui->rctOcorrencias})
        colocarPainel(p, ui->rctMid, false);
    exibirOpcoesNota(false);
    ui->edtDiretorio->setFocus();
    // An accountant is shown only when access is of the accountant kind and one is loaded.
    // Otherwise vfIDContador is 0.
    if (vgConfig.tipoAcesso != TTipoAcesso::tpContador || !vgContador) {
        vfIDContador = 0;
        ui->lblContador->setText(QStringLiteral("CONTADOR NÃO INFORMADO"));
    } else {
        vfIDContador = vgContador->Id;
        ui->lblContador->setText(QString::number(vgContador->Id) + QStringLiteral(" - ") + vgContador->Razao);
    }
    // An accountant who may not analyse without a client chooses one at once.
    if (vfIDContador != 0 && vgContador->Analise_sem_cliente == QLatin1String("N"))
        QTimer::singleShot(0, this, &TfrmAnalisarXml::selecionarCliente);
}

void TfrmAnalisarXml::done(int r)
{
    // A run still going stops after the file in hand; the workers end before the controls go.
    m_analise->Parar();
    // done covers accept, reject and the close button. The workers are waited for here, before the
    // dialog's result is returned.
    AguardarTrabalho(vfThAnalisar);
    AguardarTrabalho(vfThNotas);
    AguardarTrabalho(vfThResumo);
    AguardarTrabalho(vfThFiltrarNotas);
    AguardarTrabalho(m_thImprimir);
    QDialog::done(r);
}

bool TfrmAnalisarXml::Analisando() const
{
    // Only the analysis counts here; Trabalhando also covers the list and summary workers, but not
    // printing.
    return vfThAnalisar && !vfThAnalisar->isFinished();
}

bool TfrmAnalisarXml::Trabalhando() const
{
    for (QThread *t : {vfThAnalisar, vfThNotas, vfThResumo, vfThFiltrarNotas})
        if (t && !t->isFinished()) return true;
    return false;
}

// ---- folder, client, run --------------------------------------------------------------------------------

void TfrmAnalisarXml::abrirDiretorio()
{
    const QString pasta =
        DialogosArquivo::EscolherPasta(this, QStringLiteral("Selecione o diretório"), vfLastDir);
    // A cancelled dialog leaves the folder and vfLastDir as they were.
    if (pasta.isEmpty()) return;
    vfLastDir = pasta;
    ui->edtDiretorio->setText(QDir::toNativeSeparators(pasta));
}

void TfrmAnalisarXml::selecionarCliente()
{
    TfrmClientesPesq pesq(this);
    if (pesq.exec() != QDialog::Accepted) {
        // Cancelling the client search closes the whole screen. So does finding no client in it.
        reject();
        return;
    }
    if (!pesq.vfCdsPesquisa->Active() || pesq.vfCdsPesquisa->IsEmpty()) {
        Mensagens::Exibir(QStringLiteral("Nenhum cliente definido para este contador."), this);
        reject();
        return;
    }
    vfCnpjCliente = pesq.Escolhido(QStringLiteral("cnpj"));
    CriaPastasCliente(vfCnpjCliente);
    // The chosen row's id is read as text and converted; a non-numeric value gives 0.
    vfIDCliente = qint32(pesq.Escolhido(QStringLiteral("id")).toInt());
    ui->lblCliente->setText(QString::number(vfIDCliente) + QStringLiteral(" - ") +
                            pesq.Escolhido(QStringLiteral("razao")) + QStringLiteral(" - ") + vfCnpjCliente);
    // A run going on takes the client from its next file.
    m_analise->DefinirCnpjCliente(vfCnpjCliente);
}

void TfrmAnalisarXml::analisarNotas()
{
    // The folder is taken from the field as typed, so one typed by hand is accepted as long as it
    // exists.
    const QString pasta = ui->edtDiretorio->text().trimmed();
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir()) {
        Mensagens::Exibir(QStringLiteral("Diretório inválido ou não encontrado."), this);
        ui->edtDiretorio->setFocus();
        return;
    }
    // A run still going stops after the file in hand (its finished files stay in the store).
    m_analise->Parar();
    // The previous analysis worker must end before vfThAnalisar is reused.
    AguardarTrabalho(vfThAnalisar);

    m_tempo.start();
    // Until fimAnalise sets this back, the pair double clicks and the notes and summary buttons do
    // nothing.
    m_comResultado = false;
    vfLinkGridPIS->SetAtivo(false);
    vfLinkGridICMS->SetAtivo(false);
    // The occurrence grid is emptied with its link inactive, then activated on the empty list.
    m_linkGridOcorrencias->SetAtivo(false);
    m_cdsOcorrencias->EmptyDataSet();
    m_linkGridOcorrencias->SetAtivo(true);
    for (QLabel *l : {ui->lblTotArquivos, ui->lblNotasAnalisadas, ui->lblNotasCanceladas,
                      ui->lblNotasInutilizadas, ui->lblArquivosOcorrencia})
        l->setText(QStringLiteral("0"));
    ui->lblTotalBC->setText(QStringLiteral("Base Calculo....: R$ 0,00"));
    ui->lblValorTotal->setText(QStringLiteral("Valor Bruto......: R$ 0,00"));
    ui->lblValorDesc->setText(QStringLiteral("Valor Desconto: R$ 0,00"));
    ui->lblValorLiq->setText(QStringLiteral("Valor Líquido...: R$ 0,00"));
    exibirAguarde(true);

    // Folder and client are handed over before the worker starts. A client chosen later reaches
    // the run through DefinirCnpjCliente.
    m_analise->Pasta = pasta;
    m_analise->DefinirCnpjCliente(vfCnpjCliente);
    IniciarTrabalho(vfThAnalisar, [this] {
        // Executar runs on the worker. The ending touches widgets, so it goes through Sincronizar.
        const bool ok = m_analise->Executar();
        Sincronizar(this, [this, ok] {
            // On failure the message comes first, and fimAnalise still runs, so whatever the run
            // gathered is shown.
            if (!ok) Mensagens::Exibir(m_analise->Erro(), this);
            fimAnalise();
        });
    });
}

void TfrmAnalisarXml::atualizarContadores(const TTotaisAnalise &t)
{
    ui->lblTotArquivos->setText(QString::number(t.arquivos));
    ui->lblNotasAnalisadas->setText(QString::number(t.analisadas));
    ui->lblNotasCanceladas->setText(QString::number(t.canceladas));
    ui->lblNotasInutilizadas->setText(QString::number(t.inutilizadas));
    // Sum of four kinds: 2 unreadable, 1 repeated, 0 not analysed and 3 with a warning show 6.
    // Notes cancelled by an event are listed in the grid but not counted here.
    ui->lblArquivosOcorrencia->setText(
        QString::number(t.ilegiveis + t.duplicadas + t.naoAnalisados + t.comAviso));
    ui->lblTotalBC->setText(QStringLiteral("Base Calculo....: ") + moeda(t.valorBC));
    ui->lblValorTotal->setText(QStringLiteral("Valor Bruto......: ") + moeda(t.valorTotal));
    ui->lblValorDesc->setText(QStringLiteral("Valor Desconto: ") + moeda(t.valorDesc));
    ui->lblValorLiq->setText(QStringLiteral("Valor Líquido...: ") + moeda(t.ValorLiquido()));
}

void TfrmAnalisarXml::fimAnalise()
{
    // The final totals are read from Totais, not from the last progress signal.
    atualizarContadores(m_analise->Totais());
    // Lists the analysis returns replace the datasets' content. Without one, a dataset that never
    // got fields is defined again, so its grid still has columns.
    if (auto pis = m_analise->NcmPis()) vfCdsNCM_PIS->AssumirConteudo(*pis);
    if (auto icms = m_analise->NcmIcms()) vfCdsNCM_ICMS->AssumirConteudo(*icms);
    if (!vfCdsNCM_PIS->Active()) definirCamposPis(vfCdsNCM_PIS);
    if (!vfCdsNCM_ICMS->Active()) definirCamposIcms(vfCdsNCM_ICMS);
    montarGridsNcm();
    m_comResultado = true;

    // The files left out or read with a warning, each with its reason.
    m_linkGridOcorrencias->SetAtivo(false);
    m_cdsOcorrencias->EmptyDataSet();
    for (const TArquivoIlegivel &a : m_analise->Ilegiveis())
        m_cdsOcorrencias->AppendRow({QStringLiteral("Não lido"), a.arquivo, a.motivo});
    for (const TArquivoDuplicado &a : m_analise->Duplicadas())
        m_cdsOcorrencias->AppendRow({QStringLiteral("Repetido"), a.arquivo,
                                     QStringLiteral("A mesma nota já foi analisada em ") + a.repete});
    for (const TArquivoNaoAnalisado &a : m_analise->NaoAnalisados())
        m_cdsOcorrencias->AppendRow({QStringLiteral("Não analisado"), a.arquivo, a.motivo});
    for (const TArquivoAviso &a : m_analise->Avisos())
        m_cdsOcorrencias->AppendRow({QStringLiteral("Analisado com aviso"), a.arquivo, a.aviso});
    for (const TCanceladaPorEvento &c : m_analise->CanceladasPorEvento())
        m_cdsOcorrencias->AppendRow({QStringLiteral("Cancelada por evento"), c.arquivo,
                                     QStringLiteral("Cancelamento em ") + c.evento});
    m_linkGridOcorrencias->SetAtivo(true);

    exibirAguarde(false);
    // Time since analisarNotas started m_tempo, in hh:mm:ss.
    ui->lblTempo->setText(horas(m_tempo.elapsed()));
    emit analiseConcluida();
}

// ---- lists -----------------------------------------------------------------------------------------------

void TfrmAnalisarXml::detalharPar(bool pis)
{
    TDataSet *ds = pis ? vfCdsNCM_PIS : vfCdsNCM_ICMS;
    // Nothing to detail before a run ends or when the chosen list is empty; the pair is read at
    // the dataset cursor.
    if (!m_comResultado || !ds->Active() || ds->IsEmpty()) return;
    const QString ncm = ds->FieldByName(QStringLiteral("ncm")).AsString();
    if (pis) {
        // A PIS/COFINS pair that breaks a rule shows its message in crimson above the list of its
        // notes.
        if (ds->FieldByName(QStringLiteral("erro")).AsBoolean()) {
            ui->lblRctNotasMsg->setText(ds->FieldByName(QStringLiteral("erro_msg")).AsString());
            QPalette p = ui->lblRctNotasMsg->palette();
            p.setColor(QPalette::WindowText, kCrimson);
            ui->lblRctNotasMsg->setPalette(p);
        } else {
            ui->lblRctNotasMsg->clear();
        }
        ui->lblRctNotasTitulo->setText(QStringLiteral("Notas relacionadas com a seleção - PIS/COFINS"));
        // "pis" or "icms" tells the store which pair to look up; ICMS pairs carry no error
        // message.
        abrirRctNotas(QStringLiteral("pis"), ncm, ds->FieldByName(QStringLiteral("cst_pis")).AsString());
    } else {
        ui->lblRctNotasMsg->clear();
        ui->lblRctNotasTitulo->setText(QStringLiteral("Notas relacionadas com a seleção - ICMS"));
        abrirRctNotas(QStringLiteral("icms"), ncm, ds->FieldByName(QStringLiteral("cst_icms")).AsString());
    }
}

void TfrmAnalisarXml::exibirNotas()
{
    // The list of all notes opens only after a run that found at least one pair.
    if (!m_comResultado || (vfCdsNCM_PIS->IsEmpty() && vfCdsNCM_ICMS->IsEmpty())) return;
    abrirRctNotas(QStringLiteral("ALL"), QString(), QString());
}

void TfrmAnalisarXml::abrirRctNotas(const QString &pTipo, const QString &pNcm, const QString &pCst)
{
    // vfTipoBuscarNotas decides which link, painter rules, search and note checks apply until
    // another list is opened.
    vfTipoBuscarNotas = pTipo;
    const bool todas = pTipo == QLatin1String("ALL");
    // NCM, CST and the pair's message belong to the drill-down list; the search label only to the
    // list of all notes.
    for (QWidget *w : {static_cast<QWidget *>(ui->lblNotasNcmTit), static_cast<QWidget *>(ui->lblNotasNcm),
                       static_cast<QWidget *>(ui->lblNotasCstTit), static_cast<QWidget *>(ui->lblNotasCst),
                       static_cast<QWidget *>(ui->lblRctNotasMsg)})
        w->setVisible(!todas);
    ui->lblNotasPesq->setVisible(todas);
    HabilitaAcoes(acoesPrincipais(), false, 0);
    exibirRctNotas(true);
    ui->lblNotasNcm->setText(pNcm);
    ui->lblNotasCst->setText(pCst);
    if (todas)
        montarGridNotasTotal();
    else
        montarGridNotas();
    exibirAguarde(true);
    AguardarTrabalho(vfThFiltrarNotas); // one worker at a time on the list
    // The store path is copied for the worker; each worker opens its own TArmazemAnalise.
    const QString vpBanco = m_analise->ArquivoBanco;
    IniciarTrabalho(vfThNotas, [this, vpBanco, pTipo, pNcm, pCst, todas] {
        {
            // A failed query leaves the list as it was (or empty).
            TArmazemAnalise armazem(vpBanco);
            // Only the dataset of the chosen list is filled, and its link stays inactive until the
            // Sincronizar step.
            if (todas)
                armazem.Notas(*vfCdsNotasTotal);
            else
                armazem.NotasDoPar(*vfCdsNotas, pTipo, pNcm, pCst);
        }
        // The store is closed before the screen is touched. The list is then activated, its first
        // row selected and focus put in the grid.
        Sincronizar(this, [this, todas] {
            if (todas) formatarNotasTotal();
            TLinkGrid *link = todas ? vfLinkGridNotasTotal : vfLinkGridNotas;
            link->SetAtivo(true);
            exibirAguarde(false);
            if (link->rowCount() > 0) ui->grdNotas->setCurrentIndex(link->index(0, 0));
            ui->grdNotas->setFocus();
            emit notasCarregadas();
        });
    });
}

void TfrmAnalisarXml::filtrarNotas(const QString &pValue)
{
    // Only the list of all notes can be filtered.
    if (vfTipoBuscarNotas != QLatin1String("ALL")) return;
    // Waits for a load still filling vfCdsNotasTotal, so two workers never fill it at once.
    AguardarTrabalho(vfThNotas);
    vfLinkGridNotasTotal->SetAtivo(false);
    exibirAguarde(true);
    const QString vpBanco = m_analise->ArquivoBanco;
    IniciarTrabalho(vfThFiltrarNotas, [this, vpBanco, pValue] {
        // An empty filter value reloads every note.
        TArmazemAnalise(vpBanco).FiltrarNotas(*vfCdsNotasTotal, pValue);
        Sincronizar(this, [this] {
            formatarNotasTotal();
            vfLinkGridNotasTotal->SetAtivo(true);
            exibirAguarde(false);
            if (vfLinkGridNotasTotal->rowCount() > 0)
                ui->grdNotas->setCurrentIndex(vfLinkGridNotasTotal->index(0, 0));
            ui->grdNotas->setFocus();
            emit notasCarregadas();
        });
    });
}

void TfrmAnalisarXml::abrirRctResumo()
{
    // Same condition as exibirNotas: a finished run with at least one pair.
    if (!m_comResultado || (vfCdsNCM_PIS->IsEmpty() && vfCdsNCM_ICMS->IsEmpty())) return;
    HabilitaAcoes(acoesPrincipais(), false, 0);
    exibirRctResumo(true);
    for (TLinkGrid *l : {vfLinkGridResIcms, vfLinkGridResPis, vfLinkGridResCfop})
        l->SetAtivo(false);
    exibirAguarde(true);
    const QString vpBanco = m_analise->ArquivoBanco;
    IniciarTrabalho(vfThResumo, [this, vpBanco] {
        {
            TArmazemAnalise armazem(vpBanco);
            // One summary for each grouping: ICMS CST, PIS CST and CFOP, all from the same store.
            armazem.Resumo(*vfCdsResumoIcms, QStringLiteral("cst"));
            armazem.Resumo(*vfCdsResumoPis, QStringLiteral("cstpis"));
            armazem.Resumo(*vfCdsResumoCfop, QStringLiteral("cfop"));
        }
        Sincronizar(this, [this] {
            formatarResumo();
            for (TLinkGrid *l : {vfLinkGridResIcms, vfLinkGridResPis, vfLinkGridResCfop})
                l->SetAtivo(true);
            exibirAguarde(false);
            ui->grdResumoIcms->setFocus();
            emit resumoCarregado();
        });
    });
}

void TfrmAnalisarXml::abrirOcorrencias()
{
    // The panel opens only when some file was left out or read with a warning.
    if (m_cdsOcorrencias->IsEmpty()) return;
    HabilitaAcoes(acoesPrincipais(), false, 0);
    exibirRctOcorrencias(true);
    // Safe to pick row 0 here, since the list was found not empty.
    ui->grdOcorrencias->setCurrentIndex(m_linkGridOcorrencias->index(0, 0));
    ui->grdOcorrencias->setFocus();
}

// ---- the options of a note --------------------------------------------------------------------------

bool TfrmAnalisarXml::notaAtual(QString &caminho, bool comDocumento) const
{
    const bool todas = vfTipoBuscarNotas == QLatin1String("ALL");
    // The link matching the list opened last. When the grid shows another model, or that list is
    // inactive or empty, there is no note.
    TLinkGrid *link = todas ? vfLinkGridNotasTotal : vfLinkGridNotas;
    TDataSet *ds = link->DataSet();
    if (ui->grdNotas->model() != link || !link->Ativo() || !ds->Active() || ds->IsEmpty()) return false;
    const int linha = ui->grdNotas->currentIndex().row();
    // The cursor follows the selected row, row 0 when none is selected, so the fields below come
    // from that note.
    ds->MoveTo(linha >= 0 ? linha : 0);
    caminho = ds->FieldByName(QStringLiteral("caminho")).AsString();
    // A voided range has no document to print or to detail.
    if (comDocumento && todas &&
        ds->FieldByName(QStringLiteral("cstat_desc")).AsString() == QStringLiteral("Inutilização"))
        return false;
    // A row without a path counts as no note.
    return !caminho.isEmpty();
}

void TfrmAnalisarXml::abrirXml()
{
    QString caminho;
    // The XML opens even for a voided range, because no document is needed for it.
    if (notaAtual(caminho, false)) AbrirOuDizerOnde(this, caminho);
}

void TfrmAnalisarXml::imprimir()
{
    QString caminho;
    if (!notaAtual(caminho, true)) return;
    // The PDF goes into a PDF folder inside the analysed one: on Windows, "C:\xml" gives
    // "C:\xml\PDF\".
    QString pasta = ui->edtDiretorio->text().trimmed();
    if (!pasta.endsWith(QLatin1Char('/')) && !pasta.endsWith(QDir::separator())) pasta += QDir::separator();
    const QString vpPastaPdf = pasta + QStringLiteral("PDF") + QDir::separator();
    // Waits for the previous print, since m_thImprimir is reused.
    AguardarTrabalho(m_thImprimir);
    IniciarTrabalho(m_thImprimir, [this, caminho, vpPastaPdf] {
        const TDanfeArquivo danfe = GerarDanfeArquivo(caminho, vpPastaPdf);
        Sincronizar(this, [this, caminho, danfe] {
            // An unreadable file, or one with no NF-e in it, gets a fixed message. A DANFE not
            // generated shows its own error. Otherwise the PDF is opened, or its place is shown.
            if (danfe.situacao == TDanfeArquivo::TSituacao::Ilegivel ||
                danfe.situacao == TDanfeArquivo::TSituacao::SemNFe)
                Mensagens::Exibir(
                    QStringLiteral("Não foi possível ler a nota fiscal do arquivo \"%1\".").arg(caminho),
                    this);
            else if (danfe.situacao == TDanfeArquivo::TSituacao::NaoGerado)
                Mensagens::Exibir(danfe.erro, this);
            else
                AbrirOuDizerOnde(this, danfe.pdf);
            emit impressaoConcluida();
        });
    });
}

void TfrmAnalisarXml::abrirPasta()
{
    // The analysed folder, selected in its parent.
    MostrarOuDizerOnde(this, ui->edtDiretorio->text().trimmed());
}

void TfrmAnalisarXml::detalhe()
{
    QString caminho;
    if (!notaAtual(caminho, true)) return;
    // Modal; it reads the note from the path alone.
    TfrmNotaDetalhe tela(this);
    tela.vfCaminho = caminho;
    tela.exec();
}

void AbrirAnalisarXml(QWidget *dono)
{
    // Modal and destroyed on return, so done and the destructor have waited for every worker
    // before the call ends.
    TfrmAnalisarXml tela(dono);
    tela.exec();
}
