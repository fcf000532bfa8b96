// The export every attached grid gets: context menu and Ctrl+E, the proposed name, the rows in
// the order shown, and a long list written on a worker with a progress window that cancels.
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "screens/uDialogosArquivo.h"
#include "screens/uLinkGridTela.h"
#include "screens/uTrabalho.h"
#include "uLeitorPlanilha.h"
#include "uTesteQt.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{

// A screen with one attached, sortable grid.
struct TTelaGrade {
    QDialog tela;
    QTableView *grade = new QTableView(&tela);
    TDataSet ds;
    TLinkGrid *link = nullptr;

    explicit TTelaGrade(const QList<TColunaGrid> &colunas)
    {
        tela.setWindowTitle(QStringLiteral("Consulta de Teste"));
        (new QVBoxLayout(&tela))->addWidget(grade);
        grade->setObjectName(QStringLiteral("grdPesq"));
        link = new TLinkGrid(&ds, colunas, &tela);
        AnexarGrid(link, grade);
        LigarOrdenacao(grade, link);
    }
    void mostrar()
    {
        tela.resize(700, 400);
        tela.show();
        QApplication::setActiveWindow(&tela);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
        grade->setFocus();
    }
    void clicarTitulo(int coluna)
    {
        const int x = grade->horizontalHeader()->sectionViewportPosition(coluna) + 5;
        QTest::mouseClick(grade->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    }
};

class ExportarGrade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
        // Every save dialog proposes a path and is answered with `escolhido` (empty: cancelled).
        DialogosArquivo::Interceptar(true);
        DialogosArquivo::LimparRegistro();
        DialogosArquivo::AoPedir([this](const DialogosArquivo::TPedido &pedido) {
            EXPECT_EQ(pedido.tipo, DialogosArquivo::TTipo::SalvarArquivo);
            EXPECT_EQ(pedido.titulo, QStringLiteral("Exportar lista"));
            propostos << pedido.inicio;
            DialogosArquivo::ResponderProximas({escolhido});
        });
    }
    void TearDown() override
    {
        DialogosArquivo::LimparRegistro();
        DialogosArquivo::Interceptar(false);
        Mensagens::Interceptar(false);
    }
    QTemporaryDir dir;
    QString escolhido;
    QStringList propostos;
};

} // namespace

TEST_F(ExportarGrade, CtrlEExportaAGradeOrdenadaComoMostrada)
{
    TTelaGrade t({{"nome", "Nome", 200}, {"valor", "Valor", 120}, {"emissao", "Emissão", 90}});
    t.ds.AddField("nome", TTipoCampo::String);
    t.ds.AddField("valor", TTipoCampo::Currency);
    t.ds.AddField("emissao", TTipoCampo::Date);
    t.ds.CreateDataSet();
    t.ds.SetDisplayFormat("valor", "R$ ###,###,##0.00");
    t.ds.AppendRow({"Beta", "10.5", QDate(2023, 5, 2)});
    t.ds.AppendRow({"=1+1", "1234.56", QDate(2023, 5, 1)});
    t.ds.AppendRow({"Alfa", "-3", QDate(2023, 4, 30)});
    t.mostrar();

    // The menu entry, with its key shown.
    QAction *acao = AcaoExportar(t.grade);
    ASSERT_NE(acao, nullptr);
    EXPECT_TRUE(t.grade->actions().contains(acao));
    EXPECT_EQ(t.grade->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(acao->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));

    t.clicarTitulo(1);
    t.clicarTitulo(1); // value, largest first
    escolhido = dir.filePath("lista.xlsx");
    QTest::keyClick(t.grade, Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(propostos.size(), 1);
    EXPECT_TRUE(QFileInfo(propostos[0]).fileName().startsWith("Consulta de Teste "));
    EXPECT_TRUE(propostos[0].endsWith(".xlsx"));
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    EXPECT_TRUE(Mensagens::Exibidas()[0].startsWith("Lista exportada para"));

    QString erro;
    const QJsonObject livro = LerPlanilha(escolhido, &erro);
    ASSERT_FALSE(livro.isEmpty()) << erro.toStdString();
    const QJsonObject folha = livro["folhas"].toArray()[0].toObject();
    EXPECT_EQ(folha["nome"].toString(), "Consulta de Teste");
    const QJsonArray linhas = folha["linhas"].toArray();
    ASSERT_EQ(linhas.size(), 1 + t.link->rowCount());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(linhas[0].toArray()[c].toObject()["v"].toString(),
                  t.link->headerData(c, Qt::Horizontal).toString());
    // Cell by cell with the grid on screen.
    for (int l = 0; l < t.link->rowCount(); ++l) {
        const QJsonArray linha = linhas[l + 1].toArray();
        EXPECT_EQ(linha[0].toObject()["v"].toString(), t.link->data(t.link->index(l, 0)).toString());
        EXPECT_EQ(linha[0].toObject()["t"].toString(), "s");
        EXPECT_EQ(TDataSet::FormatarNumero(linha[1].toObject()["v"].toDouble(), "R$ ###,###,##0.00"),
                  t.link->data(t.link->index(l, 1)).toString());
        EXPECT_EQ(QDate::fromString(linha[2].toObject()["v"].toString().left(10), Qt::ISODate)
                      .toString("dd/MM/yyyy"),
                  t.link->data(t.link->index(l, 2)).toString());
    }
    EXPECT_EQ(linhas[1].toArray()[0].toObject()["v"].toString(), "=1+1");

    // A name given by the screen, and the CSV by its suffix.
    DefinirNomeExportacao(t.grade, "Documentos 11222333000181 2023/05");
    escolhido = dir.filePath("lista.csv");
    acao->trigger();
    EXPECT_EQ(QFileInfo(propostos.last()).fileName(), "Documentos 11222333000181 2023-05.xlsx");
    QFile csv(escolhido);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), QByteArray("\xEF\xBB\xBFNome;Valor;Emissão\r\n'=1+1;1234,56;01/05/2023\r\n"
                                        "Beta;10,50;02/05/2023\r\nAlfa;-3,00;30/04/2023\r\n"));

    // A name typed without a known suffix takes the one of the kind left selected.
    escolhido = dir.filePath("sem sufixo");
    acao->trigger();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("sem sufixo.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(escolhido));

    // Given up in the dialog: nothing written, nothing said.
    escolhido.clear();
    Mensagens::LimparRegistro();
    acao->trigger();
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());

    // While a worker fills the list (link off) there is nothing to export.
    t.link->SetAtivo(false);
    const int antes = propostos.size();
    acao->trigger();
    EXPECT_EQ(propostos.size(), antes);
}

TEST_F(ExportarGrade, FalhaDizPorQue)
{
    TTelaGrade t({{"n", "N", 50}});
    t.ds.AddField("n", TTipoCampo::Integer);
    t.ds.CreateDataSet();
    t.ds.AppendRow({1});
    QDir(dir.path()).mkdir("pasta.xlsx");
    escolhido = dir.filePath("pasta.xlsx");
    ExportarGrid(t.grade);
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    EXPECT_TRUE(Mensagens::Exibidas()[0].startsWith("Não foi possível exportar a lista."));
    EXPECT_TRUE(Mensagens::Exibidas()[0].contains("não é um arquivo comum"));
}

// A place that refused the export is not proposed again; the folder of one that took it is.
TEST_F(ExportarGrade, PastaLembradaSoDepoisDeExportarComSucesso)
{
    TTelaGrade t({{"n", "N", 50}});
    t.ds.AddField("n", TTipoCampo::Integer);
    t.ds.CreateDataSet();
    t.ds.AppendRow({1});
    QDir(dir.path()).mkpath("recusa/pasta.xlsx");
    QDir(dir.path()).mkpath("boa");
    escolhido = dir.filePath("boa/lista.xlsx");
    ExportarGrid(t.grade);
    ASSERT_TRUE(QFileInfo(escolhido).isFile());
    escolhido = dir.filePath("recusa/pasta.xlsx");
    ExportarGrid(t.grade);
    escolhido.clear();
    ExportarGrid(t.grade);
    ASSERT_EQ(propostos.size(), 3);
    EXPECT_EQ(QFileInfo(propostos[1]).absolutePath(), dir.filePath("boa"));
    EXPECT_EQ(QFileInfo(propostos[2]).absolutePath(), dir.filePath("boa")) << propostos[2].toStdString();
}

// 200,000 rows: the screen keeps answering while a worker writes, a progress window shows, and
// its Cancel leaves no file.
TEST_F(ExportarGrade, ListaLongaNoTrabalhoComProgressoECancelar)
{
    TTelaGrade t({{"numero", "Número", 80}, {"chave", "Chave", 330}, {"data_emi", "Data Emissão", 95}});
    t.ds.AddField("numero", TTipoCampo::String);
    t.ds.AddField("chave", TTipoCampo::String);
    t.ds.AddField("data_emi", TTipoCampo::Date);
    t.ds.CreateDataSet();
    t.ds.Reservar(200000);
    for (int i = 0; i < 200000; ++i) {
        const QByteArray numero = QByteArray::number(i), chave = "352301112223330001815500100" + numero,
                         data = "2023-01-" + QByteArray::number(i % 28 + 1).rightJustified(2, '0');
        const char *v[] = {numero.constData(), chave.constData(), data.constData()};
        const int n[] = {int(numero.size()), int(chave.size()), int(data.size())};
        t.ds.AppendRowTexto(v, n);
    }
    t.mostrar();
    escolhido = dir.filePath("longa.xlsx");

    // Polled from the screen's own event loop: each tick proves the screen still answers.
    int ticks = 0, ticksComJanela = 0;
    bool viuJanela = false;
    qint64 maiorValor = 0;
    QTimer sonda;
    QObject::connect(&sonda, &QTimer::timeout, [&] {
        ++ticks;
        auto *janela = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!janela || janela->objectName() != "dlgExportando") return;
        viuJanela = true;
        maiorValor = std::max<qint64>(maiorValor, janela->value());
        EXPECT_EQ(janela->maximum(), 200000);
        // Cancelled once the worker has visibly made progress.
        if (++ticksComJanela >= 3 && janela->value() > 0) janela->findChild<QPushButton *>()->click();
    });
    sonda.start(20);
    ExportarGrid(t.grade);
    sonda.stop();

    EXPECT_TRUE(viuJanela);
    EXPECT_GT(ticks, 3);
    EXPECT_GT(maiorValor, 0);
    EXPECT_FALSE(QFileInfo::exists(escolhido));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "nenhum temporário";
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}
