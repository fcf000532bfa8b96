/*
 * Builds "select ... where key in (...)" statements for a list of whole-number ids and runs one on
 * the caller's connection. The fixed prefix is built once in the constructor, and only the id list
 * changes per call. pColunas follows "select" with no separator added, so the caller's text must
 * bring its own leading space.
 */
#include "uBuscaPorIds.h"

#include <QStringList>

TBuscaPorIds::TBuscaPorIds(const QString &pTabela, const QString &pColunas, const QString &pChave)
    : m_inicio(QStringLiteral("select") + pColunas + QStringLiteral(" from ") + pTabela +
               QStringLiteral(" where ") + pChave + QStringLiteral(" in ("))
{
}

QString TBuscaPorIds::Sql(const QList<qint64> &pIds) const
{
    // "in (null)" keeps the syntax valid and matches no row, since a comparison with null is never
    // true.
    if (pIds.isEmpty()) return m_inicio + QStringLiteral("null)");
    QStringList textos;
    textos.reserve(pIds.size());
    for (const qint64 id : pIds)
        textos << QString::number(id);
    return m_inicio + textos.join(QLatin1Char(',')) + QLatin1Char(')');
}

bool TBuscaPorIds::Buscar(TConexao &pCon, const QList<qint64> &pIds, TDataSet &pDestino) const
{
    if (!pCon.Conectar()) return false;
    TDataSet temp;
    if (!pCon.ExeSQLProvider(Sql(pIds), temp)) return false;
    pDestino.AssumirConteudo(temp);
    return true;
}
