// The items of a note summed by ICMS code and by CFOP, from the schema-valid fixtures.
#include "uNFeResumo.h"

#include <gtest/gtest.h>

namespace
{

QString Fixture(const char *nome)
{
    return QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + QLatin1String(nome);
}

// A row as "key|net|ipi|freight|insurance|other|substituted|total".
QStringList Linhas(const std::vector<TNFeSomaItens> &linhas)
{
    QStringList r;
    for (const TNFeSomaItens &l : linhas)
        r << QStringList{l.chave,          l.totalprod.Texto(), l.ipi.Texto(),   l.frete.Texto(),
                         l.seguro.Texto(), l.outros.Texto(),    l.subst.Texto(), l.total.Texto()}
                 .join(QLatin1Char('|'));
    return r;
}

} // namespace

TEST(ResumoItens, SomasPorCstECfop)
{
    const struct {
        const char *arquivo;
        QStringList porCst, porCfop;
        const char *totalNota;
    } casos[] = {
        // Normal regime: CST; one item with discount, IPI and ST, one with freight, insurance and
        // other costs, one plain.
        {"nfe_crt3.xml",
         {"10|23,15|0,15|1,5|0,75|0,25|2,8|28,6", "00|7395,06|0|0|0|0|0|7395,06"},
         {"5405|2,9|0,15|0|0|0|1|4,05", "6102|20,25|0|1,5|0,75|0,25|1,8|24,55",
          "5656|7395,06|0|0|0|0|0|7395,06"},
         "7423,66"},
        // Simples Nacional: CSOSN; two codes under one CFOP.
        {"nfe_crt1.xml", {"101|75|0|0|0|0|0|75", "102|2|0|0|0|0|0|2"}, {"5102|77|0|0|0|0|0|77"}, "77"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.arquivo);
        const TNFeLeitura l = CarregarNFe(Fixture(c.arquivo));
        ASSERT_EQ(l.documentos.size(), 1);
        const TNFeResumoItens r = ResumirItens(l.documentos.first());
        EXPECT_EQ(Linhas(r.porCst), c.porCst);
        EXPECT_EQ(Linhas(r.porCfop), c.porCfop);
        // Both summaries add up to the note's total.
        for (const auto *resumo : {&r.porCst, &r.porCfop}) {
            TDecimal4 soma;
            for (const TNFeSomaItens &s : *resumo)
                soma += s.total;
            EXPECT_EQ(soma.Texto(), QLatin1String(c.totalNota));
        }
    }
    EXPECT_TRUE(ResumirItens(TNFeDocumento{}).porCst.empty());
}

TEST(ResumoItens, TotalDoItemECodigos)
{
    TNFeItem i;
    i.vProd = TDecimal4::DeInteiro(100);
    i.vDesc = TDecimal4::DeInteiro(10);
    i.vIPI = TDecimal4::DeInteiro(5);
    i.vFrete = TDecimal4::DeInteiro(4);
    i.vSeg = TDecimal4::DeInteiro(3);
    i.vOutro = TDecimal4::DeInteiro(2);
    i.vICMSST = TDecimal4::DeInteiro(1);
    EXPECT_EQ(ProdutoLiquidoItem(i), TDecimal4::DeInteiro(90));
    EXPECT_EQ(TotalItem(i), TDecimal4::DeInteiro(105));

    const std::pair<const char *, const char *> codigos[] = {
        {"04029900", "4029900"}, {" 5102 ", "5102"}, {"12AB", "12AB"}, {"", ""}};
    for (const auto &[texto, esperado] : codigos)
        EXPECT_EQ(CodigoInteiro(QLatin1String(texto)), QLatin1String(esperado)) << texto;
}
