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
    // This form works modulo 255: U+00FF and above do not always come back (the marked form
    // in the settings file is the one that keeps every character), so none is used here.
    for (const QString &texto : {QStringLiteral("a"), QStringLiteral("58.702.916_K%rt!"),
                                 QStringLiteral("ação þ~"), QString(300, QLatin1Char('z'))}) {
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

TEST(Crypt, SenhaEmbaralhadaVoltaInteira)
{
    // Characters above U+00FF came back wrong in the older form ("ção€" read "çãoÌ").
    const QString todos = [] {
        QString t;
        for (char32_t c = 1; c <= 0x10FFFF; ++c)
            if (c < 0xD800 || c > 0xDFFF) t += QString::fromUcs4(&c, 1);
        return t;
    }();
    for (const QString &senha :
         {QStringLiteral("ção€"), QString::fromUtf8("🔑 senha😀"), QStringLiteral("a"),
          QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("Z2:"),
          QStringLiteral("ÿĀ\uFFFF\U0010FFFF"), QString::fromUtf8("日本語 Ωμέγα"), todos}) {
        const QString guardada = EmbaralharSenha(senha);
        EXPECT_TRUE(guardada.startsWith(QStringLiteral("Z2:")));
        EXPECT_TRUE(QRegularExpression("^Z2:[0-9A-F]+$").match(guardada).hasMatch());
        EXPECT_EQ(DesembaralharSenha(guardada), senha) << senha.left(20).toStdString();
    }
    EXPECT_EQ(EmbaralharSenha(QString()), QString());
    EXPECT_EQ(DesembaralharSenha(QString()), QString());
}

TEST(Crypt, SenhaNaFormaAntigaAindaLida)
{
    for (const QString &senha : {QStringLiteral("s3nh@ 'x'"), QStringLiteral("ação é~")})
        EXPECT_EQ(DesembaralharSenha(Crypt(QStringLiteral("C"), senha)), senha);
    EXPECT_EQ(DesembaralharSenha(QStringLiteral("1002")), QStringLiteral("A"));
    // Malformed: bad digits in either form, a new form whose content is not Base64.
    for (const QString &ruim : {QStringLiteral("A5"), QStringLiteral("Z2:A5"), QStringLiteral("Z2:00ZZ"),
                                QStringLiteral("Z2:") + Crypt(QStringLiteral("C"), QStringLiteral("@@@")),
                                QStringLiteral("Z2:") + Crypt(QStringLiteral("C"), QStringLiteral("ção"))})
        EXPECT_THROW(DesembaralharSenha(ruim), std::invalid_argument) << ruim.toStdString();
}

} // namespace
