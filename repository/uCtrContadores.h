#pragma once
// Reads and writes the accountants (table contadores), including the accountant login. Every
// operation opens the given connection (or a private one when pCon is null) and never throws;
// a failed statement is a false result and the connection's Msg.
#include "uContadores.h"

#include <QString>

class TConexao;
class TDataSet;

class TCtrContadores
{
public:
    // New accountant; analise_sem_cli always starts "N".
    bool inserirContadores(const TContadores &pCont, TConexao *pCon = nullptr);
    // Names, contact and analysis flag; the password only when ResetSenha is "S". Clears the
    // reset flag.
    bool editarContadores(const TContadores &pCont, TConexao *pCon = nullptr);
    // Refused while some client still names the accountant (clientes.cnpj_contador): nothing is
    // removed and LastErro says how many do. Count and removal are one statement, so a client
    // stored meanwhile is never left without his accountant.
    bool RemoverContadores(qint32 pId, TConexao *pCon = nullptr);
    bool ResetarSenha(const TContadores &pCont, TConexao *pCon = nullptr);
    bool LastLogin(const TContadores &pCont, TConexao *pCon = nullptr);
    // Every accountant, or those whose names contain the text (without regard to case).
    bool buscarListaContadores(const QString &pPesquisa, TDataSet &pLista, TConexao *pCon = nullptr);
    bool buscarContador(TContadores &pCont, TConexao *pCon = nullptr);
    bool buscarContadorCnpj(TContadores &pCont, TConexao *pCon = nullptr);
    // True only when exactly one accountant has the CNPJ, legal name or trade name.
    bool VerificaExiste(TContadores &pCont, TConexao *pCon = nullptr);
    // pCont holds the typed CNPJ and password; on success it holds the stored row (Senha is the
    // stored hash) and the login time is recorded.
    bool Login(TContadores &pCont, TConexao *pCon = nullptr);

    QString LastErro; // why the last removal was refused; empty after a failed statement
};
