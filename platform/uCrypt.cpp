/*
 * Scrambles text into hex with a key from Implantacao and back, and wraps passwords in that form.
 * With "C", Crypt writes a random first byte. It then offsets each character by the previous
 * output byte modulo 255 and XORs it with the next key character, cycling through the key. Each
 * byte is written as two uppercase hex digits, and "D" undoes this pair by pair.
 */
#include "uCrypt.h"

#include "uImplantacao.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace
{

QString hex2(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString Crypt(const QString &Action, const QString &Src)
{
    if (Src.isEmpty()) return QString();
    const QString chave = Implantacao().chaveCrypt;
    const int tamChave = int(chave.size());
    int pos = 0; // 1-based position in the key, advanced before each character, cycling
    auto proximaChave = [&]() -> int {
        if (tamChave == 0) return 0;
        pos = pos < tamChave ? pos + 1 : 1;
        return chave[pos - 1].unicode();
    };
    if (Action == QLatin1String("C")) {
        int r = int(QRandomGenerator::global()->bounded(256));
        QString destino = hex2(r);
        for (const QChar c : Src) {
            int v = (int(c.unicode()) + r) % 255;
            v ^= proximaChave();
            destino += hex2(v);
            r = v;
        }
        return destino;
    }
    if (Action == QLatin1String("D")) {
        auto lerHex = [&Src](int indice) {
            bool ok = false;
            const QString par = Src.mid(indice, 2);
            const int v = par.toInt(&ok, 16);
            // toInt accepts a sign, so a pair with a sign is refused here.
            if (!ok || par.startsWith(QLatin1Char('+')) || par.startsWith(QLatin1Char('-')))
                throw std::invalid_argument(
                    QStringLiteral("'%1' não é um valor hexadecimal válido").arg(par).toStdString());
            return v;
        };
        int r = lerHex(0);
        int p = 3; // 1-based position of the next pair
        QString destino;
        // The loop reads a pair before its test, so input made of the leading pair alone throws.
        do {
            const int x = lerHex(p - 1);
            int t = x ^ proximaChave();
            // Reverses the offset modulo 255 once the key XOR is undone. With r 250 and character
            // 10, encoding gave 5; here 5 <= 250, so 5 + 255 - 250 = 10. With r 10 and 'A' (65),
            // encoding gave 75, and 75 - 10 = 65.
            if (t <= r)
                t = t + 255 - r;
            else
                t = t - r;
            destino += QChar(char16_t(t));
            r = x;
            p += 2;
        } while (p < Src.size());
        return destino;
    }
    return QString();
}

QString EmbaralharSenha(const QString &pSenha)
{
    if (pSenha.isEmpty()) return QString();
    // Base64 makes the UTF-8 bytes ASCII before Crypt. Stored text without the prefix is decoded
    // by Crypt alone.
    const QByteArray base64 = pSenha.toUtf8().toBase64();
    return QString::fromUtf16(kPrefixoSenha) + Crypt(QStringLiteral("C"), QString::fromLatin1(base64));
}

QString DesembaralharSenha(const QString &pGuardada)
{
    const QString prefixo = QString::fromUtf16(kPrefixoSenha);
    if (!pGuardada.startsWith(prefixo)) return Crypt(QStringLiteral("D"), pGuardada);
    const QString base64 = Crypt(QStringLiteral("D"), pGuardada.mid(prefixo.size()));
    // Valid base64 is ASCII, so any higher character is refused before toLatin1.
    for (const QChar c : base64)
        if (c.unicode() > 0x7F) throw std::invalid_argument("senha guardada em forma inválida");
    const auto r = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) throw std::invalid_argument("senha guardada em forma inválida");
    return QString::fromUtf8(*r);
}
