#pragma once
// A loopback port where nothing listens: a server that is down.
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

inline QString PortaFechada()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return QString::number(s.serverPort()); // closed again when s goes
}
