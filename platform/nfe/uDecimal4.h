#pragma once
// TDecimal4: exact fixed-point amount with 4 decimal places (an int64 scaled by 10,000).
// NF-e amounts are decimal texts; keeping them exact means sums and comparisons never pick up
// binary floating-point noise ("0,1 + 0,2" is exactly "0,3").
#include <QChar>
#include <QString>

#include <cstdint>
#include <string_view>

class TDecimal4
{
public:
    static constexpr int64_t Escala = 10000;

    constexpr TDecimal4() = default;
    static constexpr TDecimal4 DeUnidades(int64_t unidades) { return TDecimal4(unidades); } // already scaled
    static constexpr TDecimal4 DeInteiro(int64_t inteiro) { return TDecimal4(inteiro * Escala); }

    // Parses a decimal text: optional sign, digits, optional '.' or ',' and digits ("10", "-0.5",
    // "1234,5678"). Blanks around the number are allowed. Decimals beyond the 4th are rounded half to
    // even. False (and *this untouched) for an empty or malformed text or one that does not fit.
    bool Ler(std::string_view texto);
    // Same, returning the value, or zero when the text does not convert (ok tells which).
    static TDecimal4 DeTexto(std::string_view texto, bool *ok = nullptr);

    // Rounds a double to 4 decimals, ties to even (0 for NaN, saturates at the int64 range).
    static TDecimal4 ArredondarDouble(double valor);

    constexpr int64_t Unidades() const { return m_v; }
    double ParaDouble() const { return static_cast<double>(m_v) / Escala; }
    constexpr bool Zero() const { return m_v == 0; }

    // Shortest decimal text: no thousands separator, no trailing zeros, at most 4 decimals
    // ("1234,5", "10", "0", "-0,01"), with the given decimal separator.
    QString Texto(QChar separador = QLatin1Char(',')) const;
    // Same with the separator of the default QLocale.
    QString TextoLocal() const;

    friend constexpr TDecimal4 operator+(TDecimal4 a, TDecimal4 b) { return TDecimal4(a.m_v + b.m_v); }
    friend constexpr TDecimal4 operator-(TDecimal4 a, TDecimal4 b) { return TDecimal4(a.m_v - b.m_v); }
    TDecimal4 &operator+=(TDecimal4 b)
    {
        m_v += b.m_v;
        return *this;
    }
    TDecimal4 &operator-=(TDecimal4 b)
    {
        m_v -= b.m_v;
        return *this;
    }
    friend constexpr bool operator==(TDecimal4 a, TDecimal4 b) = default;
    friend constexpr auto operator<=>(TDecimal4 a, TDecimal4 b) = default;

private:
    constexpr explicit TDecimal4(int64_t v) : m_v(v) {}
    int64_t m_v = 0;
};
