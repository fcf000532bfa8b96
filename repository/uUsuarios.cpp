/*
 * Keeps the single logged-in user record; reiniciar, registered at static initialisation, resets
 * it.
 */
#include "uUsuarios.h"

#include "sessao/uGlobal.h"

namespace
{
TUsuarios usuarioLogado;

void reiniciar()
{
    usuarioLogado = TUsuarios();
}

const bool registrado = (RegistrarInicioSessao(&reiniciar), true);
} // namespace

TUsuarios *vgUsuario = &usuarioLogado;
