// Merge of SPED Contribuições files: the worked example byte for byte, the edge cases as a
// table, and every merged file checked against the layout's own counting rules.
#include "sped/uSpedUnificacao.h"
#include "sped/uWin1252.h"
#include "uArquivosEspeciais.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

using namespace Sped;

namespace
{

// Adds fim after every line, the last one included: CR LF by default, "\n" for the LF cases.
QByteArray Juntar(const std::vector<QByteArray> &linhas, const QByteArray &fim = "\r\n")
{
    QByteArray t;
    for (const QByteArray &l : linhas)
        t += l + fim;
    return t;
}

// Splits on LF and drops one CR before it, so "a\r\nb\r\n" gives a and b. A CR inside a line
// stays. The empty piece after a final LF is dropped, but a text without a final line end keeps
// its last line.
std::vector<QByteArray> Linhas(const QByteArray &texto)
{
    std::vector<QByteArray> r;
    for (const QByteArray &l : texto.split('\n'))
        r.push_back(l.endsWith('\r') ? l.chopped(1) : l);
    if (!r.empty() && r.back().isEmpty()) r.pop_back();
    return r;
}

// Uses EXPECT rather than ASSERT because ASSERT may only be used in functions returning void. The
// QFile is closed, and its bytes flushed, when f is destroyed on return, before the caller uses
// the path.
QByteArray Gravar(const QTemporaryDir &dir, const QString &nome, const QByteArray &conteudo)
{
    QFile f(dir.filePath(nome));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
    return dir.filePath(nome).toUtf8();
}

// Merges in-memory files and gives the text that would be written.
QByteArray Unir(const QByteArray &matriz, const std::vector<QByteArray> &filiais)
{
    TArquivoSped m;
    m.DefinirConteudo(matriz);
    // A deque keeps each TArquivoSped at a fixed address as more are added at the end, so the
    // pointers gathered in ps stay valid. A vector could move its elements when it grows.
    std::deque<TArquivoSped> fs;
    std::vector<const TArquivoSped *> ps;
    for (const QByteArray &f : filiais) {
        fs.emplace_back();
        fs.back().DefinirConteudo(f);
        ps.push_back(&fs.back());
    }
    TLinhasSped saida;
    TUnificadorSped(m, ps).Unificar(saida);
    return saida.Texto();
}

// The validator's counting rules, recomputed independently: blocks in order, each opened by
// x001 and closed by x990 with its line count, one 9900 per register code with its count,
// 9990 and 9999 with the block 9 and file totals, CR LF after every line.
void VerificarEstrutura(const QByteArray &texto)
{
    ASSERT_TRUE(texto.endsWith("\r\n"));
    // The two counts agree only if every LF has a CR right before it.
    ASSERT_EQ(texto.count('\n'), texto.count("\r\n")) << "line ends must all be CR LF";
    const std::vector<QByteArray> ls = Linhas(texto);
    // Block letters in the order they must appear. A letter missing from the list gives -1 and
    // fails the ASSERT_GE. Since p may only grow, each block forms one unbroken run.
    const QByteArray ordem = "0ACDFIMP19";
    qsizetype posOrdem = 0;
    std::map<char, qsizetype> porBloco;
    std::map<QByteArray, qsizetype> porCodigo;
    for (const QByteArray &l : ls) {
        ASSERT_TRUE(l.startsWith('|') && l.endsWith('|')) << l.constData();
        const char b = l[1];
        const qsizetype p = ordem.indexOf(b);
        ASSERT_GE(p, posOrdem) << "block out of order at " << l.constData();
        posOrdem = p;
        ++porBloco[b];
        // mid(1, 4) is the register code, for example C100 in "|C100|...|".
        ++porCodigo[l.mid(1, 4)];
    }
    // Opening first, closing last in each block with its count.
    qsizetype i = 0;
    // Walks block by block, jumping over each run by its count. The worked matriz block C is C001,
    // C010, C100, C170 and C990, five lines, so it must close with "|C990|5|". Block 0 opens with
    // 0000 then 0001. Block 9 is closed by 9990 and 9999, which are checked below.
    while (i < qsizetype(ls.size())) {
        const char b = ls[i][1];
        const qsizetype n = porBloco[b];
        if (b == '0') {
            EXPECT_TRUE(ls[i].startsWith("|0000|")) << ls[i].constData();
            EXPECT_TRUE(ls[i + 1].startsWith("|0001|")) << ls[i + 1].constData();
        } else {
            EXPECT_TRUE(ls[i].startsWith(QByteArray("|") + b + "001|")) << ls[i].constData();
        }
        const QByteArray fecha = ls[i + n - 1];
        if (b != '9') {
            EXPECT_EQ(fecha, QByteArray("|") + b + "990|" + QByteArray::number(n) + "|");
        }
        i += n;
    }
    std::map<QByteArray, qsizetype> declarados;
    for (const QByteArray &l : ls)
        if (l.startsWith("|9900|")) {
            // split yields an empty field before the first bar, so "|9900|C100|2|" becomes "",
            // 9900, C100, 2, "". c[2] is the code and c[3] the count.
            const QList<QByteArray> c = l.split('|');
            EXPECT_EQ(declarados.count(c[2]), 0u) << "9900 repeated for " << c[2].constData();
            declarados[c[2]] = c[3].toLongLong();
        }
    // Equal maps mean there is one 9900 for each code present, with its true count, and none for
    // an absent code. This includes the codes 9900, 9990 and 9999 themselves.
    EXPECT_EQ(declarados, porCodigo);
    // 9990 counts all of block 9, including itself and 9999. In the worked example, 9001, 33 lines
    // of 9900, 9990 and 9999 make 36. 9999 counts the whole file, 69 lines there.
    EXPECT_EQ(ls[ls.size() - 2], "|9990|" + QByteArray::number(porBloco['9']) + "|");
    EXPECT_EQ(ls.back(), "|9999|" + QByteArray::number(qsizetype(ls.size())) + "|");
}

bool Contem(const std::vector<QByteArray> &ls, const std::vector<QByteArray> &trecho)
{
    // trecho must appear as consecutive lines of ls; an empty trecho always matches.
    if (trecho.empty()) return true;
    for (std::size_t i = 0; i + trecho.size() <= ls.size(); ++i)
        if (std::equal(trecho.begin(), trecho.end(), ls.begin() + qsizetype(i))) return true;
    return false;
}

// --- worked example -------------------------------------------------------------------------

const QByteArray H0000 = "|0000|006|0|||01012024|31012024|EMPRESA MATRIZ|11222333000144|SP|3550308||00|0|";
const QByteArray H0100 = "|0100|JOAO CONTADOR|12345678909|1SP123456/O-1|||||||||joao@exemplo.com.br|";
const QByteArray H0110 = "|0110|1|1|1||";
const QByteArray H0140 = "|0140||EMPRESA MATRIZ|11222333000144|SP|111111111111||3550308|||";
const QByteArray H0150 = "|0150|C001|CLIENTE UM LTDA|01058|44555666000177||||3550308||RUA A|10||CENTRO|";
// The literal is split after \xDA because C and A are hex digits, so "\xDACAR" would be read as
// one longer escape.
const QByteArray H0200 = "|0200|P001|A\xC7\xDA"
                         "CAR CRISTAL 1KG||||00|17019900|||||";
const QByteArray H0500 = "|0500|01012024|01|A|1|1.01|CAIXA||";
const QByteArray HC010 = "|C010|11222333000144|2|";
const QByteArray HC100 =
    "|C100|1|0|C001|55|00|1|123|35240111222333000144550010000001231000001234|15012024|"
    "15012024|100,00|0|0,00|0,00|100,00|9|0,00|0,00|0,00|0,00|0,00|0,00|1,65|7,60|0,00|0,00|";
const QByteArray HC170 =
    "|C170|1|P001||1|UN|100,00|0,00|0|5102|||||||||||||||01|100,00|1,65|||1,65|01|100,00|"
    "7,60|||7,60|3.01.01|";
const QByteArray HM100 = "|M100|101|0|100,00|1,65|1,65|0|0|0|1,65|0|0|1,65|";
const QByteArray HM200 = "|M200|1,65|0|0|1,65|0|0|0|0|0|0|0|1,65|";
const QByteArray HM210 = "|M210|01|100,00|100,00|1,65|0,00|100,00|1,65|0|0|0|0|0|1,65|";
const QByteArray HM600 = "|M600|7,60|0|0|7,60|0|0|0|0|0|0|0|7,60|";
const QByteArray HM610 = "|M610|01|100,00|100,00|7,60|0,00|100,00|7,60|0|0|0|0|0|7,60|";

const QByteArray B0000 = "|0000|006|0|||01012024|31012024|EMPRESA FILIAL|11222333000225|SP|3550308||00|0|";
const QByteArray B0140 = "|0140||EMPRESA FILIAL|11222333000225|SP|222222222222||3550308|||";
const QByteArray B0150 = "|0150|C002|CLIENTE DOIS SA|01058|77888999000100||||3550308||RUA B|20||CENTRO|";
const QByteArray BC010 = "|C010|11222333000225|2|";
const QByteArray BC100 =
    "|C100|1|0|C002|55|00|1|77|35240111222333000225550010000000771000000771|20012024|"
    "20012024|50,00|0|0,00|0,00|50,00|9|0,00|0,00|0,00|0,00|0,00|0,00|0,83|3,80|0,00|0,00|";
const QByteArray BM200 = "|M200|0,83|0|0|0,83|0|0|0|0|0|0|0|0,83|";
const QByteArray BM600 = "|M600|3,80|0|0|3,80|0|0|0|0|0|0|0|3,80|";

// The head-office file has 33 lines. Its block 9 lists a 9900 only for 0000, while the expected
// output has one for every code.
QByteArray Matriz()
{
    return Juntar({H0000,      "|0001|0|", H0100,           H0110,      H0140,      H0150,      H0200,
                   H0500,      "|0990|9|", "|A001|1|",      "|A990|2|", "|C001|0|", HC010,      HC100,
                   HC170,      "|C990|5|", "|D001|1|",      "|D990|2|", "|F001|1|", "|F990|2|", "|M001|0|",
                   HM100,      HM200,      HM210,           HM600,      HM610,      "|M990|7|", "|1001|1|",
                   "|1990|2|", "|9001|0|", "|9900|0000|1|", "|9990|3|", "|9999|33|"});
}

// The branch file has 28 lines. It has its own 0000, 0140, 0150, C010, C100, M200 and M600, and
// the same 0100, 0110 and 0500 as the head office.
QByteArray Filial()
{
    return Juntar({B0000,      "|0001|0|", H0100,      H0110,      B0140,           B0150,      H0500,
                   "|0990|8|", "|A001|1|", "|A990|2|", "|C001|0|", BC010,           BC100,      "|C990|4|",
                   "|D001|1|", "|D990|2|", "|F001|1|", "|F990|2|", "|M001|0|",      BM200,      BM600,
                   "|M990|4|", "|1001|1|", "|1990|2|", "|9001|0|", "|9900|0000|1|", "|9990|3|", "|9999|28|"});
}

TEST(SpedUnificacao, ExemploCompletoByteAByte)
{
    // The branch's 0140 and 0150 go after the head office's 0200 and before its 0500, so 0990
    // grows from 9 to 11; the branch's 0100, 0110 and 0500 are not repeated. The branch's C010 and
    // C100 follow the head office's, making C990 7. Block M is the head office's alone, so M990
    // stays 7. The 9900 lines must come in exactly this order.
    const std::vector<QByteArray> esperado = {
        H0000,           "|0001|0|",      H0100,           H0110,           H0140,
        H0150,           H0200,           B0140,           B0150,           H0500,
        "|0990|11|",     "|A001|1|",      "|A990|2|",      "|C001|0|",      HC010,
        HC100,           HC170,           BC010,           BC100,           "|C990|7|",
        "|D001|1|",      "|D990|2|",      "|F001|1|",      "|F990|2|",      "|M001|0|",
        HM100,           HM200,           HM210,           HM600,           HM610,
        "|M990|7|",      "|1001|1|",      "|1990|2|",      "|9001|0|",      "|9900|9001|1|",
        "|9900|0000|1|", "|9900|0001|1|", "|9900|0100|1|", "|9900|0110|1|", "|9900|0140|2|",
        "|9900|0150|2|", "|9900|0200|1|", "|9900|0500|1|", "|9900|0990|1|", "|9900|A001|1|",
        "|9900|A990|1|", "|9900|C001|1|", "|9900|C010|2|", "|9900|C100|2|", "|9900|C170|1|",
        "|9900|C990|1|", "|9900|D001|1|", "|9900|D990|1|", "|9900|F001|1|", "|9900|F990|1|",
        "|9900|M200|1|", "|9900|M210|1|", "|9900|M001|1|", "|9900|M100|1|", "|9900|M600|1|",
        "|9900|M610|1|", "|9900|M990|1|", "|9900|1001|1|", "|9900|1990|1|", "|9900|9900|33|",
        "|9900|9990|1|", "|9900|9999|1|", "|9990|36|",     "|9999|69|"};
    // The table must hold 69 lines, matching the "|9999|69|" it ends with.
    ASSERT_EQ(esperado.size(), 69u);

    QTemporaryDir dir;
    const QString h = QString::fromUtf8(Gravar(dir, QStringLiteral("matriz.txt"), Matriz()));
    const QString b = QString::fromUtf8(Gravar(dir, QStringLiteral("filial.txt"), Filial()));
    TLinhasSped saida;
    QString erro;
    ASSERT_TRUE(UnificarArquivos(h, {b}, saida, &erro)) << erro.toStdString();
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    // Written through GravarArquivo, so the bytes on disk are checked, not only the in-memory
    // text.
    ASSERT_TRUE(GravarArquivo(saida, destino, &erro)) << erro.toStdString();

    QFile f(destino);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray gravado = f.readAll();
    EXPECT_EQ(gravado, Juntar(esperado));
    VerificarEstrutura(gravado);
    // Only matriz.txt, filial.txt and the output may remain in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file left behind";

    QString ident;
    ASSERT_TRUE(LerIdentificacao(h, &ident, &erro));
    // The identification is the formatted CNPJ of the 0140 line followed by its name.
    EXPECT_EQ(ident, QStringLiteral("11.222.333/0001-44 - EMPRESA MATRIZ"));
    ASSERT_TRUE(LerIdentificacao(b, &ident, &erro));
    EXPECT_EQ(ident, QStringLiteral("11.222.333/0002-25 - EMPRESA FILIAL"));
}

// --- edge cases -------------------------------------------------------------------------------

// A minimal file: identification, the given lines, its own (stale) block 9.
QByteArray Arquivo(const QByteArray &cnpj, const std::vector<QByteArray> &corpo, const QByteArray &cauda = "")
{
    // 0990 and 9999 carry 99, and 9990 a stale 2, so only recounting can make the output pass
    // VerificarEstrutura. The 0140 name ends with the last six CNPJ digits, which makes each
    // establishment's line distinct. cauda adds bytes after 9999.
    std::vector<QByteArray> ls = {"|0000|006|0|||01012024|31012024|EMP|" + cnpj + "|SP|3550308||00|0|",
                                  "|0001|0|",
                                  "|0140||EMP " + cnpj.right(6) + "|" + cnpj + "|SP|1||3550308|||"};
    ls.insert(ls.end(), corpo.begin(), corpo.end());
    ls.push_back("|0990|99|");
    ls.push_back("|9001|0|");
    ls.push_back("|9990|2|");
    ls.push_back("|9999|99|");
    return Juntar(ls) + cauda;
}

// One table row: trechos lists runs that must each appear as consecutive lines, and ausentes lists
// single lines that must not appear.
struct CasoBorda {
    const char *nome;
    QByteArray matriz;
    std::vector<QByteArray> filiais;
    std::vector<std::vector<QByteArray>> trechos; // runs of consecutive lines that must appear
    std::vector<QByteArray> ausentes = {};        // lines that must not appear
};

// gtest calls this to print a parameter in failure messages. Printing the name avoids dumping the
// raw file bytes.
void PrintTo(const CasoBorda &c, std::ostream *os)
{
    *os << c.nome;
}

class SpedBordas : public ::testing::TestWithParam<CasoBorda>
{
};

TEST_P(SpedBordas, Caso)
{
    const CasoBorda &c = GetParam();
    // Every case first gets the full structure check, then the checks for its runs and absent
    // lines.
    const QByteArray texto = Unir(c.matriz, c.filiais);
    VerificarEstrutura(texto);
    const std::vector<QByteArray> ls = Linhas(texto);
    for (const auto &t : c.trechos)
        EXPECT_TRUE(Contem(ls, t)) << "missing run starting with " << t.front().constData() << "\n"
                                   << texto.constData();
    for (const QByteArray &a : c.ausentes)
        EXPECT_FALSE(Contem(ls, {a})) << "unexpected " << a.constData();
}

// The three CNPJs share the root 11222333 and differ in the branch number and check digits.
const QByteArray M = "11222333000144", F1 = "11222333000225", F2 = "11222333000306";

INSTANTIATE_TEST_SUITE_P(
    Tabela, SpedBordas,
    ::testing::Values(
        CasoBorda{"BlocosAusentes",
                  Arquivo(M, {}),
                  {Arquivo(F1, {})},
                  {{"|0990|5|", "|A001|1|", "|A990|2|", "|C001|1|", "|C990|2|", "|D001|1|", "|D990|2|",
                    "|F001|1|", "|F990|2|", "|M001|1|", "|M990|2|", "|1001|1|", "|1990|2|", "|9001|0|"}},
                  {"|I001|1|", "|P001|1|"}},
        CasoBorda{"BlocoMSoDaMatriz",
                  Arquivo(M, {"|M001|0|", "|M300|1|", "|M700|1|", "|M990|4|"}),
                  {Arquivo(F1, {"|M001|0|", "|M200|9|", "|M210|9|", "|M990|4|"})},
                  {{"|F990|2|", "|M001|1|", "|M990|2|", "|1001|1|"}},
                  {"|M200|9|", "|M210|9|", "|M300|1|", "|M700|1|"}},
        CasoBorda{"BlocoMAgrupadoPorPrefixo",
                  Arquivo(M, {"|M001|0|", "|M600|1|", "|M100|1|", "|M610|1|", "|M200|1|", "|M990|6|"}),
                  {Arquivo(F1, {})},
                  {{"|M001|0|", "|M100|1|", "|M200|1|", "|M600|1|", "|M610|1|", "|M990|6|"},
                   {"|9900|M200|1|", "|9900|M001|1|", "|9900|M100|1|", "|9900|M600|1|"}}},
        CasoBorda{
            "EstabelecimentosNaoDeduplicados",
            Arquivo(M, {"|0150|C1|CLIENTE|01058|1||||3550308||R|1||C|", "|0500|01012024|01|A|1|1|CX||"}),
            {Arquivo(F1, {"|0150|C1|CLIENTE|01058|1||||3550308||R|1||C|", "|0500|01012024|01|A|1|1|CX||"}),
             Arquivo(F2, {"|0150|C1|CLIENTE|01058|1||||3550308||R|1||C|"})},
            {{"|0140||EMP 000144|11222333000144|SP|1||3550308|||",
              "|0150|C1|CLIENTE|01058|1||||3550308||R|1||C|",
              "|0140||EMP 000225|11222333000225|SP|1||3550308|||",
              "|0150|C1|CLIENTE|01058|1||||3550308||R|1||C|",
              "|0140||EMP 000306|11222333000306|SP|1||3550308|||",
              "|0150|C1|CLIENTE|01058|1||||3550308||R|1||C|", "|0500|01012024|01|A|1|1|CX||", "|0990|10|"},
             {"|9900|0150|3|"},
             {"|9900|0500|1|"}}},
        CasoBorda{"CodigoForaDaLista",
                  Arquivo(M, {"|F001|0|", "|F010|11222333000144|", "|F100|0|x|", "|F990|4|", "|1001|0|",
                              "|1100|1|", "|1990|3|"}),
                  {Arquivo(F1, {"|F001|0|", "|F010|11222333000225|", "|F100|0|y|", "|F990|4|"})},
                  {{"|F001|0|", "|F010|11222333000144|", "|F100|0|x|", "|F010|11222333000225|", "|F100|0|y|",
                    "|F990|6|"},
                   {"|1001|0|", "|1100|1|", "|1990|3|"},
                   {"|9900|1990|1|", "|9900|F100|2|", "|9900|1100|1|", "|9900|9900|23|"}}},
        CasoBorda{
            "BlocosIePComMatrizNova",
            Arquivo(M, {"|I001|0|", "|I010|11222333000144|01|", "|I100|1|", "|I990|4|", "|M001|0|",
                        "|M100|1|", "|M990|3|", "|P001|0|", "|P010|11222333000144|", "|P100|1|", "|P990|4|"}),
            {Arquivo(F1, {"|I001|0|", "|I010|11222333000225|01|", "|I990|3|", "|P001|0|",
                          "|P010|11222333000225|", "|P990|3|"})},
            {{"|F990|2|", "|I001|0|", "|I010|11222333000144|01|", "|I100|1|", "|I010|11222333000225|01|",
              "|I990|5|", "|M001|0|", "|M100|1|", "|M990|3|", "|P001|0|", "|P010|11222333000144|", "|P100|1|",
              "|P990|4|", "|1001|1|"},
             {"|9900|I001|1|", "|9900|I010|2|", "|9900|I100|1|", "|9900|I990|1|", "|9900|P001|1|",
              "|9900|P010|1|", "|9900|P100|1|", "|9900|P990|1|", "|9900|9900|29|"}},
            {"|P010|11222333000225|"}},
        CasoBorda{"BlocoIVazioDaMatrizNova",
                  Arquivo(M, {"|I001|1|", "|I990|2|"}),
                  {Arquivo(F1, {})},
                  {{"|F990|2|", "|I001|1|", "|I990|2|", "|M001|1|"}, {"|9900|I001|1|", "|9900|I990|1|"}}},
        CasoBorda{"SemBlocosIePNaMatrizAntiga",
                  Arquivo(M, {}),
                  {Arquivo(F1, {"|I001|0|", "|I010|11222333000225|01|", "|I990|3|", "|P001|0|", "|P100|1|",
                                "|P990|3|"})},
                  {{"|F990|2|", "|M001|1|", "|M990|2|", "|1001|1|"}},
                  {"|I001|0|", "|I010|11222333000225|01|", "|P100|1|"}},
        CasoBorda{
            "AssinaturaDepoisDo9999",
            Arquivo(M, {"|C001|0|", "|C010|11222333000144|2|", "|C990|3|"},
                    QByteArray("\r\n\x00SBRCAAEPDR\r\x01\x02\n|C100|lixo\x00\x8f\n|M100|x|\r\r\nFIM", 34)),
            {Arquivo(F1, {}, "\r\n   \r\n\r\n")},
            {{"|C001|0|", "|C010|11222333000144|2|", "|C990|3|", "|D001|1|"}},
            {QByteArray("|C100|lixo\x00\x8f", 13), "|M100|x|\r", "|M100|x|"}},
        CasoBorda{"FinaisMisturadosNoMesmoTrecho",
                  Arquivo(M, {"|C001|0|\n|C100|a|\r\n|C170|b|\n|C170|c\r|\r\n|C990|5|"}),
                  {Arquivo(F1, {})},
                  {{"|C001|0|", "|C100|a|", "|C170|b|", "|C170|c\r|", "|C990|5|"}}},
        CasoBorda{"FinaisDeLinhaLFeSemFinal",
                  Juntar({"|0000|006|0|||01012024|31012024|EMP|11222333000144|SP|3550308||00|0|", "|0001|0|",
                          "|0140||EMP|11222333000144|SP|1||3550308|||", "|C001|0|", "|C010|11222333000144|2|",
                          "|C990|3|"},
                         "\n") +
                      "|1001|0|\n|1010|N|N|N|N|N|N|N|N|N|N|N|N|\n|1990|3|",
                  {Juntar({"|0140||EMP2|11222333000225|SP|1||3550308|||", "|1001|0|", "|1010|S|"}, "\n") +
                   "|1990|3|"},
                  {{"|C001|0|", "|C010|11222333000144|2|", "|C990|3|"},
                   {"|1001|0|", "|1010|N|N|N|N|N|N|N|N|N|N|N|N|", "|1010|S|", "|1990|4|"}}}),
    [](const ::testing::TestParamInfo<CasoBorda> &i) { return std::string(i.param.nome); });

// --- identification ---------------------------------------------------------------------------

TEST(SpedUnificacao, SplitEIdentificacao)
{
    // Position 0 is the register code and each later position the next field; an empty field gives
    // an empty string. Leading spaces and the apostrophe are dropped from "  D'OESTE LTDA". A
    // double-quoted field keeps its quotes and the bar inside them. A trailing CR LF is not part
    // of the last field.
    struct {
        QString linha;
        int pos;
        QString esperado;
    } casosSplit[] = {
        {QStringLiteral("|0140||EMPRESA|"), 0, QStringLiteral("0140")},
        {QStringLiteral("|0140||EMPRESA|"), 1, QStringLiteral("EMPRESA")},
        {QStringLiteral("|0140||EMPRESA|"), 2, QString()},
        {QStringLiteral("|0140||  D'OESTE LTDA|123|"), 1, QStringLiteral("DOESTE LTDA")},
        {QStringLiteral("|A|'x|y'|z|"), 1, QStringLiteral("x")},     // the first apostrophe is removed,
        {QStringLiteral("|A|'x|y'|z|"), 2, QStringLiteral("y'|z|")}, // the second opens a quote
        {QStringLiteral("|A|\"x|y\"|z|"), 1, QStringLiteral("\"x|y\"")},
        {QStringLiteral("|A|B\r\n"), 1, QStringLiteral("B")},
    };
    for (const auto &c : casosSplit)
        EXPECT_EQ(split(c.linha, c.pos), c.esperado) << c.linha.toStdString() << " @" << c.pos;

    // Fourteen digits are grouped as 2.3.3/4-2, giving 11.222.333/0001-44.
    EXPECT_EQ(FormataCNPJ(QStringLiteral("11222333000144")), QStringLiteral("11.222.333/0001-44"));

    struct {
        QByteArray linha;
        QString esperado;
    } casosIdent[] = {
        {"|0140||EMPRESA MATRIZ|11222333000144|SP|", QStringLiteral("11.222.333/0001-44 - EMPRESA MATRIZ")},
        {"|0140||CAFE D'OESTE LTDA|11222333000144|SP|",
         QStringLiteral("11.222.333/0001-44 - CAFE DOESTE LTDA")},
        {"|0140|001|CAFE DO VALE|11222333000225|SP|", QStringLiteral("11.222.333/0002-25 - CAFE DO VALE")},
        {"|0140||PADARIA S\xC3O JO\xC3O|11222333000144|SP|",
         QStringLiteral("11.222.333/0001-44 - PADARIA SÃO JOÃO")},
    };
    // Each file holds just 0000, one 0140 and 9999. The name is taken from field 3 of the 0140
    // even when field 2 is filled, and it loses its apostrophe as in split.
    for (const auto &c : casosIdent) {
        TArquivoSped a;
        a.DefinirConteudo("|0000|x|\r\n" + c.linha + "\r\n|9999|3|\r\n");
        EXPECT_EQ(a.Identificacao(), c.esperado) << c.linha.constData();
    }
    // Without a 0140 line the identification is empty.
    TArquivoSped sem;
    sem.DefinirConteudo("|0000|x|\r\n|9999|2|\r\n");
    EXPECT_TRUE(sem.Identificacao().isEmpty());
}

// --- bytes ------------------------------------------------------------------------------------

TEST(SpedUnificacao, BytesCopiadosSemAlteracao)
{
    // Every byte of the upper half, the code page's undefined ones included, plus a UTF-8
    // fragment inside the 8-bit file.
    QByteArray campo;
    // All 128 bytes from 0x80 to 0xFF, then a UTF-8 sequence, go into one field. The line must
    // reach the output unchanged.
    for (int b = 0x80; b <= 0xFF; ++b)
        campo.append(char(b));
    campo += "\xE2\x82\xAC \xC3\xA7";
    const QByteArray linha = "|C100|" + campo + "|";
    const QByteArray texto = Unir(Arquivo(M, {"|C001|0|", "|C010|1|", linha, "|C990|4|"}), {Arquivo(F1, {})});
    EXPECT_TRUE(Contem(Linhas(texto), {"|C010|1|", linha}));
    VerificarEstrutura(texto);

    // The table itself: each byte decodes to the character Windows gives it and back.
    const QString t = Win1252::Decodificar(campo.left(0x80));
    // t[i] is the character for byte 0x80 + i, so t[0x01] checks byte 0x81 and t[0x20] checks byte
    // 0xA0. The bytes with no character of their own map to the code point of the same number.
    // This lets Codificar give all 128 bytes back.
    EXPECT_EQ(t[0], QChar(0x20AC));
    EXPECT_EQ(t[0x01], QChar(0x0081));
    EXPECT_EQ(t[0x0D], QChar(0x008D));
    EXPECT_EQ(t[0x1D], QChar(0x009D));
    EXPECT_EQ(t[0x13], QChar(0x201C));
    EXPECT_EQ(t[0x16], QChar(0x2013));
    EXPECT_EQ(t[0x20], QChar(0x00A0));
    EXPECT_EQ(Win1252::Codificar(t), campo.left(0x80));
}

TEST(SpedUnificacao, EntradaUnicodeComMarcaSaiEmWindows1252)
{
    // The same 0200 line, once in UTF-8 and once in the single-byte form the output must have. The
    // last three-byte sequence has no single-byte form and is expected as "?".
    const QByteArray utf8 = "|0200|P1|A\xC3\x87\xC3\x9A"
                            "CAR \xE2\x82\xAC \xE2\x80\x9C"
                            "x\xE2\x80\x9D \xE2\x98\x83|";
    const QByteArray cp1252 = "|0200|P1|A\xC7\xDA"
                              "CAR \x80 \x93x\x94 ?|";
    const QByteArray semMarca = Arquivo(M, {utf8});

    const QString texto = QString::fromUtf8(semMarca);
    // A UTF-16 version with the FF FE mark, its code units copied from the QString at two bytes
    // each.
    QByteArray utf16le("\xFF\xFE");
    utf16le.append(reinterpret_cast<const char *>(texto.utf16()), texto.size() * 2);

    for (const QByteArray &entrada : {QByteArray("\xEF\xBB\xBF") + semMarca, utf16le}) {
        const QByteArray saida = Unir(entrada, {Arquivo(F1, {})});
        // Whether the input carried a UTF-8 or a UTF-16 mark, the output has no mark and holds the
        // 8-bit text.
        EXPECT_FALSE(saida.startsWith("\xEF\xBB\xBF"));
        const auto ls = Linhas(saida);
        EXPECT_TRUE(Contem(ls, {cp1252})) << saida.constData();
        EXPECT_FALSE(Contem(ls, {utf8}));
        VerificarEstrutura(saida);
    }
}

// --- failures ---------------------------------------------------------------------------------

TEST(SpedUnificacao, FilialIlegivelNaoGeraNada)
{
    QTemporaryDir dir;
    const QString h = QString::fromUtf8(Gravar(dir, QStringLiteral("m.txt"), Matriz()));
    const QString b = QString::fromUtf8(Gravar(dir, QStringLiteral("f.txt"), Filial()));
    const QString falta = dir.filePath(QStringLiteral("sumiu.txt"));
    TLinhasSped saida;
    QString erro;
    // One missing branch among good ones fails the whole merge and leaves saida empty.
    EXPECT_FALSE(UnificarArquivos(h, {b, falta}, saida, &erro));
    EXPECT_TRUE(saida.Vazia());
    EXPECT_TRUE(erro.contains(falta)) << erro.toStdString();
    EXPECT_TRUE(erro.contains(QStringLiteral("não encontrado"))) << erro.toStdString();

    // A folder given as a branch is refused, with a message that mentions it.
    EXPECT_FALSE(UnificarArquivos(h, {dir.path()}, saida, &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("pasta"))) << erro.toStdString();

    // A destination that cannot be written leaves nothing behind and says why.
    ASSERT_TRUE(UnificarArquivos(h, {b}, saida, &erro));
    // The destination lies inside folders that do not exist, so the write fails, and the message
    // must name the destination.
    const QString destino = dir.filePath(QStringLiteral("nao/existe/saida.txt"));
    EXPECT_FALSE(GravarArquivo(saida, destino, &erro));
    EXPECT_TRUE(erro.contains(destino)) << erro.toStdString();
}

// A file cut by a copy or a download, mid-line or at a line boundary, never passes for a whole
// one: the merge refuses it, naming it, and nothing comes out.
TEST(SpedUnificacao, EntradaCortadaRecusada)
{
    QTemporaryDir dir;
    const QByteArray m = Matriz(), f = Filial();
    // Half the bytes, asserted not to end on a line break, so the cut falls mid-line.
    // semFechamento stops before 9990, so the branch has neither 9990 nor 9999.
    const QByteArray meioDaLinha = m.left(m.size() / 2);
    ASSERT_FALSE(meioDaLinha.endsWith('\n'));
    const QByteArray semFechamento = f.left(f.lastIndexOf("|9990|"));
    const QString h = QString::fromUtf8(Gravar(dir, QStringLiteral("m.txt"), m));
    const QString b = QString::fromUtf8(Gravar(dir, QStringLiteral("f.txt"), f));
    const struct {
        const char *nome;
        QByteArray matriz, filial;
        const char *cortado; // the file the message names
    } casos[] = {
        {"matriz cortada no meio da linha", meioDaLinha, f, "mc.txt"},
        {"filial cortada entre linhas, sem |9999|", m, semFechamento, "fc.txt"},
        {"|9999| sem o fim de linha", m, f.chopped(2), "fc.txt"},
        {"as duas cortadas", meioDaLinha, semFechamento, "mc.txt"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        // mc.txt and fc.txt are rewritten for each case, while m.txt and f.txt stay whole for the
        // final check.
        const QString mc = QString::fromUtf8(Gravar(dir, QStringLiteral("mc.txt"), c.matriz));
        const QString fc = QString::fromUtf8(Gravar(dir, QStringLiteral("fc.txt"), c.filial));
        TLinhasSped saida;
        QString erro;
        EXPECT_FALSE(UnificarArquivos(mc, {fc}, saida, &erro));
        EXPECT_TRUE(saida.Vazia());
        EXPECT_TRUE(erro.contains(QStringLiteral("o arquivo parece cortado"))) << erro.toStdString();
        // The message names the cut file by its native path. When both files are cut, the
        // head-office file is the one named.
        EXPECT_TRUE(erro.contains(QDir::toNativeSeparators(dir.filePath(QString::fromLatin1(c.cortado)))))
            << erro.toStdString();
    }
    // The whole files still merge.
    TLinhasSped saida;
    QString erro;
    EXPECT_TRUE(UnificarArquivos(h, {b}, saida, &erro)) << erro.toStdString();
}

// What a file is, read from its start on disk or from a file already loaded: the same answer.
TEST(SpedUnificacao, CabecalhoReconheceOSpedContribuicoes)
{
    QTemporaryDir dir;
    const QByteArray contrib =
        "|0000|006|0|||01012024|31012024|EMPRESA D'OESTE|11222333000144|SP|3550308||00|0|";
    const struct {
        const char *nome;
        QByteArray conteudo;
        QString motivo; // empty: accepted
    } casos[] = {
        {"contribuicoes", Juntar({contrib, "|0001|0|", "|0140||LOJA|11222333000144|SP|", "|9999|4|"}),
         QString()},
        {"com linhas antes", Juntar({"", contrib, "|0140||LOJA|11222333000144|SP|", "|9999|3|"}), QString()},
        {"vazio", QByteArray(), QStringLiteral("está vazio.")},
        {"binario", QByteArray("PK\x03\x04\0\0|0000|", 12), QStringLiteral("não é um arquivo de texto")},
        {"texto", "nome;valor\r\nA;1\r\n", QStringLiteral("ele não começa pelo registro 0000.")},
        {"fiscal",
         Juntar({"|0000|017|0|01012024|31012024|EMPRESA|11222333000144||SP|1|3550308|||A|0|", "|0001|0|"}),
         QStringLiteral("é do SPED Fiscal (ICMS/IPI)")},
        {"ecd",
         Juntar({"|0000|LECD|01012024|31122024|EMPRESA|11222333000144|SP||3550308|||0|0|0||0|0||N|N|0|0|"}),
         QStringLiteral("Escrituração Contábil Digital (ECD)")},
        {"0000 estranho", Juntar({"|0000|006|0|", "|0140||LOJA|11222333000144|SP|"}),
         QStringLiteral("não tem o leiaute do SPED Contribuições.")},
        {"registro 0000 depois", Juntar({"|0001|0|", contrib}),
         QStringLiteral("ele não começa pelo registro 0000.")},
        {"sem 0140", Juntar({contrib, "|0001|0|", "|9999|3|"}),
         QStringLiteral("não tem o registro 0140 (estabelecimento).")},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        const QString caminho = dir.filePath(QString::fromLatin1(c.nome) + QStringLiteral(".txt"));
        Gravar(dir, QString::fromLatin1(c.nome) + QStringLiteral(".txt"), c.conteudo);
        TCabecalhoSped doDisco, carregado;
        QString erroDisco, erroCarregado;
        const bool okDisco = LerCabecalho(caminho, &doDisco, &erroDisco);
        TArquivoSped arquivo;
        // Carregar succeeds even for an empty or binary file, so any refusal comes from the header
        // check. Reading from disk and reading the loaded file must give the same verdict and the
        // same message.
        ASSERT_TRUE(arquivo.Carregar(caminho, &erroCarregado));
        const bool okCarregado = CabecalhoDoArquivo(arquivo, &carregado, &erroCarregado);
        EXPECT_EQ(okDisco, c.motivo.isEmpty()) << erroDisco.toStdString();
        EXPECT_EQ(okCarregado, okDisco);
        EXPECT_EQ(erroCarregado, erroDisco);
        if (c.motivo.isEmpty()) {
            EXPECT_EQ(doDisco.cnpj, QStringLiteral("11222333000144"));
            // The root is the first eight CNPJ digits. The identification uses the 0140 name,
            // LOJA, not the name on the 0000 line.
            EXPECT_EQ(doDisco.RaizCnpj(), QStringLiteral("11222333"));
            EXPECT_EQ(doDisco.Periodo(), QStringLiteral("01/01/2024 a 31/01/2024"));
            EXPECT_EQ(doDisco.nome, QStringLiteral("EMPRESA D'OESTE"));
            EXPECT_EQ(doDisco.identificacao, QStringLiteral("11.222.333/0001-44 - LOJA"));
            EXPECT_EQ(carregado.identificacao, doDisco.identificacao);
        } else {
            EXPECT_TRUE(erroDisco.startsWith(QStringLiteral("O arquivo \"") +
                                             QDir::toNativeSeparators(caminho) + QStringLiteral("\" ")))
                << erroDisco.toStdString();
            EXPECT_TRUE(erroDisco.contains(c.motivo)) << erroDisco.toStdString();
        }
    }
}

// Two companies and two periods: the merge refuses, naming the branch's file and what differs.
TEST(SpedUnificacao, FilialDeOutraEmpresaOuPeriodoRecusada)
{
    QTemporaryDir dir;
    const QString h = QString::fromUtf8(Gravar(dir, QStringLiteral("m.txt"), Matriz()));
    const QString b = QString::fromUtf8(Gravar(dir, QStringLiteral("f.txt"), Filial()));
    QByteArray empresa = Filial(), periodo = Filial();
    // Replacing the branch CNPJ changes its first eight digits, so the roots differ. The period
    // replacement touches only the 0000 dates, since no other line holds that pair.
    empresa.replace("11222333000225", "99888777000166");
    periodo.replace("01012024|31012024", "01022024|29022024");
    const QString outraEmpresa = QString::fromUtf8(Gravar(dir, QStringLiteral("outra empresa.txt"), empresa));
    const QString outroPeriodo = QString::fromUtf8(Gravar(dir, QStringLiteral("fevereiro.txt"), periodo));

    const struct {
        QString filial, mensagem;
    } casos[] = {
        {outraEmpresa,
         QStringLiteral("O arquivo \"%1\" é de outra empresa: CNPJ 99.888.777/0001-66, e o da matriz é "
                        "11.222.333/0001-44 (os 8 primeiros dígitos do CNPJ, a raiz, devem ser os "
                        "mesmos).")
             .arg(QDir::toNativeSeparators(outraEmpresa))},
        {outroPeriodo,
         QStringLiteral("O arquivo \"%1\" é de outro período: 01/02/2024 a 29/02/2024, e o da matriz é "
                        "de 01/01/2024 a 31/01/2024.")
             .arg(QDir::toNativeSeparators(outroPeriodo))},
    };
    for (const auto &c : casos) {
        TLinhasSped saida;
        QString erro;
        // The good branch goes first, so the refusal comes from the second one, and its message
        // names that file.
        EXPECT_FALSE(UnificarArquivos(h, {b, c.filial}, saida, &erro));
        EXPECT_EQ(erro, c.mensagem);
        EXPECT_TRUE(saida.Vazia());
    }
    // Another branch of the same company and period is merged.
    TLinhasSped saida;
    QString erro;
    EXPECT_TRUE(UnificarArquivos(h, {b}, saida, &erro)) << erro.toStdString();
}

// A head-office file of some tens of megabytes: the worked example with its C170 repeated.
QByteArray MatrizGrande(qsizetype bytes)
{
    // The single C170 line is replaced by copies until at least the given number of bytes has been
    // added. For example, 40 << 20 is 41943040 bytes. The input's C990 and 9999 counts then no
    // longer match, yet the merge at the end of the next test still succeeds.
    const QByteArray linha = HC170 + "\r\n";
    QByteArray itens;
    itens.reserve(bytes + linha.size());
    while (itens.size() < bytes)
        itens += linha;
    QByteArray m = Matriz();
    m.replace(linha, itens);
    return m;
}

TEST(SpedUnificacao, EntradaAlteradaDuranteALeituraNaoGeraNada)
{
    // Another program cuts the head-office file short (or rewrites it) while the merge reads it:
    // the merge stops with a clear message, nothing is merged, and the program stays up.
    QTemporaryDir dir;
    const QString b = QString::fromUtf8(Gravar(dir, QStringLiteral("f.txt"), Filial()));
    const struct {
        const char *nome;
        QStringList comando;
    } casos[] = {
        {"cortado", {QStringLiteral("truncate"), QStringLiteral("-s"), QStringLiteral("1000")}},
        {"regravado", {QStringLiteral("touch"), QStringLiteral("-d"), QStringLiteral("2001-01-01")}},
    };
    for (const auto &c : casos) {
        const QString h =
            QString::fromUtf8(Gravar(dir, QStringLiteral("m.txt"), MatrizGrande(qsizetype(40) << 20)));
        bool alterado = false;
        // Acts once, on the first report strictly between start and end, so the change lands while
        // reading is under way. truncate cuts the file to 1000 bytes. touch only sets the
        // modification time and leaves the size. Both changes must be caught.
        const TProgresso progresso = [&](qint64 feito, qint64 total) {
            if (alterado || feito <= 0 || feito >= total) return;
            alterado = true;
            // The path is appended to the command's arguments, and the command must exit with 0.
            EXPECT_EQ(QProcess::execute(c.comando.first(), c.comando.mid(1) << h), 0);
        };
        TLinhasSped saida;
        QString erro;
        EXPECT_FALSE(UnificarArquivos(h, {b}, saida, &erro, progresso)) << c.nome;
        EXPECT_TRUE(alterado) << c.nome;
        EXPECT_TRUE(saida.Vazia()) << c.nome;
        EXPECT_EQ(erro,
                  QStringLiteral("O arquivo \"%1\" foi alterado enquanto era lido (outro programa o gravou, "
                                 "cortou ou aumentou). Tente de novo com o arquivo completo.")
                      .arg(QDir::toNativeSeparators(h)))
            << c.nome;
    }
    // Cut after the reading, the merge stands on what was read: complete and right.
    const QString h =
        QString::fromUtf8(Gravar(dir, QStringLiteral("m.txt"), MatrizGrande(qsizetype(20) << 20)));
    TLinhasSped saida;
    QString erro;
    ASSERT_TRUE(UnificarArquivos(h, {b}, saida, &erro)) << erro.toStdString();
    // Emptying the input after the merge must not matter: the output is written from what was
    // read.
    ASSERT_TRUE(QFile::resize(h, 0));
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    ASSERT_TRUE(GravarArquivo(saida, destino, &erro)) << erro.toStdString();
    QFile gravado(destino);
    ASSERT_TRUE(gravado.open(QIODevice::ReadOnly));
    VerificarEstrutura(gravado.readAll());
}

TEST(SpedUnificacao, SaidaNuncaSobreUmaEntradaNemSobreArquivoEspecial)
{
    QTemporaryDir dir;
    const QString h = QString::fromUtf8(Gravar(dir, QStringLiteral("m.txt"), Matriz()));
    const QString b = QString::fromUtf8(Gravar(dir, QStringLiteral("f.txt"), Filial()));
    // atalho.txt is a symbolic link to m.txt, and duro.txt is a hard link to f.txt, the same file
    // under another name. Both must be recognised as inputs.
    ASSERT_TRUE(QFile::link(h, dir.filePath(QStringLiteral("atalho.txt"))));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ln"), {b, dir.filePath(QStringLiteral("duro.txt"))}), 0);
    const QString fifo = CriarFifo(dir.filePath(QStringLiteral("fila.txt")));
    ASSERT_FALSE(fifo.isEmpty());
    // Empty when a device node cannot be created here, in which case its case is skipped.
    const QString dispositivo = CriarDispositivo(dir.filePath(QStringLiteral("dispositivo.txt")));
    TLinhasSped saida;
    QString erro;
    ASSERT_TRUE(UnificarArquivos(h, {b}, saida, &erro)) << erro.toStdString();

    const auto entrada = [](const QString &saida, const QString &entrada) {
        return QStringLiteral(
                   "O arquivo de saída \"%1\" é o próprio arquivo de entrada \"%2\"; escolha outro nome "
                   "para o arquivo unificado.")
            .arg(saida, entrada);
    };
    const auto especial = [](const QString &c) {
        return QStringLiteral("\"%1\" já existe e não é um arquivo comum.").arg(c);
    };
    // A different spelling of m.txt's path. The message quotes the destination as given and the
    // input as it was given to the merge.
    const QString ponto = dir.path() + QStringLiteral("/./m.txt");
    struct Caso {
        QString destino, erro;
        char tipo; // what the destination must still be afterwards
    };
    // The letters 'r', 'd', 'f' and 'c' are the kinds TipoArquivo must still report afterwards:
    // regular file, folder, FIFO and device. The kind of the symbolic link is not checked.
    std::vector<Caso> casos = {
        {h, entrada(h, h), 'r'},
        {ponto, entrada(ponto, h), 'r'},
        {dir.filePath(QStringLiteral("atalho.txt")), entrada(dir.filePath(QStringLiteral("atalho.txt")), h),
         '?'},
        {dir.filePath(QStringLiteral("duro.txt")), entrada(dir.filePath(QStringLiteral("duro.txt")), b), 'r'},
        {dir.path(), especial(dir.path()), 'd'},
        {fifo, especial(fifo), 'f'},
    };
    if (!dispositivo.isEmpty())
        casos.push_back({dispositivo, especial(dispositivo), 'c'});
    else
        std::printf("device case skipped: mknod is not allowed here (not root, or a container)\n");
    for (const Caso &c : casos) {
        EXPECT_FALSE(GravarArquivo(saida, c.destino, &erro)) << c.destino.toStdString();
        EXPECT_EQ(erro, c.erro);
        if (c.tipo != '?') {
            EXPECT_EQ(TipoArquivo(c.destino), c.tipo) << c.destino.toStdString();
        }
    }
    // The inputs are untouched, and nothing else was left in the folder.
    for (const auto &[caminho, conteudo] : {std::pair{h, Matriz()}, std::pair{b, Filial()}}) {
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), conteudo);
    }
    // m.txt, f.txt, atalho.txt, duro.txt and fila.txt make 5 entries, or 6 with the device, so
    // neither an output nor a temporary file was created.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                  .size(),
              dispositivo.isEmpty() ? 5 : 6);
}

TEST(SpedUnificacao, FifoComoEntradaRecusadoSemEsperar)
{
    // A FIFO nobody writes to would hold the merge (and the screen's header reading) forever.
    QTemporaryDir dir;
    const QString h = QString::fromUtf8(Gravar(dir, QStringLiteral("m.txt"), Matriz()));
    const QString fifo = CriarFifo(dir.filePath(QStringLiteral("fila.txt")));
    ASSERT_FALSE(fifo.isEmpty());
    // The merge and the header reader must both give this same full message for the FIFO.
    const QString esperado =
        QStringLiteral("\"%1\" não é um arquivo comum (é um dispositivo, uma fila FIFO ou um "
                       "soquete); só arquivos comuns podem ser lidos.")
            .arg(fifo);
    TLinhasSped saida;
    QString erro;
    EXPECT_FALSE(UnificarArquivos(h, {fifo}, saida, &erro));
    EXPECT_EQ(erro, esperado);
    TCabecalhoSped cab;
    EXPECT_FALSE(LerCabecalho(fifo, &cab, &erro));
    EXPECT_EQ(erro, esperado);
    QString identificacao;
    // A device path is refused by LerIdentificacao too.
    EXPECT_FALSE(LerIdentificacao(QStringLiteral("/dev/zero"), &identificacao, &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("não é um arquivo comum"))) << erro.toStdString();
}

} // namespace

TEST(SpedUnificacao, LeituraDosArquivosJuntosNaOrdem)
{
    // The files are read two at a time, but each lands in its own place, the reasons of the ones
    // that could not be read stand by file, and the progress is told on the calling thread only,
    // never going back, up to the whole.
    QTemporaryDir dir;
    const QString h =
        QString::fromUtf8(Gravar(dir, QStringLiteral("m.txt"), MatrizGrande(qsizetype(12) << 20)));
    const QString b = QString::fromUtf8(Gravar(dir, QStringLiteral("f.txt"), Filial()));
    const QString sumiu = dir.filePath(QStringLiteral("sumiu.txt"));
    const QString pasta = dir.path();
    // Good and bad paths alternate, so each result can be checked in its own slot.
    const QStringList caminhos = {h, sumiu, b, pasta};

    const std::thread::id chamador = std::this_thread::get_id();
    qint64 ultimo = -1, fim = 0;
    bool outraThread = false, voltou = false;
    std::deque<TArquivoSped> arquivos;
    QStringList erros;
    // The callback records any call from another thread, any step back, and the last done and
    // total values.
    EXPECT_FALSE(CarregarArquivos(caminhos, arquivos, erros, [&](qint64 feito, qint64 total) {
        outraThread = outraThread || std::this_thread::get_id() != chamador;
        voltou = voltou || feito < ultimo;
        ultimo = feito;
        fim = total;
    }));
    EXPECT_FALSE(outraThread);
    EXPECT_FALSE(voltou);
    EXPECT_EQ(ultimo, fim);
    qint64 tamanhos = 0; // of the paths as they stand (a folder's own size too)
    for (const QString &c : caminhos)
        tamanhos += QFileInfo(c).size();
    // The announced total must equal the sizes of all four paths as they stand, with the missing
    // one counting 0.
    EXPECT_EQ(fim, tamanhos);
    // Both lists have one slot per path, failures included, with an empty error for each file that
    // was read.
    ASSERT_EQ(arquivos.size(), size_t(4));
    ASSERT_EQ(erros.size(), 4);
    EXPECT_TRUE(erros[0].isEmpty());
    EXPECT_TRUE(erros[2].isEmpty());
    EXPECT_TRUE(erros[1].contains(QDir::toNativeSeparators(sumiu))) << erros[1].toStdString();
    EXPECT_TRUE(erros[3].contains(QDir::toNativeSeparators(pasta))) << erros[3].toStdString();
    EXPECT_EQ(arquivos[0].Caminho(), h);
    EXPECT_EQ(arquivos[2].Caminho(), b);
    EXPECT_EQ(arquivos[2].Conteudo(), QByteArrayView(Filial()));
    EXPECT_EQ(arquivos[0].Conteudo().size(), QFileInfo(h).size());

    // The first that fails, in order, is the one a merge reports.
    TLinhasSped saida;
    QString erro;
    // sumiu comes first among the branches, so its message, the same text as erros[1], is the one
    // reported.
    EXPECT_FALSE(UnificarArquivos(h, {sumiu, b, pasta}, saida, &erro));
    EXPECT_EQ(erro, erros[1]);
    EXPECT_TRUE(saida.Vazia());
    // All read, the files merge as ever.
    ASSERT_TRUE(CarregarArquivos({h, b}, arquivos, erros)) << erros.join(u' ').toStdString();
    TLinhasSped juntas;
    // The loaded files are merged without being read from disk again.
    TUnificadorSped(arquivos[0], {&arquivos[1]}).Unificar(juntas);
    VerificarEstrutura(juntas.Texto());
}
