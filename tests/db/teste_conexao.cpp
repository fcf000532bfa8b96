// TConexao against the real test server and real SQLite files: settings, opening, statement
// execution, transactions, locks, scripts, error translation and the error log.
#include "uAmbienteConexao.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTcpServer>

#include <functional>
#include <stdexcept>
#include <vector>

namespace
{

// Marker line for the log's error blocks; each block has it twice, before and after the date line.
const QString kInicioBloco =
    QStringLiteral("{ ========================================================================= }");
// Marker line that closes each error block in the log.
const QString kFimBloco =
    QStringLiteral("{ _________________Fim do rastreamento da pilha de exceção_________________ }");

} // namespace

// ---- settings ---------------------------------------------------------------------------------------

TEST_F(AmbienteConexao, SemConfigIniFicaSemServidorENaoConecta)
{
    // With no Config.ini, the connection keeps its built-in parameters: empty server, port, user
    // and password, database postgres and schema arquivos. So Conectar must fail.
    TConexao con;
    EXPECT_EQ(con.Msg, QStringLiteral("Criando componente de conexão"));
    EXPECT_EQ(con.TipoCon, "DEFAULT");
    EXPECT_EQ(con.HostNameZBD, "127.0.0.1");
    EXPECT_EQ(con.Conn->Params,
              QStringList({"DriverID=PG", "Server=", "Port=", "Database=postgres", "CharacterSet=utf8",
                           "User_name=", "Password=", "Schema=arquivos"}));
    EXPECT_FALSE(con.Conectar());
    EXPECT_FALSE(con.Conn->Connected());
    EXPECT_FALSE(QFile::exists(arquivoLog())) << "falha de abertura não vai para o log";
}

TEST_F(AmbienteConexao, ObjetosDaConexaoPertencemAEla)
{
    // A QPointer becomes null when its QObject is destroyed, which is how the test sees the
    // dataset and the query go with the connection.
    QPointer<TDataSet> cds;
    QPointer<TQuery> qry;
    {
        TConexao con;
        cds = con.RetCDS;
        qry = con.RetQRY;
        ASSERT_TRUE(cds && qry);
        EXPECT_EQ(cds->parent(), &con);
        EXPECT_EQ(qry->parent(), &con);
        // The connection's query is wired to the connection's own driver connection and
        // transaction objects.
        EXPECT_EQ(qry->Connection, con.Conn);
        EXPECT_EQ(qry->Transaction, con.Trans);
    }
    EXPECT_TRUE(cds.isNull()); // freed with the wrapper
    EXPECT_TRUE(qry.isNull());
}

TEST_F(AmbienteConexao, ConfigIniVazioLigaOsValoresDaImplantacao)
{
    // An empty Config.ini makes every value come from Implantacao(). The host is changed before
    // the TConexao is built, because the values are read when it is built.
    criarConfigIni();
    Implantacao().servidorHost = QStringLiteral("10.1.2.3");
    TConexao con;
    EXPECT_EQ(con.DBName, "Clientes_Zuvo");
    EXPECT_EQ(con.Port, "6330");
    EXPECT_EQ(con.UserName, "zuvo");
    EXPECT_EQ(con.Schema, "postgres");
    EXPECT_EQ(con.HostName, "10.1.2.3");
    // The password is compared with the fixture's saved copy of the original deployment values.
    EXPECT_EQ(con.Password, implantacaoOriginal.servidorSenha);
    EXPECT_EQ(con.Conn->Params,
              QStringList({"DriverID=PG", "Server=10.1.2.3", "Port=6330", "Database=Clientes_Zuvo",
                           "CharacterSet=utf8", "User_name=zuvo",
                           "Password=" + implantacaoOriginal.servidorSenha, "Schema=postgres"}));
}

TEST_F(AmbienteConexao, CaminhoEmbutidoChegaAoBancoComASessaoConfigurada)
{
    criarConfigIni();
    banco->ApontarImplantacao();
    TConexao con;
    // ApontarImplantacao makes the deployment values lead to the test server, so this goes through
    // the path taken when no settings are given.
    ASSERT_TRUE(con.Conectar()) << con.Msg.toStdString();
    EXPECT_EQ(con.Msg, QStringLiteral("Conectado ao Servidor: 127.0.0.1%1").arg(banco->Dados().porta));
    EXPECT_EQ(con.TipoCon, "DEFAULT");
    TDataSet ds;
    // Reads back the session settings applied on opening. DateStyle "ISO, DMY" is why '31/12/2023'
    // parses as the 31st of December.
    ASSERT_TRUE(
        con.ExeSQLProvider("select current_database() as db, current_setting('search_path') as sp, "
                           "current_setting('DateStyle') as ds, current_setting('client_encoding') as ce, "
                           "current_setting('standard_conforming_strings') as scs, "
                           "'31/12/2023'::date as d",
                           ds))
        << con.Msg.toStdString();
    ds.First();
    EXPECT_EQ(ds.FieldByName("db").AsString(), banco->Nome());
    EXPECT_EQ(ds.FieldByName("sp").AsString(), "\"postgres\", public");
    EXPECT_EQ(ds.FieldByName("ds").AsString(), "ISO, DMY");
    EXPECT_EQ(ds.FieldByName("ce").AsString(), "UTF8");
    EXPECT_EQ(ds.FieldByName("scs").AsString(), "on");
    EXPECT_EQ(ds.FieldByName("d").AsDate(), QDate(2023, 12, 31));
}

// Values of $1, $2... travel apart from the statement: quotes stay literal, a null QString is NULL,
// the numbers say which value goes where; the same on the server and on SQLite.
TEST_F(AmbienteConexao, ParametrosVaoForaDoTexto)
{
    // The same steps run once against the server and once against a fresh SQLite connection;
    // SCOPED_TRACE tells which run a failure came from.
    for (const bool sqlite : {false, true}) {
        SCOPED_TRACE(sqlite);
        std::unique_ptr<TConexao> con;
        if (sqlite) {
            con = std::make_unique<TConexao>();
            con->LerDadosConn("SQLite");
        } else {
            con = conectada();
        }
        ASSERT_TRUE(con->ExeSQLQuery("drop table if exists parametros")) << con->Msg.toStdString();
        ASSERT_TRUE(con->ExeSQLQuery("create table parametros (a varchar(20), b varchar(20))"));
        // $2 comes first in the text, so this row stores a = "o'dois" and b = "um". The lookup by
        // b = "um" must then return "o'dois", which shows placement follows the numbers.
        ASSERT_TRUE(con->ExeSQLQuery("insert into parametros values ($2, $1)", {"um", "o'dois"}))
            << con->Msg.toStdString();
        // A null QString must arrive as NULL and the quoted condition as plain text. The count of
        // 1 below finds exactly that row by both values.
        ASSERT_TRUE(con->ExeSQLQuery("insert into parametros values ($1, $2)", {QString(), "') or ('1'='1"}));
        TDataSet ds;
        ASSERT_TRUE(con->ExeSQLProvider("select a from parametros where b = $1", {"um"}, ds))
            << con->Msg.toStdString();
        ASSERT_EQ(ds.RecordCount(), 1);
        ds.First();
        EXPECT_EQ(ds.Field(0).AsString(), "o'dois");
        ASSERT_TRUE(con->ExeSQLProvider("select count(*) as n from parametros where a is null and b = $1",
                                        {"') or ('1'='1"}, ds));
        ds.First();
        EXPECT_EQ(ds.Field(0).AsString(), "1");
        TQuery qry;
        // Values can also be set on the caller's query. This one matches no row, so no records
        // come back.
        qry.Params = {"nenhum"};
        ASSERT_TRUE(con->ExeSQLQuery("select * from parametros where b = $1", qry));
        EXPECT_EQ(qry.RecordCount(), 0);
        EXPECT_TRUE(con->ExeSQLQuery("drop table parametros"));
    }
}

TEST_F(AmbienteConexao, SQLiteUsaDadosDbNaPastaDeTrabalho)
{
    TConexao con;
    con.LerDadosConn("SQLite");
    // The SQLite file is expected in the working folder, written with native separators, and must
    // not appear beside the program.
    const QString esperado = QDir::toNativeSeparators(trabalho.path() + "/dados.db");
    EXPECT_EQ(con.TipoCon, "SQLite");
    EXPECT_EQ(con.DBName, esperado);
    EXPECT_EQ(con.Conn->Params,
              QStringList({"DriverID=SQLite", "Database=" + esperado, "CharacterSet=utf8"}));
    ASSERT_TRUE(con.Conectar()) << con.Msg.toStdString();
    EXPECT_EQ(con.Msg, "Conectado ao Servidor: ");
    // The declared types decide the field types: varchar(10) becomes a 10-long String, currency a
    // Currency, float a Float, integer a LargeInt and blob a Blob.
    ASSERT_TRUE(
        con.ExeSQLQuery("create table notas (modelo varchar(10), tot_prod currency, qtd float, n integer, "
                        "foto blob)"));
    ASSERT_TRUE(con.ExeSQLQuery("insert into notas values ('55', 1234.5, 2.5, 7, x'00ff')"));
    TDataSet ds;
    ASSERT_TRUE(con.ExeSQLProvider(" select * from notas", ds)) << con.Msg.toStdString();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldDef(0).tipo, TTipoCampo::String);
    EXPECT_EQ(ds.FieldDef(0).tamanho, 10);
    EXPECT_EQ(ds.FieldDef(1).tipo, TTipoCampo::Currency);
    EXPECT_EQ(ds.FieldDef(2).tipo, TTipoCampo::Float);
    EXPECT_EQ(ds.FieldDef(3).tipo, TTipoCampo::LargeInt);
    EXPECT_EQ(ds.FieldDef(4).tipo, TTipoCampo::Blob);
    ds.First();
    // Currency is held with four decimal places, so 1234.5 reads as 12345000.
    EXPECT_EQ(ds.FieldByName("tot_prod").AsCurrency4(), 12345000);
    EXPECT_EQ(ds.FieldByName("foto").AsBytes(), QByteArray("\x00\xff", 2));
    EXPECT_TRUE(QFileInfo::exists(esperado));
    EXPECT_FALSE(QFileInfo::exists(programa.filePath("dados.db")));
}

TEST_F(AmbienteConexao, ConectarJaAbertaNaoMexeNaMsg)
{
    auto con = conectada();
    con->Msg = QStringLiteral("marca");
    // An already open connection returns true without setting Msg again.
    EXPECT_TRUE(con->Conectar());
    EXPECT_EQ(con->Msg, "marca");
}

TEST_F(AmbienteConexao, TipoConEmMinusculasNaoConecta)
{
    TConexao con;
    banco->ApontarConexao(con);
    // TipoCon is compared by exact case. "default" matches no connection type, so Conectar returns
    // false and leaves Msg alone.
    con.TipoCon = QStringLiteral("default");
    con.Msg = QStringLiteral("antes");
    EXPECT_FALSE(con.Conectar());
    EXPECT_EQ(con.Msg, "antes");
    EXPECT_FALSE(con.Conn->Connected());
}

TEST_F(AmbienteConexao, DesConectarSoQuandoAberta)
{
    auto con = conectada();
    // Gives true only when it closed an open connection; a second call on the closed one gives
    // false.
    EXPECT_TRUE(con->DesConectar());
    EXPECT_FALSE(con->Conn->Connected());
    EXPECT_FALSE(con->DesConectar());
    // The next operation opens it again.
    EXPECT_TRUE(con->ExeSQLQuery("select 1"));
}

TEST_F(AmbienteConexao, FalhasDeAberturaTraduzidasESemLog)
{
    struct Caso {
        const char *nome;
        std::function<void(TConexao &)> estragar;
        QString msg;
    };
    // Asks the system for a free local port and releases it at once, giving a port with no
    // listener.
    const int portaFechada = [] {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return int(s.serverPort()); // closed again when s goes
    }();
    // Each case spoils one setting of a working connection. The expected Msg shows how the driver
    // error is translated; a closed port is reported the same way as an unknown host.
    const std::vector<Caso> casos = {
        {"senha errada", [](TConexao &c) { c.Password = "senha-errada"; },
         "Usuário / Senha Postgres Invalido"},
        {"host desconhecido", [](TConexao &c) { c.HostName = "servidor-inexistente.invalid"; },
         "HostName não encontrado\rHost: servidor-inexistente.invalid"},
        {"porta fechada", [portaFechada](TConexao &c) { c.Port = QString::number(portaFechada); },
         "HostName não encontrado\rHost: 127.0.0.1"},
        {"banco inexistente", [](TConexao &c) { c.DBName = "banco_que_nao_existe"; },
         "DataBase Name não Existe"},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nome);
        TConexao con;
        banco->ApontarConexao(con);
        caso.estragar(con);
        // The spoiled value only reaches the driver after AtualizarParametros rebuilds the
        // parameters.
        con.AtualizarParametros();
        EXPECT_FALSE(con.Conectar());
        EXPECT_EQ(con.Msg, caso.msg);
        // With the connection unable to open, statements fail as well.
        EXPECT_FALSE(con.ExeSQLQuery("select 1"));
    }
    // None of the opening failures above writes to the log.
    EXPECT_FALSE(QFile::exists(arquivoLog()));
}

// ---- errors and the log -------------------------------------------------------------------------------

TEST_F(AmbienteConexao, ErroDeSintaxeGravaUmBlocoComOComando)
{
    auto con = conectada();
    const QString sql = QStringLiteral("SELEC id FROM contadores");
    // A misspelt keyword is a server error. It is reported as "Erro de sistema: " plus the
    // server's text, the transaction is left inactive, and one block is written to the log.
    EXPECT_FALSE(con->ExeSQLQuery(sql));
    EXPECT_TRUE(con->Msg.startsWith("Erro de sistema: ")) << con->Msg.toStdString();
    EXPECT_TRUE(con->Msg.contains("SELEC")) << con->Msg.toStdString();
    EXPECT_FALSE(con->Trans->Active());

    const QStringList l = linhasLog();
    // The nine lines are: start marker, date, start marker, blank, message, blank, statement, end
    // marker, blank.
    ASSERT_EQ(l.size(), 9) << l.join('\n').toStdString();
    EXPECT_EQ(l[0], kInicioBloco);
    EXPECT_TRUE(QRegularExpression("^  DATA DA OCORRENCIA : \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(l[1])
                    .hasMatch())
        << l[1].toStdString();
    // mid(23) skips "  DATA DA OCORRENCIA : ", which is 23 characters, leaving the timestamp. That
    // timestamp must be within 120 seconds of now.
    const QDateTime quando = QDateTime::fromString(l[1].mid(23), "dd/MM/yyyy HH:mm:ss");
    EXPECT_LT(qAbs(quando.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(l[2], kInicioBloco);
    EXPECT_EQ(l[3], " ");
    // mid(17) drops the 17-character "Erro de sistema: " prefix, so the log holds the bare server
    // message.
    EXPECT_EQ(l[4], "[1] Mensagem de erro: " + con->Msg.mid(17));
    EXPECT_EQ(l[5], " ");
    EXPECT_EQ(l[6], "[2] SQL: " + sql);
    EXPECT_EQ(l[7], kFimBloco);
    EXPECT_EQ(l[8], " ");

    // The provider path reports the same way, and leaves the caller's rows alone.
    TDataSet ds;
    ASSERT_TRUE(con->ExeSQLProvider("select 1 as a", ds));
    EXPECT_FALSE(con->ExeSQLProvider("select * from tabela_que_nao_existe", ds));
    EXPECT_EQ(ds.RecordCount(), 1);
    // A second nine-line block follows the first, so its statement line sits at 9 + 6 = 15. The
    // failed query left the one row from the earlier successful query in ds.
    EXPECT_EQ(linhasLog().size(), 18);
    EXPECT_EQ(linhasLog()[15], "[2] SQL: select * from tabela_que_nao_existe");
}

TEST_F(AmbienteConexao, ComandoEmBrancoNaoTemLinhaSql)
{
    TConexao con;
    // A null string and a string of only spaces, tabs and line breaks both count as blank. The log
    // is removed before each run, so the line count covers a single block.
    for (const QString &sql : {QString(), QStringLiteral("  \r\n\t ")}) {
        QFile::remove(arquivoLog());
        con.TrataMsgException(EErroBanco(TTipoErroBanco::Driver, "falhou"), sql);
        const QStringList l = linhasLog();
        // Without the statement line and the blank after it, the block has eight lines and the end
        // marker moves to index 6.
        ASSERT_EQ(l.size(), 8);
        EXPECT_EQ(l[4], "[1] Mensagem de erro: falhou");
        EXPECT_EQ(l[6], kFimBloco);
        EXPECT_FALSE(l.join('\n').contains("[2] SQL: "));
        EXPECT_EQ(con.Msg, "Erro de sistema: falhou");
    }
}

TEST_F(AmbienteConexao, TiposDeErroDecidemMsgELog)
{
    TConexao con;
    // File, password and missing-database errors get fixed texts. Other engine errors keep their
    // own text after "Erro encontrado: \r". None of these four is logged, as the check below
    // shows.
    con.TrataMsgException(EErroBanco(TTipoErroBanco::Arquivo, "sem acesso"), "x");
    EXPECT_EQ(con.Msg, QStringLiteral(
                           "O arquivo de configuração não pode ser criado/acessado na pasta do aplicativo."));
    con.TrataMsgException(EErroBanco(TTipoErroBanco::Motor, "FATAL: algo inesperado"), "x");
    EXPECT_EQ(con.Msg, "Erro encontrado: \rFATAL: algo inesperado");
    con.TrataMsgException(EErroBanco(TTipoErroBanco::Motor, "user postgres: password wrong"), "x");
    EXPECT_EQ(con.Msg, QStringLiteral("Usuário / Senha Postgres Invalido"));
    con.TrataMsgException(EErroBanco(TTipoErroBanco::Motor, "FATAL: banco de dados \"x\" não existe"), "x");
    EXPECT_EQ(con.Msg, QStringLiteral("DataBase Name não Existe"));
    EXPECT_FALSE(QFile::exists(arquivoLog()));
    // Any error that is not one of ours is unexpected: logged.
    con.TrataMsgException(std::runtime_error("quebrou"), "select 1");
    EXPECT_EQ(con.Msg, "Erro de sistema: quebrou");
    EXPECT_TRUE(linhasLog().contains("[2] SQL: select 1"));
}

TEST_F(AmbienteConexao, LogNaPastaDeDadosDoProgramaSemSeguirLigacao)
{
    // Without the setting the log goes to the user's data folder, not to the current one.
    QTemporaryDir dados;
    // Both variables are restored right after the write and before any ASSERT can end the test. A
    // failing check therefore does not leave the environment changed for later tests.
    const QByteArray pastaAnterior = qgetenv("ZUVO_PASTA_DADOS"), xdgAnterior = qgetenv("XDG_DATA_HOME");
    qunsetenv("ZUVO_PASTA_DADOS");
    qputenv("XDG_DATA_HOME", dados.path().toUtf8());
    // With ZUVO_PASTA_DADOS unset, the log is expected in the zuvo-contador folder under
    // XDG_DATA_HOME.
    const bool gravou = TConexao::GravaLog("linha");
    qputenv("ZUVO_PASTA_DADOS", pastaAnterior);
    qputenv("XDG_DATA_HOME", xdgAnterior);
    ASSERT_TRUE(gravou);
    const QString pasta = dados.filePath("zuvo-contador");
    QFile log(pasta + "/logErroConexao.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "linha\n");
    // The file must not be readable by group or others, and the folder must not be readable or
    // enterable by others.
    EXPECT_EQ(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(pasta) & (QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(QFile::exists(arquivoLog()));

    // A link put where the log goes is not followed: the file it points to stays as it was.
    const QString alvo = trabalho.filePath("alvo.txt");
    {
        QFile f(alvo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("intacto");
    }
    // A link to alvo stands at the log path. GravaLog must return false without writing through
    // it.
    ASSERT_TRUE(QFile::link(alvo, arquivoLog()));
    EXPECT_FALSE(TConexao::GravaLog("linha desviada"));
    QFile f(alvo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "intacto");
}

TEST_F(AmbienteConexao, LogAcimaDe4MilhoesERenomeadoAntesDaProximaLinha)
{
    // Two sizes at the limit: at exactly 4,000,000 bytes the file is appended to, and one byte
    // more makes it be renamed first.
    for (const qint64 tamanho : {qint64(4000000), qint64(4000001)}) {
        SCOPED_TRACE(tamanho);
        // Removes the log and any renamed copy left by the previous size.
        for (const QString &f : QDir(trabalho.path()).entryList({"logErroConexao*"}))
            QFile::remove(trabalho.filePath(f));
        {
            QFile f(arquivoLog());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // resize sets the exact starting size without writing content.
            ASSERT_TRUE(f.resize(tamanho));
        }
        ASSERT_TRUE(TConexao::GravaLog("linha nova"));
        const QStringList rodados =
            QDir(trabalho.path()).entryList({"logErroConexao?*.txt"}, QDir::Files, QDir::Name);
        if (tamanho == 4000000) {
            EXPECT_TRUE(rodados.isEmpty());
            // "linha nova" plus its line break adds 11 bytes.
            EXPECT_EQ(QFileInfo(arquivoLog()).size(), 4000000 + 11);
            continue;
        }
        ASSERT_EQ(rodados.size(), 1) << rodados.join(',').toStdString();
        // The renamed copy keeps the old size and a name with eight digits, a dash and a time. The
        // new log holds only the new line.
        EXPECT_TRUE(QRegularExpression("^logErroConexao\\d{8}-\\d\\d:\\d\\d:\\d\\d\\.txt$")
                        .match(rodados[0])
                        .hasMatch())
            << rodados[0].toStdString();
        EXPECT_EQ(QFileInfo(trabalho.filePath(rodados[0])).size(), 4000001);
        EXPECT_EQ(linhasLog(), QStringList({"linha nova"}));
    }
}

TEST_F(AmbienteConexao, LogInacessivelNaoImpedeORollback)
{
    auto con = conectada();
    ASSERT_TRUE(con->ExeSQLQuery("create table log_falho (a int)"));
    // A folder in place of the log file makes every log write fail.
    ASSERT_TRUE(QDir().mkdir(arquivoLog())) << "uma pasta no lugar do log: não dá para gravar";
    EXPECT_FALSE(TConexao::GravaLog("x"));
    // Two statements in one call: the first succeeds and the second fails, so the whole call is
    // rolled back. The committed count of 0 shows the first insert was undone even though the
    // error could not be logged.
    EXPECT_FALSE(
        con->ExeSQLQuery("insert into log_falho values (1); insert into tabela_que_nao_existe values (1)"));
    EXPECT_TRUE(con->Msg.startsWith("Erro de sistema: "));
    EXPECT_FALSE(con->Trans->Active());
    EXPECT_EQ(valorCommitado("select count(*) from log_falho"), "0");
    EXPECT_TRUE(con->ExeSQLQuery("insert into log_falho values (2)")) << "a conexão segue utilizável";
}

TEST_F(AmbienteConexao, SenhasNuncaChegamAoLog)
{
    auto con = conectada();
    // Text registered here is masked wherever it appears in a logged statement.
    TConexao::RegistrarSegredo("Segredo-Registrado-77");
    const QString sql = "select * from tabela_que_nao_existe where senha = md5('minha''senha') and "
                        "outra = 'Segredo-Registrado-77' and b = '" +
                        banco->Dados().senha + "'";
    // The failing statement is logged with three literals replaced by '****': the md5 argument
    // including its doubled quote, the registered text, and the connection's password.
    EXPECT_FALSE(con->ExeSQLQuery(sql));
    const QString log = linhasLog().join('\n');
    EXPECT_TRUE(log.contains("[2] SQL: select * from tabela_que_nao_existe where senha = md5('****') and "
                             "outra = '****' and b = '****'"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("minha"));
    EXPECT_FALSE(log.contains("Segredo-Registrado-77"));
    EXPECT_FALSE(log.contains(banco->Dados().senha));
    // The literal after PASSWORD is masked, but other literals, such as the one after VALID UNTIL,
    // are kept.
    EXPECT_EQ(TConexao::MascararSegredos("ALTER ROLE x PASSWORD 'abc''d' VALID UNTIL 'x'"),
              "ALTER ROLE x PASSWORD '****' VALID UNTIL 'x'");
}

// ---- the rows test and the "$$" rule --------------------------------------------------------------------

TEST(RetornaLinhas, TabelaDeCasos)
{
    const struct {
        const char *sql;
        bool linhas;
    } casos[] = {
        {"select 1", true},
        {"SeLeCt * from t", true},
        {"update t set a = (select max(b) from u)", true},
        {"insert into t (a) values (1) returning id", true},
        {"delete from t where a = 1", false},
        {"insert into t values ('x')", false},
        {"create table t (a int)", false},
        {"DO $$ BEGIN PERFORM 1; END $$", false},
        {"", false},
    };
    // Here select and returning give true, even when select appears only in a subquery of an
    // update. delete, plain insert, DDL, a DO block and the empty string give false.
    for (const auto &c : casos)
        EXPECT_EQ(TConexao::RetornaLinhas(c.sql), c.linhas) << c.sql;
}

TEST_F(AmbienteConexao, ConsultaDoChamadorSegueORowsTestEORegraDoCifrao)
{
    auto con = conectada();
    ASSERT_TRUE(con->ExeSQLQuery("create table cifrao (a int)"));
    // Each statement runs on its own and is committed at once. The table also shows that a
    // statement containing "$$" leaves no open rows on the caller's query, even when it is a
    // select.
    const struct {
        const char *sql;
        bool abre;            // rows left on the caller's query
        int linhas;           // rows there
        const char *contagem; // rows of cifrao committed afterwards
    } casos[] = {
        {"insert into cifrao values (1)", false, 0, "1"},
        {"select a from cifrao", true, 1, "1"},
        {"select a from cifrao where $$x$$ = 'x'", false, 0, "1"},
        {"DO $$ BEGIN INSERT INTO cifrao SELECT 2; END $$", false, 0, "2"},
        {"update cifrao set a = a + (select 10)", true, 0, "2"},
        {"insert into cifrao values (3) returning a", true, 1, "3"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.sql);
        TQuery qry;
        ASSERT_TRUE(con->ExeSQLQuery(c.sql, qry)) << con->Msg.toStdString();
        EXPECT_EQ(qry.Active(), c.abre);
        EXPECT_EQ(qry.RecordCount(), c.linhas);
        // Each call commits its own work, so no transaction is left active and the committed count
        // changes right away.
        EXPECT_FALSE(con->Trans->Active());
        EXPECT_EQ(valorCommitado("select count(*) from cifrao"), c.contagem);
    }
    TQuery qry;
    ASSERT_TRUE(con->ExeSQLQuery("select a from cifrao order by a", qry));
    QStringList valores;
    for (qry.First(); !qry.Eof(); qry.Next())
        valores << qry.FieldByName("a").AsString();
    // Rows 1 and 2 became 11 and 12 through the update, and 3 was inserted last, so ordered by a
    // they read 3, 11, 12.
    EXPECT_EQ(valores, QStringList({"3", "11", "12"}));
}

// ---- provider: types and values -------------------------------------------------------------------------

TEST_F(AmbienteConexao, ProviderPreencheComTiposEValores)
{
    auto con = conectada();
    ASSERT_TRUE(con->ExeSQLQuery(
        "create table tipos (i2 int2, i4 int4, i8 int8, moeda numeric(15,2), fino numeric(15,6), livre "
        "numeric, "
        "f8 float8, f4 real, b bool, d date, ts timestamp, tz timestamptz, bin bytea, vc varchar(60), "
        "tx text, ch char(2))"));
    ASSERT_TRUE(con->ExeSQLQuery(
        "insert into tipos values (-7, 2147483647, 9007199254740993, 1234.56, 1.123456, 0.1, 2.5, 0.25, "
        "true, "
        "'31/12/2023', '2024-02-29 13:45:10', '2024-02-29 13:45:10.250', '\\x00ff41', 'ação ''citada''', "
        "'texto longo', 'AB'), (null, null, null, null, null, null, null, null, null, null, null, null, "
        "null, "
        "null, null, null)"));
    // The dataset starts with an unrelated field and row. The provider must replace both structure
    // and rows, since 16 fields and 2 rows are expected afterwards.
    TDataSet ds;
    ds.AddField("antigo", TTipoCampo::String);
    ds.CreateDataSet();
    ds.AppendRow({"linha antiga"});
    ASSERT_TRUE(con->ExeSQLProvider("select * from tipos order by i2 nulls last", ds))
        << con->Msg.toStdString();
    ASSERT_EQ(ds.FieldCount(), 16);
    ASSERT_EQ(ds.RecordCount(), 2);
    // int2 and int4 map to Integer and int8 to LargeInt. numeric(15,2) maps to Currency, while
    // other numerics and both floats map to Float. Both timestamp kinds map to DateTime. Only
    // varchar(60) and char(2) carry a length.
    const struct {
        const char *campo;
        TTipoCampo tipo;
        int tamanho;
    } esperados[] = {
        {"i2", TTipoCampo::Integer, 0},     {"i4", TTipoCampo::Integer, 0},  {"i8", TTipoCampo::LargeInt, 0},
        {"moeda", TTipoCampo::Currency, 0}, {"fino", TTipoCampo::Float, 0},  {"livre", TTipoCampo::Float, 0},
        {"f8", TTipoCampo::Float, 0},       {"f4", TTipoCampo::Float, 0},    {"b", TTipoCampo::Boolean, 0},
        {"d", TTipoCampo::Date, 0},         {"ts", TTipoCampo::DateTime, 0}, {"tz", TTipoCampo::DateTime, 0},
        {"bin", TTipoCampo::Blob, 0},       {"vc", TTipoCampo::String, 60},  {"tx", TTipoCampo::String, 0},
        {"ch", TTipoCampo::String, 2},
    };
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(esperados[i].campo);
        EXPECT_EQ(ds.FieldDef(i).nome, esperados[i].campo);
        EXPECT_EQ(ds.FieldDef(i).tipo, esperados[i].tipo);
        EXPECT_EQ(ds.FieldDef(i).tamanho, esperados[i].tamanho);
    }
    ds.First();
    EXPECT_EQ(ds.FieldByName("i2").AsInteger(), -7);
    EXPECT_EQ(ds.FieldByName("i4").AsInteger(), 2147483647);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so it only matches if the
    // value travels as an integer.
    EXPECT_EQ(ds.FieldByName("i8").AsInteger(), Q_INT64_C(9007199254740993));
    // 1234.56 with four decimal places of scale reads as 12345600.
    EXPECT_EQ(ds.FieldByName("moeda").AsCurrency4(), 12345600);
    EXPECT_DOUBLE_EQ(ds.FieldByName("fino").AsFloat(), 1.123456);
    EXPECT_DOUBLE_EQ(ds.FieldByName("livre").AsFloat(), 0.1);
    EXPECT_DOUBLE_EQ(ds.FieldByName("f8").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(ds.FieldByName("f4").AsFloat(), 0.25);
    EXPECT_TRUE(ds.FieldByName("b").AsBoolean());
    EXPECT_EQ(ds.FieldByName("d").AsDate(), QDate(2023, 12, 31));
    EXPECT_EQ(ds.FieldByName("ts").AsDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)));
    EXPECT_EQ(ds.FieldByName("bin").AsBytes(), QByteArray("\x00\xff\x41", 3));
    EXPECT_EQ(ds.FieldByName("vc").AsString(), QStringLiteral("ação 'citada'"));
    EXPECT_EQ(ds.FieldByName("ch").AsString(), "AB");
    ds.Next();
    // The second row was inserted all null. Every field must read as null, not as zero or empty.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(ds.Field(i).IsNull()) << esperados[i].campo;
}

TEST_F(AmbienteConexao, ProviderSemLinhasComNomesRepetidosEComandos)
{
    auto con = conectada();
    TDataSet ds;
    // "where false" gives no rows but still a field list, and the second column named "a" becomes
    // "a_1".
    ASSERT_TRUE(con->ExeSQLProvider("select 1 as a, 2 as a, 'x'::varchar(3) as b where false", ds));
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.FieldNames(), QStringList({"a", "a_1", "b"}));
    // A statement without rows is executed and committed; the dataset is left empty.
    ASSERT_TRUE(con->ExeSQLProvider("create table prov (a int)", ds));
    ASSERT_TRUE(con->ExeSQLProvider("insert into prov values (1), (2)", ds));
    // After a statement without rows, the dataset has no fields at all.
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_EQ(valorCommitado("select count(*) from prov"), "2");
    // returning gives rows, so the provider fills the dataset and still commits the insert.
    ASSERT_TRUE(con->ExeSQLProvider("insert into prov values (3) returning a * 10 as dez", ds));
    ds.First();
    EXPECT_EQ(ds.FieldByName("dez").AsInteger(), 30);
    EXPECT_EQ(valorCommitado("select count(*) from prov"), "3");
}

// ---- transactions --------------------------------------------------------------------------------

TEST_F(AmbienteConexao, TransacaoDoChamadorSoValeNoCommit)
{
    auto con = conectada();
    ASSERT_TRUE(con->ExeSQLQuery("create table tr (a int)"));
    // Statements run while the caller holds a transaction join it: nothing is seen before the
    // caller's commit, and the caller's rollback undoes them all.
    con->Trans->StartTransaction();
    ASSERT_TRUE(con->ExeSQLQuery("insert into tr values (1)"));
    ASSERT_TRUE(con->ExeSQLQuery("insert into tr values (2)"));
    EXPECT_TRUE(con->Trans->Active());
    // The committed count stays 0 while the caller's transaction is open.
    EXPECT_EQ(valorCommitado("select count(*) from tr"), "0");
    con->Trans->Commit();
    EXPECT_FALSE(con->Trans->Active());
    EXPECT_EQ(valorCommitado("select count(*) from tr"), "2");

    con->Trans->StartTransaction();
    ASSERT_TRUE(con->ExeSQLQuery("insert into tr values (3)"));
    // Rolls back the open transaction, which undoes row 3.
    EXPECT_TRUE(con->ExeSQLQueryRollBack());
    EXPECT_EQ(valorCommitado("select count(*) from tr"), "2");

    // A failing statement undoes only itself; the caller's work goes on and is kept.
    con->Trans->StartTransaction();
    ASSERT_TRUE(con->ExeSQLQuery("insert into tr values (4)"));
    // Inserting 'x' into an int column fails and undoes only this statement. The transaction stays
    // active, and the commit keeps rows 1, 2 and 4: three rows.
    EXPECT_FALSE(con->ExeSQLQuery("insert into tr values ('x')"));
    EXPECT_TRUE(con->Trans->Active());
    con->Trans->Commit();
    EXPECT_EQ(valorCommitado("select count(*) from tr"), "3");
}

TEST_F(AmbienteConexao, DefineSchemaPadraoRegistraAFalha)
{
    auto con = conectada();
    con->DefineSchemaPadrao(); // there is no database "NewOrvo" here
    EXPECT_TRUE(con->Msg.startsWith("Erro de sistema: "));
    // The failure is logged together with the ALTER DATABASE statement, and no transaction is left
    // open.
    EXPECT_TRUE(
        linhasLog().contains("[2] SQL: ALTER DATABASE \"NewOrvo\" SET search_path TO orvodados,public"));
    EXPECT_FALSE(con->Trans->Active());
}

// ---- settings file ---------------------------------------------------------------------------------------

TEST_F(AmbienteConexao, GravaINISemSenhasESoParaODono)
{
    // The file's mode (owner, group, others) in octal.
    const auto modo = [](const QString &arquivo) {
        // QFileDevice places owner bits at 0x1000–0x4000, group bits at 0x10–0x40 and others at
        // 0x1–0x4. Shifting each triple down gives an octal mode, e.g. ReadOwner|WriteOwner =
        // 0x6000 gives 6 << 6 = 0600.
        const int p = int(QFileInfo(arquivo).permissions());
        return ((p >> 12) & 7) << 6 | ((p >> 4) & 7) << 3 | (p & 7);
    };
    TConexao con;
    con.HostName = "10.0.0.9";
    con.Port = "6330";
    con.PortZBD = "11966";
    con.UserName = "zuvo";
    con.Password = "s3nh@ forte";
    con.PasswordSlave = "outra";
    con.Compartilhamento = "xml";
    // A file left readable by everybody becomes the owner's alone.
    {
        QFile f(programa.filePath("Config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The existing file holds a section of its own and is readable by group and others.
        f.write("[Config]\npathArq=/x\n");
        f.close();
        ASSERT_TRUE(
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    con.GravaINI();
    QSettings ini(programa.filePath("Config.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("ServidorMaster/Host").toString(), "10.0.0.9");
    EXPECT_EQ(ini.value("ServidorMaster/HostZBD").toString(), "127.0.0.1");
    EXPECT_EQ(ini.value("ServidorMaster/PortZBD").toString(), "11966");
    EXPECT_EQ(ini.value("DataBase/Schema").toString(), "arquivos");
    EXPECT_EQ(ini.value("DataBase/User").toString(), "zuvo");
    QFile bruto(programa.filePath("Config.ini"));
    ASSERT_TRUE(bruto.open(QIODevice::ReadOnly));
    // The password text must not appear anywhere in the raw file, and both password keys read back
    // empty.
    EXPECT_FALSE(bruto.readAll().contains("s3nh@"));
    EXPECT_EQ(ini.value("DataBase/Pass").toString(), QString());
    EXPECT_EQ(ini.value("DataBaseSlave/Pass").toString(), QString());
    EXPECT_EQ(ini.value("Config/pathArq").toString(), "/x"); // the rest of the file kept
    // The share is written as a network path built from the host and Compartilhamento.
    EXPECT_EQ(ini.value("Diretorio/Compartilhamento").toString(), "\\\\10.0.0.9\\xml");
    EXPECT_EQ(modo(programa.filePath("Config.ini")), 0600);
    // A new file too.
    QFile::remove(programa.filePath("Config.ini"));
    con.GravaINI();
    EXPECT_EQ(modo(programa.filePath("Config.ini")), 0600);

    // A program folder where the file cannot be written.
    QFile::remove(programa.filePath("Config.ini"));
    // A folder named Config.ini stands where the file goes, so writing fails and Msg gets the file
    // error text.
    ASSERT_TRUE(QDir(programa.path()).mkdir("Config.ini"));
    con.GravaINI();
    EXPECT_EQ(con.Msg, QStringLiteral(
                           "O arquivo de configuração não pode ser criado/acessado na pasta do aplicativo."));
}
