// The grid link (model) shown in a grid.
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "screens/uLinkGridTela.h"
#include "uClientesExemplo.h"
#include "uTesteQt.h"

#include <QAbstractItemModelTester>
#include <QTableView>

#include <gtest/gtest.h>

namespace
{

TEST(LinkGrid, LigadoEDesligado)
{
    TDataSet ds;
    PreencherClientesExemplo(ds);
    ds.SetDisplayFormat("valor", "###,###,##0.00");
    TLinkGrid link(&ds, {{"nome", "Nome", 120}, {"valor", "Valor", 80}, {"inexistente", "?", 10}});
    QAbstractItemModelTester tester(&link, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTableView grade;
    AnexarGrid(&link, &grade);
    EXPECT_EQ(grade.columnWidth(0), 120);
    EXPECT_EQ(link.rowCount(), 4);
    EXPECT_EQ(link.headerData(1, Qt::Horizontal).toString(), "Valor");
    EXPECT_EQ(link.data(link.index(0, 1)).toString(), "10,50");
    EXPECT_FALSE(link.data(link.index(0, 2)).isValid());

    link.SetAtivo(false);
    EXPECT_EQ(link.rowCount(), 0);
    ds.DisableControls();
    ds.AppendRow({9, "novo", "1", QDate(2023, 1, 1)});
    ds.EnableControls();
    EXPECT_EQ(link.rowCount(), 0);
    grade.setColumnWidth(0, 30);
    link.SetAtivo(true);
    EXPECT_EQ(link.rowCount(), 5);
    EXPECT_EQ(grade.columnWidth(0), 120); // switched on again, the widths come back

    // Selecting a row in the grid moves the dataset's cursor there.
    grade.setCurrentIndex(link.index(2, 0));
    EXPECT_EQ(ds.FieldByName("nome").AsString(), "bruno");

    // A cell can be edited to select its text, but what is typed is never stored.
    link.SetColunaEditavel(0);
    EXPECT_TRUE(link.flags(link.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(link.setData(link.index(0, 0), "outro"));
    EXPECT_EQ(link.data(link.index(0, 0)).toString(), "carlos");
}

} // namespace
