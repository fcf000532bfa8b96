// NF-e reading layer: decimal type, loader over the fixtures (valid and untidy shapes), voiding
// reader, cancelled test, text forms and derived item values, malformed input.
#include "uArquivosEspeciais.h"
#include "uNFe.h"
#include "uNFeCampos.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace
{

QString Fixture(const QString &nome)
{
    // Same path helper as in the DANFE tests; ZUVO_FONTE_DIR must be a string literal macro for
    // the concatenation.
    return QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + nome;
}

// Returns a fixture's raw bytes for tests that edit the XML before parsing it. On an open failure
// the EXPECT records it, and readAll on the unopened file gives an empty array.
QByteArray LerFixture(const QString &nome)
{
    QFile f(Fixture(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome.toStdString();
    return f.readAll();
}

} // namespace

// ----- TDecimal4

struct CasoDecimal {
    // Input text for TDecimal4::DeTexto, possibly with spaces or a comma separator.
    const char *texto;
    bool ok;
    // Expected internal value in units of 1/10000; for example, "7.25" is 72500 units.
    int64_t unidades;
    // Expected Texto(): a comma separator, trailing zeros dropped, and "0" after a failed parse.
    const char *saida;
};

TEST(Decimal4, LeituraETexto)
{
    // Worked cases: "10.12345678" is 101234.5678 units and rounds to 101235 ("10,1235"). "0.00005"
    // is exactly half a unit and goes to the even 0, while "0.00015" is 1.5 units and goes to 2.
    // "922337203685478" would need 9223372036854780000 units, past INT64_MAX, so it fails with 0.
    const CasoDecimal casos[] = {
        {"0", true, 0, "0"},
        {"10", true, 100000, "10"},
        {"10.00", true, 100000, "10"},
        {"1234.5", true, 12345000, "1234,5"},
        {"0.0001", true, 1, "0,0001"},
        {"-0.01", true, -100, "-0,01"},
        {"  7.25 ", true, 72500, "7,25"},
        {"3,5", true, 35000, "3,5"},
        {"10.12345678", true, 101235, "10,1235"}, // rounded at the 5th decimal
        {"0.00005", true, 0, "0"},                // tie: to even
        {"0.00015", true, 2, "0,0002"},           // tie: to even
        {"0.000050001", true, 1, "0,0001"},       // above the tie
        {"922337203685477.5807", true, INT64_MAX, "922337203685477,5807"},
        {"922337203685478", false, 0, "0"}, // does not fit
        {"99999999999999999999999999", false, 0, "0"},
        {"", false, 0, "0"},
        {"-", false, 0, "0"},
        {".", false, 0, "0"},
        {"1e5", false, 0, "0"},
        {"12a", false, 0, "0"},
        {"1.2.3", false, 0, "0"},
    };
    for (const auto &c : casos) {
        bool ok = false;
        // The ok out-parameter reports the parse; a rejected text gives a zero value, never a
        // partial one.
        const TDecimal4 d = TDecimal4::DeTexto(c.texto, &ok);
        EXPECT_EQ(ok, c.ok) << c.texto;
        EXPECT_EQ(d.Unidades(), c.unidades) << c.texto;
        EXPECT_EQ(d.Texto(), QString::fromLatin1(c.saida)) << c.texto;
    }
    // INT64_MIN is one unit further from zero than INT64_MAX, yet Texto must print its full
    // magnitude, ending in 5808.
    EXPECT_EQ(TDecimal4::DeUnidades(INT64_MIN).Texto(), QStringLiteral("-922337203685477,5808"));
    // Fixed-point sums are exact: 1000 + 2000 units equal 3000 units, with none of the error 0.1 +
    // 0.2 has in double.
    EXPECT_EQ((TDecimal4::DeTexto("0.1") + TDecimal4::DeTexto("0.2")), TDecimal4::DeTexto("0.3"));
    // Texto takes an optional separator; here '.' replaces the default comma.
    EXPECT_EQ(TDecimal4::DeTexto("1234.5").Texto(QLatin1Char('.')), QStringLiteral("1234.5"));
}

TEST(Decimal4, ArredondarDouble)
{
    EXPECT_EQ(TDecimal4::ArredondarDouble(10.12345678).Texto(), QStringLiteral("10,1235"));
    EXPECT_EQ(TDecimal4::ArredondarDouble(0.5).Texto(), QStringLiteral("0,5"));
    // 2.5/10000 is 2.5 units and the tie goes to the even 2, while 3.5 units goes to 4.
    EXPECT_EQ(TDecimal4::ArredondarDouble(2.5 / 10000).Unidades(), 2); // exact tie, to even
    EXPECT_EQ(TDecimal4::ArredondarDouble(3.5 / 10000).Unidades(), 4);
    // NaN becomes 0. Out-of-range values saturate: positive ones to INT64_MAX, negative ones to
    // INT64_MIN + 1, which is minus INT64_MAX.
    EXPECT_EQ(TDecimal4::ArredondarDouble(std::nan("")).Unidades(), 0);
    EXPECT_EQ(TDecimal4::ArredondarDouble(1e300).Unidades(), INT64_MAX);
    EXPECT_EQ(TDecimal4::ArredondarDouble(-1e300).Unidades(), INT64_MIN + 1);
}

// ----- dates

TEST(NFeDataHora, Leitura)
{
    // Each date text, whether Ler accepts it, and the expected dd/MM/yyyy HH:mm:ss text. A
    // rejected text such as 29 February 2023 or hour 24 must leave the fresh d printing empty.
    struct {
        const char *texto;
        bool ok;
        const char *saida;
    } casos[] = {
        {"2024-05-10T14:30:15-03:00", true, "10/05/2024 14:30:15"},
        {"2024-05-10T14:30:15+05:30", true, "10/05/2024 14:30:15"}, // no time-zone conversion
        {"2024-05-10T23:59:59Z", true, "10/05/2024 23:59:59"},
        {"2024-05-10T14:30:15.123-03:00", true, "10/05/2024 14:30:15"},
        {"2010-01-15T10:00:00", true, "15/01/2010 10:00:00"},
        {"2010-01-15", true, "15/01/2010 00:00:00"},
        {"2024-02-29T00:00:00-03:00", true, "29/02/2024 00:00:00"},
        {"2023-02-29", false, ""},
        {"2024-13-01", false, ""},
        {"2024-05-10T24:00:00", false, ""},
        {"2024-05-10T14:30:15-0300x", false, ""},
        {"10/05/2024", false, ""},
        {"", false, ""},
        {"2024-05-1", false, ""},
    };
    for (const auto &c : casos) {
        TNFeDataHora d;
        // A new TNFeDataHora per case, so an empty Texto after a rejection cannot come from an
        // earlier case.
        EXPECT_EQ(TNFeDataHora::Ler(c.texto, d), c.ok) << c.texto;
        EXPECT_EQ(d.Texto(), QString::fromLatin1(c.saida)) << c.texto;
    }
    TNFeDataHora d;
    ASSERT_TRUE(TNFeDataHora::Ler("2024-05-10T14:30:15-03:00", d));
    EXPECT_EQ(d.TextoData(), QStringLiteral("10/05/2024"));
    // ParaQDateTime must equal a QDateTime built from the written date and time, with no offset
    // applied.
    EXPECT_EQ(d.ParaQDateTime(), QDateTime(QDate(2024, 5, 10), QTime(14, 30, 15)));
}

// ----- codes

TEST(NFeCodigos, TextosDaLista)
{
    // Every ICMS CST text in the list, "SN" included, must read and print back unchanged.
    const char *cst[] = {"00", "10", "20", "30", "40", "41", "45", "50", "51", "60",
                         "70", "80", "81", "90", "02", "15", "53", "61", "SN"};
    for (const char *t : cst) {
        TNFeCstIcms v;
        ASSERT_TRUE(LerCodigo(t, v)) << t;
        EXPECT_EQ(TextoCodigo(v), QString::fromLatin1(t));
    }
    const char *pis[] = {"01", "09", "49", "50", "56", "60", "67", "70", "75", "98", "99"};
    for (const char *t : pis) {
        TNFeCstPisCofins v;
        ASSERT_TRUE(LerCodigo(t, v)) << t;
        EXPECT_EQ(TextoCodigo(v), QString::fromLatin1(t));
    }
    TNFeCsosn cs;
    EXPECT_TRUE(LerCodigo("900", cs));
    EXPECT_EQ(TextoCodigo(cs), QStringLiteral("900"));
    TNFeCstPisCofins p;
    // "10" is a valid ICMS CST but not a PIS/COFINS one; after the failed read p prints as an
    // empty string.
    EXPECT_FALSE(LerCodigo("10", p)); // not a PIS code
    EXPECT_EQ(TextoCodigo(p), QString());
    // every regime of the current layout, the individual micro-entrepreneur (4) among them
    for (const char *t : {"1", "2", "3", "4"}) {
        TNFeCRT crt;
        ASSERT_TRUE(LerCodigo(t, crt)) << t;
        EXPECT_EQ(TextoCodigo(crt), QString::fromLatin1(t));
    }
    // "5" is outside the regimes, so crt ends as Vazio with empty text; unlike TCodigoNFe below,
    // the plain enum keeps no text.
    TNFeCRT crt;
    EXPECT_FALSE(LerCodigo("5", crt));
    EXPECT_EQ(crt, TNFeCRT::Vazio);
    EXPECT_EQ(TextoCodigo(TNFeCRT::Vazio), QString());
}

// A code outside the lists (a newer layout) is kept as written: its text reads back, and it takes
// the place of an unknown value (Vazio) in every test of the enumeration.
TEST(NFeCodigos, CodigoDesconhecidoGuardaOTexto)
{
    // Ler trims surrounding spaces: " 102 " reads as a known code and prints as "102".
    TCodigoNFe<TNFeCsosn> c;
    EXPECT_TRUE(c.Ler(" 102 "));
    EXPECT_FALSE(c.Desconhecido());
    EXPECT_EQ(TextoCodigo(c), QStringLiteral("102"));
    // A failed Ler still stores the text and sets Desconhecido, and the value then compares equal
    // to Vazio.
    EXPECT_FALSE(c.Ler(" 104 "));
    EXPECT_TRUE(c.Desconhecido());
    EXPECT_EQ(c, TNFeCsosn::Vazio);
    EXPECT_EQ(TextoCodigo(c), QStringLiteral("104"));
    EXPECT_FALSE(c.Ler("ABCDEFGHIJKLMNOP")); // kept to its first ten bytes
    EXPECT_EQ(TextoCodigo(c), QStringLiteral("ABCDEFGHIJ"));
    // A later successful read clears the unknown flag again.
    EXPECT_TRUE(c.Ler("900"));
    EXPECT_FALSE(c.Desconhecido());
}

// ----- the fields of the fixtures, header and items

struct CasoCampo {
    // Fixture file name under tests/nfe/fixtures.
    const char *arquivo;
    int item; // -1: header field
    // Key of the field in the list CamposDocumento or CamposItem returns, either an XML path or a
    // derived name such as "credito_icms".
    const char *caminho;
    // Expected text: comma decimals without trailing zeros, dates as dd/MM/yyyy HH:mm:ss, and "0"
    // or "" where the XML has no value.
    const char *esperado;
};

TEST(NFeCarregador, CamposDosFixtures)
{
    const CasoCampo casos[] = {
        // CRT 3 note with ST, IPI, fuel group, discount
        {"nfe_crt3.xml", -1, "infNFe/@Id", "NFe35240512345678000195550010000012341000086380"},
        {"nfe_crt3.xml", -1, "ide/mod", "55"},
        {"nfe_crt3.xml", -1, "ide/serie", "1"},
        {"nfe_crt3.xml", -1, "ide/nNF", "1234"},
        {"nfe_crt3.xml", -1, "ide/dhEmi", "10/05/2024 14:30:15"},
        {"nfe_crt3.xml", -1, "emit/CNPJ", "12345678000195"},
        {"nfe_crt3.xml", -1, "emit/xNome", "EMPRESA EXEMPLO LTDA"},
        {"nfe_crt3.xml", -1, "emit/CRT", "3"},
        {"nfe_crt3.xml", -1, "dest/CNPJ", "11222333000181"},
        {"nfe_crt3.xml", -1, "dest/xNome", "CLIENTE EXEMPLO LTDA"},
        {"nfe_crt3.xml", -1, "infAdic/infCpl", "PEDIDO 998; ENTREGA NO PERIODO DA MANHA."},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vBC", "7418,31"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vICMS", "890,38"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vBCST", "15,56"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vST", "2,8"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vProd", "7418,31"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vFrete", "1,5"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vSeg", "0,75"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vDesc", "0,1"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vIPI", "0,15"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vOutro", "0,25"},
        {"nfe_crt3.xml", -1, "total/ICMSTot/vNF", "7423,66"},
        {"nfe_crt3.xml", -1, "protNFe/infProt/cStat", "100"},
        {"nfe_crt3.xml", -1, "protNFe/infProt/xMotivo", "Autorizado o uso da NF-e"},
        {"nfe_crt3.xml", -1, "protNFe/infProt/verAplic", "SP_NFE_PL009_V4"},
        {"nfe_crt3.xml", -1, "protNFe/infProt/digVal", "AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
        {"nfe_crt3.xml", -1, "protNFe/infProt/dhRecbto", "10/05/2024 14:31:02"},
        {"nfe_crt3.xml", 0, "prod/cProd", "A001"},
        {"nfe_crt3.xml", 0, "prod/cEAN", "7891234567895"},
        {"nfe_crt3.xml", 0, "prod/xProd", "LEITE CONDENSADO 395G"},
        {"nfe_crt3.xml", 0, "prod/NCM", "04029900"},
        {"nfe_crt3.xml", 0, "prod/CFOP", "5405"},
        {"nfe_crt3.xml", 0, "prod/uCom", "CX"},
        {"nfe_crt3.xml", 0, "prod/qCom", "3"},
        {"nfe_crt3.xml", 0, "prod/vUnCom", "1"},
        {"nfe_crt3.xml", 0, "prod/vProd", "3"},
        {"nfe_crt3.xml", 0, "prod/vDesc", "0,1"},
        {"nfe_crt3.xml", 0, "prod/vFrete", "0"},
        {"nfe_crt3.xml", 0, "prod/comb/cProdANP", "0"}, // no fuel group
        {"nfe_crt3.xml", 0, "imposto/ICMS/orig", "0"},
        {"nfe_crt3.xml", 0, "imposto/ICMS/CST", "10"},
        {"nfe_crt3.xml", 0, "imposto/ICMS/CSOSN", ""},
        {"nfe_crt3.xml", 0, "imposto/ICMS/vBC", "3"},
        {"nfe_crt3.xml", 0, "imposto/ICMS/pICMS", "18"},
        {"nfe_crt3.xml", 0, "imposto/ICMS/vICMS", "0,54"},
        {"nfe_crt3.xml", 0, "imposto/ICMS/vBCST", "5,56"},
        {"nfe_crt3.xml", 0, "imposto/ICMS/vICMSST", "1"},
        {"nfe_crt3.xml", 0, "imposto/ICMS/pCredSN", "0"},
        {"nfe_crt3.xml", 0, "imposto/IPI/pIPI", "5"},
        {"nfe_crt3.xml", 0, "imposto/IPI/vIPI", "0,15"},
        {"nfe_crt3.xml", 0, "imposto/PIS/CST", "01"},
        {"nfe_crt3.xml", 0, "imposto/COFINS/CST", "01"},
        {"nfe_crt3.xml", 0, "situacao_icms", "10"},
        {"nfe_crt3.xml", 0, "aliquota_icms", "18"},
        {"nfe_crt3.xml", 0, "credito_icms", "33,33%"}, // vICMSST 1,00, qCom 3, vUnTrib 1,00
        {"nfe_crt3.xml", 1, "prod/cEAN", "SEM GTIN"},
        {"nfe_crt3.xml", 1, "prod/uCom", "PCT"},
        {"nfe_crt3.xml", 1, "prod/vUnCom", "10,1235"}, // 10,12345678
        {"nfe_crt3.xml", 1, "prod/vUnTrib", "10"},
        {"nfe_crt3.xml", 1, "prod/vFrete", "1,5"},
        {"nfe_crt3.xml", 1, "prod/vSeg", "0,75"},
        {"nfe_crt3.xml", 1, "prod/vOutro", "0,25"},
        {"nfe_crt3.xml", 1, "imposto/ICMS/orig", "1"},
        {"nfe_crt3.xml", 1, "imposto/IPI/pIPI", "0"},
        {"nfe_crt3.xml", 1, "credito_icms", "9%"}, // vICMSST 1,80, qCom 2, vUnTrib 10,00
        {"nfe_crt3.xml", 2, "prod/qCom", "1234,5678"},
        {"nfe_crt3.xml", 2, "prod/vUnCom", "5,99"},
        {"nfe_crt3.xml", 2, "prod/comb/cProdANP", "820101034"},
        {"nfe_crt3.xml", 2, "imposto/ICMS/CST", "00"},
        {"nfe_crt3.xml", 2, "imposto/PIS/CST", "04"},
        {"nfe_crt3.xml", 2, "imposto/COFINS/CST", "04"},
        {"nfe_crt3.xml", 2, "situacao_icms", "00"},
        {"nfe_crt3.xml", 2, "aliquota_icms", "12"},
        {"nfe_crt3.xml", 2, "credito_icms", "0%"},
        // CRT 1: CSOSN, pCredSN, 0%; recipient by CPF; an XML entity in the name
        {"nfe_crt1.xml", -1, "emit/CRT", "1"},
        {"nfe_crt1.xml", -1, "emit/xNome", "PAPELARIA AÇÃO & CIA ME"},
        {"nfe_crt1.xml", -1, "dest/CNPJ", "12345678909"},
        {"nfe_crt1.xml", -1, "infAdic/infCpl", ""},
        {"nfe_crt1.xml", -1, "ide/serie", "2"},
        {"nfe_crt1.xml", 0, "imposto/ICMS/CST", ""},
        {"nfe_crt1.xml", 0, "imposto/ICMS/CSOSN", "101"},
        {"nfe_crt1.xml", 0, "imposto/ICMS/pCredSN", "1,25"},
        {"nfe_crt1.xml", 0, "situacao_icms", "101"},
        {"nfe_crt1.xml", 0, "aliquota_icms", "1,25"},
        {"nfe_crt1.xml", 0, "credito_icms", "0%"},
        {"nfe_crt1.xml", 0, "imposto/PIS/CST", "49"},
        {"nfe_crt1.xml", 1, "situacao_icms", "102"},
        {"nfe_crt1.xml", 1, "aliquota_icms", "0"},
        // CRT 4 (individual micro-entrepreneur): the Simples Nacional branch
        {"nfe_crt4.xml", -1, "emit/CRT", "4"},
        {"nfe_crt4.xml", -1, "emit/xNome", "JOAO DA SILVA MEI"},
        {"nfe_crt4.xml", -1, "total/ICMSTot/vProd", "6"},
        {"nfe_crt4.xml", 0, "imposto/ICMS/CSOSN", "102"},
        {"nfe_crt4.xml", 0, "situacao_icms", "102"},
        {"nfe_crt4.xml", 0, "credito_icms", "0%"},
        {"nfe_crt4.xml", 1, "situacao_icms", "500"},
        {"nfe_crt4.xml", 1, "prod/xProd", "TORTA DE LIMAO"},
        // no protocol, cancelled, two notes (the first one counts)
        {"nfe_sem_protocolo.xml", -1, "protNFe/infProt/cStat", "0"},
        {"nfe_sem_protocolo.xml", -1, "protNFe/infProt/xMotivo", ""},
        {"nfe_sem_protocolo.xml", -1, "protNFe/infProt/dhRecbto", ""},
        {"nfe_sem_protocolo.xml", -1, "ide/nNF", "78"},
        {"nfe_cancelada.xml", -1, "protNFe/infProt/cStat", "101"},
        {"nfe_duas.xml", -1, "ide/nNF", "201"},
        {"nfe_duas.xml", -1, "emit/CRT", "1"},
        {"nfce.xml", -1, "ide/mod", "65"},
        {"nfce.xml", -1, "ide/serie", "3"},
        {"nfce.xml", -1, "dest/xNome", ""},
        {"nfce.xml", 1, "prod/qCom", "0,735"},
        {"nfce.xml", 0, "situacao_icms", "500"},
        // untidy shapes
        {"sujo_bom_crlf.xml", -1, "ide/nNF", "1234"},
        {"sujo_bom_crlf.xml", -1, "total/ICMSTot/vNF", "7423,66"},
        {"sujo_bom_crlf.xml", 2, "prod/xProd", "OLEO DIESEL S10"},
        {"sujo_sem_declaracao.xml", -1, "total/ICMSTot/vNF", "7423,66"},
        {"sujo_sem_declaracao.xml", 1, "credito_icms", "9%"},
        {"sujo_infprot_vazio.xml", -1, "protNFe/infProt/cStat", "0"},
        {"sujo_infprot_vazio.xml", -1, "ide/nNF", "79"},
        {"sujo_latin1.xml", -1, "emit/xNome", "PAPELARIA AÇÃO & CIA ME"},
        {"sujo_cancelada_evento.xml", -1, "protNFe/infProt/cStat", "135"},
        {"sujo_cancelada_evento.xml", -1, "protNFe/infProt/dhRecbto", "10/05/2024 16:00:05"},
        {"sujo_cnpj_alfa_ibscbs.xml", -1, "emit/CNPJ", "12ABC345000167"},
        {"sujo_cnpj_alfa_ibscbs.xml", -1, "total/ICMSTot/vNF", "7423,66"},
        {"sujo_cnpj_alfa_ibscbs.xml", 0, "imposto/ICMS/CST", "10"},
        {"sujo_cnpj_alfa_ibscbs.xml", 0, "imposto/COFINS/CST", "01"},
        {"sujo_v200.xml", -1, "ide/serie", "1"},
        {"sujo_v200.xml", -1, "ide/dhEmi", "15/01/2010 00:00:00"},
        {"sujo_v200.xml", -1, "dest/CNPJ", "12345678909"},
        {"sujo_v200.xml", -1, "protNFe/infProt/cStat", "100"},
        {"sujo_v200.xml", -1, "protNFe/infProt/dhRecbto", "15/01/2010 10:00:00"},
        {"sujo_v200.xml", -1, "total/ICMSTot/vBCST", "0"},
        {"sujo_v200.xml", 0, "prod/cEAN", ""},
        {"sujo_v200.xml", 0, "situacao_icms", "00"},
        {"sujo_v310.xml", -1, "ide/nNF", "82"},
        {"sujo_v310.xml", -1, "protNFe/infProt/cStat", "100"},
    };
    // Each fixture is parsed once and reused for all its cases, keyed by file name.
    QHash<QString, TNFeLeitura> cache;
    for (const auto &c : casos) {
        const QString arq = QString::fromLatin1(c.arquivo);
        if (!cache.contains(arq)) cache.insert(arq, CarregarNFe(Fixture(arq)));
        const TNFeLeitura &l = cache[arq];
        // ASSERT ends the test at the first fixture that fails to load, so no field checks run
        // against an empty reading.
        ASSERT_TRUE(l.ok) << c.arquivo << ": " << l.erro.toStdString();
        ASSERT_FALSE(l.documentos.isEmpty()) << c.arquivo;
        const TNFeDocumento &d = l.documentos.first();
        TNFeCampos campos;
        // A negative item selects the header list; otherwise the index must lie inside the item
        // list before at() is called.
        if (c.item < 0) {
            campos = CamposDocumento(d);
        } else {
            ASSERT_LT(c.item, d.itens.size()) << c.arquivo;
            campos = CamposItem(d, d.itens.at(c.item));
        }
        // The key must be present, so an expected empty value is told apart from a key the field
        // list never emits.
        bool existe = false;
        for (const auto &p : campos)
            existe = existe || p.first == QLatin1String(c.caminho);
        EXPECT_TRUE(existe) << c.caminho;
        EXPECT_EQ(Campo(campos, QString::fromLatin1(c.caminho)).toStdString(), std::string(c.esperado))
            << c.arquivo << " item " << c.item << " " << c.caminho;
    }
    // every fixture read without a conversion warning, every code known
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        // Both lists must be empty for every cached fixture: no value fell back to zero with a
        // warning, and no code was outside the known lists.
        EXPECT_TRUE(it.value().avisos.isEmpty())
            << it.key().toStdString() << ": " << it.value().avisos.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(it.value().codigosNovos.isEmpty()) << it.key().toStdString();
    }
}

struct CasoArquivo {
    const char *arquivo;
    int documentos;
    // Item count of the first document, checked only when documentos > 0.
    int itens;      // of the first document
    // True for nfe_cancelada.xml through its cStat 101, and for sujo_cancelada_evento.xml through
    // its attached event.
    bool cancelada; // of the first document
    // cStat of the voiding response as LerInutilizacao reads it from the same file; 0 for files
    // that are not voidings.
    int cStatInut;  // voiding response cStat
};

TEST(NFeCarregador, DocumentosPorArquivo)
{
    const CasoArquivo casos[] = {
        {"nfe_crt3.xml", 1, 3, false, 0},
        {"nfe_crt1.xml", 1, 2, false, 0},
        {"nfe_crt4.xml", 1, 2, false, 0},
        {"nfe_sem_protocolo.xml", 1, 2, false, 0},
        {"nfe_cancelada.xml", 1, 1, true, 0},
        {"nfe_duas.xml", 2, 2, false, 0},
        {"nfe_60itens.xml", 1, 60, false, 0},
        {"nfce.xml", 1, 2, false, 0},
        {"inutilizacao.xml", 0, 0, false, 102},
        {"evento_cancelamento.xml", 0, 0, false, 0},
        {"sujo_cte.xml", 0, 0, false, 0},
        {"sujo_procinut.xml", 0, 0, false, 102},
        {"sujo_cancelada_evento.xml", 1, 1, true, 0},
        {"sujo_infprot_vazio.xml", 1, 2, false, 0},
        {"sujo_v200.xml", 1, 1, false, 0},
        {"sujo_v310.xml", 1, 2, false, 0},
    };
    // CarregarArquivo must succeed even for files with no note, such as the voiding and event
    // files or sujo_cte.xml, which load as zero documents.
    for (const auto &c : casos) {
        TNFeCarregador car;
        ASSERT_TRUE(car.CarregarArquivo(Fixture(QString::fromLatin1(c.arquivo)))) << c.arquivo;
        EXPECT_EQ(car.Quantidade(), c.documentos) << c.arquivo;
        if (c.documentos > 0) {
            EXPECT_EQ(car.Documento(0).itens.size(), c.itens) << c.arquivo;
            EXPECT_EQ(NFeCancelada(car.Documento(0)), c.cancelada) << c.arquivo;
        }
        // LerInutilizacao is run on every fixture, so non-voiding files must give a response cStat
        // of 0, not an error value.
        EXPECT_EQ(LerInutilizacao(Fixture(QString::fromLatin1(c.arquivo))).resposta.cStat, c.cStatInut)
            << c.arquivo;
        // Limpar must empty the loader, leaving Quantidade at 0.
        car.Limpar();
        EXPECT_EQ(car.Quantidade(), 0);
    }
}

TEST(NFeCarregador, DuasNotasNaOrdemDoArquivo)
{
    const TNFeLeitura l = CarregarNFe(Fixture(QStringLiteral("nfe_duas.xml")));
    ASSERT_EQ(l.documentos.size(), 2);
    // Documents keep the file's order, and the second note has its own CRT and item count instead
    // of the first note's.
    EXPECT_EQ(l.documentos[0].ide.nNF, 201);
    EXPECT_EQ(l.documentos[1].ide.nNF, 202);
    EXPECT_EQ(l.documentos[1].emitente.CRT, TNFeCRT::RegimeNormal);
    EXPECT_EQ(l.documentos[1].itens.size(), 3);
}

TEST(NFeCarregador, CamposParaOsOutrosUsos)
{
    const TNFeLeitura l = CarregarNFe(Fixture(QStringLiteral("nfe_crt3.xml")));
    ASSERT_EQ(l.documentos.size(), 1);
    const TNFeDocumento &d = l.documentos.first();
    EXPECT_EQ(d.Chave(), QStringLiteral("35240512345678000195550010000012341000086380"));
    // For this key ChaveDigitos and Chave give the same 44 digits.
    EXPECT_EQ(d.ChaveDigitos(), d.Chave());
    EXPECT_EQ(d.ide.natOp, QStringLiteral("VENDA DE MERCADORIA"));
    EXPECT_EQ(d.ide.tpNF, 1);
    EXPECT_EQ(d.emitente.ender.xMun, QStringLiteral("SAO PAULO"));
    EXPECT_EQ(d.emitente.IE, QStringLiteral("111222333444"));
    EXPECT_EQ(d.dest.ender.UF, QStringLiteral("RJ"));
    EXPECT_EQ(d.transp.xNome, QStringLiteral("TRANSPORTES RAPIDOS LTDA"));
    // pesoB prints without trailing zeros, so "13".
    EXPECT_EQ(d.transp.pesoB.Texto(), QStringLiteral("13"));
    ASSERT_EQ(d.cobr.dup.size(), 1);
    EXPECT_EQ(d.cobr.dup[0].dVenc.TextoData(), QStringLiteral("10/06/2024"));
    ASSERT_EQ(d.pag.size(), 1);
    EXPECT_EQ(d.pag[0].tPag, QStringLiteral("15"));
    EXPECT_EQ(d.prot.nProt, QStringLiteral("135240000012345"));
    EXPECT_EQ(d.itens[0].infAdProd, QStringLiteral("LOTE 42"));
    EXPECT_EQ(d.itens[0].nItem, 1);
    // vUnCom keeps the full double; only the field text is rounded to "10,1235".
    EXPECT_DOUBLE_EQ(d.itens[1].vUnCom, 10.12345678);

    const TNFeLeitura nfce = CarregarNFe(Fixture(QStringLiteral("nfce.xml")));
    ASSERT_EQ(nfce.documentos.size(), 1);
    const TNFeDocumento &c = nfce.documentos.first();
    // The QR-code URL carries the key right after "p=".
    EXPECT_TRUE(c.supl.qrCode.startsWith(
        QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=") + c.Chave()));
    EXPECT_EQ(c.supl.urlChave, QStringLiteral("https://www.nfce.fazenda.sp.gov.br/consulta"));
    // 50,00 paid minus 28,93 due leaves 21,07 change.
    EXPECT_EQ(c.vTroco.Texto(), QStringLiteral("21,07"));

    const TNFeLeitura v310 = CarregarNFe(Fixture(QStringLiteral("sujo_v310.xml")));
    ASSERT_EQ(v310.documentos.size(), 1);
    ASSERT_EQ(v310.documentos[0].pag.size(), 2);
    // sujo_v310.xml has two payment entries, and the second pays 7.
    EXPECT_EQ(v310.documentos[0].pag[1].vPag.Texto(), QStringLiteral("7"));

    const TNFeLeitura v200 = CarregarNFe(Fixture(QStringLiteral("sujo_v200.xml")));
    // dhSaiEnt is filled with both date and time for the sujo_v200.xml layout too.
    EXPECT_EQ(v200.documentos[0].ide.dhSaiEnt.Texto(), QStringLiteral("16/01/2010 08:30:00"));
}

TEST(NFeCarregador, CancelamentoPorEventoAnexado)
{
    const TNFeLeitura l = CarregarNFe(Fixture(QStringLiteral("sujo_cancelada_evento.xml")));
    ASSERT_EQ(l.documentos.size(), 1);
    const TNFeDocumento &d = l.documentos.first();
    // The event attached in the envelope is recorded in d.cancelamento, and that is what makes
    // NFeCancelada true while the note's protocol still reads 100.
    EXPECT_TRUE(d.cancelamento.presente);
    EXPECT_EQ(d.cancelamento.cStatProtocolo, 100);
    EXPECT_EQ(d.cancelamento.nProt, QStringLiteral("135240000055555"));
    EXPECT_TRUE(NFeCancelada(d));

    // The same event naming another key does not cancel the note.
    QByteArray xml = LerFixture(QStringLiteral("sujo_cancelada_evento.xml"));
    const QByteArray chave = d.Chave().toLatin1();
    // lastIndexOf takes the last chNFe holding this key. Its 44 digits start 7 bytes after the
    // match, past "<chNFe>", and are overwritten with 44 nines.
    const qsizetype pos = xml.lastIndexOf("<chNFe>" + chave);
    ASSERT_GT(pos, 0);
    xml.replace(pos + 7, 44, QByteArray(44, '9'));
    const TNFeLeitura outra = CarregarNFeTexto(xml);
    ASSERT_EQ(outra.documentos.size(), 1);
    // The note's own protocol still reads 100, and an event naming another key leaves it not
    // cancelled.
    EXPECT_EQ(outra.documentos[0].prot.cStat, 100);
    EXPECT_FALSE(NFeCancelada(outra.documentos[0]));
}

TEST(NFeCarregador, EventosDeCancelamentoDoArquivo)
{
    // A procEventoNFe file: no note, one homologated cancellation of the key it names.
    const TNFeLeitura evento = CarregarNFe(Fixture(QStringLiteral("evento_cancelamento.xml")));
    ASSERT_TRUE(evento.ok) << evento.erro.toStdString();
    EXPECT_TRUE(evento.documentos.isEmpty());
    ASSERT_EQ(evento.cancelamentos.size(), 1);
    const TNFeCancelamento &c = evento.cancelamentos.first();
    EXPECT_EQ(c.chave, QStringLiteral("35240512345678000195550010000013001000091004"));
    EXPECT_EQ(c.tpEvento, 110111);
    // tpEvento 110111 and cStat 135 are this fixture's accepted cancellation; the edits below
    // change exactly these fragments.
    EXPECT_EQ(c.cStat, 135);
    EXPECT_EQ(c.nProt, QStringLiteral("135240000055555"));
    EXPECT_EQ(c.dhRegEvento.Texto(), QStringLiteral("10/05/2024 16:00:05"));

    // An envelope with the note and its cancellation lists it too; a note alone lists none.
    EXPECT_EQ(CarregarNFe(Fixture(QStringLiteral("sujo_cancelada_evento.xml"))).cancelamentos.size(), 1);
    EXPECT_TRUE(CarregarNFe(Fixture(QStringLiteral("nfe_crt3.xml"))).cancelamentos.isEmpty());

    // Another event (a correction letter), or a cancellation the tax office refused, is no
    // cancellation.
    const QByteArray xml = LerFixture(QStringLiteral("evento_cancelamento.xml"));
    // Each pair swaps one fragment: tpEvento 110111 becomes 110110, or cStat 135 becomes 573. With
    // either change the event must drop out of the list.
    for (const auto &[de, para] : {std::pair<QByteArray, QByteArray>{"<tpEvento>110111</tpEvento><xEvento>",
                                                                     "<tpEvento>110110</tpEvento><xEvento>"},
                                   {"<cStat>135</cStat>", "<cStat>573</cStat>"}}) {
        QByteArray outro = xml;
        // The fragment must be found past position 0, so each replace really alters the event.
        ASSERT_GT(outro.indexOf(de), 0);
        outro.replace(de, para);
        EXPECT_TRUE(CarregarNFeTexto(outro).cancelamentos.isEmpty()) << para.constData();
    }
}

// A forged or misplaced cancellation cancels nothing, in a file of its own or in the note's
// envelope: the answer without its request, a request by someone other than the key's issuer, an
// event of the other environment, an answer without protocol number.
struct CasoEventoForjado {
    // Case label; "resposta sem o pedido" is recognised by name and handled by cutting instead of
    // by replacement.
    const char *nome;
    QByteArray de, para; // changed in the event part only
    bool reconhecido;    // CancelamentoReconhecido / EventosReconhecidos
    bool cancelaNota;    // of the production note of its key
};

TEST(NFeCancelada, EventoForjadoNaoCancela)
{
    // "intacto" must be both recognised and valid. The homologation case is recognised, yet it
    // does not cancel, because CancelamentoValido is asked about environment 1 below.
    const CasoEventoForjado casos[] = {
        {"intacto", "", "", true, true},
        {"resposta sem o pedido", "", "", false, false},
        {"autor que não é o emitente", "<CNPJ>12345678000195</CNPJ>", "<CNPJ>99888777000166</CNPJ>", false,
         false},
        {"ambiente de homologação", "<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>", true, false},
        {"sem número de protocolo", "<nProt>135240000055555</nProt>", "", false, false},
    };
    // The 44-digit key the fixtures' event names.
    const QString chave = QStringLiteral("35240512345678000195550010000013001000091004");
    for (const char *arquivo : {"evento_cancelamento.xml", "sujo_cancelada_evento.xml"}) {
        const QByteArray original = LerFixture(QString::fromLatin1(arquivo));
        // Only the text from the first "<evento " on is edited; everything before it, including
        // the note in the envelope file, is kept byte for byte.
        const qsizetype evento = original.indexOf("<evento ");
        ASSERT_GT(evento, 0);
        for (const CasoEventoForjado &c : casos) {
            SCOPED_TRACE(std::string(arquivo) + ": " + c.nome);
            QByteArray parte = original.mid(evento);
            if (std::string_view(c.nome) == "resposta sem o pedido") {
                // Drops everything up to and including "</evento>", leaving the answer without its
                // request; sizeof counts the terminating zero, hence the -1.
                parte.remove(0, parte.indexOf("</evento>") + qsizetype(sizeof("</evento>") - 1));
            } else if (!c.de.isEmpty()) {
                ASSERT_TRUE(parte.contains(c.de));
                parte.replace(c.de, c.para);
            }
            const TNFeLeitura l = CarregarNFeTexto(original.left(evento) + parte);
            ASSERT_TRUE(l.ok) << l.erro.toStdString();
            // Forged events are still listed, exactly one per file; whether they count is decided
            // only by CancelamentoReconhecido and CancelamentoValido.
            ASSERT_EQ(l.cancelamentos.size(), 1);
            const TNFeCancelamento &canc = l.cancelamentos.first();
            EXPECT_EQ(CancelamentoReconhecido(canc), c.reconhecido);
            EXPECT_EQ(CancelamentoValido(canc, chave, 1), c.cancelaNota);
            // Changing the key's last digit from 4 to 5 gives another key, which no case may
            // cancel.
            EXPECT_FALSE(CancelamentoValido(canc, QString(chave).replace(43, 1, QLatin1Char('5')), 1));
            // A file without a note is judged through EventosReconhecidos. In the envelope, the
            // note's cancelled flag and cancelamento.presente must both follow cancelaNota.
            if (l.documentos.isEmpty()) {
                EXPECT_EQ(EventosReconhecidos(l), c.reconhecido);
            } else {
                ASSERT_EQ(l.documentos.size(), 1);
                EXPECT_EQ(NFeCancelada(l.documentos.first()), c.cancelaNota);
                EXPECT_EQ(l.documentos.first().cancelamento.presente, c.cancelaNota);
            }
        }
    }
}

TEST(NFeCancelada, AutorPorCpfNaChave)
{
    // An issuer without CNPJ: the key carries "000" and the CPF.
    TNFeCancelamento c;
    // Digits 7 to 20 of this key are "000" followed by the eleven-digit CPF 12345678901. That is
    // why autor is accepted both as that CPF and padded with "000" to 14 digits.
    c.chave = QStringLiteral("35240500012345678901550010000013001000091004");
    c.tpEvento = 110111;
    c.cStat = 135;
    c.tpAmb = 1;
    c.nProt = QStringLiteral("135240000055555");
    c.autor = QStringLiteral("12345678901");
    EXPECT_TRUE(CancelamentoValido(c, c.chave, 1));
    // The same event checked against environment 2 fails, because its tpAmb is 1.
    EXPECT_FALSE(CancelamentoValido(c, c.chave, 2));
    c.autor = QStringLiteral("00012345678901");
    EXPECT_TRUE(CancelamentoReconhecido(c));
    // A CPF differing in its last digit, or no author at all, is not recognised.
    c.autor = QStringLiteral("12345678902");
    EXPECT_FALSE(CancelamentoReconhecido(c));
    c.autor.clear();
    EXPECT_FALSE(CancelamentoReconhecido(c));
}

TEST(NFeCancelada, Status)
{
    // Every status from -1 to 999 is tried, so no other value in that range may count as
    // cancelled.
    for (int s = -1; s < 1000; ++s)
        EXPECT_EQ(NFeStatusCancelada(s), s == 101 || s == 135 || s == 151 || s == 155) << s;
}

TEST(NFeInutilizacao, LeituraCompleta)
{
    QString erro;
    const TInutilizacao i = LerInutilizacao(Fixture(QStringLiteral("inutilizacao.xml")), &erro);
    EXPECT_TRUE(erro.isEmpty());
    // CamposInutilizacao keys the request fields under inutNFe/infInut and the response fields
    // under retInutNFe/infInut.
    const TNFeCampos c = CamposInutilizacao(i);
    const std::pair<const char *, const char *> esperados[] = {
        {"inutNFe/infInut/mod", "55"},
        {"inutNFe/infInut/nNFIni", "10"},
        {"inutNFe/infInut/nNFFin", "15"},
        {"retInutNFe/infInut/cStat", "102"},
        {"retInutNFe/infInut/CNPJ", "12345678000195"},
        {"retInutNFe/infInut/serie", "1"},
        {"retInutNFe/infInut/dhRecbto", "11/05/2024 09:15:00"},
    };
    for (const auto &[k, v] : esperados)
        EXPECT_EQ(Campo(c, QString::fromLatin1(k)).toStdString(), std::string(v)) << k;
    EXPECT_EQ(i.pedido.xJust, QStringLiteral("FALHA NO SISTEMA EMISSOR DE NOTAS"));
    EXPECT_EQ(i.resposta.nProt, QStringLiteral("135240000099999"));

    const TInutilizacao s = LerInutilizacao(Fixture(QStringLiteral("sujo_procinut.xml")));
    EXPECT_EQ(s.resposta.cStat, 102);
    EXPECT_EQ(s.resposta.mod, 65);
    EXPECT_EQ(s.resposta.serie, 2);
    // sujo_procinut.xml holds only a response, so the request keeps its zero defaults while the
    // response is filled.
    EXPECT_EQ(s.pedido.mod, 0); // no request part in that file
    EXPECT_EQ(s.resposta.dhRecbto.Texto(), QStringLiteral("29/02/2024 23:59:59"));

    // A request without response: cStat stays 0.
    QByteArray so = LerFixture(QStringLiteral("inutilizacao.xml"));
    // Cuts the file at "<retInutNFe" and closes the root by hand, leaving only the request. The
    // loader must accept this, with the response cStat at 0 and the request's nNFFin still 15.
    so = so.left(so.indexOf("<retInutNFe")) + "</ProcInutNFe>";
    const TNFeLeitura l = CarregarNFeTexto(so);
    ASSERT_TRUE(l.ok) << l.erro.toStdString();
    EXPECT_EQ(l.inutilizacao.resposta.cStat, 0);
    EXPECT_EQ(l.inutilizacao.pedido.nNFFin, 15);

    QString erroArq;
    // A missing file yields a zero response and a message in the optional error out-parameter.
    const TInutilizacao nada = LerInutilizacao(QStringLiteral("/nao/existe.xml"), &erroArq);
    EXPECT_EQ(nada.resposta.cStat, 0);
    EXPECT_FALSE(erroArq.isEmpty());
}

// ----- derived values, beyond the fixtures

TEST(NFeDerivados, CreditoIcms)
{
    // vICMSST and qCom as decimal text, vUnTrib as a double, the regime, and the expected text for
    // each rounding mode: store and screen.
    struct {
        const char *vICMSST, *qCom;
        double vUnTrib;
        TNFeCRT crt;
        const char *armazenamento, *tela;
    } casos[] = {
        {"1.00", "3", 1.0, TNFeCRT::RegimeNormal, "33,33%", "33,33%"},
        {"1.80", "2", 10.0, TNFeCRT::RegimeNormal, "9%", "9%"},
        {"15.30", "10", 8.5, TNFeCRT::RegimeNormal, "18%", "18%"},
        {"1.00", "3", 1.0, TNFeCRT::SimplesNacional, "0%", "0%"},
        {"1.00", "3", 1.0, TNFeCRT::SimplesExcessoSublimite, "0%", "0%"},
        {"1.00", "0", 1.0, TNFeCRT::RegimeNormal, "0%", "0%"}, // qCom x vUnTrib zero
        {"1.00", "2", 0.0, TNFeCRT::RegimeNormal, "0%", "0%"},
        {"0", "5", 3.0, TNFeCRT::RegimeNormal, "0%", "0%"},
        {"1.2345", "1", 10.0, TNFeCRT::RegimeNormal, "12,34%", "12,34%"}, // truncated, not rounded
        {"0.9999", "1", 1.0, TNFeCRT::RegimeNormal, "99,99%", "99,99%"},
        // 0.29 x 100 and 0.57 x 100 are just below the whole hundredth in floating point:
        // neither variant cuts them one hundredth too low
        {"0.29", "1", 100.0, TNFeCRT::RegimeNormal, "0,29%", "0,29%"},
        {"0.57", "1", 1.0, TNFeCRT::RegimeNormal, "57%", "57%"},
        {"1.13", "1", 1.0, TNFeCRT::RegimeNormal, "113%", "113%"},
        // p = 12.3499995...: the store rounds to 12,35 first, the screen cuts it as computed
        {"0.1235", "1", 1.00000004, TNFeCRT::RegimeNormal, "12,35%", "12,34%"},
    };
    // Worked: 15,30 / (10 × 8,5) = 15,30 / 85 = 0,18, so "18%". 1,2345 / (1 × 10) = 0,12345, cut
    // to 12,34%. The two Simples Nacional rows give 0% for inputs that give 33,33% under regime
    // normal.
    for (const auto &c : casos) {
        TNFeItem i;
        i.vICMSST = TDecimal4::DeTexto(c.vICMSST);
        i.qCom = TDecimal4::DeTexto(c.qCom);
        i.vUnTrib = c.vUnTrib;
        // Both modes take the same item; only the TArredondamentoCredito choice differs, and only
        // the last row shows it.
        EXPECT_EQ(CreditoIcms(c.crt, i, TArredondamentoCredito::Armazenamento).toStdString(),
                  std::string(c.armazenamento))
            << c.vICMSST << " " << c.qCom << " " << c.vUnTrib;
        EXPECT_EQ(CreditoIcms(c.crt, i, TArredondamentoCredito::Tela).toStdString(), std::string(c.tela))
            << c.vICMSST << " " << c.qCom << " " << c.vUnTrib;
    }
}

TEST(NFeDerivados, TextosComOutroSeparador)
{
    // QLocale::setDefault is process-wide, so the default is saved here and restored before the
    // last checks, keeping the English setting out of other tests.
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Under the en_US default TextoMoeda uses '.' for TDecimal4 and double alike, and the credit
    // text follows the same separator.
    EXPECT_EQ(TextoMoeda(TDecimal4::DeTexto("1234.5")), QStringLiteral("1234.5"));
    EXPECT_EQ(TextoMoeda(10.12345678), QStringLiteral("10.1235"));
    TNFeItem i;
    i.vICMSST = TDecimal4::DeTexto("1");
    i.qCom = TDecimal4::DeTexto("3");
    i.vUnTrib = 1;
    EXPECT_EQ(CreditoIcms(TNFeCRT::RegimeNormal, i, TArredondamentoCredito::Tela), QStringLiteral("33.33%"));
    QLocale::setDefault(antes);
    EXPECT_EQ(TextoMoeda(TDecimal4::DeTexto("1234.5")), QStringLiteral("1234,5"));
    // TextoInteiro prints no group separators, so 1234567 stays unbroken.
    EXPECT_EQ(TextoInteiro(0), QStringLiteral("0"));
    EXPECT_EQ(TextoInteiro(1234567), QStringLiteral("1234567"));
}

// ----- malformed input never crashes

TEST(NFeCarregador, EntradaMalformada)
{
    const QByteArray valida = LerFixture(QStringLiteral("nfe_crt3.xml"));
    // Each malformed input, whether the loader must report ok, and how many notes it may return.
    struct {
        const char *nome;
        QByteArray dados;
        bool ok;
        int documentos;
    } casos[] = {
        {"vazio", QByteArray(), false, 0},
        {"so brancos", QByteArray("   \r\n  "), false, 0},
        {"truncado", valida.left(valida.size() / 2), false, 0},
        {"truncado apos a nota", valida.left(valida.indexOf("</NFe>") + 6), false, 0},
        {"binario", QByteArray("\x00\x01\x02\xff\xfe\x89PNG\r\n\x1a\n\x00\x00", 14), false, 0},
        {"texto qualquer", QByteArray("isto nao e xml"), false, 0},
        {"outro xml", QByteArray("<?xml version=\"1.0\"?><raiz><a>1</a></raiz>"), true, 0},
        {"NFe vazia", QByteArray("<NFe/>"), true, 1},
        {"NFe sem infNFe", QByteArray("<nfeProc><NFe><outra/></NFe><protNFe/></nfeProc>"), true, 1},
    };
    // The "truncado apos a nota" case cuts right after "</NFe>" (6 bytes), so the note is complete
    // but its envelope is not, and the reading still fails with no documents. "<NFe/>" and an NFe
    // without infNFe each count as one document, while another well-formed root is ok with none.
    for (const auto &c : casos) {
        const TNFeLeitura l = CarregarNFeTexto(c.dados);
        EXPECT_EQ(l.ok, c.ok) << c.nome;
        EXPECT_EQ(l.documentos.size(), c.documentos) << c.nome;
        // ok and an empty erro must go together in every case.
        EXPECT_EQ(l.ok, l.erro.isEmpty()) << c.nome;
    }
}

TEST(NFeCarregador, ValoresInvalidosLidosComoZeroComAviso)
{
    // Mixes values the loader rejects with values it accepts: serie -1, vProd with a decimal comma
    // and a negative vICMSST. The rejected ones are text in an integer, a number too large, 30
    // February, an exponent, nan, a decimal cProdANP and unknown codes.
    const QByteArray xml =
        "<NFe><infNFe Id=\"NFe1\"><ide><mod>abc</mod><serie>-1</serie><nNF>99999999999999999999</nNF>"
        "<dhEmi>2024-02-30T10:00:00</dhEmi></ide><emit><CRT>7</CRT></emit>"
        "<det nItem=\"x\"><prod><qCom>99999999999999999999999.9999</qCom><vUnCom>1e400</vUnCom>"
        "<vUnTrib>nan</vUnTrib><vProd>12,50</vProd><comb><cProdANP>1.5</cProdANP></comb></prod>"
        "<imposto><ICMS><ICMS00><CST>99</CST><vICMSST>-1.00</vICMSST></ICMS00></ICMS></imposto></det>"
        "<total><ICMSTot><vNF>1e3</vNF></ICMSTot></total></infNFe></NFe>";
    const TNFeLeitura l = CarregarNFeTexto(xml);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.documentos.size(), 1);
    const TNFeDocumento &d = l.documentos[0];
    EXPECT_EQ(d.ide.mod, 0);
    // serie -1 is taken as written, with no warning.
    EXPECT_EQ(d.ide.serie, -1);
    EXPECT_EQ(d.ide.nNF, 0);
    EXPECT_TRUE(d.ide.dhEmi.Vazia());
    EXPECT_EQ(d.emitente.CRT, TNFeCRT::Vazio);
    EXPECT_EQ(TextoCodigo(d.emitente.CRT), QStringLiteral("7"));
    ASSERT_EQ(d.itens.size(), 1);
    // nItem "x" falls back to 0 and is not among the eight warnings counted below.
    EXPECT_EQ(d.itens[0].nItem, 0);
    EXPECT_TRUE(d.itens[0].qCom.Zero());
    EXPECT_EQ(d.itens[0].vUnCom, 0.0);
    EXPECT_EQ(d.itens[0].vUnTrib, 0.0);
    EXPECT_EQ(d.itens[0].vProd.Texto(), QStringLiteral("12,5"));
    EXPECT_EQ(d.itens[0].cProdANP, 0);
    EXPECT_EQ(d.itens[0].CST, TNFeCstIcms::Vazio);
    EXPECT_EQ(TextoCodigo(d.itens[0].CST), QStringLiteral("99"));
    EXPECT_EQ(SituacaoIcms(d.emitente.CRT, d.itens[0]), QString()); // not regime normal: the CSOSN
    EXPECT_EQ(d.itens[0].vICMSST.Texto(), QStringLiteral("-1"));
    EXPECT_TRUE(d.total.vNF.Zero());
    // mod, nNF, dhEmi, qCom, vUnCom, vUnTrib, cProdANP, vNF; the codes CRT and CST apart
    EXPECT_EQ(l.avisos.size(), 8) << l.avisos.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(l.avisos.join(QLatin1Char('|'))
                    .contains(QStringLiteral("/NFe/infNFe/ide/mod: valor inválido \"abc\"")));
    // Unknown codes go to codigosNovos, not avisos. Each entry gives the element path, without
    // item indices, and the text that was kept.
    EXPECT_EQ(l.codigosNovos, QStringList({QStringLiteral("/NFe/infNFe/emit/CRT: código desconhecido \"7\""),
                                           QStringLiteral("/NFe/infNFe/det/imposto/ICMS/ICMS00/CST: "
                                                          "código desconhecido \"99\"")}));
}

TEST(NFeCarregador, AninhamentoProfundoEArquivoGrande)
{
    // 200000 unclosed "<a>" levels: the reading must fail without exhausting the stack, and the
    // same depth closed around "<NFe/>" must load one document.
    QByteArray fundo;
    for (int i = 0; i < 200000; ++i)
        fundo += "<a>";
    const TNFeLeitura l = CarregarNFeTexto(fundo); // unclosed: malformed, but no stack overflow
    EXPECT_FALSE(l.ok);
    QByteArray fechado = fundo + "<NFe/>";
    for (int i = 0; i < 200000; ++i)
        fechado += "</a>";
    const TNFeLeitura f = CarregarNFeTexto(fechado);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.documentos.size(), 1);

    // many notes in one file: each one is a document, in order
    QByteArray muitas = "<lote>";
    // 500 minimal notes, each numbered. The count and the last nNF show that every note is kept,
    // in file order.
    for (int i = 1; i <= 500; ++i)
        muitas += "<NFe><infNFe><ide><nNF>" + QByteArray::number(i) + "</nNF></ide></infNFe></NFe>";
    muitas += "</lote>";
    const TNFeLeitura m = CarregarNFeTexto(muitas);
    ASSERT_EQ(m.documentos.size(), 500);
    EXPECT_EQ(m.documentos.last().ide.nNF, 500);
}

TEST(NFeCarregador, ArquivoInexistente)
{
    TNFeCarregador c;
    EXPECT_FALSE(c.CarregarArquivo(QStringLiteral("/nao/existe/nota.xml")));
    EXPECT_EQ(c.Quantidade(), 0);
    // The error names the missing path, and the loader holds no documents.
    EXPECT_TRUE(c.Erro().contains(QStringLiteral("/nao/existe/nota.xml")));
}

TEST(NFeCarregador, SoArquivoComumDentroDoLimite)
{
    // `zuvo nfe /dev/zero` grew without end and a FIFO hung the reading: only a regular file of at
    // most kTamanhoMaximoNFe bytes is read; the rest is refused at once, saying why in Portuguese.
    QTemporaryDir dir;
    // An empty result is taken as failure to create the FIFO, and the test stops there.
    const QString fifo = CriarFifo(dir.filePath(QStringLiteral("fila.xml")));
    ASSERT_FALSE(fifo.isEmpty());
    // Creates a file of the given size with QFile::resize, which extends it with zero bytes, and
    // returns its path.
    const auto esparso = [&dir](const char *nome, qint64 tamanho) {
        QFile f(dir.filePath(QString::fromLatin1(nome)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(tamanho));
        return f.fileName();
    };
    // The file one byte over the limit is refused with its size in the message. The file at
    // exactly the limit is read and then rejected by the parser.
    const QString grande = esparso("grande.xml", kTamanhoMaximoNFe + 1);
    const QString noLimite = esparso("no_limite.xml", kTamanhoMaximoNFe);
    const QString sumiu = dir.filePath(QStringLiteral("sumiu.xml"));
    // Shared tail of the message for non-regular files; each case puts the quoted path in front of
    // it.
    const QString naoComum =
        QStringLiteral("não é um arquivo comum (é um dispositivo, uma fila FIFO ou um soquete); "
                       "só arquivos comuns podem ser lidos.");
    const struct {
        const char *nome;
        QString caminho, erro;
    } casos[] = {
        {"dispositivo sem fim", QStringLiteral("/dev/zero"), QStringLiteral("\"/dev/zero\" ") + naoComum},
        {"FIFO", fifo, QStringLiteral("\"%1\" ").arg(fifo) + naoComum},
        {"acima do limite", grande,
         QStringLiteral("O arquivo \"%1\" tem 64,0 MB, acima do limite de 64 MB para este tipo de arquivo.")
             .arg(grande)},
        {"pasta", dir.path(),
         QStringLiteral("O caminho \"%1\" é uma pasta, não um arquivo.").arg(dir.path())},
        {"inexistente", sumiu,
         QStringLiteral("Não foi possível abrir o arquivo \"%1\": arquivo ou pasta não encontrado (%2).")
             .arg(sumiu, qt_error_string(ENOENT))},
        // Read (64 MB of zero bytes), then refused by the parser, in Portuguese with its own words.
        {"no limite", noLimite,
         QStringLiteral(
             "XML inválido: o arquivo não tem elemento XML (No document element found, posição 67108863).")},
    };
    // In every case ok is false and no document is returned. erro must match exactly, including
    // the size rounding and the system's wording for ENOENT.
    for (const auto &c : casos) {
        const TNFeLeitura l = CarregarNFe(c.caminho);
        EXPECT_FALSE(l.ok) << c.nome;
        EXPECT_EQ(l.erro, c.erro) << c.nome << ": " << l.erro.toStdString();
        EXPECT_TRUE(l.documentos.isEmpty()) << c.nome;
    }
}

TEST(NFeCarregador, ErrosDoXmlEmPortugues)
{
    const struct {
        QByteArray xml;
        QString erro;
    } casos[] = {
        {"<a><b\n",
         QStringLiteral(
             "XML inválido: abertura de elemento mal formada (Error parsing start element tag, posição 5).")},
        {"<a><b",
         QStringLiteral("XML inválido: marcação não reconhecida (Could not determine tag type, posição 4).")},
        {"<NFe><infNFe></NFe>",
         QStringLiteral(
             "XML inválido: fechamento de elemento sem a abertura correspondente (Start-end tags mismatch, "
             "posição 15).")},
        {"<NFe a=1/>",
         QStringLiteral("XML inválido: atributo mal formado (Error parsing element attribute, posição 7).")},
        {"", QStringLiteral("Arquivo vazio.")},
    };
    // Each parser error is given a Portuguese description, with the parser's own message and
    // position kept in parentheses. Empty input is caught first as "Arquivo vazio.", without the
    // XML prefix.
    for (const auto &c : casos)
        EXPECT_EQ(CarregarNFeTexto(c.xml).erro, c.erro) << CarregarNFeTexto(c.xml).erro.toStdString();
}

TEST(NFeFixtures, ValidosContraOsSchemas)
{
    // Schemas are looked up in shared/nfe-xsd beside the source tree. Without them, or without
    // xmllint on PATH, the test is skipped rather than failed.
    const QString xsd =
        QDir(QStringLiteral(ZUVO_FONTE_DIR "/../shared/nfe-xsd")).absolutePath() + QLatin1Char('/');
    if (!QFile::exists(xsd + QStringLiteral("procNFe_v4.00.xsd")) ||
        QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "schemas or xmllint not available";
    const std::pair<const char *, const char *> casos[] = {
        {"nfe_crt3.xml", "procNFe"},         {"nfe_crt1.xml", "procNFe"},
        {"nfe_crt4.xml", "procNFe"},         {"nfe_cancelada.xml", "procNFe"},
        {"nfe_60itens.xml", "procNFe"},      {"nfce.xml", "procNFe"},
        {"nfe_sem_protocolo.xml", "nfe"},    {"nfe_duas.xml", "enviNFe"},
        {"inutilizacao.xml", "procInutNFe"}, {"danfe_autorizada.xml", "procNFe"},
        {"danfe_101.xml", "procNFe"},        {"danfe_151.xml", "procNFe"},
        {"danfe_155.xml", "procNFe"},
    };
    // Runs xmllint --noout against "<schema>_v4.00.xsd" and waits up to 60 s. Exit code 0 means
    // valid; otherwise stderr is shown with the file name.
    auto validar = [&xsd](const QString &arquivo, const char *schema) {
        QProcess p;
        p.start(QStringLiteral("xmllint"),
                {QStringLiteral("--noout"), QStringLiteral("--schema"),
                 xsd + QString::fromLatin1(schema) + QStringLiteral("_v4.00.xsd"), arquivo});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << arquivo.toStdString() << ": " << p.readAllStandardError().toStdString();
    };
    for (const auto &[arq, schema] : casos)
        validar(Fixture(QString::fromLatin1(arq)), schema);

    // The notes that carry a cancellation event appended to their nfeProc: the note and its
    // protocol, without the event the schema has no place for, are valid.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *arq : {"danfe_evento_135.xml", "danfe_evento_rejeitado.xml"}) {
        QFile f(Fixture(QString::fromLatin1(arq)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << arq;
        QString texto = QString::fromUtf8(f.readAll());
        // The event block is located by its opening and closing tags; it must start past position
        // 0 and end after its start.
        const qsizetype inicio = texto.indexOf(QStringLiteral("<procEventoNFe"));
        const qsizetype fim = texto.indexOf(QStringLiteral("</procEventoNFe>"));
        ASSERT_TRUE(inicio > 0 && fim > inicio) << arq;
        // Removes the text from "<procEventoNFe" through the end of "</procEventoNFe>"; sizeof
        // minus the terminating zero gives the closing tag's length.
        texto.remove(inicio, fim + qsizetype(sizeof("</procEventoNFe>") - 1) - inicio);
        // The edited note is written to the temporary folder under the fixture's name and then
        // validated as a procNFe.
        QFile nota(dir.filePath(QString::fromLatin1(arq)));
        ASSERT_TRUE(nota.open(QIODevice::WriteOnly));
        nota.write(texto.toUtf8());
        nota.close();
        validar(nota.fileName(), "procNFe");
    }
}

TEST(NFeCarregador, ConteudoDaAnaliseIgualAoCompletoNosCampos)
{
    for (const char *arq :
         {"nfe_crt3.xml", "nfe_crt1.xml", "nfe_crt4.xml", "nfce.xml", "sujo_cancelada_evento.xml",
          "sujo_v200.xml", "sujo_v310.xml", "nfe_duas.xml", "inutilizacao.xml"}) {
        const TNFeLeitura completo = CarregarNFe(Fixture(QString::fromLatin1(arq)));
        // The TNFeConteudo::Campos load must give the same field lists, item counts, cancelled
        // flag and voiding status as the full load, for every fixture listed.
        const TNFeLeitura campos = CarregarNFe(Fixture(QString::fromLatin1(arq)), TNFeConteudo::Campos);
        ASSERT_EQ(completo.documentos.size(), campos.documentos.size()) << arq;
        EXPECT_EQ(completo.inutilizacao.resposta.cStat, campos.inutilizacao.resposta.cStat) << arq;
        for (qsizetype k = 0; k < completo.documentos.size(); ++k) {
            const TNFeDocumento &a = completo.documentos[k], &b = campos.documentos[k];
            EXPECT_EQ(CamposDocumento(a), CamposDocumento(b)) << arq;
            EXPECT_EQ(NFeCancelada(a), NFeCancelada(b)) << arq;
            ASSERT_EQ(a.itens.size(), b.itens.size()) << arq;
            for (qsizetype i = 0; i < a.itens.size(); ++i)
                EXPECT_EQ(CamposItem(a, a.itens[i]), CamposItem(b, b.itens[i])) << arq;
            for (const TNFeItem &item : b.itens) // the texts of the bulk path are UTF-8 only
                EXPECT_TRUE(item.xProd.isEmpty() && item.NCM.isEmpty()) << arq;
            // The Campos load also leaves the issuer's city, the payments and the QR code unread.
            EXPECT_TRUE(b.emitente.ender.xMun.isEmpty());
            EXPECT_TRUE(b.pag.isEmpty());
            EXPECT_TRUE(b.supl.qrCode.isEmpty());
        }
    }
}
