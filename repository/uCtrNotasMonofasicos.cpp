// The single-phase list operations of TCtrNotas; the list and its rules are in uMonofasicos.
#include "uCtrNotas.h"
#include "uMonofasicos.h"

void TCtrNotas::preencherMonofasicos(TDataSet &pCDS)
{
    for (const QString &codigo : CodigosMonofasicos())
        preencherMonofasicos(pCDS, codigo);
}

void TCtrNotas::preencherMonofasicos(TDataSet &pCDS, const QString &pTexto) { AdicionarMonofasico(pCDS, pTexto); }
