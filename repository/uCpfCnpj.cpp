#include "uCpfCnpj.h"

#include <array>

namespace
{
// The check digit of the first n digits of d under the weights p (one per digit): 11 minus the
// remainder of the weighted sum by 11, and 0 when that gives 10 or 11.
template <std::size_t N> int digitoVerificador(const QString &d, const std::array<int, N> &p)
{
    int soma = 0;
    for (std::size_t i = 0; i < N; ++i)
        soma += d[qsizetype(i)].digitValue() * p[i];
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// Digits only, of the given length, and not one digit repeated (those pass the sums but are no
// number anyone was given).
bool formaValida(const QString &d, qsizetype tamanho)
{
    if (d.size() != tamanho) return false;
    for (const QChar c : d)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return d.count(d[0]) != tamanho;
}
} // namespace

bool CpfValido(const QString &pCpf)
{
    if (!formaValida(pCpf, 11)) return false;
    return digitoVerificador(pCpf, std::array{10, 9, 8, 7, 6, 5, 4, 3, 2}) == pCpf[9].digitValue() &&
           digitoVerificador(pCpf, std::array{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) == pCpf[10].digitValue();
}

bool CnpjValido(const QString &pCnpj)
{
    if (!formaValida(pCnpj, 14)) return false;
    return digitoVerificador(pCnpj, std::array{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) ==
               pCnpj[12].digitValue() &&
           digitoVerificador(pCnpj, std::array{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) ==
               pCnpj[13].digitValue();
}

bool CpfCnpjValido(const QString &pDocumento)
{
    return pDocumento.size() == 11 ? CpfValido(pDocumento) : CnpjValido(pDocumento);
}
