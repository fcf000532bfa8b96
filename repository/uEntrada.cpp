#include "uEntrada.h"

#include "uCtrContadores.h"
#include "uCtrUsuarios.h"

#include "db/uConexao.h"

#include <exception>

namespace
{

const QString kLoginInvalido = QStringLiteral("Login inválido!");

void definir(TResultadoEntrada &r, TTipoEntrada tipo, const QString &motivo = QString())
{
    r.tipo = tipo;
    r.motivo = motivo;
    QString texto = motivo;
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    switch (tipo) {
    case TTipoEntrada::Entrou:
        r.mensagem.clear();
        break;
    case TTipoEntrada::DadosInvalidos:
        r.mensagem = QStringLiteral("Dados inválidos");
        break;
    case TTipoEntrada::LoginInvalido:
        r.mensagem = kLoginInvalido;
        break;
    case TTipoEntrada::ServidorInacessivel:
        r.mensagem = QStringLiteral("Não foi possível conectar ao servidor; a senha não chegou a ser "
                                    "conferida. Verifique a rede e tente de novo.\n") +
                     texto;
        break;
    case TTipoEntrada::ErroConexao:
        r.mensagem = QStringLiteral("Não foi possível conectar ao servidor; a senha não chegou a ser "
                                    "conferida.\n") +
                     texto;
        break;
    case TTipoEntrada::SenhaRedefinida:
        // Read where the new password cannot be typed twice (the command line): the login
        // window asks for it by itself.
        r.mensagem = QStringLiteral("A senha deste login foi redefinida: defina a nova senha no programa, "
                                    "entrando pela tela de login, e tente de novo.");
        break;
    }
}

// Whether an opening that failed never reached the server: an unknown host, nothing listening
// on the port, or the tunnel's server not answering.
bool servidorFora(const QString &msg)
{
    return msg.startsWith(QStringLiteral("HostName não encontrado")) ||
           msg.contains(QStringLiteral("não está respondendo"));
}

// Opens con; false with the result set when it cannot.
bool conectar(TConexao &con, TResultadoEntrada &r)
{
    bool aberta = false;
    try {
        aberta = con.Conectar();
    } catch (const std::exception &e) {
        con.TrataMsgException(e, QString());
    }
    if (aberta) return true;
    if (servidorFora(con.Msg)) {
        definir(r, TTipoEntrada::ServidorInacessivel, con.Msg);
        con.GravaFalhaConexao();
    } else {
        definir(r, TTipoEntrada::ErroConexao, con.Msg);
    }
    return false;
}

TResultadoEntrada entrarContador(const QString &usuario, const QString &senha, TConexao &con, bool senhaNova)
{
    TResultadoEntrada r;
    if (!conectar(con, r)) return r;
    TCtrContadores ctr;
    // First access after a reset: the controller stores whatever it is given as the new
    // password, so only a password the caller had typed twice goes to it.
    TContadores atual;
    atual.Cnpj = usuario;
    if (!senhaNova && ctr.buscarContadorCnpj(atual, &con) && atual.Id > 0 &&
        atual.ResetSenha == QLatin1String("S")) {
        definir(r, TTipoEntrada::SenhaRedefinida);
        return r;
    }
    r.contador.Cnpj = usuario;
    r.contador.Senha = senha;
    if (ctr.Login(r.contador, &con))
        definir(r, TTipoEntrada::Entrou);
    else
        definir(r, TTipoEntrada::LoginInvalido);
    return r;
}

TResultadoEntrada entrarEquipe(const QString &usuario, const QString &senha, TConexao &con)
{
    TResultadoEntrada r;
    r.equipe = true;
    if (!conectar(con, r)) return r;
    bool numero = false;
    r.usuario.Id = usuario.trimmed().toInt(&numero);
    if (!numero) {
        r.usuario.Id = 0;
        r.usuario.Nome = usuario;
    }
    r.usuario.Senha = senha;
    if (TCtrUsuarios().Login(r.usuario, &con))
        definir(r, TTipoEntrada::Entrou);
    else
        definir(r, TTipoEntrada::LoginInvalido);
    return r;
}

// A wrong login on a session that was lost on the way is the server's fault, not the password's.
TResultadoEntrada conferirSessao(TResultadoEntrada r, TConexao &con)
{
    if (r.tipo == TTipoEntrada::LoginInvalido && !con.Conn->Connected()) {
        definir(r, TTipoEntrada::ServidorInacessivel, con.Msg);
        con.GravaFalhaConexao();
    }
    return r;
}

bool embranco(const QString &usuario, const QString &senha, TResultadoEntrada &r)
{
    if (!usuario.trimmed().isEmpty() && !senha.trimmed().isEmpty()) return false;
    definir(r, TTipoEntrada::DadosInvalidos);
    return true;
}

} // namespace

bool EhUsuarioDaEquipe(const QString &usuario)
{
    return usuario.trimmed().size() < 11;
}

TResultadoEntrada Entrar(const QString &usuario, const QString &senha, TConexao &con, bool senhaNova)
{
    if (!EhUsuarioDaEquipe(usuario)) return EntrarContador(usuario, senha, con, senhaNova);
    TResultadoEntrada r;
    r.equipe = true;
    if (embranco(usuario, senha, r)) return r;
    return conferirSessao(entrarEquipe(usuario, senha, con), con);
}

TResultadoEntrada EntrarContador(const QString &usuario, const QString &senha, TConexao &con, bool senhaNova)
{
    TResultadoEntrada r;
    if (embranco(usuario, senha, r)) return r;
    return conferirSessao(entrarContador(usuario, senha, con, senhaNova), con);
}
