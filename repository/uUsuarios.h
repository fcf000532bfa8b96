#pragma once
// One row of `usuarios`; the logged-in staff user is vgUsuario.
#include <QString>

#include <cstdint>

class TUsuarios
{
public:
    std::int32_t Id = 0;
    QString Nome;
    QString Senha;
    QString Gerente;
};

// The logged-in staff user: lives as long as the process, cleared by InicializarSessao.
extern TUsuarios *vgUsuario;
