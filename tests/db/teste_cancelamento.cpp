// Stopping database work from another thread: an opening given up, a statement cancelled by the
// thread that runs it, and the session reopened afterwards. Nothing of it reaches the error log.
#include "uAmbienteConexao.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <thread>

namespace
{

// A server that takes the connection and never answers: the opening waits on it.
struct ServidorMudo {
    QTcpServer servidor;
    ServidorMudo() { servidor.listen(QHostAddress::LocalHost, 0); }
    QString Porta() const { return QString::number(servidor.serverPort()); }
};

} // namespace

TEST_F(AmbienteConexao, AberturaSemRespostaDesistidaPorCancelar)
{
    ServidorMudo mudo;
    ASSERT_TRUE(mudo.servidor.isListening());
    TConexao con;
    banco->ApontarConexao(con);
    con.Port = mudo.Porta();
    con.AtualizarParametros();

    std::atomic<bool> conectou{true};
    QElapsedTimer relogio;
    relogio.start();
    std::thread t([&] { conectou = con.Conectar(); });
    QThread::msleep(200); // the opening waits for the server's answer by now
    EXPECT_TRUE(con.Conn->Cancelar());
    t.join();
    EXPECT_FALSE(conectou);
    EXPECT_LT(relogio.elapsed(), 5000) << "given up, not waited for the 10-second limit";
    EXPECT_EQ(con.Msg, QStringLiteral("Operação cancelada."));
    EXPECT_FALSE(con.Conn->Connected());

    // A later opening on a real server is not affected.
    banco->ApontarConexao(con);
    EXPECT_TRUE(con.Conectar()) << con.Msg.toStdString();
    EXPECT_FALSE(QFile::exists(arquivoLog()));
}

TEST_F(AmbienteConexao, InterromperAThreadCancelaOComandoEOsSeguintes)
{
    auto con = conectada();
    QString msgLenta, msgSeguinte;
    bool lentaOk = true, seguinteOk = true;
    QElapsedTimer relogio;
    QThread *trabalho = QThread::create([&] {
        TDataSet ds;
        lentaOk = con->ExeSQLProvider(QStringLiteral("select pg_sleep(30)"), ds);
        msgLenta = con->Msg;
        // The worker goes on to its next statement: it fails at once, without the server.
        seguinteOk = con->ExeSQLQuery(QStringLiteral("update contadores set razao = razao"));
        msgSeguinte = con->Msg;
    });
    relogio.start();
    trabalho->start();
    QThread::msleep(300);
    TConn::InterromperThread(trabalho);
    ASSERT_TRUE(trabalho->wait(10000));
    EXPECT_LT(relogio.elapsed(), 5000);
    EXPECT_FALSE(lentaOk);
    EXPECT_EQ(msgLenta, QStringLiteral("Operação cancelada."));
    EXPECT_FALSE(seguinteOk);
    EXPECT_EQ(msgSeguinte, QStringLiteral("Operação cancelada."));

    // Released: the cancelled session is closed (a late cancel cannot reach a later statement)
    // and opens again on its next use, from any thread.
    TConn::LiberarThread(trabalho);
    delete trabalho;
    EXPECT_FALSE(con->Conn->Connected());
    TDataSet ds;
    ASSERT_TRUE(con->ExeSQLProvider(QStringLiteral("select 41 + 1 as r"), ds)) << con->Msg.toStdString();
    ds.First();
    EXPECT_EQ(ds.Field(0).AsString(), QStringLiteral("42"));
    EXPECT_FALSE(QFile::exists(arquivoLog())) << "a cancel is not an error to log";
}

TEST_F(AmbienteConexao, InterromperOutraThreadNaoTocaNestaSessao)
{
    auto con = conectada();
    QThread *ociosa = QThread::create([] {});
    TConn::InterromperThread(ociosa);
    TDataSet ds;
    EXPECT_TRUE(con->ExeSQLProvider(QStringLiteral("select 1"), ds)) << con->Msg.toStdString();
    TConn::LiberarThread(ociosa);
    EXPECT_TRUE(con->Conn->Connected()) << "a session the stopped thread never used stays open";
    delete ociosa;
}
