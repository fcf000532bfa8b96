#pragma once
// What an analysis run leaves, for the office's files: an audit report as PDF and every list of
// the analysis as one XLSX (one sheet per list). Both read the run's results (TAnalise) and the
// lists of its store (TBaseAnalise), without widgets: the analysis screen and `zuvo analisar
// --relatorio/--planilha` call the same functions after a run has ended.
//
// The report: folder, client and date; counters and value totals; the PIS/COFINS pairs in error
// with the notes behind each; every PIS/COFINS and ICMS pair; the summaries by ICMS situation,
// PIS CST and CFOP; the unreadable, the repeated and the not analysed files.
#include "db/uLinkGrid.h"

#include <QList>
#include <QString>

class TAnalise;
class TDataSet;

// Columns of the analysis lists as their grids show them.
QList<TColunaGrid> ColunasParesPis();
QList<TColunaGrid> ColunasParesIcms();
QList<TColunaGrid> ColunasNotasPar();   // notas_tipo rows: the notes behind a pair
QList<TColunaGrid> ColunasNotasTotal(); // notas rows: every note of the run
// pPrimeira: "cst" (ICMS situation), "cstpis" or "cfop".
QList<TColunaGrid> ColunasResumo(const QString &pPrimeira);
// The money display formats of those lists.
void FormatarParesAnalise(TDataSet &pPares);
void FormatarNotasTotal(TDataSet &pNotas);
void FormatarResumo(TDataSet &pResumo);

// pCliente: the client as the screen shows it ("id - razão - CNPJ"); empty: the run's CNPJ
// filter, or every client. False with *pErro when the run has no results or the file could not
// be written.
bool GerarRelatorioAnalise(const TAnalise &pAnalise, const QString &pArquivo, QString *pErro,
                           const QString &pCliente = QString());
// XLSX, one sheet per list; a name ending in .csv: one CSV, each list under its name.
bool GerarPlanilhaAnalise(const TAnalise &pAnalise, const QString &pArquivo, QString *pErro);
