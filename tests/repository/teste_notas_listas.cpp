// Document lists of TCtrNotas against the test server: every filter, the pending lists and the
// computed texts.
#include "repository/uCtrArquivos.h"
#include "repository/uCtrNotas.h"
#include "repository/uRepositorio.h"
#include "uAmbienteNotas.h"

#include <functional>

namespace
{

// Wrapping the constructor in a function lets EXPECT_THROW and EXPECT_EQ use it as an expression.
QString TCtrArquivosTabela(const QString &cnpj)
{
    return TCtrArquivos(cnpj).Tabela;
}

class ListasNotas : public AmbienteNotas
{
protected:
    void SetUp() override
    {
        AmbienteNotas::SetUp();
        if (HasFatalFailure()) return;
        const QString cols =
            QStringLiteral("tipo, modelo, numero, serie, emissao, tipo_e_s, competencia, data_emi, chave, "
                           "cnpj_emit, cnpj_dest,"
                           " status, escriturado, contingencia, arquivo, ultimo_evento, data_contador");
        // numero identifies each row in the expectations below.
        inserir(cols,
                "'1','55','1','1','P','S','2021/03','2021-03-05','K1','11222333000181','99888777000166',"
                "'1','S','S','" +
                    b64("<nfe/>") + "','" + b64("<ev/>") + "',null");
        // The doubled quote stores the key as CH'AVE. The competencia has a trailing blank, which
        // the prefix filter still matches and xx_competencia trims.
        inserir(
            cols,
            "'1','55','2','1','T','E','2021/03 ','2021-03-10','CH''AVE','55444333000122','11222333000181',"
            "'2','N','N','" +
                b64("<nfe2/>") + "','',null");
        // 'X' in status and escriturado has no text in the list, so both texts come out empty.
        inserir(cols, "'2','65','10','2','P','S','2021/04','2021-04-02','K3','11222333000181','',"
                      "'X','X','N','','',null");
        // Rows of kinds "5" and "6" never appear in the document list, and kind "7" appears only
        // under the tipo "7" filter, as shown by the first filter cases.
        inserir(cols, "'5','','20','1','P','S','2021/03','2021-03-06','','','','1','N','N','','',null");
        inserir(cols, "'6','','30','1','P','S','2021/03','2021-03-07','','','','1','N','N','','',null");
        inserir(cols, "'7','NS','40','1','P','S','2021/03','2021-03-08','','','','1','N','N','','',null");
        // The only row with data_contador set, which makes it the one whose xx_baixado is "SIM".
        inserir(cols, "'4','55','50','1','P','S','2021/03','2021-03-20','K7','','','1','N','N','','',now()");
    }

    static QStringList numeros(TDataSet &ds)
    {
        QStringList r;
        // The order of the result follows the dataset, so the expectations also check the list's
        // order.
        for (ds.First(); !ds.Eof(); ds.Next())
            r << ds.FieldByName(QStringLiteral("numero")).AsString();
        return r;
    }

    // The text of a column in the row with this numero.
    static QString em(TDataSet &ds, const QString &numero, const QString &campo)
    {
        // A missing row gives a marker text rather than an empty string, so a failed expectation
        // shows which numero was not found.
        if (!ds.Locate({QStringLiteral("numero")}, {numero}))
            return QStringLiteral("<sem linha %1>").arg(numero);
        return ds.FieldByName(campo).AsString();
    }
};

struct CasoFiltro {
    const char *nome;
    std::function<void(TPesquisa &)> preencher;
    QStringList esperado;
};

// Traces: dataIni 06/03 drops row 1 (dated 05/03). Adding dataFim 15/03 also drops row 10 (02/04)
// and row 50 (20/03), leaving row 2. "2021/3" is not a prefix of any stored competencia, so it
// finds nothing. The quoted modelo text must be compared as a value, so it matches no row.
TEST_F(ListasNotas, FiltrosDaListaDeDocumentos)
{
    const std::vector<CasoFiltro> casos = {
        {"sem filtro exclui 5, 6 e 7", [](TPesquisa &) {}, {"1", "2", "10", "50"}},
        {"dataIni", [](TPesquisa &p) { p.dataIni = "06/03/2021"; }, {"2", "10", "50"}},
        {"dataIni e dataFim",
         [](TPesquisa &p) {
             p.dataIni = "06/03/2021";
             p.dataFim = "15/03/2021";
         },
         {"2"}},
        {"dataFim sem dataIni não restringe",
         [](TPesquisa &p) { p.dataFim = "06/03/2021"; },
         {"1", "2", "10", "50"}},
        {"tipo 7 lista NFS-e", [](TPesquisa &p) { p.tipo = "7"; }, {"40"}},
        {"tipo 2", [](TPesquisa &p) { p.tipo = "2"; }, {"10"}},
        {"modelo", [](TPesquisa &p) { p.modelo = "65"; }, {"10"}},
        {"numero", [](TPesquisa &p) { p.numero = "2"; }, {"2"}},
        {"serie", [](TPesquisa &p) { p.serie = "2"; }, {"10"}},
        {"chave com aspa simples", [](TPesquisa &p) { p.chave = "CH'AVE"; }, {"2"}},
        {"cnpjEmi", [](TPesquisa &p) { p.cnpjEmi = "55444333000122"; }, {"2"}},
        {"cnpjDest", [](TPesquisa &p) { p.cnpjDest = "99888777000166"; }, {"1"}},
        {"status", [](TPesquisa &p) { p.status = "2"; }, {"2"}},
        {"tipoMov", [](TPesquisa &p) { p.tipoMov = "E"; }, {"2"}},
        {"tipoEmiss", [](TPesquisa &p) { p.tipoEmiss = "T"; }, {"2"}},
        {"escriturado", [](TPesquisa &p) { p.escriturado = "S"; }, {"1"}},
        {"competência como prefixo", [](TPesquisa &p) { p.competencia = "2021/03"; }, {"1", "2", "50"}},
        {"mês de um dígito não acha", [](TPesquisa &p) { p.competencia = "2021/3"; }, {}},
        {"aspa não muda o comando", [](TPesquisa &p) { p.modelo = "x' or '1'='1"; }, {}},
        {"todos juntos",
         [](TPesquisa &p) {
             p.dataIni = "01/03/2021";
             p.dataFim = "31/03/2021";
             p.tipo = "1";
             p.modelo = "55";
             p.numero = "2";
             p.serie = "1";
             p.chave = "CH'AVE";
             p.cnpjEmi = "55444333000122";
             p.cnpjDest = "11222333000181";
             p.status = "2";
             p.tipoMov = "E";
             p.tipoEmiss = "T";
             p.escriturado = "N";
             p.competencia = "2021/03";
         },
         {"2"}},
    };
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    for (const CasoFiltro &c : casos) {
        TPesquisa p;
        c.preencher(p);
        TDataSet lista;
        // Every case uses a fresh TPesquisa and TDataSet, and the first failing query stops the
        // test with the server's message.
        ASSERT_TRUE(ctr.BuscarListaNotas(lista, p, con.get())) << c.nome << ": " << con->Msg.toStdString();
        EXPECT_EQ(numeros(lista), c.esperado) << c.nome;
    }
}

TEST_F(ListasNotas, TextosCalculadosDaListaCompleta)
{
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    TDataSet lista;
    ASSERT_TRUE(ctr.BuscarListaNotas(lista, TPesquisa{}, con.get())) << con->Msg.toStdString();
    EXPECT_EQ(em(lista, "1", "xx_status"), "Autorizado");
    EXPECT_EQ(em(lista, "2", "xx_status"), "Cancelado");
    EXPECT_EQ(em(lista, "10", "xx_status"), ""); // 'X' has no text
    EXPECT_EQ(em(lista, "1", "xx_escriturado"), "SIM");
    EXPECT_EQ(em(lista, "2", "xx_escriturado"), "NÃO");
    EXPECT_EQ(em(lista, "10", "xx_escriturado"), "");
    EXPECT_EQ(em(lista, "1", "xx_tipo"), "NF-e");
    EXPECT_EQ(em(lista, "10", "xx_tipo"), "NFC-e");
    EXPECT_EQ(em(lista, "50", "xx_tipo"), "Evendo de DF-e");
    EXPECT_EQ(em(lista, "1", "xx_emissao"), "Própria");
    EXPECT_EQ(em(lista, "2", "xx_emissao"), "Terceiros");
    EXPECT_EQ(em(lista, "1", "xx_baixado"), "NÃO");
    EXPECT_EQ(em(lista, "50", "xx_baixado"), "SIM");
    EXPECT_EQ(em(lista, "1", "xx_contingencia"), "SIM");
    EXPECT_EQ(em(lista, "2", "xx_contingencia"), "NÃO");
    EXPECT_EQ(em(lista, "1", "xx_arquivo"), "S");
    EXPECT_EQ(em(lista, "10", "xx_arquivo"), "N");
    EXPECT_EQ(em(lista, "1", "xx_evento"), "S");
    EXPECT_EQ(em(lista, "2", "xx_evento"), "N");
    // Row 2 was stored as "2021/03 ", so this checks that the trailing blank is removed.
    EXPECT_EQ(em(lista, "2", "xx_competencia"), "2021/03"); // stored with a trailing blank
    // The folder form of the competencia uses a dash: "2021/04" becomes "2021-04".
    EXPECT_EQ(em(lista, "10", "xx_comp_path"), "2021-04");
    // FieldIndex returns -1 for a column the list does not have.
    EXPECT_EQ(lista.FieldIndex("arquivo"), -1); // contents are not fetched

    TPesquisa nfse;
    nfse.tipo = "7";
    // Row 40 is of kind "7", so it appears only under this filter.
    ASSERT_TRUE(ctr.BuscarListaNotas(lista, nfse, con.get()));
    EXPECT_EQ(em(lista, "40", "xx_tipo"), "NFS-e");
}

TEST_F(ListasNotas, ListaPendentes)
{
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    TPesquisa p;
    p.competencia = "2021/03";
    // Had this filter been applied, it would drop rows 1 and 2 (model 55).
    p.modelo = "65"; // ignored by the pending list
    TDataSet lista;
    ASSERT_TRUE(ctr.BuscarListaNotasPendentes(lista, p, con.get(), false)) << con->Msg.toStdString();
    EXPECT_EQ(numeros(lista), QStringList({"1", "2"}));
    // With the last argument true, row 50 also appears; it is the only row with data_contador set.
    ASSERT_TRUE(ctr.BuscarListaNotasPendentes(lista, p, con.get(), true));
    EXPECT_EQ(numeros(lista), QStringList({"1", "2", "50"})); // by issue date
    EXPECT_EQ(lista.FieldIndex("xx_arquivo"), -1);
    EXPECT_EQ(lista.FieldIndex("xx_evento"), -1);

    p.tipo = "7"; // the pending list's kind text has no NFS-e arm
    ASSERT_TRUE(ctr.BuscarListaNotasPendentes(lista, p, con.get(), false));
    EXPECT_EQ(numeros(lista), QStringList({"40"}));
    EXPECT_EQ(em(lista, "40", "xx_tipo"), "");

    TPesquisa datas;
    datas.dataIni = "06/03/2021";
    datas.dataFim = "31/03/2021";
    // Row 1 is dated 05/03, so it falls before dataIni and only rows 2 and 50 remain.
    ASSERT_TRUE(ctr.BuscarListaNotasPendentes(lista, datas, con.get(), true));
    EXPECT_EQ(numeros(lista), QStringList({"2", "50"}));
}

TEST_F(ListasNotas, UmaLinhaComConteudoDecodificado)
{
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    const qint64 id = valor(QStringLiteral("select id_primario from arquivos_xml_%1 where numero = '1'")
                                .arg(QLatin1String(kCnpj)))
                          .toLongLong();
    TDataSet linha;
    // The single-row query returns the decoded contents along with the xx_ flags.
    ASSERT_TRUE(ctr.BuscarListaNotasPendentesID(linha, id, con.get())) << con->Msg.toStdString();
    ASSERT_EQ(linha.RecordCount(), 1);
    linha.First();
    EXPECT_EQ(linha.FieldByName("arquivo").AsBytes(), QByteArray("<nfe/>"));
    EXPECT_EQ(linha.FieldByName("evento").AsBytes(), QByteArray("<ev/>"));
    EXPECT_EQ(linha.FieldByName("xx_evento").AsString(), "S");
    // arquivo, evento, xx_arquivo, xx_evento come right after nf_id
    const int i = linha.FieldIndex("nf_id");
    // Besides presence, the column positions right after nf_id are checked.
    EXPECT_EQ(linha.FieldNames().mid(i, 5),
              QStringList({"nf_id", "arquivo", "evento", "xx_arquivo", "xx_evento"}));

    // An unknown id is not a failure: the query succeeds and returns no rows.
    ASSERT_TRUE(ctr.BuscarListaNotasPendentesID(linha, 999999, con.get()));
    EXPECT_EQ(linha.RecordCount(), 0);
}

TEST_F(ListasNotas, FalhaMantemOConteudoAnterior)
{
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    TDataSet lista;
    ASSERT_TRUE(ctr.BuscarListaNotas(lista, TPesquisa{}, con.get()));
    ASSERT_EQ(lista.RecordCount(), 4);
    TCtrNotas semTabela(QStringLiteral("99999999000199"));
    // The client table does not exist, so both queries fail and the dataset must keep its previous
    // four rows.
    EXPECT_FALSE(semTabela.BuscarListaNotas(lista, TPesquisa{}, con.get()));
    EXPECT_EQ(lista.RecordCount(), 4);
    EXPECT_FALSE(semTabela.BuscarListaNotasPendentes(lista, TPesquisa{}, con.get(), true));
    EXPECT_EQ(lista.RecordCount(), 4);
}

// An empty or blank CNPJ reports "not defined". Any character that is not a letter or digit,
// including a leading blank, reports "invalid". Both TCtrNotas and TCtrArquivos throw ECnpjCliente
// for these.
TEST(CtrNotasCnpj, SoLetrasEDigitosFormamATabela)
{
    struct Caso {
        QString cnpj;
        QString erro; // empty: accepted
    };
    const std::vector<Caso> casos = {
        {"", "ERRO: Cnpj do cliente não definido."},
        {"   ", "ERRO: Cnpj do cliente não definido."},
        {"11.222.333/0001-81", "ERRO: Cnpj do cliente inválido."},
        {"1; drop table x", "ERRO: Cnpj do cliente inválido."},
        {" 11222333000181", "ERRO: Cnpj do cliente inválido."},
        {"11222333000181", ""},
        {"AB12CD34000195", ""},
    };
    for (const Caso &c : casos) {
        if (c.erro.isEmpty()) {
            TCtrNotas n(c.cnpj);
            EXPECT_EQ(n.Tabela, "arquivos_xml_" + c.cnpj);
            EXPECT_EQ(n.Cnpj, c.cnpj);
            EXPECT_EQ(TCtrArquivosTabela(c.cnpj), "arquivos_xml_" + c.cnpj);
            continue;
        }
        // If the constructor returns instead of throwing, ADD_FAILURE reports the accepted CNPJ.
        // The catch checks the exact message.
        try {
            TCtrNotas n(c.cnpj);
            ADD_FAILURE() << "aceitou " << c.cnpj.toStdString();
        } catch (const ECnpjCliente &e) {
            EXPECT_EQ(e.Mensagem(), c.erro) << c.cnpj.toStdString();
        }
        EXPECT_THROW(TCtrArquivosTabela(c.cnpj), ECnpjCliente) << c.cnpj.toStdString();
    }
}

} // namespace
