/*
 * Runs a TQuery's statement on the TConn taken from a TConexao wrapper and keeps its rows in a
 * TDataSet. Open and ExecSQL both check that a connection is set and clear the old rows first,
 * then pass SQL and Params to TConn::Executar; only Open gives it the dataset to fill.
 */
#include "uQuery.h"

#include "uConexao.h"

// ---- TQuery ---------------------------------------------------------------------------------------

TQuery::TQuery(QObject *parent) : QObject(parent) {}

TQuery::TQuery(TConexao *conexao, QObject *parent) : QObject(parent)
{
    Bind(conexao);
}

void TQuery::Bind(TConexao *conexao)
{
    // A null wrapper clears both pointers, so a later Open or ExecSQL throws.
    Connection = conexao ? conexao->Conn : nullptr;
    Transaction = conexao ? conexao->Trans : nullptr;
}

void TQuery::exigirConexao() const
{
    if (!Connection)
        throw EErroBanco(TTipoErroBanco::Driver, QStringLiteral("Consulta sem conexão definida."));
}

void TQuery::Open()
{
    exigirConexao();
    Close();
    try {
        m_afetadas = Connection->Executar(SQL, Params, &m_dados);
    } catch (...) {
        Close();
        throw;
    }
    if (!m_dados.Active()) m_dados.CreateDataSet(); // a statement without rows leaves an open, empty result
    m_dados.First();
}

qint64 TQuery::ExecSQL()
{
    exigirConexao();
    Close();
    m_afetadas = Connection->Executar(SQL, Params, nullptr);
    return m_afetadas;
}

void TQuery::Close()
{
    m_dados.ClearFields();
}
