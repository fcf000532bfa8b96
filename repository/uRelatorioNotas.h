#pragma once
// The document list as a printable report (PDF, A4 landscape): the client, the period and the
// filters of the search, the rows in the order the list shows them, and the totals of rows by
// status and by kind. No widgets: the document query screen calls it with its list and filter.
#include "db/uLinkGrid.h"
#include "uNotas.h"

#include <QList>
#include <QPair>
#include <QString>

class TDataSet;

// The columns of the document grid (the report's columns when none are given).
QList<TColunaGrid> ColunasListaNotas();

// The search's filters that restrict something, as "label: text" (codes with their names).
QList<QPair<QString, QString>> FiltrosDaPesquisa(const TPesquisa &pPesquisa);
// "Competência 05/2023", "01/05/2023 a 31/05/2023" or "Todos os períodos".
QString PeriodoDaPesquisa(const TPesquisa &pPesquisa);

// Writes the report of the visible rows of pLista (a list of BuscarListaNotas: filter and sort
// applied), with pColunas (the document grid's when empty). pCliente as the screen shows the
// client ("id - razão - CNPJ"). False with *pErro when the file could not be written.
bool GerarRelatorioNotas(const TDataSet &pLista, const QString &pCliente, const TPesquisa &pPesquisa,
                         const QString &pArquivo, QString *pErro, const QList<TColunaGrid> &pColunas = {});
