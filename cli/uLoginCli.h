#pragma once
// The accountant's login of the commands that read the server (zuvo baixar, zuvo cobertura), as
// the login window does it. The password never comes on the command line, where other users of
// the machine could read it.
#include <QString>
#include <QStringList>

// True when the arguments hold a --senha option (refused by the commands that log in).
bool TemOpcaoSenha(const QStringList &argumentos);

// The password: $ZUVO_SENHA, or typed on the terminal without echo.
QString LerSenha();

// The login of the accountant pUsuario with the password of LerSenha, on the deployment values
// already loaded (CarregarImplantacao), decided as the login window decides it (uEntrada.h); the
// session becomes an accountant's. False after saying why on stderr ("Dados inválidos", "Login
// inválido!", a server that cannot be reached, an account whose password was reset).
bool EntrarComoContador(const QString &pUsuario);
