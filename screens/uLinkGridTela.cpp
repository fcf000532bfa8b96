#include "uLinkGridTela.h"

#include "db/uExportar.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "uDialogosArquivo.h"
#include "uTrabalho.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace
{
const char *const kNomeExportacao = "nomeExportacao";
const char *const kAjusteLarguras = "zuvoAjusteLarguras";
const QString kFiltroXlsx = QStringLiteral("Planilha do Excel (*.xlsx)");
const QString kFiltroCsv = QStringLiteral("CSV separado por ponto e vírgula (*.csv)");

// The folder of the last export in this run of the program.
QString &ultimaPasta()
{
    static QString pasta;
    return pasta;
}

// The save dialog; a name typed without a known extension takes the one of the kind selected.
QString escolherArquivo(QWidget *dono, const QString &proposto)
{
    QString filtro = kFiltroXlsx;
    QString caminho =
        DialogosArquivo::SalvarArquivo(dono, QStringLiteral("Exportar lista"), proposto,
                                       kFiltroXlsx + QStringLiteral(";;") + kFiltroCsv, &filtro);
    if (caminho.isEmpty()) return caminho;
    const QString sufixo = QFileInfo(caminho).suffix().toLower();
    if (sufixo != QLatin1String("xlsx") && sufixo != QLatin1String("csv"))
        caminho += filtro == kFiltroCsv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    return caminho;
}

// A file name out of any text: no characters a file system refuses.
QString nomeDeArquivo(QString nome)
{
    static const QString proibidos = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : nome)
        if (proibidos.contains(c) || c.category() == QChar::Other_Control) c = QLatin1Char('-');
    nome = nome.simplified();
    while (nome.startsWith(QLatin1Char('.')))
        nome.remove(0, 1);
    return nome.isEmpty() ? QStringLiteral("Lista") : nome;
}

// Writes the table on a worker. A long list shows a progress window that can cancel it; a short
// one is done before the window would appear.
bool exportarNoTrabalho(QWidget *dono, const TTabelaExportacao &tabela, const QString &caminho)
{
    TExportador exportador;
    std::atomic<qint64> feitas{0};
    std::atomic<bool> parar{false};
    exportador.Progresso = [&](qint64 n, qint64) {
        feitas = n;
        return !parar.load();
    };
    bool ok = false;
    QThread *trabalho = nullptr;
    IniciarTrabalho(trabalho, [&] { ok = exportador.Exportar(tabela, caminho); });
    if (!trabalho->wait(300)) {
        QProgressDialog janela(
            QStringLiteral("Exportando %1 linhas...").arg(QLocale().toString(tabela.Linhas())),
            QStringLiteral("Cancelar"), 0, int(std::max<qint64>(tabela.Linhas(), 1)), dono);
        janela.setObjectName(QStringLiteral("dlgExportando"));
        janela.setWindowTitle(QStringLiteral("Exportar lista"));
        janela.setWindowModality(Qt::ApplicationModal);
        janela.setMinimumDuration(0);
        janela.setAutoReset(false);
        janela.setAutoClose(false);
        QObject::connect(&janela, &QProgressDialog::canceled, &janela, [&] { parar = true; });
        QObject::connect(trabalho, &QThread::finished, &janela, [&janela] { janela.done(0); });
        QTimer relogio;
        QObject::connect(&relogio, &QTimer::timeout, &janela, [&] { janela.setValue(int(feitas.load())); });
        relogio.start(100);
        // The finished signal, if it came already, waits in the queue and closes the window at once.
        if (!trabalho->isFinished()) janela.exec();
    }
    AguardarTrabalho(trabalho);
    if (exportador.Cancelada()) return false;
    if (!ok) {
        Mensagens::Exibir(QStringLiteral("Não foi possível exportar a lista.\n") + exportador.Erro(), dono);
        return false;
    }
    Mensagens::Exibir(QStringLiteral("Lista exportada para %1").arg(QDir::toNativeSeparators(caminho)), dono);
    return true;
}

// The columns of a grid fit their values. Measured through the grid's own delegate (so a bold or
// padded cell is measured as it is drawn) over a bounded sample: the first and the last rows, plus
// the row each column's dataset finds longest by characters. A list of hundreds of thousands of
// rows is thus sized without drawing every row, and an amount deep in the list is not cut.
class TAjusteLarguras : public QObject
{
public:
    TAjusteLarguras(TLinkGrid *link, QTableView *grade) : QObject(grade), m_link(link), m_grade(grade)
    {
        setObjectName(QLatin1String(kAjusteLarguras));
        // Switched on with a new list: the link's widths come back, widened where a value needs.
        connect(link, &TLinkGrid::Religado, this, [this] { ajustar(true); });
        // The same list sorted, filtered or refilled while shown: only ever wider, once the
        // changes of this turn of the event loop are in (a list filled row by row while shown
        // resets the model at every row).
        connect(link, &QAbstractItemModel::modelReset, this, &TAjusteLarguras::agendar);
        connect(link, &QAbstractItemModel::layoutChanged, this, &TAjusteLarguras::agendar);
        connect(link, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int primeira, int ultima) { alargar(primeira, ultima); });
        connect(link, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &a, const QModelIndex &b) { alargar(a.row(), b.row()); });
        ajustar(true);
    }

private:
    static constexpr int kAmostraInicio = 100;
    static constexpr int kAmostraFim = 20;
    static constexpr int kLinhasPorMudanca = 200;
    // Beyond this a long text (a path, a reason) is elided rather than widening the column
    // further; a column set wider by the screen keeps its width.
    static constexpr int kLarguraMaxima = 1200;

    bool mostrado() const { return m_grade && m_grade->model() == m_link; }

    // Rows that grow to their content show a long text on more lines: nothing is cut there, and
    // the screen's widths stay.
    bool linhasCrescem() const
    {
        return m_grade->verticalHeader()->count() > 0 &&
               m_grade->verticalHeader()->sectionResizeMode(0) == QHeaderView::ResizeToContents;
    }

    QStyleOptionViewItem opcao() const
    {
        QStyleOptionViewItem o;
        o.initFrom(m_grade);
        o.rect = QRect(); // one line, whatever the grid's size
        o.widget = m_grade;
        o.font = m_grade->font();
        o.fontMetrics = m_grade->fontMetrics();
        o.textElideMode = m_grade->textElideMode();
        o.showDecorationSelected = true;
        return o;
    }

    int largura(const QStyleOptionViewItem &o, int linha, int coluna) const
    {
        const QModelIndex i = m_link->index(linha, coluna);
        QAbstractItemDelegate *d = m_grade->itemDelegateForIndex(i);
        return d ? d->sizeHint(o, i).width() : 0;
    }

    int limite(int coluna) const { return std::max(kLarguraMaxima, m_link->Colunas().at(coluna).largura); }

    void agendar()
    {
        if (m_agendado) return;
        m_agendado = true;
        QTimer::singleShot(0, this, [this] {
            if (m_agendado) ajustar(false);
        });
    }

    void ajustar(bool doLink)
    {
        m_agendado = false;
        if (!mostrado()) return;
        const int linhas = linhasCrescem() ? 0 : m_link->rowCount(); // rows measured
        const QStyleOptionViewItem o = opcao();
        for (int c = 0; c < m_link->Colunas().size(); ++c) {
            // A column is never narrower than its header: a title cut short reads as another one.
            int l = doLink ? std::max(m_link->Colunas()[c].largura,
                                      m_grade->horizontalHeader()->sectionSizeHint(c))
                           : m_grade->columnWidth(c);
            int conteudo = 0;
            const auto medir = [&](int r) { conteudo = std::max(conteudo, largura(o, r, c)); };
            for (int r = 0; r < std::min(linhas, kAmostraInicio); ++r)
                medir(r);
            for (int r = std::max(kAmostraInicio, linhas - kAmostraFim); r < linhas; ++r)
                medir(r);
            const int campo = m_link->CampoDaColuna(c);
            if (linhas > 0 && campo >= 0) {
                const int longa = m_link->DataSet()->LinhaMaisLonga(campo);
                if (longa >= 0 && longa < linhas) medir(longa);
            }
            l = std::max(l, std::min(conteudo, limite(c)));
            if (l != m_grade->columnWidth(c)) m_grade->setColumnWidth(c, l);
        }
    }

    // Rows changed or added: their cells may widen a column.
    void alargar(int primeira, int ultima)
    {
        if (!mostrado() || primeira < 0 || linhasCrescem()) return;
        if (ultima - primeira >= kLinhasPorMudanca) return ajustar(false);
        const QStyleOptionViewItem o = opcao();
        for (int c = 0; c < m_link->Colunas().size(); ++c) {
            int conteudo = 0;
            for (int r = primeira; r <= ultima && r < m_link->rowCount(); ++r)
                conteudo = std::max(conteudo, largura(o, r, c));
            conteudo = std::min(conteudo, limite(c));
            if (conteudo > m_grade->columnWidth(c)) m_grade->setColumnWidth(c, conteudo);
        }
    }

    TLinkGrid *m_link;
    QPointer<QTableView> m_grade;
    bool m_agendado = false; // a pass is due on the next turn of the event loop
};
} // namespace

void AnexarGrid(TLinkGrid *link, QTableView *grid)
{
    grid->setModel(link);
    // One line per cell: a text wider than its column ends in "…" instead of losing a line.
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    // The widths follow the link shown now: the former link's sizing goes with it.
    delete grid->findChild<QObject *>(QLatin1String(kAjusteLarguras), Qt::FindDirectChildrenOnly);
    new TAjusteLarguras(link, grid);
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, link,
                     [link](const QModelIndex &atual) {
                         TDataSet *ds = link->DataSet();
                         if (link->Ativo() && atual.isValid() && ds->RecNo() != atual.row())
                             ds->MoveTo(atual.row());
                     });

    // The export: once per grid, whatever link it shows later.
    if (AcaoExportar(grid)) return;
    auto *exportar = new QAction(QStringLiteral("Exportar lista para planilha (XLSX, CSV)..."), grid);
    exportar->setObjectName(QStringLiteral("actExportarLista"));
    exportar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    exportar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    exportar->setShortcutVisibleInContextMenu(true);
    QObject::connect(exportar, &QAction::triggered, grid, [grid] { ExportarGrid(grid); });
    grid->addAction(exportar);
    if (grid->contextMenuPolicy() == Qt::DefaultContextMenu)
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid->horizontalHeader()->setToolTip(QStringLiteral(
        "Clique no título para ordenar. Ctrl+E ou o botão direito na lista: exportar para planilha."));
}

void DefinirNomeExportacao(QTableView *grid, const QString &nome)
{
    grid->setProperty(kNomeExportacao, nome);
}

QString NomeExportacaoProposto(QTableView *grid)
{
    QString nome = grid->property(kNomeExportacao).toString().trimmed();
    if (nome.isEmpty())
        nome = grid->window()->windowTitle().trimmed() + QLatin1Char(' ') +
               QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    return nomeDeArquivo(nome);
}

QAction *AcaoExportar(QTableView *grid)
{
    return grid->findChild<QAction *>(QStringLiteral("actExportarLista"), Qt::FindDirectChildrenOnly);
}

void ExportarGrid(QTableView *grid)
{
    auto *link = qobject_cast<TLinkGrid *>(grid->model());
    QWidget *dono = grid->window();
    if (!link || !link->Ativo()) return;
    if (ultimaPasta().isEmpty())
        ultimaPasta() = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString nome = NomeExportacaoProposto(grid);
    const QString proposto = QDir(ultimaPasta()).filePath(nome + QStringLiteral(".xlsx"));
    const QString caminho = escolherArquivo(dono, proposto);
    if (caminho.isEmpty()) return;
    // The rows and their order are taken now, on the screen's thread; the worker only writes them.
    QString folha = grid->property(kNomeExportacao).toString().trimmed();
    if (folha.isEmpty()) folha = dono->windowTitle();
    // A folder is remembered only once something was written there: a place that refused the
    // export is not offered again.
    if (exportarNoTrabalho(dono, TTabelaExportacao::DoLink(*link, folha), caminho))
        ultimaPasta() = QFileInfo(caminho).absolutePath();
    grid->setFocus();
}
