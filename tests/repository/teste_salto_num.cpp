// Numbering gaps of the own-issued documents of a list in memory.
#include "repository/uCtrNotas.h"
#include "uTesteQt.h"

#include <gtest/gtest.h>

namespace
{

struct Doc {
    QString modelo, serie, emissao, numero;
};

// Builds the in-memory list with all four columns as strings, which lets the test feed a
// non-integer numero.
void lista(TDataSet &ds, const std::vector<Doc> &docs)
{
    ds.ClearFields();
    ds.AddField("modelo", TTipoCampo::String, 2);
    ds.AddField("serie", TTipoCampo::String, 3);
    ds.AddField("emissao", TTipoCampo::String, 1);
    ds.AddField("numero", TTipoCampo::String, 15);
    ds.CreateDataSet();
    for (const Doc &d : docs)
        ds.AppendRow({d.modelo, d.serie, d.emissao, d.numero});
}

// The basic output layout: model, series and the first missing number.
void saida(TDataSet &ds)
{
    ds.ClearFields();
    ds.AddField("xx_modelo", TTipoCampo::String, 10);
    ds.AddField("xx_serie", TTipoCampo::String, 10);
    ds.AddField("xx_numero", TTipoCampo::Integer);
    ds.CreateDataSet();
}

std::vector<Doc> serie(const QString &emissao, const QStringList &numeros, const QString &s = "1")
{
    std::vector<Doc> r;
    for (const QString &n : numeros)
        r.push_back({"55", s, emissao, n});
    return r;
}

QStringList linhas(TDataSet &ds)
{
    QStringList r;
    for (ds.First(); !ds.Eof(); ds.Next())
        r << ds.FieldByName("xx_modelo").AsString() + "/" + ds.FieldByName("xx_serie").AsString() + "/" +
                 ds.FieldByName("xx_numero").AsString();
    return r;
}

struct Caso {
    const char *nome;
    std::vector<Doc> docs;
    QStringList esperado; // model/series/first missing number, for model 55 series 1
};

// Traces: 1, 2, 3, 5, 6 is missing 4. In 10, 12, 12, 14, the repeated 12 is no gap, leaving 11 and
// 13. 3 and 9 give a single row starting at 4. Rows of others are never checked. In 1, 3, x, 9 the
// gap at 2 is found, and the check stops at "x", so 9 is never compared.
TEST(SaltoNumeracao, Casos)
{
    const std::vector<Caso> casos = {
        {"um salto no meio", serie("P", {"1", "2", "3", "5", "6"}), {"55/1/4"}},
        {"salto para a última linha", serie("P", {"1", "2", "3", "5"}), {"55/1/4"}},
        {"repetidos não são salto", serie("P", {"10", "12", "12", "14"}), {"55/1/11", "55/1/13"}},
        {"sem salto com repetido", serie("P", {"10", "10", "11", "12"}), {}},
        {"salto largo é uma linha", serie("P", {"3", "9"}), {"55/1/4"}},
        {"uma linha", serie("P", {"7"}), {}},
        {"nenhuma linha", {}, {}},
        {"terceiros nunca", serie("T", {"1", "5", "9"}), {}},
        {"número menor que o anterior", serie("P", {"5", "3", "4"}), {"55/1/6"}},
        {"outro modelo não entra", {{"65", "1", "P", "1"}, {"65", "1", "P", "9"}, {"55", "1", "P", "1"}}, {}},
        {"número que não é inteiro encerra", serie("P", {"1", "3", "x", "9"}), {"55/1/2"}},
    };
    for (const Caso &c : casos) {
        TDataSet pesquisa, salto;
        lista(pesquisa, c.docs);
        saida(salto);
        // Returns true only when rows were added to the output.
        const bool r = TCtrNotas::VerificarSaltoNum(pesquisa, salto, "55", "1");
        EXPECT_EQ(linhas(salto), c.esperado) << c.nome;
        EXPECT_EQ(r, !c.esperado.isEmpty()) << c.nome;
        // The list comes back unfiltered.
        EXPECT_FALSE(pesquisa.Filtered()) << c.nome;
        EXPECT_EQ(pesquisa.RecordCount(), int(c.docs.size())) << c.nome;
        EXPECT_FALSE(pesquisa.ControlsDisabled()) << c.nome;
    }
}

// Each model and series pair is checked on its own. The row added by the second call is still in
// the output after the third, yet the third call returns false.
TEST(SaltoNumeracao, SeriesIndependentesEResultadoPorChamada)
{
    TDataSet pesquisa, salto;
    std::vector<Doc> docs = serie("P", {"1", "2"}, "1");
    for (const Doc &d : serie("P", {"1", "3", "4"}, "2"))
        docs.push_back(d);
    lista(pesquisa, docs);
    saida(salto);
    EXPECT_FALSE(TCtrNotas::VerificarSaltoNum(pesquisa, salto, "55", "1"));
    EXPECT_TRUE(TCtrNotas::VerificarSaltoNum(pesquisa, salto, "55", "2"));
    // A later group without gaps answers false even though the output list has rows.
    EXPECT_FALSE(TCtrNotas::VerificarSaltoNum(pesquisa, salto, "55", "1"));
    EXPECT_EQ(linhas(salto), QStringList({"55/2/2"}));
}

} // namespace

TEST(SaltoNumeracao, CadaSaltoComPrimeiroUltimoEQuantidade)
{
    TDataSet pesquisa, salto;
    lista(pesquisa, serie("P", {"1565", "1566", "1570", "1572"}));
    saida(salto);
    // The output is rebuilt with xx_ultimo and xx_quantidade. For 1565, 1566, 1570 and 1572, the
    // gaps are 1567 to 1569 (three numbers) and 1571 alone (one number).
    salto.ClearFields();
    salto.AddField("xx_modelo", TTipoCampo::String, 10);
    salto.AddField("xx_serie", TTipoCampo::String, 10);
    salto.AddField("xx_numero", TTipoCampo::Integer);
    salto.AddField("xx_ultimo", TTipoCampo::Integer);
    salto.AddField("xx_quantidade", TTipoCampo::Integer);
    salto.CreateDataSet();
    EXPECT_TRUE(TCtrNotas::VerificarSaltoNum(pesquisa, salto, "55", "1"));
    QStringList r;
    for (salto.First(); !salto.Eof(); salto.Next())
        r << salto.FieldByName("xx_numero").AsString() + "-" + salto.FieldByName("xx_ultimo").AsString() +
                 ":" + salto.FieldByName("xx_quantidade").AsString();
    EXPECT_EQ(r, QStringList({"1567-1569:3", "1571-1571:1"}));
}

// Each group row holds a model, a series and an xx_erro flag, read here as column 2.
TEST(SaltoNumeracao, GruposDoPeriodoGuardadosEntreAsPesquisas)
{
    TDataSet grupos, salto;
    grupos.AddField("xx_modelo", TTipoCampo::String, 10);
    grupos.AddField("xx_serie", TTipoCampo::String, 10);
    grupos.AddField("xx_erro", TTipoCampo::Boolean);
    grupos.CreateDataSet();
    saida(salto);
    // Series 1 has a gap, series 2 none; notes of others never make a group.
    std::vector<Doc> docs = serie("P", {"1", "3"}, "1");
    for (const Doc &d : serie("P", {"7", "8"}, "2"))
        docs.push_back(d);
    // A third-party row of series 9 does not add a third group.
    docs.push_back({"55", "9", "T", "1"});
    TDataSet primeira;
    lista(primeira, docs);
    EXPECT_TRUE(TCtrNotas::VerificarSaltos(primeira, grupos, salto));
    EXPECT_EQ(linhas(salto), QStringList({"55/1/2"}));
    ASSERT_EQ(grupos.RecordCount(), 2);
    EXPECT_TRUE(grupos.ValorEm(0, 2).toBool());
    EXPECT_FALSE(grupos.ValorEm(1, 2).toBool());
    // A later period without series 1: its group is kept, the gaps are those of the new list.
    TDataSet segunda;
    // Series 1 is absent from this list, so its group stays but its flag turns false. The output
    // holds only this list's gap, 11.
    lista(segunda, serie("P", {"10", "12"}, "2"));
    EXPECT_TRUE(TCtrNotas::VerificarSaltos(segunda, grupos, salto));
    EXPECT_EQ(linhas(salto), QStringList({"55/2/11"}));
    EXPECT_EQ(grupos.RecordCount(), 2);
    EXPECT_FALSE(grupos.ValorEm(0, 2).toBool());
    EXPECT_TRUE(grupos.ValorEm(1, 2).toBool());
}
