#pragma once
// Single-phase (monofásico) PIS/COFINS products: the built-in NCM list, the filling of the
// in-memory list vgMonofasicos, and the two rules that judge a pair of NCM and PIS CST.
#include <QString>
#include <QStringList>

class TDataSet;

// The 30 built-in codes, in the order they are added. A code of fewer than 8 digits stands for
// every NCM that begins with it.
const QStringList &CodigosMonofasicos();

// Appends the 30 built-in codes, each through the one-code form (the list is not cleared first).
void preencherMonofasicos(TDataSet &pCDS);
// Appends one record with field `ncm` = pTexto and posts it.
void preencherMonofasicos(TDataSet &pCDS, const QString &pTexto);

// True when the NCM begins with one of the entries (case-sensitive); an empty NCM never matches.
bool NcmMonofasico(const QString &ncm, const QStringList &lista);
// The same over the dataset's `ncm` field, from the first record, stopping at the first match.
// Moves the dataset's cursor.
bool NcmMonofasico(const QString &ncm, TDataSet &lista);

extern const QString kErroCstTributadoMonofasico; // "Cst PIS/COFINS tributado usado com NCM monofásico."
extern const QString kErroCstMonofasicoTributado; // "Cst PIS/COFINS monofásico usado com NCM tributado."

// The error text of a pair (empty when it raises nothing): CST "01" with a single-phase NCM,
// CST "04" with a normally taxed one. Other codes are not judged.
QString ErroCstMonofasico(bool ncmMonofasico, const QString &cstPis);
