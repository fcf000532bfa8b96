// Catalog and maintenance queries against the test server.
#include "uAmbienteConexao.h"

#include "db/uCatalogo.h"
#include "platform/uShell.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace
{

// Fixture with two helpers on top of AmbienteConexao. One reopens the connection with the cluster
// superuser's credentials. The other reads a column's type back from information_schema, so the
// tests can check what criarColuna really created.
class Catalogo : public AmbienteConexao
{
protected:
    // As the cluster's superuser (data_directory is not for everyone).
    std::unique_ptr<TConexao> superusuario() const
    {
        // Starts from the ordinary test connection and closes it first. The new user name and
        // password only take effect once AtualizarParametros rebuilds the parameters and Conectar
        // opens again.
        auto c = conectada();
        c->DesConectar();
        c->UserName = banco->Dados().superusuario;
        c->Password = banco->Dados().senhaSuperusuario;
        c->AtualizarParametros();
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void. A failed login still returns the connection, and this line shows the
        // driver message.
        EXPECT_TRUE(c->Conectar()) << c->Msg.toStdString();
        return c;
    }

    QString tipoColuna(TConexao &c, const QString &tabela, const QString &coluna) const
    {
        TDataSet ds;
        // Builds one string such as "character varying(60)" or "numeric(12,2)". Each coalesce
        // drops its parenthesised part when the length or precision is null, so a varchar gets
        // only its length and an integer gets precision and scale: "integer(32,0)".
        c.ExeSQLProvider("select data_type || coalesce('(' || character_maximum_length || ')', '') ||"
                         " coalesce('(' || numeric_precision || ',' || numeric_scale || ')', '')"
                         " from information_schema.columns where table_name = " +
                             QuotedStr(tabela) + " and column_name = " + QuotedStr(coluna),
                         ds);
        // A placeholder that no real type text equals, so a column that was never created fails
        // the comparison.
        if (ds.IsEmpty()) return "<nenhuma>";
        ds.First();
        return ds.Field(0).AsString();
    }
};

TEST_F(Catalogo, RelogioDoServidor)
{
    auto c = conectada();
    // Compares the server's date with the local one in the dd/MM/yyyy form getData returns. For
    // the time and the date-time, only the shape is checked, since the two clocks may differ by
    // seconds.
    EXPECT_EQ(getData(*c), QDate::currentDate().toString("dd/MM/yyyy"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(getHora(*c)).hasMatch())
        << getHora(*c).toStdString();
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$").match(getDataHora(*c)).hasMatch());
}

TEST_F(Catalogo, BancoETabelas)
{
    auto c = conectada();
    EXPECT_GT(getDataBaseOID(*c, banco->Nome()), 0);
    // An unknown database gives 0, the same value the disconnected test expects, so 0 stands for
    // both "not found" and "failed".
    EXPECT_EQ(getDataBaseOID(*c, "nao_existe_x"), 0);
    // Only checks for the unit letter, which a size given in bytes, kB or MB always carries.
    EXPECT_TRUE(getDataBaseSize(*c, banco->Nome()).contains("B"))
        << getDataBaseSize(*c, banco->Nome()).toStdString();
    ASSERT_TRUE(
        c->ExeSQLQuery("create table cat_linhas (a integer); insert into cat_linhas values (1), (2), (3)"))
        << c->Msg.toStdString();
    EXPECT_EQ(getLinhasTabela(*c, "cat_linhas"), 3);
    // A schema-qualified name counts the same three rows as the bare one.
    EXPECT_EQ(getLinhasTabela(*c, "public.cat_linhas"), 3);
    const QRegularExpression tamanho("^\\d+ (bytes|kB)$");
    EXPECT_TRUE(tamanho.match(getTableSizeOnDisk(*c, "cat_linhas")).hasMatch());
    EXPECT_TRUE(tamanho.match(getTableSizeOnDiskNoIndex(*c, "cat_linhas")).hasMatch());
    EXPECT_EQ(getTableSizeOnDiskNoIndex(*c, "nao_tem_x"), ""); // failure value
    // getPathDataBase is called on a superuser connection, and its answer must lie under the test
    // cluster's data folder.
    EXPECT_TRUE(getPathDataBase(*superusuario()).startsWith(banco->Dados().pasta))
        << getPathDataBase(*superusuario()).toStdString();

    TDataSet tabelas;
    // getListTable lists the tables of the connection's Schema, so Schema is set before the call.
    // Both the table just created and the fixture's clientes must appear.
    c->Schema = "public";
    getListTable(*c, &tabelas);
    QStringList nomes;
    for (tabelas.First(); !tabelas.Eof(); tabelas.Next())
        nomes << tabelas.FieldByName("table_name").AsString();
    EXPECT_TRUE(nomes.contains("cat_linhas") && nomes.contains("clientes")) << nomes.join(",").toStdString();
    getListTable(*c, nullptr); // nothing happens

    TDataSet sessoes;
    getListUserConnected(*c, &sessoes);
    // At least this session itself is listed, and the first four columns are checked by name and
    // in order.
    EXPECT_GE(sessoes.RecordCount(), 1);
    EXPECT_EQ(sessoes.FieldNames().mid(0, 4), QStringList({"database", "usuario", "ip", "porta"}));
}

TEST_F(Catalogo, LinhasDeTabelaAusenteOuNomeInseguro)
{
    auto c = conectada();
    // -1 is the failure value for a missing table. The log must hold both the count statement and
    // the error text, which shows the query really reached the server and failed there.
    EXPECT_EQ(getLinhasTabela(*c, "tabela_que_nao_existe"), -1);
    const QString log = linhasLog().join("\n");
    EXPECT_TRUE(log.contains("SELECT count(*) as linhas FROM tabela_que_nao_existe")) << log.toStdString();
    EXPECT_TRUE(log.contains("Mensagem de erro")) << log.toStdString();
    // A name carrying a second statement also gives -1. The check that usuarios still exists
    // proves the drop never ran.
    EXPECT_EQ(getLinhasTabela(*c, "usuarios; drop table usuarios"), -1);
    EXPECT_TRUE(verificaTabelaExiste(*c, "usuarios"));
}

TEST_F(Catalogo, ExistenciaDeTabelaECampo)
{
    auto c = conectada();
    EXPECT_TRUE(verificaTabelaExiste(*c, "clientes"));
    EXPECT_FALSE(verificaTabelaExiste(*c, "CLIENTES")); // names are compared as stored
    EXPECT_FALSE(verificaTabelaExiste(*c, "nao_tem"));
    // A quoted condition passed as a name must not make the lookup match every table.
    EXPECT_FALSE(verificaTabelaExiste(*c, "x' or '1'='1"));
    EXPECT_TRUE(verificaCampoExiste(*c, "cnpj", "clientes"));
    EXPECT_FALSE(verificaCampoExiste(*c, "nao_tem", "clientes"));
}

TEST_F(Catalogo, VariasTabelasEUmCampoNumaConsulta)
{
    auto c = conectada();
    ASSERT_TRUE(c->ExeSQLQuery("create table cat_com (nf_id integer)"));
    ASSERT_TRUE(c->ExeSQLQuery("create table cat_sem (a integer)"));
    QHash<QString, bool> r;
    // Of the five names, only the two real tables come back. The missing table, the quoted
    // condition and the comma-joined pair are left out of the result rather than mapped to false,
    // which the full equality with esperado checks.
    ASSERT_TRUE(TabelasComCampo(*c, {"cat_com", "cat_sem", "nao_tem", "x' or '1'='1", "cat_com,usuarios"},
                                "nf_id", r))
        << c->Msg.toStdString();
    const QHash<QString, bool> esperado = {{"cat_com", true}, {"cat_sem", false}};
    EXPECT_EQ(r, esperado);
    // An empty list succeeds, and r, which still held the two earlier entries, ends up empty. So
    // the call replaces the map's contents instead of adding to them.
    EXPECT_TRUE(TabelasComCampo(*c, {}, "nf_id", r));
    EXPECT_TRUE(r.isEmpty());
}

TEST_F(Catalogo, CriarColuna)
{
    auto c = conectada();
    ASSERT_TRUE(c->ExeSQLQuery("create table cat_col (a integer)"));
    // For varchar the size argument is the length. For integer the size is empty. For numeric, the
    // size and the last argument become precision and scale, 12 and 2.
    EXPECT_TRUE(criarColuna(*c, "cat_col", "obs", "varchar", "60", "0")) << c->Msg.toStdString();
    EXPECT_EQ(tipoColuna(*c, "cat_col", "obs"), "character varying(60)");
    EXPECT_TRUE(criarColuna(*c, "cat_col", "nf_id", "integer", "", "0"));
    EXPECT_EQ(tipoColuna(*c, "cat_col", "nf_id"), "integer(32,0)");
    EXPECT_TRUE(criarColuna(*c, "cat_col", "valor", "numeric", "12", "2"));
    EXPECT_EQ(tipoColuna(*c, "cat_col", "valor"), "numeric(12,2)");
    EXPECT_FALSE(criarColuna(*c, "cat_col", "obs", "varchar", "60", "0")); // exists already

    // Names and sizes that would change the statement are refused before it runs.
    EXPECT_FALSE(criarColuna(*c, "cat_col; drop table usuarios", "x", "integer", "", ""));
    EXPECT_FALSE(criarColuna(*c, "cat_col", "y", "varchar", "60); drop table usuarios; --", ""));
    EXPECT_FALSE(criarColuna(*c, "cat_col", "z", "integer; drop table usuarios", "", ""));
    // After the three refused calls, usuarios still exists and no column y was added.
    EXPECT_TRUE(verificaTabelaExiste(*c, "usuarios"));
    EXPECT_FALSE(verificaCampoExiste(*c, "y", "cat_col"));
}

TEST_F(Catalogo, SemConexaoDevolveOValorDeFalha)
{
    // Points at the test database but at port 1, so every helper below meets a connection that
    // cannot open and must return its failure value.
    TConexao c;
    banco->ApontarConexao(c);
    c.Port = "1"; // nothing listens there
    c.AtualizarParametros();
    EXPECT_EQ(getData(c), "");
    EXPECT_EQ(getLinhasTabela(c, "clientes"), -1);
    EXPECT_EQ(getDataBaseOID(c, banco->Nome()), 0);
    EXPECT_FALSE(verificaTabelaExiste(c, "clientes"));
    EXPECT_FALSE(criarColuna(c, "clientes", "w", "integer", "", ""));
    TDataSet ds;
    ds.AddField("x", TTipoCampo::Integer);
    ds.CreateDataSet();
    // The dataset already holds one row, so the test can see that a failed getListTable leaves it
    // as it was.
    ds.AppendRow({1});
    getListTable(c, &ds);
    EXPECT_EQ(ds.RecordCount(), 1); // untouched
}

// Canonical path of the folder holding a file (the file itself may be a link).
QString pastaDe(const QString &arquivo)
{
    // Only the folder is made canonical, not the file, because the dump tool may be a link and
    // resolving the file would give the link target's folder. Canonical paths also keep
    // comparisons true when temporary folders are reached through a link.
    return QFileInfo(QFileInfo(arquivo).absolutePath()).canonicalFilePath();
}

TEST_F(Catalogo, ProgramaDumpProcuraPrimeiroAoLadoDoPrograma)
{
    const QString nome = NomeExecutavel("pg_dump");
    // Writes a bare shell script with the owner's execute bit, which is enough for ProgramaDump to
    // find it. An ASSERT inside the lambda only ends the lambda.
    const auto criar = [&nome](const QTemporaryDir &pasta) {
        QFile f(pasta.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    const QString pastaTrabalho = QFileInfo(trabalho.path()).canonicalFilePath();
    const QString pastaPrograma = QFileInfo(programa.path()).canonicalFilePath();

    // None beside the program: the one on the search path, if any.
    const QString doSistema = ProgramaDump();
    // The system may have no dump tool at all. When it has one, it must come from neither
    // temporary folder.
    if (!doSistema.isEmpty()) {
        EXPECT_NE(pastaDe(doSistema), pastaTrabalho);
        EXPECT_NE(pastaDe(doSistema), pastaPrograma);
    }
    criar(programa);
    EXPECT_EQ(pastaDe(ProgramaDump()), pastaPrograma);
    criar(trabalho); // the current directory comes first
    EXPECT_EQ(pastaDe(ProgramaDump()), pastaTrabalho);
}

TEST_F(Catalogo, CopiaDeSegurancaComOProgramaDoServidor)
{
    // The test server's own dump tool, placed in the current directory.
    const QString nome = NomeExecutavel("pg_dump");
    // The dump tool in the current folder is a link to the test server's own binary, so the backup
    // runs with a client matching the server.
    ASSERT_TRUE(QFile::link(QDir(ServidorPgTeste::Instancia().Dados().binarios).filePath(nome),
                            trabalho.filePath(nome)));
    // Confirms that ProgramaDump picks the link in the current folder before the backup starts.
    ASSERT_EQ(pastaDe(ProgramaDump()), QFileInfo(trabalho.path()).canonicalFilePath());
    const QString erro = ServidorPgTeste::Instancia().Executar("postgres", "create database \"NewOrvo\"");
    // "already exists" is accepted because a run that stopped before the drop at the end leaves
    // the database behind.
    ASSERT_TRUE(erro.isEmpty() || erro.contains("already exists")) << erro.toStdString();
    auto c = conectada();
    // BackupDataBase returns a running QProcess. The test waits up to 120000 ms for it and needs
    // exit code 0.
    QProcess *p = BackupDataBase(*c);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0);
    const QDir pasta(programa.filePath("backup"));
    const QStringList arquivos = pasta.entryList(QDir::Files);
    // Exactly one file is expected in the backup folder beside the program, named with eight
    // digits, an underscore and six digits.
    ASSERT_EQ(arquivos.size(), 1) << arquivos.join(",").toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}\\.bkp$").match(arquivos[0]).hasMatch())
        << arquivos[0].toStdString();
    QFile f(pasta.filePath(arquivos[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(5), QByteArray("PGDMP")); // the dump tool's custom format
    ServidorPgTeste::Instancia().Executar("postgres", "drop database \"NewOrvo\"");
}

} // namespace
