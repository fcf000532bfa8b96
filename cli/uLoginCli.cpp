#include "uLoginCli.h"

#include "uComandos.h"

#include "platform/uTerminal.h"
#include "repository/uContadores.h"
#include "repository/uCtrContadores.h"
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
    if (senha.trimmed().isEmpty()) {
        Erro(QStringLiteral("Dados inválidos"));
        return false;
    }
    TContadores &contador = *vgContador;
    contador.Cnpj = pUsuario;
    contador.Senha = senha;
    if (!TCtrContadores().Login(contador)) {
        Erro(QStringLiteral("Login inválido!"));
        return false;
    }
    return true;
}
