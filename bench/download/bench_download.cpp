// Batch download: 10,000 pending documents of about 10 KB, written and flushed into the archive
// and marked received, against a bulk COPY of the same decoded payloads into /dev/null, both on
// loopback and through a proxy of our own that delays each direction by 10 ms.
#include "db/uConexao.h"
#include "repository/uArquivoLocal.h"
#include "repository/uCtrNotas.h"
#include "repository/uLoteDownload.h"
#include "sessao/uGlobal.h"
#include "uServidorPgTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int kLinhas = 10000;
const QString kCnpj = QStringLiteral("11222333000181");

// Forwards one direction, each chunk held back until 10 ms after it arrived.
void encaminhar(int de, int para, std::chrono::milliseconds atraso)
{
    struct Pedaco {
        std::chrono::steady_clock::time_point quando;
        std::vector<char> dados;
    };
    std::deque<Pedaco> fila;
    std::mutex m;
    std::condition_variable cv;
    bool fim = false;
    std::thread envio([&] {
        for (;;) {
            std::unique_lock l(m);
            cv.wait(l, [&] { return fim || !fila.empty(); });
            if (fila.empty()) break;
            Pedaco p = std::move(fila.front());
            fila.pop_front();
            l.unlock();
            std::this_thread::sleep_until(p.quando);
            size_t feito = 0;
            while (feito < p.dados.size()) {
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

// Listens on a free loopback port; every connection goes to the server with the delay.
int iniciarProxy(int portaServidor, std::chrono::milliseconds atraso)
{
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
            if (c < 0) return;
            const int srv = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in b{};
            b.sin_family = AF_INET;
            b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            b.sin_port = htons(quint16(portaServidor));
            if (::connect(srv, reinterpret_cast<sockaddr *>(&b), sizeof b) != 0) {
                ::close(c);
                continue;
            }
            const int um = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
            ::setsockopt(srv, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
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

double copiaEmMassa(const TDadosServidorPg &d, int porta, const QString &banco)
{
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                    .arg(d.host)
                                    .arg(porta)
                                    .arg(banco, d.usuario, d.senha)
                                    .toUtf8();
    QElapsedTimer t;
    t.start();
    PGconn *pg = PQconnectdb(conninfo.constData());
    FILE *nulo = std::fopen("/dev/null", "wb");
    PGresult *r = PQexec(pg, "copy (select id_primario, nome, decode(arquivo, 'base64') from "
                             "public.arquivos_xml_11222333000181 where data_contador is null) to stdout");
    PQclear(r);
    char *buf = nullptr;
    int n;
    while ((n = PQgetCopyData(pg, &buf, 0)) > 0) {
        std::fwrite(buf, 1, size_t(n), nulo);
        PQfreemem(buf);
    }
    PQclear(PQgetResult(pg));
    std::fclose(nulo);
    PQfinish(pg);
    return double(t.nsecsElapsed()) / 1e9;
}

double lote(const TDadosServidorPg &d, int porta, const QString &banco, int &gravadas)
{
    QTemporaryDir pasta;
    vgConfig.pathArq = pasta.filePath(QStringLiteral("XML"));
    QDir().mkpath(vgConfig.pathArq);
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    QElapsedTimer t;
    t.start();
    TConexao con;
    con.TipoCon = QStringLiteral("DEFAULT");
    con.DriverId = QStringLiteral("PG");
    con.HostName = d.host;
    con.Port = QString::number(porta);
    con.DBName = banco;
    con.UserName = d.usuario;
    con.Password = d.senha;
    con.AtualizarParametros();
    CriaPastasCliente(kCnpj);
    TCtrNotas ctr(kCnpj);
    TDataSet lista;
    TPesquisa p;
    ctr.BuscarListaNotasPendentes(lista, p, &con, false);
    std::atomic<bool> parar{false};
    TLoteDownload l(con, TOpcoesLote::ConsultaNotas(true), parar);
    const TResultadoLote r = l.Executar(kCnpj, lista);
    const double s = double(t.nsecsElapsed()) / 1e9;
    gravadas = r.linhasGravadas;
    if (!r.Completo()) std::fprintf(stderr, "lote incompleto: %s\n", qPrintable(r.mensagem));
    return s;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();
    if (!srv.Disponivel()) {
        std::fprintf(stderr, "servidor de teste indisponível: %s\n", qPrintable(srv.Erro()));
        return 1;
    }
    const QString banco = srv.NovoBanco(QStringLiteral("download"));
    QString erro =
        srv.Executar(banco, QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(kCnpj));
    if (erro.isEmpty())
        erro = srv.Executar(
            banco, QStringLiteral(
                       "insert into arquivos_xml_%1 (tipo, emissao, nome, arquivo, competencia, data_emi) "
                       "select '1', 'P', lpad(g::text, 6, '0') || '-nfe.xml', encode(convert_to(rpad(g::text "
                       "|| '<nfe>', 10240, md5(g::text)), 'UTF8'), 'base64'), '2023/01', date '2023-01-01' "
                       "+ g % 28 from generate_series(1, %2) g")
                       .arg(kCnpj)
                       .arg(kLinhas));
    if (erro.isEmpty())
        erro = srv.Executar(
            banco, QStringLiteral("grant all on all tables in schema public to %1").arg(srv.Dados().usuario));
    if (!erro.isEmpty()) {
        std::fprintf(stderr, "preparo falhou: %s\n", qPrintable(erro));
        return 1;
    }
    const TDadosServidorPg &d = srv.Dados();
    const int proxy = iniciarProxy(d.porta, std::chrono::milliseconds(10));
    const QString desmarcar = QStringLiteral("update arquivos_xml_%1 set data_contador = null").arg(kCnpj);
    double razao[2];
    const int portas[2] = {d.porta, proxy};
    const char *nomes[2] = {"loopback", "20ms"};
    for (int i = 0; i < 2; ++i) {
        srv.Executar(banco, desmarcar);
        const double copia = copiaEmMassa(d, portas[i], banco);
        int gravadas = 0;
        const double nosso = lote(d, portas[i], banco, gravadas);
        const double taxaCopia = kLinhas / copia, taxaLote = gravadas / nosso;
        std::printf("%s: COPY %.0f docs/s (%.2f s); lote %.0f docs/s (%.2f s, %d gravados e marcados)\n",
                    nomes[i], taxaCopia, copia, taxaLote, nosso, gravadas);
        razao[i] = taxaLote / taxaCopia;
    }
    std::printf("download ratio loopback: %.3f\n", razao[0]);
    std::printf("download ratio 20ms: %.3f\n", razao[1]);
    srv.RemoverBanco(banco);
    return 0;
}
