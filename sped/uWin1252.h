#pragma once
// Windows-1252 text of the SPED files, by our own table: the bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) travel as U+0081... and back, as Windows does, so a
// decode/encode round trip never changes a byte.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace Win1252
{

QString Decodificar(QByteArrayView bytes);

// Characters outside the code page become '?'.
QByteArray Codificar(QStringView texto);

// Whole file contents as Windows-1252 bytes: a byte-order mark (UTF-8, UTF-16 LE/BE) selects
// its encoding and is dropped; without one the bytes are returned as they are.
QByteArray ConteudoArquivo(const QByteArray &bruto);

} // namespace Win1252
