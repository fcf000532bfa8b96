#include "uMensagens.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace
{
QMutex trava;
bool interceptando = false;
QStringList exibidas;
QStringList perguntas;
QList<bool> respostas;
Mensagens::TExibirMensagem exibirNaTela;
Mensagens::TPerguntarMensagem perguntarNaTela;

void paraErroPadrao(const QString &texto)
{
    std::fputs(texto.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
} // namespace

namespace Mensagens
{

void Exibir(const QString &texto, QWidget *pai)
{
    {
        QMutexLocker l(&trava);
        if (interceptando) {
            exibidas << texto;
            return;
        }
    }
    if (exibirNaTela)
        exibirNaTela(texto, pai);
    else
        paraErroPadrao(texto);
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
    if (perguntarNaTela) return perguntarNaTela(texto, pai);
    paraErroPadrao(texto);
    return false;
}

void DefinirApresentacao(TExibirMensagem exibir, TPerguntarMensagem perguntar)
{
    exibirNaTela = std::move(exibir);
    perguntarNaTela = std::move(perguntar);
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
