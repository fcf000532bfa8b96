#pragma once
// Accountant entry ("Inclusão de Contadores"): a new accountant, or the one the search screen
// hands over with Preencher (editing: CNPJ and password are then disabled, and never changed).
// Every controller call opens a connection of its own for the call.
#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmContadores;
}
class QAction;
class TContadores;

class TfrmContadores : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmContadores(QWidget *parent = nullptr);
    ~TfrmContadores() override;

    // Fills the boxes from an accountant's row, to be edited (Id above 0).
    void Preencher(const TContadores &pCont);

    QAction *actConfirmar = nullptr; // F10
    QAction *actSair = nullptr;      // Esc

protected:
    void showEvent(QShowEvent *event) override;

private:
    qint32 idEditado() const; // the number in edtID, 0 for a new accountant
    void confirmar();

    std::unique_ptr<Ui::TfrmContadores> ui;
};

// Opens an empty entry from the home screen.
void AbrirContadores(QWidget *dono);
