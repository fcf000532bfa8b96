#pragma once
// The login decision of the system, shared by the login window and the command line: given the
// typed user and password it connects to the server and tells a login that entered from a wrong
// user or password, from a server that cannot be reached (the password was never checked), from
// another failure to open the connection and from an account whose password was reset (a new
// one must be typed twice before it is stored). The messages are the ones the user reads.
//
// No widgets: it runs on the window's worker or in the command line, on the caller's connection
// (so the caller can cancel it there).
#include "uContadores.h"
#include "uUsuarios.h"

#include <QString>

class TConexao;

enum class TTipoEntrada {
    Entrou,
    DadosInvalidos,      // user or password left blank; the server is not asked
    LoginInvalido,       // wrong user or password
    ServidorInacessivel, // the server did not answer (down, unknown host, session lost)
    ErroConexao,         // the server answered but the connection failed (its text in motivo)
    SenhaRedefinida      // the account waits for a new password; nothing was stored
};

struct TResultadoEntrada {
    TTipoEntrada tipo = TTipoEntrada::LoginInvalido;
    QString motivo;       // the connection's own text (ServidorInacessivel, ErroConexao)
    QString mensagem;     // what the user reads (empty for Entrou)
    bool equipe = false;  // a staff user's login
    TContadores contador; // the accountant's record, when an accountant entered
    TUsuarios usuario;    // the staff user's record, when a staff user entered
};

// An accountant logs in with his CPF (11 digits) or CNPJ (14); a staff user with his id, a
// shorter number.
bool EhUsuarioDaEquipe(const QString &usuario);

// The login of the typed user (staff or accountant by EhUsuarioDaEquipe) on con, opened here.
// senhaNova: the account in reset state takes senha as its new password (the caller had it typed
// twice); without it such an account answers SenhaRedefinida. A server that cannot be reached is
// written to the connection failure log (never the password).
TResultadoEntrada Entrar(const QString &usuario, const QString &senha, TConexao &con, bool senhaNova = false);
// The same for an accountant only, whatever the length of the user.
TResultadoEntrada EntrarContador(const QString &usuario, const QString &senha, TConexao &con,
                                 bool senhaNova = false);
