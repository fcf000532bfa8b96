#pragma once
// Client search ("Consulta de Clientes"): search clients and open a client's archive folder.
// Also the client picker of the document, other-file and analysis screens.
//
// Picker contract:
//
//     TfrmClientesPesq pesq(this);
//     if (pesq.exec() == QDialog::Accepted) {
//         const QString cnpj = pesq.Escolhido(QStringLiteral("cnpj"));
//         ...
//     }
//
// Enter in the grid or a double click on a row closes the screen with QDialog::Accepted and
// leaves vfCdsPesquisa on the chosen row, whose fields are id, razao, fantasia, cnpj and
// cnpj_contador. Esc (or closing the window) is Rejected: nothing was chosen. The caller reads
// the row before freeing the screen.
//
// The search runs on vgConexao with vgContador's CNPJ, so an accountant sees only his own
// clients and a staff user sees all. Search worker: see uTrabalho.h.
#include "repository/uCtrClientes.h"

#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmClientesPesq;
}
class QAction;
class QThread;
class TDataSet;
class TLinkGrid;

class TfrmClientesPesq : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmClientesPesq(QWidget *parent = nullptr);
    ~TfrmClientesPesq() override;

    // The list shown in grdPesq; owned by the screen.
    TDataSet *vfCdsPesquisa = nullptr;
    // A field of the chosen (current) row as text; empty when the list is empty.
    QString Escolhido(const QString &campo) const;

    // Runs the search with the box's text on the screen's worker.
    void Pesquisar();
    bool Pesquisando() const;

    QAction *actLocalArq = nullptr; // F4: the client's archive folder in the file manager
    QAction *actSair = nullptr;     // Esc

signals:
    void pesquisaConcluida(); // on the UI thread, once the grid shows the new list

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fimPesquisa();
    bool linhaAtual() const;
    void abrirLocalArquivos();

    std::unique_ptr<Ui::TfrmClientesPesq> ui;
    TCtrClientes vfCtrClientes;
    TLinkGrid *vfLinkGridPesq = nullptr; // "LinkGridPesqCli"; it is also the grid's model
    QThread *vfThread = nullptr;         // search worker
    bool m_mostrada = false;
    QString m_pesquisada; // the text of the list shown (LigarEnterDaPesquisa)
};

// Opens the search from the home screen; the chosen row is ignored there.
void AbrirClientesPesq(QWidget *dono);
