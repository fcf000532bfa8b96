// "Conciliar XML x SPED", offscreen, on fixtures of our own: its entry in the home menu, the
// folder and file chosen by the buttons, one row per difference with its kind, the totals per
// kind, the export of the grid, and the inputs refused with the lists kept.
#include "app/uTelasHome.h"
#include "db/uDataSet.h"
#include "platform/uMensagens.h"
#include "screens/uDialogosArquivo.h"
#include "screens/uFrmConciliarSped.h"
#include "screens/uFrmHome.h"
#include "screens/uLinkGridTela.h"
#include "uTesteQt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Root of the conciliation fixtures, taken from the source-tree macro; the trailing slash lets
// each test append "xml" or a file name directly.
const QString kFixtures = QStringLiteral(ZUVO_FONTE_DIR "/tests/cli/fixtures/conciliar/");

// Each test gets a new screen in the member `tela`, with message boxes and file dialogs
// intercepted, so nothing modal opens and every request is recorded.
class FrmConciliarSped : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry is cleared so a test sees only the messages its own steps raised.
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
        // With dialogs intercepted, each dialog takes its answer from the queue filled by
        // ResponderProximas, in order.
        DialogosArquivo::Interceptar(true);
        DialogosArquivo::LimparRegistro();
    }
    void TearDown() override
    {
        // The dialog registry is cleared before interception is turned off, so queued answers and
        // recorded requests do not carry over to the next test.
        DialogosArquivo::LimparRegistro();
        DialogosArquivo::Interceptar(false);
        Mensagens::Interceptar(false);
    }

    // Looks up a child of the screen by object name; a missing one is a non-fatal failure naming
    // it, and nullptr is returned.
    template <typename T> T *filho(const char *nome)
    {
        T *c = tela.findChild<T *>(QLatin1String(nome));
        EXPECT_NE(c, nullptr) << nome;
        return c;
    }

    // F5 with the paths typed; true when a run reached its end.
    bool conciliar(const QString &pasta, const QString &sped)
    {
        // The worker of the previous run may still be returning after its end was shown: the screen
        // takes a new run only once it has.
        QElapsedTimer anterior;
        // Waits up to 60 s for a previous run to finish, so the trigger below is not ignored.
        anterior.start();
        while (tela.Conciliando() && anterior.elapsed() < 60000)
            QTest::qWait(5);
        filho<QLineEdit>("edtPastaXml")->setText(pasta);
        filho<QLineEdit>("edtArquivoSped")->setText(sped);
        bool fim = false;
        // Connected before the trigger so an end signalled at any point after it sets `fim`.
        const auto c =
            QObject::connect(&tela, &TfrmConciliarSped::conciliacaoConcluida, [&fim] { fim = true; });
        tela.actConciliar->trigger();
        QElapsedTimer relogio;
        relogio.start();
        // Stops on the end signal, when the screen is no longer running, or after 60 s.
        while (!fim && tela.Conciliando() && relogio.elapsed() < 60000)
            QTest::qWait(5);
        // When no end was signalled, as with an input that is refused, a short wait lets pending
        // events run before the caller checks messages and rows.
        if (!fim) QTest::qWait(20);
        // Disconnected before returning because the lambda holds `fim` by reference.
        QObject::disconnect(c);
        return fim;
    }

    // One "kind key" string per record of the differences dataset, in record order, e.g. "valor
    // 3225…0007".
    QStringList tipos()
    {
        QStringList r;
        TDataSet &ds = *tela.m_cdsDiferencas;
        for (int i = 0; i < ds.RecordCount(); ++i)
            r << ds.ValorEm(i, ds.FieldIndex(QStringLiteral("tipo"))).toString() + ' ' +
                     ds.ValorEm(i, ds.FieldIndex(QStringLiteral("chave"))).toString();
        return r;
    }

    TfrmConciliarSped tela;
};

TEST_F(FrmConciliarSped, EntradaDoMenuCompliance)
{
    // Screens are registered before the home is built, so the menu can hold the entry.
    RegistrarTelasHome();
    EXPECT_TRUE(TfrmHome::TelaRegistrada(QStringLiteral("popComp_ConciliarSped")));
    TfrmHome home;
    QAction *entrada = home.findChild<QAction *>(QStringLiteral("popComp_ConciliarSped"));
    ASSERT_NE(entrada, nullptr);
    EXPECT_EQ(entrada->text(), QStringLiteral("Conciliar XML x SPED"));
    EXPECT_TRUE(entrada->isVisible());
    QAction *cobertura = home.findChild<QAction *>(QStringLiteral("popCli_Cobertura"));
    ASSERT_NE(cobertura, nullptr);
    EXPECT_EQ(cobertura->text(), QStringLiteral("Cobertura da carteira"));
    EXPECT_TRUE(cobertura->isVisible());
}

TEST_F(FrmConciliarSped, DiferencasTotaisEExportacao)
{
    tela.show();
    // The buttons ask for the folder and the file.
    DialogosArquivo::ResponderProximas({kFixtures + "xml", kFixtures + "sped_diferencas.txt"});
    // The two clicks take the queued answers in order: the folder first, then the SPED file.
    QTest::mouseClick(filho<QPushButton>("rctPastaXml"), Qt::LeftButton);
    QTest::mouseClick(filho<QPushButton>("rctArquivoSped"), Qt::LeftButton);
    // Each dialog request is recorded with its kind and title; the two clicks give exactly two.
    const QList<DialogosArquivo::TPedido> pedidos = DialogosArquivo::Pedidos();
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(pedidos[0].tipo, DialogosArquivo::TTipo::EscolherPasta);
    EXPECT_EQ(pedidos[0].titulo, QStringLiteral("Pasta dos arquivos XML"));
    EXPECT_EQ(pedidos[1].tipo, DialogosArquivo::TTipo::AbrirArquivo);
    EXPECT_EQ(pedidos[1].titulo, QStringLiteral("Arquivo do SPED"));
    // The edit shows the chosen folder in native separator form.
    EXPECT_EQ(filho<QLineEdit>("edtPastaXml")->text(), QDir::toNativeSeparators(kFixtures + "xml"));

    // The run uses the texts the buttons wrote into the edits.
    ASSERT_TRUE(
        conciliar(filho<QLineEdit>("edtPastaXml")->text(), filho<QLineEdit>("edtArquivoSped")->text()));
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << Mensagens::Exibidas().join('\n').toStdString();
    EXPECT_EQ(tipos(), (QStringList{"ausente_no_sped 32250111222333000181550010000000031000000004",
                                    "ausente_no_xml 32250111222333000181550010000000041000000001",
                                    "valor 32250111222333000181550010000000021000000007"}));
    auto *grid = filho<QTableView>("grdDiferencas");
    ASSERT_EQ(grid->model()->rowCount(), 3);
    // Row 2 is the "valor" record; the grid shows its kind as the label "Valor".
    EXPECT_EQ(grid->model()->index(2, 0).data().toString(), QStringLiteral("Valor"));
    const QString totais = filho<QLabel>("lblTotais")->text();
    // The label opens with the overall count, then gives a count for each kind, including the
    // kinds with zero.
    EXPECT_TRUE(totais.startsWith(QStringLiteral("Diferenças: 3"))) << totais.toStdString();
    for (const char *t : {"Ausente no SPED: 1", "Ausente nos XML: 1", "Valor: 1", "Data: 0", "Operação: 0",
                          "Situação: 0", "Duplicada: 0"})
        EXPECT_TRUE(totais.contains(QString::fromUtf8(t))) << t << " em " << totais.toStdString();
    EXPECT_TRUE(filho<QLabel>("lblEscrituracao")->text().contains(QStringLiteral("11222333000181")));
    // The second tab carries the count of items not compared in its title.
    EXPECT_EQ(filho<QTabWidget>("tabResultado")->tabText(1), QStringLiteral("Não comparados (0)"));

    // The grid's own export: the proposed name carries the file, the rows go as shown.
    QTemporaryDir dir;
    // The export's save dialog becomes the third recorded request and takes this path.
    DialogosArquivo::ResponderProximas({dir.filePath(QStringLiteral("diferencas.csv"))});
    grid->setFocus();
    ExportarGrid(grid);
    ASSERT_EQ(DialogosArquivo::Pedidos().size(), 3);
    // `inicio` is the path the dialog was opened with, which carries the proposed name.
    const QString proposto = DialogosArquivo::Pedidos()[2].inicio;
    QTest::qWait(200);
    EXPECT_TRUE(proposto.contains(QStringLiteral("Conciliação XML x SPED sped_diferencas")))
        << proposto.toStdString();
    QFile csv(dir.filePath(QStringLiteral("diferencas.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(csv.readAll());
    // The CSV holds the "Diferença" text and each of the three keys.
    EXPECT_TRUE(texto.contains(QStringLiteral("Diferença"))) << texto.toStdString();
    for (const char *chave :
         {"32250111222333000181550010000000031000000004", "32250111222333000181550010000000041000000001",
          "32250111222333000181550010000000021000000007"})
        EXPECT_TRUE(texto.contains(QLatin1String(chave))) << chave;
}

TEST_F(FrmConciliarSped, EntradasRecusadasMantemAsListas)
{
    tela.show();
    // A successful run first fills three rows, so the cases below can show that a refused input
    // keeps them.
    ASSERT_TRUE(conciliar(kFixtures + "xml", kFixtures + "sped_diferencas.txt"));
    ASSERT_EQ(tela.m_cdsDiferencas->RecordCount(), 3);

    // Each case pairs a folder and a SPED file with a fragment of the single message expected: an
    // ECD file, a folder that does not exist, no folder, and no file.
    const struct {
        QString pasta, sped;
        const char *mensagem;
    } casos[] = {
        {kFixtures + "xml", kFixtures + "sped_ecd.txt", "Escrituração Contábil Digital (ECD)"},
        {kFixtures + "nao-existe", kFixtures + "sped_igual.txt", "Diretório inválido ou não encontrado."},
        {QString(), kFixtures + "sped_igual.txt", "Informe a pasta dos arquivos XML."},
        {kFixtures + "xml", QString(), "Informe o arquivo do SPED."},
    };
    for (const auto &c : casos) {
        // Cleared on each pass so exactly one message is counted per case.
        Mensagens::LimparRegistro();
        // The result is not checked because a refused input does not reach the end of a run.
        conciliar(c.pasta, c.sped);
        EXPECT_EQ(Mensagens::Exibidas().size(), 1) << c.mensagem;
        EXPECT_TRUE(Mensagens::Exibidas().value(0).contains(QString::fromUtf8(c.mensagem)))
            << Mensagens::Exibidas().join('\n').toStdString();
        // After a refusal, the earlier three rows stay and the action can be used again.
        EXPECT_EQ(tela.m_cdsDiferencas->RecordCount(), 3) << c.mensagem;
        EXPECT_TRUE(tela.actConciliar->isEnabled());
    }

    // The same notes against a file that agrees: no difference.
    Mensagens::LimparRegistro();
    // The same XML folder against a file that agrees ends with an empty list and the "no
    // difference" text.
    ASSERT_TRUE(conciliar(kFixtures + "xml", kFixtures + "sped_igual.txt"));
    EXPECT_EQ(tela.m_cdsDiferencas->RecordCount(), 0);
    EXPECT_TRUE(
        filho<QLabel>("lblTotais")->text().startsWith(QStringLiteral("Nenhuma diferença encontrada.")));
}

} // namespace
