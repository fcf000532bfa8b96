#pragma once
// Start and end of a run of the desktop program.
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// One run: the single-instance guard named after the title (a second copy shows
// "A aplicação já está em execução." and ends; no guard at all ends silently), dados.db removed,
// the first window made and shown, the event loop until the last window closes, dados.db
// removed again. Returns the process exit code.
int ExecutarPrograma(const QString &titulo,
                     const std::function<std::unique_ptr<QWidget>()> &criarPrimeiraJanela);

// Qt's own texts (the buttons of the standard dialogs, the file dialogs, the context menus of the
// text boxes) in Brazilian Portuguese: qtbase_pt_BR from the "translations" folder beside the
// program, else from Qt's translations folder (Debian: qt6-translations-l10n). False when no
// translation was found (the texts then stay in English).
bool CarregarTraducoes();
