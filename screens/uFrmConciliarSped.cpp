/*
 * Compares a folder of XML files against a SPED file and shows the results in two grids. One grid
 * lists the differences found; the other lists the items that were left out of the comparison.
 * Both datasets get their fields once, in the constructor, and each run empties and refills them.
 * Conciliar checks the two paths and turns both links off, then runs TConciliacaoSped on the
 * worker, which fills the datasets and builds the summary texts. Progress and the final result are
 * passed to the UI thread through Sincronizar, and fimConciliacao turns the links back on and
 * shows the texts.
 */
#include "uFrmConciliarSped.h"

#include "uDialogosArquivo.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uTrabalho.h"
#include "ui_uFrmConciliarSped.h"

#include "analysis/uConciliacaoSped.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QVBoxLayout>

namespace
{

// The display format for both Currency fields of the differences list.
const QString kMoeda = QStringLiteral("###,###,##0.00");

// The field order here has to match the order of the values in the AppendRow call in Conciliar,
// because rows are appended by position.
void criarDiferencas(TDataSet &ds)
{
    ds.ClearFields();
    ds.AddField(QStringLiteral("tipo"), TTipoCampo::String, 20);
    ds.AddField(QStringLiteral("tipo_desc"), TTipoCampo::String, 30);
    ds.AddField(QStringLiteral("chave"), TTipoCampo::String, 44);
    ds.AddField(QStringLiteral("arquivo"), TTipoCampo::String);
    ds.AddField(QStringLiteral("linha_sped"), TTipoCampo::LargeInt);
    ds.AddField(QStringLiteral("valor_xml"), TTipoCampo::Currency);
    ds.AddField(QStringLiteral("valor_sped"), TTipoCampo::Currency);
    ds.AddField(QStringLiteral("data_xml"), TTipoCampo::Date);
    ds.AddField(QStringLiteral("data_sped"), TTipoCampo::Date);
    ds.AddField(QStringLiteral("detalhe"), TTipoCampo::String);
    ds.SetDisplayFormat(QStringLiteral("valor_xml"), kMoeda);
    ds.SetDisplayFormat(QStringLiteral("valor_sped"), kMoeda);
    ds.CreateDataSet();
}

void criarAParte(TDataSet &ds)
{
    ds.ClearFields();
    ds.AddField(QStringLiteral("arquivo"), TTipoCampo::String);
    ds.AddField(QStringLiteral("linha_sped"), TTipoCampo::LargeInt);
    ds.AddField(QStringLiteral("motivo"), TTipoCampo::String);
    ds.CreateDataSet();
}

// The value goes in as text with a '.' separator and no locale grouping, for the Currency field.
// An absent value leaves the cell empty, not zero.
QVariant valor(const std::optional<TDecimal4> &v)
{
    return v ? QVariant(v->Texto(QLatin1Char('.'))) : QVariant();
}

QVariant dataOuNulo(const QDate &d)
{
    return d.isValid() ? QVariant(d) : QVariant();
}

// A SPED line number of zero or below means "no line" and becomes an empty cell.
QVariant linha(qint64 l)
{
    return l > 0 ? QVariant(l) : QVariant();
}

} // namespace

TfrmConciliarSped::TfrmConciliarSped(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmConciliarSped>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmConciliarSped"));

    m_cdsDiferencas = new TDataSet(this);
    criarDiferencas(*m_cdsDiferencas);
    m_cdsAParte = new TDataSet(this);
    criarAParte(*m_cdsAParte);
    m_linkGridDiferencas = new TLinkGrid(m_cdsDiferencas,
                                         {{QStringLiteral("tipo_desc"), QStringLiteral("Diferença"), 120},
                                          {QStringLiteral("chave"), QStringLiteral("Chave de acesso"), 310},
                                          {QStringLiteral("arquivo"), QStringLiteral("Arquivo XML"), 200},
                                          {QStringLiteral("linha_sped"), QStringLiteral("Linha SPED"), 80},
                                          {QStringLiteral("valor_xml"), QStringLiteral("Valor XML"), 95},
                                          {QStringLiteral("valor_sped"), QStringLiteral("Valor SPED"), 95},
                                          {QStringLiteral("data_xml"), QStringLiteral("Data XML"), 85},
                                          {QStringLiteral("data_sped"), QStringLiteral("Data SPED"), 85},
                                          {QStringLiteral("detalhe"), QStringLiteral("Detalhe"), 300}},
                                         this);
    m_linkGridDiferencas->setObjectName(QStringLiteral("LinkGridDiferencas"));
    m_linkGridAParte = new TLinkGrid(m_cdsAParte,
                                     {{QStringLiteral("arquivo"), QStringLiteral("Arquivo"), 320},
                                      {QStringLiteral("linha_sped"), QStringLiteral("Linha SPED"), 80},
                                      {QStringLiteral("motivo"), QStringLiteral("Motivo"), 520}},
                                     this);
    m_linkGridAParte->setObjectName(QStringLiteral("LinkGridAParte"));
    AnexarGrid(m_linkGridDiferencas, ui->grdDiferencas);
    AnexarGrid(m_linkGridAParte, ui->grdAParte);
    DefinirNomeExportacao(ui->grdDiferencas, QStringLiteral("Conciliação XML x SPED"));
    DefinirNomeExportacao(ui->grdAParte, QStringLiteral("Conciliação XML x SPED - não comparados"));
    LigarOrdenacao(ui->grdDiferencas, m_linkGridDiferencas);
    LigarOrdenacao(ui->grdAParte, m_linkGridAParte);

    static_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    ui->rctWait->adjustSize();

    actConciliar = NovaAcao(this, "actConciliar", Qt::Key_F5);
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actConciliar, &QAction::triggered, this, &TfrmConciliarSped::Conciliar);
    connect(actSair, &QAction::triggered, this, &TfrmConciliarSped::reject);
    connect(ui->rctConciliar, &QPushButton::clicked, actConciliar, &QAction::trigger);
    connect(ui->rctPastaXml, &QPushButton::clicked, this, [this] { escolher(TEscolha::PastaXml); });
    connect(ui->rctArquivoSped, &QPushButton::clicked, this, [this] { escolher(TEscolha::ArquivoSped); });
    connect(ui->edtArquivoSped, &QLineEdit::returnPressed, this, &TfrmConciliarSped::Conciliar);

    ExibePainel(this, ui->rctWait, false);
}

TfrmConciliarSped::~TfrmConciliarSped()
{
    AguardarTrabalho(vfThread);
}

void TfrmConciliarSped::done(int r)
{
    // A run still reading is stopped; the screen closes at once.
    CancelarTrabalho(vfThread);
    QDialog::done(r);
}

bool TfrmConciliarSped::Conciliando() const
{
    return vfThread && !vfThread->isFinished();
}

void TfrmConciliarSped::escolher(TEscolha escolha)
{
    QLineEdit *edt = escolha == TEscolha::PastaXml ? ui->edtPastaXml : ui->edtArquivoSped;
    const QString caminho =
        escolha == TEscolha::PastaXml
            ? DialogosArquivo::EscolherPasta(this, QStringLiteral("Pasta dos arquivos XML"), edt->text())
            : DialogosArquivo::AbrirArquivo(
                  this, QStringLiteral("Arquivo do SPED"), edt->text(),
                  QStringLiteral("Arquivos do SPED (*.txt);;Todos os arquivos (*)"));
    // A cancelled dialog returns an empty path, and then the box keeps its text. A chosen path is
    // shown with the system's separators.
    if (!caminho.isEmpty()) edt->setText(QDir::toNativeSeparators(caminho));
}

void TfrmConciliarSped::Conciliar()
{
    // A second F5 or Enter during a run is dropped.
    if (Conciliando()) return;
    const QString vpPasta = ui->edtPastaXml->text().trimmed(), vpSped = ui->edtArquivoSped->text().trimmed();
    if (vpPasta.isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Informe a pasta dos arquivos XML."), this);
        ui->edtPastaXml->setFocus();
        return;
    }
    if (vpSped.isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Informe o arquivo do SPED."), this);
        ui->edtArquivoSped->setFocus();
        return;
    }
    // The export name takes the SPED file's name without its extension, so "sped_2024.txt" gives
    // "Conciliação XML x SPED sped_2024".
    DefinirNomeExportacao(ui->grdDiferencas,
                          QStringLiteral("Conciliação XML x SPED ") + QFileInfo(vpSped).completeBaseName());
    // The wait text is reset because the progress callback of the last run left its final count
    // there.
    ui->lblWaitTexto->setText(QStringLiteral("Aguarde por favor ..."));
    ExibePainel(this, ui->rctWait, true);
    AguardarTrabalho(vfThread);
    HabilitaAcoes({actConciliar}, false, 1);
    m_linkGridDiferencas->SetAtivo(false);
    m_linkGridAParte->SetAtivo(false);

    IniciarTrabalho(vfThread, [this, vpPasta, vpSped] {
        TConciliacaoSped c;
        c.PastaXml = vpPasta;
        c.ArquivoSped = vpSped;
        // Runs on the worker and checks that worker's cancellation, which done() requests when the
        // screen closes.
        c.Cancelado = [] { return TrabalhoCancelado(); };
        // Called from the worker thread. The label is changed only through Sincronizar, on the UI
        // thread, for example "Lendo 1.200 de 3.450 arquivos ...".
        c.Progresso = [this](int feitos, int total) {
            const QLocale l;
            const QString texto =
                QStringLiteral("Lendo %1 de %2 arquivos ...").arg(l.toString(feitos), l.toString(total));
            Sincronizar(this, [this, texto] { ui->lblWaitTexto->setText(texto); });
        };
        const bool ok = c.Executar();
        QString resumo, totais;
        // An interrupted run, or one that failed, leaves the lists as they were, and resumo stays
        // empty, so fimConciliacao leaves the labels unchanged too.
        if (ok && !c.Interrompida()) {
            // The lists are filled here, with the grids' links off.
            m_cdsDiferencas->EmptyDataSet();
            m_cdsAParte->EmptyDataSet();
            // Reserves space for every difference before the rows are appended.
            m_cdsDiferencas->Reservar(int(c.Diferencas().size()));
            const QDir pasta(vpPasta);
            for (const TDiferencaSped &d : c.Diferencas())
                m_cdsDiferencas->AppendRow(
                    {CodigoDiferencaSped(d.tipo), DescricaoDiferencaSped(d.tipo), d.chave,
                     d.arquivo.isEmpty() ? QVariant() : QVariant(pasta.relativeFilePath(d.arquivo)),
                     linha(d.linhaSped), valor(d.valorXml), valor(d.valorSped), dataOuNulo(d.dataXml),
                     dataOuNulo(d.dataSped), d.detalhe});
            for (const TItemAParte &a : c.AParte())
                m_cdsAParte->AppendRow({a.linhaSped > 0
                                            ? QDir::toNativeSeparators(a.arquivo)
                                            : QDir::toNativeSeparators(pasta.relativeFilePath(a.arquivo)),
                                        linha(a.linhaSped), a.motivo});
            const QLocale l;
            resumo = c.Resumo();
            const auto t = c.Totais();
            QStringList partes;
            // One "description: count" pair for each difference type, in type order, including the
            // types with zero, so that all of them appear in the totals line.
            for (int i = 0; i < kTiposDiferencaSped; ++i)
                partes << QStringLiteral("%1: %2").arg(DescricaoDiferencaSped(TTipoDiferencaSped(i)),
                                                       l.toString(t[size_t(i)]));
            // The totals line begins with the number of differences, or with a "none found" text;
            // it then lists the counts per type and, when there are any, the number of items left
            // out.
            totais =
                c.Diferencas().empty()
                    ? QStringLiteral("Nenhuma diferença encontrada.")
                    : QStringLiteral("Diferenças: %1").arg(l.toString(qulonglong(c.Diferencas().size())));
            totais += QStringLiteral("    ") + partes.join(QStringLiteral("    "));
            if (!c.AParte().empty())
                totais +=
                    QStringLiteral("    Não comparados: %1").arg(l.toString(qulonglong(c.AParte().size())));
        }
        const QString erro = ok ? QString() : c.Erro();
        Sincronizar(this, [this, ok, erro, resumo, totais] { fimConciliacao(ok, erro, resumo, totais); });
    });
}

void TfrmConciliarSped::fimConciliacao(bool ok, const QString &erro, const QString &resumo,
                                       const QString &totais)
{
    // The links are turned back on in every case, including after a failure or a cancel, so the
    // grids show the datasets again.
    m_linkGridDiferencas->SetAtivo(true);
    m_linkGridAParte->SetAtivo(true);
    ExibePainel(this, ui->rctWait, false);
    HabilitaAcoes({actConciliar}, true, 1);
    // The labels, the tab title and the focus change only after a complete run, which is the only
    // case that fills resumo.
    if (ok && !resumo.isEmpty()) {
        ui->lblEscrituracao->setText(resumo);
        ui->lblTotais->setText(totais);
        // Tab 1 holds the list of items left out; its title shows how many there are, such as "Não
        // comparados (3)".
        ui->tabResultado->setTabText(1,
                                     QStringLiteral("Não comparados (%1)").arg(m_cdsAParte->RecordCount()));
        ui->tabResultado->setCurrentIndex(0);
        if (m_linkGridDiferencas->rowCount() > 0)
            ui->grdDiferencas->setCurrentIndex(m_linkGridDiferencas->index(0, 0));
        ui->grdDiferencas->setFocus();
    }
    // A cancelled run closes without a message; any other failure shows the error from
    // TConciliacaoSped.
    if (!ok && !TrabalhoCancelado()) Mensagens::Exibir(erro, this);
    emit conciliacaoConcluida();
}

void AbrirConciliarSped(QWidget *dono)
{
    // Modal: the call returns only after the screen closes, and the destructor then waits for the
    // worker.
    TfrmConciliarSped tela(dono);
    tela.exec();
}
