#include "uFrmContadores.h"

#include "ui_uFrmContadores.h"

#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "repository/uCtrContadores.h"

#include <QAction>
#include <QRegularExpressionValidator>
#include <QShowEvent>

TfrmContadores::TfrmContadores(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmContadores>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmContadores"));
    ui->edtCnpj->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->edtCnpj));

    actConfirmar = new QAction(QStringLiteral("confirmar"), this);
    actConfirmar->setObjectName(QStringLiteral("actConfirmar"));
    actConfirmar->setShortcut(Qt::Key_F10);
    actConfirmar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actConfirmar);
    connect(actConfirmar, &QAction::triggered, this, &TfrmContadores::confirmar);

    actSair = new QAction(QStringLiteral("sair"), this);
    actSair->setObjectName(QStringLiteral("actSair"));
    actSair->setShortcut(Qt::Key_Escape);
    actSair->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actSair);
    connect(actSair, &QAction::triggered, this, &QDialog::reject);

    connect(ui->rctConfirmar, &QPushButton::clicked, actConfirmar, &QAction::trigger);
}

TfrmContadores::~TfrmContadores() = default;

void TfrmContadores::Preencher(const TContadores &pCont)
{
    ui->edtID->setText(QString::number(pCont.Id));
    ui->edtRazao->setText(pCont.Razao);
    ui->edtFantasia->setText(pCont.Fantasia);
    ui->edtCnpj->setText(pCont.Cnpj);
    ui->edtContato->setText(pCont.Contato);
    ui->chkAnalise_sem_cli->setChecked(pCont.Analise_sem_cliente == QLatin1String("S"));
}

qint32 TfrmContadores::idEditado() const
{
    bool ok = false;
    const qint32 id = ui->edtID->text().trimmed().toInt(&ok);
    return ok && id > 0 ? id : 0;
}

void TfrmContadores::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // Editing changes names, contact and the analysis flag only.
    const bool editando = idEditado() > 0;
    ui->edtCnpj->setEnabled(!editando);
    ui->edtSenha->setEnabled(!editando);
    ui->edtRazao->setFocus();
}

void TfrmContadores::confirmar()
{
    TContadores cont;
    cont.Id = idEditado();
    cont.Razao = ui->edtRazao->text();
    cont.Fantasia = ui->edtFantasia->text();
    cont.Contato = ui->edtContato->text();
    cont.Cnpj = ui->edtCnpj->text();
    cont.Senha = ui->edtSenha->text();
    cont.Analise_sem_cliente =
        ui->chkAnalise_sem_cli->isChecked() ? QStringLiteral("S") : QStringLiteral("N");

    TCtrContadores ctr;
    if (cont.Id != 0) {
        // ResetSenha stays empty: an edit never rewrites the password.
        if (ctr.editarContadores(cont)) {
            Mensagens::Exibir(QStringLiteral("OK: Contador editado com sucesso."), this);
            accept();
        } else {
            Mensagens::Exibir(QStringLiteral("ERRO: Contador NÃO pode ser editado."), this);
        }
        return;
    }

    TContadores existente = cont;
    if (ctr.VerificaExiste(existente)) {
        Mensagens::Exibir(QStringLiteral("ATENÇÃO: Contador já cadastrado.") + QStringLiteral("\n\r") +
                              QStringLiteral("Id: ") + QString::number(existente.Id),
                          this);
        return;
    }
    if (ctr.inserirContadores(cont)) {
        Mensagens::Exibir(QStringLiteral("OK: Contador inserido com sucesso."), this);
        accept();
    } else {
        Mensagens::Exibir(QStringLiteral("ERRO: Contador NÃO inserido."), this);
    }
}

void AbrirContadores(QWidget *dono)
{
    TfrmContadores tela(dono);
    tela.exec();
}
