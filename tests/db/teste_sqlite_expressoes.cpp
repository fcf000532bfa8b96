/*
 * Checks that a grouped SQLite sum keeps fractional totals when the first group's total is a whole
 * number. The working directory is switched to a temporary folder while the connection opens, so
 * the SQLite database file is created there, and it is restored at the end.
 */
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "uTesteQt.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A computed column whose first row holds a whole number keeps the fractions of later rows.
TEST(SQLiteExpressoes, SomaInteiraNaPrimeiraLinhaNaoZeraAsOutras)
{
    QTemporaryDir pasta;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(pasta.path());
    {
        TConexao con;
        con.LerDadosConn(QStringLiteral("SQLite"));
        ASSERT_TRUE(con.Conectar()) << con.Msg.toStdString();
        ASSERT_TRUE(con.ExeSQLQuery(QStringLiteral("create table t (g text, v real)")));
        ASSERT_TRUE(con.ExeSQLQuery(
            QStringLiteral("insert into t values ('a', 1), ('a', 2), ('b', 1.25), ('b', 0.5), ('c', 7)")));
        TDataSet ds;
        ASSERT_TRUE(con.ExeSQLProvider(
            QStringLiteral("select g, sum(v) as total, count(*) as n from t group by g order by g"), ds));
        QStringList totais, contagens;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            totais << ds.FieldByName("total").AsString();
            contagens << QString::number(ds.FieldByName("n").AsInteger());
        }
        // Totals come back as text with a decimal comma: 1+2 is "3", 1.25+0.5 is "1,75", and 7
        // stays "7".
        EXPECT_EQ(totais, QStringList({"3", "1,75", "7"}));
        EXPECT_EQ(contagens, QStringList({"2", "2", "1"}));
        con.DesConectar();
    }
    QDir::setCurrent(anterior);
}
