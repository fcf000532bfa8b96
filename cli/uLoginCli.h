#pragma once
// The accountant's login of the commands that read the server (zuvo baixar, zuvo cobertura), as
// the login window does it. The password never comes on the command line, where other users of
// the machine could read it.
#include <QCommandLineOption>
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

// What `zuvo baixar` and `zuvo conferir` are asked: the accountant, one client or every one, the
// period and the archive folder (empty: the one of Config.ini).
struct TPedidoPeriodo {
    QString usuario, cliente, competencia, pasta;
    bool todos = false;
};

// Reads the options those commands share (--usuario, --cliente, --todos, --competencia, --pasta;
// --senha refused) and the command's own flag pExtra (pExtraLigada: given or not). Empty when
// accepted, else why not, to print with the command's usage.
QString LerPedidoPeriodo(const QStringList &argumentos, const QCommandLineOption &pExtra,
                         TPedidoPeriodo &pPedido, bool &pExtraLigada);

// Settings (Config.ini; --pasta wins over its folder), the archive folder and the accountant's
// login, each failure said on stderr.
enum class TPreparoPeriodo { Pronto, PastaInvalida, Falha };
TPreparoPeriodo PrepararPedidoPeriodo(const TPedidoPeriodo &pPedido);
