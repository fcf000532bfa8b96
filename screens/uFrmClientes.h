#pragma once
// Client entry ("Inclusão de Clientes"): a new client and its accountant. Enter in the empty
// accountant box offers the accountant picker. The client needs a CNPJ with valid check digits
// and is stored with the CNPJ of the accountant named in edtCont_Id. The save runs on a worker
// (uTelaCadastro.h).
#include "uTelaCadastro.h"

#include <memory>

namespace Ui
{
class TfrmClientes;
}
class TfrmClientes : public TTelaCadastro
{
    Q_OBJECT
public:
    explicit TfrmClientes(QWidget *parent = nullptr);
    ~TfrmClientes() override;

protected:
    void confirmar() override;

private:
    void escolherContador();

    std::unique_ptr<Ui::TfrmClientes> ui;
};

// Opens an empty entry from the home screen.
void AbrirClientes(QWidget *dono);
