#pragma once
// Folders and files handed to the desktop: opened with the program the user set for them, or
// shown selected in the file manager.
#include <QString>

#include <functional>

// Opens a folder (in the file manager) or a file (in its program). False when the desktop
// refused it.
bool AbrirNoDesktop(const QString &caminho);

// Shows the file manager with this file (or folder) selected in its folder: through the file
// manager's D-Bus service where the desktop has one, Explorer on Windows; otherwise the
// containing folder is opened. False when nothing could be shown.
bool MostrarNoGerenciador(const QString &caminho);

// Opens a web address in the user's browser. False when the address is not valid or the
// desktop refused it.
bool AbrirEndereco(const QString &endereco);

// --- for tests ---------------------------------------------------------------------------
// What is about to be done, with the absolute path: a folder or file opened, a file shown
// selected (the D-Bus call, or Explorer), or a web address opened (the address as given). While
// an observer is set, nothing is started on the desktop (no program opens, no Explorer, no
// browser) and those steps count as done; the D-Bus call still goes to the session bus the
// environment names, so a test gives its own bus.
enum class TAcaoDesktop { Abrir, Selecionar, Endereco };
using TObservadorDesktop = std::function<void(TAcaoDesktop acao, const QString &caminho)>;
void DefinirObservadorDesktop(TObservadorDesktop observador);
