// The notes of a folder against the C100 registers of a SPED file: a folder and a file built to
// hold one difference of each kind, the cases that are no difference, what is listed apart and
// the inputs refused.
#include "analysis/uConciliacaoSped.h"
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

namespace
{

const QString kEmpresa = QStringLiteral("11222333000181");
const QString kFilial = QStringLiteral("11222333000262");
const QString kFornecedor = QStringLiteral("44555666000177");
const QString kCliente = QStringLiteral("77888999000166");

// The check digit of the first 43 digits of a key (module 11, weights 2 to 9 from the right).
QString ComDigito(const QString &chave43)
{
    // Weights run 2,3,...,9 and back to 2, starting at the rightmost digit. For "12": 2×2 + 1×3 =
    // 7, 7 % 11 = 7, so the digit is 11 − 7 = 4.
    int soma = 0, peso = 2;
    for (qsizetype i = chave43.size() - 1; i >= 0; --i) {
        soma += chave43.at(i).digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // A remainder of 0 or 1 would give 11 or 10, which are not one digit, so both become 0.
    return chave43 + QString::number(resto < 2 ? 0 : 11 - resto);
}

// A 44-digit key whose number part tells the notes apart.
QString Chave(int n, const QString &emitente = kEmpresa)
{
    // Builds 43 digits: the issuer's CNPJ at positions 6–19, model "55" at 20–21, series "001" at
    // 22–24 and n padded to nine digits at 25–33 (n = 1 gives "000000001"), then appends the check
    // digit. C100 and NFe read the series and number back from these same positions.
    return ComDigito(QStringLiteral("322501") + emitente + QStringLiteral("55001") +
                     QStringLiteral("%1").arg(n, 9, 10, QLatin1Char('0')) + QStringLiteral("100000000"));
}

// One note as written by Xml or Lote. Brace lists fill the members in declaration order, so
// {chave, emitente, destinatario} keeps the defaults: an output (tpNF 1) of 100.00 issued on
// 15/01/2025 and authorised (cStat 100).
struct Nota {
    QString chave, emitente, destinatario;
    int tpNF = 1;
    QString dhEmi = QStringLiteral("2025-01-15T10:00:00-03:00");
    QString vNF = QStringLiteral("100.00");
    int cStat = 100;
    bool eventoNoEnvelope = false; // a cancellation event inside the nfeProc
};

// A cancellation event: the request by its author and the tax office's answer.
struct Evento {
    QString chave{};
    QString autor{};    // empty: the key's issuer
    int tpAmb = 1;      // of the request and of the answer
    bool pedido = true; // false: the answer alone
    QString nProt = QStringLiteral("135250000000001");
};

// Builds the XML of an event without the procEventoNFe wrapper, so it can go into its own file or
// inside an nfeProc. The request element is written only when pedido is set, while the answer is
// always written. Both carry the same tpAmb.
QByteArray CorpoEvento(const Evento &e)
{
    // Positions 6–19 of the key are the issuer's CNPJ, so an empty autor makes the request come
    // from the note's own issuer.
    const QString autor = e.autor.isEmpty() ? e.chave.mid(6, 14) : e.autor;
    QString x;
    if (e.pedido)
        x = QStringLiteral("<evento versao=\"1.00\"><infEvento><tpAmb>%1</tpAmb><CNPJ>%2</CNPJ>"
                           "<chNFe>%3</chNFe><tpEvento>110111</tpEvento></infEvento></evento>")
                .arg(QString::number(e.tpAmb), autor, e.chave);
    // With an empty nProt the answer has no nProt element at all, which is the "no protocol
    // number" case of EventoForjadoNaoCancela.
    x += QStringLiteral("<retEvento versao=\"1.00\"><infEvento><tpAmb>%1</tpAmb><cStat>135</cStat>"
                        "<chNFe>%2</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
                        "<dhRegEvento>2025-01-20T09:00:00-03:00</dhRegEvento>%3</infEvento></retEvento>")
             .arg(QString::number(e.tpAmb), e.chave,
                  e.nProt.isEmpty() ? QString() : QStringLiteral("<nProt>%1</nProt>").arg(e.nProt));
    return x.toUtf8();
}

QByteArray NFe(const Nota &n)
{
    // nNF is taken from the key's number part through toInt, so "000000001" becomes 1. %7 fills
    // both vProd and vNF. The ide always says tpAmb 1, which is why an event with tpAmb 2 is in
    // another environment than the note.
    return QStringLiteral(
               "<NFe><infNFe Id=\"NFe%1\" versao=\"4.00\">"
               "<ide><cUF>32</cUF><mod>55</mod><serie>1</serie><nNF>%2</nNF><dhEmi>%3</dhEmi>"
               "<tpNF>%4</tpNF><tpAmb>1</tpAmb></ide><emit><CNPJ>%5</CNPJ><xNome>EMITENTE</xNome><CRT>3</CRT>"
               "</emit><dest><CNPJ>%6</CNPJ><xNome>DESTINATARIO</xNome></dest>"
               "<total><ICMSTot><vProd>%7</vProd><vNF>%7</vNF></ICMSTot></total></infNFe></NFe>")
        .arg(n.chave, QString::number(n.chave.mid(25, 9).toInt()), n.dhEmi, QString::number(n.tpNF),
             n.emitente, n.destinatario, n.vNF)
        .toUtf8();
}

QByteArray Xml(const Nota &n)
{
    // A single authorised note in an nfeProc with the NF-e namespace. The protNFe repeats the key
    // and carries n.cStat.
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                   "xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                   NFe(n) +
                   QStringLiteral("<protNFe versao=\"4.00\"><infProt><chNFe>%1</chNFe><cStat>%2</cStat>"
                                  "</infProt></protNFe>")
                       .arg(n.chave, QString::number(n.cStat))
                       .toUtf8();
    // The embedded event is built with only the key set, so it has a request by the issuer, tpAmb
    // 1 and a protocol number. CasosSemDiferenca relies on this for a note that is cancelled
    // inside its own file.
    if (n.eventoNoEnvelope)
        x += "<procEventoNFe versao=\"1.00\">" + CorpoEvento({.chave = n.chave}) + "</procEventoNFe>";
    return x + "</nfeProc>";
}

// A batch of notes sent together (enviNFe): several NF-e in one file.
QByteArray Lote(const std::vector<Nota> &notas)
{
    // Unlike Xml, a batch has no protNFe, and each note is a bare NFe element.
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><enviNFe versao=\"4.00\" "
                   "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>1</idLote><indSinc>0</indSinc>";
    for (const Nota &n : notas)
        x += NFe(n);
    return x + "</enviNFe>";
}

// A standalone event file: the request and answer from CorpoEvento inside a namespaced
// procEventoNFe.
QByteArray EventoCancelamento(const Evento &e)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe versao=\"1.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
           CorpoEvento(e) + "</procEventoNFe>";
}

// The default Evento is a cancellation that counts: the issuer asks, tpAmb is 1 and a protocol
// number is present.
QByteArray EventoCancelamento(const QString &chave)
{
    return EventoCancelamento(Evento{.chave = chave});
}

// A C100 of 29 fields, series and number those of the key.
QByteArray C100(int indOper, const QString &codSit, const QString &chave, const QString &data,
                const QString &valor)
{
    // The 29 fields in order are C100, IND_OPER, IND_EMIT 0, PART, COD_MOD 55, COD_SIT, series,
    // number, key, the date twice, the value, constants, the value again, and twelve zeros. Series
    // and number come from key positions 22–24 and 25–33 through toInt, so "001" is written as 1.
    // The int goes through its own arg call, because the multi-argument form takes only strings.
    return QStringLiteral("|C100|%1|0|PART|55|%2|%3|%4|%5|%6|%6|%7|1|0|0|%7|9|0|0|0|0|0|0|0|0|0|0|0|0|")
        .arg(indOper)
        .arg(codSit, QString::number(chave.mid(22, 3).toInt()), QString::number(chave.mid(25, 9).toInt()),
             chave, data, valor)
        .toUtf8();
}

// The 0000 record of the default layout, naming kEmpresa as the company and January 2025 as the
// period. CasosSemDiferenca and SituacaoEDuplicadaEmDetalhe pass a Contribuições opening instead.
const QByteArray kAbertura =
    "|0000|018|0|01012025|31012025|MERCADO BOM PRECO LTDA|11222333000181||ES|0812345|3205309|||A|1|";

class Conciliacao : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder with an empty xml subfolder for the notes and a
    // sped.txt path beside it. The ASSERT ends the test if the folder could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("xml"));
        c.PastaXml = m_dir.filePath(QStringLiteral("xml"));
        c.ArquivoSped = m_dir.filePath(QStringLiteral("sped.txt"));
        // Two readers, so the folder is read in parallel even in these small cases.
        c.Leitores = 2;
    }

    // ASSERT in a void helper only returns from the helper. The QFile is closed when it goes out
    // of scope, so the content is on disk before Executar runs.
    void gravar(const QString &caminho, const QByteArray &conteudo)
    {
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << caminho.toStdString();
        f.write(conteudo);
    }
    void nota(const QString &arquivo, const Nota &n) { gravar(QDir(c.PastaXml).filePath(arquivo), Xml(n)); }
    void sped(const std::vector<QByteArray> &linhas, const QByteArray &abertura = kAbertura)
    {
        QByteArray t = abertura + "\r\n|0001|0|\r\n|C001|0|\r\n";
        for (const QByteArray &l : linhas)
            t += l + "\r\n";
        // C990 counts C001, the given lines and itself, hence size + 2. Lines end in CRLF.
        gravar(c.ArquivoSped,
               t + "|C990|" + QByteArray::number(int(linhas.size()) + 2) + "|\r\n|9999|99|\r\n");
    }

    // "tipo chave" of every difference, in the order given.
    QStringList diferencas() const
    {
        QStringList r;
        // Builds "tipo chave" strings, such as "valor " followed by the key, so that a whole list
        // of differences can be compared at once.
        for (const TDiferencaSped &d : c.Diferencas())
            r << CodigoDiferencaSped(d.tipo) + QLatin1Char(' ') + d.chave;
        return r;
    }
    // Returns the first difference of that kind, or nullptr if there is none.
    const TDiferencaSped *diferenca(TTipoDiferencaSped tipo) const
    {
        for (const TDiferencaSped &d : c.Diferencas())
            if (d.tipo == tipo) return &d;
        return nullptr;
    }
    QStringList aParte() const
    {
        QStringList r;
        for (const TItemAParte &a : c.AParte())
            r << (a.linhaSped > 0 ? QStringLiteral("linha %1").arg(a.linhaSped)
                                  : QFileInfo(a.arquivo).fileName()) +
                     QStringLiteral(": ") + a.motivo;
        return r;
    }

    QTemporaryDir m_dir;
    TConciliacaoSped c;
};

TEST_F(Conciliacao, UmaDiferencaDeCadaTipoCadaUmaUmaVez)
{
    // One key per kind of difference, plus one that matches. Only recebida is issued by the
    // supplier, and its addressee is the company.
    const QString certa = Chave(1), semC100 = Chave(2), semXml = Chave(3), valor = Chave(4), data = Chave(5),
                  recebida = Chave(6, kFornecedor), cancelada = Chave(7);
    nota("01-certa.xml", {certa, kEmpresa, kCliente});
    nota("02-sem-c100.xml", {semC100, kEmpresa, kCliente});
    nota("04-valor.xml", {valor, kEmpresa, kCliente});
    nota("05-data.xml", {data, kEmpresa, kCliente});
    nota("06-recebida.xml", {recebida, kFornecedor, kEmpresa});
    nota("07-cancelada-por-evento.xml", {cancelada, kEmpresa, kCliente});
    // The cancellation lives in its own file, so ArquivosXml counts 7 files for 6 notes.
    gravar(QDir(c.PastaXml).filePath("07-evento.xml"), EventoCancelamento(cancelada));
    // semXml has a C100 but no file. semC100 has a file but no C100.
    sped({C100(1, "00", certa, "15012025", "100,00"),       // line 4
          C100(1, "00", semXml, "15012025", "50,00"),       // line 5
          C100(1, "00", valor, "15012025", "99,00"),        // line 6
          C100(1, "00", data, "16012025", "100"),           // line 7
          C100(1, "00", recebida, "15012025", "100,00"),    // line 8: received, so an entry (0)
          C100(1, "00", cancelada, "15012025", "100,00")}); // line 9

    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    // The expected order follows the kinds: missing from SPED, missing from XML, value, date,
    // operation, situation.
    EXPECT_EQ(diferencas(),
              (QStringList{"ausente_no_sped " + semC100, "ausente_no_xml " + semXml, "valor " + valor,
                           "data " + data, "operacao " + recebida, "situacao " + cancelada}));
    // Totals hold one count per kind in that same order.
    const std::array<int, kTiposDiferencaSped> umDeCada{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(c.Totais(), umDeCada);
    EXPECT_EQ(c.NotasComparadas(), 6);
    EXPECT_EQ(c.ArquivosXml(), 7);
    EXPECT_TRUE(c.AParte().empty()) << aParte().join('\n').toStdString();

    // A note missing from SPED has no line, no SPED value and an invalid SPED date. Only the XML
    // side is filled.
    const TDiferencaSped *d = diferenca(TTipoDiferencaSped::AusenteNoSped);
    ASSERT_TRUE(d);
    EXPECT_EQ(QFileInfo(d->arquivo).fileName(), "02-sem-c100.xml");
    EXPECT_EQ(d->linhaSped, 0);
    EXPECT_EQ(d->valorXml, TDecimal4::DeInteiro(100));
    EXPECT_FALSE(d->valorSped);
    EXPECT_EQ(d->dataXml, QDate(2025, 1, 15));
    EXPECT_FALSE(d->dataSped.isValid());

    d = diferenca(TTipoDiferencaSped::AusenteNoXml);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->arquivo.isEmpty());
    // A C100 missing from XML has no file name and no XML value, but it keeps its line and its
    // SPED values.
    EXPECT_EQ(d->linhaSped, 5);
    EXPECT_FALSE(d->valorXml);
    EXPECT_EQ(d->valorSped, TDecimal4::DeInteiro(50));
    EXPECT_EQ(d->dataSped, QDate(2025, 1, 15));

    d = diferenca(TTipoDiferencaSped::Valor);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->linhaSped, 6);
    EXPECT_EQ(d->valorXml, TDecimal4::DeInteiro(100));
    EXPECT_EQ(d->valorSped, TDecimal4::DeInteiro(99));
    // Values are written in reais with a decimal comma for both sides.
    EXPECT_EQ(d->detalhe, "XML: R$ 100,00; SPED: R$ 99,00");

    d = diferenca(TTipoDiferencaSped::Data);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->linhaSped, 7);
    EXPECT_EQ(d->dataXml, QDate(2025, 1, 15));
    EXPECT_EQ(d->dataSped, QDate(2025, 1, 16));

    d = diferenca(TTipoDiferencaSped::Operacao);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->linhaSped, 8);
    // The XML side reads as an entry because the company is the addressee, not the issuer. The
    // C100 says IND_OPER 1, an output.
    EXPECT_EQ(d->detalhe, "XML: entrada; SPED: saída (IND_OPER 1)");

    d = diferenca(TTipoDiferencaSped::Situacao);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->linhaSped, 9);
    // The situation difference points at the note's file, not at the event file.
    EXPECT_EQ(QFileInfo(d->arquivo).fileName(), "07-cancelada-por-evento.xml");
    EXPECT_EQ(d->detalhe, "XML: cancelada; SPED: COD_SIT 00");
}

TEST_F(Conciliacao, CasosSemDiferenca)
{
    // A cancelled note declared with COD_SIT 02 and the empty value and dates of the layout; an
    // own entry note (tpNF 0) declared as an entry; a branch's note in SPED Contribuições.
    const QString cancelada = Chave(1), entrada = Chave(2), daFilial = Chave(3, kFornecedor);
    // The final true embeds the cancellation in the note's own file. The C100 uses COD_SIT 02 with
    // an empty date and value.
    nota("a.xml", {cancelada, kEmpresa, kCliente, 1, "2025-01-15T10:00:00-03:00", "100.00", 100, true});
    nota("b.xml", {entrada, kEmpresa, kFornecedor, 0});
    nota("c.xml", {daFilial, kFornecedor, kFilial});
    // The 0140 records declare the head office and the branch. Each C010 opens the block of one
    // establishment, so daFilial, which the supplier sent to the branch, is declared as an entry
    // under the branch.
    sped({"|0140||MATRIZ|11222333000181|ES|||||", "|0140||FILIAL|11222333000262|ES|||||",
          "|C010|11222333000181|2|", C100(1, "02", cancelada, "", ""),
          C100(0, "00", entrada, "15012025", "100,00"), "|C010|11222333000262|2|",
          C100(0, "00", daFilial, "15012025", "100,00")},
         "|0000|006|0|||01012025|31012025|MERCADO BOM PRECO LTDA|11222333000181|ES|3205309||00|2|");
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    // The opening picks the layout, which is checked here before the differences.
    EXPECT_EQ(c.Escrituracao().leiaute, Sped::TLeiauteSped::Contribuicoes);
    EXPECT_TRUE(c.Diferencas().empty()) << diferencas().join('\n').toStdString();
    EXPECT_EQ(c.NotasComparadas(), 3);
}

TEST_F(Conciliacao, SituacaoAoContrarioEUmaDiferencaSoPorTipo)
{
    // Declared cancelled but authorised: situation only (the empty value and date of a cancelled
    // C100 are no difference). Declared with everything wrong: one difference per kind.
    const QString autorizada = Chave(1), tudo = Chave(2);
    // autorizada is declared cancelled (03) with empty value and date. tudo differs on value
    // (1,00), date (20/01), operation (0) and situation (02).
    nota("a.xml", {autorizada, kEmpresa, kCliente});
    nota("b.xml", {tudo, kEmpresa, kCliente});
    sped({C100(1, "03", autorizada, "", ""), C100(0, "02", tudo, "20012025", "1,00")});
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    EXPECT_EQ(diferencas(), (QStringList{"valor " + tudo, "data " + tudo, "operacao " + tudo,
                                         "situacao " + autorizada, "situacao " + tudo}));
    EXPECT_EQ(diferenca(TTipoDiferencaSped::Situacao)->detalhe,
              "XML: autorizada; SPED: COD_SIT 03 (cancelada)");
}

TEST_F(Conciliacao, ArquivosELinhasAParte)
{
    // minha is in two files. deOutros involves neither establishment. The event at Chave(9) has no
    // note in the folder.
    const QString minha = Chave(1), deOutros = Chave(2, kFornecedor), cancelamentoSemNota = Chave(9);
    nota("a.xml", {minha, kEmpresa, kCliente});
    nota("b-copia.xml", {minha, kEmpresa, kCliente});
    nota("outros.xml", {deOutros, kFornecedor, kCliente});
    gravar(QDir(c.PastaXml).filePath("quebrado.xml"), "<nfeProc><NFe>");
    gravar(QDir(c.PastaXml).filePath("outro.xml"), "<?xml version=\"1.0\"?><planilha/>");
    gravar(QDir(c.PastaXml).filePath("z-evento.xml"), EventoCancelamento(cancelamentoSemNota));
    QByteArray curta = C100(1, "00", Chave(5), "15012025", "1");
    curta.chop(8);
    sped({C100(1, "00", minha, "15012025", "100,00"), curta});
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    EXPECT_TRUE(c.Diferencas().empty()) << diferencas().join('\n').toStdString();
    // The copy is the one reported, and the message names the first file with the native
    // separators of the platform.
    const QStringList esperado = {"b-copia.xml: repete a nota do arquivo " +
                                      QDir::toNativeSeparators(QDir(c.PastaXml).filePath("a.xml")),
                                  "outro.xml: não é uma NF-e nem um evento de cancelamento",
                                  "z-evento.xml: cancelamento da chave " + cancelamentoSemNota +
                                      ", cuja nota não está na pasta",
                                  "outros.xml: nem o emitente (44555666000177) nem o destinatário "
                                  "(77888999000166) é estabelecimento do "
                                  "arquivo SPED",
                                  "linha 5: linha ilegível: registro C100 com 25 campos; o leiaute tem 29"};
    QStringList obtido = aParte();
    // The extra item is quebrado.xml, whose message is only checked by its prefix.
    ASSERT_EQ(obtido.size(), esperado.size() + 1) << obtido.join('\n').toStdString();
    // The broken file's reason comes from the XML parser.
    EXPECT_TRUE(obtido.takeAt(2).startsWith("quebrado.xml: arquivo ilegível: "))
        << obtido.join('\n').toStdString();
    EXPECT_EQ(obtido, esperado);
    // Only minha is compared. The copy, the other parties' note and the unreadable line add none.
    EXPECT_EQ(c.NotasComparadas(), 1);
}

TEST_F(Conciliacao, EntradasRecusadas)
{
    // A valid SPED is written first, so the missing folder is the only thing refused.
    sped({});
    // A copy keeps c untouched for the second half.
    TConciliacaoSped semPasta = c;
    semPasta.PastaXml = m_dir.filePath("nao-existe");
    EXPECT_FALSE(semPasta.Executar());
    EXPECT_EQ(semPasta.Erro(), "Diretório inválido ou não encontrado.");

    // A 0000 record of the accounting layout replaces the file, and it is refused by name. The
    // differences stay empty after a failed run.
    gravar(c.ArquivoSped, "|0000|LECD|01012025|31122025|EMPRESA|11222333000181|\r\n");
    EXPECT_FALSE(c.Executar());
    EXPECT_TRUE(c.Erro().contains("Escrituração Contábil Digital (ECD)")) << c.Erro().toStdString();
    EXPECT_TRUE(c.Diferencas().empty());
}

TEST_F(Conciliacao, SpedCortadoRecusadoSemCulparAEscrituracao)
{
    // Cut after the first C100, the file would read as a bookkeeping without the second note.
    const QString a = Chave(1), b = Chave(2);
    nota("a.xml", {a, kEmpresa, kCliente});
    nota("b.xml", {b, kEmpresa, kCliente});
    sped({C100(1, "00", a, "15012025", "100,00"), C100(1, "00", b, "15012025", "100,00")});
    QFile f(c.ArquivoSped);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray inteiro = f.readAll();
    f.close();
    // Searches back from b's key to the "|C100|" that opens its line. The cuts either end right
    // before that line or 20 bytes into it.
    const qsizetype linhaDeB = inteiro.lastIndexOf("|C100|", inteiro.indexOf(b.toUtf8()));
    const QByteArray cortes[] = {inteiro.left(linhaDeB), inteiro.left(linhaDeB + 20)};
    for (const QByteArray &cortado : cortes) {
        SCOPED_TRACE(cortado.right(20).toStdString());
        gravar(c.ArquivoSped, cortado);
        // A fresh copy of the fixture object for each cut, so no result carries over to the next
        // cut or to the full run.
        TConciliacaoSped conc = c;
        EXPECT_FALSE(conc.Executar());
        // The error must call the file cut and name its path in native form.
        EXPECT_TRUE(conc.Erro().contains("o arquivo parece cortado")) << conc.Erro().toStdString();
        EXPECT_TRUE(conc.Erro().contains(QDir::toNativeSeparators(c.ArquivoSped)))
            << conc.Erro().toStdString();
        EXPECT_TRUE(conc.Diferencas().empty());
    }
    // With the whole file back, the same notes compare with no differences, so the refusals came
    // from the cut alone.
    gravar(c.ArquivoSped, inteiro);
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    EXPECT_TRUE(c.Diferencas().empty()) << diferencas().join('\n').toStdString();
    EXPECT_EQ(c.NotasComparadas(), 2);
}

TEST_F(Conciliacao, CancelarParaALeitura)
{
    // Many files, so there is work left when the cancel check is made.
    for (int i = 0; i < 200; ++i)
        nota(QStringLiteral("n%1.xml").arg(i), {Chave(i), kEmpresa, kCliente});
    sped({});
    // The cancel callback says yes from its first call.
    c.Cancelado = [] { return true; };
    // An interrupted run still returns true. No C100 exists, so a full run would have reported all
    // 200 notes as missing from SPED; an empty list shows the comparison stopped.
    ASSERT_TRUE(c.Executar());
    EXPECT_TRUE(c.Interrompida());
    EXPECT_TRUE(c.Diferencas().empty());
}

// A cancellation counts only with its protocol number, in the note's environment and asked by the
// key's issuer; any other event file is listed apart. The same in the folder and in the archive's
// events folder of the month.
struct CasoEvento {
    const char *nome;
    Evento evento; // chave filled by the test
    bool cancela;
};

TEST_F(Conciliacao, EventoForjadoNaoCancela)
{
    // Only the first case meets every condition for the event to count. Each other case breaks
    // exactly one of them.
    const CasoEvento casos[] = {
        {"válido", {}, true},
        {"resposta sem o pedido", {.pedido = false}, false},
        {"autor que não é o emitente", {.autor = kFornecedor}, false},
        {"homologação para nota de produção", {.tpAmb = 2}, false},
        {"sem número de protocolo", {.nProt = QString()}, false},
    };
    const QString chave = Chave(1);
    // false puts the event beside the note; true puts it in the EVENTOS folder of the same month.
    for (const bool pastaDeEventos : {false, true}) {
        for (const CasoEvento &caso : casos) {
            SCOPED_TRACE(std::string(caso.nome) + (pastaDeEventos ? " (pasta de eventos)" : " (pasta)"));
            // A new temporary tree per case, so one case's event file never reaches the next case.
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            // The archive's layout: <CNPJ>/NFE/YYYY-MM and <CNPJ>/EVENTOS/YYYY-MM.
            const QString notas = dir.filePath(kEmpresa + "/NFE/2025-01");
            const QString eventos = pastaDeEventos ? dir.filePath(kEmpresa + "/EVENTOS/2025-01") : notas;
            ASSERT_TRUE(QDir().mkpath(notas) && QDir().mkpath(eventos));
            // conc is copied before the notes folder changes and then pointed at it. c.PastaXml is
            // also set so that the nota helper writes there. The SPED path stays in m_dir and is
            // rewritten for each case.
            TConciliacaoSped conc = c;
            conc.PastaXml = notas;
            c.PastaXml = notas;
            nota("nota.xml", {chave, kEmpresa, kCliente});
            Evento e = caso.evento;
            e.chave = chave;
            const QString arquivoEvento = QDir(eventos).filePath("evento.xml");
            gravar(arquivoEvento, EventoCancelamento(e));
            sped({C100(1, "00", chave, "15012025", "100,00")});
            ASSERT_TRUE(conc.Executar()) << conc.Erro().toStdString();
            QStringList obtidas;
            for (const TDiferencaSped &d : conc.Diferencas())
                obtidas << CodigoDiferencaSped(d.tipo) + ' ' + d.chave;
            // A valid cancellation against COD_SIT 00 gives one situation difference. A rejected
            // event leaves the note authorised, so nothing differs.
            EXPECT_EQ(obtidas, caso.cancela ? QStringList{"situacao " + chave} : QStringList());
            QStringList aParte;
            for (const TItemAParte &a : conc.AParte())
                aParte << QDir::fromNativeSeparators(a.arquivo) + ": " + a.motivo;
            EXPECT_EQ(aParte,
                      caso.cancela ? QStringList() : QStringList{arquivoEvento + ": evento não reconhecido"});
            // A file in the events folder is not counted among the XML files.
            EXPECT_EQ(conc.ArquivosXml(), pastaDeEventos ? 1 : 2);
        }
    }
}

// What the SPED file declares wrongly is a difference or an unreadable line, never nothing. One
// authorised note of R$ 100,00 issued on 15/01/2025 in the folder; the lines start at line 4.
struct CasoSped {
    const char *nome;
    std::vector<QByteArray> linhas;
    QStringList diferencas; // "tipo" (of the note's key)
    QStringList ilegiveis;  // "linha N: motivo"
};

TEST_F(Conciliacao, PontosCegosDoSped)
{
    // A single note in the folder, declared by lines that go wrong in one way each.
    const QString k = Chave(1);
    const QByteArray certa = C100(1, "00", k, "15012025", "100,00");
    QByteArray chaveDigitoErrado = k.toUtf8();
    // Changes the check digit, the 44th character. 9 wraps to 0, so the new digit always differs
    // from the correct one.
    chaveDigitoErrado[43] = chaveDigitoErrado[43] == '9' ? '0' : char(chaveDigitoErrado[43] + 1);
    const auto trocar = [&](int campo, const QByteArray &valor) {
        // Splitting on '|' gives an empty first piece, so field n, counted from C100 as 0, sits at
        // index n + 1.
        QList<QByteArray> f = certa.split('|');
        f[campo + 1] = valor;
        return f.join('|');
    };
    // A refused C100 leaves the note missing from SPED plus one unreadable line. Codes 04 and 05
    // with empty values still count as a value difference, unlike 02 and 03. A line of another
    // model is left out with no entry.
    const CasoSped casos[] = {
        {"certa", {certa}, {}, {}},
        {"COD_SIT 04 sem valores", {C100(1, "04", k, "", "")}, {"valor", "situacao"}, {}},
        {"COD_SIT 05 sem valores", {C100(1, "05", k, "", "")}, {"valor", "situacao"}, {}},
        {"a mesma chave duas vezes", {certa, certa}, {"duplicada"}, {}},
        {"mais campos que o leiaute",
         {certa + "X|"},
         {"ausente_no_sped"},
         {"linha 4: registro C100 com 30 campos; o leiaute tem 29"}},
        {"registro em minúsculas",
         {trocar(0, "c100")},
         {"ausente_no_sped"},
         {"linha 4: registro C100 malformado (\"|c100|1|0|PART|55|00\"): o código vem em maiúsculas logo "
          "após a primeira barra"}},
        {"espaço antes do registro",
         {" " + certa},
         {"ausente_no_sped"},
         {"linha 4: registro C100 malformado (\"|C100|1|0|PART|55|00\"): o código vem em maiúsculas logo "
          "após a primeira barra"}},
        {"código seguido de espaço",
         {trocar(0, "C100 ")},
         {"ausente_no_sped"},
         {"linha 4: código de registro inválido (\"C100 \")"}},
        {"COD_MOD com espaço",
         {trocar(4, "55 ")},
         {"ausente_no_sped"},
         {"linha 4: COD_MOD inválido (\"55 \")"}},
        {"IND_EMIT 9", {trocar(2, "9")}, {"ausente_no_sped"}, {"linha 4: IND_EMIT inválido (\"9\")"}},
        {"COD_SIT 99", {trocar(5, "99")}, {"ausente_no_sped"}, {"linha 4: COD_SIT inválido (\"99\")"}},
        {"dígito verificador errado",
         {trocar(8, chaveDigitoErrado)},
         {"ausente_no_sped"},
         {"linha 4: chave de acesso com dígito verificador errado (\"" +
          QString::fromLatin1(chaveDigitoErrado) + "\")"}},
        {"modelo 65 para chave de modelo 55",
         {trocar(4, "65")},
         {"ausente_no_sped"},
         {"linha 4: COD_MOD 65 não confere com o modelo da chave (55)"}},
        {"série de outra nota",
         {trocar(6, "2")},
         {"ausente_no_sped"},
         {"linha 4: SER/NUM_DOC (2/1) não conferem com a chave (001/000000001)"}},
        {"número de outra nota",
         {trocar(7, "7")},
         {"ausente_no_sped"},
         {"linha 4: SER/NUM_DOC (1/7) não conferem com a chave (001/000000001)"}},
        {"outro modelo fica de fora", {certa, trocar(4, "01")}, {}, {}},
    };
    nota("nota.xml", {k, kEmpresa, kCliente});
    for (const CasoSped &caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The SPED file is rewritten for each case. The note file is written once, before the
        // loop.
        sped(caso.linhas);
        // A copy per case, so each run starts from the untouched fixture object.
        TConciliacaoSped conc = c;
        ASSERT_TRUE(conc.Executar()) << conc.Erro().toStdString();
        QStringList obtidas, ilegiveis;
        for (const TDiferencaSped &d : conc.Diferencas()) {
            // Every difference must be for the one note's key.
            EXPECT_EQ(d.chave, k);
            obtidas << CodigoDiferencaSped(d.tipo);
        }
        EXPECT_EQ(obtidas, caso.diferencas);
        for (const TItemAParte &a : conc.AParte()) {
            EXPECT_GT(a.linhaSped, 0) << a.motivo.toStdString();
            // Strips the "linha ilegível: " prefix by its length, so each expected reason is
            // written without it.
            ilegiveis << QStringLiteral("linha %1: ").arg(a.linhaSped) +
                             a.motivo.mid(QStringLiteral("linha ilegível: ").size());
        }
        EXPECT_EQ(ilegiveis, caso.ilegiveis);
    }
}

TEST_F(Conciliacao, SituacaoEDuplicadaEmDetalhe)
{
    // Declared denied but authorised; declared twice, under the head office and under a branch.
    const QString negada = Chave(1), duas = Chave(2);
    nota("a.xml", {negada, kEmpresa, kCliente});
    nota("b.xml", {duas, kEmpresa, kCliente});
    sped({"|0140||MATRIZ|11222333000181|ES|||||", "|0140||FILIAL|11222333000262|ES|||||",
          "|C010|11222333000181|2|", C100(1, "04", negada, "", ""), C100(1, "00", duas, "15012025", "100,00"),
          "|C010|11222333000262|2|", C100(1, "00", duas, "15012025", "100,00")},
         "|0000|006|0|||01012025|31012025|MERCADO BOM PRECO LTDA|11222333000181|ES|3205309||00|2|");
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    EXPECT_EQ(diferencas(), (QStringList{"valor " + negada, "situacao " + negada, "duplicada " + duas}));
    // COD_SIT 04 with an empty value is still a value difference, shown as "vazio" on the SPED
    // side.
    EXPECT_EQ(diferenca(TTipoDiferencaSped::Valor)->detalhe, "XML: R$ 100,00; SPED: vazio");
    EXPECT_EQ(diferenca(TTipoDiferencaSped::Situacao)->detalhe,
              "XML: autorizada; SPED: COD_SIT 04 (denegada)");
    const TDiferencaSped *d = diferenca(TTipoDiferencaSped::Duplicada);
    ASSERT_TRUE(d);
    // The difference sits on the second declaration. Its detail names the first line and the
    // establishment of the C010 above that first line.
    EXPECT_EQ(d->linhaSped, 10);
    EXPECT_EQ(d->detalhe, "chave já declarada na linha 8, no estabelecimento 11222333000181");
    EXPECT_EQ(QFileInfo(d->arquivo).fileName(), "b.xml");
    EXPECT_EQ(CodigoDiferencaSped(TTipoDiferencaSped::Duplicada), "duplicada");
    EXPECT_EQ(DescricaoDiferencaSped(TTipoDiferencaSped::Duplicada), "Duplicada");
}

TEST_F(Conciliacao, LoteComVariasNotasLidoInteiro)
{
    const QString a = Chave(1), b = Chave(2), c3 = Chave(3);
    // One file holds two notes. The copy of b in a later file is listed apart and points at the
    // batch file.
    gravar(QDir(c.PastaXml).filePath("lote.xml"), Lote({{a, kEmpresa, kCliente}, {b, kEmpresa, kCliente}}));
    nota("z-copia.xml", {b, kEmpresa, kCliente});
    nota("outra.xml", {c3, kEmpresa, kCliente});
    // Only b's declared value (90,00) differs.
    sped({C100(1, "00", a, "15012025", "100,00"), C100(1, "00", b, "15012025", "90,00"),
          C100(1, "00", c3, "15012025", "100,00")});
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    EXPECT_EQ(diferencas(), (QStringList{"valor " + b}));
    EXPECT_EQ(c.NotasComparadas(), 3);
    EXPECT_EQ(aParte(), (QStringList{"z-copia.xml: repete a nota do arquivo " +
                                     QDir::toNativeSeparators(QDir(c.PastaXml).filePath("lote.xml"))}));
}

TEST_F(Conciliacao, FimDeLinhaSoComCr)
{
    const QString a = Chave(1), b = Chave(2);
    nota("a.xml", {a, kEmpresa, kCliente});
    nota("b.xml", {b, kEmpresa, kCliente});
    // Lines end in a bare CR. C990 counts C001, both C100 and itself (4). 9999 counts all seven
    // lines.
    QByteArray t = kAbertura + "\r|0001|0|\r|C001|0|\r" + C100(1, "00", a, "15012025", "100,00") + "\r" +
                   C100(1, "00", b, "15012025", "99,00") + "\r|C990|4|\r|9999|7|\r";
    gravar(c.ArquivoSped, t);
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    EXPECT_EQ(c.Escrituracao().registros.size(), 2u);
    EXPECT_EQ(diferencas(), (QStringList{"valor " + b}));
    EXPECT_EQ(diferenca(TTipoDiferencaSped::Valor)->linhaSped, 5);
}

TEST_F(Conciliacao, LinhaComMilhoesDeBarrasNaoESeparadaToda)
{
    // Only the layout's fields are kept; the rest is counted.
    const QString a = Chave(1);
    nota("a.xml", {a, kEmpresa, kCliente});
    // The 29-field line ends in '|'. Each added bar adds one empty field: 29 + 2,000,000 =
    // 2,000,029.
    sped({C100(1, "00", a, "15012025", "100,00") + QByteArray(2'000'000, '|')});
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    EXPECT_EQ(aParte(),
              (QStringList{"linha 4: linha ilegível: registro C100 com 2000029 campos; o leiaute tem 29"}));
    // The unreadable line is not compared, so the note is missing from SPED.
    EXPECT_EQ(diferencas(), (QStringList{"ausente_no_sped " + a}));
}

TEST_F(Conciliacao, NomeDeArquivoQueNaoEUtf8)
{
    // A Latin-1 name ("notaç.xml") from a zip made on Windows.
    const QString a = Chave(1);
    // The name is built as raw bytes. The single byte 0xE7 is not valid UTF-8, and fopen writes
    // the name exactly as given.
    const QByteArray nome = QFile::encodeName(c.PastaXml) + "/nota\xE7.xml";
    std::FILE *f = std::fopen(nome.constData(), "wb");
    ASSERT_TRUE(f);
    const QByteArray xml = Xml({a, kEmpresa, kCliente});
    std::fwrite(xml.constData(), 1, size_t(xml.size()), f);
    std::fclose(f);
    sped({C100(1, "00", a, "15012025", "100,00")});
    ASSERT_TRUE(c.Executar()) << c.Erro().toStdString();
    // The file is counted even though it is not read.
    EXPECT_EQ(c.ArquivosXml(), 1);
    ASSERT_EQ(c.AParte().size(), 1u) << aParte().join('\n').toStdString();
    EXPECT_EQ(
        c.AParte().front().motivo,
        "arquivo ilegível: o nome do arquivo não está em UTF-8 (arquivo de um zip do Windows?); renomeie-o "
        "para que seja lido");
    // Its note is never read, so the C100 has no XML.
    EXPECT_EQ(diferencas(), (QStringList{"ausente_no_xml " + a}));
}

} // namespace
