/*
 * Converts between Windows-1252 bytes and Qt text, one character per byte. Decodificar and
 * Codificar share the faixa80 table, which covers the only range that differs from Latin-1.
 * ConteudoArquivo uses Codificar to turn a file with a Unicode byte-order mark into the same
 * bytes.
 */
#include "uWin1252.h"

#include <QStringDecoder>

#include <array>

namespace
{

// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> faixa80 = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Characters outside the code page, lone surrogates included, become '?'. So does a C1 control the
// table lacks, such as U+0080.
char Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (std::size_t i = 0; i < faixa80.size(); ++i)
        if (faixa80[i] == c) return char(0x80 + i);
    return '?';
}

} // namespace

namespace Win1252
{

QString Decodificar(QByteArrayView bytes)
{
    // Each byte yields exactly one QChar, so the text keeps the input's length.
    QString texto(bytes.size(), Qt::Uninitialized);
    QChar *d = texto.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(faixa80[b - 0x80]) : QChar(b);
    }
    return texto;
}

QByteArray Codificar(QStringView texto)
{
    QByteArray saida;
    saida.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const char16_t c = texto[i].unicode();
        // A surrogate pair is one character: skipping its low half makes it a single '?' rather
        // than two.
        if (QChar::isHighSurrogate(c) && i + 1 < texto.size() &&
            QChar::isLowSurrogate(texto[i + 1].unicode()))
            ++i; // one character outside the code page
        saida.append(Byte(c));
    }
    return saida;
}

QByteArray ConteudoArquivo(const QByteArray &bruto)
{
    QStringConverter::Encoding cod;
    qsizetype marca = 0;
    if (bruto.startsWith("\xEF\xBB\xBF")) {
        cod = QStringConverter::Utf8;
        marca = 3;
    } else if (bruto.startsWith("\xFF\xFE")) {
        cod = QStringConverter::Utf16LE;
        marca = 2;
    } else if (bruto.startsWith("\xFE\xFF")) {
        cod = QStringConverter::Utf16BE;
        marca = 2;
    } else {
        // Without a mark, the bytes are taken to be Windows-1252 already and returned as they are.
        return bruto;
    }
    QStringDecoder dec(cod, QStringConverter::Flag::Stateless);
    // For example, the UTF-8 bytes C3 A9 after the mark decode to U+00E9 and come back as the
    // single byte E9.
    const QString texto = dec(QByteArrayView(bruto).sliced(marca));
    return Codificar(texto);
}

} // namespace Win1252
