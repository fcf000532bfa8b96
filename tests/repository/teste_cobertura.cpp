// Coverage of an office's portfolio against the test server: three clients with every column
// exact, the jumps counted on the server exactly as the document screen's gap check finds them,
// who sees which clients, the periods and the tables that are never read.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "repository/uCtrCobertura.h"
#include "repository/uCtrNotas.h"
#include "sessao/uGlobal.h"
#include "uServidorPgTeste.h"
#include "uTesteQt.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Every test queries the portfolio of this accountant unless it passes another. Alfa, Beta and
// Gama are registered under it, kOutro under another accountant, so kOutro's rows must never reach
// this accountant's result.
const QString kContador = QStringLiteral("27865757000102");
const QString kAlfa = QStringLiteral("10000000000101");  // everything received
const QString kBeta = QStringLiteral("20000000000202");  // pending rows
const QString kGama = QStringLiteral("30000000000303");  // a gap and a cancelled note
const QString kOutro = QStringLiteral("40000000000404"); // another office's client

// One test server serves the whole suite. Each test rebuilds the client tables and the clients
// list in SetUp and opens its own connection, so no test depends on the rows of another.
class Cobertura : public ::testing::Test
{
protected:
    // The server is created once per suite and shared by every test. TearDownTestSuite deletes it
    // and clears the pointer, so a later suite does not see a dangling address.
    static void SetUpTestSuite() { banco = new BancoPgTeste(QStringLiteral("cobertura")); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }

    void SetUp() override
    {
        // Every step below needs the server, so the test stops here when it did not come up,
        // printing the server's own error.
        ASSERT_TRUE(banco && banco->Ok()) << banco->Erro().toStdString();
        // Also called in TearDown. A test that changes vgConfig, as
        // QuemVeQuaisClientesETabelasNuncaLidas does with tipoAcesso, starts the next test from
        // the same session state.
        InicializarSessao();
        // ClientesPorBloco is static and EmBlocosNomesExatosEClienteRuimAParte lowers it to 1 and
        // 2. Setting it back to 100 here, more than the clients any test registers, keeps the
        // default runs listing every client in one statement.
        TCtrCobertura::ClientesPorBloco = 100;
        // Drops each client's document table and the table with the quoted name that
        // QuemVeQuaisClientesETabelasNuncaLidas creates, then empties clientes. Without this, rows
        // from the previous test would add to the counts.
        exec(QStringLiteral("drop table if exists arquivos_xml_%1, arquivos_xml_%2, arquivos_xml_%3, "
                            "arquivos_xml_%4, \"arquivos_xml_5'; select 1; --\"; truncate clientes")
                 .arg(kAlfa, kBeta, kGama, kOutro));
        // Creates arquivos_xml_<cnpj> for the four clients that have documents. 50000000000505
        // gets no table and so stays a client with nothing to count.
        for (const QString &c : {kAlfa, kBeta, kGama, kOutro})
            exec(QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(c));
        // Five clients. The three of kContador carry a fantasia that shows up in every expected
        // row. kOutro belongs to 11111111000111. The last one has no document table and never
        // appears in any coverage result.
        exec(QStringLiteral("insert into clientes (cnpj, cnpj_contador, razao, fantasia) values "
                            "('%1', '%5', 'ALFA COMERCIO', 'Alfa'), ('%2', '%5', 'BETA SERVICOS', 'Beta'), "
                            "('%3', '%5', 'GAMA INDUSTRIA', 'Gama'), ('%4', '11111111000111', 'OUTRO', ''), "
                            "('50000000000505', '%5', 'SEM TABELA', '')")
                 .arg(kAlfa, kBeta, kGama, kOutro, kContador));
        // The tables were created through banco->Executar. They are granted to the user that con
        // logs in as, so the queries made through con can read them.
        exec(QStringLiteral("grant all on all tables in schema public to %1").arg(banco->Dados().usuario));
        // A fresh connection per test, pointed at the suite's server. It is dropped in TearDown
        // before the session is reset.
        con = std::make_unique<TConexao>();
        banco->ApontarConexao(*con);
        ASSERT_TRUE(con->Conectar()) << con->Msg.toStdString();
    }

    void TearDown() override
    {
        con.reset();
        InicializarSessao();
    }

    // Any non-empty error text from the server fails the test and prints the statement. The
    // assertion returns only from this helper, so the calling test goes on after a failed
    // statement.
    static void exec(const QString &sql) { ASSERT_EQ(banco->Executar(sql), QString()) << sql.toStdString(); }

    // Document rows: (tipo, modelo, serie, numero, emissao, status, competencia, data_emi, recebido).
    struct Doc {
        // Each field is written between quotes into the insert as it stands. An empty competencia
        // gives a row that belongs to no period.
        const char *tipo, *modelo, *serie, *numero, *emissao, *status, *competencia, *data;
        // Chooses now() or null for data_contador. A row counts as received only when that column
        // is set.
        bool recebido;
    };
    // Builds one multi-row insert for the whole list. For example,
    // {"1","55","1","1","P","1","2024/03","2024-03-01",true} becomes ('1', '55', '1', '1', 'P',
    // '1', '2024/03', '2024-03-01', now()).
    static void docs(const QString &cnpj, const std::vector<Doc> &lista)
    {
        QStringList valores;
        for (const Doc &d : lista)
            valores << QStringLiteral("('%1', '%2', '%3', '%4', '%5', '%6', '%7', '%8', %9)")
                           .arg(d.tipo, d.modelo, d.serie, d.numero, d.emissao, d.status, d.competencia,
                                d.data, d.recebido ? "now()" : "null");
        exec(QStringLiteral("insert into arquivos_xml_%1 (tipo, modelo, serie, numero, emissao, status, "
                            "competencia, data_emi, data_contador) values %2")
                 .arg(cnpj, valores.join(QStringLiteral(", "))));
    }

    // Every row, every column, as "cnpj razao competencia total recebidos pendentes lacunas
    // [faltantes] canceladas ultimo".
    static QStringList linhas(TDataSet &ds)
    {
        // Reads the result top to bottom and joins the columns with '|'. Fantasia comes after
        // razao, so an expected row reads
        // cnpj|razao|fantasia|competencia|total|recebidos|pendentes|lacunas|primeiros_faltantes|canceladas|ultimo_documento.
        // An empty column shows as two bars side by side.
        QStringList r;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList l;
            for (const char *campo :
                 {"cnpj", "razao", "fantasia", "competencia", "total", "recebidos", "pendentes", "lacunas",
                  "primeiros_faltantes", "canceladas", "ultimo_documento"})
                l << ds.FieldByName(QLatin1String(campo)).AsString();
            r << l.join(QLatin1Char('|'));
        }
        return r;
    }

    // Runs BuscarCobertura with no period limits and kContador by default. EXPECT rather than
    // ASSERT means a failed query still returns whatever rows the dataset holds, possibly none, so
    // the comparison that follows shows the difference.
    QStringList cobertura(const TFiltroCobertura &filtro = {}, const QString &contador = kContador)
    {
        TCtrCobertura ctr;
        TDataSet ds;
        EXPECT_TRUE(ctr.BuscarCobertura(contador, filtro, ds, con.get())) << ctr.LastErro.toStdString();
        return linhas(ds);
    }

    // Defined inline in the class, so no separate definition is needed for the static shared by
    // SetUpTestSuite and each test.
    static inline BancoPgTeste *banco = nullptr;
    std::unique_ptr<TConexao> con;
};

TEST_F(Cobertura, TresClientesComTodasAsColunas)
{
    // Alfa has own NF-e 1, 2 and 3 and an others' CT-e numbered 900, all received. The 900 must
    // not make a jump after 3. Its date, 2024-03-04, is not the latest, so ultimo_documento comes
    // from number 3 on 2024-03-05.
    docs(kAlfa, {{"1", "55", "1", "1", "P", "1", "2024/03", "2024-03-01", true},
                 {"1", "55", "1", "2", "P", "1", "2024/03", "2024-03-02", true},
                 {"1", "55", "1", "3", "P", "1", "2024/03", "2024-03-05", true},
                 {"3", "57", "1", "900", "T", "1", "2024/03", "2024-03-04", true}});
    // Beta has two received and two pending. The pending ones are NF-e 8 and the model 65 number
    // 1. Numbers 7 and 8 are consecutive, and the model 65 and the series 3 others' row sit in
    // their own sequences, so Beta has no jump. The last date, 20/03, comes from the others' row.
    docs(kBeta, {{"1", "55", "1", "7", "P", "1", "2024/03", "2024-03-10", true},
                 {"1", "55", "1", "8", "P", "1", "2024/03", "2024-03-11", false},
                 {"2", "65", "1", "1", "P", "1", "2024/03", "2024-03-12", false},
                 {"1", "55", "3", "40", "T", "1", "2024/03", "2024-03-20", true}});
    // Gama: 10, 11, 14, 15 (one jump, first missing 12); 14 cancelled; a second period with two
    // jumps of series 2 (4, 6, 9). Other files, kind 6, NFS-e and rows outside any period never
    // count.
    docs(kGama, {{"1", "55", "1", "10", "P", "1", "2024/03", "2024-03-01", true},
                 {"1", "55", "1", "11", "P", "1", "2024/03", "2024-03-02", true},
                 {"1", "55", "1", "14", "P", "2", "2024/03", "2024-03-08", true},
                 {"1", "55", "1", "15", "P", "1", "2024/03", "2024-03-09", true},
                 {"1", "55", "2", "3", "P", "1", "2024/04", "2024-04-01", false},
                 {"1", "55", "2", "6", "P", "1", "2024/04", "2024-04-02", true},
                 {"1", "55", "2", "9", "P", "1", "2024/04", "2024-04-30", true},
                 {"5", "", "1", "0", "P", "1", "2024/03", "2024-03-30", false},
                 {"6", "55", "1", "0", "P", "1", "2024/03", "2024-03-30", false},
                 {"7", "NS", "1", "99", "P", "1", "2024/03", "2024-03-31", false},
                 {"1", "55", "1", "50", "P", "1", "", "2024-03-31", false}});
    // kOutro's pending row belongs to the other accountant, so no fourth client appears in the
    // expected result.
    docs(kOutro, {{"1", "55", "1", "1", "P", "1", "2024/03", "2024-03-01", false}});

    // Gama 2024/03 counts only 10, 11, 14 and 15. That gives total 4, one jump whose first missing
    // number is 12, and one cancelled row (status 2 on 14); the tipo 5, 6 and 7 rows and the row
    // without a period add nothing. Gama 2024/04 has series 2 numbers 3, 6 and 9. That gives total
    // 3, received 2, pending 1, and two jumps starting at 4 and 7. Dates come out as dd/MM/yyyy.
    EXPECT_EQ(cobertura(), (QStringList{
                               "10000000000101|ALFA COMERCIO|Alfa|2024/03|4|4|0|0||0|05/03/2024",
                               "20000000000202|BETA SERVICOS|Beta|2024/03|4|2|2|0||0|20/03/2024",
                               "30000000000303|GAMA INDUSTRIA|Gama|2024/03|4|4|0|1|12|1|09/03/2024",
                               "30000000000303|GAMA INDUSTRIA|Gama|2024/04|3|2|1|2|4,7|0|30/04/2024",
                           }));
}

// The jumps the server counts for a period are those the document screen's check finds in the
// period's list: one per jump and no more, each with its first missing number.
TEST_F(Cobertura, LacunasIguaisAsDaTelaDeDocumentos)
{
    // A case is a name and the (series, number) pairs inserted as own, received NF-e of period
    // 2024/05.
    struct Caso {
        const char *nome;
        std::vector<std::pair<QString, QString>> numeros; // (series, number), own NF-e
    };
    // Puts every number of a case in series 1.
    const auto serie1 = [](std::initializer_list<const char *> ns) {
        std::vector<std::pair<QString, QString>> r;
        for (const char *n : ns)
            r.emplace_back(QStringLiteral("1"), QString::fromLatin1(n));
        return r;
    };
    // The screen's check is the reference for every case. For 3 and 9, a check that reports 4 to 8
    // as one jump makes lacunas 1 and faltantes 5. With 13 odd numbers from 1 to 25 there are 12
    // jumps, but primeiros_faltantes keeps only the first ten first-missing numbers, 2 through 20.
    const std::vector<Caso> casos = {
        {"um salto no meio", serie1({"1", "2", "3", "5", "6"})},
        {"salto para a última linha", serie1({"1", "2", "3", "5"})},
        {"repetidos não são salto", serie1({"10", "12", "12", "14"})},
        {"sem salto com repetido", serie1({"10", "10", "11", "12"})},
        {"salto largo é uma linha", serie1({"3", "9"})},
        {"uma linha", serie1({"7"})},
        {"fora de ordem de chegada", serie1({"9", "1", "5", "2"})},
        {"séries independentes", {{"1", "1"}, {"1", "2"}, {"2", "1"}, {"2", "3"}, {"2", "4"}}},
        {"mais de dez saltos",
         serie1({"1", "3", "5", "7", "9", "11", "13", "15", "17", "19", "21", "23", "25"})},
    };
    for (const Caso &c : casos) {
        // Empties Alfa's table for each case, so a case sees only its own rows plus the others'
        // note added below.
        exec(QStringLiteral("truncate arquivos_xml_%1").arg(kAlfa));
        std::vector<Doc> lista;
        // Doc holds plain pointers, so the Latin-1 bytes of every series and number are kept alive
        // here until docs has run. The pointers are taken only after the vector is complete, so no
        // later push_back can move the arrays under them.
        std::vector<QByteArray> guardados;
        for (const auto &[serie, numero] : c.numeros) {
            guardados.push_back(serie.toLatin1());
            guardados.push_back(numero.toLatin1());
        }
        for (size_t i = 0; i < c.numeros.size(); ++i)
            lista.push_back({"1", "55", guardados[2 * i].constData(), guardados[2 * i + 1].constData(), "P",
                             "1", "2024/05", "2024-05-02", true});
        // An others' note in series 1, number 77. If it were taken into the own sequence, it would
        // add a jump after the case's highest number. The server and the screen must both leave it
        // out.
        lista.push_back({"1", "55", "1", "77", "T", "1", "2024/05", "2024-05-02", true}); // others' numbers
        docs(kAlfa, lista);

        // What the screen shows: the period's list, checked per model and series.
        TCtrNotas notas(kAlfa);
        // Filters the screen's list to the same period the cases use, 2024/05.
        TPesquisa p;
        p.competencia = QStringLiteral("2024/05");
        TDataSet lista1, saltos;
        ASSERT_TRUE(notas.BuscarListaNotas(lista1, p, con.get())) << c.nome;
        // The table VerificarSaltoNum fills, one row per jump. Its fields are declared before
        // CreateDataSet.
        saltos.AddField(QStringLiteral("xx_modelo"), TTipoCampo::String, 10);
        saltos.AddField(QStringLiteral("xx_serie"), TTipoCampo::String, 10);
        saltos.AddField(QStringLiteral("xx_numero"), TTipoCampo::Integer);
        saltos.AddField(QStringLiteral("xx_ultimo"), TTipoCampo::Integer);
        saltos.AddField(QStringLiteral("xx_quantidade"), TTipoCampo::Integer);
        saltos.CreateDataSet();
        // Model 55 in series 1 and 2, the only series any case uses, are checked one after the
        // other into the same table.
        for (const char *serie : {"1", "2"})
            TCtrNotas::VerificarSaltoNum(lista1, saltos, QStringLiteral("55"), QString::fromLatin1(serie));
        QStringList faltantes;
        int quantos = 0;
        // Each row is one jump. Its xx_numero is the first missing number and goes to faltantes in
        // the screen's order. quantos sums the length of every jump, so 4 to 8 adds 5.
        for (saltos.First(); !saltos.Eof(); saltos.Next()) {
            faltantes << saltos.FieldByName(QStringLiteral("xx_numero")).AsString();
            const int primeiro = saltos.FieldByName(QStringLiteral("xx_numero")).AsInteger();
            const int ultimo = saltos.FieldByName(QStringLiteral("xx_ultimo")).AsInteger();
            // The stored count of each jump must agree with its own range before it is compared
            // with the server.
            EXPECT_EQ(saltos.FieldByName(QStringLiteral("xx_quantidade")).AsInteger(), ultimo - primeiro + 1);
            quantos += ultimo - primeiro + 1;
        }

        TCtrCobertura ctr;
        TDataSet ds;
        // Only period 2024/05 has rows, so Alfa has exactly one row in the server's result, and
        // Locate finds it.
        ASSERT_TRUE(ctr.BuscarCobertura(kContador, {}, ds, con.get())) << ctr.LastErro.toStdString();
        ASSERT_TRUE(ds.Locate({QStringLiteral("cnpj")}, {kAlfa})) << c.nome;
        // lacunas must equal the number of jumps the screen found, and the faltantes column must
        // equal the total count of missing numbers.
        EXPECT_EQ(ds.FieldByName(QStringLiteral("lacunas")).AsInteger(), faltantes.size()) << c.nome;
        EXPECT_EQ(ds.FieldByName(QStringLiteral("faltantes")).AsInteger(), quantos) << c.nome;
        // The server joins at most ten first-missing numbers with commas, in the same order the
        // screen lists them.
        EXPECT_EQ(ds.FieldByName(QStringLiteral("primeiros_faltantes")).AsString(),
                  QStringList(faltantes.mid(0, 10)).join(QLatin1Char(',')))
            << c.nome;
    }
}

TEST_F(Cobertura, QuemVeQuaisClientesETabelasNuncaLidas)
{
    // One received document per client with a table, so any client this accountant may see has a
    // row to show.
    for (const QString &c : {kAlfa, kBeta, kGama, kOutro})
        docs(c, {{"1", "55", "1", "1", "P", "1", "2024/03", "2024-03-01", true}});
    // A client whose CNPJ could not name a table written into a statement: even with a table of
    // that name, it is left out and nothing of it reaches the statement.
    exec(QStringLiteral("create table \"arquivos_xml_5'; select 1; --\" (like arquivos_xml_%1); "
                        "insert into clientes (cnpj, cnpj_contador, razao) values "
                        "('5''; select 1; --', '%2', 'AAA MALICIOSO')")
             .arg(kAlfa, kContador));
    // Keeps the first field of each row, the CNPJ, so only who appears is compared.
    const auto cnpjs = [](const QStringList &linhas) {
        QStringList r;
        for (const QString &l : linhas)
            r << l.section(QLatin1Char('|'), 0, 0);
        return r;
    };
    // kContador sees its three clients with tables. The client without a table, kOutro and the
    // client with the unusable CNPJ do not appear.
    EXPECT_EQ(cnpjs(cobertura()), (QStringList{kAlfa, kBeta, kGama}));
    // Another accountant sees only its own client.
    EXPECT_EQ(cnpjs(cobertura({}, QStringLiteral("11111111000111"))), QStringList{kOutro});
    // An accountant with no clients gets no rows and no failure.
    EXPECT_TRUE(cobertura({}, QStringLiteral("99999999000199")).isEmpty());
    // A staff user sees every client.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    // With staff access and an empty accountant, every client with a document table appears,
    // kOutro included. The client without a table and the one whose CNPJ cannot name a table still
    // do not.
    EXPECT_EQ(cnpjs(cobertura({}, QString())), (QStringList{kAlfa, kBeta, kGama, kOutro}));
}

TEST_F(Cobertura, PeriodosEFiltroInvalido)
{
    // One document in each of four periods across two year ends. This shows that bounds compare
    // whole periods, not just months.
    docs(kAlfa, {{"1", "55", "1", "1", "P", "1", "2023/12", "2023-12-31", true},
                 {"1", "55", "1", "2", "P", "1", "2024/01", "2024-01-02", true},
                 {"1", "55", "1", "3", "P", "1", "2024/12", "2024-12-02", true},
                 {"1", "55", "1", "4", "P", "1", "2025/01", "2025-01-02", true}});
    // {de, ate} fills TFiltroCobertura in that order. Field 3 of each row is the competencia.
    const auto periodos = [this](const QString &de, const QString &ate) {
        QStringList r;
        for (const QString &l : cobertura({de, ate}))
            r << l.section(QLatin1Char('|'), 3, 3);
        return r;
    };
    // Empty bounds are open on both sides, so every period appears.
    EXPECT_EQ(periodos({}, {}), (QStringList{"2023/12", "2024/01", "2024/12", "2025/01"}));
    // Both bounds are inclusive. 2024/01 and 2024/12 are kept, and 2023/12 and 2025/01 are not.
    EXPECT_EQ(periodos("2024/01", "2024/12"), (QStringList{"2024/01", "2024/12"}));
    EXPECT_EQ(periodos("2024/12", {}), (QStringList{"2024/12", "2025/01"}));
    // An empty start with only an end keeps every period up to and including that end.
    EXPECT_EQ(periodos({}, "2023/12"), QStringList{"2023/12"});
    // A range with no documents gives no rows and still succeeds.
    EXPECT_EQ(periodos("2024/02", "2024/11"), QStringList());

    // Filters that must be refused. Month 13, a dash instead of the slash, and a start after the
    // end each give exactly this LastErro text, and BuscarCobertura returns false.
    const struct {
        TFiltroCobertura filtro;
        const char *erro;
    } recusas[] = {
        {{"2024/13", {}}, "Competência inválida: \"2024/13\". Use AAAA/MM."},
        {{{}, "2024-01"}, "Competência inválida: \"2024-01\". Use AAAA/MM."},
        {{"2024/05", "2024/04"}, "A competência inicial (2024/05) é posterior à final (2024/04)."},
    };
    for (const auto &r : recusas) {
        TCtrCobertura ctr;
        TDataSet ds;
        EXPECT_FALSE(ctr.BuscarCobertura(kContador, r.filtro, ds, con.get()));
        EXPECT_EQ(ctr.LastErro, QString::fromUtf8(r.erro));
    }
}

TEST_F(Cobertura, NumeroQueNaoEInteiroNaoDerrubaACarteira)
{
    // The number "A7" is not an integer. It still counts in total and received, but it stays out
    // of the number sequence. So 1 and 3 leave one jump whose first missing number is 2.
    docs(kAlfa, {{"1", "55", "1", "1", "P", "1", "2024/03", "2024-03-01", true},
                 {"1", "55", "1", "A7", "P", "1", "2024/03", "2024-03-02", true},
                 {"1", "55", "1", "3", "P", "1", "2024/03", "2024-03-03", true}});
    // Beta must still be counted even though Alfa holds a number that cannot be read as an
    // integer.
    docs(kBeta, {{"1", "55", "1", "1", "P", "1", "2024/03", "2024-03-01", true}});
    EXPECT_EQ(cobertura(), (QStringList{"10000000000101|ALFA COMERCIO|Alfa|2024/03|3|3|0|1|2|0|03/03/2024",
                                        "20000000000202|BETA SERVICOS|Beta|2024/03|1|1|0|0||0|01/03/2024"}));
    // The session's settings are back as they were.
    TDataSet ds;
    // Reads work_mem on the same connection after the query. The expected 4MB is the value the
    // session must have once BuscarCobertura has returned.
    ASSERT_TRUE(con->ExeSQLProvider(QStringLiteral("select current_setting('work_mem') as m"), ds));
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("m")).AsString(), QStringLiteral("4MB"));
}

TEST_F(Cobertura, EmBlocosNomesExatosEClienteRuimAParte)
{
    // Each of the three clients gets 1 received and 3 pending, so each has one jump at 2 and one
    // pending row. A row that went missing when clients are split would show.
    for (const QString &c : {kAlfa, kBeta, kGama})
        docs(c, {{"1", "55", "1", "1", "P", "1", "2024/03", "2024-03-01", true},
                 {"1", "55", "1", "3", "P", "1", "2024/03", "2024-03-02", false}});
    // The result with every client in one statement is the reference for the runs that follow.
    const QStringList inteira = cobertura();
    ASSERT_EQ(inteira.size(), 3);
    // One client per statement gives the same rows as all in one.
    TCtrCobertura::ClientesPorBloco = 1;
    EXPECT_EQ(cobertura(), inteira);
    // With 2, the first statement takes two clients and the second takes one, so a block boundary
    // falls between clients.
    TCtrCobertura::ClientesPorBloco = 2;
    EXPECT_EQ(cobertura(), inteira);

    // A CNPJ that differs only in case from another office's table is not counted from it; a
    // table without the columns counted and a CNPJ that cannot name a table are named apart, and
    // the others are counted all the same.
    exec(QStringLiteral(
             "drop table if exists arquivos_xml_60000000000a06, arquivos_xml_70000000000707; "
             "select zvp_cria_tabela_cliente('60000000000a06', true); "
             "insert into arquivos_xml_60000000000a06 (tipo, modelo, serie, numero, emissao, status, "
             "competencia, data_emi) values ('1', '55', '1', '1', 'P', '1', '2024/03', '2024-03-01'); "
             "create table arquivos_xml_70000000000707 (id_primario serial); "
             "insert into clientes (cnpj, cnpj_contador, razao) values "
             "('60000000000A06', '%1', 'CAIXA ALTA'), ('70000000000707', '%1', 'DELTA SEM COLUNAS'), "
             "('8.8', '%1', 'EPSILON CNPJ RUIM')")
             .arg(kContador));
    // With a block of 1, each bad client sits in its own statement. With 100, they share one
    // statement with the good clients. The rows and the clients left out must be the same either
    // way.
    for (const int bloco : {1, 100}) {
        SCOPED_TRACE(bloco);
        TCtrCobertura::ClientesPorBloco = bloco;
        TCtrCobertura ctr;
        TDataSet ds;
        ASSERT_TRUE(ctr.BuscarCobertura(kContador, {}, ds, con.get())) << ctr.LastErro.toStdString();
        EXPECT_EQ(linhas(ds), inteira);
        QStringList ignorados;
        // The order of Ignorados is not asserted, so the entries are sorted. The upper-case client
        // is not among them: it gets no row and no entry, like a client without a table.
        for (const TClienteIgnorado &c : ctr.Ignorados)
            ignorados << c.cnpj + ' ' + c.razao;
        ignorados.sort();
        EXPECT_EQ(ignorados, QStringList({"70000000000707 DELTA SEM COLUNAS", "8.8 EPSILON CNPJ RUIM"}));
    }
    // SetUp's drop list does not name these two tables, so they are removed here.
    exec("drop table arquivos_xml_60000000000a06, arquivos_xml_70000000000707");
}

} // namespace
