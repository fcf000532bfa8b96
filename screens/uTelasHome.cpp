// The tools reachable from the home screen's menus: one line per screen, registered under the
// name of its menu entry. An entry not listed here stays hidden.
#include "uFrmClientes.h"
#include "uFrmClientesPesq.h"
#include "uFrmContadores.h"
#include "uFrmContadoresPesq.h"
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
    TfrmHome::RegistrarTela(QStringLiteral("popCli_Inserir"), &AbrirClientes);
    TfrmHome::RegistrarTela(QStringLiteral("popCli_Consultar"), &AbrirClientesPesq);
    TfrmHome::RegistrarTela(QStringLiteral("popCont_Inserir"), &AbrirContadores);
    TfrmHome::RegistrarTela(QStringLiteral("popCont_Consultar"), &AbrirContadoresPesq);
}
