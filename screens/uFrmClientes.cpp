#include "uFrmClientes.h"

#include "uFrmContadoresPesq.h"
#include "ui_uFrmClientes.h"

#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "repository/uCtrClientes.h"
#include "repository/uCtrContadores.h"

#include <QAction>
#include <QRegularExpressionValidator>

TfrmClientes::TfrmClientes(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmClientes>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmClientes"));
    const QRegularExpression digitos(QStringLiteral("[0-9]*"));
    ui->edtCnpj->setValidator(new QRegularExpressionValidator(digitos, ui->edtCnpj));
    ui->edtCont_Id->setValidator(new QRegularExpressionValidator(digitos, ui->edtCont_Id));

    actConfirmar = new QAction(QStringLiteral("confirmar"), this);
    actConfirmar->setObjectName(QStringLiteral("actConfirmar"));
    addAction(actConfirmar);
    connect(actConfirmar, &QAction::triggered, this, &TfrmClientes::confirmar);

    actSair = new QAction(QStringLiteral("sair"), this);
    actSair->setObjectName(QStringLiteral("actSair"));
    actSair->setShortcut(Qt::Key_Escape);
    actSair->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actSair);
    connect(actSair, &QAction::triggered, this, &QDialog::reject);

    connect(ui->rctConfirmar, &QPushButton::clicked, actConfirmar, &QAction::trigger);
    connect(ui->edtCont_Id, &QLineEdit::returnPressed, this, [this] {
        // An id typed by hand is not looked up here: only the empty box offers the picker.
        if (ui->edtCont_Id->text().isEmpty()) escolherContador();
    });
    // A name shown beside an id the user has since changed would be a wrong name.
    connect(ui->edtCont_Id, &QLineEdit::textEdited, ui->edtCont_Razao, &QLineEdit::clear);
}

TfrmClientes::~TfrmClientes() = default;

void TfrmClientes::escolherContador()
{
    TfrmContadoresPesq pesq(this);
    if (pesq.exec() != QDialog::Accepted) return;
    ui->edtCont_Id->setText(pesq.Escolhido(QStringLiteral("id")));
    ui->edtCont_Razao->setText(pesq.Escolhido(QStringLiteral("razao")));
}

void TfrmClientes::confirmar()
{
    TClientes cli;
    cli.Razao = ui->edtRazao->text();
    cli.Fantasia = ui->edtFantasia->text();
    cli.Contato = ui->edtContato->text();
    cli.Cnpj = ui->edtCnpj->text();

    // The client belongs to the accountant named in the box: without his CNPJ in cnpj_contador
    // no accountant would ever see the client.
    TContadores cont;
    cont.Id = ui->edtCont_Id->text().trimmed().toInt();
    if (cont.Id <= 0) {
        Mensagens::Exibir(QStringLiteral("Informe o contador do cliente."), this);
        ui->edtCont_Id->setFocus();
        return;
    }
    if (!TCtrContadores().buscarContador(cont)) {
        Mensagens::Exibir(QStringLiteral("ERRO: Contador não encontrado. Id: ") + QString::number(cont.Id),
                          this);
        ui->edtCont_Id->setFocus();
        return;
    }
    cli.Cnpj_contador = cont.Cnpj;

    TCtrClientes ctr;
    TClientes existente = cli;
    if (ctr.VerificaExiste(existente)) {
        Mensagens::Exibir(QStringLiteral("ATENÇÃO: Cliente já cadastrado.") + QStringLiteral("\n\r") +
                              QStringLiteral("Id: ") + QString::number(existente.Id),
                          this);
        return;
    }
    if (ctr.inserirClientes(cli)) {
        Mensagens::Exibir(QStringLiteral("OK: Cliente inserido com sucesso."), this);
        accept();
    } else {
        Mensagens::Exibir(QStringLiteral("ERRO: Cliente NÃO inserido."), this);
    }
}

void AbrirClientes(QWidget *dono)
{
    TfrmClientes tela(dono);
    tela.exec();
}
