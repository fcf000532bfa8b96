// The tools reachable from the home screen's menus: one line per screen, registered under the
// name of its menu entry. An entry not listed here stays hidden.
#include "uFrmHome.h"

#include "sped/uFrmUnificarSped.h"

void RegistrarTelasHome()
{
    static bool registradas = false;
    if (registradas)
        return;
    registradas = true;

    // Each opener creates its screen owned by the home window, shows it modally and frees it.
    TfrmHome::RegistrarTela(QStringLiteral("MenuItem1"), &AbrirUnificarSped);
}
