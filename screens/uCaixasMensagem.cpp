#include "uCaixasMensagem.h"

#include "platform/uMensagens.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace
{
QString titulo()
{
    const QString t = QApplication::applicationDisplayName();
    return t.isEmpty() ? QStringLiteral("Interface Zuvo Contador") : t;
}
} // namespace

void InstalarCaixasMensagem()
{
    Mensagens::DefinirApresentacao(
        [](const QString &texto, QWidget *pai) {
            QMessageBox caixa(QMessageBox::Information, titulo(), texto, QMessageBox::Ok, pai);
            caixa.setObjectName(QStringLiteral("caixaAviso"));
            caixa.exec();
        },
        [](const QString &texto, QWidget *pai) {
            // S and N answer, as on the screens' own confirmation panels (and Alt+S, Alt+N): the
            // box takes a button's mnemonic letter without Alt too.
            QMessageBox caixa(QMessageBox::Question, titulo(), texto, QMessageBox::NoButton, pai);
            caixa.setObjectName(QStringLiteral("caixaPergunta"));
            QPushButton *sim = caixa.addButton(QStringLiteral("&Sim"), QMessageBox::YesRole);
            QPushButton *nao = caixa.addButton(QStringLiteral("&Não"), QMessageBox::NoRole);
            caixa.setDefaultButton(nao);
            caixa.setEscapeButton(nao);
            caixa.exec();
            return caixa.clickedButton() == sim;
        });
}
