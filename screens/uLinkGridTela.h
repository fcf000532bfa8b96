#pragma once
// The grid link shown in a grid of a screen.
class QTableView;
class TLinkGrid;

// Shows the link's model in the grid with its column widths (set again each time the link is
// switched on), and keeps the dataset's cursor on the grid's current row.
void AnexarGrid(TLinkGrid *link, QTableView *grid);
