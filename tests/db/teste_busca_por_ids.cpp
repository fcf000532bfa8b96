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
