// The C100 registers of a SPED Fiscal or SPED Contribuições file: both layouts, line numbers, the
// establishment of each register, unreadable lines listed and never guessed, other files refused.
#include "sped/uSpedC100.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sped;

namespace
{

// Both keys have 44 digits. C100() takes the series from digits 22 to 24 and the number from
// digits 25 to 33. So kChave1 gives series 1 and number 1, and kChave2 gives series 1 and number
// 2.
const QByteArray kChave1 = "35250111222333000181550010000000011000000010";
const QByteArray kChave2 = "35250111222333000181550010000000021000000025";

// A C100 of the layout, 29 fields, with the ones this module reads filled in.
QByteArray C100(const QByteArray &indOper, const QByteArray &codSit, const QByteArray &chave,
                const QByteArray &data, const QByteArray &valor, const QByteArray &mod = "55")
{
    // series and number those of the key (a key of another length carries none)
    const QByteArray serieNumero = chave.size() == 44 ? QByteArray::number(chave.mid(22, 3).toInt()) + "|" +
                                                            QByteArray::number(chave.mid(25, 9).toInt())
                                                      : QByteArray("1|123");
    // The line has 29 fields counting C100 itself: the 15 fields after it up to the second valor,
    // then 9 and twelve zeros. indEmit is always 0, and the date fills both date fields. A
    // 44-digit key supplies the series and number; any other key, empty included, gets 1 and 123.
    return "|C100|" + indOper + "|0|P1|" + mod + "|" + codSit + "|" + serieNumero + "|" + chave + "|" + data +
           "|" + data + "|" + valor + "|1|0|0|" + valor + "|9|0|0|0|0|0|0|0|0|0|0|0|0|";
}

// Puts CR LF after every line, the last one included.
QByteArray Texto(const std::vector<QByteArray> &linhas)
{
    QByteArray t;
    for (const QByteArray &l : linhas)
        t += l + "\r\n";
    return t;
}

struct Leitura {
    bool ok = false;
    QString erro;
    TEscrituracaoC100 e;
};

// Loads the bytes in memory under the given name, which the refusal tests expect to find quoted in
// the error message. The reader's result, output and error text are kept together.
Leitura Ler(const QByteArray &conteudo, const QString &nome = QStringLiteral("SPED.txt"))
{
    TArquivoSped a;
    a.DefinirConteudo(conteudo, nome);
    Leitura r;
    r.ok = LerEscrituracaoC100(a, r.e, &r.erro);
    return r;
}

const QByteArray kAberturaFiscal =
    "|0000|018|0|01012025|31012025|MERCADO BOM PRECO LTDA|11222333000181||ES|0812345|3205309|||A|1|";
const QByteArray kAberturaContrib =
    "|0000|006|0|||01012025|31012025|MERCADO BOM PRECO LTDA|11222333000181|ES|3205309||00|2|";

TEST(SpedC100, FiscalRegistrosLinhasEEstabelecimento)
{
    // A blank line and a line that is no register count in the numbering.
    const Leitura r = Ler(Texto({kAberturaFiscal, "|0001|0|", "", "texto solto", "|C001|0|",
                                 C100("1", "00", kChave1, "15012025", "1234,56"),
                                 "|C170|1|P|ITEM|1|UN|10|0|0|", C100("0", "02", kChave2, "", ""),
                                 C100("0", "00", "", "", "", "01"), "|C990|5|", "|9999|10|"}));
    ASSERT_TRUE(r.ok) << r.erro.toStdString();
    EXPECT_EQ(r.e.leiaute, TLeiauteSped::Fiscal);
    EXPECT_EQ(r.e.cnpj, "11222333000181");
    EXPECT_EQ(r.e.nome, "MERCADO BOM PRECO LTDA");
    EXPECT_EQ(r.e.Periodo(), "01/01/2025 a 31/01/2025");
    // In the Fiscal layout the only establishment is the CNPJ of the 0000 line, and each register
    // carries it.
    EXPECT_EQ(r.e.estabelecimentos, QStringList{"11222333000181"});
    // The model-01 C100 carries no NF-e.
    ASSERT_EQ(r.e.registros.size(), 2u);
    const TRegistroC100 &a = r.e.registros[0];
    EXPECT_EQ(a.linha, 6);
    EXPECT_EQ(a.estabelecimento, "11222333000181");
    EXPECT_EQ(a.indOper, 1);
    EXPECT_EQ(a.indEmit, 0);
    EXPECT_EQ(a.chave, QString::fromLatin1(kChave1));
    EXPECT_EQ(a.codMod, "55");
    EXPECT_EQ(a.serie, "1");
    EXPECT_EQ(a.numero, "1");
    EXPECT_EQ(a.dtDoc, QDate(2025, 1, 15));
    EXPECT_TRUE(a.temValor);
    // "1234,56", with a decimal comma, becomes 123456 cents.
    EXPECT_EQ(a.vlDocCentavos, 123456);
    EXPECT_FALSE(a.Cancelado());
    const TRegistroC100 &b = r.e.registros[1];
    // The COD_SIT 02 register is still read, with its line number, even though its date and value
    // are empty. It counts as cancelled and without values, not as unreadable.
    EXPECT_EQ(b.linha, 8);
    EXPECT_TRUE(b.Cancelado());
    EXPECT_TRUE(b.SemValores());
    EXPECT_FALSE(b.temValor);
    EXPECT_FALSE(b.dtDoc.isValid());
    EXPECT_TRUE(r.e.ilegiveis.empty());
}

// In the Contribuições layout the establishments come from the 0140 lines in file order. Each C100
// takes the CNPJ of the nearest C010 above it.
TEST(SpedC100, ContribuicoesEstabelecimentosDo0140EDoC010)
{
    const Leitura r =
        Ler(Texto({kAberturaContrib, "|0001|0|", "|0140||MATRIZ|11222333000181|ES|||||",
                   "|0140||FILIAL|11222333000262|ES|||||", "|0990|5|", "|C001|0|", "|C010|11222333000181|2|",
                   C100("1", "00", kChave1, "15012025", "10"), "|C010|11222333000262|2|",
                   C100("0", "00", kChave2, "16012025", "20,5"), "|C990|6|", "|9999|12|"}));
    ASSERT_TRUE(r.ok) << r.erro.toStdString();
    EXPECT_EQ(r.e.leiaute, TLeiauteSped::Contribuicoes);
    EXPECT_EQ(r.e.estabelecimentos, (QStringList{"11222333000181", "11222333000262"}));
    ASSERT_EQ(r.e.registros.size(), 2u);
    EXPECT_EQ(r.e.registros[0].estabelecimento, "11222333000181");
    EXPECT_EQ(r.e.registros[1].estabelecimento, "11222333000262");
    EXPECT_EQ(r.e.registros[1].vlDocCentavos, 2050);
    EXPECT_EQ(r.e.registros[1].linha, 10);
}

TEST(SpedC100, LinhasIlegiveisSaoListadasNuncaAdivinhadas)
{
    QByteArray curta = C100("1", "00", kChave1, "15012025", "10");
    curta.chop(QByteArray("0|0|0|0|").size()); // four fields short
    // Values are rejected rather than rounded or stripped. Three decimal places and a thousands
    // point are both unreadable, as are day 32 and a 25-digit key.
    const struct {
        QByteArray linha;
        const char *motivo;
    } casos[] = {
        {curta, "registro C100 com 25 campos; o leiaute tem 29"},
        {C100("2", "00", kChave1, "15012025", "10"), "IND_OPER inválido (\"2\")"},
        {C100("1", "0", kChave1, "15012025", "10"), "COD_SIT inválido (\"0\")"},
        {C100("1", "00", "", "15012025", "10"), "C100 de NF-e sem a chave de acesso (CHV_NFE)"},
        {C100("1", "00", "3525011122233300018155001", "15012025", "10"), "chave de acesso inválida"},
        {C100("1", "00", kChave1, "32012025", "10"), "DT_DOC inválida (\"32012025\")"},
        {C100("1", "00", kChave1, "15012025", "1.234,56"), "VL_DOC inválido (\"1.234,56\")"},
        {C100("1", "00", kChave1, "15012025", "10,123"), "VL_DOC inválido (\"10,123\")"},
    };
    for (const auto &c : casos) {
        const Leitura r = Ler(Texto({kAberturaFiscal, "|C001|0|", c.linha, "|9999|4|"}));
        ASSERT_TRUE(r.ok) << r.erro.toStdString();
        EXPECT_TRUE(r.e.registros.empty()) << c.motivo;
        ASSERT_EQ(r.e.ilegiveis.size(), 1u) << c.motivo;
        EXPECT_EQ(r.e.ilegiveis[0].linha, 3) << c.motivo;
        EXPECT_TRUE(r.e.ilegiveis[0].motivo.startsWith(QString::fromUtf8(c.motivo)))
            << r.e.ilegiveis[0].motivo.toStdString();
    }
    // A voided number (COD_SIT 05, no key) has no note to match: neither read nor unreadable.
    const Leitura inut = Ler(Texto({kAberturaFiscal, C100("1", "05", "", "", ""), "|9999|3|"}));
    ASSERT_TRUE(inut.ok);
    EXPECT_TRUE(inut.e.registros.empty());
    EXPECT_TRUE(inut.e.ilegiveis.empty());
}

TEST(SpedC100, OutrosArquivosRecusados)
{
    // QByteArray("...", 10) keeps the three NUL bytes. The one-argument constructor would stop at
    // the first NUL and give only "|0000|".
    const struct {
        QByteArray conteudo;
        const char *trecho;
    } casos[] = {
        {"", "está vazio"},
        {QByteArray("|0000|\0\0\0", 10), "não é um arquivo de texto"},
        {"Nota fiscal de serviço\r\nlinha 2\r\n", "não é um arquivo do SPED: ele não tem registros"},
        {"|C100|1|\r\n", "não é um arquivo do SPED: ele não começa pelo registro 0000"},
        {"|0000|LECD|01012025|31122025|EMPRESA|11222333000181|\r\n", "Escrituração Contábil Digital (ECD)"},
        {"|0000|LECF|0010|11222333000181|EMPRESA|\r\n", "Escrituração Contábil Fiscal (ECF)"},
        {"|0000|018|0|2025|2025|EMPRESA|123|\r\n",
         "não é do leiaute do SPED Fiscal nem do SPED Contribuições"},
    };
    for (const auto &c : casos) {
        const Leitura r = Ler(c.conteudo, QStringLiteral("entrada.txt"));
        EXPECT_FALSE(r.ok) << c.trecho;
        // Every refusal names the file, in quotes, by the name given to DefinirConteudo.
        EXPECT_TRUE(r.erro.startsWith("O arquivo \"entrada.txt\"")) << r.erro.toStdString();
        EXPECT_TRUE(r.erro.contains(QString::fromUtf8(c.trecho))) << r.erro.toStdString();
    }
    QString erro;
    TEscrituracaoC100 e;
    // The path overload reports a missing file with the system's own message text.
    EXPECT_FALSE(LerEscrituracaoC100(QStringLiteral("/nao/existe/SPED.txt"), e, &erro));
    EXPECT_TRUE(erro.contains("arquivo ou pasta não encontrado")) << erro.toStdString();
}

TEST(SpedC100, ArquivoCortadoRecusado)
{
    // Cut at a line boundary, the file would read as a bookkeeping that declares fewer notes.
    const QByteArray inteiro = Texto({kAberturaFiscal, "|C001|0|", C100("1", "00", kChave1, "15012025", "1"),
                                      C100("1", "00", kChave2, "16012025", "2"), "|C990|4|", "|9999|6|"});
    // The whole text must read successfully, so each failure below comes from the cut alone.
    ASSERT_TRUE(Ler(inteiro).ok);
    const qsizetype segunda = inteiro.indexOf(kChave2);
    // segunda + 10 stops ten digits into the second key. indexOf("|C990|") cuts at a line boundary
    // just before C990. chopped(2) drops only the final CR LF. The abertura alone has no 9999 at
    // all.
    const struct {
        const char *nome;
        QByteArray conteudo;
    } casos[] = {
        {"no meio de uma C100", inteiro.left(segunda + 10)},
        {"entre linhas, sem |9999|", inteiro.left(inteiro.indexOf("|C990|"))},
        {"|9999| sem o fim de linha", inteiro.chopped(2)},
        {"so a abertura", Texto({kAberturaFiscal})},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        const Leitura r = Ler(c.conteudo, QStringLiteral("cortado.txt"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.erro.startsWith("O arquivo \"cortado.txt\"")) << r.erro.toStdString();
        EXPECT_TRUE(r.erro.contains("o arquivo parece cortado")) << r.erro.toStdString();
        // A cut file yields no registers, not even those that came before the cut.
        EXPECT_TRUE(r.e.registros.empty());
    }
}

TEST(SpedC100, ArquivoEmDiscoUnicodeELinhasLF)
{
    // From disk, with a UTF-8 byte-order mark and LF line ends: the same registers and lines.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("sped.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF" + kAberturaFiscal + "\n|C001|0|\n" + C100("1", "00", kChave1, "15012025", "1") +
            "\n|9999|4|\n");
    f.close();
    QString erro;
    TEscrituracaoC100 e;
    ASSERT_TRUE(LerEscrituracaoC100(dir.filePath("sped.txt"), e, &erro)) << erro.toStdString();
    ASSERT_EQ(e.registros.size(), 1u);
    EXPECT_EQ(e.registros[0].linha, 3);
    EXPECT_EQ(e.registros[0].vlDocCentavos, 100);
}

} // namespace
