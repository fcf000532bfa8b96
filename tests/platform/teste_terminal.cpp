// The password line without echo, on a real pseudo-terminal, and the Ctrl-C stop request.
#include "platform/uTerminal.h"
#include "uTesteQt.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#if !defined(Q_OS_WIN)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{

// Also false when fd is not a terminal, since tcgetattr then fails.
bool ecoLigado(int fd)
{
    termios t{};
    return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO);
}

// Puts fd in place of the standard input while alive.
class TEntradaTrocada
{
public:
    // The dup keeps the original standard input for the destructor to put back; dup2 makes fd
    // descriptor 0 while the object lives.
    explicit TEntradaTrocada(int fd) : m_antes(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~TEntradaTrocada()
    {
        ::dup2(m_antes, STDIN_FILENO);
        ::close(m_antes);
        // The end of the replaced input must not stick to the real one.
        std::clearerr(stdin);
        std::cin.clear();
    }

private:
    int m_antes;
};

} // namespace

TEST(LerLinhaSemEco, NoTerminalNadaEcoaEOEcoVolta)
{
    // posix_openpt, grantpt, unlockpt and ptsname give a pseudo-terminal pair: the master is the
    // screen and keyboard side, the slave is what the code under test reads; O_NOCTTY keeps it
    // from becoming the test's controlling terminal.
    const int mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(mestre, 0);
    ASSERT_EQ(::grantpt(mestre), 0);
    ASSERT_EQ(::unlockpt(mestre), 0);
    const int escravo = ::open(::ptsname(mestre), O_RDWR | O_NOCTTY);
    ASSERT_GE(escravo, 0);
    ASSERT_TRUE(ecoLigado(escravo)) << "a new terminal echoes";

    QString lida;
    bool ecoDesligado = false;
    {
        TEntradaTrocada troca(escravo);
        // The reader blocks on the line in its own thread while this thread watches the echo flag
        // and types.
        std::thread leitor([&lida] { lida = LerLinhaSemEco(); });
        // Typed only once the echo is off: switching it off drops what was typed before.
        QElapsedTimer t;
        t.start();
        // The assignment in the condition leaves ecoDesligado true only if echo went off within 5
        // seconds.
        while (!(ecoDesligado = !ecoLigado(escravo)) && t.elapsed() < 5000)
            QThread::msleep(5);
        // The literal is split because a hex escape takes every hex digit after it, and "d" would
        // otherwise extend the escape.
        const char digitado[] = "s3gr\xC3\xA9"
                                "do\n";
        // The size minus one leaves out the terminating zero; the final newline ends the line.
        EXPECT_EQ(::write(mestre, digitado, sizeof(digitado) - 1), ssize_t(sizeof(digitado) - 1));
        leitor.join();
    }
    EXPECT_TRUE(ecoDesligado);
    EXPECT_EQ(lida, QStringLiteral("s3grédo"));
    // Nothing came back to the screen side of the terminal.
    ::fcntl(mestre, F_SETFL, O_NONBLOCK);
    char eco[64];
    const ssize_t n = ::read(mestre, eco, sizeof(eco));
    EXPECT_TRUE(n < 0 && errno == EAGAIN) << "echoed: " << std::string(eco, size_t(n > 0 ? n : 0));
    EXPECT_TRUE(ecoLigado(escravo)) << "the echo is back after the line";
    ::close(escravo);
    ::close(mestre);
}

TEST(LerLinhaSemEco, ForaDoTerminalLeComoVem)
{
    struct {
        const char *nome;
        QByteArray entrada;
        QString esperada;
    } casos[] = {
        {"uma linha", "senha\nresto\n", QStringLiteral("senha")},
        {"sem fim de linha", "senha", QStringLiteral("senha")},
        {"entrada vazia", "", QString()},
    };
    // A pipe is not a terminal, so the line is read as it comes; the write end is closed first so
    // the read meets end of input, and empty input gives a null QString.
    for (const auto &c : casos) {
        int cano[2];
        ASSERT_EQ(::pipe(cano), 0);
        ASSERT_EQ(::write(cano[1], c.entrada.constData(), size_t(c.entrada.size())),
                  ssize_t(c.entrada.size()));
        ::close(cano[1]);
        {
            TEntradaTrocada troca(cano[0]);
            EXPECT_EQ(LerLinhaSemEco(), c.esperada) << c.nome;
            // What stdio read ahead of the line belongs to this pipe only.
            std::cin.ignore(std::numeric_limits<std::streamsize>::max());
        }
        ::close(cano[0]);
    }
}

namespace
{
// Counts calls to the handler that was in place before DefinirPedidoDeParada, to see whether it
// still runs.
std::atomic<int> chamadasAnteriores{0};
extern "C" void tratamentoAnterior(int)
{
    chamadasAnteriores.fetch_add(1);
}
} // namespace

TEST(PedidoDeParada, CtrlCSoMarcaEDepoisVoltaOTratamentoAnterior)
{
    struct sigaction proprio = {};
    struct sigaction guardadoInt = {};
    struct sigaction guardadoTerm = {};
    proprio.sa_handler = tratamentoAnterior;
    sigemptyset(&proprio.sa_mask);
    // Both signals get the counting handler first, and the old dispositions are kept to be
    // restored at the end.
    ASSERT_EQ(::sigaction(SIGINT, &proprio, &guardadoInt), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &proprio, &guardadoTerm), 0);

    std::atomic<bool> parar{false};
    // While a flag is set, each of SIGINT and SIGTERM only sets it, and the earlier handler is not
    // called, as the count of zero shows.
    DefinirPedidoDeParada(&parar);
    for (const int sinal : {SIGINT, SIGTERM}) {
        parar = false;
        // raise returns only after the handler has run, so the flag can be read right after.
        ASSERT_EQ(::raise(sinal), 0);
        EXPECT_TRUE(parar.load()) << sinal;
    }
    EXPECT_EQ(chamadasAnteriores.load(), 0);

    // With nullptr the earlier handler is back: the next SIGINT reaches it once and the flag stays
    // false.
    DefinirPedidoDeParada(nullptr);
    parar = false;
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_FALSE(parar.load());
    EXPECT_EQ(chamadasAnteriores.load(), 1);

    ::sigaction(SIGINT, &guardadoInt, nullptr);
    ::sigaction(SIGTERM, &guardadoTerm, nullptr);
}

#endif
