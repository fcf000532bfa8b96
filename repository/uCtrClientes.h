#pragma once
// Reads and writes the clients (table clientes). Same contract as the other controllers: the
// given connection or a private one, never throws, false on any failure.
#include "uClientes.h"

#include <QString>

class TConexao;
class TDataSet;

class TCtrClientes
{
public:
    // The clients whose names contain pPesquisa, whose CNPJ is pPesquisa or, for a number (dots,
    // slash and dash allowed), whose CNPJ holds its digits; by legal name. An
    // accountant (vgConfig.tipoAcesso tpContador) sees only the clients of pCnpjContador.
    bool BuscarListaClientes(const QString &pCnpjContador, const QString &pPesquisa, TDataSet &pLista,
                             TConexao *pCon = nullptr);
    bool BuscarCliente(TClientes &pCli, TConexao *pCon = nullptr);
    // True only when exactly one client has the CNPJ or the legal name.
    bool VerificaExiste(TClientes &pCli, TConexao *pCon = nullptr);
    // New client with razao, fantasia, contato, cnpj, cnpj_contador; pCli.Id gets the new key.
    bool inserirClientes(TClientes &pCli, TConexao *pCon = nullptr);
    // Updates razao, fantasia, contato, cnpj, cnpj_contador of client pCli.Id; false when no row
    // has that id.
    bool editarClientes(const TClientes &pCli, TConexao *pCon = nullptr);
    // The clients of the accountant with id pId, by legal name.
    bool BuscarListaClientes_Contador(qint32 pId, TDataSet &pLista, TConexao *pCon = nullptr);

    QString LastErro; // text of the last failed save
};
