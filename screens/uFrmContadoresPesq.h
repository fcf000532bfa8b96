#pragma once
// Accountant search ("Consulta de Contadores"): search, reset the password of, create, edit and
// remove accountants. Also the accountant picker of the client entry screen.
//
// Picker contract: open the screen modally; Enter in the grid or a double click on a row closes
// it with QDialog::Accepted and leaves vfCdsPesquisa on the chosen row. The caller then reads the
// fields it needs (Escolhido("id"), Escolhido("razao"), ...) before freeing the screen. Any other
// way out (Esc, closing the window) is Rejected and the list is not to be read.
//
// Search worker: see uTrabalho.h. Every controller call of this screen opens a connection of its
// own for the call, the search worker's included.
#include "repository/uCtrContadores.h"

#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmContadoresPesq;
}
class QAction;
class QThread;
class TDataSet;
class TLinkGrid;

class TfrmContadoresPesq : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmContadoresPesq(QWidget *parent = nullptr);
    ~TfrmContadoresPesq() override;

    // The list shown in grdPesq (every column of contadores); owned by the screen.
    TDataSet *vfCdsPesquisa = nullptr;
    // A field of the chosen (current) row as text; empty when the list is empty.
    QString Escolhido(const QString &campo) const;

    // Runs the search with the box's text on the screen's worker.
    void Pesquisar();
    bool Pesquisando() const;

    QAction *actResetarSenha = nullptr; // F5
    QAction *actNovo = nullptr;         // F6
    QAction *actEditar = nullptr;       // F7
    QAction *actRemover = nullptr;      // F8: asks on the confirmation panel; "SIM" removes
    QAction *actSair = nullptr;         // Esc: hides the confirmation panel, else closes

signals:
    void pesquisaConcluida(); // on the UI thread, once the grid shows the new list

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fimPesquisa();
    bool linhaAtual() const; // puts the list on the grid's row; false when the list is empty
    void resetarSenha();
    void abrirCadastro(bool editar);
    void remover();
    QList<QAction *> acoesDaBusca() const;

    std::unique_ptr<Ui::TfrmContadoresPesq> ui;
    TCtrContadores vfCtrContadores;
    TLinkGrid *vfLinkGridPesq = nullptr; // "LinkGridPesqCont"; it is also the grid's model
    QThread *vfThread = nullptr;         // search worker
    bool m_mostrada = false;
    QString m_pesquisada; // the text of the list shown (LigarEnterDaPesquisa)
};

// Opens the search from the home screen; the chosen row is ignored there.
void AbrirContadoresPesq(QWidget *dono);
