#pragma once
// Texts of the common file errors in Portuguese, with the system's own words kept after them in
// parentheses ("arquivo ou pasta não encontrado (No such file or directory)"): the user reads the
// first part, support still sees the exact cause.
#include <QString>

// A system error code: errno on POSIX, GetLastError() on Windows.
QString TextoErroSistema(int codigo);

// The error text of a Qt file class (QFile, QSaveFile errorString()), which is the system's text
// of the failing call: worded in Portuguese when it is one of the common errors, the text itself
// after it. Another text comes back as "erro do sistema (texto)".
QString TextoErroArquivo(const QString &textoSistema);
