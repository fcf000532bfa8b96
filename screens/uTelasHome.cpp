// The tools reachable from the home screen's menus: one line per screen, registered under the
// name of its menu entry. An entry not listed here stays hidden.
#include "uFrmHome.h"

void RegistrarTelasHome()
{
    static bool registradas = false;
    if (registradas)
        return;
    registradas = true;

    // Example of a line:
    //   TfrmHome::RegistrarTela(QStringLiteral("popCli_Consultar"), [](QWidget *dono) {
    //       TfrmClientesPesq tela(dono);
    //       tela.exec();
    //   });
}
