#pragma once
// Staff users ("Cadastro de Usuários"): the list of the service's staff and, beside it, the entry
// of one user. F6 starts a new user, F7 (or Enter, or a double click on a row) edits the chosen
// one, F8 removes it after a question, F10 saves, Esc closes.
//
// Only a manager opens it (Permitido, AbrirUsuarios). A new password, and a changed one, is typed
// twice and both must match; an edit with both password boxes empty keeps the stored password.
// The logged-in user can neither remove himself nor take his own manager flag away, so there is
// always a manager left. Passwords are never shown: the boxes start empty and the list has no
// password column.
//
// The list is read on the screen's worker (uTrabalho.h) on a connection of its own; every save
// and removal runs on the entry screens' worker (uTelaCadastro.h), after which the list is read
// again.
#include "uTelaCadastro.h"

#include <memory>

namespace Ui
{
class TfrmUsuarios;
}
class QAction;
class QThread;
class TDataSet;
class TLinkGrid;

class TfrmUsuarios : public TTelaCadastro
{
    Q_OBJECT
public:
    explicit TfrmUsuarios(QWidget *parent = nullptr);
    ~TfrmUsuarios() override;

    // Whether the session may maintain the staff users: a staff login with the manager flag.
    static bool Permitido();

    // Reads the list again on the screen's worker.
    void Pesquisar();
    bool Pesquisando() const;

    // The list shown in grdPesq; owned by the screen.
    TDataSet *vfCdsPesquisa = nullptr;

    QAction *actNovo = nullptr;    // F6: empty boxes for a new user
    QAction *actEditar = nullptr;  // F7: the chosen row into the boxes
    QAction *actRemover = nullptr; // F8: asks, then removes the chosen row

signals:
    void pesquisaConcluida(); // on the UI thread, once the grid shows the new list

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;
    void confirmar() override;

private:
    void fimPesquisa(bool ok, const QString &motivo);
    bool linhaAtual() const; // puts the list on the grid's row; false when the list is empty
    void novo();
    void editar();
    void remover();
    QList<QAction *> acoesDaLista() const;

    std::unique_ptr<Ui::TfrmUsuarios> ui;
    TLinkGrid *vfLinkGridPesq = nullptr; // "LinkGridPesqUsu"; it is also the grid's model
    QThread *vfThread = nullptr;         // list worker
    bool m_mostrada = false;
    qint32 m_idEditado = 0; // the user in the boxes; 0 for a new one
};

// Opens the screen from the home screen; anyone but a manager is told it is not for him.
void AbrirUsuarios(QWidget *dono);
