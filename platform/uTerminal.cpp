#include "uTerminal.h"

#include <iostream>
#include <string>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace
{

// Read by the signal handler (or the console's handler thread on Windows): both atomics are
// lock-free, so the handler only stores.
std::atomic<std::atomic<bool> *> alvoParada{nullptr};
static_assert(std::atomic<std::atomic<bool> *>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

QString LerLinhaComum()
{
    std::string linha;
    if (!std::getline(std::cin, linha)) return QString();
#if defined(Q_OS_WIN)
    if (!linha.empty() && linha.back() == '\r') linha.pop_back(); // redirected text keeps its CR
#endif
    return QString::fromStdString(linha);
}

#if defined(Q_OS_WIN)

BOOL WINAPI aoEventoConsole(DWORD evento)
{
    switch (evento) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (std::atomic<bool> *p = alvoParada.load()) p->store(true);
        return TRUE; // handled: the process goes on to its next check point
    default:
        return FALSE;
    }
}

bool handlerInstalado = false;

#else

extern "C" void aoSinal(int)
{
    if (std::atomic<bool> *p = alvoParada.load()) p->store(true);
}

struct sigaction antesInt = {};
struct sigaction antesTerm = {};
bool handlerInstalado = false;

#endif

} // namespace

QString LerLinhaSemEco()
{
#if defined(Q_OS_WIN)
    const HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
    DWORD modo = 0;
    if (entrada == INVALID_HANDLE_VALUE || entrada == nullptr || !GetConsoleMode(entrada, &modo))
        return LerLinhaComum();
    // A console: read as UTF-16 so that accented letters arrive whole, whatever its code page.
    SetConsoleMode(entrada, modo & ~DWORD(ENABLE_ECHO_INPUT));
    QString linha;
    wchar_t bloco[128];
    for (;;) {
        DWORD lidos = 0;
        if (!ReadConsoleW(entrada, bloco, DWORD(sizeof(bloco) / sizeof(bloco[0])), &lidos, nullptr) ||
            lidos == 0)
            break;
        linha += QString::fromWCharArray(bloco, int(lidos));
        if (linha.endsWith(QLatin1Char('\n'))) break;
    }
    SetConsoleMode(entrada, modo);
    while (linha.endsWith(QLatin1Char('\n')) || linha.endsWith(QLatin1Char('\r')))
        linha.chop(1);
    return linha;
#else
    termios antes{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &antes) == 0;
    if (terminal) {
        termios sem = antes;
        sem.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
    }
    const QString linha = LerLinhaComum();
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
    return linha;
#endif
}

void DefinirPedidoDeParada(std::atomic<bool> *parar)
{
    alvoParada.store(parar);
#if defined(Q_OS_WIN)
    if (parar && !handlerInstalado)
        handlerInstalado = SetConsoleCtrlHandler(aoEventoConsole, TRUE) != 0;
    else if (!parar && handlerInstalado)
        handlerInstalado = SetConsoleCtrlHandler(aoEventoConsole, FALSE) == 0;
#else
    if (parar && !handlerInstalado) {
        struct sigaction acao = {};
        acao.sa_handler = aoSinal;
        sigemptyset(&acao.sa_mask);
        // Calls under way (a socket read of the database client) go on after the handler.
        acao.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &acao, &antesInt);
        ::sigaction(SIGTERM, &acao, &antesTerm);
        handlerInstalado = true;
    } else if (!parar && handlerInstalado) {
        ::sigaction(SIGINT, &antesInt, nullptr);
        ::sigaction(SIGTERM, &antesTerm, nullptr);
        handlerInstalado = false;
    }
#endif
}
