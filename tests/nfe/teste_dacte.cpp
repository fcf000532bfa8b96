// DACTE PDFs: one A4 portrait page per CT-e / CT-e OS, the key in text and as a barcode a real
// reader reads back, the QR code of the 4.00 layout, the stamps, and the print of a file that
// holds a CT-e instead of an NF-e.
#include "uDactePdf.h"
#include "uPdfTeste.h"

#include <gtest/gtest.h>

namespace
{

QString Fixture(const QString &nome)
{
    return QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + nome;
}

// One generated DACTE: the CT-e read, the PDF path, the extracted text and the page size and
// count.
struct TDacteGerado {
    TCTeDocumento doc;
    QString pdf;
    // pdftotext -raw (drawing order, so the words of a diagonal stamp come together), blanks and
    // line ends made single spaces
    QString texto;
    // Filled by PaginasPdf, as "<width> x <height> pts".
    QString tamanho;
    int paginas = 0;
};

// Writes the text to stdout ("-"). simplified() collapses runs of blanks and newlines, so a phrase
// split across lines still matches as single-spaced text.
QString Texto(const QString &pdf)
{
    return Executar(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")})
        .simplified();
}

// Reads the fixture, prints its DACTE into dir, then extracts text and page count. If the fixture
// holds no CT-e, an empty result is returned so the caller's checks fail instead of crashing.
TDacteGerado GerarDacte(const QTemporaryDir &dir, const QString &fixture)
{
    TDacteGerado g;
    const TCTeLeitura l = CarregarCTe(Fixture(fixture));
    EXPECT_EQ(l.documentos.size(), 1);
    if (l.documentos.isEmpty()) return g;
    g.doc = l.documentos.first();
    TDactePdf dacte;
    ConfigurarDacte(dacte, g.doc);
    dacte.SetPastaPDF(dir.path());
    // ImprimirPDF stores the written path through the pointer.
    EXPECT_TRUE(dacte.ImprimirPDF(g.doc, &g.pdf)) << dacte.Erro().toStdString();
    g.texto = Texto(g.pdf);
    g.paginas = PaginasPdf(g.pdf, &g.tamanho);
    return g;
}

// Splits the key into groups of four joined by spaces, as the DACTE prints it. A 44-digit key
// gives 11 groups, "3524 0611 ...". A length that is not a multiple of four leaves a shorter last
// group.
QString EmGrupos(const QString &chave)
{
    QStringList g;
    for (qsizetype i = 0; i < chave.size(); i += 4)
        g << chave.mid(i, 4);
    return g.join(QLatin1Char(' '));
}

} // namespace

TEST(DactePdf, CadaFixtureNumaPaginaA4)
{
    if (!TemFerramentas()) GTEST_SKIP() << "poppler-utils / zbar-tools not installed";
    // titulo is the heading expected in the text, and the three flags are the CANCELADO stamp, SEM
    // VALOR FISCAL and a readable QR code. textos are fragments that must all appear.
    struct Caso {
        const char *arquivo;
        const char *titulo;
        bool cancelado, semValor, qr;
        std::vector<const char *> textos;
    } casos[] = {
        {"cte_400.xml",
         "DACTE",
         false,
         false,
         true,
         {"RODOVIÁRIO",
          "000.001.001",
          "INDUSTRIA DE PECAS ALFA LTDA",
          "ARMAZEM GERAL BETA SA",
          "CENTRO DE DISTRIBUICAO GAMA",
          "COMERCIO DELTA LTDA",
          "TRANSPORTES RAPIDOS LTDA",
          "11.222.333/0001-81",
          "PECAS AUTOMOTIVAS",
          "45.870,32",
          "1.250,5000",
          "FRETE PESO",
          "1.200,00",
          "PEDAGIO",
          "80,75",
          "1.530,75",
          "00 - TRIBUTAÇÃO NORMAL",
          "183,69",
          "135240001234567",
          "RNTRC DA EMPRESA",
          "12345678",
          "ENTREGA AGENDADA COM O DESTINATARIO",
          "6352 - PRESTACAO DE SERVICO DE TRANSPORTE",
          "SAO PAULO - SP",
          "BELO HORIZONTE - MG",
          "3524 0512 3456 7800 0195 5500 1000 0012 3410 0008 6380",
          "03/06/2024 10:12:45"}},
        {"cte_300.xml",
         "DACTE",
         false,
         false,
         false,
         {"JOAO DA SILVA ARMADOR", "123.456.789-09", "OUTROS", "20 - COM REDUÇÃO DE BC", "640,00", "76,80",
          "780,00", "000.002.002"}},
        {"cteos_400.xml",
         "DACTE OS",
         false,
         false,
         true,
         {"EVENTOS OMEGA LTDA", "TRANSPORTE DE PESSOAS", "FRETAMENTO EVENTUAL SP-RJ", "SIMPLES NACIONAL",
          "2.400,00", "RIO DE JANEIRO - RJ", "123456789012"}},
        {"cte_cancelado.xml", "DACTE", true, false, true, {"60 - ICMS COBRADO", "135240009876543"}},
        {"cte_sem_protocolo.xml",
         "DACTE",
         false,
         true,
         true,
         {"SEM AUTORIZAÇÃO DE USO", "41 - NÃO TRIBUTADO"}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.arquivo);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const TDacteGerado g = GerarDacte(dir, QString::fromLatin1(c.arquivo));
        // The file is named after the key's digits with "-cte.pdf", inside the folder given.
        EXPECT_EQ(g.pdf, dir.filePath(g.doc.ChaveDigitos() + QStringLiteral("-cte.pdf")));
        EXPECT_EQ(g.paginas, 1);
        // A4 portrait: 595 x 842 points
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^595(\\.\\d+)? x 84[12](\\.\\d+)? pts"))
                        .match(g.tamanho)
                        .hasMatch())
            << g.tamanho.toStdString();
        const QString &t = g.texto;
        EXPECT_TRUE(t.contains(QString::fromLatin1(c.titulo)));
        // "DACTE OS" appears exactly for a CT-e OS, which keeps the plain DACTE from using that
        // heading.
        EXPECT_EQ(t.contains(QStringLiteral("DACTE OS")), g.doc.OS());
        EXPECT_TRUE(t.contains(EmGrupos(g.doc.Chave()))) << t.toStdString();
        EXPECT_EQ(t.contains(QStringLiteral("CANCELADO")), c.cancelado);
        EXPECT_EQ(t.contains(QStringLiteral("SEM VALOR FISCAL")), c.semValor);
        for (const char *texto : c.textos)
            EXPECT_TRUE(t.contains(QString::fromUtf8(texto))) << texto;

        // LerCodigos returns entries of the form "TYPE:data". The CODE-128 must decode to the key,
        // and the QR code to the exact qrCodCTe text.
        const QStringList codigos = LerCodigos(dir, g.pdf);
        EXPECT_TRUE(codigos.contains(QStringLiteral("CODE-128:") + g.doc.Chave()))
            << codigos.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(codigos.contains(QStringLiteral("QR-Code:") + g.doc.supl.qrCodCTe), c.qr)
            << codigos.join(QLatin1Char('|')).toStdString();
    }
}

// "SEM VALOR FISCAL": in homologation, or without a protocol that authorised the CT-e.
TEST(DactePdf, SemValorFiscalESemChave)
{
    if (!TemFerramentas()) GTEST_SKIP() << "poppler-utils not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCTeLeitura l = CarregarCTe(Fixture(QStringLiteral("cte_400.xml")));
    ASSERT_EQ(l.documentos.size(), 1);
    // A homologation environment, or a status other than 100 or 150, makes the print carry SEM
    // VALOR FISCAL along with the stated situation.
    const struct {
        int tpAmb, cStat;
        bool semValor;
        const char *situacao;
    } casos[] = {
        {1, 100, false, "AUTORIZADO"},
        {1, 150, false, "AUTORIZADO"},
        {2, 100, true, "AMBIENTE DE HOMOLOGAÇÃO"},
        {1, 110, true, "SEM AUTORIZAÇÃO DE USO"}, // use denied
        {1, 204, true, "SEM AUTORIZAÇÃO DE USO"}, // rejected
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.cStat);
        // Works on a copy, so each case changes only the environment and status of the same
        // document.
        TCTeDocumento doc = l.documentos.first();
        doc.ide.tpAmb = c.tpAmb;
        doc.prot.cStat = c.cStat;
        TDactePdf dacte;
        // The "sub" folder does not exist yet, and the PDF must still land in it.
        dacte.SetPastaPDF(dir.filePath(QStringLiteral("sub")));
        QString pdf;
        ASSERT_TRUE(dacte.ImprimirPDF(doc, &pdf)) << dacte.Erro().toStdString();
        EXPECT_TRUE(pdf.startsWith(dir.filePath(QStringLiteral("sub/"))));
        const QString t = Texto(pdf);
        EXPECT_EQ(t.contains(QStringLiteral("SEM VALOR FISCAL")), c.semValor);
        EXPECT_TRUE(t.contains(QString::fromUtf8(c.situacao)));
    }

    TCTeDocumento semChave = l.documentos.first();
    // With no Id there is no key to print, so ImprimirPDF must fail and give a reason.
    semChave.Id.clear();
    TDactePdf dacte;
    dacte.SetPastaPDF(dir.path());
    EXPECT_FALSE(dacte.ImprimirPDF(semChave));
    EXPECT_FALSE(dacte.Erro().isEmpty());
}

// The print of a file: the DANFE of an NF-e, the DACTE of a CT-e, nothing for a file with neither.
TEST(DactePdf, DocumentoAuxiliarDoArquivo)
{
    // Needs no PDF tools, because it checks only the situation and that the file exists.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Caso {
        const char *arquivo;
        TDanfeArquivo::TSituacao situacao;
        const char *sufixo;
    } casos[] = {
        {"nfe_crt3.xml", TDanfeArquivo::TSituacao::Gerado, "-nfe.pdf"},
        {"cte_400.xml", TDanfeArquivo::TSituacao::Gerado, "-cte.pdf"},
        {"cteos_400.xml", TDanfeArquivo::TSituacao::Gerado, "-cte.pdf"},
        {"cte_cancelado.xml", TDanfeArquivo::TSituacao::Gerado, "-cte.pdf"},
        {"inutilizacao.xml", TDanfeArquivo::TSituacao::SemNFe, ""},
        {"nao_existe.xml", TDanfeArquivo::TSituacao::Ilegivel, ""},
    };
    // The suffix shows which auxiliary document was chosen: "-nfe.pdf" for an NF-e, "-cte.pdf" for
    // CT-e and CT-e OS. A file with neither gives SemNFe and an unreadable one gives Ilegivel,
    // both with an empty path.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.arquivo);
        const TDanfeArquivo r =
            GerarDocumentoAuxiliarArquivo(Fixture(QString::fromLatin1(c.arquivo)), dir.path());
        EXPECT_EQ(r.situacao, c.situacao);
        if (c.situacao == TDanfeArquivo::TSituacao::Gerado) {
            EXPECT_TRUE(r.pdf.endsWith(QLatin1String(c.sufixo))) << r.pdf.toStdString();
            EXPECT_TRUE(QFile::exists(r.pdf));
        } else {
            EXPECT_TRUE(r.pdf.isEmpty());
        }
    }
}
