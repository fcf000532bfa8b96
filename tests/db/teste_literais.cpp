// SQL literal helpers, statements built from a record, dataset copies and the batch operations.
#include "uAmbienteConexao.h"

#include "db/uCopiaRegistro.h"

#include <functional>

namespace
{

TEST(Literais, TextosEValidacoes)
{
    EXPECT_EQ(QuotedStr("O'Brien"), "'O''Brien'");
    // Worked: "aab" with "ab" replaced by "b" becomes "ab", and a new search from the start turns
    // that into "b".
    EXPECT_EQ(Buscar_Trocar("aab", "ab", "b"), "b");         // searched again from the start
    // When the replacement holds the searched text, a single pass is made, so the result is
    // finite.
    EXPECT_EQ(Buscar_Trocar("a-b-c", "-", "--"), "a--b--c"); // would never end: one pass
    EXPECT_EQ(Buscar_Trocar("abc", "", "x"), "abc");
    EXPECT_EQ(ContaCaracter("01/02/2023", "/"), 2);
    // Trimmed, and each single quote becomes a double quote.
    EXPECT_EQ(LimpaAspas("  O'Brien' "), "O\"Brien\"");
    // A bare currency prefix becomes "0,00".
    EXPECT_EQ(LimpaPonto("R$"), "0,00");
    // Prefix, spaces and thousands points are dropped, and the decimal comma stays.
    EXPECT_EQ(LimpaPonto(" R$ 1.234,56 "), "1234,56");
    // The SQL form uses a decimal point.
    EXPECT_EQ(StrToVrSQL("R$ 1.234,56"), "1234.56");
    // Empty quoted values become Null, and backtick and acute-accent quoting become double quotes.
    EXPECT_EQ(LimpaSql("insert into t (a,b,c) values ('',`x´,'')"),
              "insert into t (a,b,c) values (Null,\"x\",Null)");
    EXPECT_EQ(LimpaSql("update t set a='',b=1"), "update t set a=Null,b=1");

    struct Caso {
        QString texto;
        bool inteiro, real, data, dataHora;
    };
    // IsDataTime also accepts a bare date; a date in 1800 is refused by both date checks, and
    // 31/02 is refused as not a real day.
    const std::vector<Caso> casos = {
        {"12", true, true, false, false},
        {"-9999999", false, true, false, false},
        {"-99999", true, false, false, false},
        {"12,50", false, true, false, false},
        {"12.50", false, false, false, false}, // a point is no local decimal separator
        {"1.234,56", false, false, false, false},
        {"abc", false, false, false, false},
        {"31/12/2023", false, false, true, true},
        {"31/02/2023", false, false, false, false},
        {"01/01/1800", false, false, false, false},
        {"31/12/2023 10:20:30", false, false, false, true},
        {"01/01/1800 00:00:00", false, false, false, false},
        {"  ", false, false, false, false},
    };
    for (const Caso &c : casos) {
        EXPECT_EQ(IsInteger(c.texto), c.inteiro) << c.texto.toStdString();
        EXPECT_EQ(IsFloat(c.texto), c.real) << c.texto.toStdString();
        EXPECT_EQ(IsData(c.texto), c.data) << c.texto.toStdString();
        EXPECT_EQ(IsDataTime(c.texto), c.dataHora) << c.texto.toStdString();
    }
}

// One record with these text fields.
void registro(TDataSet &ds, const QStringList &campos, const QVariantList &valores)
{
    // Clearing the fields lets one dataset be reused with another structure; First puts the cursor
    // on the single record the copy functions read.
    ds.ClearFields();
    for (const QString &c : campos)
        ds.AddField(c, TTipoCampo::String);
    ds.CreateDataSet();
    ds.AppendRow(valores);
    ds.First();
}

struct CasoCopia {
    const char *nome;
    QStringList campos;
    QVariantList valores;
    // An empty update means no statement is expected.
    QString insert, update; // update with key field "id"
};

TEST(Literais, CopiaDoRegistroCasos)
{
    // Worked: the first case shows that xx_tela, ID_CHAVE and MapCampo are left out; "5/3/2021" is
    // padded in the insert but kept as typed in the update; the key goes in WHERE without quotes.
    const std::vector<CasoCopia> casos = {
        {"único campo vazio",
         {"f", "xx_tela", "ID_CHAVE", "MapCampo"},
         {"", "a", "1", "m"},
         "INSERT INTO t (f) values (Null)",
         ""},
        {"valor decimal em campo texto",
         {"id", "v"},
         {"7", "12,50"},
         "INSERT INTO t (id,v) values ('7','12.50')",
         "UPDATE t SET id='7',v='12.50' WHERE id=7"},
        {"aspa simples vira dupla",
         {"id", "nome"},
         {"7", "O'Brien"},
         "INSERT INTO t (id,nome) values ('7','O\"Brien')",
         "UPDATE t SET id='7',nome='O\"Brien' WHERE id=7"},
        {"data inválida é nula",
         {"id", "d"},
         {"7", "31/02/2023"},
         "INSERT INTO t (id,d) values ('7',Null)",
         "UPDATE t SET id='7',d=Null WHERE id=7"},
        {"data válida",
         {"id", "d"},
         {"7", "5/3/2021"},
         "INSERT INTO t (id,d) values ('7','05/03/2021')",
         "UPDATE t SET id='7',d='5/3/2021' WHERE id=7"},
        {"data e hora",
         {"id", "d"},
         {"7", "31/12/2023 10:20:30"},
         "INSERT INTO t (id,d) values ('7','31/12/2023 10:20:30')",
         "UPDATE t SET id='7',d='31/12/2023 10:20:30' WHERE id=7"},
        {"_ID vazio fica de fora só no insert",
         {"id", "cliente_id"},
         {"7", " "},
         "INSERT INTO t (id) values ('7')",
         "UPDATE t SET id='7',cliente_id=Null WHERE id=7"},
        {"chave vazia não gera update", {"id", "v"}, {"", "x"}, "INSERT INTO t (id,v) values (Null,'x')", ""},
    };
    for (const CasoCopia &c : casos) {
        TConexao con;
        TDataSet ds;
        registro(ds, c.campos, c.valores);
        EXPECT_EQ(CopyAsInsert(con, ds, "t"), c.insert) << c.nome;
        // Only the cases with an "id" field produce an update, since it is the key.
        if (c.campos.contains("id")) {
            EXPECT_EQ(CopyAsUpdate(con, ds, "t", "id"), c.update) << c.nome;
        }
    }
}

TEST(Literais, UpdateMergeEUpOrIns)
{
    TConexao con;
    TDataSet novo, velho;
    registro(novo, {"id", "a", "b"}, {"3", "x", "12,5"});
    registro(velho, {"id", "a", "b"}, {"3", "x ", "1"});
    // "x" and "x " count as equal, so only b goes into SET, with its comma turned into a point.
    EXPECT_EQ(CopyAsUpdateMerge(con, novo, velho, "t", "id"), "UPDATE t SET b='12.5' WHERE id=3");
    EXPECT_EQ(CopyAsUpdateMerge(con, novo, novo, "t", "id"), ""); // nothing changed
    TDataSet outro;
    registro(outro, {"id"}, {"3"});
    // A dataset with another field list produces no statement.
    EXPECT_EQ(CopyAsUpdateMerge(con, novo, outro, "t", "id"), ""); // different structure
    // With a key value, UpOrIns produces an UPDATE and adds RETURNING id.
    EXPECT_EQ(CopyAsUpOrIns(con, novo, "t", "id"),
              "UPDATE t SET id='3',a='x',b='12.5' WHERE id=3 RETURNING id");
    TDataSet semChave;
    registro(semChave, {"id", "a"}, {"", "x"});
    EXPECT_EQ(CopyAsUpdate(con, semChave, "t", "id"), "");
    // With an empty key it falls back to an INSERT, still with RETURNING id.
    EXPECT_EQ(CopyAsUpOrIns(con, semChave, "t", "id"), "INSERT INTO t (id,a) values (Null,'x') RETURNING id");
    TDataSet vazio;
    vazio.AddField("id", TTipoCampo::String);
    vazio.CreateDataSet();
    // A dataset with no record produces no update.
    EXPECT_EQ(CopyAsUpdate(con, vazio, "t", "id"), "");
}

TEST(Literais, ClonarETransferir)
{
    TConexao con;
    TDataSet origem, destino;
    origem.AddField("id", TTipoCampo::Integer);
    origem.AddField("nome", TTipoCampo::String, 20);
    origem.AddField("dia", TTipoCampo::Date);
    origem.CreateDataSet();
    origem.AppendRow({1, "um", QDate(2023, 1, 2)});
    origem.AppendRow({2, "dois", QVariant()});
    destino.AddField("velho", TTipoCampo::String);
    destino.CreateDataSet();
    // The destination's pending append is discarded, and its fields are replaced by the origin's,
    // including size and type.
    destino.Append(); // being inserted: dropped
    TransfereDadosCDS(con, origem, destino);
    EXPECT_EQ(destino.FieldNames(), QStringList({"id", "nome", "dia"}));
    EXPECT_EQ(destino.FieldDef(1).tamanho, 20);
    EXPECT_EQ(destino.FieldDef(2).tipo, TTipoCampo::Date);
    ASSERT_EQ(destino.RecordCount(), 2);
    destino.First();
    EXPECT_EQ(destino.FieldByName("dia").AsDate(), QDate(2023, 1, 2));
    destino.Last();
    EXPECT_EQ(destino.FieldByName("nome").AsString(), "dois");
    EXPECT_TRUE(destino.FieldByName("dia").IsNull());

    TDataSet clone;
    // Cloning copies the structure only: the clone is active but has no records.
    ClonarDataSet(con, origem, clone);
    EXPECT_EQ(clone.FieldNames(), origem.FieldNames());
    EXPECT_TRUE(clone.Active());
    EXPECT_EQ(clone.RecordCount(), 0);
}

// Gives the batch test its own fixture over the shared connection environment.
class LoteLiterais : public AmbienteConexao
{
};

TEST_F(LoteLiterais, OperacoesEmLote)
{
    auto con = conectada();
    ASSERT_TRUE(con->ExeSQLQuery(
        "create table lote_t (id integer, nome varchar(30), valor numeric(10,2), dia date)"));
    TDataSet ds;
    ds.AddField("id", TTipoCampo::Integer);
    ds.AddField("nome", TTipoCampo::String);
    // valor and dia are strings, so the batch must convert "1234,56" and the day/month/year texts.
    ds.AddField("valor", TTipoCampo::String);
    ds.AddField("dia", TTipoCampo::String);
    ds.AddField("xx_tela", TTipoCampo::String);
    ds.CreateDataSet();
    ds.AppendRow({1, "O'Brien", "1234,56", "31/12/2023", "x"});
    ds.AppendRow({2, "b", "", "31/02/2023", "x"});
    // Worked: row 1 stores O"Brien, 1234.56 and 2023-12-31; in row 2 both the empty valor and the
    // impossible date become NULL; xx_tela is not sent, since the table has no such column.
    ASSERT_TRUE(ExeSQL_InsertMulti(*con, ds, "lote_t")) << con->Msg.toStdString();
    EXPECT_EQ(
        valorCommitado("select string_agg(id || ':' || nome || ':' || coalesce(valor::text, 'N') || ':' ||"
                       " coalesce(to_char(dia, 'YYYY-MM-DD'), 'N'), ';' order by id) from lote_t"),
        "1:O\"Brien:1234.56:2023-12-31;2:b:N:N");

    TDataSet lido;
    ASSERT_TRUE(ExeSQLCloneCds(*con, "select id, nome from lote_t order by id", lido))
        << con->Msg.toStdString();
    ASSERT_EQ(lido.RecordCount(), 2);
    TDataSet original;
    // A copy taken before the edit, so ExeSQL_Update can work out which fields changed.
    original.CopyFrom(lido);
    lido.First();
    original.First();
    lido.Edit();
    lido.FieldByName("nome").SetAsString("novo");
    lido.Post();
    ASSERT_TRUE(ExeSQL_Update(*con, lido, original, "lote_t", "id")) << con->Msg.toStdString();
    EXPECT_EQ(valorCommitado("select nome from lote_t where id = 1"), "novo");
    EXPECT_EQ(lido.RecNo(), 1); // moved to the next record

    // Nothing to do: false, and no transaction is left open on the connection.
    TDataSet vazio;
    vazio.AddField("id", TTipoCampo::Integer);
    vazio.CreateDataSet();
    EXPECT_FALSE(ExeSQL_InsertMulti(*con, vazio, "lote_t"));
    EXPECT_FALSE(con->Trans->Active());
    // Identical datasets leave nothing to update.
    EXPECT_FALSE(ExeSQL_Update(*con, original, original, "lote_t", "id"));
    EXPECT_FALSE(con->Trans->Active());

    // A failing row rolls the whole batch back.
    TDataSet ruim;
    ruim.AddField("id", TTipoCampo::String);
    ruim.CreateDataSet();
    ruim.AppendRow({"3"});
    ruim.AppendRow({"abc"});
    // "abc" cannot go into the integer id, so the "3" row inserted before it is rolled back too
    // and the count stays at 2.
    EXPECT_FALSE(ExeSQL_InsertMulti(*con, ruim, "lote_t"));
    EXPECT_FALSE(con->Trans->Active());
    EXPECT_EQ(valorCommitado("select count(*) from lote_t"), "2");
}

} // namespace
