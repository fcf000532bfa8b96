#pragma once
// Coverage of the portfolio ("Cobertura da carteira"): for each client of the logged-in accountant
// (every client, for a staff user) and period with documents on the server, the documents,
// received, pending, numbering gaps of the own series, cancelled and the last issue date, counted
// on the server (TCtrCobertura). Each cell is painted by what it says: green when everything
// was received, an amber that deepens with the share pending, red for numbering gaps.
//
// F5 counts again for the periods typed (empty: every period); the client box filters the rows
// shown as it is typed. A double click or Enter on a row opens the document query on that client
// and period (AbrirNotasConsultarCliente): no client search, the period searched at once. The grid exports to
// XLSX/CSV (context menu, Ctrl+E).
//
// Worker: see uTrabalho.h; it runs on the shared connection vgConexao (a connection of its own
// when there is none), and closing the screen cancels it.
#include <QColor>
#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmCobertura;
}
class QAction;
class QModelIndex;
class QThread;
class TDataSet;
class TLinkGrid;

class TfrmCobertura : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmCobertura(QWidget *parent = nullptr);
    ~TfrmCobertura() override;

    // The coverage shown in grdCobertura (fields of TCtrCobertura::BuscarCobertura).
    TDataSet *m_cdsCobertura = nullptr;

    // Counts again for the periods typed, on the screen's worker. A period that is not AAAA/MM,
    // or a first period after the last, is refused with a message and nothing runs.
    void Consultar();
    bool Consultando() const;
    // Opens the document query on the grid's current row; nothing without a row.
    void AbrirDocumentos();
    // The colour of a cell of the grid; invalid when the cell is not painted.
    QColor CorCelula(const QModelIndex &indice) const;

    QAction *actConsultar = nullptr;  // F5
    QAction *actDocumentos = nullptr; // Enter on the grid, double click
    QAction *actSair = nullptr;       // Esc

signals:
    void consultaConcluida(); // on the UI thread, once the grid shows the new counts

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void fimConsulta(bool ok, const QString &erro);
    void filtrar();
    void atualizarResumo();
    QList<QAction *> acoesDaConsulta() const;

    std::unique_ptr<Ui::TfrmCobertura> ui;
    TLinkGrid *m_linkGridCobertura = nullptr;
    QThread *vfThread = nullptr;
    bool m_mostrada = false;
};

// Opens the screen from the home screen ("Clientes" > "Cobertura da carteira").
void AbrirCobertura(QWidget *dono);
