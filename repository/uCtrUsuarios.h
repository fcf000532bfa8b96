#pragma once
// Reads and writes the staff users (table usuarios), including their login. Same contract as the
// other controllers.
#include "uUsuarios.h"

class TConexao;
class TDataSet;

class TCtrUsuarios
{
public:
    bool inserirUsuarios(const TUsuarios &pUser, TConexao *pCon = nullptr);
    // Name, manager flag and password. An empty Senha keeps the stored password: a record read
    // back holds the stored hash, never the password, and rewriting it from an empty box would
    // lock the user out.
    bool editarUsuarios(const TUsuarios &pUser, TConexao *pCon = nullptr);
    // True only when the user was there and is gone.
    bool RemoverUsuarios(qint32 pId, TConexao *pCon = nullptr);
    bool buscarListaUsuarios(TDataSet &pLista, TConexao *pCon = nullptr);
    bool buscarUsuario(TUsuarios &pUser, TConexao *pCon = nullptr);
    // True only when exactly one user has the name.
    bool VerificaExiste(TUsuarios &pUser, TConexao *pCon = nullptr);
    // By id or name, and password; on success pUser holds the stored row.
    bool Login(TUsuarios &pUser, TConexao *pCon = nullptr);
};
