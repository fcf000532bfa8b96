/*
 * Tests the list of NCM codes taken as monofásico and the two checks built on it.
 * preencherMonofasicos appends codes to the "ncm" field of a data set. NcmMonofasico tells whether
 * an NCM starts with one of the listed codes, and each case checks it against both the data set
 * and the CodigosMonofasicos string list. ErroCstMonofasico turns that match result and a CST PIS
 * into a message, which is empty when the pairing is accepted. Each test builds its own list
 * through novaLista, so no state is shared between tests.
 */
#include "analysis/uMonofasicos.h"
#include "db/uDataSet.h"
#include "uTesteQt.h"

#include <gtest/gtest.h>

namespace
{

// The set is activated by CreateDataSet before it is returned, so it can take records at once; the
// caller owns the object.
TDataSet *novaLista()
{
    auto *ds = new TDataSet;
    ds->AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
    ds->CreateDataSet();
    return ds;
}

TEST(Monofasicos, PreencherAcrescentaOsTrintaCodigosNaOrdem)
{
    std::unique_ptr<TDataSet> ds(novaLista());
    preencherMonofasicos(*ds);
    // ASSERT rather than EXPECT, so the index reads below never run on a short list.
    ASSERT_EQ(ds->RecordCount(), 30);
    QStringList lidos;
    for (ds->First(); !ds->Eof(); ds->Next())
        lidos << ds->FieldByName(QStringLiteral("ncm")).AsString();
    EXPECT_EQ(lidos.first(), QStringLiteral("4011"));
    EXPECT_EQ(lidos.at(2), QStringLiteral("8424811"));
    EXPECT_EQ(lidos.at(12), QStringLiteral("34011190"));
    EXPECT_EQ(lidos.last(), QStringLiteral("30066000"));
    // The data set order matches CodigosMonofasicos, which is why the next test can check each NCM
    // against either source and expect the same answer.
    EXPECT_EQ(lidos, CodigosMonofasicos());
    // Shown again, the codes are appended again (nothing cleared).
    preencherMonofasicos(*ds);
    EXPECT_EQ(ds->RecordCount(), 60);
}

TEST(Monofasicos, RegrasPorNcmECstPis)
{
    std::unique_ptr<TDataSet> ds(novaLista());
    preencherMonofasicos(*ds);
    const QString tributadoMono = QStringLiteral("Cst PIS/COFINS tributado usado com NCM monofásico.");
    const QString monoTributado = QStringLiteral("Cst PIS/COFINS monofásico usado com NCM tributado.");
    const struct {
        const char *ncm;
        const char *cst;
        bool mono;
        QString erro;
    } casos[] = {
        {"40111000", "01", true, tributadoMono},
        {"40111000", "04", true, QString()},
        {"40111000", "06", true, QString()},
        {"84248110", "01", true, tributadoMono},  // seven-digit entry
        {"84241000", "04", false, monoTributado}, // begins with 8424 only
        {"30029010", "01", false, QString()},     // 30029 but none of the three full codes
        {"30029010", "04", false, monoTributado},
        {"30029092", "01", true, tributadoMono},
        {"2202", "01", true, tributadoMono}, // the entry itself
        {"220", "04", false, monoTributado}, // shorter than every entry
        {"", "04", false, monoTributado},    // empty NCM matches nothing
        {"22021000", "49", true, QString()},
        {"10063021", "01", false, QString()},
        {"10063021", "06", false, QString()},
        {"34011190", "01", true, tributadoMono},
        {"34011900", "01", false, QString()},
    };
    // For example, "84248110" matches through the seven-digit entry read at index 2 above, while
    // "84241000" shares only its first four digits with that entry and so does not match.
    for (const auto &c : casos) {
        const QString ncm = QString::fromUtf8(c.ncm);
        EXPECT_EQ(NcmMonofasico(ncm, *ds), c.mono) << c.ncm;
        EXPECT_EQ(NcmMonofasico(ncm, CodigosMonofasicos()), c.mono) << c.ncm;
        // The message depends on the flag and the CST alone: "01" with a match gives
        // tributadoMono, "04" without one gives monoTributado, and "04", "06" or "49" with a
        // match, or "01" or "06" without one, give an empty string.
        EXPECT_EQ(ErroCstMonofasico(c.mono, QString::fromUtf8(c.cst)), c.erro) << c.ncm << " " << c.cst;
    }
}

TEST(Monofasicos, ComparacaoRespeitaCaixaEListaVaziaNaoCasa)
{
    std::unique_ptr<TDataSet> ds(novaLista());
    preencherMonofasicos(*ds, QStringLiteral("AB12"));
    EXPECT_TRUE(NcmMonofasico(QStringLiteral("AB123"), *ds));
    EXPECT_FALSE(NcmMonofasico(QStringLiteral("ab123"), *ds));
    std::unique_ptr<TDataSet> vazia(novaLista());
    // A list with no records matches no NCM.
    EXPECT_FALSE(NcmMonofasico(QStringLiteral("40111000"), *vazia));
}

} // namespace
