#pragma once
// Accountant entry ("Inclusão de Contadores"): a new accountant, or the one the search screen
// hands over with Preencher (editing: CNPJ and password are then disabled, and never changed).
// A new accountant needs a legal name, a CPF or CNPJ with valid check digits not yet stored, and
// a password; an edit needs the legal name. The save runs on a worker (uTelaCadastro.h).
#include "uTelaCadastro.h"

#include <memory>

namespace Ui
{
class TfrmContadores;
}
class TContadores;

class TfrmContadores : public TTelaCadastro
{
    Q_OBJECT
public:
    explicit TfrmContadores(QWidget *parent = nullptr);
    ~TfrmContadores() override;

    // Fills the boxes from an accountant's row, to be edited (Id above 0).
    void Preencher(const TContadores &pCont);

protected:
    void showEvent(QShowEvent *event) override;
    void confirmar() override;

private:
    qint32 idEditado() const; // the number in edtID, 0 for a new accountant

    std::unique_ptr<Ui::TfrmContadores> ui;
};

// Opens an empty entry from the home screen.
void AbrirContadores(QWidget *dono);
