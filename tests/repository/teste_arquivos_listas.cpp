// Other-file lists of TCtrArquivos and the clients with pending files, against the test server.
#include "repository/uContadores.h"
#include "repository/uCtrArquivos.h"
#include "uAmbienteNotas.h"

namespace
{

class ListasArquivos : public AmbienteNotas
{
protected:
    void SetUp() override
    {
        AmbienteNotas::SetUp();
        // After a fatal failure in the base setup, nothing is inserted.
        if (HasFatalFailure()) return;
        const QString cols =
            QStringLiteral("tipo, nome, competencia, data_emi, tipo_binario, arquivo, data_contador");
        // The arquivo column takes base64 text, and the pending list gives "a;b" back decoded;
        // only sped.txt has data_contador set, which the lists show as downloaded.
        inserir(cols, "'5','rec.csv','2021/03','2021-03-09','8','" + b64("a;b") + "',null");
        inserir(cols, "'5','pag.csv','2021/03','2021-03-01','9','',null");
        inserir(cols, "'5','sped.txt','2021/03','2021-03-05','7','',now()");
        inserir(cols, "'5','bin.dat','2021/04','2021-04-01','Z','',null");
        inserir(cols, "'5','outro.x','2021/04','2021-04-02','Q','',null");
        inserir(cols, "'1','nota.xml','2021/03','2021-02-01',null,'',null"); // a document, never listed here
    }

    // Reads nome from the first row to the end in the dataset's order, so the checks cover
    // ordering too.
    static QStringList nomes(TDataSet &ds)
    {
        QStringList r;
        for (ds.First(); !ds.Eof(); ds.Next())
            r << ds.FieldByName("nome").AsString();
        return r;
    }
    // Gives "<sem linha>" when no row has that name, so a missing row fails with a readable value.
    static QString em(TDataSet &ds, const QString &nome, const QString &campo)
    {
        if (!ds.Locate({"nome"}, {nome})) return "<sem linha>";
        return ds.FieldByName(campo).AsString();
    }
};

TEST_F(ListasArquivos, ListaDeOutrosArquivos)
{
    TCtrArquivos ctr(QString::fromLatin1(kCnpj));
    TDataSet lista;
    ASSERT_TRUE(ctr.BuscarListaArquivos(lista, TPesquisa{}, con.get())) << con->Msg.toStdString();
    // Rows come by emission date, 2021-03-01 to 2021-04-02, and the document row nota.xml is left
    // out.
    EXPECT_EQ(nomes(lista), QStringList({"pag.csv", "sped.txt", "rec.csv", "bin.dat", "outro.x"}));
    EXPECT_EQ(em(lista, "rec.csv", "xx_tipo_binario"), "PLANILHA DE RECEBIMENTOS");
    EXPECT_EQ(em(lista, "pag.csv", "xx_tipo_binario"), "PLANILHA DE PAGAMENTOS");
    EXPECT_EQ(em(lista, "sped.txt", "xx_tipo_binario"), "SPED CONTRIBUIÇÕES");
    EXPECT_EQ(em(lista, "bin.dat", "xx_tipo_binario"), "ARQUIVO BINÁRIO");
    EXPECT_EQ(em(lista, "outro.x", "xx_tipo_binario"), "");
    EXPECT_EQ(em(lista, "sped.txt", "xx_baixado"), "SIM");
    EXPECT_EQ(em(lista, "rec.csv", "xx_baixado"), "NÃO");
    EXPECT_EQ(em(lista, "bin.dat", "xx_comp_path"), "2021-04");
    // The plain list carries no contents column.
    EXPECT_EQ(lista.FieldIndex("arquivo"), -1);

    TPesquisa p;
    // Competência and binary kind both narrow the list, leaving only pag.csv.
    p.competencia = "2021/03";
    p.tipo_bin = "9";
    p.tipo = "1"; // ignored
    ASSERT_TRUE(ctr.BuscarListaArquivos(lista, p, con.get()));
    EXPECT_EQ(nomes(lista), QStringList({"pag.csv"}));
}

TEST_F(ListasArquivos, ListaDePendentes)
{
    TCtrArquivos ctr(QString::fromLatin1(kCnpj));
    TPesquisa p;
    p.competencia = "2021/03";
    TDataSet lista;
    // With false, the row with data_contador set is left out; with true, sped.txt joins the other
    // 2021/03 rows.
    ASSERT_TRUE(ctr.BuscarListaArquivosPendentes(lista, p, con.get(), false)) << con->Msg.toStdString();
    EXPECT_EQ(nomes(lista), QStringList({"pag.csv", "rec.csv"}));
    // The spreadsheets keep their kind text in the pending list.
    EXPECT_EQ(em(lista, "rec.csv", "xx_tipo_binario"), "PLANILHA DE RECEBIMENTOS");
    EXPECT_EQ(em(lista, "pag.csv", "xx_tipo_binario"), "PLANILHA DE PAGAMENTOS");
    EXPECT_EQ(em(lista, "rec.csv", "arquivo"), "a;b"); // decoded contents come along
    ASSERT_TRUE(ctr.BuscarListaArquivosPendentes(lista, p, con.get(), true));
    EXPECT_EQ(nomes(lista), QStringList({"pag.csv", "sped.txt", "rec.csv"}));
    EXPECT_EQ(em(lista, "sped.txt", "xx_tipo_binario"), "SPED CONTRIBUIÇÕES");
}

TEST_F(ListasArquivos, ClientesComArquivosPendentes)
{
    const QString erro =
        banco->Executar("delete from clientes;"
                        "insert into clientes (cnpj, cnpj_contador, razao, fantasia) values"
                        " ('11222333000181', '12345678000199', 'Beta Ltda', 'Beta'),"
                        " ('55444333000122', '12345678000199', 'Alfa SA', 'Alfa')," // no table: left out
                        " ('66555444000133', '00000000000000', 'Outro', 'Outro')");
    ASSERT_TRUE(erro.isEmpty()) << erro.toStdString();
    // The accountant's number is changed for the search and restored before any check, so a
    // failure cannot leave vgContador changed.
    const TContadores antes = *vgContador;
    vgContador->Cnpj = "12345678000199";
    TDataSet ds;
    const bool ok = TCtrArquivos::buscarArquivosPendentesAll(ds, con.get());
    *vgContador = antes;
    ASSERT_TRUE(ok) << con->Msg.toStdString();
    QStringList r;
    for (ds.First(); !ds.Eof(); ds.Next())
        r << ds.FieldByName("cnpj").AsString() + " " + ds.FieldByName("razao").AsString() + " " +
                 ds.FieldByName("fantasia").AsString() + " " + ds.FieldByName("xx_competencia").AsString();
    // One row per client and competência with pending files: Beta twice; Alfa has no table, and
    // the third client is another accountant's.
    EXPECT_EQ(
        r, QStringList({"11222333000181 Beta Ltda Beta 2021/03", "11222333000181 Beta Ltda Beta 2021/04"}));
}

} // namespace
