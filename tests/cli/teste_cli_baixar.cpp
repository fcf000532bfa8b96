// zuvo baixar against the test server: login, one client's batch marked, wrong password, usage.
#include "uPortaFechada.h"
#include "uServidorPgTeste.h"
#include "uZuvoNoServidor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Result of one child run: exit code plus stdout and stderr decoded as UTF-8. codigo stays -1 only
// until rodar fills it in.
struct Execucao {
    int codigo = -1;
    QString saida, erro;
};

class CliBaixar : public ::testing::Test
{
protected:
    // Every test starts from accountant '999' with password md5('s3gredo') and one client whose
    // table holds seven pending rows. For example, g = 3 gives name '3.xml', content
    // base64('doc3'), competencia '2021/03' and data_emi 2021-03-04. Executar returns an empty
    // string on success, so each statement is asserted against QString().
    void SetUp() override
    {
        ASSERT_TRUE(banco.Ok()) << banco.Erro().toStdString();
        ASSERT_TRUE(pasta.isValid());
        // The tests run this copied program, so an empty path means none of them can start.
        programa = CopiarZuvoComConfig(pasta);
        ASSERT_FALSE(programa.isEmpty());
        // Destination folder passed as --pasta; the program writes its client/type/month tree
        // beneath it.
        QDir().mkpath(pasta.filePath("XML"));
        // The order matters: the client table must exist before rows go into it. The grant comes
        // last because GRANT ON ALL TABLES only covers tables that already exist, and the server's
        // login user needs the client table it just made.
        for (const QString &sql :
             {QStringLiteral(
                  "insert into contadores (razao, cnpj, senha) values ('ESCRITORIO', '999', md5('s3gredo'))"),
              QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('CLIENTE', "
                             "'11222333000181', '999')"),
              QStringLiteral("select zvp_cria_tabela_cliente('11222333000181', true)"),
              QStringLiteral(
                  "insert into arquivos_xml_11222333000181 (tipo, emissao, nome, arquivo, competencia, "
                  "data_emi) select '1', 'P', g || '.xml', encode(('doc' || g)::bytea, 'base64'), "
                  "'2021/03', date '2021-03-01' + g from generate_series(1, 7) g"),
              QStringLiteral("grant all on all tables in schema public to %1").arg(banco.Dados().usuario)})
            ASSERT_EQ(banco.Executar(sql), QString()) << sql.toStdString();
    }

    // trocas: environment values that replace the test server's (a closed port, another database).
    Execucao rodar(const QStringList &args, const QString &senha, const QHash<QString, QString> &trocas = {})
    {
        // The environment comes from AmbienteZuvo, and trocas then override single keys, so a case
        // can break only the port or only the database name.
        QProcess p;
        QProcessEnvironment env = AmbienteZuvo(banco, senha);
        for (auto t = trocas.cbegin(); t != trocas.cend(); ++t)
            env.insert(t.key(), t.value());
        p.setProcessEnvironment(env);
        // Relative paths the program resolves land in the temporary folder, next to the copied
        // program.
        p.setWorkingDirectory(pasta.path());
        // Every call is prefixed with the "baixar" subcommand, so callers pass only its options.
        p.start(programa, QStringList{"baixar"} + args);
        // Waits up to two minutes. Whatever exit code and output exist at that point are returned.
        p.waitForFinished(120000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Test server database named for this suite; SetUp fails the test if it is not Ok().
    BancoPgTeste banco{QStringLiteral("cli_baixar")};
    QTemporaryDir pasta;
    QString programa;
};

// Runs one client for one month and checks the counts, one written file, that every row was marked
// and that a repeat run finds nothing.
TEST_F(CliBaixar, UmClienteBaixadoEMarcado)
{
    const Execucao e = rodar({"--usuario", "999", "--cliente", "11222333000181", "--competencia", "2021/03",
                              "--pasta", pasta.filePath("XML")},
                             "s3gredo");
    EXPECT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_TRUE(e.saida.contains("Documentos: 7")) << e.saida.toStdString();
    EXPECT_TRUE(e.saida.contains("Marcados como recebidos: 7")) << e.saida.toStdString();
    // '2021/03' becomes the folder '2021-03', tipo '1' lands under NFE, and the file holds the
    // decoded base64 content ('doc3' for row 3).
    QFile f(pasta.filePath("XML/11222333000181/NFE/2021-03/3.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "doc3");
    // The DO block raises only if some row still has data_contador null, so an empty result means
    // all seven were marked.
    EXPECT_EQ(
        banco.Executar("do $$ begin if (select count(*) from arquivos_xml_11222333000181 where data_contador "
                       "is null) <> 0 then raise exception 'pendentes'; end if; end $$"),
        QString());
    // Nothing pending any more: a second run has nothing to do and still succeeds.
    const Execucao de_novo = rodar({"--usuario", "999", "--cliente", "11222333000181", "--competencia",
                                    "2021/03", "--pasta", pasta.filePath("XML")},
                                   "s3gredo");
    EXPECT_EQ(de_novo.codigo, 0);
    EXPECT_TRUE(de_novo.saida.contains("Documentos: 0")) << de_novo.saida.toStdString();
}

// Covers a client table created without nf_id: baixar must add that column and still download and
// mark every row.
TEST_F(CliBaixar, ClienteDeTabelaSemNfIdGanhaAColunaEEBaixado)
{
    // Client-side systems may create a table without nf_id; the document lists read it.
    for (const QString &sql :
         {QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('SEM NF_ID', "
                         "'44555666000177', '999')"),
          QStringLiteral("select zvp_cria_tabela_cliente('44555666000177', false)"),
          QStringLiteral("alter table arquivos_xml_44555666000177 owner to %1").arg(banco.Dados().usuario),
          QStringLiteral(
              "insert into arquivos_xml_44555666000177 (tipo, emissao, nome, arquivo, competencia, "
              "data_emi) select '1', 'P', 'n' || g || '.xml', encode(('sem' || g)::bytea, 'base64'), "
              "'2021/03', date '2021-03-01' + g from generate_series(1, 4) g")})
        ASSERT_EQ(banco.Executar(sql), QString()) << sql.toStdString();
    // A non-empty error here proves the column is really missing before the run.
    ASSERT_NE(banco.Executar("select nf_id from arquivos_xml_44555666000177"), QString());

    // The table was handed to the server user with ALTER OWNER above, since PostgreSQL lets only
    // the owner alter a table.
    const Execucao e = rodar({"--usuario", "999", "--cliente", "44555666000177", "--competencia", "2021/03",
                              "--pasta", pasta.filePath("XML")},
                             "s3gredo");
    EXPECT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_TRUE(e.saida.contains("Documentos: 4")) << e.saida.toStdString();
    EXPECT_TRUE(e.saida.contains("Marcados como recebidos: 4")) << e.saida.toStdString();
    QFile f(pasta.filePath("XML/44555666000177/NFE/2021-03/n2.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "sem2");
    // The same select now succeeds, so the run added nf_id.
    EXPECT_EQ(banco.Executar("select nf_id from arquivos_xml_44555666000177"), QString());
    EXPECT_EQ(banco.Executar("do $$ begin if (select count(*) from arquivos_xml_44555666000177 where "
                             "data_contador is null) <> 0 then raise exception 'pendentes'; end if; end $$"),
              QString());
}

// The login tells a server that is down or a connection that fails from a wrong password, and
// an account whose password was reset takes no password from the command line.
TEST_F(CliBaixar, LoginDizPorQueNaoEntrou)
{
    // Account '888' has reset_senha 'S', which the last-but-one case below relies on.
    ASSERT_EQ(banco.Executar("insert into contadores (razao, cnpj, senha, reset_senha) values ('REDEFINIDO', "
                             "'888', md5('antiga'), 'S')"),
              QString());
    // Shared prefix of every connection-failure message; each such case also names the specific
    // cause.
    const QString conectar = QStringLiteral("Não foi possível conectar ao servidor");
    // Each case gives a user, a password, environment overrides and the fragments stderr must
    // contain. A closed port is tried with both the right and a wrong password, so the connection
    // error must win over the password check. The password " " is expected to be rejected as
    // invalid data.
    const struct {
        const char *usuario, *senha;
        QHash<QString, QString> trocas;
        QStringList contem;
    } casos[] = {
        {"999", "errada", {}, {QStringLiteral("Login inválido!")}},
        {"55666777000100", "s3gredo", {}, {QStringLiteral("Login inválido!")}},
        {"999",
         "s3gredo",
         {{"ZUVO_DB_PORTA", PortaFechada()}},
         {conectar, QStringLiteral("HostName não encontrado")}},
        {"999",
         "errada",
         {{"ZUVO_DB_PORTA", PortaFechada()}},
         {conectar, QStringLiteral("HostName não encontrado")}},
        {"999",
         "s3gredo",
         {{"ZUVO_DB_BANCO", "nao_existe"}},
         {conectar, QStringLiteral("DataBase Name não Existe")}},
        {"888",
         "qualquer",
         {},
         {QStringLiteral("A senha deste login foi redefinida"),
          QStringLiteral("defina a nova senha no programa")}},
        {"999", " ", {}, {QStringLiteral("Dados inválidos")}},
    };
    for (const auto &c : casos) {
        // Labels any failure with the user and password of the case that produced it.
        SCOPED_TRACE(std::string(c.usuario) + " " + c.senha);
        const Execucao e = rodar({"--usuario", c.usuario, "--cliente", "11222333000181", "--competencia",
                                  "2021/03", "--pasta", pasta.filePath("XML")},
                                 c.senha, c.trocas);
        EXPECT_EQ(e.codigo, 1);
        for (const QString &texto : c.contem)
            EXPECT_TRUE(e.erro.contains(texto)) << e.erro.toStdString();
        // When a case is not about credentials, "Login inválido!" must be absent, so a server
        // problem is never reported as a bad password.
        if (!c.contem.contains(QStringLiteral("Login inválido!"))) {
            EXPECT_FALSE(e.erro.contains("Login inválido!"));
        }
        // Every login failure leaves stdout empty: no counts are printed.
        EXPECT_TRUE(e.saida.isEmpty()) << e.saida.toStdString();
    }
    // The reset account kept its password: nothing typed here was stored.
    EXPECT_EQ(
        banco.Executar("do $$ begin if not exists (select 1 from contadores where cnpj = '888' and senha = "
                       "md5('antiga') and reset_senha = 'S') then raise exception 'trocada'; end if; end $$"),
        QString());
}

// Exit code 1 marks refusals after contacting the server (bad password, a client not linked to
// '999'). Exit code 2 marks usage errors such as --senha or a one-digit month ('2021/3').
TEST_F(CliBaixar, RecusasSenhaErradaClienteDeOutroEUso)
{
    const QStringList base = {"--usuario", "999",     "--competencia",
                              "2021/03",   "--pasta", pasta.filePath("XML")};
    Execucao e = rodar(base + QStringList{"--cliente", "11222333000181"}, "errada");
    EXPECT_EQ(e.codigo, 1);
    EXPECT_TRUE(e.erro.contains("Login inválido!")) << e.erro.toStdString();
    // '55666777000100' exists in no table, so the refusal names the client as not found.
    e = rodar(base + QStringList{"--cliente", "55666777000100"}, "s3gredo");
    EXPECT_EQ(e.codigo, 1);
    EXPECT_TRUE(e.erro.contains("não encontrado")) << e.erro.toStdString();
    e = rodar(base + QStringList{"--cliente", "11222333000181", "--senha", "x"}, "s3gredo");
    EXPECT_EQ(e.codigo, 2);
    e = rodar({"--usuario", "999", "--todos", "--competencia", "2021/3"}, "s3gredo");
    EXPECT_EQ(e.codigo, 2);

    // Usage errors, found before any login.
    const struct {
        QStringList args;
        const char *mensagem;
    } usos[] = {
        {base + QStringList{"--cliente", "11222333000181", "--senha=x"},
         "a senha não é aceita na linha de comando"},
        {base + QStringList{"--todos", "--x"}, "zuvo baixar: opção desconhecida \"--x\"."},
        {base + QStringList{"--todos=1"}, "zuvo baixar: opção desconhecida \"--todos=1\"."},
        {base + QStringList{"--todos", "extra"}, "zuvo baixar: opção desconhecida \"extra\"."},
        {base + QStringList{"--todos", "--cliente"}, "zuvo baixar: falta o valor da opção --cliente."},
        {base + QStringList{"--cliente", ""}, "zuvo baixar: falta o valor da opção --cliente."},
    };
    // Each usage error must exit 2, print its exact message and follow it with the usage text.
    for (const auto &u : usos) {
        e = rodar(u.args, "s3gredo");
        EXPECT_EQ(e.codigo, 2) << u.mensagem;
        EXPECT_TRUE(e.erro.contains(QString::fromUtf8(u.mensagem))) << e.erro.toStdString();
        EXPECT_TRUE(e.erro.contains("Uso: zuvo baixar")) << e.erro.toStdString();
    }
}

TEST_F(CliBaixar, TodosOsClientesSemMarcar)
{
    const Execucao e =
        rodar({"--usuario", "999", "--todos", "--competencia", "2021/03", "--pasta", pasta.filePath("XML")},
              "s3gredo");
    EXPECT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_TRUE(e.saida.contains("Clientes: 1")) << e.saida.toStdString();
    EXPECT_TRUE(e.saida.contains("Arquivos gravados: 7")) << e.saida.toStdString();
    EXPECT_TRUE(e.saida.contains("Marcados como recebidos: 0")) << e.saida.toStdString();
}

} // namespace
