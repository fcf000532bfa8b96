/*
 * Checks the two password boxes before the dialog is accepted: the button and Enter in the second
 * box both trigger actConfirmar, whose handler refuses with a message and moves the focus back
 * until both boxes are filled and equal.
 */
#include "uFrmNovaSenha.h"

#include "ui_uFrmNovaSenha.h"

#include "platform/uMensagens.h"

#include <QAction>

TfrmNovaSenha::TfrmNovaSenha(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmNovaSenha>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmNovaSenha"));
    actConfirmar = new QAction(QStringLiteral("confirmar"), this);
    actConfirmar->setObjectName(QStringLiteral("actConfirmar"));
    addAction(actConfirmar);
    connect(actConfirmar, &QAction::triggered, this, &TfrmNovaSenha::confirmar);
    connect(ui->rctConfirmar, &QPushButton::clicked, actConfirmar, &QAction::trigger);
    // Enter in the first box only moves on to the second; only the second box's Enter or the
    // button confirms.
    connect(ui->edtNovaSenha, &QLineEdit::returnPressed, this, [this] { ui->edtConfirmaSenha->setFocus(); });
    connect(ui->edtConfirmaSenha, &QLineEdit::returnPressed, actConfirmar, &QAction::trigger);
    ui->edtNovaSenha->setFocus();
}

TfrmNovaSenha::~TfrmNovaSenha() = default;

QString TfrmNovaSenha::NovaSenha() const
{
    return ui->edtNovaSenha->text();
}

void TfrmNovaSenha::confirmar()
{
    if (ui->edtNovaSenha->text().trimmed().isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Informe a nova senha."), this);
        ui->edtNovaSenha->setFocus();
        return;
    }
    // Compared exactly as typed, so blanks around either entry count; only the emptiness check
    // above trims. On a mismatch only the second box is emptied.
    if (ui->edtConfirmaSenha->text() != ui->edtNovaSenha->text()) {
        Mensagens::Exibir(QStringLiteral("As senhas não conferem. Digite a nova senha de novo."), this);
        ui->edtConfirmaSenha->clear();
        ui->edtConfirmaSenha->setFocus();
        return;
    }
    accept();
}
