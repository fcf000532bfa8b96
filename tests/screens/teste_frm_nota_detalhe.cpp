// The document detail screen, offscreen, on fixture files.
#include "db/uDataSet.h"
#include "platform/uMensagens.h"
#include "screens/uFrmNotaDetalhe.h"
#include "uTesteQt.h"
#include "uTesteTelas.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

namespace
{

// Tries the three fixture folders in order and returns the first path that exists, or an empty
// string when none holds the file.
QString fixture(const char *nome)
{
    for (const char *pasta :
         {"/tests/screens/fixtures/", "/tests/nfe/fixtures/", "/tests/analysis/fixtures/"}) {
        const QString c = QStringLiteral(ZUVO_FONTE_DIR) + QLatin1String(pasta) + QLatin1String(nome);
        if (QFile::exists(c)) return c;
    }
    return {};
}

class NotaDetalhe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
    }
    // Only interception is turned off here; the registry is cleared in SetUp.
    void TearDown() override { Mensagens::Interceptar(false); }

    // Shows the screen for a file and waits for its load.
    std::unique_ptr<TfrmNotaDetalhe> abrir(const char *arquivo)
    {
        // The screen is returned even when the load does not end within 20 s; the failure is
        // recorded with the file name.
        auto tela = std::make_unique<TfrmNotaDetalhe>();
        tela->vfCaminho = fixture(arquivo);
        // The spy is attached before show(), so a load that ends during show() is already counted
        // and `count() > 0` skips the wait.
        QSignalSpy fim(tela.get(), &TfrmNotaDetalhe::cargaConcluida);
        tela->show();
        EXPECT_TRUE(fim.count() > 0 || fim.wait(20000)) << arquivo;
        return tela;
    }

    // Text of the label with the given object name.
    static QString texto(QObject *tela, const char *nome) { return Filho<QLabel>(tela, nome)->text(); }
};

// The sum of the "Total" column of a summary, in cents.
qint64 somaTotal(const QTableView *g)
{
    // Takes the last '|' column of each row, drops the thousands dots and turns the decimal comma
    // into a point, then rounds to cents: "1.234,56" becomes "1234.56", which gives 123456.
    qint64 soma = 0;
    for (const QString &l : LinhasDaGrade(g)) {
        QString t = l.section(QLatin1Char('|'), -1);
        t.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
        // qRound64 rather than truncation, since a value such as 225.51 * 100 may come out just
        // below 22551.
        soma += qRound64(t.toDouble() * 100);
    }
    return soma;
}

TEST_F(NotaDetalhe, RotulosItensEResumos)
{
    auto tela = abrir("detalhe.xml");
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty())
        << Mensagens::Exibidas().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("Nota Detalhe"));
    EXPECT_EQ(texto(tela.get(), "lblTitulo"), QStringLiteral("Resumo da nota fiscal"));
    // After the load, the wait panel is hidden.
    EXPECT_FALSE(Filho<QWidget>(tela.get(), "rctWait")->isVisible());
    const struct {
        const char *rotulo, *esperado;
    } rotulos[] = {
        {"lblChave", "35240512345678000195550010000043211000302475"},
        {"lblEmit", "EMPRESA EXEMPLO LTDA"},
        {"lblEmitCnpj", "12345678000195"},
        {"lblDest", "CLIENTE EXEMPLO LTDA"},
        {"lblDestCnpj", "11222333000181"},
        {"lblNumero", "4321"},
        {"lblDataEmi", "10/05/2024"},
        {"lblIcmsBc", "R$ 220,44"},
        {"lblIcmsValor", "R$ 31,56"},
        {"lblIcmsStBc", "R$ 100,00"},
        {"lblIcmsStValor", "R$ 15,30"},
        {"lblDesconto", "R$ 5,00"},
        {"lblTotProd", "R$ 220,44"},
        {"lblFrete", "R$ 1,50"},
        {"lblSeguro", "R$ 0,75"},
        {"lblOutros", "R$ 0,25"},
        {"lblIpi", "R$ 4,25"},
        {"lblTotalNota", "R$ 237,49"},
        {"lblVerAplic", "SP_NFE_PL009_V4"},
        {"lblDataRecb", "10/05/2024 14:31:02"},
        {"lblDigVal", "AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
        {"lblCStat", "100"},
        {"lblXMotivo", "Autorizado o uso da NF-e"},
        {"lblEmitCnpjTit", "Cnpj Emit .....:"},
        {"lblTotalNotaTit", "Total da Nota .....:"},
    };
    // Each label is compared in turn, and its name is printed when it differs.
    for (const auto &r : rotulos)
        EXPECT_EQ(texto(tela.get(), r.rotulo), QString::fromUtf8(r.esperado)) << r.rotulo;
    // The digest is shown whole, once the layout has taken it in.
    QApplication::processEvents();
    auto *digest = Filho<QLabel>(tela.get(), "lblDigVal");
    // The label is at least as wide as its whole text, so the digest is not cut.
    EXPECT_GE(digest->width(), digest->fontMetrics().horizontalAdvance(digest->text()));
    EXPECT_EQ(Filho<QPlainTextEdit>(tela.get(), "mmoObs")->toPlainText(),
              QStringLiteral("ENTREGA NO PERIODO DA TARDE."));

    // items: code cut to 15, NCM as an integer, unit cut to 2, quantity cut to 5, the discount
    // not taken from the item's own product total, 18% credit, no fuel data as 0
    auto *itens = Filho<QTableView>(tela.get(), "grdNota");
    EXPECT_EQ(itens->model()->objectName(), QStringLiteral("LinkGridPIS"));
    EXPECT_EQ(itens->model()->headerData(17, Qt::Horizontal).toString(), QStringLiteral("Icms Crédito"));
    // LinhasDaGrade joins each row's cells with '|', in display order.
    EXPECT_EQ(
        LinhasDaGrade(itens),
        QStringList(
            {QStringLiteral("LEITE-CONDENSAD|7891234567895|LEITE CONDENSADO 395G|4029900|5405|PC|10|8,50|"
                            "5,00|85,00|0|10|18|85,00|15,30|100,00|15,30|18%|5|4,25|0,00|0,00|0,00|0"),
             QStringLiteral("B002|SEM GTIN|PARAFUSO SEXTAVADO M8|73181500|6102|UN|1234,|0,10|0,00|123,46|"
                            "1|10|12|123,46|14,82|0,00|0,00|0%|0|0,00|0,75|0,25|1,50|0"),
             QStringLiteral("C003|SEM GTIN|OLEO DIESEL S10|27101921|5405|L|2|5,99|0,00|11,98|0|00|12|"
                            "11,98|1,44|0,00|0,00|0%|0|0,00|0,00|0,00|0,00|820101034")}));

    // one CST over two CFOPs: one row by tax code, two by CFOP; the same total both ways
    auto *aliq = Filho<QTableView>(tela.get(), "grdResAliq");
    auto *cfop = Filho<QTableView>(tela.get(), "grdResCfop");
    EXPECT_EQ(aliq->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Aliquota"));
    // The two tax-code totals, 225,51 + 11,98, give 237,49, which is lblTotalNota; the CFOP rows,
    // 111,53 + 125,96, give the same.
    EXPECT_EQ(LinhasDaGrade(aliq), QStringList({QStringLiteral("10|203,46|4,25|1,50|0,75|0,25|15,30|225,51"),
                                                QStringLiteral("00|11,98|0,00|0,00|0,00|0,00|0,00|11,98")}));
    EXPECT_EQ(LinhasDaGrade(cfop),
              QStringList({QStringLiteral("5405|91,98|4,25|0,00|0,00|0,00|15,30|111,53"),
                           QStringLiteral("6102|123,46|0,00|1,50|0,75|0,25|0,00|125,96")}));
    // 23749 cents is the note total of R$ 237,49, reached from either summary.
    EXPECT_EQ(somaTotal(aliq), 23749);
    EXPECT_EQ(somaTotal(cfop), 23749);

    // the header sorts the items by the NCM text, then the other way
    itens->horizontalHeader()->sectionClicked(3);
    EXPECT_TRUE(LinhasDaGrade(itens).first().startsWith(QStringLiteral("C003")));
    itens->horizontalHeader()->sectionClicked(3);
    EXPECT_TRUE(LinhasDaGrade(itens).first().startsWith(QStringLiteral("B002")));
}

// A Simples Nacional issuer: the CSOSN in the CST column and a 0% credit.
TEST_F(NotaDetalhe, SimplesNacionalSemCredito)
{
    auto tela = abrir("nfe_crt1.xml");
    const QStringList l = LinhasDaGrade(Filho<QTableView>(tela.get(), "grdNota"));
    ASSERT_EQ(l.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Columns 11, 12 and 17 of each split row hold the CST, pCredSN and credit percentage.
        const QStringList c = l[i].split(QLatin1Char('|'));
        EXPECT_EQ(c[11], i == 0 ? QStringLiteral("101") : QStringLiteral("102"));
        EXPECT_EQ(c[12], i == 0 ? QStringLiteral("1,25") : QStringLiteral("0")); // pCredSN
        EXPECT_EQ(c[17], QStringLiteral("0%"));
    }
    EXPECT_EQ(texto(tela.get(), "lblEmit"), QStringLiteral("PAPELARIA AÇÃO & CIA ME"));
    EXPECT_EQ(texto(tela.get(), "lblDestCnpj"), QStringLiteral("12345678909"));
}

TEST_F(NotaDetalhe, SemProtocolo)
{
    // Without a protocol, the status shows 0 and the reception date and reason stay empty, while
    // the two items still load.
    auto tela = abrir("nfe_sem_protocolo.xml");
    EXPECT_EQ(texto(tela.get(), "lblCStat"), QStringLiteral("0"));
    EXPECT_TRUE(texto(tela.get(), "lblDataRecb").isEmpty());
    EXPECT_TRUE(texto(tela.get(), "lblXMotivo").isEmpty());
    EXPECT_EQ(Filho<QTableView>(tela.get(), "grdNota")->model()->rowCount(), 2);
}

// A file that cannot be read as an NF-e: a message, and no wait panel left up.
TEST_F(NotaDetalhe, ArquivoIlegivelMostraMensagem)
{
    // Both a broken XML and a cancellation event are refused, each with one message.
    for (const char *arq : {"quebrado.xml", "evento_cancelamento.xml"}) {
        Mensagens::LimparRegistro();
        auto tela = abrir(arq);
        ASSERT_EQ(Mensagens::Exibidas().size(), 1) << arq;
        // The message opens with fixed text followed by the quoted full path of the file.
        EXPECT_TRUE(Mensagens::Exibidas()[0].startsWith(
            QStringLiteral("Não foi possível carregar a nota fiscal do arquivo \"") + fixture(arq)))
            << Mensagens::Exibidas()[0].toStdString();
        // After a refusal, no wait panel is left up, the item grid is empty and no key is shown.
        EXPECT_FALSE(Filho<QWidget>(tela.get(), "rctWait")->isVisible());
        EXPECT_EQ(Filho<QTableView>(tela.get(), "grdNota")->model()->rowCount(), 0);
        EXPECT_TRUE(texto(tela.get(), "lblChave").isEmpty());
    }
}

// Closing the screen while its load runs waits for the load: nothing touches a freed screen.
TEST_F(NotaDetalhe, FecharDuranteACarga)
{
    // Ten rounds of closing right after show() on a 60-item file; after the close, the screen is
    // hidden and no longer loading.
    for (int i = 0; i < 10; ++i) {
        TfrmNotaDetalhe tela;
        tela.vfCaminho = fixture("nfe_60itens.xml");
        tela.show();
        tela.actSair->trigger();
        EXPECT_FALSE(tela.isVisible());
        EXPECT_FALSE(tela.Carregando());
    }
    {
        // Here the screen is destroyed at the end of the scope while its load may still run; no
        // message may appear afterwards.
        auto tela = std::make_unique<TfrmNotaDetalhe>();
        tela->vfCaminho = fixture("nfe_60itens.xml");
        tela->show();
    } // freed while loading
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}

} // namespace
