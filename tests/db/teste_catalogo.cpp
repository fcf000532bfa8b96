// Catalog and maintenance queries of TConexao against the test server.
#include "uAmbienteConexao.h"

#include <QDate>
#include <QRegularExpression>

namespace
{

class Catalogo : public AmbienteConexao
{
protected:
    // As the cluster's superuser (data_directory is not for everyone).
    std::unique_ptr<TConexao> superusuario() const
    {
        auto c = conectada();
        c->DesConectar();
        c->UserName = banco->Dados().superusuario;
        c->Password = banco->Dados().senhaSuperusuario;
        c->AtualizarParametros();
        EXPECT_TRUE(c->Conectar()) << c->Msg.toStdString();
        return c;
    }

    QString tipoColuna(TConexao &c, const QString &tabela, const QString &coluna) const
    {
        TDataSet ds;
        c.ExeSQLProvider("select data_type || coalesce('(' || character_maximum_length || ')', '') ||"
                         " coalesce('(' || numeric_precision || ',' || numeric_scale || ')', '')"
                         " from information_schema.columns where table_name = " +
                             TConexao::QuotedStr(tabela) +
                             " and column_name = " + TConexao::QuotedStr(coluna),
                         ds);
        if (ds.IsEmpty()) return "<nenhuma>";
        ds.First();
        return ds.Field(0).AsString();
    }
};

TEST_F(Catalogo, RelogioDoServidor)
{
    auto c = conectada();
    EXPECT_EQ(c->getData(), QDate::currentDate().toString("dd/MM/yyyy"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(c->getHora()).hasMatch())
        << c->getHora().toStdString();
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$").match(c->getDataHora()).hasMatch());
}

TEST_F(Catalogo, BancoETabelas)
{
    auto c = conectada();
    EXPECT_GT(c->getDataBaseOID(banco->Nome()), 0);
    EXPECT_EQ(c->getDataBaseOID("nao_existe_x"), 0);
    EXPECT_TRUE(c->getDataBaseSize(banco->Nome()).contains("B"))
        << c->getDataBaseSize(banco->Nome()).toStdString();
    ASSERT_TRUE(
        c->ExeSQLQuery("create table cat_linhas (a integer); insert into cat_linhas values (1), (2), (3)"))
        << c->Msg.toStdString();
    EXPECT_EQ(c->getLinhasTabela("cat_linhas"), 3);
    EXPECT_EQ(c->getLinhasTabela("public.cat_linhas"), 3);
    const QRegularExpression tamanho("^\\d+ (bytes|kB)$");
    EXPECT_TRUE(tamanho.match(c->getTableSizeOnDisk("cat_linhas")).hasMatch());
    EXPECT_TRUE(tamanho.match(c->getTableSizeOnDiskNoIndex("cat_linhas")).hasMatch());
    EXPECT_EQ(c->getTableSizeOnDiskNoIndex("nao_tem_x"), ""); // failure value
    EXPECT_TRUE(superusuario()->getPathDataBase().startsWith(banco->Dados().pasta))
        << superusuario()->getPathDataBase().toStdString();

    TDataSet tabelas;
    c->Schema = "public";
    c->getListTable(&tabelas);
    QStringList nomes;
    for (tabelas.First(); !tabelas.Eof(); tabelas.Next())
        nomes << tabelas.FieldByName("table_name").AsString();
    EXPECT_TRUE(nomes.contains("cat_linhas") && nomes.contains("clientes")) << nomes.join(",").toStdString();
    c->getListTable(nullptr); // nothing happens

    TDataSet sessoes;
    c->getListUserConnected(&sessoes);
    EXPECT_GE(sessoes.RecordCount(), 1);
    EXPECT_EQ(sessoes.FieldNames().mid(0, 4), QStringList({"database", "usuario", "ip", "porta"}));
}

TEST_F(Catalogo, LinhasDeTabelaAusenteOuNomeInseguro)
{
    auto c = conectada();
    EXPECT_EQ(c->getLinhasTabela("tabela_que_nao_existe"), -1);
    const QString log = linhasLog().join("\n");
    EXPECT_TRUE(log.contains("SELECT count(*) as linhas FROM tabela_que_nao_existe")) << log.toStdString();
    EXPECT_TRUE(log.contains("Mensagem de erro")) << log.toStdString();
    EXPECT_EQ(c->getLinhasTabela("usuarios; drop table usuarios"), -1);
    EXPECT_TRUE(c->verificaTabelaExiste("usuarios"));
}

TEST_F(Catalogo, ExistenciaDeTabelaECampo)
{
    auto c = conectada();
    EXPECT_TRUE(c->verificaTabelaExiste("clientes"));
    EXPECT_FALSE(c->verificaTabelaExiste("CLIENTES")); // names are compared as stored
    EXPECT_FALSE(c->verificaTabelaExiste("nao_tem"));
    EXPECT_FALSE(c->verificaTabelaExiste("x' or '1'='1"));
    EXPECT_TRUE(c->verificaCampoExiste("cnpj", "clientes"));
    EXPECT_FALSE(c->verificaCampoExiste("nao_tem", "clientes"));
}

TEST_F(Catalogo, CriarColuna)
{
    auto c = conectada();
    ASSERT_TRUE(c->ExeSQLQuery("create table cat_col (a integer)"));
    EXPECT_TRUE(c->criarColuna("cat_col", "obs", "varchar", "60", "0")) << c->Msg.toStdString();
    EXPECT_EQ(tipoColuna(*c, "cat_col", "obs"), "character varying(60)");
    EXPECT_TRUE(c->criarColuna("cat_col", "nf_id", "integer", "", "0"));
    EXPECT_EQ(tipoColuna(*c, "cat_col", "nf_id"), "integer(32,0)");
    EXPECT_TRUE(c->criarColuna("cat_col", "valor", "numeric", "12", "2"));
    EXPECT_EQ(tipoColuna(*c, "cat_col", "valor"), "numeric(12,2)");
    EXPECT_FALSE(c->criarColuna("cat_col", "obs", "varchar", "60", "0")); // exists already

    // Names and sizes that would change the statement are refused before it runs.
    EXPECT_FALSE(c->criarColuna("cat_col; drop table usuarios", "x", "integer", "", ""));
    EXPECT_FALSE(c->criarColuna("cat_col", "y", "varchar", "60); drop table usuarios; --", ""));
    EXPECT_FALSE(c->criarColuna("cat_col", "z", "integer; drop table usuarios", "", ""));
    EXPECT_TRUE(c->verificaTabelaExiste("usuarios"));
    EXPECT_FALSE(c->verificaCampoExiste("y", "cat_col"));
}

TEST_F(Catalogo, SemConexaoDevolveOValorDeFalha)
{
    TConexao c;
    banco->ApontarConexao(c);
    c.Port = "1"; // nothing listens there
    c.AtualizarParametros();
    EXPECT_EQ(c.getData(), "");
    EXPECT_EQ(c.getLinhasTabela("clientes"), -1);
    EXPECT_EQ(c.getDataBaseOID(banco->Nome()), 0);
    EXPECT_FALSE(c.verificaTabelaExiste("clientes"));
    EXPECT_FALSE(c.criarColuna("clientes", "w", "integer", "", ""));
    TDataSet ds;
    ds.AddField("x", TTipoCampo::Integer);
    ds.CreateDataSet();
    ds.AppendRow({1});
    c.getListTable(&ds);
    EXPECT_EQ(ds.RecordCount(), 1); // untouched
}

TEST_F(Catalogo, CopiaDeSegurancaComOProgramaDoServidor)
{
    ASSERT_FALSE(TConexao::ProgramaDump().isEmpty());
    const QString erro = ServidorPgTeste::Instancia().Executar("postgres", "create database \"NewOrvo\"");
    ASSERT_TRUE(erro.isEmpty() || erro.contains("already exists")) << erro.toStdString();
    auto c = conectada();
    QProcess *p = c->BackupDataBase();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0);
    const QDir pasta(programa.filePath("backup"));
    const QStringList arquivos = pasta.entryList(QDir::Files);
    ASSERT_EQ(arquivos.size(), 1) << arquivos.join(",").toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}\\.bkp$").match(arquivos[0]).hasMatch())
        << arquivos[0].toStdString();
    QFile f(pasta.filePath(arquivos[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(5), QByteArray("PGDMP")); // the dump tool's custom format
    ServidorPgTeste::Instancia().Executar("postgres", "drop database \"NewOrvo\"");
}

} // namespace
