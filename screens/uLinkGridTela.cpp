#include "uLinkGridTela.h"

#include "db/uLinkGrid.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

void AnexarGrid(TLinkGrid *link, QTableView *grid)
{
    grid->setModel(link);
    const auto larguras = [link, view = QPointer<QTableView>(grid)] {
        if (!view) return;
        for (int i = 0; i < link->Colunas().size(); ++i)
            view->setColumnWidth(i, link->Colunas()[i].largura);
    };
    larguras();
    QObject::connect(link, &TLinkGrid::Religado, grid, larguras);
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, link,
                     [link](const QModelIndex &atual) {
                         TDataSet *ds = link->DataSet();
                         if (link->Ativo() && atual.isValid() && ds->RecNo() != atual.row())
                             ds->MoveTo(atual.row());
                     });
}
