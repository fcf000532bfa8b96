/*
 * Sends each message or question to one of three places, checked in order: the interception record
 * while a test has it on, the screen functions given to DefinirApresentacao, otherwise the
 * standard error.
 */
#include "uMensagens.h"

#include "uInterceptacao.h"

#include <cstdio>

namespace
{
// Messages shown (their answers unused) and questions asked, on and off together.
TInterceptacao<QString, bool> exibidas;
TInterceptacao<QString, bool> perguntas;
Mensagens::TExibirMensagem exibirNaTela;
Mensagens::TPerguntarMensagem perguntarNaTela;

// Flushes at once so each text is out before the program waits or ends.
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
    // While intercepting, the text is only recorded and the screen is never reached.
    if (exibidas.Registrar(texto)) return;
    if (exibirNaTela)
        exibirNaTela(texto, pai);
    else
        paraErroPadrao(texto);
}

bool Pergunta(const QString &texto, QWidget *pai)
{
    if (perguntas.Registrar(texto)) return perguntas.ProximaResposta();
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
    exibidas.Ativar(ativo);
    perguntas.Ativar(ativo);
}

bool Interceptando()
{
    // Interceptar switches both records together, so the questions' state stands for both.
    return perguntas.Ativa();
}

void ResponderProximas(const QList<bool> &r)
{
    perguntas.ResponderProximas(r);
}

QStringList Exibidas()
{
    return exibidas.Pedidos();
}

QStringList Perguntas()
{
    return perguntas.Pedidos();
}

void LimparRegistro()
{
    exibidas.Limpar();
    perguntas.Limpar();
}

} // namespace Mensagens
