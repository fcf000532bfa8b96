// The grid link (model) shown in a grid.
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "screens/uLinkGridTela.h"
#include "screens/uTrabalho.h"
#include "uClientesExemplo.h"
#include "uTesteQt.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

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

// What a grid with the standard delegate draws in a cell: the whole text when it fits the room
// the style gives the text (the cell less its margins), else Qt cuts it with "…" (the grid elides
// on the right, on one line). True when the whole text fits.
bool cabeInteiro(QTableView &g, int linha, int col)
{
    QStyleOptionViewItem o;
    o.initFrom(&g);
    o.font = g.font();
    const QModelIndex i = g.model()->index(linha, col);
    auto *d = static_cast<QStyledItemDelegate *>(g.itemDelegateForIndex(i));
    const QString texto = d->displayText(i.data(), QLocale());
    const int margem = g.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &g) + 1;
    return QFontMetrics(g.font()).horizontalAdvance(texto) <= g.columnWidth(col) - 2 * margem;
}

// A list long enough that its widest amount lies far from the rows shown first: every amount
// fits its column, also after a sort, a row changed while shown or the list switched on again;
// a text beyond the widest a column grows is cut with "…", never silently.
TEST(LinkGrid, ColunasCabemOsValoresDeTodasAsLinhas)
{
    TDataSet ds;
    ds.AddField("nome", TTipoCampo::String);
    ds.AddField("valor", TTipoCampo::Currency);
    ds.AddField("caminho", TTipoCampo::String);
    ds.SetDisplayFormat("valor", "R$ ###,###,##0.00");
    ds.CreateDataSet();
    const int linhas = 20000;
    for (int i = 0; i < linhas; ++i)
        ds.AppendRow({QStringLiteral("n%1").arg(i % 7),
                      i == 12345 ? QStringLiteral("7596123.36") : QStringLiteral("2.9"),
                      QStringLiteral("c")});
    TLinkGrid link(&ds, {{"nome", "Nome", 40}, {"valor", "Valor", 40}, {"caminho", "Caminho", 60}});
    QTableView grade;
    AnexarGrid(&link, &grade);
    grade.show();
    EXPECT_FALSE(grade.wordWrap());
    EXPECT_EQ(grade.textElideMode(), Qt::ElideRight);
    const auto todasCabem = [&] {
        for (int r = 0; r < link.rowCount(); ++r)
            if (!cabeInteiro(grade, r, 1)) return false;
        return true;
    };
    EXPECT_TRUE(todasCabem());
    EXPECT_EQ(link.data(link.index(12345, 1)).toString(), QStringLiteral("R$ 7.596.123,36"));
    EXPECT_GE(grade.columnWidth(0), grade.horizontalHeader()->sectionSizeHint(0)); // the header whole

    // Sorted by the header, and a row changed while shown.
    const int x = grade.horizontalHeader()->sectionViewportPosition(1) + 5;
    LigarOrdenacao(&grade, &link);
    QTest::mouseClick(grade.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    EXPECT_TRUE(todasCabem());
    ds.MoveTo(linhas - 500);
    ds.Edit();
    ds.FieldByName("valor").SetAsString("123456789.99");
    ds.Post();
    QTest::qWait(1); // the sorted list is reset by the change: measured on the next turn
    EXPECT_TRUE(todasCabem());

    // A new list, switched on: the column no wider than its short amounts need.
    const int larga = grade.columnWidth(1);
    link.SetAtivo(false);
    ds.EmptyDataSet();
    ds.AppendRow({"curto", "1", QString(3000, QLatin1Char('x'))});
    link.SetAtivo(true);
    EXPECT_LT(grade.columnWidth(1), larga);
    EXPECT_TRUE(cabeInteiro(grade, 0, 1));
    grade.setColumnWidth(1, 30);
    EXPECT_FALSE(cabeInteiro(grade, 0, 1)); // the check itself tells a cut amount
    // A text of thousands of pixels: the column grows to its limit, the rest is elided.
    EXPECT_GT(grade.columnWidth(2), 60);
    EXPECT_FALSE(cabeInteiro(grade, 0, 2));
}

} // namespace
