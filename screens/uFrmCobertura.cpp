/*
 * Shows, for each client and period, the document counts made on the server, paints each cell by
 * them, lets the user narrow the rows by client and opens a row's documents. Consultar checks the
 * typed periods, turns the grid's link off and fills m_cdsCobertura on the worker. fimConsulta
 * then runs on the UI thread: it reapplies the client filter through filtrar, turns the link back
 * on and reports a failure or the clients left out. The grid's delegate asks CorCelula for each
 * cell's colour, which gives none while the link is off. Consultar returns at once while a count
 * is running, so only one runs at a time.
 */
#include "uFrmCobertura.h"

#include "uFrmNotasConsultar.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uTrabalho.h"
#include "ui_uFrmCobertura.h"

#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "repository/uCtrCobertura.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QThread>
#include <QVBoxLayout>

#include <functional>

namespace
{

const QColor kRecebido(0xFFC8E6C9);
const QColor kPendenteClaro(0xFFFFE0B2);
const QColor kPendenteForte(0xFFFB8C00);
const QColor kLacuna(0xFFEF9A9A);

// Amber from light (a few pending) to deep (all pending).
QColor corPendente(qint64 pendentes, qint64 total)
{
    const double f = total > 0 ? qBound(0.0, double(pendentes) / double(total), 1.0) : 1.0;
    const auto mistura = [f](int a, int b) { return int(a + (b - a) * f + 0.5); };
    return QColor(mistura(kPendenteClaro.red(), kPendenteForte.red()),
                  mistura(kPendenteClaro.green(), kPendenteForte.green()),
                  mistura(kPendenteClaro.blue(), kPendenteForte.blue()));
}

// Paints each cell's background with the colour the screen gives it.
class TDelegateCobertura : public QStyledItemDelegate
{
public:
    TDelegateCobertura(std::function<QColor(const QModelIndex &)> cor, QObject *parent)
        : QStyledItemDelegate(parent), m_cor(std::move(cor))
    {
    }

protected:
    // The base style is built first so that text, font and alignment stay as they are; only the
    // background is replaced, and only when the screen returns a valid colour.
    void initStyleOption(QStyleOptionViewItem *opcao, const QModelIndex &indice) const override
    {
        QStyledItemDelegate::initStyleOption(opcao, indice);
        const QColor c = m_cor(indice);
        if (c.isValid()) opcao->backgroundBrush = c;
    }

private:
    std::function<QColor(const QModelIndex &)> m_cor;
};

// Keeps the digit characters in their order. For example "12.345.678/0001-90" becomes
// "12345678000190".
QString soDigitos(const QString &texto)
{
    QString r;
    for (const QChar c : texto)
        if (c.isDigit()) r += c;
    return r;
}

} // namespace

TfrmCobertura::TfrmCobertura(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmCobertura>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmCobertura"));

    m_cdsCobertura = new TDataSet(this);
    m_linkGridCobertura =
        new TLinkGrid(m_cdsCobertura,
                      {{QStringLiteral("razao"), QStringLiteral("Cliente"), 250},
                       {QStringLiteral("cnpj"), QStringLiteral("CNPJ"), 120},
                       {QStringLiteral("competencia"), QStringLiteral("Competência"), 90},
                       {QStringLiteral("total"), QStringLiteral("Documentos"), 85},
                       {QStringLiteral("recebidos"), QStringLiteral("Recebidos"), 80},
                       {QStringLiteral("pendentes"), QStringLiteral("Pendentes"), 80},
                       {QStringLiteral("lacunas"), QStringLiteral("Lacunas"), 70},
                       {QStringLiteral("faltantes"), QStringLiteral("Faltantes"), 75},
                       {QStringLiteral("primeiros_faltantes"), QStringLiteral("Primeiros faltantes"), 170},
                       {QStringLiteral("canceladas"), QStringLiteral("Canceladas"), 80},
                       {QStringLiteral("ultimo_documento"), QStringLiteral("Último documento"), 115}},
                      this);
    m_linkGridCobertura->setObjectName(QStringLiteral("LinkGridCobertura"));
    AnexarGrid(m_linkGridCobertura, ui->grdCobertura);
    DefinirNomeExportacao(ui->grdCobertura, QStringLiteral("Cobertura da carteira"));
    LigarOrdenacao(ui->grdCobertura, m_linkGridCobertura);
    // One delegate paints every column. CorCelula decides per field which cells get a colour, so
    // columns it does not name keep the default background.
    ui->grdCobertura->setItemDelegate(
        new TDelegateCobertura([this](const QModelIndex &i) { return CorCelula(i); }, ui->grdCobertura));
    // The filter lets Enter on the grid open the row's documents (see eventFilter).
    ui->grdCobertura->installEventFilter(this);
    connect(ui->grdCobertura, &QTableView::doubleClicked, this, [this] { AbrirDocumentos(); });

    // The pattern lets through partial input while it is typed, such as "2024" or "2024/0". The
    // full AAAA/MM check happens in Consultar, so a half-typed period can only be refused there.
    static const QRegularExpression periodo(QStringLiteral("^[0-9]{0,4}(/[0-9]{0,2})?$"));
    for (QLineEdit *e : {ui->edtCompIni, ui->edtCompFim}) {
        e->setValidator(new QRegularExpressionValidator(periodo, e));
        connect(e, &QLineEdit::returnPressed, this, &TfrmCobertura::Consultar);
    }
    // The rows are filtered as the box is typed, except while the worker is filling the dataset.
    // fimConsulta calls filtrar afterwards, so text typed during a count still applies to the new
    // rows.
    connect(ui->edtCliente, &QLineEdit::textChanged, this, [this] {
        if (!Consultando()) filtrar();
    });

    static_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    ui->rctWait->adjustSize();

    actConsultar = NovaAcao(this, "actConsultar", Qt::Key_F5);
    actDocumentos = NovaAcao(this, "actDocumentos", QKeySequence());
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actConsultar, &QAction::triggered, this, &TfrmCobertura::Consultar);
    connect(actDocumentos, &QAction::triggered, this, &TfrmCobertura::AbrirDocumentos);
    connect(actSair, &QAction::triggered, this, &TfrmCobertura::reject);
    connect(ui->rctConsultar, &QPushButton::clicked, actConsultar, &QAction::trigger);
    connect(ui->rctDocumentos, &QPushButton::clicked, actDocumentos, &QAction::trigger);

    ExibePainel(this, ui->rctWait, false);
}

TfrmCobertura::~TfrmCobertura()
{
    AguardarTrabalho(vfThread);
}

QList<QAction *> TfrmCobertura::acoesDaConsulta() const
{
    return {actConsultar, actDocumentos};
}

void TfrmCobertura::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events, such as a restore from the taskbar, and any show after the first
    // are ignored, so the count starts only once, when the screen first opens.
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    Consultar();
}

void TfrmCobertura::done(int r)
{
    // A count still running is cancelled on the server; the screen closes at once.
    CancelarTrabalho(vfThread);
    QDialog::done(r);
}

bool TfrmCobertura::eventFilter(QObject *objeto, QEvent *evento)
{
    if (objeto == ui->grdCobertura && evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent *>(evento)->key();
        // Enter is consumed here and goes no further, so it triggers actDocumentos and does not
        // reach the grid or the dialog's default handling.
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            actDocumentos->trigger();
            return true;
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

bool TfrmCobertura::Consultando() const
{
    return vfThread && !vfThread->isFinished();
}

void TfrmCobertura::Consultar()
{
    // A count already running is not restarted or queued; the request is simply dropped.
    if (Consultando()) return;
    TFiltroCobertura vpFiltro{ui->edtCompIni->text().trimmed(), ui->edtCompFim->text().trimmed()};
    for (const auto &[valor, campo] :
         {std::pair{vpFiltro.de, ui->edtCompIni}, std::pair{vpFiltro.ate, ui->edtCompFim}}) {
        // An empty period is allowed and leaves that end of the range open. Only a non-empty one
        // has to pass CompetenciaValida, and focus goes to the box that failed.
        if (!valor.isEmpty() && !TCtrCobertura::CompetenciaValida(valor)) {
            Mensagens::Exibir(QStringLiteral("Competência inválida. Informe no formato AAAA/MM."), this);
            campo->setFocus();
            return;
        }
    }
    // Compared as text. Once both values are AAAA/MM this orders by year and then by month, so
    // "2024/03" > "2024/01" refuses that pair.
    if (!vpFiltro.de.isEmpty() && !vpFiltro.ate.isEmpty() && vpFiltro.de > vpFiltro.ate) {
        Mensagens::Exibir(QStringLiteral("A competência inicial é posterior à final."), this);
        ui->edtCompIni->setFocus();
        return;
    }
    // The slash becomes a dash in the export name. From 2024/01 to 2024/03 gives "Cobertura da
    // carteira 2024-01 a 2024-03". With only the start typed, "... 2024-01 a " loses its trailing
    // space to trimmed().
    QString nome = QStringLiteral("Cobertura da carteira");
    if (!vpFiltro.de.isEmpty() || !vpFiltro.ate.isEmpty())
        nome += QLatin1Char(' ') + QString(vpFiltro.de).replace(QLatin1Char('/'), QLatin1Char('-')) +
                QStringLiteral(" a ") + QString(vpFiltro.ate).replace(QLatin1Char('/'), QLatin1Char('-'));
    DefinirNomeExportacao(ui->grdCobertura, nome.trimmed());

    ExibePainel(this, ui->rctWait, true);
    // Consultando() was false above, so this only clears away a worker that has already finished
    // before a new one is started.
    AguardarTrabalho(vfThread);
    HabilitaAcoes(acoesDaConsulta(), false, 1);
    // The link is off while the worker writes into m_cdsCobertura, so neither the grid nor
    // CorCelula reads rows that are half filled.
    m_linkGridCobertura->SetAtivo(false);

    // The accountant's CNPJ and the connection are copied on the UI thread, so the worker does not
    // read the session globals while it runs.
    const QString vpContador = vgContador ? vgContador->Cnpj : QString();
    TConexao *vpCon = vgConexao;
    IniciarTrabalho(vfThread, [this, vpContador, vpFiltro, vpCon] {
        TCtrCobertura ctr;
        const bool ok = ctr.BuscarCobertura(vpContador, vpFiltro, *m_cdsCobertura, vpCon);
        QString erro = ctr.LastErro;
        // On success, erro is reused to list the clients the count left out. The first ten are
        // named as "cnpj - razao: motivo", and a final "…" line shows that there were more.
        if (ok && !ctr.Ignorados.isEmpty()) {
            // Counted without them: named, so the office can mend those clients.
            constexpr int kMostrados = 10;
            erro = QStringLiteral("Clientes não contados: %1").arg(ctr.Ignorados.size());
            for (const TClienteIgnorado &c : ctr.Ignorados.mid(0, kMostrados))
                erro += QStringLiteral("\n  %1 - %2: %3").arg(c.cnpj, c.razao, c.motivo);
            if (ctr.Ignorados.size() > kMostrados) erro += QStringLiteral("\n  …");
        }
        // The result goes back to the UI thread. Only ok and the text cross over; the dataset is
        // already filled.
        Sincronizar(this, [this, ok, erro] { fimConsulta(ok, erro); });
    });
}

void TfrmCobertura::fimConsulta(bool ok, const QString &erro)
{
    // Never an earlier result under new filters.
    if (!ok && m_cdsCobertura->Active()) m_cdsCobertura->EmptyDataSet();
    // Reapplies the client box to the new rows, and also refreshes the summary, before the link
    // lets the grid show them.
    filtrar();
    m_linkGridCobertura->SetAtivo(true);
    if (m_linkGridCobertura->rowCount() > 0)
        ui->grdCobertura->setCurrentIndex(m_linkGridCobertura->index(0, 0));
    ExibePainel(this, ui->rctWait, false);
    HabilitaAcoes(acoesDaConsulta(), true, 1);
    ui->grdCobertura->setFocus();
    // No message is shown for a cancelled count, which happens when the screen is closing. A
    // successful count with clients left out shows their list as a notice.
    if (!ok && !TrabalhoCancelado())
        Mensagens::Exibir(QStringLiteral("Não foi possível consultar a cobertura da carteira.\n") + erro,
                          this);
    else if (ok && !erro.isEmpty() && !TrabalhoCancelado())
        Mensagens::Exibir(erro, this);
    emit consultaConcluida();
}

void TfrmCobertura::filtrar()
{
    if (!m_cdsCobertura->Active()) {
        atualizarResumo();
        return;
    }
    // Both the typed text and each row's names go through MaiusculaAcentos, so the match is the
    // same whatever the case.
    const QString texto = MaiusculaAcentos(ui->edtCliente->text().trimmed());
    if (texto.isEmpty()) {
        m_cdsCobertura->SetFilter({});
    } else {
        // A number typed with or without its dots, slash and dash finds the CNPJ that holds it.
        static const QRegularExpression numero(QStringLiteral("^[0-9./\\s-]+$"));
        // Only input made entirely of digits, dots, slashes, dashes and spaces is reduced to its
        // digits. "12.345.678" searches the CNPJ for "12345678", while "ACME 2" searches the CNPJ
        // with the text as typed. Names are always matched on the full text.
        const QString digitos = numero.match(texto).hasMatch() ? soDigitos(texto) : QString();
        m_cdsCobertura->SetFilter([texto, digitos](const TLinha &l) {
            return MaiusculaAcentos(l.texto(QStringLiteral("razao"))).contains(texto) ||
                   MaiusculaAcentos(l.texto(QStringLiteral("fantasia"))).contains(texto) ||
                   l.texto(QStringLiteral("cnpj")).contains(digitos.isEmpty() ? texto : digitos);
        });
    }
    atualizarResumo();
}

void TfrmCobertura::atualizarResumo()
{
    // An inactive dataset, or one with no rows (after a failure, for example), shows the fixed "no
    // documents" text instead of zero counts.
    if (!m_cdsCobertura->Active() || m_cdsCobertura->IsEmpty()) {
        ui->lblResumo->setText(QStringLiteral("Nenhum documento no período."));
        return;
    }
    const TDataSet &ds = *m_cdsCobertura;
    const int cCnpj = ds.FieldIndex(QStringLiteral("cnpj")), cTotal = ds.FieldIndex(QStringLiteral("total")),
              cPend = ds.FieldIndex(QStringLiteral("pendentes")),
              cLac = ds.FieldIndex(QStringLiteral("lacunas"));
    // A client has one row per period, so clients are counted as distinct CNPJs, while the periods
    // shown are the number of rows. Two periods of one client give "1 cliente(s), 2
    // competência(s)".
    QSet<QString> clientes;
    qint64 total = 0, pendentes = 0, lacunas = 0;
    for (int i = 0; i < ds.RecordCount(); ++i) {
        clientes.insert(ds.ValorEm(i, cCnpj).toString());
        total += ds.ValorEm(i, cTotal).toLongLong();
        pendentes += ds.ValorEm(i, cPend).toLongLong();
        lacunas += ds.ValorEm(i, cLac).toLongLong();
    }
    const QLocale l;
    ui->lblResumo->setText(
        QStringLiteral("  %1 cliente(s), %2 competência(s): %3 documento(s), %4 pendente(s), "
                       "%5 lacuna(s)")
            .arg(l.toString(clientes.size()), l.toString(ds.RecordCount()), l.toString(total),
                 l.toString(pendentes), l.toString(lacunas)));
}

QColor TfrmCobertura::CorCelula(const QModelIndex &indice) const
{
    // Gives no colour while the link is off, because the worker may be writing the rows then.
    if (!indice.isValid() || !m_linkGridCobertura->Ativo()) return {};
    const TDataSet &ds = *m_cdsCobertura;
    const int linha = indice.row();
    if (linha < 0 || linha >= ds.RecordCount()) return {};
    // A field missing from the dataset counts as 0, which leads to the "received" colour or to
    // none, never to an error.
    const auto valor = [&](const char *campo) {
        const int c = ds.FieldIndex(QLatin1String(campo));
        return c < 0 ? 0 : ds.ValorEm(linha, c).toLongLong();
    };
    const qint64 total = valor("total"), pendentes = valor("pendentes"), lacunas = valor("lacunas");
    // The grid column is turned into its dataset field by name, so the colours follow the fields
    // even if the columns change order.
    const int campo = m_linkGridCobertura->CampoDaColuna(indice.column());
    const QString nome = campo < 0 ? QString() : ds.FieldDef(campo).nome;
    if (nome == QLatin1String("competencia"))
        return lacunas > 0 ? kLacuna : pendentes > 0 ? corPendente(pendentes, total) : kRecebido;
    if (nome == QLatin1String("recebidos")) return pendentes == 0 ? kRecebido : QColor();
    if (nome == QLatin1String("pendentes")) return pendentes > 0 ? corPendente(pendentes, total) : kRecebido;
    if (nome == QLatin1String("lacunas") || nome == QLatin1String("faltantes"))
        return lacunas > 0 ? kLacuna : kRecebido;
    if (nome == QLatin1String("primeiros_faltantes")) return lacunas > 0 ? kLacuna : QColor();
    return {};
}

void TfrmCobertura::AbrirDocumentos()
{
    // Nothing opens during a count or when there are no rows.
    if (Consultando() || !m_cdsCobertura->Active() || m_cdsCobertura->IsEmpty()) return;
    const QModelIndex atual = ui->grdCobertura->currentIndex();
    // Without a current cell, the first row is used.
    m_cdsCobertura->MoveTo(atual.isValid() ? atual.row() : 0);
    // id and the client names are read from the dataset even though id has no grid column.
    const QString cnpj = m_cdsCobertura->FieldByName(QStringLiteral("cnpj")).AsString();
    const QString razao = m_cdsCobertura->FieldByName(QStringLiteral("razao")).AsString();
    const int id = int(m_cdsCobertura->FieldByName(QStringLiteral("id")).AsInteger());
    const QString competencia = m_cdsCobertura->FieldByName(QStringLiteral("competencia")).AsString();
    AbrirNotasConsultarCliente(this, cnpj, razao, id, competencia);
}

void AbrirCobertura(QWidget *dono)
{
    // Modal: the call returns only after the screen closes, and the screen is destroyed on return,
    // which waits for its worker.
    TfrmCobertura tela(dono);
    tela.exec();
}
