#pragma once
// The grid link shown in a grid of a screen.
//
// Every grid attached here can export what it shows, with no code in the screen: the grid's
// context menu and Ctrl+E (while the grid has the focus) open the save dialog, and the rows, in
// the order shown, with the grid's columns and display formats, go to an XLSX or a CSV file
// (db/uExportar.h) on a worker, with a progress window that can cancel long lists.
#include <QString>

class QAction;
class QTableView;
class QWidget;
class TLinkGrid;

// Shows the link's model in the grid with its column widths (set again each time the link is
// switched on), and keeps the dataset's cursor on the grid's current row. Attached again with
// another link (a grid that shows different lists), the export follows the link on show.
void AnexarGrid(TLinkGrid *link, QTableView *grid);

// The name proposed for the exported file: the screen, the client, the period ("Documentos
// 11222333000181 2023-05"). Without one, the window's title and the day's date.
void DefinirNomeExportacao(QTableView *grid, const QString &nome);
QString NomeExportacaoProposto(QTableView *grid);

// The export action of an attached grid ("actExportarLista"), for a screen that shows a menu of
// its own and wants the entry there too; null for a grid not attached.
QAction *AcaoExportar(QTableView *grid);

// Asks for the file and exports what the grid shows now. Nothing happens while the grid's link
// is off (a worker is filling its list) or when the dialog is cancelled.
void ExportarGrid(QTableView *grid);
