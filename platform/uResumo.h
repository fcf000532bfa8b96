#pragma once
// SHA-256 of a buffer through the system's crypto library, which uses the processor's SHA
// instructions where there are any: a batch digests every file it writes, and Qt's own portable
// code takes several times as long over the same bytes.
#include <QByteArray>

// The 32-byte digest of pDados.
QByteArray ResumoSha256(const QByteArray &pDados);
