#pragma once
// Client entry ("Inclusão de Clientes"): a new client and its accountant. Enter in the empty
// accountant box offers the accountant picker. The client is stored with the CNPJ of the
// accountant named in edtCont_Id. Every controller call opens a connection of its own.
#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmClientes;
}
class QAction;

class TfrmClientes : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmClientes(QWidget *parent = nullptr);
    ~TfrmClientes() override;

    QAction *actConfirmar = nullptr; // the button only: no key is bound to it
    QAction *actSair = nullptr;      // Esc

private:
    void escolherContador();
    void confirmar();

    std::unique_ptr<Ui::TfrmClientes> ui;
};

// Opens an empty entry from the home screen.
void AbrirClientes(QWidget *dono);
