// Rows fetched by a list of keys, statements run ahead on a connection of their own, and the
// cancel of a running statement from another thread.
#include "db/uBuscaAntecipada.h"
#include "db/uBuscaPorIds.h"
#include "uAmbienteConexao.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

namespace
{

class BuscaPorIds : public AmbienteConexao
{
protected:
    void SetUp() override
    {
        AmbienteConexao::SetUp();
        if (HasFatalFailure()) return;
        con = conectada();
        ASSERT_TRUE(con->ExeSQLQuery(
            "drop table if exists busca_ids; create table busca_ids (id_primario int, "
            "nome text); insert into busca_ids select g, 'n' || g from generate_series(1, 9) g"))
            << con->Msg.toStdString();
    }

    // A driver session of its own with the wrapper's settings.
    std::unique_ptr<TConn> sessao() const
    {
        auto c = std::make_unique<TConn>();
        c->Params = con->Conn->Params;
        return c;
    }

    static QStringList nomes(TDataSet &ds)
    {
        QStringList r;
        for (int i = 0; i < ds.RecordCount(); ++i)
            r << ds.ValorEm(i, ds.FieldIndex("nome")).toString();
        r.sort();
        return r;
    }

    std::unique_ptr<TConexao> con;
};

TEST_F(BuscaPorIds, SqlDeUmaListaDeChaves)
{
    const TBuscaPorIds b(QStringLiteral("arquivos_xml_1"), QStringLiteral(" id, nome"),
                         QStringLiteral("id_primario"));
    EXPECT_EQ(b.Sql({7, 3, 7}),
              QStringLiteral("select id, nome from arquivos_xml_1 where id_primario in (7,3,7)"));
    EXPECT_EQ(b.Sql({-1}), QStringLiteral("select id, nome from arquivos_xml_1 where id_primario in (-1)"));
    EXPECT_EQ(b.Sql({}), QStringLiteral("select id, nome from arquivos_xml_1 where id_primario in (null)"));
}

TEST_F(BuscaPorIds, BuscarTrazSoAsChavesPedidasEFalhaSemTocarODestino)
{
    const TBuscaPorIds b(QStringLiteral("busca_ids"), QStringLiteral(" id_primario, nome"),
                         QStringLiteral("id_primario"));
    TDataSet ds;
    ASSERT_TRUE(b.Buscar(*con, {8, 2, 99, 2}, ds)) << con->Msg.toStdString();
    EXPECT_EQ(nomes(ds), QStringList({"n2", "n8"}));
    ASSERT_TRUE(b.Buscar(*con, {}, ds));
    EXPECT_EQ(ds.RecordCount(), 0);

    ASSERT_TRUE(b.Buscar(*con, {5}, ds));
    const TBuscaPorIds ruim(QStringLiteral("nao_existe"), QStringLiteral(" nome"),
                            QStringLiteral("id_primario"));
    EXPECT_FALSE(ruim.Buscar(*con, {1}, ds));
    EXPECT_TRUE(con->Msg.contains("nao_existe")) << con->Msg.toStdString();
    EXPECT_EQ(nomes(ds), QStringList({"n5"}));
}

TEST_F(BuscaPorIds, AntecipadaEntregaEmOrdemEParaNaPrimeiraFalha)
{
    const TBuscaPorIds b(QStringLiteral("busca_ids"), QStringLiteral(" nome"), QStringLiteral("id_primario"));
    auto conn = sessao();
    {
        TBuscaAntecipada antecipada(*conn, {b.Sql({1, 2}), b.Sql({3}), b.Sql({4, 5, 6}), b.Sql({7})}, 2);
        for (const auto &[j, esperado] : QList<QPair<int, QStringList>>{
                 {0, {"n1", "n2"}}, {1, {"n3"}}, {2, {"n4", "n5", "n6"}}, {3, {"n7"}}}) {
            TDataSet *ds = antecipada.Obter(j);
            ASSERT_NE(ds, nullptr) << j << antecipada.Erro().toStdString();
            EXPECT_EQ(nomes(*ds), esperado) << j;
        }
        EXPECT_TRUE(antecipada.Erro().isEmpty());
    }
    {
        TBuscaAntecipada antecipada(*conn,
                                    {b.Sql({1}), QStringLiteral("select * from nao_existe"), b.Sql({3})}, 2);
        ASSERT_NE(antecipada.Obter(0), nullptr);
        EXPECT_EQ(antecipada.Obter(1), nullptr);
        EXPECT_EQ(antecipada.Obter(2), nullptr);
        EXPECT_TRUE(antecipada.Erro().contains("nao_existe")) << antecipada.Erro().toStdString();
    }
    // A session that cannot be opened ends the fetching at once.
    TConn recusada;
    recusada.Params = conn->Params;
    recusada.SetParam(QStringLiteral("Password"), QStringLiteral("errada"));
    TBuscaAntecipada semSessao(recusada, {b.Sql({1})}, 2);
    EXPECT_EQ(semSessao.Obter(0), nullptr);
    EXPECT_FALSE(semSessao.Erro().isEmpty());
}

// The binary result format gives the same dataset as the text one for the types it reads (bytea
// as its very bytes, also bytes that look like the text form's "\x" prefix), and refuses the
// others so that the caller may run the statement as text.
TEST_F(BuscaPorIds, ResultadoBinarioIgualAoDeTextoERecusaOutrosTipos)
{
    auto conn = sessao();
    conn->Open();
    const QString sql = QStringLiteral(
        "select * from (values "
        "(1::int8, (-32768)::int2, 2147483647::int4, (-9223372036854775807)::int8, true, 'ação'::text, "
        " 'ab'::varchar(10), 'P'::char(3), decode('5c78303000ff', 'hex'), 'x'::name, 'y'::\"char\"), "
        "(2, 0::int2, -1, 0, false, '', '', '', decode('', 'hex'), 'z', 'w'), "
        "(3, null, null, null, null, null, null, null, null, null, null)) "
        "t(id, i2, i4, i8, b, t, v, c, bytes, n, ch) order by id");
    TDataSet texto, binario;
    conn->Executar(sql, &texto);
    conn->ExecutarBinario(sql, &binario);
    ASSERT_EQ(binario.RecordCount(), 3);
    ASSERT_EQ(binario.FieldCount(), texto.FieldCount());
    for (int col = 0; col < texto.FieldCount(); ++col) {
        EXPECT_EQ(binario.FieldDef(col).tipo, texto.FieldDef(col).tipo) << col;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(binario.ValorEm(i, col), texto.ValorEm(i, col)) << i << "," << col;
    }
    binario.First();
    EXPECT_EQ(binario.Field(binario.FieldIndex("bytes")).AsBytes(), QByteArray("\\x00\x00\xff", 6));
    EXPECT_EQ(binario.Field(binario.FieldIndex("c")).AsString(), QStringLiteral("P  "));
    EXPECT_EQ(binario.Field(binario.FieldIndex("t")).AsString(), QStringLiteral("ação"));

    // Types whose binary form is not read here: an error, the destination untouched, the session
    // still usable.
    for (const char *outro : {"select 1.5::numeric", "select date '2024-01-02'", "select now()",
                              "select 1.5::float8", "select 1, 2.5::numeric"}) {
        TDataSet ds;
        ds.AddField(QStringLiteral("antes"), TTipoCampo::String);
        ds.CreateDataSet();
        ds.AppendRow({QStringLiteral("linha")});
        EXPECT_THROW(conn->ExecutarBinario(QString::fromLatin1(outro), &ds), EErroBanco) << outro;
        ASSERT_EQ(ds.FieldCount(), 1) << outro;
        EXPECT_EQ(ds.FieldDef(0).nome, QStringLiteral("antes")) << outro;
        EXPECT_EQ(ds.RecordCount(), 1) << outro;
    }
    TDataSet depois;
    conn->ExecutarBinario(QStringLiteral("select 7::int4 as sete"), &depois);
    ASSERT_EQ(depois.RecordCount(), 1);
    EXPECT_EQ(depois.ValorEm(0, 0).toInt(), 7);

    // Fetched ahead in binary, as the batch does.
    const TBuscaPorIds b(QStringLiteral("busca_ids"), QStringLiteral(" id_primario, nome"),
                         QStringLiteral("id_primario"));
    TBuscaAntecipada antecipada(*conn, {b.Sql({1, 2}), b.Sql({9})}, 2, true);
    TDataSet *ds = antecipada.Obter(0);
    ASSERT_NE(ds, nullptr) << antecipada.Erro().toStdString();
    EXPECT_EQ(nomes(*ds), (QStringList{"n1", "n2"}));
    ds = antecipada.Obter(1);
    ASSERT_NE(ds, nullptr) << antecipada.Erro().toStdString();
    EXPECT_EQ(ds->ValorEm(0, 0).toLongLong(), 9);
}

// Statements in turn on one session, each sent before the rows of the one before it are read:
// the next one already runs on the server while the caller still waits; a failure or a stop
// closes the session, which opens again on its next use.
TEST_F(BuscaPorIds, EmSequenciaAProximaJaCorreEFalhaOuParadaFechamASessao)
{
    auto conn = sessao();
    conn->Open();
    const QStringList sqls = {QStringLiteral("select 1 as um"),
                              QStringLiteral("select 'marca-em-sequencia'::text as marca from pg_sleep(0.5)"),
                              QStringLiteral("select nome from busca_ids where id_primario in (2, 3)")};
    for (const bool binario : {false, true}) {
        SCOPED_TRACE(binario ? "binário" : "texto");
        TDataSet ds[3];
        bool viuAdiante = false;
        conn->ExecutarEmSequencia(sqls, binario, [&](int j) -> TDataSet * {
            if (j == 0) {
                // Statement 1 was sent with 0's answer still unread: the server is already on it.
                auto olhar = conectada();
                for (int t = 0; t < 100 && !viuAdiante; ++t) {
                    TDataSet ativos;
                    EXPECT_TRUE(olhar->ExeSQLProvider(
                        QStringLiteral("select 1 from pg_stat_activity where state = 'active' and "
                                       "query like '%marca-em-sequencia%' and pid <> pg_backend_pid()"),
                        ativos));
                    viuAdiante = ativos.RecordCount() > 0;
                    if (!viuAdiante) QThread::msleep(20);
                }
            }
            return &ds[j];
        });
        EXPECT_TRUE(viuAdiante);
        EXPECT_TRUE(conn->Connected());
        ASSERT_EQ(ds[0].RecordCount(), 1);
        EXPECT_EQ(ds[0].ValorEm(0, 0).toInt(), 1);
        ASSERT_EQ(ds[1].RecordCount(), 1);
        EXPECT_EQ(ds[1].ValorEm(0, 0).toString(), QStringLiteral("marca-em-sequencia"));
        EXPECT_EQ(nomes(ds[2]), (QStringList{"n2", "n3"}));
        // The session is out of the pipeline: a plain statement runs on it.
        TDataSet depois;
        conn->Executar(QStringLiteral("select 5"), &depois);
        EXPECT_EQ(depois.ValorEm(0, 0).toInt(), 5);
    }

    TDataSet a, b;
    EXPECT_THROW(
        conn->ExecutarEmSequencia({QStringLiteral("select 1"), QStringLiteral("select * from nao_existe"),
                                   QStringLiteral("select 3")},
                                  true, [&](int j) { return j == 0 ? &a : &b; }),
        EErroBanco);
    EXPECT_EQ(a.RecordCount(), 1);
    EXPECT_FALSE(conn->Connected());

    conn->Open();
    int pedidos = 0;
    conn->ExecutarEmSequencia(sqls, true, [&](int j) -> TDataSet * {
        ++pedidos;
        return j == 0 ? &a : nullptr;
    });
    EXPECT_EQ(pedidos, 2);
    EXPECT_FALSE(conn->Connected()); // statement 1 was on its way: given up with the session
    conn->Open();
    TDataSet depois;
    conn->Executar(QStringLiteral("select 6"), &depois);
    EXPECT_EQ(depois.ValorEm(0, 0).toInt(), 6);
}

TEST_F(BuscaPorIds, PararCancelaOComandoEmCurso)
{
    auto conn = sessao();
    QElapsedTimer t;
    t.start();
    {
        TBuscaAntecipada antecipada(*conn,
                                    {QStringLiteral("select pg_sleep(60)"), QStringLiteral("select 1")}, 2);
        QThread::msleep(300);
        antecipada.Parar();
        EXPECT_EQ(antecipada.Obter(0), nullptr);
        EXPECT_TRUE(antecipada.Erro().isEmpty()); // a stop is no failure
    }
    EXPECT_LT(t.elapsed(), 20000);
}

// Runs pSql on pConn in a thread and cancels it from this one until it ends.
EErroBanco *cancelarDeOutraThread(TConn &pConn, const QString &pSql, std::unique_ptr<EErroBanco> &pErro)
{
    std::atomic<bool> fim{false};
    std::thread executor([&] {
        try {
            pConn.Executar(pSql);
        } catch (const EErroBanco &e) {
            pErro = std::make_unique<EErroBanco>(e);
        }
        fim = true;
    });
    QElapsedTimer t;
    t.start();
    // A request that arrives before the statement starts is dropped by the server: ask again.
    while (!fim && t.elapsed() < 20000) {
        QThread::msleep(100);
        if (!fim) pConn.Cancelar();
    }
    executor.join();
    return pErro.get();
}

TEST_F(BuscaPorIds, CancelarDeOutraThreadPostgreSQLESQLite)
{
    auto conn = sessao();
    EXPECT_FALSE(conn->Cancelar()); // closed: nothing to cancel
    conn->Open();
    QElapsedTimer t;
    t.start();
    std::unique_ptr<EErroBanco> erro;
    ASSERT_NE(cancelarDeOutraThread(*conn, QStringLiteral("select pg_sleep(60)"), erro), nullptr);
    EXPECT_EQ(erro->SqlState(), QStringLiteral("57014"));
    EXPECT_LT(t.elapsed(), 20000);
    conn->Close();
    EXPECT_FALSE(conn->Cancelar());

    TConn lite;
    lite.Params = QStringList({QStringLiteral("DriverID=SQLite"),
                               QStringLiteral("Database=") + trabalho.filePath(QStringLiteral("c.db"))});
    lite.Open();
    t.restart();
    std::unique_ptr<EErroBanco> erroLite;
    ASSERT_NE(cancelarDeOutraThread(
                  lite,
                  QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) "
                                 "select count(*) from c"),
                  erroLite),
              nullptr);
    EXPECT_TRUE(erroLite->Mensagem().contains(QStringLiteral("interrupt")))
        << erroLite->Mensagem().toStdString();
    EXPECT_LT(t.elapsed(), 20000);
}

} // namespace
