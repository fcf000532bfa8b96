#include "uMensagens.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex trava;
bool interceptando = false;
QStringList exibidas;
QStringList perguntas;
QList<bool> respostas;

QString titulo()
{
    const QString t = QApplication::applicationDisplayName();
    return t.isEmpty() ? QStringLiteral("Interface Zuvo Contador") : t;
}
} // namespace

namespace Mensagens {

void Exibir(const QString &texto, QWidget *pai)
{
    {
        QMutexLocker l(&trava);
        if (interceptando) {
            exibidas << texto;
            return;
        }
    }
    QMessageBox::information(pai, titulo(), texto);
}

bool Pergunta(const QString &texto, QWidget *pai)
{
    {
        QMutexLocker l(&trava);
        if (interceptando) {
            perguntas << texto;
            return respostas.isEmpty() ? false : respostas.takeFirst();
        }
    }
    QMessageBox caixa(QMessageBox::Question, titulo(), texto, QMessageBox::Yes | QMessageBox::No, pai);
    caixa.setButtonText(QMessageBox::Yes, QStringLiteral("Sim"));
    caixa.setButtonText(QMessageBox::No, QStringLiteral("Não"));
    caixa.setDefaultButton(QMessageBox::No);
    return caixa.exec() == QMessageBox::Yes;
}

void Interceptar(bool ativo)
{
    QMutexLocker l(&trava);
    interceptando = ativo;
}

bool Interceptando()
{
    QMutexLocker l(&trava);
    return interceptando;
}

void ResponderProximas(const QList<bool> &r)
{
    QMutexLocker l(&trava);
    respostas = r;
}

QStringList Exibidas()
{
    QMutexLocker l(&trava);
    return exibidas;
}

QStringList Perguntas()
{
    QMutexLocker l(&trava);
    return perguntas;
}

void LimparRegistro()
{
    QMutexLocker l(&trava);
    exibidas.clear();
    perguntas.clear();
    respostas.clear();
}

} // namespace Mensagens
