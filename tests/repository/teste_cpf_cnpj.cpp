// The check digits of CPF and CNPJ.
#include "repository/uCpfCnpj.h"

#include <gtest/gtest.h>

namespace
{

TEST(CpfCnpj, DigitosVerificadores)
{
    const struct {
        const char *documento;
        bool cpf, cnpj, qualquer;
    } casos[] = {
        {"52998224725", true, false, true},      // valid CPF
        {"11144477735", true, false, true},      // valid CPF
        {"12345678909", true, false, true},      // valid CPF, first check digit 0 (remainder 1)
        {"11222333000181", false, true, true},   // valid CNPJ
        {"11444777000161", false, true, true},   // valid CNPJ
        {"30000000000403", false, true, true},   // valid CNPJ, first check digit 0 (remainder 1)
        {"52998224724", false, false, false},    // CPF, second digit wrong
        {"52998224735", false, false, false},    // CPF, first digit wrong
        {"11222333000182", false, false, false}, // CNPJ, second digit wrong
        {"11222333000191", false, false, false}, // CNPJ, first digit wrong
        {"30000000000404", false, false, false},
        {"11111111111", false, false, false}, // one digit repeated passes the sums
        {"00000000000", false, false, false},
        {"11111111111111", false, false, false},
        {"00000000000000", false, false, false},
        {"", false, false, false}, // wrong lengths
        {"1234", false, false, false},
        {"529982247250", false, false, false},
        {"112223330001810", false, false, false},
        {"1122233300018", false, false, false},
        {"529.982.247-25", false, false, false}, // only digits
        {"11.222.333/0001-81", false, false, false},
        {"5299822472a", false, false, false},
        {"1122233300018 ", false, false, false},
    };
    for (const auto &c : casos) {
        const QString d = QString::fromLatin1(c.documento);
        EXPECT_EQ(CpfValido(d), c.cpf) << c.documento;
        EXPECT_EQ(CnpjValido(d), c.cnpj) << c.documento;
        EXPECT_EQ(CpfCnpjValido(d), c.qualquer) << c.documento;
    }
}

} // namespace
