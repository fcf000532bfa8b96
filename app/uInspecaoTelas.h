#pragma once
// What is on screen, for scripts that drive the program from outside (the demonstration under
// Xvfb): with ZUVO_INSPECAO_TELAS naming a file, the program keeps in it the names of the
// visible windows and of their visible named parts, so a script can check that a screenshot
// shows what it announces before taking it.
#include <QStringList>

// The visible top-level windows as "janela <objectName>", each followed by the objectName of
// every visible named widget inside it (Qt's own "qt_" names left out), with " desligado" after
// the name when it is disabled. Unnamed windows are listed as "janela ?" so their contents still
// show.
QStringList TelasVisiveis();

// Starts keeping the file named by ZUVO_INSPECAO_TELAS up to date (rewritten whole, through a
// temporary name, whenever what is visible changes). Does nothing when the variable is unset.
void IniciarInspecaoTelas();
