/*
 * Benchmark helpers. A loopback TCP proxy adds a fixed delay to every chunk in each direction.
 * There are two timed COPY readers over libpq. One discards the pending rows, and the other writes
 * each row out as a file. Further helpers fill a client table, prepare a fresh database, point a
 * TConexao at a port, read process memory from /proc and time the best of three runs. The proxy
 * threads are detached and live until the process ends.
 */
#include "uBenchComum.h"

#include "db/uConexao.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// libpq's connection string for the benchmark's database through porta.
QByteArray conninfoBench(const TDadosServidorPg &d, int porta, const QString &banco)
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
        .arg(d.host)
        .arg(porta)
        .arg(banco, d.usuario, d.senha)
        .toUtf8();
}

// Forwards one direction, each chunk held back until atraso after it arrived.
void encaminhar(int de, int para, std::chrono::milliseconds atraso)
{
    // Each Pedaco is one received chunk together with the earliest time it may be sent on.
    struct Pedaco {
        std::chrono::steady_clock::time_point quando;
        std::vector<char> dados;
    };
    // The queue, the mutex, the condition variable and fim are shared between this receiving loop
    // and the envio thread.
    std::deque<Pedaco> fila;
    std::mutex m;
    std::condition_variable cv;
    bool fim = false;
    std::thread envio([&] {
        for (;;) {
            std::unique_lock l(m);
            cv.wait(l, [&] { return fim || !fila.empty(); });
            // The sender exits only when fim is set and the queue is empty, so chunks already
            // queued are still sent after the source closes.
            if (fila.empty()) break;
            Pedaco p = std::move(fila.front());
            fila.pop_front();
            l.unlock();
            // Each chunk waits for its own deadline, so delays do not add up. Chunks received at 0
            // ms and 5 ms with a 100 ms delay leave at 100 ms and 105 ms.
            std::this_thread::sleep_until(p.quando);
            size_t feito = 0;
            while (feito < p.dados.size()) {
                // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. If
                // a send fails, the rest of that chunk is dropped.
                const ssize_t n = ::send(para, p.dados.data() + feito, p.dados.size() - feito, MSG_NOSIGNAL);
                if (n <= 0) break;
                feito += size_t(n);
            }
        }
        ::shutdown(para, SHUT_WR);
    });
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::recv(de, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        std::lock_guard l(m);
        fila.push_back(
            {std::chrono::steady_clock::now() + atraso, std::vector<char>(buf.begin(), buf.begin() + n)});
        cv.notify_one();
    }
    {
        std::lock_guard l(m);
        fim = true;
    }
    cv.notify_one();
    envio.join();
}

} // namespace

int IniciarProxyAtraso(int portaServidor, std::chrono::milliseconds atraso)
{
    // The listener binds to loopback with port zero, so the kernel chooses a free port, and
    // getsockname reads that port back.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(s, 64);
    socklen_t t = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &t);
    std::thread([s, portaServidor, atraso] {
        for (;;) {
            const int c = ::accept(s, nullptr, nullptr);
            // The accept loop ends, and the thread with it, only when accept fails.
            if (c < 0) return;
            const int srv = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in b{};
            b.sin_family = AF_INET;
            b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            b.sin_port = htons(quint16(portaServidor));
            // If the server cannot be reached, the client connection is closed and the proxy waits
            // for the next one.
            if (::connect(srv, reinterpret_cast<sockaddr *>(&b), sizeof b) != 0) {
                ::close(c);
                continue;
            }
            // TCP_NODELAY on both sockets keeps Nagle's algorithm from holding small protocol
            // messages back on top of the added delay.
            const int um = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
            ::setsockopt(srv, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
            // One thread forwards each direction, and both sockets are closed only after both
            // directions have ended.
            std::thread([c, srv, atraso] {
                std::thread volta(encaminhar, srv, c, atraso);
                encaminhar(c, srv, atraso);
                volta.join();
                ::close(c);
                ::close(srv);
            }).detach();
        }
    }).detach();
    return ntohs(a.sin_port);
}

// The measured time covers the connection, the text-format COPY of every row with null
// data_contador and the writes to /dev/null. It returns seconds.
double CopiaEmMassa(const TDadosServidorPg &d, int porta, const QString &banco, const QString &tabela)
{
    const QByteArray conninfo = conninfoBench(d, porta, banco);
    QElapsedTimer t;
    t.start();
    PGconn *pg = PQconnectdb(conninfo.constData());
    FILE *nulo = std::fopen("/dev/null", "wb");
    const QByteArray sql =
        QStringLiteral("copy (select id_primario, nome, decode(arquivo, 'base64') from public.%1 "
                       "where data_contador is null) to stdout")
            .arg(tabela)
            .toUtf8();
    PGresult *r = PQexec(pg, sql.constData());
    PQclear(r);
    char *buf = nullptr;
    int n;
    // With async set to 0, PQgetCopyData blocks for each row and returns -1 when the copy ends,
    // which stops the loop.
    while ((n = PQgetCopyData(pg, &buf, 0)) > 0) {
        std::fwrite(buf, 1, size_t(n), nulo);
        PQfreemem(buf);
    }
    // The final result of the COPY command is read and freed before the connection is closed.
    PQclear(PQgetResult(pg));
    std::fclose(nulo);
    PQfinish(pg);
    return double(t.nsecsElapsed()) / 1e9;
}

namespace
{
// memcpy allows unaligned reads, and ntohl converts from the big-endian order used by COPY's
// binary format.
quint32 lerU32(const char *p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

quint16 lerU16(const char *p)
{
    quint16 v;
    std::memcpy(&v, p, 2);
    return ntohs(v);
}

// Writes the whole buffer to a new file at caminho; false on any error.
bool escreverArquivo(const std::string &caminho, const char *dados, size_t n)
{
    // O_TRUNC replaces any file already at that path.
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t feito = 0;
    while (feito < n) {
        const ssize_t w = ::write(fd, dados + feito, n - feito);
        if (w <= 0) break;
        feito += size_t(w);
    }
    return ::close(fd) == 0 && feito == n;
}
} // namespace

// Writes each row's payload to pasta under its nome and stores the row count in arquivos. It
// returns the elapsed seconds, including a filesystem sync, or -1 if any step failed.
double PisoArquivos(const TDadosServidorPg &d, int porta, const QString &banco, const QString &tabela,
                    const QString &pasta, int *arquivos)
{
    QDir().mkpath(pasta);
    const std::string base = QDir(pasta).absolutePath().toStdString() + '/';
    const QByteArray conninfo = conninfoBench(d, porta, banco);
    QElapsedTimer t;
    t.start();
    PGconn *pg = PQconnectdb(conninfo.constData());
    // Binary: the payload arrives as the file's own bytes, with no text escaping to undo.
    const QByteArray sql = QStringLiteral("copy (select nome, decode(arquivo, 'base64') from public.%1 "
                                          "where data_contador is null) to stdout with (format binary)")
                               .arg(tabela)
                               .toUtf8();
    PGresult *r = PQexec(pg, sql.constData());
    const bool iniciou = PQresultStatus(r) == PGRES_COPY_OUT;
    PQclear(r);
    bool ok = iniciou;
    int feitos = 0;
    // The stream as it comes: a header (11-byte signature, flags, extension), then per row a
    // field count and each field as length + bytes, then a count of -1.
    std::string fluxo;
    size_t pos = 0;
    bool cabecalho = false;
    char *buf = nullptr;
    int n;
    while (iniciou && (n = PQgetCopyData(pg, &buf, 0)) > 0) {
        fluxo.append(buf, size_t(n));
        PQfreemem(buf);
        for (;;) {
            const size_t resta = fluxo.size() - pos;
            const char *p = fluxo.data() + pos;
            if (!cabecalho) {
                // The header is 11 signature bytes, 4 flag bytes and a 4-byte extension length at
                // offset 15, followed by the extension. With an extension length of 0, exactly 19
                // bytes are skipped.
                if (resta < 19 || resta < 19 + lerU32(p + 15)) break;
                pos += 19 + lerU32(p + 15);
                cabecalho = true;
                continue;
            }
            if (resta < 2) break;
            const qint16 campos = qint16(lerU16(p));
            // A field count of -1 is the trailer. It is consumed, and the next read returns the
            // end of the copy.
            if (campos < 0) {
                pos += 2;
                continue;
            }
            // nome and payload: both lengths and bytes must be in hand.
            if (resta < 6) break;
            const quint32 tNome = lerU32(p + 2);
            // A row is laid out as 2 bytes for the count, 4 for the name length, the name itself,
            // then 4 for the payload length. A 5-byte name followed by a 100-byte payload occupies
            // 10 + 5 + 100 = 115 bytes.
            if (resta < 10 + size_t(tNome)) break;
            const quint32 tDados = lerU32(p + 6 + tNome);
            // A row that does not have exactly two fields, or that has a null field (length -1),
            // stops the parse and marks the run as failed.
            if (campos != 2 || tNome == 0xffffffffu || tDados == 0xffffffffu) {
                ok = false;
                break;
            }
            if (resta < 10 + size_t(tNome) + tDados) break;
            const std::string nome(p + 6, tNome);
            // The payload is written under a hidden temporary name and then renamed, so the real
            // name only ever shows a complete file.
            const std::string real = base + nome, temporario = base + '.' + nome + ".tmp";
            if (!escreverArquivo(temporario, p + 10 + tNome, tDados) ||
                ::rename(temporario.c_str(), real.c_str()) != 0)
                ok = false;
            ++feitos;
            pos += 10 + size_t(tNome) + tDados;
        }
        // Once more than 1 MiB has been consumed, the parsed prefix is erased, which keeps fluxo
        // from holding the whole stream.
        if (pos > (1u << 20)) {
            fluxo.erase(0, pos);
            pos = 0;
        }
    }
    PQclear(PQgetResult(pg));
    PQfinish(pg);
    const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the filesystem holding pasta, so the timing includes getting the files onto
    // disk.
    ok = ok && fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    const double segundos = double(t.nsecsElapsed()) / 1e9;
    if (arquivos) *arquivos = feitos;
    if (!ok) {
        std::fprintf(stderr, "piso de arquivos falhou em %s\n", qPrintable(pasta));
        return -1;
    }
    return segundos;
}

static const char *const kPreencher = R"SQL(
insert into arquivos_xml_11222333000181
  (id, nome, tipo, data_emi, data_cheg, tipo_e_s, cnpj_emit, cnpj_dest, chave, modelo, numero, serie,
   status, tp_store, data_nuvem, tamanho, emissao, competencia, cfop, faturado, outros, dinheiro,
   cheque, cartao_debito, cartao_credito, boleto, crediario, deposito_conta, pix, escriturado,
   contingencia, contingencia_horas, data_contador, nf_id, arquivo)
select g, lpad(g::text, 8, '0') || '-nfe.xml',
       ((g % 4) + 1)::text,
       date '2023-01-01' + (g % 365),
       timestamp '2023-01-01 08:00' + (g % 365) * interval '1 day' + (g % 600) * interval '1 minute',
       (g % 2)::text,
       '11222333000181', lpad((g * 7919 % 99999999999999)::text, 14, '0'),
       '3523011122233300018155001' || lpad(g::text, 9, '0') || lpad((g % 97)::text, 10, '0'),
       case when g % 5 = 0 then '65' else '55' end,
       g::text, '1', ((g % 3) + 1)::text, 'N',
       timestamp '2023-01-02 10:00' + (g % 365) * interval '1 day',
       4000 + g % 20000,
       case when g % 3 = 0 then 'T' else 'P' end,
       '2023/' || lpad(((g % 12) + 1)::text, 2, '0'),
       '5102', to_char((g % 100000) / 100.0, 'FM999G990D00'), '0,00',
       to_char((g % 5000) / 100.0, 'FM999G990D00'), '0,00', '0,00',
       to_char((g % 7000) / 100.0, 'FM999G990D00'), '0,00', '0,00', '0,00', '0,00',
       case when g % 2 = 0 then 'S' else 'N' end,
       case when g % 50 = 0 then 'S' else 'N' end, '',
       case when g % 3 = 0 then now() else null end, g, 'UEQ='
from generate_series(1, %1) g
)SQL";

// Builds the statement that fills the fixed table with the given number of generated rows.
QString SqlPreencherLista(int linhas)
{
    return QString::fromLatin1(kPreencher).arg(linhas);
}

// Creates a new database and runs the preparation statements in order, followed by a grant to the
// test user. It stops at the first error and returns an empty name on any failure.
QString PrepararBancoBench(const QString &nome, const QStringList &preparo)
{
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();
    if (!srv.Disponivel()) {
        std::fprintf(stderr, "servidor de teste indisponível: %s\n", qPrintable(srv.Erro()));
        return QString();
    }
    const QString banco = srv.NovoBanco(nome);
    QString erro;
    for (const QString &sql :
         preparo +
             QStringList{
                 QStringLiteral("grant all on all tables in schema public to %1").arg(srv.Dados().usuario)}) {
        erro = srv.Executar(banco, sql);
        if (!erro.isEmpty()) break;
    }
    if (!erro.isEmpty()) {
        std::fprintf(stderr, "preparo falhou: %s\n", qPrintable(erro));
        return QString();
    }
    return banco;
}

void ApontarConexaoPorta(TConexao &con, const TDadosServidorPg &d, int porta, const QString &banco)
{
    con.TipoCon = QStringLiteral("DEFAULT");
    con.DriverId = QStringLiteral("PG");
    con.HostName = d.host;
    con.Port = QString::number(porta);
    con.DBName = banco;
    con.UserName = d.usuario;
    con.Password = d.senha;
    con.AtualizarParametros();
}

// For a line such as "VmRSS:   12345 kB", this returns 12345. It returns 0 if the file cannot be
// read or the field is absent.
qint64 MemoriaKb(const char *campo)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &linha : f.readAll().split('\n'))
        if (linha.startsWith(campo))
            return linha.mid(int(strlen(campo))).trimmed().split(' ').first().toLongLong();
    return 0;
}

void ZerarPico()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5"); // peak RSS back to the current RSS
}

// Runs f three times and returns the shortest run in milliseconds.
double MelhorDe3(const std::function<void()> &f)
{
    double melhor = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        melhor = std::min(melhor, double(t.nsecsElapsed()) / 1e6);
    }
    return melhor;
}
