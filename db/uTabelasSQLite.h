#pragma once
// Tables of the scratch analysis store (dados.db): notas, notas_tipo and itens_notas, with their
// columns in order and their declared types written as the store has always declared them.
#include <QString>
#include <QStringList>

// CREATE TABLE statements.
QString SqlCriarNotasSQLite();
QString SqlCriarNotasTipoSQLite();
QString SqlCriarItensNotasSQLite();

// Column names of itens_notas, in order (the only names a summary may group by).
const QStringList &ColunasItensNotasSQLite();
