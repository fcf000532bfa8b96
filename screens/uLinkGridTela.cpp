#include "uLinkGridTela.h"

#include "db/uExportar.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "uDialogosArquivo.h"
#include "uTrabalho.h"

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
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace
{
const char *const kNomeExportacao = "nomeExportacao";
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
} // namespace

void AnexarGrid(TLinkGrid *link, QTableView *grid)
{
    grid->setModel(link);
    const auto larguras = [link, view = QPointer<QTableView>(grid)] {
        if (!view) return;
        // A column is never narrower than its header: a title cut short reads as another one.
        for (int i = 0; i < link->Colunas().size(); ++i)
            view->setColumnWidth(
                i, qMax(link->Colunas()[i].largura, view->horizontalHeader()->sectionSizeHint(i)));
    };
    larguras();
    QObject::connect(link, &TLinkGrid::Religado, grid, larguras);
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
