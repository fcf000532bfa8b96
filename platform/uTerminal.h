#pragma once
// The terminal of the command-line program: a line typed without echo (the password) and the
// stop request of Ctrl-C.
#include <QString>

#include <atomic>

// Reads one line from the standard input, without its line end. While the input is a terminal
// (a console on Windows), the characters typed are not shown; anything else (a pipe, a file) is
// read as it comes. Empty text at the end of the input.
QString LerLinhaSemEco();

// From now on Ctrl-C (and SIGTERM on POSIX systems, Ctrl-Break on Windows) only sets *parar; the process goes
// on and the work stops at its next check point. A null pointer puts back the handling there was before. One
// flag at a time.
void DefinirPedidoDeParada(std::atomic<bool> *parar);
