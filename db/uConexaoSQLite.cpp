// The scratch analysis store's tables: their statements and the table check of the connection.
#include "uConexao.h"
#include "uTabelasSQLite.h"

#include <QPair>

#include <vector>

namespace
{

using TColunas = std::vector<QPair<const char *, const char *>>;

// Joins each name and type with a space and the pairs with ", ", giving for instance "create table
// notas_tipo(tipo varchar(4), ncm varchar(10), ...)".
QString criar(const char *tabela, const TColunas &colunas)
{
    QStringList partes;
    for (const auto &[nome, tipo] : colunas)
        partes << QLatin1String(nome) + QLatin1Char(' ') + QLatin1String(tipo);
    return QStringLiteral("create table ") + QLatin1String(tabela) + QLatin1Char('(') +
           partes.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// One list shared by the create statement and by ColunasItensNotasSQLite, so the column names and
// their order agree in both; it is built once, on the first call.
const TColunas &colunasItens()
{
    // Types such as currency are stored by SQLite as the declared text, and campoSQLite reads
    // currency back as a Currency field.
    static const TColunas c = {
        {"codigo", "varchar(50)"},  {"ean", "varchar(13)"},     {"descricao", "varchar(300)"},
        {"ncm", "varchar(20)"},     {"cfop", "varchar(4)"},     {"un", "varchar(5)"},
        {"quantidade", "float"},    {"valorunit", "currency"},  {"desconto", "currency"},
        {"totalprod", "currency"},  {"orig", "varchar(5)"},     {"cst", "varchar(5)"},
        {"icmsaliq", "varchar(6)"}, {"icmsbc", "currency"},     {"icmsvalor", "currency"},
        {"substbc", "currency"},    {"substvalor", "currency"}, {"credicms", "currency"},
        {"ipialiq", "varchar(10)"}, {"ipivalor", "currency"},   {"seguro", "currency"},
        {"outros", "currency"},     {"frete", "currency"},      {"cstpis", "varchar(10)"},
        {"anp", "varchar(20)"}};
    return c;
}

} // namespace

QString SqlCriarNotasSQLite()
{
    return criar("notas", {{"modelo", "varchar(10)"},
                           {"data_emi", "varchar (100)"},
                           {"numero", "varchar(50)"},
                           {"serie", "varchar(3)"},
                           {"bc_icms", "currency"},
                           {"val_icms", "currency"},
                           {"bc_icms_st", "currency"},
                           {"val_icms_st", "currency"},
                           {"desconto", "currency"},
                           {"tot_prod", "currency"},
                           {"frete", "currency"},
                           {"seguro", "currency"},
                           {"outros", "currency"},
                           {"ipi", "currency"},
                           {"emitente", "varchar(150)"},
                           {"cnpj_emitente", "varchar (20)"},
                           {"caminho", "varchar(800)"},
                           {"cstat", "varchar(5)"},
                           {"cstat_desc", "varchar(20)"}});
}

QString SqlCriarNotasTipoSQLite()
{
    return criar("notas_tipo", {{"tipo", "varchar(4)"},
                                {"ncm", "varchar(10)"},
                                {"cst", "varchar(10)"},
                                {"modelo", "varchar(10)"},
                                {"numero", "varchar(50)"},
                                {"serie", "varchar(3)"},
                                {"emitente", "varchar(150)"},
                                {"cnpj_emitente", "varchar (20)"},
                                {"caminho", "varchar(800)"}});
}

QString SqlCriarItensNotasSQLite()
{
    return criar("itens_notas", colunasItens());
}

const QStringList &ColunasItensNotasSQLite()
{
    // Filled once, on the first call, from the same pairs and in the same order as the create
    // statement.
    static const QStringList nomes = [] {
        QStringList l;
        for (const auto &c : colunasItens())
            l << QLatin1String(c.first);
        return l;
    }();
    return nomes;
}

bool TConexao::verificaTabelaSQLite(const QString &pTabela, const QString &pCreate)
{
    // The probe fails when the table is missing, and only then is pCreate run, its result
    // returned; a probe that succeeds returns false.
    if (ExeSQLQuery(QStringLiteral("select * from ") + pTabela + QStringLiteral(" limit 1"))) return false;
    return ExeSQLQuery(pCreate);
}

bool TConexao::verificaTabelasSQLite()
{
    Conectar();
    // The three tables are checked in this order, and the first false result ends the check.
    if (!verificaTabelaSQLite(QStringLiteral("notas"), SqlCriarNotasSQLite())) return false;
    if (!verificaTabelaSQLite(QStringLiteral("notas_tipo"), SqlCriarNotasTipoSQLite())) return false;
    return verificaTabelaSQLite(QStringLiteral("itens_notas"), SqlCriarItensNotasSQLite());
}
