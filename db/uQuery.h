#pragma once
// A statement bound to a connection whose rows stay available to the caller (TQuery).
#include "uConn.h"
#include "uDataSet.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TConexao;

// The caller's query: statement text, the connection and transaction it runs on, and the rows it
// opened, held in a TDataSet read with the usual cursor (First/Eof/Next/FieldByName).
class TQuery : public QObject
{
    Q_OBJECT
public:
    explicit TQuery(QObject *parent = nullptr);
    // Bound to a wrapper's connection and transaction.
    explicit TQuery(TConexao *conexao, QObject *parent = nullptr);

    TConn *Connection = nullptr;
    TTransacao *Transaction = nullptr;
    QString SQL;
    // Values of $1, $2... in SQL, sent apart from the text (TConn::Executar); empty: none.
    QStringList Params;

    void Bind(TConexao *conexao);

    // Runs SQL and keeps its rows (throws EErroBanco; the rows of a failed run are dropped).
    void Open();
    // Runs SQL, dropping any rows; returns the rows affected (throws EErroBanco).
    qint64 ExecSQL();
    void Close();
    bool Active() const { return m_dados.Active(); }
    qint64 RowsAffected() const { return m_afetadas; }

    TDataSet &Dados() { return m_dados; }
    const TDataSet &Dados() const { return m_dados; }

    // Cursor shortcuts over Dados().
    int RecordCount() const { return m_dados.RecordCount(); }
    bool IsEmpty() const { return m_dados.IsEmpty(); }
    bool Eof() const { return m_dados.Eof(); }
    void First() { m_dados.First(); }
    void Next() { m_dados.Next(); }
    TCampo FieldByName(const QString &nome) { return m_dados.FieldByName(nome); }

private:
    void exigirConexao() const;

    TDataSet m_dados;
    qint64 m_afetadas = 0;
};
