/*
 * Checks one socket once for readiness to read or write, using WSAPoll on Windows or poll
 * elsewhere, and maps the outcome to 1, 0 or -1.
 */
#include "uEsperaSocket.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#include <poll.h>
#endif

int EsperarSocket(qintptr socket, bool escrita, int ms)
{
    if (socket < 0) return -1;
#ifdef Q_OS_WIN
    WSAPOLLFD fd{};
    fd.fd = SOCKET(socket);
    fd.events = escrita ? POLLWRNORM : POLLRDNORM;
    // A negative ms becomes 0, so the call never blocks without limit; it only checks the socket.
    const int r = WSAPoll(&fd, 1, ms < 0 ? 0 : ms);
    if (r == SOCKET_ERROR) return -1;
    if (r == 0) return 0;
    return (fd.revents & POLLNVAL) ? -1 : 1;
#else
    pollfd fd{};
    fd.fd = int(socket);
    fd.events = escrita ? POLLOUT : POLLIN;
    const int r = ::poll(&fd, 1, ms < 0 ? 0 : ms);
    // EINTR is reported as a timeout (0), so the caller simply waits again.
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    return (fd.revents & POLLNVAL) ? -1 : 1;
#endif
}
