/*
 * Shows one NF-e read from the file at vfCaminho: its items in a grid, two summaries of the item
 * amounts grouped by CST and by CFOP, and labels for the header, totals and protocol. The first
 * show calls carregar. It redefines the three datasets' fields, raises the wait panel, switches
 * the grids off and starts a worker that reads the file and appends the rows. The worker then
 * hands over to the UI thread. On success concluir fills the labels and switches the grids back
 * on; on failure falhar shows the reason. Both hide the panel and emit cargaConcluida. done and
 * the destructor wait for the worker first.
 */
#include "uFrmNotaDetalhe.h"

#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uPinturaGrade.h"
#include "uTrabalho.h"
#include "ui_uFrmNotaDetalhe.h"

#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/nfe/uNFe.h"
#include "platform/nfe/uNFeResumo.h"
#include "platform/uMensagens.h"

#include <QAction>
#include <QLocale>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

#include <vector>

namespace
{

// Display mask of the currency fields: thousands grouping, at least one integer digit and two
// decimals.
const QString kMoeda = QStringLiteral("###,###,##0.00");
// Passed only to the items grid's painter; the summary grids get an invalid QColor.
const QColor kCinza(0xDC, 0xDC, 0xDC);

QString reais(TDecimal4 v)
{
    // Goes through double for display only; dataset values go through valor instead.
    return TDataSet::FormatarNumero(v.ParaDouble(), QStringLiteral("R$ ###,###,##0.00"));
}

// An amount as the dataset takes it, exact.
QString valor(TDecimal4 v)
{
    // The dot does not depend on the locale, and no double is involved, so no rounding happens on
    // the way into the dataset.
    return v.Texto(QLatin1Char('.'));
}

void campos(TDataSet *ds, const QList<QPair<QString, std::pair<TTipoCampo, int>>> &lista)
{
    // Fields are added in list order, which is the order AppendRow's values follow. CreateDataSet
    // then readies the set for rows.
    for (const auto &[nome, tipo] : lista)
        ds->AddField(nome, tipo.first, tipo.second);
    ds->CreateDataSet();
}

const QList<QPair<QString, std::pair<TTipoCampo, int>>> &camposResumo(const QString &chave)
{
    // The key field comes first as a 10-character string, then the seven currency amounts in the
    // order gravarResumo writes them. Each key's list is built once and kept in the static map.
    static QHash<QString, QList<QPair<QString, std::pair<TTipoCampo, int>>>> mapa;
    if (!mapa.contains(chave)) {
        QList<QPair<QString, std::pair<TTipoCampo, int>>> l{{chave, {TTipoCampo::String, 10}}};
        for (const char *c : {"totalprod", "ipi", "frete", "seguro", "outros", "subst", "total"})
            l.append({QLatin1String(c), {TTipoCampo::Currency, 0}});
        mapa.insert(chave, l);
    }
    return mapa[chave];
}

QList<TColunaGrid> colunasResumo(const char *campo, const char *titulo)
{
    // Matches camposResumo: the first column shows the key field under the given title, and the
    // rest show the seven amounts.
    return {{QLatin1String(campo), QLatin1String(titulo), 80},
            {QStringLiteral("totalprod"), QStringLiteral("Total Produtos"), 110},
            {QStringLiteral("ipi"), QStringLiteral("IPI"), 80},
            {QStringLiteral("frete"), QStringLiteral("Frete"), 80},
            {QStringLiteral("seguro"), QStringLiteral("Seguro"), 80},
            {QStringLiteral("outros"), QStringLiteral("Outros"), 80},
            {QStringLiteral("subst"), QStringLiteral("Substit."), 80},
            {QStringLiteral("total"), QStringLiteral("Total"), 110}};
}

// The rows of one summary into its dataset.
void gravarResumo(const std::vector<TNFeSomaItens> &linhas, TDataSet &ds)
{
    // Values follow camposResumo's order: key, totalprod, ipi, frete, seguro, outros, subst,
    // total.
    for (const TNFeSomaItens &l : linhas)
        ds.AppendRow({l.chave, valor(l.totalprod), valor(l.ipi), valor(l.frete), valor(l.seguro),
                      valor(l.outros), valor(l.subst), valor(l.total)});
}

TEstiloCelula estiloDetalhe(const QModelIndex &)
{
    // The same style for every cell of the three grids, whatever the index: centred, bold and
    // wrapped.
    TEstiloCelula e;
    e.alinhamento = Qt::AlignCenter;
    e.negrito = true;
    e.quebra = true;
    return e;
}

} // namespace

TfrmNotaDetalhe::TfrmNotaDetalhe(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmNotaDetalhe>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("FrmNotaDetalhe"));

    // The spinner goes first in the wait panel's layout; adjustSize fits the panel around it.
    static_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    ui->rctWait->adjustSize();

    // All three datasets are children of the dialog. Their fields are defined in carregar, not
    // here.
    vfCdsItens = new TDataSet(this);
    vfCdsResumoAliq = new TDataSet(this);
    vfCdsResumoCfop = new TDataSet(this);
    // Each column name must match a field that carregar defines for vfCdsItens.
    vfLinkGridDetalhe =
        new TLinkGrid(vfCdsItens,
                      {{QStringLiteral("codigo"), QStringLiteral("Código"), 70},
                       {QStringLiteral("ean"), QStringLiteral("EAN"), 105},
                       {QStringLiteral("descricao"), QStringLiteral("Descrição"), 230},
                       {QStringLiteral("ncm"), QStringLiteral("NCM"), 75},
                       {QStringLiteral("cfop"), QStringLiteral("CFOP"), 50},
                       {QStringLiteral("un"), QStringLiteral("UN"), 35},
                       {QStringLiteral("quantidade"), QStringLiteral("Quant."), 60},
                       {QStringLiteral("valorunit"), QStringLiteral("Valor Unit."), 85},
                       {QStringLiteral("desconto"), QStringLiteral("Desconto"), 75},
                       {QStringLiteral("totalprod"), QStringLiteral("Total Prod."), 90},
                       {QStringLiteral("orig"), QStringLiteral("Orig."), 45},
                       {QStringLiteral("cst"), QStringLiteral("CST"), 45},
                       {QStringLiteral("icmsaliq"), QStringLiteral("Icms Aliq."), 65},
                       {QStringLiteral("icmsbc"), QStringLiteral("Icms BC."), 85},
                       {QStringLiteral("icmsvalor"), QStringLiteral("Icms Valor"), 85},
                       {QStringLiteral("substbc"), QStringLiteral("Icms BC Subst."), 95},
                       {QStringLiteral("substvalor"), QStringLiteral("Icms Subst. Valor"), 110},
                       {QStringLiteral("credicms"), QStringLiteral("Icms Crédito"), 85},
                       {QStringLiteral("ipialiq"), QStringLiteral("IPI Aliq."), 60},
                       {QStringLiteral("ipivalor"), QStringLiteral("IPI Valor"), 75},
                       {QStringLiteral("seguro"), QStringLiteral("Seguro"), 70},
                       {QStringLiteral("outros"), QStringLiteral("Outros"), 70},
                       {QStringLiteral("frete"), QStringLiteral("Frete"), 70},
                       {QStringLiteral("anp"), QStringLiteral("ANP"), 90}},
                      this);
    vfLinkGridDetalhe->setObjectName(QStringLiteral("LinkGridPIS"));
    vfLinkGridResAliq = new TLinkGrid(vfCdsResumoAliq, colunasResumo("cst", "Aliquota"), this);
    vfLinkGridResAliq->setObjectName(QStringLiteral("LinkGridResAliq"));
    vfLinkGridResCfop = new TLinkGrid(vfCdsResumoCfop, colunasResumo("cfop", "CFOP"), this);
    vfLinkGridResCfop->setObjectName(QStringLiteral("LinkGridResCfop"));

    // Only the items grid gets a colour; the 12 and 21 are the same for all three grids.
    new TPinturaGrade(ui->grdNota, estiloDetalhe, kCinza, 12, 21);
    new TPinturaGrade(ui->grdResAliq, estiloDetalhe, QColor(), 12, 21);
    new TPinturaGrade(ui->grdResCfop, estiloDetalhe, QColor(), 12, 21);
    AnexarGrid(vfLinkGridDetalhe, ui->grdNota);
    AnexarGrid(vfLinkGridResAliq, ui->grdResAliq);
    AnexarGrid(vfLinkGridResCfop, ui->grdResCfop);
    // Only the items grid can be sorted.
    LigarOrdenacao(ui->grdNota, vfLinkGridDetalhe);

    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    // Esc rejects, which goes through done and so waits for the load.
    connect(actSair, &QAction::triggered, this, &QDialog::reject);
    ExibePainel(this, ui->rctWait, false);
}

TfrmNotaDetalhe::~TfrmNotaDetalhe()
{
    // Waits rather than cancels, since the worker writes into this dialog's datasets.
    AguardarTrabalho(vfThNota);
}

void TfrmNotaDetalhe::done(int r)
{
    // The load may still be filling the lists: the controls go only after it has finished.
    AguardarTrabalho(vfThNota);
    QDialog::done(r);
}

bool TfrmNotaDetalhe::Carregando() const
{
    return vfThNota && !vfThNota->isFinished();
}

void TfrmNotaDetalhe::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Loads once, on the first non-spontaneous show.
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    carregar();
}

void TfrmNotaDetalhe::carregar()
{
    // The fields are cleared and defined again before each load.
    vfCdsItens->ClearFields();
    campos(vfCdsItens, {{QStringLiteral("codigo"), {TTipoCampo::String, 15}},
                        {QStringLiteral("ean"), {TTipoCampo::String, 13}},
                        {QStringLiteral("descricao"), {TTipoCampo::String, 60}},
                        {QStringLiteral("ncm"), {TTipoCampo::String, 8}},
                        {QStringLiteral("cfop"), {TTipoCampo::String, 4}},
                        {QStringLiteral("un"), {TTipoCampo::String, 2}},
                        {QStringLiteral("quantidade"), {TTipoCampo::String, 5}},
                        {QStringLiteral("valorunit"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("desconto"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("totalprod"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("orig"), {TTipoCampo::String, 5}},
                        {QStringLiteral("cst"), {TTipoCampo::String, 3}},
                        {QStringLiteral("icmsaliq"), {TTipoCampo::String, 5}},
                        {QStringLiteral("icmsbc"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("icmsvalor"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("substbc"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("substvalor"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("credicms"), {TTipoCampo::String, 10}},
                        {QStringLiteral("ipialiq"), {TTipoCampo::String, 5}},
                        {QStringLiteral("ipivalor"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("seguro"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("outros"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("frete"), {TTipoCampo::Currency, 0}},
                        {QStringLiteral("anp"), {TTipoCampo::String, 20}}});
    // Only the currency fields get the mask; the rate and quantity fields stay strings cut to five
    // characters.
    for (const char *c : {"valorunit", "desconto", "totalprod", "icmsbc", "icmsvalor", "substbc",
                          "substvalor", "ipivalor", "seguro", "outros", "frete"})
        vfCdsItens->SetDisplayFormat(QLatin1String(c), kMoeda);
    vfCdsResumoAliq->ClearFields();
    campos(vfCdsResumoAliq, camposResumo(QStringLiteral("cst")));
    vfCdsResumoCfop->ClearFields();
    campos(vfCdsResumoCfop, camposResumo(QStringLiteral("cfop")));
    for (TDataSet *ds : {vfCdsResumoAliq, vfCdsResumoCfop})
        for (const char *c : {"totalprod", "ipi", "frete", "seguro", "outros", "subst", "total"})
            ds->SetDisplayFormat(QLatin1String(c), kMoeda);

    // The panel goes up before waiting on any earlier worker. The grids stay off until concluir or
    // falhar switches them back on.
    ExibePainel(this, ui->rctWait, true);
    AguardarTrabalho(vfThNota);
    for (TLinkGrid *l : {vfLinkGridDetalhe, vfLinkGridResAliq, vfLinkGridResCfop})
        l->SetAtivo(false);

    // The path is copied on the UI thread, so the worker never reads the member.
    const QString vpCaminho = vfCaminho;
    IniciarTrabalho(vfThNota, [this, vpCaminho] {
        const TNFeLeitura l = CarregarNFe(vpCaminho);
        // A read failure passes on the reader's error; a readable file with no document gets a
        // fixed reason.
        if (!l.ok || l.documentos.isEmpty()) {
            const QString motivo = l.ok ? QStringLiteral("o arquivo não contém uma NF-e.") : l.erro;
            Sincronizar(this, [this, motivo] { falhar(motivo); });
            return;
        }
        // Only the first document of the file is shown.
        const TNFeDocumento &d = l.documentos.first();
        // The tax regime picks the rate shown: the ICMS rate under the normal regime, otherwise
        // the Simples Nacional credit rate.
        const bool normal = d.emitente.CRT == TNFeCRT::RegimeNormal;
        for (const TNFeItem &i : d.itens) {
            // Values must follow the field order defined in carregar. The quantity and rate texts
            // are cut to five characters to fit their fields; for example, a text of 123.4567 is
            // stored as 123.4.
            vfCdsItens->AppendRow({i.cProd,
                                   i.cEAN,
                                   i.xProd,
                                   CodigoInteiro(i.NCM),
                                   CfopItem(i),
                                   i.uCom,
                                   TextoMoeda(i.qCom).left(5),
                                   valor(TDecimal4::ArredondarDouble(i.vUnCom)),
                                   valor(i.vDesc),
                                   valor(i.vProd),
                                   TextoCodigo(i.orig),
                                   CodigoIcmsItem(d, i),
                                   TextoMoeda(normal ? i.pICMS : i.pCredSN).left(5),
                                   valor(i.vBC),
                                   valor(i.vICMS),
                                   valor(i.vBCST),
                                   valor(i.vICMSST),
                                   CreditoIcms(d.emitente.CRT, i, TArredondamentoCredito::Tela),
                                   TextoMoeda(i.pIPI).left(5),
                                   valor(i.vIPI),
                                   valor(i.vSeg),
                                   valor(i.vOutro),
                                   valor(i.vFrete),
                                   QString::number(i.cProdANP)});
        }
        // Both summaries come from the items of the same document.
        const TNFeResumoItens resumo = ResumirItens(d);
        gravarResumo(resumo.porCst, *vfCdsResumoAliq);
        gravarResumo(resumo.porCfop, *vfCdsResumoCfop);
        // The document is copied into the UI step, so it no longer depends on the reader's result,
        // which ends with this lambda.
        const TNFeDocumento doc = d;
        Sincronizar(this, [this, doc] { concluir(doc); });
    });
}

void TfrmNotaDetalhe::concluir(const TNFeDocumento &d)
{
    // The default locale: the emission date follows the system's short date format.
    const QLocale local;
    ui->lblChave->setText(d.Chave());
    ui->lblEmit->setText(d.emitente.xNome);
    ui->lblEmitCnpj->setText(d.emitente.CNPJCPF);
    ui->lblDest->setText(d.dest.xNome);
    ui->lblDestCnpj->setText(d.dest.CNPJCPF);
    ui->lblNumero->setText(QString::number(d.ide.nNF));
    // An empty emission date leaves the label blank.
    ui->lblDataEmi->setText(d.ide.dhEmi.Vazia() ? QString()
                                                : local.toString(d.ide.dhEmi.Data(), QLocale::ShortFormat));
    ui->mmoObs->setPlainText(d.infCpl);
    ui->lblIcmsBc->setText(reais(d.total.vBC));
    ui->lblIcmsValor->setText(reais(d.total.vICMS));
    ui->lblIcmsStBc->setText(reais(d.total.vBCST));
    ui->lblIcmsStValor->setText(reais(d.total.vST));
    ui->lblDesconto->setText(reais(d.total.vDesc));
    ui->lblTotProd->setText(reais(d.total.vProd));
    ui->lblFrete->setText(reais(d.total.vFrete));
    ui->lblSeguro->setText(reais(d.total.vSeg));
    ui->lblOutros->setText(reais(d.total.vOutro));
    ui->lblIpi->setText(reais(d.total.vIPI));
    ui->lblTotalNota->setText(reais(d.total.vNF));
    ui->lblVerAplic->setText(d.prot.verAplic);
    // Without a protocol the date reads as the zero date-time of the system's calendar.
    // A note without a protocol has no receipt date: nothing is shown rather than a date that
    // never was.
    ui->lblDataRecb->setText(d.prot.dhRecbto.Vazia() ? QString() : d.prot.dhRecbto.Texto());
    ui->lblDigVal->setText(d.prot.digVal);
    // The digest is read whole or not at all: its label never narrows below the text.
    ui->lblDigVal->setMinimumWidth(ui->lblDigVal->fontMetrics().horizontalAdvance(d.prot.digVal));
    ui->lblCStat->setText(QString::number(d.prot.cStat));
    ui->lblXMotivo->setText(d.prot.xMotivo);

    // The grids switch back on only now, with every row in place. The first item row becomes
    // current when there is one.
    for (TLinkGrid *l : {vfLinkGridDetalhe, vfLinkGridResAliq, vfLinkGridResCfop})
        l->SetAtivo(true);
    if (vfLinkGridDetalhe->rowCount() > 0) ui->grdNota->setCurrentIndex(vfLinkGridDetalhe->index(0, 0));
    ui->grdNota->setFocus();
    ExibePainel(this, ui->rctWait, false);
    emit cargaConcluida();
}

void TfrmNotaDetalhe::falhar(const QString &motivo)
{
    // Switched back on here too, so the dialog stays usable, with empty lists, after a failed
    // load.
    for (TLinkGrid *l : {vfLinkGridDetalhe, vfLinkGridResAliq, vfLinkGridResCfop})
        l->SetAtivo(true);
    ExibePainel(this, ui->rctWait, false);
    // The message names the file and the reason passed from the worker.
    Mensagens::Exibir(QStringLiteral("Não foi possível carregar a nota fiscal do arquivo \"%1\": %2")
                          .arg(vfCaminho, motivo),
                      this);
    emit cargaConcluida();
}
