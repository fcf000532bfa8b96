#include "uFrmClientes.h"

#include "uFrmContadoresPesq.h"
#include "ui_uFrmClientes.h"

#include "repository/uContadores.h"
#include "repository/uCpfCnpj.h"
#include "repository/uCtrClientes.h"
#include "repository/uCtrContadores.h"

#include <QRegularExpressionValidator>

TfrmClientes::TfrmClientes(QWidget *parent) : TTelaCadastro(parent), ui(std::make_unique<Ui::TfrmClientes>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmClientes"));
    const QRegularExpression digitos(QStringLiteral("[0-9]*"));
    ui->edtCnpj->setValidator(new QRegularExpressionValidator(digitos, ui->edtCnpj));
    ui->edtCont_Id->setValidator(new QRegularExpressionValidator(digitos, ui->edtCont_Id));

    ui->edtCnpj->setMaxLength(14);
    LigarConfirmacao(ui->rctConfirmar);
    connect(ui->edtCont_Id, &QLineEdit::returnPressed, this, [this] {
        // An id typed by hand is not looked up here: only the empty box offers the picker.
        if (ui->edtCont_Id->text().isEmpty() && !Ocupada()) escolherContador();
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
    if (!CnpjValido(cli.Cnpj)) return Recusar(QStringLiteral("CNPJ inválido."), ui->edtCnpj);

    // The client belongs to the accountant named in the box: without his CNPJ in cnpj_contador
    // no accountant would ever see the client.
    const qint32 idContador = ui->edtCont_Id->text().trimmed().toInt();
    if (idContador <= 0) return Recusar(QStringLiteral("Informe o contador do cliente."), ui->edtCont_Id);

    QWidget *vpCaixaContador = ui->edtCont_Id; // focused on the UI thread only
    Salvar([cli, idContador, vpCaixaContador](TConexao *vpCon) mutable {
        TContadores cont;
        cont.Id = idContador;
        if (!TCtrContadores().buscarContador(cont, vpCon))
            return TFimSalvamento{.mensagem = QStringLiteral("ERRO: Contador não encontrado. Id: ") +
                                              QString::number(idContador),
                                  .foco = vpCaixaContador};
        cli.Cnpj_contador = cont.Cnpj;

        TCtrClientes ctr;
        TClientes existente = cli;
        if (ctr.VerificaExiste(existente, vpCon))
            return TFimSalvamento{.mensagem = QStringLiteral("ATENÇÃO: Cliente já cadastrado.") +
                                              QStringLiteral("\n\r") + QStringLiteral("Id: ") +
                                              QString::number(existente.Id)};
        if (ctr.inserirClientes(cli, vpCon))
            return TFimSalvamento{.mensagem = QStringLiteral("OK: Cliente inserido com sucesso."),
                                  .fechar = true};
        return TFimSalvamento{.mensagem = QStringLiteral("ERRO: Cliente NÃO inserido.")};
    });
}

void AbrirClientes(QWidget *dono)
{
    TfrmClientes tela(dono);
    tela.exec();
}
