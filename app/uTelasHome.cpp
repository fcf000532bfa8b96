// The tools reachable from the home screen's menus: one line per screen, registered under the
// name of its menu entry (or of its button). An entry not listed here stays hidden.
#include "uTelasHome.h"

#include "screens/uFrmAnalisarXml.h"
#include "screens/uFrmArquivosCliAll.h"
#include "screens/uFrmArquivosConsultar.h"
#include "screens/uFrmArquivosPendAll.h"
#include "screens/uFrmClientes.h"
#include "screens/uFrmClientesPesq.h"
#include "screens/uFrmCobertura.h"
#include "screens/uFrmConciliarSped.h"
#include "screens/uFrmContadores.h"
#include "screens/uFrmContadoresPesq.h"
#include "screens/uFrmHome.h"
#include "screens/uFrmNotasConsultar.h"
#include "screens/uFrmUnificarSped.h"
#include "screens/uFrmUsuarios.h"

void RegistrarTelasHome()
{
    // Each opener creates its screen owned by the home window, shows it modally and frees it.
    TfrmHome::RegistrarTela(QStringLiteral("MenuItem1"), &AbrirUnificarSped);
    TfrmHome::RegistrarTela(QStringLiteral("popCli_Inserir"), &AbrirClientes);
    TfrmHome::RegistrarTela(QStringLiteral("popCli_Consultar"), &AbrirClientesPesq);
    TfrmHome::RegistrarTela(QStringLiteral("popCont_Inserir"), &AbrirContadores);
    TfrmHome::RegistrarTela(QStringLiteral("popCont_Consultar"), &AbrirContadoresPesq);
    TfrmHome::RegistrarTela(QStringLiteral("popArq_AnalisaXml"), &AbrirAnalisarXml);
    TfrmHome::RegistrarTela(QStringLiteral("popCli_Cobertura"), &AbrirCobertura);
    TfrmHome::RegistrarTela(QStringLiteral("popComp_ConciliarSped"), &AbrirConciliarSped);
    TfrmHome::RegistrarTela(QStringLiteral("popArq_BuscarXML"), &AbrirNotasConsultar);
    TfrmHome::RegistrarTela(QStringLiteral("popArq_BuscarLoteXML"), &AbrirArquivosCliAll);
    TfrmHome::RegistrarTela(QStringLiteral("popComp_All"), &AbrirArquivosPendAll);
    TfrmHome::RegistrarTela(QStringLiteral("popComp_Cli"), &AbrirArquivosConsultar);
    TfrmHome::RegistrarTela(QStringLiteral("rctUsuarios"), &AbrirUsuarios);
}
