// Accountants, clients and staff users against the test server: every controller call here
// opens its own private connection (Config.ini present, deployment values pointed at the suite's
// database), as the login and the maintenance screens do.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLiterais.h"
#include "platform/uImplantacao.h"
#include "repository/uContadores.h"
#include "repository/uCtrClientes.h"
#include "repository/uCtrContadores.h"
#include "repository/uCtrUsuarios.h"
#include "repository/uEntrada.h"
#include "repository/uUsuarios.h"
#include "sessao/uGlobal.h"
#include "uPortaFechada.h"
#include "uServidorPgTeste.h"
#include "uTesteQt.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "uSuiteBanco.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Lowercase hex MD5 of the text's UTF-8 bytes, the same form the server's md5() returns, so a test
// can compare it directly with a stored senha column.
QString md5(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Fixture for every test below: each test starts from empty contadores, clientes and usuarios
// tables whose identities restart, so the first row a test inserts into each table gets id 1 and
// the nth gets id n.
class Cadastros : public SuiteComBanco<Cadastros>
{
public:
    static constexpr const char *kPrefixoBanco = "cadastros";

protected:
    void SetUp() override
    {
        SuiteComBanco::SetUp();
        // A failed assertion in the base SetUp only ends that function, so the test is stopped
        // here before banco or programa is used.
        if (HasFatalFailure()) return;
        // Opening for writing creates an empty Config.ini (or empties an existing one); the
        // controllers only need it present, and nothing is written to it.
        QFile ini(programa.filePath(QStringLiteral("Config.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The deployment values are pointed at this suite's database before the session is
        // initialised, so the session starts from the test server's values.
        banco->ApontarImplantacao();
        InicializarSessao();
        // restart identity resets the serial columns along with the rows, which is what lets tests
        // expect Id 1 and Id 2; Executar reports success as an empty error text.
        ASSERT_EQ(banco->Executar(QStringLiteral("truncate contadores, clientes, usuarios restart identity")),
                  QString());
    }

    // Runs a statement through the suite's own channel and fails with the statement text shown.
    // The ASSERT only leaves this helper, so a failed setup statement still lets the calling test
    // continue and fail later.
    void sql(const QString &texto) const
    {
        ASSERT_EQ(banco->Executar(texto), QString()) << texto.toStdString();
    }

    // One value as committed, read on a separate session.
    QString valor(const QString &texto) const
    {
        // A fresh connection aimed at the suite's database, separate from the controller's, so
        // only committed data is seen.
        TConexao con;
        banco->ApontarConexao(con);
        TDataSet ds;
        // On a query error or an empty result a marker carrying the connection's message is
        // returned, so the comparison fails and shows why instead of comparing against an empty
        // string.
        if (!con.ExeSQLProvider(texto, ds) || ds.RecordCount() == 0)
            return QStringLiteral("<nada: %1>").arg(con.Msg);
        ds.First();
        // Only the first column of the first row is read; callers build one concatenated value in
        // SQL to check several columns at once.
        return ds.Field(0).AsString();
    }

    // Collects one field from every row in the dataset's own order, starting from the first row;
    // it leaves the cursor at Eof, so a caller that reads the dataset again must move back to
    // First.
    static QStringList coluna(TDataSet &ds, const QString &campo)
    {
        QStringList r;
        for (ds.First(); !ds.Eof(); ds.Next())
            r << ds.FieldByName(campo).AsString();
        return r;
    }

    // Returns the server's comparison of the stored hash with md5('antiga'), which the tests read
    // back as "S" while the old password is still stored and "N" once it has been replaced;
    // "<nada>" unless exactly one row has that CNPJ.
    QString senhaGravada(const char *cnpj) const
    {
        TConexao con;
        banco->ApontarConexao(con);
        TDataSet ds;
        if (!con.ExeSQLProvider(
                QStringLiteral("select senha = md5('antiga') from contadores where cnpj = '%1'")
                    .arg(QLatin1String(cnpj)),
                ds) ||
            ds.RecordCount() != 1)
            return QStringLiteral("<nada>");
        ds.First();
        return ds.Field(0).AsString();
    }
    // The accounts of the login decision's tests.
    void contasDaEntrada()
    {
        // An ordinary accountant with password "certa", no reset and legal name ESCRITORIO, which
        // the login tests check after a successful entry.
        contador(QStringLiteral("11222333000181"), QStringLiteral("certa"), QStringLiteral("N"),
                 QStringLiteral("N"), QStringLiteral("ESCRITORIO"));
        // An accountant flagged for reset whose stored password is "antiga", the value
        // senhaGravada checks to see whether a reset login overwrote it.
        contador(QStringLiteral("99888777000166"), QStringLiteral("antiga"), QStringLiteral("S"),
                 QStringLiteral("N"), QStringLiteral("NOVO"));
        // The only staff user, so it gets id 1 and logs in as user "1" with password "abc".
        sql(QStringLiteral("insert into usuarios (nome, senha, gerente) values ('Gil', md5('abc'), 'S')"));
    }

    // Inserts one accountant with every value passed through QuotedStr and the password hashed by
    // the server's md5(); contact is always 'Contato'. Since the CNPJ is unique, each call within
    // a test needs a different one.
    void contador(const QString &cnpj, const QString &senha, const QString &reset = QStringLiteral("N"),
                  const QString &analise = QStringLiteral("N"),
                  const QString &razao = QStringLiteral("Razão"),
                  const QString &fantasia = QStringLiteral("Fantasia"))
    {
        sql(QStringLiteral("insert into contadores (razao, fantasia, cnpj, contato, senha, reset_senha, "
                           "analise_sem_cli) "
                           "values (%1, %2, %3, 'Contato', md5(%4), %5, %6)")
                .arg(QuotedStr(razao), QuotedStr(fantasia), QuotedStr(cnpj), QuotedStr(senha),
                     QuotedStr(reset), QuotedStr(analise)));
    }
};

// ---- accountants -----------------------------------------------------------------------------------

TEST_F(Cadastros, LoginContadorSenhaCertaGuardaHashEHoraDoLogin)
{
    // analise_sem_cli is stored as "S" here so that the test can see Login copy it into
    // Analise_sem_cliente.
    contador(QStringLiteral("11222333000181"), QStringLiteral("segredo"), QStringLiteral("N"),
             QStringLiteral("S"), QStringLiteral("Escritório Alfa"), QStringLiteral("Alfa"));
    TContadores c;
    c.Cnpj = QStringLiteral("11222333000181");
    c.Senha = QStringLiteral("segredo");
    TCtrContadores ctr;
    // A successful Login fills the object from the row: id, names, contact, the analysis flag, and
    // the stored hash in place of the typed password.
    ASSERT_TRUE(ctr.Login(c));
    EXPECT_EQ(c.Id, 1);
    EXPECT_EQ(c.Razao, QStringLiteral("Escritório Alfa"));
    EXPECT_EQ(c.Fantasia, QStringLiteral("Alfa"));
    EXPECT_EQ(c.Contato, QStringLiteral("Contato"));
    EXPECT_EQ(c.Senha, md5(QStringLiteral("segredo"))); // the stored hash, not the typed text
    EXPECT_EQ(c.Analise_sem_cliente, QStringLiteral("S"));
    // Read on a separate connection, so the last_login stamp must already be committed when Login
    // returns.
    EXPECT_EQ(
        valor(QStringLiteral("select count(*) from contadores where id = 1 and last_login is not null")),
        QStringLiteral("1"));
}

TEST_F(Cadastros, LoginContadorSenhaErradaFalhaENadaMuda)
{
    contador(QStringLiteral("11222333000181"), QStringLiteral("segredo"));
    TContadores c;
    c.Cnpj = QStringLiteral("11222333000181");
    c.Senha = QStringLiteral("outra");
    // A wrong password returns false and leaves the object as it was: the typed text stays in
    // Senha and Id stays 0.
    EXPECT_FALSE(TCtrContadores().Login(c));
    EXPECT_EQ(c.Senha, QStringLiteral("outra"));
    EXPECT_EQ(c.Id, 0);
    // Hash, reset flag and last_login (coalesced to '-' while null) are concatenated:
    // md5("segredo") + "N" + "-" means nothing on the row was touched.
    EXPECT_EQ(valor(QStringLiteral(
                  "select senha || reset_senha || coalesce(last_login::text, '-') from contadores")),
              md5(QStringLiteral("segredo")) + QStringLiteral("N-"));
}

TEST_F(Cadastros, LoginComSenhaResetadaGravaADigitada)
{
    contador(QStringLiteral("999"), QStringLiteral("antiga"), QStringLiteral("S"));
    TContadores c;
    c.Cnpj = QStringLiteral("999");
    c.Senha = QStringLiteral("qualquer nova");
    // With reset_senha "S" any typed password is accepted; Login stores its hash and clears the
    // flag, giving md5("qualquer nova") + "N".
    ASSERT_TRUE(TCtrContadores().Login(c));
    EXPECT_EQ(valor(QStringLiteral("select senha || reset_senha from contadores")),
              md5(QStringLiteral("qualquer nova")) + QStringLiteral("N"));
    // From now on only the new password works.
    TContadores d;
    d.Cnpj = QStringLiteral("999");
    d.Senha = QStringLiteral("antiga");
    EXPECT_FALSE(TCtrContadores().Login(d));
}

TEST_F(Cadastros, LoginNormalizaAnaliseSemCliente)
{
    // Only an exact uppercase "S" stays "S": lowercase "s", empty and "N" all come back as "N".
    const struct {
        const char *gravado;
        const char *esperado;
    } casos[] = {{"S", "S"}, {"s", "N"}, {"", "N"}, {"N", "N"}};
    int n = 0;
    for (const auto &caso : casos) {
        // Each case gets its own CNPJ "1", "2", ..., also used as legal and trade name, because
        // the CNPJ column is unique.
        const QString cnpj = QString::number(++n);
        contador(cnpj, QStringLiteral("x"), QStringLiteral("N"), QString::fromUtf8(caso.gravado), cnpj, cnpj);
        TContadores c;
        c.Cnpj = cnpj;
        c.Senha = QStringLiteral("x");
        ASSERT_TRUE(TCtrContadores().Login(c)) << caso.gravado;
        EXPECT_EQ(c.Analise_sem_cliente, QString::fromUtf8(caso.esperado)) << caso.gravado;
    }
}

// The row exists with password "x"; both quoted inputs must be taken as plain data, so neither can
// turn the lookup into one that matches every row.
TEST_F(Cadastros, LoginComAspaNaoAlteraAConsulta)
{
    contador(QStringLiteral("123"), QStringLiteral("x"));
    TContadores c;
    c.Cnpj = QStringLiteral("123");
    c.Senha = QStringLiteral("') or ('1'='1");
    EXPECT_FALSE(TCtrContadores().Login(c));
    // Here the password is the right one, so a false result shows that the quote in the CNPJ did
    // not widen the match.
    c.Cnpj = QStringLiteral("' or '1'='1");
    c.Senha = QStringLiteral("x");
    EXPECT_FALSE(TCtrContadores().Login(c));
}

TEST_F(Cadastros, SenhaDigitadaNuncaChegaAoLogDeErros)
{
    contador(QStringLiteral("123"), QStringLiteral("x"));
    // Renaming the table makes the login statement fail on the server, which is what writes it to
    // the error log.
    sql(QStringLiteral("alter table contadores rename to contadores_fora"));
    TContadores c;
    c.Cnpj = QStringLiteral("123");
    c.Senha = QStringLiteral("MinhaSenhaSecreta77");
    const bool ok = TCtrContadores().Login(c);
    // The table is renamed back before any ASSERT can end the test early.
    sql(QStringLiteral("alter table contadores_fora rename to contadores"));
    EXPECT_FALSE(ok);
    QFile log(trabalho.filePath(QStringLiteral("logErroConexao.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "the failing statement must be logged";
    const QString texto = QString::fromUtf8(log.readAll());
    // The statement text is logged with the placeholder $1 where the password goes (the double
    // space is part of the statement), and the typed password does not appear anywhere in the log.
    EXPECT_TRUE(texto.contains(QStringLiteral("and senha  = $1"))) << texto.toStdString();
    EXPECT_FALSE(texto.contains(QStringLiteral("MinhaSenhaSecreta77"))) << texto.toStdString();
}

TEST_F(Cadastros, InserirContadorComecaSemAnaliseEComHash)
{
    TContadores c;
    c.Razao = QStringLiteral("O'Brien Contabilidade");
    c.Fantasia = QStringLiteral("OBC");
    c.Cnpj = QStringLiteral("44555666000177");
    c.Contato = QStringLiteral("Ana");
    c.Senha = QStringLiteral("inicial");
    // Set to "S" on purpose: a new accountant is stored with analise_sem_cli "N" and reset_senha
    // "N" whatever the object holds.
    c.Analise_sem_cliente = QStringLiteral("S");
    ASSERT_TRUE(TCtrContadores().inserirContadores(c));
    EXPECT_EQ(
        valor(QStringLiteral("select razao || '|' || fantasia || '|' || contato || '|' || senha || '|' || "
                             "analise_sem_cli || reset_senha from contadores")),
        QStringLiteral("O'Brien Contabilidade|OBC|Ana|") + md5(QStringLiteral("inicial")) +
            QStringLiteral("|NN"));
    // The unique CNPJ refuses a second one.
    EXPECT_FALSE(TCtrContadores().inserirContadores(c));
}

TEST_F(Cadastros, EditarContadorTrocaSenhaSoNoReset)
{
    // The row starts with password "velha" and the reset flag set, so both branches of the edit
    // can be seen.
    contador(QStringLiteral("123"), QStringLiteral("velha"), QStringLiteral("S"));
    TContadores c;
    c.Id = 1;
    c.Razao = QStringLiteral("Nova razão");
    c.Fantasia = QStringLiteral("Nova");
    c.Contato = QStringLiteral("Bia");
    c.Senha = QStringLiteral("ignorada");
    c.ResetSenha = QStringLiteral("N");
    c.Analise_sem_cliente = QStringLiteral("S");
    TCtrContadores ctr;
    // With ResetSenha "N" the typed Senha is ignored and the old hash kept; the flag stored is "N"
    // and analise_sem_cli takes the object's "S", giving "Nova razãoNovaBia" + md5("velha") +
    // "NS".
    ASSERT_TRUE(ctr.editarContadores(c));
    EXPECT_EQ(
        valor(QStringLiteral("select razao || fantasia || contato || senha || reset_senha || analise_sem_cli "
                             "from contadores")),
        QStringLiteral("Nova razãoNovaBia") + md5(QStringLiteral("velha")) + QStringLiteral("NS"));
    // With ResetSenha "S" the typed password replaces the hash, and the stored flag still comes
    // out as "N".
    c.ResetSenha = QStringLiteral("S");
    c.Senha = QStringLiteral("trocada");
    ASSERT_TRUE(ctr.editarContadores(c));
    EXPECT_EQ(valor(QStringLiteral("select senha || reset_senha from contadores")),
              md5(QStringLiteral("trocada")) + QStringLiteral("N"));
}

TEST_F(Cadastros, ResetarRemoverBuscarPorId)
{
    contador(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("A"), QStringLiteral("A"));
    contador(QStringLiteral("2"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("B"), QStringLiteral("B"));
    TCtrContadores ctr;
    TContadores c;
    c.Id = 2;
    // ResetarSenha works by Id only, so only the second row changes: the flags ordered by id read
    // "NS".
    ASSERT_TRUE(ctr.ResetarSenha(c));
    EXPECT_EQ(valor(QStringLiteral("select string_agg(reset_senha, '' order by id) from contadores")),
              QStringLiteral("NS"));
    ASSERT_TRUE(ctr.buscarContador(c));
    EXPECT_EQ(c.Razao, QStringLiteral("B"));
    EXPECT_EQ(c.Cnpj, QStringLiteral("2"));
    // Removal is by id; after it only CNPJ "2" remains and looking up id 1 returns false.
    ASSERT_TRUE(ctr.RemoverContadores(1));
    EXPECT_EQ(valor(QStringLiteral("select string_agg(cnpj, ',') from contadores")), QStringLiteral("2"));
    TContadores ausente;
    ausente.Id = 1;
    EXPECT_FALSE(ctr.buscarContador(ausente));
    TContadores porCnpj;
    porCnpj.Cnpj = QStringLiteral("2");
    // The lookup by CNPJ also loads the reset flag that ResetarSenha set above.
    ASSERT_TRUE(ctr.buscarContadorCnpj(porCnpj));
    EXPECT_EQ(porCnpj.ResetSenha, QStringLiteral("S"));
}

TEST_F(Cadastros, ListaDeContadoresPesquisaSemCaixaEComAspaLiteral)
{
    // Names are chosen so each search below has a distinguishing row: an apostrophe, "Brien" in a
    // trade name, a literal "%", "_" and "\", and ContaXCerta, which only "a_c" used as a wildcard
    // would match.
    contador(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("O'Brien Contabilidade"), QStringLiteral("OBC"));
    contador(QStringLiteral("2"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("Brasil Contas"), QStringLiteral("Contas Brien"));
    contador(QStringLiteral("3"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("Zeta"), QStringLiteral("Zeta"));
    contador(QStringLiteral("4"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("100% Contábil"), QStringLiteral("Cem"));
    contador(QStringLiteral("5"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("Conta_Certa"), QStringLiteral("CC"));
    contador(QStringLiteral("6"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("ContaXCerta"), QStringLiteral("Barra\\Contas"));
    TCtrContadores ctr;
    TDataSet ds;
    // "%", "_" and "\" typed in the box are found as typed, never as wildcards.
    const struct {
        const char *pesquisa;
        const char *cnpjs;
    } casos[] = {{"", "1,2,3,4,5,6"}, {"o'b", "1"}, {"brien", "1,2"}, {"' or '1'='1", ""}, {"%", "4"},
                 {"0% c", "4"},       {"a_c", "5"}, {"_", "5"},       {"\\", "6"},         {"\\%", ""}};
    for (const auto &caso : casos) {
        // The same dataset is reused for every search; each call must replace its previous rows.
        ASSERT_TRUE(ctr.buscarListaContadores(QString::fromUtf8(caso.pesquisa), ds)) << caso.pesquisa;
        QStringList cnpjs = coluna(ds, QStringLiteral("cnpj"));
        // Sorted here because this test checks which rows come back, not their order.
        cnpjs.sort();
        EXPECT_EQ(cnpjs.join(QLatin1Char(',')), QString::fromUtf8(caso.cnpjs)) << caso.pesquisa;
    }
}

TEST_F(Cadastros, VerificaExisteContadorSoComUmaLinha)
{
    contador(QStringLiteral("111"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("Alfa"), QStringLiteral("Alfa F"));
    contador(QStringLiteral("222"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("Beta"), QStringLiteral("Beta F"));
    TCtrContadores ctr;
    TContadores um;
    um.Cnpj = QStringLiteral("111");
    // A CNPJ that matches exactly one row gives true and fills the object from it, including Id.
    ASSERT_TRUE(ctr.VerificaExiste(um));
    EXPECT_EQ(um.Razao, QStringLiteral("Alfa"));
    EXPECT_EQ(um.Id, 1);
    TContadores dois; // the CNPJ of one and the trade name of the other
    dois.Cnpj = QStringLiteral("111");
    dois.Fantasia = QStringLiteral("Beta F");
    // A CNPJ from one row together with the trade name of the other gives false and leaves Id at
    // 0; an unknown CNPJ gives false too.
    EXPECT_FALSE(ctr.VerificaExiste(dois));
    EXPECT_EQ(dois.Id, 0);
    TContadores nenhum;
    nenhum.Cnpj = QStringLiteral("333");
    EXPECT_FALSE(ctr.VerificaExiste(nenhum));
}

TEST_F(Cadastros, ConexaoDadaFicaAbertaEUsada)
{
    contador(QStringLiteral("123"), QStringLiteral("x"));
    TConexao con;
    banco->ApontarConexao(con);
    TContadores c;
    c.Cnpj = QStringLiteral("123");
    c.Senha = QStringLiteral("x");
    // When a connection is passed, Login uses it and leaves it open afterwards.
    ASSERT_TRUE(TCtrContadores().Login(c, &con));
    EXPECT_TRUE(con.Conn->Connected());
    // A connection that cannot open gives false, not an exception.
    TConexao ruim;
    banco->ApontarConexao(ruim);
    ruim.Port = QStringLiteral("1");
    // AtualizarParametros is called after changing Port so the unreachable port reaches the
    // connection; Login must then return false without throwing.
    ruim.AtualizarParametros();
    TContadores d;
    d.Cnpj = QStringLiteral("123");
    d.Senha = QStringLiteral("x");
    EXPECT_FALSE(TCtrContadores().Login(d, &ruim));
}

// ---- clients ---------------------------------------------------------------------------------------

TEST_F(Cadastros, ListaDeClientesPorContadorEPesquisa)
{
    // Clients belong to accountants "A" and "B"; the CNPJ 12345678000100 appears as one client's
    // CNPJ, in another's trade name and in a "B" client's legal name, and "Loja Azn" would match
    // "a_n" if "_" were a wildcard.
    sql(QStringLiteral("insert into clientes (cnpj, cnpj_contador, razao, fantasia) values "
                       "('12345678000100', 'A', 'Mercado 1234', 'Mercado'),"
                       "('99999999000199', 'A', 'Padaria', 'Pão 12345678000100'),"
                       "('55555555000155', 'B', 'Auto Peças 12345678000100', 'AP'),"
                       "('77777777000177', 'A', 'Zeca''s Bar', 'Zeca'),"
                       "('11111111000111', 'A', 'Promo 50% Ltda', 'Promo'),"
                       "('22222222000122', 'A', 'Casa_Nova', 'CN'),"
                       "('33333333000133', 'A', 'Loja Azn', 'LA')"));
    TCtrClientes ctr;
    TDataSet ds;
    // Results come ordered by legal name. A blank accountant or staff access (tpUsuario) lists
    // every accountant's clients, which is the only way the "B" client appears. "1234" finds
    // Mercado by its legal name and CNPJ and Padaria by its trade name.
    const struct {
        TTipoAcesso acesso;
        const char *contador;
        const char *pesquisa;
        const char *razoes;
    } casos[] = {
        {TTipoAcesso::tpContador, "A", "",
         "Casa_Nova,Loja Azn,Mercado 1234,Padaria,Promo 50% Ltda,Zeca's Bar"},
        // "%" and "_" typed are found as typed, never as wildcards
        {TTipoAcesso::tpContador, "A", "%", "Promo 50% Ltda"},
        {TTipoAcesso::tpContador, "A", "a_n", "Casa_Nova"},
        {TTipoAcesso::tpContador, "A", "_", "Casa_Nova"},
        {TTipoAcesso::tpContador, "A", "12345678000100", "Mercado 1234,Padaria"},
        {TTipoAcesso::tpContador, "A", "1234", "Mercado 1234,Padaria"},
        {TTipoAcesso::tpContador, "A", "zeca's", "Zeca's Bar"},
        {TTipoAcesso::tpContador, "A", "' or 1=1 --", ""},
        {TTipoAcesso::tpContador, "  ", "12345678000100", "Auto Peças 12345678000100,Mercado 1234,Padaria"},
        {TTipoAcesso::tpUsuario, "A", "12345678000100", "Auto Peças 12345678000100,Mercado 1234,Padaria"},
    };
    for (const auto &caso : casos) {
        // The access type is read from the global session configuration, so each case sets it
        // before calling; it stays at the last value after the loop.
        vgConfig.tipoAcesso = caso.acesso;
        ASSERT_TRUE(
            ctr.BuscarListaClientes(QString::fromUtf8(caso.contador), QString::fromUtf8(caso.pesquisa), ds))
            << caso.pesquisa;
        EXPECT_EQ(coluna(ds, QStringLiteral("razao")).join(QLatin1Char(',')), QString::fromUtf8(caso.razoes))
            << caso.contador << " / " << caso.pesquisa;
    }
}

TEST_F(Cadastros, InserirEditarEBuscarCliente)
{
    TCtrClientes ctr;
    TClientes c;
    c.Cnpj = QStringLiteral("12345678000100");
    c.Cnpj_contador = QStringLiteral("11222333000181");
    c.Razao = QStringLiteral("Mercado D'Oeste Ltda");
    c.Fantasia = QStringLiteral("Mercado");
    c.Contato = QStringLiteral("Caio");
    // inserirClientes fills Id with the new row's id and leaves the error text in LastErro when it
    // fails.
    ASSERT_TRUE(ctr.inserirClientes(c)) << ctr.LastErro.toStdString();
    EXPECT_EQ(c.Id, 1);
    EXPECT_EQ(
        valor(QStringLiteral("select razao || '|' || fantasia || '|' || contato || '|' || cnpj || '|' || "
                             "cnpj_contador from clientes")),
        QStringLiteral("Mercado D'Oeste Ltda|Mercado|Caio|12345678000100|11222333000181"));
    EXPECT_FALSE(ctr.inserirClientes(c)); // the CNPJ is unique
    EXPECT_FALSE(ctr.LastErro.isEmpty());

    c.Razao = QStringLiteral("Mercado Oeste");
    c.Cnpj_contador = QStringLiteral("999");
    // Editing by Id updates both the legal name and the owning accountant's CNPJ; the contact is
    // kept because it is sent again unchanged.
    ASSERT_TRUE(ctr.editarClientes(c)) << ctr.LastErro.toStdString();
    TClientes lido;
    lido.Id = c.Id;
    ASSERT_TRUE(ctr.BuscarCliente(lido));
    EXPECT_EQ(lido.Razao, QStringLiteral("Mercado Oeste"));
    EXPECT_EQ(lido.Cnpj_contador, QStringLiteral("999"));
    EXPECT_EQ(lido.Contato, QStringLiteral("Caio"));

    TClientes outro = c;
    outro.Id = 42;
    // An Id that matches no row returns false and must not insert one: the count stays 1.
    EXPECT_FALSE(ctr.editarClientes(outro));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from clientes")), QStringLiteral("1"));
}

TEST_F(Cadastros, VerificaExisteClientePorCnpjComRazaoVazia)
{
    sql(QStringLiteral("insert into clientes (cnpj, razao) values ('111', 'Alfa'), ('222', 'Beta')"));
    TCtrClientes ctr;
    TClientes c;
    c.Cnpj = QStringLiteral("111");
    // Fields left empty still take part in the match: with only Cnpj filled, a single row matches
    // and the object is filled from it.
    ASSERT_TRUE(ctr.VerificaExiste(c));
    EXPECT_EQ(c.Razao, QStringLiteral("Alfa"));
    TClientes doisPorCampos;
    doisPorCampos.Cnpj = QStringLiteral("111");
    doisPorCampos.Razao = QStringLiteral("Beta");
    // CNPJ "111" and legal name "Beta" each match a different row, so two rows match and the
    // result is false.
    EXPECT_FALSE(ctr.VerificaExiste(doisPorCampos));
    // A client with an empty legal name also matches an empty Razao: two rows, false.
    sql(QStringLiteral("insert into clientes (cnpj, razao) values ('333', '')"));
    TClientes soCnpj;
    soCnpj.Cnpj = QStringLiteral("111");
    EXPECT_FALSE(ctr.VerificaExiste(soCnpj));
}

TEST_F(Cadastros, ClientesDeUmContadorPorId)
{
    contador(QStringLiteral("AAA"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("A"), QStringLiteral("A"));
    contador(QStringLiteral("BBB"), QStringLiteral("x"), QStringLiteral("N"), QStringLiteral("N"),
             QStringLiteral("B"), QStringLiteral("B"));
    sql(QStringLiteral("insert into clientes (cnpj, cnpj_contador, razao) values "
                       "('1', 'AAA', 'Z'), ('2', 'BBB', 'Y'), ('3', 'AAA', 'M')"));
    TDataSet ds;
    // The argument is the accountant's id; the clients listed are those whose cnpj_contador is
    // that accountant's CNPJ, ordered by legal name, so AAA's clients come back as M then Z.
    ASSERT_TRUE(TCtrClientes().BuscarListaClientes_Contador(1, ds));
    EXPECT_EQ(coluna(ds, QStringLiteral("razao")), QStringList({QStringLiteral("M"), QStringLiteral("Z")}));
    // An id with no accountant is not an error: true with zero rows.
    ASSERT_TRUE(TCtrClientes().BuscarListaClientes_Contador(99, ds));
    EXPECT_EQ(ds.RecordCount(), 0);
}

// ---- staff users -------------------------------------------------------------------------------------

TEST_F(Cadastros, UsuariosCadastroELogin)
{
    TCtrUsuarios ctr;
    TUsuarios u;
    u.Nome = QStringLiteral("Gil");
    u.Gerente = QStringLiteral("S");
    u.Senha = QStringLiteral("abc");
    // The object is reused for the second insert; only Nome, Gerente and Senha are changed between
    // the two calls. With identities restarted, Gil gets id 1 and Lia id 2.
    ASSERT_TRUE(ctr.inserirUsuarios(u));
    u.Nome = QStringLiteral("Lia");
    u.Gerente = QStringLiteral("N");
    u.Senha = QStringLiteral("def");
    ASSERT_TRUE(ctr.inserirUsuarios(u));

    // Login goes by Id when one is given (id 1 with an empty name works) and by name otherwise. Id
    // 2 with Gil's password fails, as does Gil's name with Lia's password and a quoted name.
    const struct {
        int id;
        const char *nome;
        const char *senha;
        bool ok;
        const char *nomeLido;
    } casos[] = {{1, "", "abc", true, "Gil"},
                 {0, "Lia", "def", true, "Lia"},
                 {2, "", "abc", false, ""},
                 {0, "Gil", "def", false, ""},
                 {0, "' or ''='", "x", false, ""}};
    for (const auto &caso : casos) {
        TUsuarios l;
        l.Id = caso.id;
        l.Nome = QString::fromUtf8(caso.nome);
        l.Senha = QString::fromUtf8(caso.senha);
        EXPECT_EQ(ctr.Login(l), caso.ok) << caso.id << caso.nome;
        if (caso.ok) {
            EXPECT_EQ(l.Nome, QString::fromUtf8(caso.nomeLido));
            // On success the typed password is replaced by the stored hash, as in the accountant
            // login.
            EXPECT_EQ(l.Senha, md5(QString::fromUtf8(caso.senha)));
        }
    }

    TUsuarios e;
    e.Id = 2;
    e.Nome = QStringLiteral("Lia Souza");
    e.Gerente = QStringLiteral("S");
    e.Senha = QStringLiteral("nova");
    // An edit with a non-empty password stores its hash, which buscarUsuario then returns.
    ASSERT_TRUE(ctr.editarUsuarios(e));
    TUsuarios b;
    b.Id = 2;
    ASSERT_TRUE(ctr.buscarUsuario(b));
    EXPECT_EQ(b.Nome, QStringLiteral("Lia Souza"));
    EXPECT_EQ(b.Gerente, QStringLiteral("S"));
    EXPECT_EQ(b.Senha, md5(QStringLiteral("nova")));

    TUsuarios v;
    v.Nome = QStringLiteral("Gil");
    ASSERT_TRUE(ctr.VerificaExiste(v));
    EXPECT_EQ(v.Id, 1);
    TDataSet ds;
    ASSERT_TRUE(ctr.buscarListaUsuarios(ds));
    EXPECT_EQ(ds.RecordCount(), 2);
    // v still carries what VerificaExiste filled, yet the insert adds a new row; names are not
    // unique.
    ASSERT_TRUE(ctr.inserirUsuarios(v)); // a second "Gil"
    TUsuarios dois;
    dois.Nome = QStringLiteral("Gil");
    // With two users named Gil the name no longer identifies one row, so VerificaExiste returns
    // false.
    EXPECT_FALSE(ctr.VerificaExiste(dois));
}

// An edit without a password keeps the stored one; a removal is true only for a user that was
// there.
TEST_F(Cadastros, UsuariosEdicaoSemSenhaERemocao)
{
    sql(QStringLiteral("insert into usuarios (nome, senha, gerente) values ('Gil', md5('abc'), 'S'), "
                       "('Lia', md5('def'), 'N')"));
    TCtrUsuarios ctr;
    TUsuarios lida;
    lida.Id = 2;
    ASSERT_TRUE(ctr.buscarUsuario(lida));
    lida.Nome = QStringLiteral("Lia d'Ávila");
    lida.Gerente = QStringLiteral("S");
    // An empty Senha on edit means "keep the stored hash", so Lia can still log in with "def"
    // afterwards.
    lida.Senha.clear();
    ASSERT_TRUE(ctr.editarUsuarios(lida));
    TUsuarios entrar;
    entrar.Id = 2;
    entrar.Senha = QStringLiteral("def");
    ASSERT_TRUE(ctr.Login(entrar));
    EXPECT_EQ(entrar.Nome, QStringLiteral("Lia d'Ávila"));
    EXPECT_EQ(entrar.Gerente, QStringLiteral("S"));

    // The first removal deletes the row and returns true; removing it again, or removing an id
    // that never existed, returns false.
    EXPECT_TRUE(ctr.RemoverUsuarios(2));
    EXPECT_FALSE(ctr.RemoverUsuarios(2));
    EXPECT_FALSE(ctr.RemoverUsuarios(99));
    TDataSet ds;
    ASSERT_TRUE(ctr.buscarListaUsuarios(ds));
    ASSERT_EQ(ds.RecordCount(), 1);
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("nome")).AsString(), QStringLiteral("Gil"));
}

// ---- the login decision ----------------------------------------------------------------------------

const QString kConectar =
    QStringLiteral("Não foi possível conectar ao servidor; a senha não chegou a ser conferida.");

TEST_F(Cadastros, EntradaCadaResultadoComSuaMensagem)
{
    // The usuario field holds a 14-digit CNPJ for accountants and a short id ("1") for staff;
    // equipe tells which kind was tried.
    contasDaEntrada();
    enum class TServidor { Certo, PortaFechada, BancoInexistente };
    const struct {
        const char *usuario, *senha;
        TServidor servidor;
        TTipoEntrada tipo;
        // motivoComeca is "" when no technical reason is expected; mensagemComeca is a prefix,
        // since the messages may continue past it.
        const char *mensagemComeca; // nullptr: no message
        const char *motivoComeca;
        bool equipe;
    } casos[] = {
        {"11222333000181", "certa", TServidor::Certo, TTipoEntrada::Entrou, nullptr, "", false},
        {"11222333000181", "errada", TServidor::Certo, TTipoEntrada::LoginInvalido, "Login inválido!", "",
         false},
        {"55666777000100", "certa", TServidor::Certo, TTipoEntrada::LoginInvalido, "Login inválido!", "",
         false},
        {"1", "abc", TServidor::Certo, TTipoEntrada::Entrou, nullptr, "", true},
        {"1", "def", TServidor::Certo, TTipoEntrada::LoginInvalido, "Login inválido!", "", true},
        {"11222333000181", "", TServidor::Certo, TTipoEntrada::DadosInvalidos, "Dados inválidos", "", false},
        {"99888777000166", "qualquer", TServidor::Certo, TTipoEntrada::SenhaRedefinida,
         "A senha deste login foi redefinida", "", false},
        {"11222333000181", "certa", TServidor::PortaFechada, TTipoEntrada::ServidorInacessivel,
         "Não foi possível conectar ao servidor; a senha não chegou a ser conferida. Verifique a rede",
         "HostName não encontrado", false},
        {"11222333000181", "errada", TServidor::PortaFechada, TTipoEntrada::ServidorInacessivel,
         "Não foi possível conectar ao servidor", "HostName não encontrado", false},
        {"1", "abc", TServidor::PortaFechada, TTipoEntrada::ServidorInacessivel,
         "Não foi possível conectar ao servidor", "HostName não encontrado", true},
        {"11222333000181", "certa", TServidor::BancoInexistente, TTipoEntrada::ErroConexao,
         "Não foi possível conectar ao servidor", "DataBase Name não Existe", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.usuario) + " " + c.senha + " " + std::to_string(int(c.servidor)));
        // Re-pointing every case undoes the port or database name changed by the previous one.
        banco->ApontarImplantacao();
        if (c.servidor == TServidor::PortaFechada) Implantacao().servidorPorta = PortaFechada();
        if (c.servidor == TServidor::BancoInexistente)
            Implantacao().servidorBanco = QStringLiteral("nao_existe");
        // A fresh connection per case, so one case's failed or open connection cannot carry into
        // the next.
        TConexao con;
        const TResultadoEntrada r = Entrar(QString::fromUtf8(c.usuario), QString::fromUtf8(c.senha), con);
        EXPECT_EQ(r.tipo, c.tipo);
        EXPECT_EQ(r.equipe, c.equipe);
        const QString esperada = c.mensagemComeca ? QString::fromUtf8(c.mensagemComeca) : QString();
        // The message is empty exactly when the case expects none; otherwise only its beginning is
        // compared.
        EXPECT_EQ(r.mensagem.isEmpty(), esperada.isEmpty()) << r.mensagem.toStdString();
        if (!esperada.isEmpty()) {
            EXPECT_TRUE(r.mensagem.startsWith(esperada)) << r.mensagem.toStdString();
        }
        if (*c.motivoComeca) {
            EXPECT_TRUE(r.motivo.startsWith(QString::fromUtf8(c.motivoComeca))) << r.motivo.toStdString();
        }
        // The reason is empty exactly when the case expects none.
        EXPECT_EQ(r.motivo.isEmpty(), !*c.motivoComeca) << r.motivo.toStdString();
        if (!r.motivo.isEmpty()) {
            // The reason is on the message's second line, with line breaks the user can read.
            EXPECT_TRUE(r.mensagem.contains(QLatin1Char('\n') + QString(r.motivo).replace('\r', '\n')));
        }
        // Whatever the outcome, the typed password never appears in the message shown.
        if (*c.senha) {
            EXPECT_FALSE(r.mensagem.contains(QString::fromUtf8(c.senha))) << "no password shown";
        }
        if (c.tipo == TTipoEntrada::Entrou && c.equipe) {
            EXPECT_EQ(r.usuario.Nome, QStringLiteral("Gil"));
        }
        if (c.tipo == TTipoEntrada::Entrou && !c.equipe) {
            EXPECT_EQ(r.contador.Razao, QStringLiteral("ESCRITORIO"));
        }
    }
    // The reset account kept its password until a new one comes as such.
    EXPECT_EQ(senhaGravada("99888777000166"), QStringLiteral("S"));
}

TEST_F(Cadastros, EntradaSenhaNovaDaContaRedefinidaEntraEFicaGravada)
{
    contasDaEntrada();
    TConexao con;
    // Without the fourth argument a reset account only reports SenhaRedefinida and stores nothing.
    EXPECT_EQ(Entrar(QStringLiteral("99888777000166"), QStringLiteral("nova"), con).tipo,
              TTipoEntrada::SenhaRedefinida);
    // With it set to true the typed password is accepted as the new one: the login succeeds and
    // its hash is stored, so senhaGravada turns to "N".
    const TResultadoEntrada r = Entrar(QStringLiteral("99888777000166"), QStringLiteral("nova"), con, true);
    EXPECT_EQ(r.tipo, TTipoEntrada::Entrou);
    EXPECT_EQ(r.contador.Razao, QStringLiteral("NOVO"));
    EXPECT_EQ(senhaGravada("99888777000166"), QStringLiteral("N"));
    // From now on it is an ordinary account.
    EXPECT_EQ(Entrar(QStringLiteral("99888777000166"), QStringLiteral("nova"), con).tipo,
              TTipoEntrada::Entrou);
    EXPECT_EQ(Entrar(QStringLiteral("99888777000166"), QStringLiteral("antiga"), con).tipo,
              TTipoEntrada::LoginInvalido);
}

TEST_F(Cadastros, EntradaContadorSoPelaLinhaDeComando)
{
    contasDaEntrada();
    // A short user is a staff id for the window, an accountant's login (none) for the command line.
    TConexao con;
    EXPECT_EQ(Entrar(QStringLiteral("1"), QStringLiteral("abc"), con).tipo, TTipoEntrada::Entrou);
    // EntrarContador always treats the user as an accountant's CNPJ, so "1" finds no accountant
    // and equipe stays false.
    const TResultadoEntrada r = EntrarContador(QStringLiteral("1"), QStringLiteral("abc"), con);
    EXPECT_EQ(r.tipo, TTipoEntrada::LoginInvalido);
    EXPECT_FALSE(r.equipe);
    EXPECT_EQ(EntrarContador(QStringLiteral("11222333000181"), QStringLiteral("certa"), con).tipo,
              TTipoEntrada::Entrou);
}

// ---- passwords on the wire ---------------------------------------------------------------------------

// Every statement that carries a password, run with the server logging every statement (and the
// failed one with its text): the clear password reaches neither the server's log nor the error
// log; what is stored is still md5 hex of the typed text, as the server's own md5() computes it.
TEST_F(Cadastros, SenhaEmClaroNuncaChegaAoLogDoServidor)
{
    const QString logServidor = banco->Dados().pasta + QStringLiteral("/servidor.log");
    // The log's current size marks where this test's entries start; only the part after it is read
    // below.
    const qint64 inicio = QFileInfo(logServidor).size();
    // Set on the database, log_statement applies to sessions opened from now on; each controller
    // call opens its own connection, so all of them are logged.
    sql(QStringLiteral("alter database \"%1\" set log_statement = 'all'").arg(banco->Nome()));
    // A random base-36 suffix makes every password unique to this run, so a match in the log can
    // only come from this test; the suffix alone is searched for too.
    const QString sufixo = QString::number(QRandomGenerator::global()->generate64(), 36);
    const QString senhaContador = QStringLiteral("Cl4ra-ção-") + sufixo;
    const QString senhaErrada = QStringLiteral("Errada-") + sufixo;
    // This password has an apostrophe, so the search below also covers it written with the quote
    // doubled, as in an SQL literal.
    const QString senhaNova = QStringLiteral("N0va'x-") + sufixo;
    const QString senhaUsuario = QStringLiteral("Equipe-") + sufixo;
    const QString senhaUsuarioNova = QStringLiteral("Equipe2-") + sufixo;

    TCtrContadores ctr;
    TContadores c;
    c.Razao = QStringLiteral("ESCRITORIO");
    c.Cnpj = QStringLiteral("11222333000181");
    c.Senha = senhaContador;
    ASSERT_TRUE(ctr.inserirContadores(c));
    // The failed insert puts the statement and the constraint's name in the server log and the
    // statement in the client's error log, both of which are searched for the password.
    EXPECT_FALSE(ctr.inserirContadores(c)); // the same CNPJ: a failed statement, logged by both sides
    TContadores login;
    login.Cnpj = c.Cnpj;
    login.Senha = senhaErrada;
    EXPECT_FALSE(ctr.Login(login));
    login.Senha = senhaContador;
    ASSERT_TRUE(ctr.Login(login));
    EXPECT_EQ(login.Senha, md5(senhaContador)); // the stored hash came back
    // A reset, then the first login with the new password (the accountant's edit).
    ASSERT_TRUE(ctr.ResetarSenha(login));
    {
        TConexao con;
        EXPECT_EQ(Entrar(c.Cnpj, senhaNova, con, true).tipo, TTipoEntrada::Entrou);
    }

    TCtrUsuarios usuarios;
    TUsuarios u;
    u.Nome = QStringLiteral("Ana");
    u.Gerente = QStringLiteral("N");
    u.Senha = senhaUsuario;
    ASSERT_TRUE(usuarios.inserirUsuarios(u));
    ASSERT_TRUE(usuarios.Login(u));
    u.Senha = senhaUsuarioNova;
    ASSERT_TRUE(usuarios.editarUsuarios(u));
    {
        TConexao con;
        EXPECT_EQ(Entrar(QString::number(u.Id), senhaUsuarioNova, con).tipo, TTipoEntrada::Entrou);
    }
    // The setting is reset before reading, so the database goes back to normal logging.
    sql(QStringLiteral("alter database \"%1\" reset log_statement").arg(banco->Nome()));

    QFile f(logServidor);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << logServidor.toStdString();
    // Skips what the log held before this test, so older runs' entries are not searched.
    f.seek(inicio);
    const QString log = QString::fromUtf8(f.readAll());
    // The statements were logged, the failed one with its text...
    EXPECT_TRUE(log.contains(QStringLiteral("insert into contadores"))) << log.right(2000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("contadores_cnpj_unico"))) << log.right(2000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("senha  = $1"))) << log.right(2000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("update usuarios"))) << log.right(2000).toStdString();
    // ... and no password in them, in any quoting.
    QFile erros(QDir::current().filePath(QStringLiteral("logErroConexao.txt")));
    ASSERT_TRUE(erros.open(QIODevice::ReadOnly));
    const QString logErros = QString::fromUtf8(erros.readAll());
    // Checks that the client's error log recorded the SQL of a failed statement, so the searches
    // below look at real entries.
    EXPECT_TRUE(logErros.contains(QStringLiteral("[2] SQL:"))) << logErros.toStdString();
    for (const QString &senha : {senhaContador, senhaErrada, senhaNova, senhaUsuario, senhaUsuarioNova}) {
        QString dobrada = senha;
        dobrada.replace(QLatin1Char('\''), QStringLiteral("''"));
        // Each password is searched as typed, with its apostrophes doubled, and by its random
        // suffix alone, in both logs.
        for (const QString &forma : {senha, dobrada, sufixo}) {
            EXPECT_FALSE(log.contains(forma)) << forma.toStdString();
            EXPECT_FALSE(logErros.contains(forma)) << forma.toStdString();
        }
    }

    // Stored as the server's md5() of the typed text: other systems reading the table still match.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from contadores where senha = md5(%1)")
                        .arg(QuotedStr(senhaNova))),
              QStringLiteral("1"));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from usuarios where senha = md5(%1)")
                        .arg(QuotedStr(senhaUsuarioNova))),
              QStringLiteral("1"));
}

} // namespace
