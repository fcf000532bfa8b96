#pragma once
// One row of `contadores`; the logged-in accountant is vgContador.
#include <QString>

#include <cstdint>

class TContadores
{
public:
    QString Cnpj;
    QString Fantasia;
    std::int32_t Id = 0;
    QString Senha;
    QString Contato;
    QString Razao;
    QString ResetSenha;
    QString Analise_sem_cliente;
};

// The logged-in accountant: lives as long as the process, cleared by InicializarSessao.
extern TContadores *vgContador;
