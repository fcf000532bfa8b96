#pragma once
// Rows of one table picked by a whole-number key, many keys per statement, and those statements
// run ahead on a connection of their own (TBuscaAntecipada).
#include "uConexao.h"
#include "uDataSet.h"

#include <QList>
#include <QString>

class TBuscaPorIds
{
public:
    // pColunas: the select list as the caller writes it (computed columns included); pTabela and
    // pChave are names the caller made safe.
    TBuscaPorIds(const QString &pTabela, const QString &pColunas, const QString &pChave);

    // "select" + columns + " from " + table + " where " + key + " in (k1,k2,...)". No order by:
    // the caller finds each row by its key. An empty list selects nothing.
    QString Sql(const QList<qint64> &pIds) const;

    // The rows of pIds replace pDestino's content, on the caller's connection (connected first);
    // false with the reason in pCon.Msg (and the error log), pDestino then keeps what it had.
    bool Buscar(TConexao &pCon, const QList<qint64> &pIds, TDataSet &pDestino) const;

private:
    QString m_inicio; // "select ... from ... where key in ("
};
