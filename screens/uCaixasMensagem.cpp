#include "uCaixasMensagem.h"

#include "platform/uMensagens.h"

#include <QApplication>
#include <QMessageBox>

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
        [](const QString &texto, QWidget *pai) { QMessageBox::information(pai, titulo(), texto); },
        [](const QString &texto, QWidget *pai) {
            QMessageBox caixa(QMessageBox::Question, titulo(), texto, QMessageBox::Yes | QMessageBox::No,
                              pai);
            caixa.setButtonText(QMessageBox::Yes, QStringLiteral("Sim"));
            caixa.setButtonText(QMessageBox::No, QStringLiteral("Não"));
            caixa.setDefaultButton(QMessageBox::No);
            return caixa.exec() == QMessageBox::Yes;
        });
}
