// The reversible scrambling of the passwords kept in Config.ini.
#include "platform/uCrypt.h"
#include "platform/uImplantacao.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

TEST(Crypt, IdaEVolta)
{
    ASSERT_EQ(Implantacao().chaveCrypt.size(), 94);
    for (const QString &texto : {QStringLiteral("a"), QStringLiteral("58.702.916_K%rt!"),
                                 QStringLiteral("ação ÿ~"), QString(300, QLatin1Char('z'))}) {
        const QString c = Crypt("C", texto);
        EXPECT_EQ(c.size(), 2 + 2 * texto.size());
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(c).hasMatch()) << c.toStdString();
        EXPECT_EQ(Crypt("D", c), texto);
    }
    // Scrambled texts differ from call to call (a random start value), at least most of the time.
    QSet<QString> vistos;
    for (int i = 0; i < 8; ++i)
        vistos.insert(Crypt("C", "mesmo texto"));
    EXPECT_GT(vistos.size(), 1);
    // The stored format: start value 00, 'A' (65) xor the key's first character 'S' (83) = 0x12.
    EXPECT_EQ(Crypt("D", "0012"), "A");
    EXPECT_EQ(Crypt("C", ""), "");
    EXPECT_EQ(Crypt("X", "abc"), "");
    EXPECT_THROW(Crypt("D", "AB"), std::invalid_argument);
    EXPECT_THROW(Crypt("D", "00ZZ"), std::invalid_argument);
}

TEST(Crypt, CryptIdaEVolta)
{
    for (const char *texto : {"a", "senha123", "ação é só", "~!@#$%^&*()'\"\\",
                              "0123456789012345678901234567890123456789"
                              "0123456789012345678901234567890123456789"
                              "0123456789"}) {
        const QString t = QString::fromUtf8(texto);
        const QString c = Crypt(QStringLiteral("C"), t);
        EXPECT_EQ(c.size(), 2 + 2 * t.size()) << texto;
        EXPECT_EQ(c, c.toUpper()) << texto;
        EXPECT_EQ(Crypt(QStringLiteral("D"), c), t) << texto;
    }
}

TEST(Crypt, CryptFormatoFixo)
{
    // Start value 0x10, "A": (65 + 16) mod 255 = 81, xor the key's first character 'S' (83) = 2.
    EXPECT_EQ(Crypt(QStringLiteral("D"), QStringLiteral("1002")), QStringLiteral("A"));
    EXPECT_EQ(Crypt(QStringLiteral("D"), QStringLiteral("1002").toLower()), QStringLiteral("A"));
    EXPECT_EQ(Crypt(QStringLiteral("C"), QString()), QString());
    EXPECT_EQ(Crypt(QStringLiteral("D"), QString()), QString());
    EXPECT_EQ(Crypt(QStringLiteral("X"), QStringLiteral("abc")), QString());
    EXPECT_EQ(Crypt(QStringLiteral("c"), QStringLiteral("abc")), QString());
    EXPECT_THROW(Crypt(QStringLiteral("D"), QStringLiteral("A5")), std::invalid_argument);
    EXPECT_THROW(Crypt(QStringLiteral("D"), QStringLiteral("A5ZZ")), std::invalid_argument);
}

TEST(Crypt, CryptDuasVezesDiferentes)
{
    // 256 start values: a handful of draws being all equal would mean no randomness.
    QSet<QString> vistos;
    for (int i = 0; i < 8; ++i)
        vistos.insert(Crypt(QStringLiteral("C"), QStringLiteral("mesma senha")));
    EXPECT_GT(vistos.size(), 1);
}

} // namespace
