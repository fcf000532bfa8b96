// DANFE PDFs: file name and folder, the text of the pages, the barcodes read back by a real reader.
#include "uArquivosEspeciais.h"
#include "uDanfePdf.h"
#include "uNFe.h"
#include "uPdfTeste.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Builds the path of a test XML under the source tree; ZUVO_FONTE_DIR must expand to a string
// literal so that it joins the rest of the path by literal concatenation.
QString Fixture(const QString &nome)
{
    return QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + nome;
}

// Everything one printed DANFE yields for the checks: the parsed document, the PDF path, the page
// text and the page count, which stays 0 when pdfinfo's output could not be read.
struct TGerado {
    TNFeDocumento doc;
    QString pdf;
    QString texto; // pdftotext -layout
    int paginas = 0;
};

// Loads one fixture, prints it into dir and reads the PDF back with the poppler tools. It uses
// EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions returning
// void. If the fixture yields no document, it returns the empty TGerado, so the caller's checks
// fail instead of the test crashing.
TGerado Gerar(const QTemporaryDir &dir, const QString &fixture, bool cancelada = false)
{
    TGerado g;
    const TNFeLeitura l = CarregarNFe(Fixture(fixture));
    EXPECT_EQ(l.documentos.size(), 1);
    if (l.documentos.isEmpty()) return g;
    g.doc = l.documentos.first();
    TDanfePdf danfe;
    danfe.SetPastaPDF(dir.path());
    danfe.SetCancelada(cancelada);
    EXPECT_TRUE(danfe.ImprimirPDF(g.doc, &g.pdf)) << danfe.Erro().toStdString();
    // The "-" output argument makes pdftotext write to standard output, which the test takes as
    // Executar's result.
    g.texto = Executar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), g.pdf, QStringLiteral("-")});
    const QString info = Executar(QStringLiteral("pdfinfo"), {g.pdf});
    // The page count is parsed from pdfinfo's "Pages:" line; without a match paginas stays 0, so
    // the page checks fail rather than the parse.
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    g.paginas = m.hasMatch() ? m.captured(1).toInt() : 0;
    return g;
}

} // namespace

// The folder "sub/pdf" does not exist beforehand, so a successful print shows that ImprimirPDF
// creates it. PastaPDF reports the folder with a trailing separator, and the file is named after
// the 44-digit key plus "-nfe.pdf".
TEST(DanfePdf, NomePastaEGravacaoSegura)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TNFeLeitura l = CarregarNFe(Fixture(QStringLiteral("nfe_crt3.xml")));
    ASSERT_EQ(l.documentos.size(), 1);
    TDanfePdf danfe;
    const QString pasta = dir.filePath(QStringLiteral("sub/pdf"));
    danfe.SetPastaPDF(pasta);
    EXPECT_EQ(danfe.PastaPDF(), pasta + QDir::separator());
    QString arquivo;
    ASSERT_TRUE(danfe.ImprimirPDF(l.documentos.first(), &arquivo)) << danfe.Erro().toStdString();
    EXPECT_EQ(arquivo, pasta + QStringLiteral("/35240512345678000195550010000012341000086380-nfe.pdf"));
    EXPECT_EQ(TDanfePdf::NomeArquivo(l.documentos.first()),
              QStringLiteral("35240512345678000195550010000012341000086380-nfe.pdf"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    // nothing but the PDF is left in the folder (no temporary file)
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files | QDir::Hidden),
              QStringList{TDanfePdf::NomeArquivo(l.documentos.first())});

    // a second print replaces the file
    ASSERT_TRUE(danfe.ImprimirPDF(l.documentos.first()));
    // Still one entry after the second print, so reprinting overwrites the file in place rather
    // than adding a copy or leaving a temporary file behind.
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // no access key: nothing written
    TNFeDocumento semChave = l.documentos.first();
    // Clearing Id leaves the document without the key that the file name is built from; the print
    // must fail and leave a message in Erro.
    semChave.Id.clear();
    EXPECT_FALSE(danfe.ImprimirPDF(semChave));
    EXPECT_FALSE(danfe.Erro().isEmpty());

    // a folder that cannot be created (a file stands in its way)
    QFile bloqueio(dir.filePath(QStringLiteral("arquivo")));
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    // The same TDanfePdf is reused; SetPastaPDF alone redirects the next print.
    danfe.SetPastaPDF(dir.filePath(QStringLiteral("arquivo/pdf")));
    EXPECT_FALSE(danfe.ImprimirPDF(l.documentos.first()));
    EXPECT_TRUE(danfe.Erro().contains(QStringLiteral("arquivo")));
}

TEST(DanfePdf, PdfNuncaSubstituiArquivoEspecial)
{
    // Under the PDF's name stands a FIFO, a folder or a device (the folder named by the user may
    // hold anything): refused with the reason, and it stays what it was.
    QTemporaryDir dir;
    const TNFeLeitura l = CarregarNFe(Fixture(QStringLiteral("nfe_crt3.xml")));
    ASSERT_EQ(l.documentos.size(), 1);
    const QString nome = TDanfePdf::NomeArquivo(l.documentos.first());
    // Each case names a subfolder and the letter TipoArquivo must still report for the blocking
    // entry afterwards: 'f' for the FIFO, 'd' for the folder and 'c' for the device.
    struct Caso {
        const char *pasta;
        char tipo;
    };
    std::vector<Caso> casos = {{"fifo", 'f'}, {"pasta", 'd'}};
    for (const Caso &c : casos)
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(c.pasta)));
    ASSERT_FALSE(CriarFifo(dir.filePath(QStringLiteral("fifo/") + nome)).isEmpty());
    // mkpath creates a directory under the PDF's exact name, so in the folder case a directory
    // blocks the write.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("pasta/") + nome));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dispositivo")));
    // The device case joins the list only when CriarDispositivo returns a non-empty path.
    // Otherwise the run prints why it is skipped, and the other two cases still run.
    if (!CriarDispositivo(dir.filePath(QStringLiteral("dispositivo/") + nome)).isEmpty())
        casos.push_back({"dispositivo", 'c'});
    else
        std::printf("device case skipped: mknod is not allowed here (not root, or a container)\n");
    TDanfePdf danfe;
    for (const Caso &c : casos) {
        const QString pasta = dir.filePath(QString::fromLatin1(c.pasta));
        danfe.SetPastaPDF(pasta);
        EXPECT_FALSE(danfe.ImprimirPDF(l.documentos.first())) << c.pasta;
        const QString caminho = QDir(pasta).filePath(nome);
        // The message quotes the full path built by QDir::filePath, so the text must match,
        // character for character, the path the PDF would have had.
        EXPECT_EQ(danfe.Erro(), QStringLiteral("\"%1\" já existe e não é um arquivo comum.").arg(caminho))
            << c.pasta;
        EXPECT_EQ(TipoArquivo(caminho), c.tipo) << c.pasta;
        // Listing with Hidden and System included shows that nothing else was created beside the
        // blocker, such as a leftover temporary file.
        EXPECT_EQ(
            QDir(pasta).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{nome})
            << c.pasta;
    }
}

TEST(DanfePdf, NFeTresItens)
{
    // GTEST_SKIP marks the test as skipped, not failed, when TemFerramentas reports the external
    // tools missing.
    if (!TemFerramentas()) GTEST_SKIP() << "poppler-utils / zbar-tools not installed";
    QTemporaryDir dir;
    const TGerado g = Gerar(dir, QStringLiteral("nfe_crt3.xml"));
    EXPECT_EQ(g.paginas, 1);
    const QString t = g.texto;
    EXPECT_TRUE(t.contains(QStringLiteral("DANFE")));
    // The key is checked twice: with all whitespace removed from the page text, and as the eleven
    // space-separated groups of four digits (44 digits) the DANFE prints.
    EXPECT_TRUE(SemEspacos(t).contains(g.doc.Chave()));
    EXPECT_TRUE(t.contains(QStringLiteral("3524 0512 3456 7800 0195 5500 1000 0012 3410 0008 6380")));
    // nNF 1234 is printed zero-padded to nine digits with dot groups, and serie 1 is padded to
    // three digits.
    EXPECT_TRUE(t.contains(QStringLiteral("000.001.234")));
    EXPECT_TRUE(t.contains(QStringLiteral("SÉRIE 001")));
    EXPECT_TRUE(t.contains(QStringLiteral("FOLHA 1/1")));
    EXPECT_TRUE(t.contains(QStringLiteral("VENDA DE MERCADORIA")));
    // 135240000012345 is this fixture's authorization protocol number, nProt.
    EXPECT_TRUE(t.contains(QStringLiteral("135240000012345")));
    EXPECT_TRUE(t.contains(QStringLiteral("CLIENTE EXEMPLO LTDA")));
    EXPECT_TRUE(t.contains(QStringLiteral("TRANSPORTES RAPIDOS LTDA")));
    // The PDF prints totals with thousands grouping and two decimals. For example, vBC 7418,31
    // appears as "7.418,31" and vST 2,8 as "2,80".
    for (const char *total : {"7.418,31", "890,38", "15,56", "2,80", "7.423,66", "0,15", "0,10"})
        EXPECT_TRUE(t.contains(QString::fromLatin1(total))) << total;
    for (const TNFeItem &i : g.doc.itens) {
        EXPECT_TRUE(t.contains(i.cProd)) << i.cProd.toStdString();
        EXPECT_TRUE(t.contains(i.xProd)) << i.xProd.toStdString();
    }
    EXPECT_TRUE(t.contains(QStringLiteral("PEDIDO 998")));
    EXPECT_FALSE(t.contains(QStringLiteral("CANCELADA")));

    // LerCodigos decodes the barcodes in the PDF as "type:data" entries, so the key must appear as
    // a CODE-128 symbol.
    const QStringList codigos = LerCodigos(dir, g.pdf);
    EXPECT_TRUE(codigos.contains(QStringLiteral("CODE-128:") + g.doc.Chave()))
        << codigos.join(QLatin1Char('|')).toStdString();
}

TEST(DanfePdf, NFeSessentaItensEmVariasPaginas)
{
    if (!TemFerramentas()) GTEST_SKIP() << "poppler-utils / zbar-tools not installed";
    QTemporaryDir dir;
    const TGerado g = Gerar(dir, QStringLiteral("nfe_60itens.xml"));
    // The 60 items must spill onto a second page; the page count from pdfinfo then drives the
    // per-page checks below.
    ASSERT_GE(g.paginas, 2);
    // Each page p of n must carry its own marker; for example, the second of three pages shows
    // "FOLHA 2/3".
    for (int p = 1; p <= g.paginas; ++p)
        EXPECT_TRUE(g.texto.contains(QStringLiteral("FOLHA %1/%2").arg(p).arg(g.paginas))) << p;
    // the header (and the key) is repeated on every page
    EXPECT_EQ(g.texto.count(QStringLiteral("IDENTIFICAÇÃO DO EMITENTE")), g.paginas);
    EXPECT_EQ(g.texto.count(QStringLiteral("DADOS DOS PRODUTOS / SERVIÇOS")), g.paginas);
    // every item, once
    ASSERT_EQ(g.doc.itens.size(), 60);
    for (const TNFeItem &i : g.doc.itens) {
        const QString nome = i.xProd.left(18); // "PRODUTO NUMERO 016" (the rest wraps)
        // Word boundaries make a code count only as a whole token, so it is not matched inside a
        // longer code or number. Exactly one hit each means no item was dropped or repeated across
        // page breaks.
        EXPECT_EQ(g.texto.count(QRegularExpression(QStringLiteral("\\b") + i.cProd + QStringLiteral("\\b"))),
                  1)
            << i.cProd.toStdString();
        EXPECT_EQ(g.texto.count(nome), 1) << nome.toStdString();
    }
    // The 60 terms run from 1,5 to 60,5 and average 31, so the sum is 60 × 31 = 1860.
    EXPECT_TRUE(g.texto.contains(QStringLiteral("1.860,00"))); // vNF = 1,5 + 2,5 + ... + 60,5
    const QStringList codigos = LerCodigos(dir, g.pdf);
    // The key barcode must be read once per page, matching the header repeated on each page.
    EXPECT_EQ(codigos.count(QStringLiteral("CODE-128:") + g.doc.Chave()), g.paginas)
        << codigos.join(QLatin1Char('|')).toStdString();
}

TEST(DanfePdf, NFCeComQrCode)
{
    if (!TemFerramentas()) GTEST_SKIP() << "poppler-utils / zbar-tools not installed";
    QTemporaryDir dir;
    const TGerado g = Gerar(dir, QStringLiteral("nfce.xml"));
    EXPECT_EQ(g.paginas, 1);
    const QString t = g.texto;
    EXPECT_TRUE(t.contains(QStringLiteral("Nota Fiscal de Consumidor")));
    EXPECT_TRUE(t.contains(QStringLiteral("000004521")));
    EXPECT_TRUE(SemEspacos(t).contains(g.doc.Chave()));
    // "21,07" is the change vTroco: 50,00 paid minus 28,93 due.
    for (const char *v : {"28,93", "50,00", "21,07", "Dinheiro", "REFRIGERANTE COLA 2L", "PAO FRANCES KG",
                          "https://www.nfce.fazenda.sp.gov.br/consulta", "123.456.789-09"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(v))) << v;
    const QStringList codigos = LerCodigos(dir, g.pdf);
    // The QR code read back must be exactly the qrCode text of the document's supplementary block.
    EXPECT_TRUE(codigos.contains(QStringLiteral("QR-Code:") + g.doc.supl.qrCode))
        << codigos.join(QLatin1Char('|')).toStdString();
}

TEST(DanfePdf, CanceladaCarimbada)
{
    if (!TemFerramentas()) GTEST_SKIP() << "poppler-utils not installed";
    QTemporaryDir dir;
    // With cancelada set the print is stamped, and the label follows the model: "NF-e CANCELADA"
    // for this note, "NFC-e CANCELADA" for nfce.xml below.
    const TGerado nfe = Gerar(dir, QStringLiteral("nfe_cancelada.xml"), true);
    EXPECT_TRUE(nfe.texto.contains(QStringLiteral("NF-e CANCELADA")));
    // The same cancelled fixture (cStat 101) printed without the flag carries no stamp, so the
    // stamp comes from SetCancelada and not from the note's own status.
    const TGerado normal = Gerar(dir, QStringLiteral("nfe_cancelada.xml"), false);
    EXPECT_FALSE(normal.texto.contains(QStringLiteral("CANCELADA")));
    const TGerado nfce = Gerar(dir, QStringLiteral("nfce.xml"), true);
    EXPECT_TRUE(nfce.texto.contains(QStringLiteral("NFC-e CANCELADA")));
}
