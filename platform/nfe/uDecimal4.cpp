/*
 * Turns decimal texts into the fixed-point TDecimal4 and formats it back. Ler trims blanks, reads
 * the sign and the integer digits with an overflow check, then the decimals up to the fourth, and
 * rounds the rest half to even. It writes m_v only when the whole text converts. DeTexto wraps Ler
 * for callers that want a value, and ArredondarDouble brings doubles into the same scale with
 * saturation. Texto prints the shortest form, and TextoLocal takes the separator from QLocale.
 */
#include "uDecimal4.h"

#include <QLocale>

#include <cmath>
#include <limits>

bool TDecimal4::Ler(std::string_view t)
{
    auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!t.empty() && branco(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && branco(t.back()))
        t.remove_suffix(1);
    if (t.empty()) return false;

    bool negativo = false;
    if (t.front() == '-' || t.front() == '+') {
        negativo = t.front() == '-';
        t.remove_prefix(1);
    }
    // Integer part, kept in unsigned 64 bits with an overflow check; the scale is applied at the end.
    constexpr uint64_t limite = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t inteiro = 0;
    size_t i = 0;
    size_t digitos = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digitos) {
        inteiro = inteiro * 10 + static_cast<uint64_t>(t[i] - '0');
        if (inteiro > limite / Escala) return false;
    }
    uint64_t fracao = 0;
    size_t casas = 0;
    bool resto = false; // any non-zero digit after the 5th decimal
    int quinto = -1;    // the 5th decimal, deciding the rounding
    // Either separator is accepted. "5." still passes, because digitos already counts the integer
    // digits.
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        ++i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digitos) {
            const int d = t[i] - '0';
            if (casas < 4) {
                fracao = fracao * 10 + static_cast<uint64_t>(d);
                ++casas;
            } else if (quinto < 0) {
                quinto = d;
            } else if (d != 0) {
                resto = true;
            }
        }
    }
    // Trailing characters such as "12a", or a text with no digits at all ("-", ","), are rejected
    // with m_v untouched.
    if (i != t.size() || digitos == 0) return false;
    for (; casas < 4; ++casas)
        fracao *= 10;
    uint64_t total = inteiro * Escala + fracao;
    // Worked example: "0.12345" gives total 1234 and quinto 5 with no rest; 1234 is even, so it
    // stays 0,1234. "0.12355" gives 1235, which is odd, so it becomes 1236.
    if (quinto > 5 || (quinto == 5 && (resto || (total & 1u)))) ++total;
    // Rounding up can carry the value past the int64 limit, so the range is checked again after
    // it.
    if (total > limite) return false;
    m_v = negativo ? -static_cast<int64_t>(total) : static_cast<int64_t>(total);
    return true;
}

TDecimal4 TDecimal4::DeTexto(std::string_view texto, bool *ok)
{
    TDecimal4 d;
    const bool lido = d.Ler(texto);
    if (ok) *ok = lido;
    return d;
}

TDecimal4 TDecimal4::ArredondarDouble(double valor)
{
    if (std::isnan(valor)) return TDecimal4();
    const double escalado = std::nearbyint(valor * Escala); // default rounding mode: ties to even
    constexpr double maximo = 9.2e18;
    // 9.2e18 lies just under 2^63, so any larger value, infinity included, saturates before the
    // cast to int64 could be out of range.
    if (escalado >= maximo) return TDecimal4(std::numeric_limits<int64_t>::max());
    if (escalado <= -maximo) return TDecimal4(std::numeric_limits<int64_t>::min() + 1);
    return TDecimal4(static_cast<int64_t>(escalado));
}

QString TDecimal4::Texto(QChar separador) const
{
    // Work on the magnitude as unsigned so the most negative value cannot overflow.
    const bool negativo = m_v < 0;
    // Negating m_v + 1 and adding 1 back gives the magnitude of INT64_MIN without negating it
    // directly.
    const uint64_t mag = negativo ? static_cast<uint64_t>(-(m_v + 1)) + 1u : static_cast<uint64_t>(m_v);
    const uint64_t inteiro = mag / Escala;
    uint64_t fracao = mag % Escala;
    QString s;
    if (negativo) s += QLatin1Char('-');
    s += QString::number(inteiro);
    if (fracao != 0) {
        int casas = 4;
        // Trailing zeros are stripped and the width shrinks with them. 12345000 units gives 1234
        // and 5000, so "1234,5". 100 units gives 0 and 100, which becomes 1 with width 2, so
        // "0,01".
        while (fracao % 10 == 0) {
            fracao /= 10;
            --casas;
        }
        s += separador;
        s += QStringLiteral("%1").arg(fracao, casas, 10, QLatin1Char('0'));
    }
    return s;
}

QString TDecimal4::TextoLocal() const
{
    return Texto(QLocale().decimalPoint().at(0));
}
