/*
 * Entry form for one accountant, new or being edited. Preencher fills the boxes when editing, and
 * showEvent then locks CNPJ and password whenever edtID holds a positive number. confirmar
 * validates the boxes and hands a lambda to Salvar. The lambda gets a connection and returns a
 * TFimSalvamento with the message and whether the form closes.
 */
#include "uFrmContadores.h"

#include "ui_uFrmContadores.h"

#include "repository/uContadores.h"
#include "repository/uCpfCnpj.h"
#include "repository/uCtrContadores.h"

#include <QRegularExpressionValidator>
#include <QShowEvent>

TfrmContadores::TfrmContadores(QWidget *parent)
    : TTelaCadastro(parent), ui(std::make_unique<Ui::TfrmContadores>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmContadores"));
    // Only digits can be typed, at most 14, which covers an 11-digit CPF or a 14-digit CNPJ
    // without punctuation.
    ui->edtCnpj->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->edtCnpj));
    ui->edtCnpj->setMaxLength(14);
    LigarConfirmacao(ui->rctConfirmar);
}

TfrmContadores::~TfrmContadores() = default;

void TfrmContadores::Preencher(const TContadores &pCont)
{
    ui->edtID->setText(QString::number(pCont.Id));
    ui->edtRazao->setText(pCont.Razao);
    ui->edtFantasia->setText(pCont.Fantasia);
    ui->edtCnpj->setText(pCont.Cnpj);
    ui->edtContato->setText(pCont.Contato);
    // Only an exact "S" checks the box. Any other value, empty included, leaves it unchecked.
    ui->chkAnalise_sem_cli->setChecked(pCont.Analise_sem_cliente == QLatin1String("S"));
}

qint32 TfrmContadores::idEditado() const
{
    bool ok = false;
    const qint32 id = ui->edtID->text().trimmed().toInt(&ok);
    // Text that is not a number, or a value of 0 or below, gives 0, which means a new accountant.
    // For example "" gives 0 and "12" gives 12.
    return ok && id > 0 ? id : 0;
}

void TfrmContadores::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events from the system, such as restoring a minimized window, skip this setup. Only the
    // program's own show runs it.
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

    if (cont.Razao.trimmed().isEmpty())
        return Recusar(QStringLiteral("Informe a razão social do contador."), ui->edtRazao);
    // An edit checks only the legal name. CNPJ and password are neither validated nor sent for
    // change.
    if (cont.Id != 0) {
        // ResetSenha stays empty: an edit never rewrites the password.
        Salvar([cont](TConexao *vpCon) {
            // The lambda holds its own copy of cont and builds the controller on the connection
            // Salvar gives it.
            if (TCtrContadores().editarContadores(cont, vpCon))
                return TFimSalvamento{.mensagem = QStringLiteral("OK: Contador editado com sucesso."),
                                      .fechar = true};
            return TFimSalvamento{.mensagem = QStringLiteral("ERRO: Contador NÃO pode ser editado.")};
        });
        return;
    }
    // The checks run in order, legal name, then CPF/CNPJ, then password, and the first one that
    // fails stops the save.
    if (!CpfCnpjValido(cont.Cnpj)) return Recusar(QStringLiteral("CPF/CNPJ inválido."), ui->edtCnpj);
    if (cont.Senha.isEmpty()) return Recusar(QStringLiteral("Informe a senha do contador."), ui->edtSenha);

    Salvar([cont](TConexao *vpCon) {
        TCtrContadores ctr;
        // The CNPJ is unique: the accountant who has it is named even when another one has the
        // same name (two rows, which VerificaExiste counts as none).
        TContadores existente;
        existente.Cnpj = cont.Cnpj;
        // The CNPJ lookup comes first. VerificaExiste runs only when no row has that CNPJ.
        bool achado = ctr.buscarContadorCnpj(existente, vpCon);
        if (!achado) {
            existente = cont;
            achado = ctr.VerificaExiste(existente, vpCon);
        }
        // Either match refuses the insert and names the stored accountant's Id.
        if (achado)
            return TFimSalvamento{.mensagem = QStringLiteral("ATENÇÃO: Contador já cadastrado.") +
                                              QStringLiteral("\n\r") + QStringLiteral("Id: ") +
                                              QString::number(existente.Id)};
        if (ctr.inserirContadores(cont, vpCon))
            return TFimSalvamento{.mensagem = QStringLiteral("OK: Contador inserido com sucesso."),
                                  .fechar = true};
        return TFimSalvamento{.mensagem = QStringLiteral("ERRO: Contador NÃO inserido.")};
    });
}

void AbrirContadores(QWidget *dono)
{
    // Modal: the call returns only once the form is closed.
    TfrmContadores tela(dono);
    tela.exec();
}
