// Folders and files handed to the desktop: what would be opened, and the file manager's D-Bus
// call answered by a file manager of the test's own on a private session bus.
#include "platform/uGerenciadorArquivos.h"
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#endif

namespace
{

// Turns each observed action into one string, so expected lists are built the same way as recorded
// ones. Endereco breaks out of the switch to the final return, so every enum value yields text.
QString texto(TAcaoDesktop acao, const QString &caminho)
{
    switch (acao) {
    case TAcaoDesktop::Abrir:
        return QStringLiteral("abrir ") + caminho;
    case TAcaoDesktop::Selecionar:
        return QStringLiteral("selecionar ") + caminho;
    case TAcaoDesktop::Endereco:
        break;
    }
    return QStringLiteral("endereço ") + caminho;
}

// Each test gets a fresh temporary folder and an ordered list of what the desktop observer
// reported.
class GerenciadorArquivos : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        // The observer makes the code under test report each action here instead of launching a
        // desktop program.
        DefinirObservadorDesktop(
            [this](TAcaoDesktop acao, const QString &caminho) { vistos << texto(acao, caminho); });
    }
    // Clearing the observer keeps later code from calling into a fixture that has already been
    // destroyed.
    void TearDown() override { DefinirObservadorDesktop(nullptr); }

    // Creates an empty file at a path relative to the temporary folder and returns its full path.
    QString criar(const QString &relativo)
    {
        const QString caminho = pasta.filePath(relativo);
        // QFile does not create parent folders, so without mkpath the open of "pasta com
        // espaço/relatório.pdf" would fail.
        QDir().mkpath(QFileInfo(caminho).path());
        QFile f(caminho);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return caminho;
    }

    QTemporaryDir pasta;
    QStringList vistos;
};

} // namespace

// A file path is reported as given. A path with "..", and a relative path resolved against the
// current folder, both come out as the same cleaned absolute folder. An empty path is refused and
// reaches no observer.
TEST_F(GerenciadorArquivos, AbrirDaOCaminhoAbsoluto)
{
    const QString arquivo = criar(QStringLiteral("pasta com espaço/relatório.pdf"));
    EXPECT_TRUE(AbrirNoDesktop(arquivo));
    EXPECT_TRUE(AbrirNoDesktop(pasta.filePath(QStringLiteral("pasta com espaço/../pasta com espaço"))));
    const QString atual = QDir::currentPath();
    // The current folder is switched so the relative name resolves inside the temporary folder,
    // then restored so later tests are unaffected.
    ASSERT_TRUE(QDir::setCurrent(pasta.path()));
    EXPECT_TRUE(AbrirNoDesktop(QStringLiteral("pasta com espaço")));
    QDir::setCurrent(atual);
    EXPECT_FALSE(AbrirNoDesktop(QString()));
    const QString dir = QDir::cleanPath(pasta.filePath(QStringLiteral("pasta com espaço")));
    EXPECT_EQ(vistos, QStringList({texto(TAcaoDesktop::Abrir, arquivo), texto(TAcaoDesktop::Abrir, dir),
                                   texto(TAcaoDesktop::Abrir, dir)}));
}

// Only text with a scheme counts as an address; both refused calls leave nothing in vistos.
TEST_F(GerenciadorArquivos, EnderecoSoComEsquemaEValido)
{
    const QString consulta =
        QStringLiteral("https://portal.exemplo/portal/consultaRecaptcha.aspx?tipoConsulta=completa&nfe=123");
    EXPECT_TRUE(AbrirEndereco(consulta));
    EXPECT_FALSE(AbrirEndereco(QStringLiteral("portal.exemplo sem esquema")));
    EXPECT_FALSE(AbrirEndereco(QString()));
    EXPECT_EQ(vistos, QStringList{texto(TAcaoDesktop::Endereco, consulta)});
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)

namespace
{

// The D-Bus service name that file managers claim; handleMessage also checks it as the interface
// name.
const QString kServico = QStringLiteral("org.freedesktop.FileManager1");

// Answers ShowItems as a file manager would, noting the items asked for.
class TGerenciadorDeTeste : public QDBusVirtualObject
{
public:
    // Declares ShowItems as taking a string array and a string.
    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
                              "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "</method></interface>");
    }
    // Returns false for any other interface or member, leaving the bus library to answer it. For
    // ShowItems it records the first argument, the item list, and sends an empty reply so the
    // caller's call completes.
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &bus) override
    {
        if (m.interface() != kServico || m.member() != QLatin1String("ShowItems")) return false;
        {
            // The lock is needed because messages are handled on the server's thread while Pedidos
            // is read from the test thread.
            QMutexLocker l(&m_trava);
            m_pedidos << m.arguments().value(0).toStringList();
        }
        bus.send(m.createReply());
        return true;
    }
    QStringList Pedidos()
    {
        QMutexLocker l(&m_trava);
        return m_pedidos;
    }

private:
    QMutex m_trava;
    QStringList m_pedidos;
};

// A private session bus (dbus-daemon) named in the environment while the object lives.
class TBusPrivado
{
public:
    // Starts dbus-daemon, reads the first line it prints (its address) and points
    // DBUS_SESSION_BUS_ADDRESS at it. If the daemon fails to start or prints nothing, Endereco
    // stays empty and the environment is left unchanged; the test asserts against that.
    TBusPrivado()
    {
        m_antes = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(5000)) return;
        // Waits up to 5 s per round for a whole line and stops once waitForReadyRead times out.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        Endereco = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (!Endereco.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", Endereco.toUtf8());
    }
    // isNull tells an absent variable from an empty one, so the environment is put back exactly as
    // it was.
    ~TBusPrivado()
    {
        if (m_antes.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_antes);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString Endereco;

private:
    QByteArray m_antes;
    QProcess m_daemon;
};

} // namespace

TEST_F(GerenciadorArquivos, MostrarPeloServicoDoGerenciadorNoBus)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        << "dbus-daemon is needed (scripts/deps)";
    TBusPrivado bus;
    ASSERT_FALSE(bus.Endereco.isEmpty());
    const QString arquivo = criar(QStringLiteral("pasta com espaço/relatório.pdf"));
    const QString dir = QDir::cleanPath(QFileInfo(arquivo).path());

    // A bus without a file manager: the folder opens instead.
    EXPECT_TRUE(MostrarNoGerenciador(arquivo));
    // With no service registered on the bus, the call falls back to opening the containing folder.
    EXPECT_EQ(vistos, QStringList{texto(TAcaoDesktop::Abrir, dir)});

    // The file manager on its own thread, as a separate program would answer.
    QThread linha;
    linha.start();
    auto *gerenciador = new TGerenciadorDeTeste;
    // The object lives on its own thread, so ShowItems is answered from that thread's event loop
    // while the test thread waits for the reply.
    gerenciador->moveToThread(&linha);
    {
        // A separately named connection serves as the file manager's side of the bus, apart from
        // the connection the code under test uses.
        QDBusConnection servidor =
            QDBusConnection::connectToBus(bus.Endereco, QStringLiteral("gerenciador-teste"));
        ASSERT_TRUE(servidor.isConnected());
        ASSERT_TRUE(
            servidor.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), gerenciador));
        ASSERT_TRUE(servidor.registerService(kServico));
    }
    vistos.clear();
    EXPECT_TRUE(MostrarNoGerenciador(arquivo));
    EXPECT_EQ(vistos, QStringList{texto(TAcaoDesktop::Selecionar, arquivo)});
    const QStringList pedidos = gerenciador->Pedidos();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].startsWith(QLatin1String("file:///"))) << pedidos[0].toStdString();
    // A path containing spaces must arrive percent-encoded, and it must still decode back to the
    // same local file.
    EXPECT_FALSE(pedidos[0].contains(QLatin1Char(' '))) << "an encoded URL";
    EXPECT_EQ(QUrl(pedidos[0]).toLocalFile(), arquivo);

    // Teardown order: disconnect first so no message reaches the object, then stop the thread,
    // then delete the object.
    QDBusConnection::disconnectFromBus(QStringLiteral("gerenciador-teste"));
    linha.quit();
    linha.wait();
    delete gerenciador;
}

TEST_F(GerenciadorArquivos, SemBusAbreAPasta)
{
    const QByteArray antes = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The address names a socket that does not exist, so no bus can be reached and the call must
    // still succeed by opening the folder.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + pasta.filePath(QStringLiteral("nenhum-bus")).toUtf8());
    const QString arquivo = criar(QStringLiteral("x/nota.xml"));
    EXPECT_TRUE(MostrarNoGerenciador(arquivo));
    if (antes.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", antes);
    EXPECT_EQ(vistos,
              QStringList{texto(TAcaoDesktop::Abrir, QDir::cleanPath(pasta.filePath(QStringLiteral("x"))))});
}

#endif
