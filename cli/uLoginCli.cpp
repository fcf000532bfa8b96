#include "uLoginCli.h"

#include "uComandos.h"

#include "db/uConexao.h"
#include "platform/uTerminal.h"
#include "repository/uEntrada.h"
#include "sessao/uGlobal.h"

#include <cstdio>

bool TemOpcaoSenha(const QStringList &argumentos)
{
    for (const QString &a : argumentos) {
        if (a == QLatin1String("--")) break;
        if (a.section(QLatin1Char('='), 0, 0) == QLatin1String("--senha")) return true;
    }
    return false;
}

QString LerSenha()
{
    const QByteArray env = qgetenv("ZUVO_SENHA");
    if (!env.isEmpty()) return QString::fromUtf8(env);
    std::fputs("Senha: ", stderr);
    std::fflush(stderr);
    const QString linha = LerLinhaSemEco();
    std::fputc('\n', stderr);
    return linha;
}

bool EntrarComoContador(const QString &pUsuario)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    const QString senha = LerSenha();
    TConexao con;
    const TResultadoEntrada r = EntrarContador(pUsuario, senha, con);
    if (r.tipo != TTipoEntrada::Entrou) {
        Erro(r.mensagem);
        return false;
    }
    *vgContador = r.contador;
    return true;
}
