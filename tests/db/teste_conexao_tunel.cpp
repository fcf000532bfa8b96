// The tunnel path of TConexao::Conectar (TipoCon "ZEBEDEE"), with a stand-in tunnel program that
// forwards a local port to the test server, placed in the program folder as Zebedee/zebedee.
#include "uAmbienteConexao.h"

#include "platform/uShell.h"

#include <QHostAddress>
#include <QTcpServer>

#ifndef ZUVO_ZEBEDEE_TESTE
#error "ZUVO_ZEBEDEE_TESTE: caminho do programa substituto do túnel (tests/servidor.cmake)"
#endif

namespace
{

int portaLivre()
{
    return ServidorPgTeste::PortaLivre();
}

} // namespace

class TunelTeste : public AmbienteConexao
{
protected:
    void SetUp() override
    {
        AmbienteConexao::SetUp();
        // If the base SetUp failed fatally, stop here so nothing below runs against an environment
        // that was never built.
        if (HasFatalFailure()) return;
        TShell::killtask(QStringLiteral("zebedee"));
        TShell::DefinirObservadorOpen([this](const QString &programa, const QStringList &args) {
            chamadas << (QStringList{programa} + args);
        });
        // The server's tunnel port answers.
        ASSERT_TRUE(portaTunelServidor.listen(QHostAddress::LocalHost, 0));
        // Conectar checks this port first. Closing it, as the first test does, makes Conectar give
        // up before launching anything.
        Implantacao().portaTunelServidor = QString::number(portaTunelServidor.serverPort());
        ASSERT_TRUE(QDir(programa.path()).mkdir(QStringLiteral("Zebedee")));
        programaTunel = programa.filePath(QStringLiteral("Zebedee/zebedee"));
        clienteTunel = programa.filePath(QStringLiteral("Zebedee/cliente.zbd"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZUVO_ZEBEDEE_TESTE), programaTunel));
        QFile(programaTunel)
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        TShell::DefinirObservadorOpen({});
        TShell::killtask(QStringLiteral("zebedee"));
        AmbienteConexao::TearDown();
    }

    // The stand-in listens on `local` (0: it cannot start) and forwards to the test server.
    void escreverCliente(int local) const
    {
        QFile f(clienteTunel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (local > 0) f.write(QStringLiteral("local=%1\n").arg(local).toUtf8());
        f.write(QStringLiteral("destino=127.0.0.1:%1\nvida=30\n").arg(banco->Dados().porta).toUtf8());
    }

    // The connection is aimed at the test server by ApontarConexao, then switched to the tunnel
    // path with PortZBD as the local end of the tunnel.
    std::unique_ptr<TConexao> conexaoTunel(int portaZbd) const
    {
        auto con = std::make_unique<TConexao>();
        banco->ApontarConexao(*con);
        con->TipoCon = QStringLiteral("ZEBEDEE");
        con->PortZBD = QString::number(portaZbd);
        return con;
    }

    QString conectado() const
    {
        return QStringLiteral("Conectado ao Servidor: 127.0.0.1%1").arg(banco->Dados().porta);
    }

    QTcpServer portaTunelServidor;
    QString programaTunel, clienteTunel;
    QList<QStringList> chamadas;
};

// With the server's tunnel port closed, Conectar fails at that first check: no launch, Msg left at
// that step, no open connection and no zebedee process.
TEST_F(TunelTeste, PortaDoTunelNoServidorFechadaNaoIniciaNada)
{
    portaTunelServidor.close();
    escreverCliente(portaLivre());
    auto con = conexaoTunel(portaLivre());
    EXPECT_FALSE(con->Conectar());
    EXPECT_TRUE(chamadas.isEmpty());
    EXPECT_EQ(con->Msg, "Testando porta ZBD no servidor");
    EXPECT_FALSE(con->Conn->Connected());
    EXPECT_FALSE(TShell::isProcessRunning("zebedee"));
}

TEST_F(TunelTeste, IniciaOTunelEConecta)
{
    const int portaZbd = portaLivre();
    escreverCliente(portaZbd);
    auto con = conexaoTunel(portaZbd);
    ASSERT_TRUE(con->Conectar()) << con->Msg.toStdString();
    ASSERT_GE(chamadas.size(), 1);
    EXPECT_LE(chamadas.size(), 3);
    EXPECT_EQ(chamadas[0], QStringList({programaTunel, "-f", clienteTunel}));
    EXPECT_EQ(con->TipoCon, "ZEBEDEE");
    EXPECT_EQ(con->Msg, conectado());
    EXPECT_TRUE(TShell::isProcessRunning("zebedee"));
    EXPECT_TRUE(con->ExeSQLQuery("select 1"));
}

TEST_F(TunelTeste, TunelQueNaoSobeETentadoTresVezes)
{
    escreverCliente(0);
    auto con = conexaoTunel(portaLivre());
    EXPECT_FALSE(con->Conectar());
    EXPECT_EQ(chamadas.size(), 3);
    EXPECT_EQ(con->Msg, "Tentanto executar o ZBD");
    EXPECT_FALSE(con->Conn->Connected());
    EXPECT_FALSE(TShell::isProcessRunning("zebedee"));
}

// A listener already on PortZBD counts as a running tunnel, so nothing is launched. The open then
// uses the parameters ApontarConexao set, which reach the test server directly.
TEST_F(TunelTeste, TunelJaRodandoConectaSemIniciar)
{
    QTcpServer tunel;
    ASSERT_TRUE(tunel.listen(QHostAddress::LocalHost, 0));
    auto con = conexaoTunel(tunel.serverPort());
    ASSERT_TRUE(con->Conectar()) << con->Msg.toStdString();
    EXPECT_TRUE(chamadas.isEmpty());
    EXPECT_EQ(con->TipoCon, "ZEBEDEE");
}

TEST_F(TunelTeste, FalhaPeloTunelCaiNaConexaoDireta)
{
    QTcpServer tunel;
    ASSERT_TRUE(tunel.listen(QHostAddress::LocalHost, 0));
    auto con = conexaoTunel(tunel.serverPort());
    // The tunnel branch opens with the parameters as they stand: make that open fail.
    con->Conn->SetParam("Port", QString::number(portaLivre()));
    ASSERT_TRUE(con->Conectar()) << con->Msg.toStdString();
    EXPECT_EQ(con->TipoCon, "DEFAULT");
    EXPECT_EQ(con->Conn->Param("Port"), QString::number(banco->Dados().porta));
    EXPECT_EQ(con->Msg, conectado());
    EXPECT_FALSE(QFile::exists(arquivoLog()));
}

// Here con->Port itself names an unused port and AtualizarParametros pushes it into Conn. The
// direct retry therefore fails too, and Conectar throws EErroBanco instead of returning false.
TEST_F(TunelTeste, SemServidorNaConexaoDiretaLevantaErro)
{
    QTcpServer tunel;
    ASSERT_TRUE(tunel.listen(QHostAddress::LocalHost, 0));
    auto con = conexaoTunel(tunel.serverPort());
    con->Port = QString::number(portaLivre());
    con->AtualizarParametros();
    try {
        con->Conectar();
        ADD_FAILURE() << "esperava o erro do servidor remoto";
    } catch (const EErroBanco &e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("O Servidor remoto não está respondendo"));
    }
    EXPECT_EQ(con->Msg, QStringLiteral("Testando porta PADRÃO no servidor"));
}
