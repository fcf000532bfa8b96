// The document list as a PDF report, from the test server's rows, read back with pdftotext.
#include "db/uDataSet.h"
#include "repository/uCtrNotas.h"
#include "repository/uRelatorioNotas.h"
#include "uAmbienteNotas.h"
#include "uLeitorPlanilha.h"

#include <QRegularExpression>

namespace
{
// A long key shows that the report prints keys in full.
const QString kChaveLonga = QStringLiteral("35210311222333000181550010000000011000000011");

class RelatorioNotas : public AmbienteNotas
{
protected:
    // Rows 1 to 4 are own-issued in 2021/03. Row 5 is in April and must be left out.
    void SetUp() override
    {
        AmbienteNotas::SetUp();
        if (HasFatalFailure()) return;
        const QString cols =
            QStringLiteral("tipo, modelo, numero, serie, emissao, tipo_e_s, competencia, data_emi, "
                           "chave, cnpj_emit, cnpj_dest, status, escriturado, data_contador");
        inserir(cols, "'1','55','1','1','P','S','2021/03','2021-03-05','" + kChaveLonga +
                          "','11222333000181','99888777000166','1','S',now()");
        inserir(
            cols,
            "'1','55','2','1','P','S','2021/03','2021-03-10','CHAVE-DOIS','11222333000181','','2','N',null");
        inserir(
            cols,
            "'2','65','3','1','P','S','2021/03','2021-03-02','CHAVE-TRES','11222333000181','','1','N',null");
        inserir(cols, "'3','57','4','1','P','E','2021/03','2021-03-15','CHAVE-QUATRO','','','1','N',null");
        inserir(cols, "'1','55','5','1','P','S','2021/04','2021-04-01','CHAVE-CINCO','','','1','N',null");
    }
};
} // namespace

// The filter keeps rows 1 to 4. Statuses: "1" three times and "2" once. Kinds: "1" twice, "2" once
// and "3" once, giving the expected totals 3, 1, 2, 1 and 1.
TEST_F(RelatorioNotas, CabecalhoTotaisELinhasNaOrdemDaLista)
{
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    TPesquisa p;
    p.competencia = QStringLiteral("2021/03");
    p.tipoEmiss = QStringLiteral("P");
    TDataSet lista;
    ASSERT_TRUE(ctr.BuscarListaNotas(lista, p, con.get())) << con->Msg.toStdString();
    // Sorting by date, latest first, gives the order QUATRO (15/03), DOIS (10/03), the long key
    // (05/03) and TRES (02/03), which the report must follow.
    lista.SetIndex({{QStringLiteral("data_emi"), true}}); // as after two clicks on the date header

    const QString pdf = trabalho->filePath(QStringLiteral("lista.pdf"));
    QString erro;
    ASSERT_TRUE(
        GerarRelatorioNotas(lista, QStringLiteral("7 - MERCADO TESTE - 11222333000181"), p, pdf, &erro))
        << erro.toStdString();
    const QString texto = TextoPdf(pdf);
    ASSERT_FALSE(texto.isEmpty());

    EXPECT_TRUE(texto.contains(QStringLiteral("7 - MERCADO TESTE - 11222333000181")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Competência 03/2021")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Emissão: P - Própria")));
    EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral("Total de registros:\\s+4"))));

    // The text is split at the "Documentos" heading line, so totals are searched only above it and
    // keys only below it.
    const qsizetype inicioDocs =
        texto.indexOf(QRegularExpression(QStringLiteral("\\n\\s*Documentos\\s*\\n")));
    ASSERT_GT(inicioDocs, 0);
    const QString totais = texto.left(inicioDocs), docs = texto.mid(inicioDocs);
    struct Total {
        const char *rotulo;
        int n;
    };
    for (const Total &t : {Total{"Autorizado", 3}, Total{"Cancelado", 1}, Total{"NF-e", 2}, Total{"NFC-e", 1},
                           Total{"CT-e", 1}}) {
        // Each label must stand alone on its own line, followed by its count. The label is escaped
        // so its characters are matched literally.
        const QRegularExpression linha(QStringLiteral("(^|\\n)\\s*%1\\s+%2\\s*(\\n|$)")
                                           .arg(QRegularExpression::escape(QString::fromUtf8(t.rotulo)))
                                           .arg(t.n));
        EXPECT_TRUE(totais.contains(linha)) << t.rotulo;
    }
    // Two "Total 4" lines are expected, consistent with 3+1 for the statuses and 2+1+1 for the
    // kinds.
    EXPECT_EQ(totais.count(QRegularExpression(QStringLiteral("\\n\\s*Total\\s+4\\b"))), 2);

    // Every row of the list, in the order it shows them (issue date, latest first), key whole.
    const QStringList chaves = {"CHAVE-QUATRO", "CHAVE-DOIS", kChaveLonga, "CHAVE-TRES"};
    // Starting at -1 lets the first key be found anywhere, while a missing key (indexOf gives -1)
    // fails the check.
    qsizetype anterior = -1;
    for (const QString &chave : chaves) {
        const qsizetype pos = docs.indexOf(chave);
        EXPECT_GT(pos, anterior) << chave.toStdString();
        anterior = pos;
    }
    EXPECT_FALSE(docs.contains(QStringLiteral("CHAVE-CINCO")));
    EXPECT_TRUE(docs.contains(QStringLiteral("15/03/2021")));
}

TEST_F(RelatorioNotas, FiltrosComNomesEFalhaDizPorQue)
{
    TPesquisa p;
    p.dataIni = QStringLiteral("01/03/2021");
    p.dataFim = QStringLiteral("31/03/2021");
    p.status = QStringLiteral("2");
    p.tipo = QStringLiteral("7");
    p.chave = QStringLiteral("K'1");
    // Both dates give the period text, and an empty search gives the text for all periods.
    EXPECT_EQ(PeriodoDaPesquisa(p), QStringLiteral("01/03/2021 a 31/03/2021"));
    EXPECT_EQ(PeriodoDaPesquisa(TPesquisa{}), QStringLiteral("Todos os períodos"));
    // Only the filled filters appear, in this order. The kind and status show their code together
    // with the text.
    const QList<QPair<QString, QString>> esperado = {{"Período", "01/03/2021 a 31/03/2021"},
                                                     {"Tipo", "7 - NFS-e"},
                                                     {"Chave", "K'1"},
                                                     {"Status", "2 - Cancelado"}};
    EXPECT_EQ(FiltrosDaPesquisa(p), esperado);

    TDataSet lista;
    // A folder with the output's name makes the target path something other than a regular file,
    // so generation fails and explains why.
    QDir(trabalho->path()).mkdir(QStringLiteral("pasta.pdf"));
    QString erro;
    EXPECT_FALSE(
        GerarRelatorioNotas(lista, QString(), p, trabalho->filePath(QStringLiteral("pasta.pdf")), &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("não é um arquivo comum"))) << erro.toStdString();
}
