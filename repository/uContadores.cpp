/*
 * Keeps the logged-in accountant in one process-wide object, which is reset to empty fields at
 * each session start by a callback registered during static initialization.
 */
#include "uContadores.h"

#include "sessao/uGlobal.h"

namespace
{
TContadores contadorLogado;

void reiniciar()
{
    contadorLogado = TContadores();
    // A fresh session starts with Analise_sem_cliente set to "N" instead of an empty string.
    contadorLogado.Analise_sem_cliente = QStringLiteral("N");
}

// The comma expression registers reiniciar while this namespace is initialized; the bool exists
// only so that call runs.
const bool registrado = (RegistrarInicioSessao(&reiniciar), true);
} // namespace

TContadores *vgContador = &contadorLogado;
