// Stand-in for the encrypting tunnel program, for the tunnel tests: started as
//   zebedee -f cliente.zbd
// it reads "local=PORT" and "destino=HOST:PORT" lines from the client file, listens on
// 127.0.0.1:PORT and forwards every connection to the destination (plain bytes, no encryption).
// Without a "local" line it exits at once, like a tunnel that cannot start. It stops by itself
// after "vida=SECONDS" (default 60), so a forgotten one never stays behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace
{

int conectar(const std::string &host, int porta)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(porta));
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void encaminhar(int cliente, std::string host, int porta)
{
    const int servidor = conectar(host, porta);
    if (servidor < 0) {
        ::close(cliente);
        return;
    }
    pollfd fds[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
    char buf[16384];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) break;
        bool fim = false;
        for (int i = 0; i < 2 && !fim; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
            if (n <= 0 || ::write(fds[1 - i].fd, buf, size_t(n)) != n) fim = true;
        }
        if (fim) break;
    }
    ::close(cliente);
    ::close(servidor);
}

} // namespace

int main(int argc, char **argv)
{
    std::string arquivo;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-f") == 0) arquivo = argv[i + 1];
    std::ifstream in(arquivo);
    std::string linha, destinoHost = "127.0.0.1";
    int local = 0, destinoPorta = 0, vida = 60;
    while (std::getline(in, linha)) {
        if (linha.rfind("local=", 0) == 0)
            local = std::atoi(linha.c_str() + 6);
        else if (linha.rfind("vida=", 0) == 0)
            vida = std::atoi(linha.c_str() + 5);
        else if (linha.rfind("destino=", 0) == 0) {
            const std::string v = linha.substr(8);
            const auto p = v.rfind(':');
            destinoHost = v.substr(0, p);
            destinoPorta = std::atoi(v.c_str() + p + 1);
        }
    }
    if (local <= 0) return 1;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    int um = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &um, sizeof(um));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(local));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || ::listen(s, 16) != 0) return 1;
    const std::time_t fim = std::time(nullptr) + vida;
    pollfd p{s, POLLIN, 0};
    while (std::time(nullptr) < fim) {
        if (::poll(&p, 1, 500) <= 0) continue;
        const int c = ::accept(s, nullptr, nullptr);
        if (c >= 0) std::thread(encaminhar, c, destinoHost, destinoPorta).detach();
    }
    return 0;
}
