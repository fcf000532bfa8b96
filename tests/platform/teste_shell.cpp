// Process helpers and the TCP port probe, on real processes and real sockets.
#include "platform/uShell.h"
#include "uTesteQt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// A copy of `sleep` under a name no other process on the machine has (at most 15 characters, the
// length the kernel keeps).
QString copiaDeSleep(const QTemporaryDir &pasta)
{
    // The six-digit suffix makes names like "zdorme123456", 12 characters, so a lookup by name
    // sees the whole name and not a cut one.
    const QString nome = QStringLiteral("zdorme%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    const QString destino = pasta.filePath(nome);
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    // An empty string means no copy could be made, and each test then stops at its ASSERT_FALSE.
    if (sleep.isEmpty() || !QFile::copy(sleep, destino)) return QString();
    // Owner read and execute bits make the copy runnable by QProcess.
    QFile(destino).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return destino;
}

// Polls the condition every 20 ms for up to 5 seconds and returns true at the first success; used
// where a process starts or ends without the test waiting on it.
bool esperar(const std::function<bool()> &condicao)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        if (condicao()) return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

TEST(TShell, AchaEEncerraProcessoPeloNomeSemCaixa)
{
    QTemporaryDir pasta;
    const QString programa = copiaDeSleep(pasta);
    ASSERT_FALSE(programa.isEmpty());
    const QString nome = QFileInfo(programa).fileName();
    // Before the start, the unique name has no process, and killtask on it returns 0, which these
    // tests read as nothing ended.
    EXPECT_FALSE(TShell::isProcessRunning(nome));
    EXPECT_EQ(TShell::killtask(nome), 0);

    QProcess p;
    p.start(programa, {QStringLiteral("30")});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(TShell::isProcessRunning(nome));
    // The lookup ignores letter case and takes a full path, but a name missing its last digit must
    // not match.
    EXPECT_TRUE(TShell::isProcessRunning(nome.toUpper()));
    EXPECT_TRUE(TShell::isProcessRunning(programa));
    EXPECT_FALSE(TShell::isProcessRunning(nome.left(nome.size() - 1)));

    // A nonzero return means a process was ended; the sleep then finishes by signal, which
    // QProcess reports as a crash.
    EXPECT_NE(TShell::killtask(nome.toUpper()), 0);
    EXPECT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(TShell::isProcessRunning(nome));
    EXPECT_EQ(TShell::killtask(nome), 0);
}

TEST(TShell, OpenDivideOsParametrosEIniciaDesligado)
{
    QTemporaryDir pasta;
    const QString programa = copiaDeSleep(pasta);
    ASSERT_FALSE(programa.isEmpty());
    QList<QStringList> vistos;
    // The observer sees each program and argument list that Open settles on, even for a program
    // that does not exist.
    TShell::DefinirObservadorOpen(
        [&](const QString &prog, const QStringList &args) { vistos << (QStringList{prog} + args); });
    // A program that does not exist: nothing starts and nothing is reported.
    const QString inexistente = pasta.filePath(QStringLiteral("pasta com espaço/zebedee"));
    // The quoted program path with a space and the quoted parameter must each come out as one
    // argument, without the quotes, as vistos[0] checks.
    TShell::Open(QLatin1Char('"') + inexistente + QLatin1Char('"'),
                 QStringLiteral(" -f \"/tmp/a b/cliente.zbd\""));
    TShell::Open(programa, QStringLiteral("30"));
    // The lambda holds vistos by reference, so it is cleared before the list goes out of scope.
    TShell::DefinirObservadorOpen({});
    ASSERT_EQ(vistos.size(), 2);
    EXPECT_EQ(vistos[0], QStringList({inexistente, "-f", "/tmp/a b/cliente.zbd"}));
    EXPECT_EQ(vistos[1], QStringList({programa, "30"}));
    const QString nome = QFileInfo(programa).fileName();
    // Open does not wait for the program, so the test polls until the process shows up, ends it,
    // and polls until it is gone.
    EXPECT_TRUE(esperar([&] { return TShell::isProcessRunning(nome); }));
    EXPECT_NE(TShell::killtask(nome), 0);
    EXPECT_TRUE(esperar([&] { return !TShell::isProcessRunning(nome); }));
}

TEST(PortaTcpAberta, SoEnderecoIPv4ComAlguemOuvindo)
{
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, 0));
    const quint16 aberta = servidor.serverPort();
    quint16 fechada;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        // The second server closes when this block ends, leaving a port that was just free and
        // that nobody listens on.
        fechada = s.serverPort();
    }
    EXPECT_TRUE(PortaTcpAberta(aberta, QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(PortaTcpAberta(fechada, QStringLiteral("127.0.0.1")));
    // A host name never tests open, even one that names this machine.
    for (const char *invalido : {"localhost", "127.0.0", "127.0.0.1.1", "127.0.0.256", "", "::1"})
        EXPECT_FALSE(PortaTcpAberta(aberta, QString::fromLatin1(invalido))) << invalido;
}
