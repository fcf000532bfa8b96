// The analysis screen, offscreen, on fixture folders; the client search against the test server.
#include "analysis/uAnalise.h"
#include "analysis/uMonofasicos.h"
#include "app/uTelasHome.h"
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "screens/uFrmAnalisarXml.h"
#include "screens/uFrmHome.h"
#include "screens/uFrmNotaDetalhe.h"
#include "screens/uPinturaGrade.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uSuiteBanco.h"
#include "uTesteQt.h"
#include "uTesteTelas.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

namespace
{

// Finds the label by object name and returns its text; a missing label gives an empty QString, so
// the test's comparison fails instead of dereferencing null.
QString texto(QObject *w, const char *nome)
{
    auto *l = Filho<QLabel>(w, nome);
    return l ? l->text() : QString();
}

// Tries the three fixture folders under the source tree in this order and returns the first path
// that exists. It returns an empty string when none has the file, so the copy in copiar fails and
// its assertion names the fixture.
QString fixture(const char *nome)
{
    for (const char *pasta :
         {"/tests/analysis/fixtures/", "/tests/nfe/fixtures/", "/tests/screens/fixtures/"}) {
        const QString c = QStringLiteral(ZUVO_FONTE_DIR) + QLatin1String(pasta) + QLatin1String(nome);
        if (QFile::exists(c)) return c;
    }
    return {};
}

// Matches the horizontal header caption exactly and returns the first such column, or -1 when no
// caption matches.
int coluna(QTableView *g, const QString &titulo)
{
    for (int c = 0; c < g->model()->columnCount(); ++c)
        if (g->model()->headerData(c, Qt::Horizontal).toString() == titulo) return c;
    return -1;
}

// Scans rows top to bottom and compares each cell's display text with valor, returning the first
// match or -1; callers assert the result is not negative before using it.
int linhaCom(QTableView *g, int col, const QString &valor)
{
    for (int i = 0; i < g->model()->rowCount(); ++i)
        if (g->model()->index(i, col).data().toString() == valor) return i;
    return -1;
}

// Whether the painted cell holds a pixel close to a colour (its fill, or its text's strokes).
bool celulaTemCor(QTableView *g, int linha, int col, const QColor &cor, int tolerancia = 30)
{
    // Scrolls first so the cell's visual rect lies inside the viewport; a grab of a cell scrolled
    // out of view would not hold its pixels.
    g->scrollTo(g->model()->index(linha, col));
    const QRect r = g->visualRect(g->model()->index(linha, col));
    const QImage img = g->viewport()->grab(r).toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // Uses the sum of the three channel differences and ignores alpha. For example, with
            // coral (255,127,80) and tolerance 6, the pixel (253,126,78) differs by 2+1+2=5 and
            // matches, while a small tolerance keeps other reds out.
            if (std::abs(p.red() - cor.red()) + std::abs(p.green() - cor.green()) +
                    std::abs(p.blue() - cor.blue()) <=
                tolerancia)
                return true;
        }
    return false;
}

// Focuses the grid and scrolls the cell into view so the click point is on screen. A plain click
// comes first and makes the cell current, then the double click lands at the cell's centre.
void duploClique(QTableView *g, int linha, int col = 0)
{
    g->setFocus();
    const QModelIndex i = g->model()->index(linha, col);
    g->scrollTo(i);
    const QPoint p = g->visualRect(i).center();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, p);
}

// Counts a panel as open only when it is visible and placed at x 4. A panel that is shown anywhere
// else does not count as open.
bool painelAberto(QWidget *tela, const char *nome)
{
    auto *p = Filho<QWidget>(tela, nome);
    return p && p->isVisible() && p->x() == 4;
}

// Each test gets its own database plus global session state: config, connection, single-phase NCM
// list, message interception and a desktop-request recorder. All of it is put back in TearDown in
// reverse order.
class AnalisarXml : public SuiteComBanco<AnalisarXml>
{
public:
    static constexpr const char *kPrefixoBanco = "analisarxml";

protected:
    // The order matters. The session is initialised before its config is written, and the
    // connection and the NCM list are installed in the globals before any screen is built, because
    // screens read them while they are constructed.
    void SetUp() override
    {
        SuiteComBanco::SetUp();
        // A fatal failure in the base SetUp returns only from that method, so this check stops the
        // setup from using a database that was never prepared.
        if (HasFatalFailure()) return;
        banco->ApontarImplantacao();
        InicializarSessao();
        GravaConfig(vgConfig);
        // The temporary directory becomes the session's file area (pathArq), so files the screen
        // writes there, such as a client's folder, go away with the fixture.
        ASSERT_TRUE(arquivo.isValid());
        vgConfig.pathArq = arquivo.path();
        vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
        con = std::make_unique<TConexao>();
        banco->ApontarConexao(*con);
        // The global holds a raw pointer to con; TearDown clears it before resetting con, so the
        // global never points at a freed connection.
        vgConexao = con.get();
        // The single-phase list is an in-memory data set with one 20-character "ncm" field, filled
        // by preencherMonofasicos and swapped into vgMonofasicos for the test's duration.
        monofasicos = std::make_unique<TDataSet>();
        monofasicos->AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
        monofasicos->CreateDataSet();
        preencherMonofasicos(*monofasicos);
        // The session's own list comes back at the end (it was lost, a leak per test).
        monofasicosDaSessao = vgMonofasicos;
        vgMonofasicos = monofasicos.get();
        // With interception on, messages and questions are recorded instead of shown, and tests
        // read them back through Exibidas and Perguntas. Clearing the record drops what an earlier
        // test left behind.
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
        // Every desktop request is stored as "abrir <path>" or "selecionar <path>", so tests can
        // compare the exact path the screen asked to open or select.
        DefinirObservadorDesktop([this](TAcaoDesktop acao, const QString &caminho) {
            desktop << (acao == TAcaoDesktop::Abrir ? QStringLiteral("abrir ")
                                                    : QStringLiteral("selecionar ")) +
                           caminho;
        });
        // The analysed folder is the "xml" subfolder of the working directory. mkpath creates it
        // together with any missing parents.
        pasta = trabalho.filePath(QStringLiteral("xml"));
        QDir().mkpath(pasta);
    }

    void TearDown() override
    {
        // Removes the observer first, because its lambda captures this and must not outlive the
        // fixture.
        DefinirObservadorDesktop(nullptr);
        Mensagens::Interceptar(false);
        // Restores the session's own single-phase list before the fixture's data set is destroyed
        // with the fixture.
        vgMonofasicos = monofasicosDaSessao;
        // Nulls the global pointer before the connection it points to is destroyed.
        vgConexao = nullptr;
        con.reset();
        SuiteComBanco::TearDown();
    }

    TDataSet *monofasicosDaSessao = nullptr;

    // The destination name defaults to the fixture's own name. QFile::copy does not overwrite, so
    // copying the same fixture twice needs distinct destination names. A failed assertion here
    // ends only this helper, and the calling test goes on running.
    void copiar(const char *nome, const QString &destino = QString())
    {
        const QString alvo = QDir(pasta).filePath(destino.isEmpty() ? QLatin1String(nome) : destino);
        ASSERT_TRUE(QFile::copy(fixture(nome), alvo)) << nome;
    }

    // Types the folder and runs the analysis (F4); waits for its end.
    void analisar(TfrmAnalisarXml &tela)
    {
        Filho<QLineEdit>(&tela, "edtDiretorio")->setText(pasta);
        // The spy exists before the trigger, so a run that finishes inside trigger() is still
        // counted. That is why count() is checked before wait(), which only sees emissions after
        // it starts.
        QSignalSpy fim(&tela, &TfrmAnalisarXml::analiseConcluida);
        tela.actAnalisar->trigger();
        ASSERT_TRUE(fim.count() > 0 || fim.wait(60000));
    }

    // Shows the screen and makes it the active window, so focus checks through
    // QApplication::focusWidget see its widgets. The caller owns the returned screen.
    std::unique_ptr<TfrmAnalisarXml> abrir()
    {
        auto tela = std::make_unique<TfrmAnalisarXml>();
        tela->show();
        QApplication::setActiveWindow(tela.get());
        return tela;
    }

    // The temporary directory is deleted when the fixture is destroyed, taking pathArq's contents
    // with it.
    QTemporaryDir arquivo;
    std::unique_ptr<TConexao> con;
    std::unique_ptr<TDataSet> monofasicos;
    QString pasta;
    // Holds the desktop requests recorded by the observer installed in SetUp, in the order they
    // were made.
    QStringList desktop;
};

// ---- home entry, show ------------------------------------------------------------------------------

TEST_F(AnalisarXml, EntradaDoInicioAbreATela)
{
    // The home's screens are registered before the home is built and its entry is triggered.
    RegistrarTelasHome();
    TfrmHome home;
    home.show();
    QAction *entrada = Filho<QAction>(&home, "popArq_AnalisaXml");
    ASSERT_NE(entrada, nullptr);
    EXPECT_TRUE(entrada->isVisible());
    EXPECT_EQ(entrada->text(), QStringLiteral("Analisar arquivos XML's"));
    QString aberta, titulo;
    QWidget *dono = nullptr;
    // The hook receives the dialog when it is opened modally. It records the dialog's class, title
    // and parent, checks its width, and rejects it so exec returns and trigger() comes back to the
    // test.
    AoAbrirModal([&](QDialog *d) {
        aberta = QString::fromLatin1(d->metaObject()->className());
        titulo = d->windowTitle();
        dono = d->parentWidget();
        EXPECT_EQ(d->width(), 910);
        d->reject();
    });
    entrada->trigger();
    EXPECT_EQ(aberta, QStringLiteral("TfrmAnalisarXml"));
    EXPECT_EQ(titulo, QStringLiteral("Analisar Arquivos Xml"));
    EXPECT_EQ(dono, &home);
}

// Only a user of the accountant access type sees the accountant line. It is built as id, " - ",
// then name, so Id 7 gives "7 - ESCRITÓRIO DEMO".
TEST_F(AnalisarXml, AoMostrarZeraOsContadoresEMostraOContador)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    vgContador->Id = 7;
    vgContador->Razao = QStringLiteral("ESCRITÓRIO DEMO");
    // "S" lets the accountant analyse without a client, so no client picker opens when the screen
    // is shown; the test further down sets "N" and gets the picker.
    vgContador->Analise_sem_cliente = QStringLiteral("S");
    auto tela = abrir();
    EXPECT_EQ(texto(tela.get(), "lblContador"), QStringLiteral("7 - ESCRITÓRIO DEMO"));
    for (const char *n :
         {"lblTotArquivos", "lblNotasAnalisadas", "lblNotasCanceladas", "lblNotasInutilizadas"})
        EXPECT_EQ(texto(tela.get(), n), QStringLiteral("0")) << n;
    // Money is shown in reais with a dot for thousands and a comma for decimals, so zero reads "R$
    // 0,00".
    EXPECT_EQ(texto(tela.get(), "lblTotalBC"), QStringLiteral("Base Calculo....: R$ 0,00"));
    EXPECT_EQ(texto(tela.get(), "lblValorLiq"), QStringLiteral("Valor Líquido......: R$ 0,00"));
    EXPECT_FALSE(Filho<QWidget>(tela.get(), "rctWait")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Filho<QWidget>(tela.get(), "edtDiretorio"));
    tela->reject();

    // A plain user has no accountant, so the caption falls back to "CONTADOR NÃO INFORMADO".
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    auto outra = abrir();
    EXPECT_EQ(texto(outra.get(), "lblContador"), QStringLiteral("CONTADOR NÃO INFORMADO"));
}

// ---- the run ---------------------------------------------------------------------------------------

TEST_F(AnalisarXml, ContadoresETotaisDepoisDaAnalise)
{
    // The seven copies carry distinct names because copying does not overwrite; two of them (e and
    // g) are the same note.
    copiar("nfe_crt3.xml", QStringLiteral("a_crt3.xml"));
    copiar("nfe_cancelada.xml", QStringLiteral("b_cancelada.xml"));
    copiar("inutilizacao.xml", QStringLiteral("c_inut.xml"));
    copiar("evento_cancelamento.xml", QStringLiteral("d_evento.xml"));
    copiar("oc1_nota_a.xml", QStringLiteral("e_nota.xml"));
    copiar("quebrado.xml", QStringLiteral("f_quebrado.xml"));
    copiar("oc1_nota_a.xml", QStringLiteral("g_nota_copia.xml"));
    auto tela = abrir();
    analisar(*tela);
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty())
        << Mensagens::Exibidas().join(QLatin1Char('|')).toStdString();
    // The seven files split as 2 analysed, 1 cancelled, 1 voided and 3 with an occurrence: 2+1+1+3
    // = 7.
    EXPECT_EQ(texto(tela.get(), "lblTotArquivos"), QStringLiteral("7"));
    EXPECT_EQ(texto(tela.get(), "lblNotasAnalisadas"), QStringLiteral("2"));
    EXPECT_EQ(texto(tela.get(), "lblNotasCanceladas"), QStringLiteral("1"));
    EXPECT_EQ(texto(tela.get(), "lblNotasInutilizadas"), QStringLiteral("1"));
    // the unreadable, the repeated and the event, which is no note
    EXPECT_EQ(texto(tela.get(), "lblArquivosOcorrencia"), QStringLiteral("3"));
    // The net value is the gross minus the discount: 7.433,31 − 1,10 = 7.432,21.
    EXPECT_EQ(texto(tela.get(), "lblTotalBC"), QStringLiteral("Base Calculo....: R$ 7.433,31"));
    EXPECT_EQ(texto(tela.get(), "lblValorTotal"), QStringLiteral("Valor Bruto......: R$ 7.433,31"));
    EXPECT_EQ(texto(tela.get(), "lblValorDesc"), QStringLiteral("Valor Desconto: R$ 1,10"));
    EXPECT_EQ(texto(tela.get(), "lblValorLiq"), QStringLiteral("Valor Líquido...: R$ 7.432,21"));
    // The elapsed time is shown as hh:mm:ss, so only its shape is checked, not its value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                    .match(texto(tela.get(), "lblTempo"))
                    .hasMatch())
        << texto(tela.get(), "lblTempo").toStdString();
    EXPECT_FALSE(Filho<QWidget>(tela.get(), "rctWait")->isVisible());

    // the pairs, in their order of arrival, with their headers and money format
    auto *pis = Filho<QTableView>(tela.get(), "grdPIS");
    // The model's object name identifies which query backs the PIS grid.
    EXPECT_EQ(pis->model()->objectName(), QStringLiteral("LinkGridPIS"));
    // Each row reads as its cells joined with "|": NCM, the CST pair, count, then the amount in
    // money format.
    EXPECT_EQ(LinhasDaGrade(pis).value(0), QStringLiteral("04029900|01|01|1|R$ 2,90"));
    EXPECT_EQ(pis->model()->rowCount(), 4);
    auto *icms = Filho<QTableView>(tela.get(), "grdICMS");
    EXPECT_EQ(icms->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("CST ICMS"));
    EXPECT_EQ(icms->model()->rowCount(), 4);
    // The PIS amount column is 4, and it is 110 pixels wide.
    EXPECT_EQ(pis->columnWidth(4), 110);
    // an amount wider than its column widens it (cut on its left it would read as another amount)
    EXPECT_EQ(icms->columnWidth(1), 80); // the codes fit
    EXPECT_GT(icms->columnWidth(3), 80);
    EXPECT_GE(icms->columnWidth(3),
              icms->itemDelegate()->sizeHint(QStyleOptionViewItem(), icms->model()->index(2, 3)).width());
}

// What the grid would draw in a cell: its whole text when it fits the column, else a text cut
// with "…" that fits. Never a silent cut.
void conferirCelulasDaColuna(QTableView *g, int col, bool inteiras)
{
    // TextoPintado belongs to TPinturaGrade, so a grid with any other delegate cannot be checked.
    // The assertion ends only this helper.
    auto *pintura = dynamic_cast<TPinturaGrade *>(g->itemDelegate());
    ASSERT_NE(pintura, nullptr);
    // The style option is built from the grid and its font, as the paint path would build it, so
    // the computed text matches what is drawn.
    QStyleOptionViewItem o;
    o.initFrom(g);
    o.font = g->font();
    for (int r = 0; r < g->model()->rowCount(); ++r) {
        const QModelIndex i = g->model()->index(r, col);
        const QString inteira = i.data().toString();
        // TextoPintado returns the text the delegate would draw in a cell of the given width. It
        // is trimmed before comparing because the raw text may carry padding, while the untrimmed
        // text is the one measured below.
        const QString bruta = pintura->TextoPintado(o, i, g->columnWidth(col));
        const QString pintada = bruta.trimmed();
        // With inteiras true, every cell must be drawn whole. With false, every cell must differ
        // from its full text and so end in "…".
        if (inteiras) {
            EXPECT_EQ(pintada, inteira) << r;
        } else {
            EXPECT_TRUE(pintada == inteira || pintada.endsWith(QStringLiteral("…"))) << pintada.toStdString();
            EXPECT_NE(pintada, inteira) << r;
        }
        // The painted text takes no more than the room of the cell (its 14-pixel font, two pixels
        // each side, the amounts' right margin of 6).
        QFont f = g->font();
        // At a width of 110 this leaves 110 − 4 − 6 = 100 pixels for the drawn text, measured with
        // the 14-pixel font.
        f.setPixelSize(14);
        EXPECT_LE(QFontMetrics(f).horizontalAdvance(bruta), g->columnWidth(col) - 4 - 6)
            << bruta.toStdString();
    }
}

// Amounts of thousands in the pairs' "VALOR": each one whole in its cell, also after sorting;
// a column made too narrow cuts with "…".
TEST_F(AnalisarXml, ValoresInteirosNasColunasDeValor)
{
    // Builds a note with three items from the fixture. The non-greedy pattern captures item 1 as a
    // template, and each copy gets the next nItem, its own NCM and its own vProd.
    QFile f(fixture("oc1_nota_a.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString xml = QString::fromUtf8(f.readAll());
    const QRegularExpression det(QStringLiteral("<det nItem=\"1\">.*?</det>"),
                                 QRegularExpression::DotMatchesEverythingOption);
    const QString modelo = det.match(xml).captured(0);
    ASSERT_FALSE(modelo.isEmpty());
    QString itens;
    const struct {
        const char *ncm, *valor;
    } casos[] = {{"22222222", "7596.36"}, {"33333333", "11234.10"}, {"44444444", "288.00"}};
    int n = 0;
    for (const auto &c : casos) {
        QString item = modelo;
        item.replace(QStringLiteral("nItem=\"1\""), QStringLiteral("nItem=\"%1\"").arg(++n));
        item.replace(QStringLiteral("<NCM>11111111</NCM>"),
                     QStringLiteral("<NCM>%1</NCM>").arg(QLatin1String(c.ncm)));
        item.replace(QStringLiteral("<vProd>10.00</vProd>"),
                     QStringLiteral("<vProd>%1</vProd>").arg(QLatin1String(c.valor)));
        itens += item;
    }
    // The greedy pattern spans from the first item to the last "</det>", so all of the fixture's
    // items are replaced by the three built ones.
    const QRegularExpression todos(QStringLiteral("<det nItem=\"1\">.*</det>"),
                                   QRegularExpression::DotMatchesEverythingOption);
    xml.replace(todos, itens);
    QFile saida(QDir(pasta).filePath(QStringLiteral("milhares.xml")));
    ASSERT_TRUE(saida.open(QIODevice::WriteOnly));
    // The file is written and closed before the analysis reads the folder.
    saida.write(xml.toUtf8());
    saida.close();

    auto tela = abrir();
    analisar(*tela);
    auto *pis = Filho<QTableView>(tela.get(), "grdPIS");
    const int valor = coluna(pis, QStringLiteral("VALOR"));
    QStringList valores;
    for (int r = 0; r < pis->model()->rowCount(); ++r)
        valores << pis->model()->index(r, valor).data().toString();
    // The rows keep the items' order of arrival.
    EXPECT_EQ(valores, QStringList({"R$ 7.596,36", "R$ 11.234,10", "R$ 288,00"}));
    conferirCelulasDaColuna(pis, valor, true);
    conferirCelulasDaColuna(Filho<QTableView>(tela.get(), "grdICMS"),
                            coluna(Filho<QTableView>(tela.get(), "grdICMS"), QStringLiteral("VALOR")), true);

    // Sorted by the amount (header clicks), the column still holds them.
    const int x = pis->horizontalHeader()->sectionViewportPosition(valor) + 5;
    QTest::mouseClick(pis->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    QTest::mouseClick(pis->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    // After the two clicks the largest amount is first, and the wider text must still be drawn
    // whole.
    EXPECT_EQ(pis->model()->index(0, valor).data().toString(), QStringLiteral("R$ 11.234,10"));
    conferirCelulasDaColuna(pis, valor, true);

    // At 50 pixels no amount fits, so every cell must be cut with "…".
    pis->setColumnWidth(valor, 50);
    conferirCelulasDaColuna(pis, valor, false);
}

// The unreadable and the repeated files are listed with their reasons.
TEST_F(AnalisarXml, ArquivosNaoLidosERepetidosComOMotivo)
{
    // Two copies of one note and one broken file make 2 occurrences: one file not read and one
    // repeated.
    copiar("oc1_nota_a.xml", QStringLiteral("e_nota.xml"));
    copiar("quebrado.xml", QStringLiteral("f_quebrado.xml"));
    copiar("oc1_nota_a.xml", QStringLiteral("g_nota_copia.xml"));
    auto tela = abrir();
    analisar(*tela);
    EXPECT_EQ(texto(tela.get(), "lblArquivosOcorrencia"), QStringLiteral("2"));
    Filho<QPushButton>(tela.get(), "rctVerOcorrencias")->click();
    ASSERT_TRUE(painelAberto(tela.get(), "rctOcorrencias"));
    // While a panel is open, the analyse action is disabled; actSair closes the panel and enables
    // it again.
    EXPECT_FALSE(tela->actAnalisar->isEnabled());
    const QStringList l = LinhasDaGrade(Filho<QTableView>(tela.get(), "grdOcorrencias"));
    ASSERT_EQ(l.size(), 2);
    // Paths in the grid use native separators, so the expectation converts the folder the same
    // way.
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("Não lido|") + QDir::toNativeSeparators(pasta)));
    EXPECT_TRUE(l[0].contains(QStringLiteral("f_quebrado.xml|XML inválido"))) << l[0].toStdString();
    EXPECT_TRUE(l[1].startsWith(QStringLiteral("Repetido|")));
    // A repeated file names, at the end of its reason, the file where the same note was analysed
    // first.
    EXPECT_TRUE(l[1].contains(QStringLiteral("g_nota_copia.xml|A mesma nota já foi analisada em ")));
    EXPECT_TRUE(l[1].endsWith(QStringLiteral("e_nota.xml"))) << l[1].toStdString();
    tela->actSair->trigger();
    EXPECT_FALSE(painelAberto(tela.get(), "rctOcorrencias"));
    EXPECT_TRUE(tela->actAnalisar->isEnabled());
}

// Every file the run did not analyse is listed with its reason, under a "Motivo" header.
TEST_F(AnalisarXml, ArquivosNaoAnalisadosListadosComOMotivo)
{
    // Of three files only the note is analysed; the cancellation event and the CT-e are each
    // listed with their reason.
    copiar("nfe_crt3.xml", QStringLiteral("a_nota.xml"));
    copiar("evento_cancelamento.xml", QStringLiteral("d_evento.xml"));
    copiar("sujo_cte.xml", QStringLiteral("e_cte.xml"));
    auto tela = abrir();
    analisar(*tela);
    EXPECT_EQ(texto(tela.get(), "lblTotArquivos"), QStringLiteral("3"));
    EXPECT_EQ(texto(tela.get(), "lblNotasAnalisadas"), QStringLiteral("1"));
    EXPECT_EQ(texto(tela.get(), "lblArquivosOcorrencia"), QStringLiteral("2"));
    Filho<QPushButton>(tela.get(), "rctVerOcorrencias")->click();
    ASSERT_TRUE(painelAberto(tela.get(), "rctOcorrencias"));
    auto *grade = Filho<QTableView>(tela.get(), "grdOcorrencias");
    // Column 2 of the occurrences grid holds the reason.
    EXPECT_EQ(grade->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Motivo"));
    const QStringList l = LinhasDaGrade(grade);
    ASSERT_EQ(l.size(), 2);
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("Não analisado|")));
    EXPECT_TRUE(l[0].endsWith(QStringLiteral("d_evento.xml|Evento de cancelamento de NF-e (não é uma nota)")))
        << l[0].toStdString();
    EXPECT_TRUE(l[1].endsWith(QStringLiteral("e_cte.xml|Conhecimento de transporte (CT-e), não é uma NF-e")))
        << l[1].toStdString();
}

// A note cancelled by an event file of the folder counts as cancelled and is listed with the event.
TEST_F(AnalisarXml, NotaCanceladaPorEventoListadaComOEvento)
{
    copiar("nfe_crt3.xml", QStringLiteral("a_nota.xml"));
    {
        QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/evento_cancelamento.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QFile g(QDir(pasta).filePath(QStringLiteral("z_evento.xml")));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // Swaps the event's identifier for the one that also names nfe_crt3.xml's PDF in
        // EscVoltaUmNivel, so the event now refers to the copied a_nota.xml.
        g.write(f.readAll().replace("35240512345678000195550010000013001000091004",
                                    "35240512345678000195550010000012341000086380"));
    }
    auto tela = abrir();
    analisar(*tela);
    // The cancelled note is not counted among the analysed notes.
    EXPECT_EQ(texto(tela.get(), "lblNotasAnalisadas"), QStringLiteral("0"));
    EXPECT_EQ(texto(tela.get(), "lblNotasCanceladas"), QStringLiteral("1"));
    Filho<QPushButton>(tela.get(), "rctVerOcorrencias")->click();
    ASSERT_TRUE(painelAberto(tela.get(), "rctOcorrencias"));
    const QStringList l = LinhasDaGrade(Filho<QTableView>(tela.get(), "grdOcorrencias"));
    ASSERT_EQ(l.size(), 2);
    // the event file itself is no note: listed as not analysed
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("Não analisado|"))) << l[0].toStdString();
    EXPECT_TRUE(l[0].endsWith(QStringLiteral("z_evento.xml|Evento de cancelamento de NF-e (não é uma nota)")))
        << l[0].toStdString();
    EXPECT_TRUE(l[1].startsWith(QStringLiteral("Cancelada por evento|"))) << l[1].toStdString();
    EXPECT_TRUE(l[1].contains(QStringLiteral("a_nota.xml|Cancelamento em "))) << l[1].toStdString();
    EXPECT_TRUE(l[1].endsWith(QStringLiteral("z_evento.xml"))) << l[1].toStdString();
}

// A note of an individual micro-entrepreneur is analysed with its items.
TEST_F(AnalisarXml, NotaDeMicroempreendedorAnalisada)
{
    // The two ICMS rows are 2,00 and 4,00, which add up to the gross of 6,00.
    copiar("nfe_crt4.xml");
    auto tela = abrir();
    analisar(*tela);
    EXPECT_EQ(texto(tela.get(), "lblNotasAnalisadas"), QStringLiteral("1"));
    EXPECT_EQ(texto(tela.get(), "lblArquivosOcorrencia"), QStringLiteral("0"));
    EXPECT_EQ(texto(tela.get(), "lblValorTotal"), QStringLiteral("Valor Bruto......: R$ 6,00"));
    EXPECT_EQ(
        LinhasDaGrade(Filho<QTableView>(tela.get(), "grdICMS")),
        QStringList({QStringLiteral("19059090|102|1|R$ 2,00"), QStringLiteral("19059090|500|1|R$ 4,00")}));
    // Opening the summary loads it asynchronously; the test waits up to 20 seconds for
    // resumoCarregado.
    Filho<QPushButton>(tela.get(), "rctBtnResumo")->click();
    QSignalSpy resumo(tela.get(), &TfrmAnalisarXml::resumoCarregado);
    ASSERT_TRUE(resumo.count() > 0 || resumo.wait(20000));
    EXPECT_EQ(LinhasDaGrade(Filho<QTableView>(tela.get(), "grdResumoIcms")).size(), 2);
}

TEST_F(AnalisarXml, PastaInvalida)
{
    auto tela = abrir();
    // The folder does not exist, so the run must not start: one message is shown, nothing is being
    // analysed, and focus returns to the folder field.
    Filho<QLineEdit>(tela.get(), "edtDiretorio")->setText(QDir(pasta).filePath(QStringLiteral("nao_existe")));
    tela->actAnalisar->trigger();
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Diretório inválido ou não encontrado.")});
    EXPECT_FALSE(tela->Analisando());
    EXPECT_EQ(QApplication::focusWidget(), Filho<QWidget>(tela.get(), "edtDiretorio"));
}

// ---- pairs and notes -------------------------------------------------------------------------------

// A PIS pair that breaks a single-phase rule is painted coral; its notes come with its message.
TEST_F(AnalisarXml, ParPisComErroPintadoEComMensagem)
{
    // In this fixture NCM 40111000 breaks the single-phase rule and 40112000 does not.
    copiar("monofasico.xml");
    auto tela = abrir();
    analisar(*tela);
    auto *pis = Filho<QTableView>(tela.get(), "grdPIS");
    const int ncm = coluna(pis, QStringLiteral("NCM"));
    const int errada = linhaCom(pis, ncm, QStringLiteral("40111000"));
    const int certa = linhaCom(pis, ncm, QStringLiteral("40112000"));
    ASSERT_GE(errada, 0);
    ASSERT_GE(certa, 0);
    pis->setCurrentIndex(
        pis->model()->index(certa == 0 ? 1 : 0, 0)); // the focused row is not the one looked at
    // A tight tolerance of 6 keeps the crimson message colour and other reds from counting as
    // coral.
    EXPECT_TRUE(celulaTemCor(pis, errada, ncm, QColor(0xFF, 0x7F, 0x50), 6));
    EXPECT_FALSE(celulaTemCor(pis, certa, ncm, QColor(0xFF, 0x7F, 0x50), 6));

    // The spy is created before the double click, so a load that ends at once is still counted.
    QSignalSpy notas(tela.get(), &TfrmAnalisarXml::notasCarregadas);
    duploClique(pis, errada);
    ASSERT_TRUE(notas.count() > 0 || notas.wait(20000));
    ASSERT_TRUE(painelAberto(tela.get(), "rctNotas"));
    EXPECT_EQ(texto(tela.get(), "lblRctNotasTitulo"),
              QStringLiteral("Notas relacionadas com a seleção - PIS/COFINS"));
    auto *msg = Filho<QLabel>(tela.get(), "lblRctNotasMsg");
    EXPECT_EQ(msg->text(), QStringLiteral("Cst PIS/COFINS tributado usado com NCM monofásico."));
    // The rule's message is drawn in crimson.
    EXPECT_EQ(msg->palette().color(QPalette::WindowText), QColor(0xDC, 0x14, 0x3C));
    EXPECT_TRUE(msg->isVisible());
    // In pair mode the search field is hidden and the pair's NCM and CST are shown; the all-notes
    // mode further down does the reverse.
    EXPECT_FALSE(Filho<QWidget>(tela.get(), "lblNotasPesq")->isVisible());
    EXPECT_EQ(texto(tela.get(), "lblNotasNcm"), QStringLiteral("40111000"));
    EXPECT_EQ(texto(tela.get(), "lblNotasCst"), QStringLiteral("01"));
    auto *grd = Filho<QTableView>(tela.get(), "grdNotas");
    EXPECT_EQ(grd->model()->objectName(), QStringLiteral("LinkGridNotas"));
    const QStringList l = LinhasDaGrade(grd);
    ASSERT_EQ(l.size(), 1);
    // The row starts with the pair's NCM, the tax ("pis"), the CST, then the note's own fields.
    EXPECT_TRUE(
        l[0].startsWith(QStringLiteral("40111000|pis|01|55|504|1|EMPRESA EXEMPLO LTDA|12345678000195|")))
        << l[0].toStdString();
    EXPECT_FALSE(tela->actAnalisar->isEnabled());

    // back, and an ICMS pair: no message
    tela->actSair->trigger();
    EXPECT_FALSE(painelAberto(tela.get(), "rctNotas"));
    EXPECT_TRUE(msg->text().isEmpty());
    auto *icms = Filho<QTableView>(tela.get(), "grdICMS");
    notas.clear();
    icms->setFocus();
    icms->setCurrentIndex(icms->model()->index(0, 0));
    QTest::keyClick(icms, Qt::Key_Return); // Enter does what the double click does
    ASSERT_TRUE(notas.count() > 0 || notas.wait(20000));
    EXPECT_EQ(texto(tela.get(), "lblRctNotasTitulo"),
              QStringLiteral("Notas relacionadas com a seleção - ICMS"));
    EXPECT_TRUE(msg->text().isEmpty());
}

// Every note with its status colour, and the search.
TEST_F(AnalisarXml, TodasAsNotasComCoresEPesquisa)
{
    copiar("nfe_crt3.xml", QStringLiteral("a.xml"));
    copiar("nfe_cancelada.xml", QStringLiteral("b.xml"));
    copiar("inutilizacao.xml", QStringLiteral("c.xml"));
    copiar("nfe_150.xml", QStringLiteral("d.xml"));
    copiar("apostrofo.xml", QStringLiteral("e.xml"));
    auto tela = abrir();
    // before any analysis, nothing opens
    Filho<QPushButton>(tela.get(), "rctExibirNotas")->click();
    EXPECT_FALSE(painelAberto(tela.get(), "rctNotas"));
    Filho<QPushButton>(tela.get(), "rctBtnResumo")->click();
    EXPECT_FALSE(painelAberto(tela.get(), "rctResumo"));

    analisar(*tela);
    QSignalSpy notas(tela.get(), &TfrmAnalisarXml::notasCarregadas);
    Filho<QPushButton>(tela.get(), "rctExibirNotas")->click();
    ASSERT_TRUE(notas.count() > 0 || notas.wait(20000));
    ASSERT_TRUE(painelAberto(tela.get(), "rctNotas"));
    EXPECT_TRUE(Filho<QWidget>(tela.get(), "lblNotasPesq")->isVisible());
    EXPECT_FALSE(Filho<QWidget>(tela.get(), "lblNotasNcm")->isVisible());
    EXPECT_EQ(texto(tela.get(), "lblRctNotasTitulo"), QStringLiteral("Notas relacionadas com a seleção"));
    auto *grd = Filho<QTableView>(tela.get(), "grdNotas");
    EXPECT_EQ(grd->model()->objectName(), QStringLiteral("LinkGridNotasTotal"));
    // Each of the five files gives one row, the voided range included.
    ASSERT_EQ(grd->model()->rowCount(), 5);
    const int status = coluna(grd, QStringLiteral("Status"));
    const int numero = coluna(grd, QStringLiteral("Número"));
    // Status is the first column, and each case checks both its text and that its cell holds the
    // status colour.
    ASSERT_EQ(status, 0);
    const struct {
        const char *numero, *status;
        QColor cor;
    } casos[] = {
        {"1234", "Autorizada", QColor(0x00, 0x80, 0x00)},
        {"1300", "Cancelada", QColor(0xFF, 0x00, 0x00)},
        {"10 a 15", "Inutilização", QColor(0xFF, 0x00, 0x00)},
        {"505", "Aut. fora do prazo", QColor(0x3C, 0xB3, 0x71)},
    };
    for (const auto &c : casos) {
        const int l = linhaCom(grd, numero, QLatin1String(c.numero));
        ASSERT_GE(l, 0) << c.numero;
        EXPECT_EQ(grd->model()->index(l, status).data().toString(), QString::fromUtf8(c.status));
        // The tolerance of 12 allows for anti-aliased text strokes.
        EXPECT_TRUE(celulaTemCor(grd, l, status, c.cor, 12)) << c.status;
    }
    const int autorizada = linhaCom(grd, numero, QStringLiteral("1234"));
    // The authorised note's status cell must hold no red, so a red fill cannot pass for green
    // text.
    EXPECT_FALSE(celulaTemCor(grd, autorizada, status, QColor(0xFF, 0x00, 0x00), 12));
    EXPECT_EQ(
        grd->model()->index(autorizada, coluna(grd, QStringLiteral("Total Produtos"))).data().toString(),
        QStringLiteral("R$ 7.418,31"));
    EXPECT_EQ(grd->model()->index(autorizada, coluna(grd, QStringLiteral("Desconto"))).data().toString(),
              QStringLiteral("0,1"));

    // a voided range: no DANFE and no detail; its XML opens
    duploClique(grd, linhaCom(grd, numero, QStringLiteral("10 a 15")));
    ASSERT_TRUE(Filho<QWidget>(tela.get(), "rctNotasOpcoes")->isVisible());
    desktop.clear();
    Filho<QPushButton>(tela.get(), "rctImprimir")->click();
    Filho<QPushButton>(tela.get(), "rctDetalhe")->click(); // a modal screen here would block the test
    EXPECT_TRUE(desktop.isEmpty());
    Filho<QPushButton>(tela.get(), "rctAbrirXml")->click();
    ASSERT_EQ(desktop.size(), 1);
    EXPECT_TRUE(desktop[0].endsWith(QStringLiteral("c.xml"))) << desktop[0].toStdString();
    tela->actSair->trigger();

    // the search: issuer name, number; X lists every note with an issuer again
    auto *pesq = Filho<QLineEdit>(tela.get(), "edtNotasPesq");
    // The search matches the issuer name regardless of case and with the apostrophe inside it.
    pesq->setText(QStringLiteral("d'av"));
    notas.clear();
    QTest::keyClick(pesq, Qt::Key_Return);
    ASSERT_TRUE(notas.count() > 0 || notas.wait(20000));
    ASSERT_EQ(grd->model()->rowCount(), 1);
    EXPECT_EQ(grd->model()->index(0, coluna(grd, QStringLiteral("Emitente"))).data().toString(),
              QStringLiteral("D'AVILA COMERCIO LTDA"));
    // A number also matches; "505" finds exactly one note.
    pesq->setText(QStringLiteral("505"));
    notas.clear();
    QTest::keyClick(pesq, Qt::Key_Return);
    ASSERT_TRUE(notas.count() > 0 || notas.wait(20000));
    EXPECT_EQ(LinhasDaGrade(grd).size(), 1);
    notas.clear();
    Filho<QPushButton>(tela.get(), "rctLimparFiltroNotas")->click();
    ASSERT_TRUE(notas.count() > 0 || notas.wait(20000));
    EXPECT_TRUE(pesq->text().isEmpty());
    EXPECT_EQ(grd->model()->rowCount(), 4); // the voided range has no issuer
}

// The summaries by ICMS situation, PIS CST and CFOP.
TEST_F(AnalisarXml, TresResumos)
{
    // The two notes kept in the summaries add up to 7.433,31 in every grid. For ICMS that is
    // 7.410,06 + 23,25; for PIS, 38,25 + 7.395,06; for CFOP, 15,00 + 3,00 + 7.395,06 + 20,25.
    copiar("nfe_crt3.xml");
    copiar("oc1_nota_a.xml");
    copiar("nfe_150.xml"); // authorised out of time: no items stored, left out
    auto tela = abrir();
    analisar(*tela);
    QSignalSpy resumo(tela.get(), &TfrmAnalisarXml::resumoCarregado);
    Filho<QPushButton>(tela.get(), "rctBtnResumo")->click();
    ASSERT_TRUE(resumo.count() > 0 || resumo.wait(20000));
    ASSERT_TRUE(painelAberto(tela.get(), "rctResumo"));
    EXPECT_FALSE(tela->actAnalisar->isEnabled());
    // The lists are compared as sorted copies, so the checks do not depend on the grids' row
    // order.
    auto ordenadas = [](QStringList l) {
        l.sort();
        return l;
    };
    // columns: key, total, BC, ICMS, BC ST, ICMS ST, IPI, freight, insurance, other
    EXPECT_EQ(ordenadas(LinhasDaGrade(Filho<QTableView>(tela.get(), "grdResumoIcms"))),
              QStringList(
                  {QStringLiteral("00|R$ 7.410,06|R$ 7.410,06|R$ 887,41|R$ 0,00|R$ 0,00|R$ 0,00|R$ 0,00|R$ "
                                  "0,00|R$ 0,00"),
                   QStringLiteral("10|R$ 23,25|R$ 23,25|R$ 2,97|R$ 15,56|R$ 2,80|R$ 0,15|R$ 1,50|R$ 0,75|R$ "
                                  "0,25")}));
    EXPECT_EQ(ordenadas(LinhasDaGrade(Filho<QTableView>(tela.get(), "grdResumoPis"))),
              QStringList(
                  {QStringLiteral("01|R$ 38,25|R$ 38,25|R$ 2,97|R$ 15,56|R$ 2,80|R$ 0,15|R$ 1,50|R$ 0,75|R$ "
                                  "0,25"),
                   QStringLiteral("04|R$ 7.395,06|R$ 7.395,06|R$ 887,41|R$ 0,00|R$ 0,00|R$ 0,00|R$ 0,00|R$ "
                                  "0,00|R$ 0,00")}));
    const QStringList cfop = ordenadas(LinhasDaGrade(Filho<QTableView>(tela.get(), "grdResumoCfop")));
    ASSERT_EQ(cfop.size(), 4);
    EXPECT_TRUE(cfop[0].startsWith(QStringLiteral("5102|R$ 15,00|")));
    EXPECT_TRUE(cfop[1].startsWith(QStringLiteral("5405|R$ 3,00|")));
    EXPECT_TRUE(cfop[2].startsWith(QStringLiteral("5656|R$ 7.395,06|")));
    EXPECT_TRUE(cfop[3].startsWith(QStringLiteral("6102|R$ 20,25|")));
    tela->actSair->trigger();
    EXPECT_FALSE(painelAberto(tela.get(), "rctResumo"));
    EXPECT_TRUE(tela->actAnalisar->isEnabled());
}

// Esc steps back one level: the options, the note panel, then the question.
TEST_F(AnalisarXml, EscVoltaUmNivel)
{
    copiar("nfe_crt3.xml");
    auto tela = abrir();
    analisar(*tela);
    QSignalSpy notas(tela.get(), &TfrmAnalisarXml::notasCarregadas);
    Filho<QPushButton>(tela.get(), "rctExibirNotas")->click();
    ASSERT_TRUE(notas.count() > 0 || notas.wait(20000));
    auto *grd = Filho<QTableView>(tela.get(), "grdNotas");
    // Double-clicking a note opens its options, moves focus to "open XML", and disables the grid
    // until the options close.
    duploClique(grd, 0);
    auto *opcoes = Filho<QWidget>(tela.get(), "rctNotasOpcoes");
    ASSERT_TRUE(opcoes->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Filho<QWidget>(tela.get(), "rctAbrirXml"));
    EXPECT_FALSE(grd->isEnabled());
    EXPECT_FALSE(tela->actAnalisar->isEnabled());

    // the options of a note act on it
    desktop.clear();
    Filho<QPushButton>(tela.get(), "rctAbrirXml")->click();
    ASSERT_EQ(desktop.size(), 1);
    // Opening the XML requests the note's own file.
    EXPECT_TRUE(desktop[0].startsWith(QStringLiteral("abrir ")) &&
                desktop[0].endsWith(QStringLiteral("nfe_crt3.xml")));
    desktop.clear();
    {
        // Drawn on a worker: shown once it is over.
        bool impresso = false;
        // The connection exists before the click, so an end signal that arrives early is still
        // seen. It is removed afterwards because the lambda captures a local variable.
        const auto ligacao = QObject::connect(tela.get(), &TfrmAnalisarXml::impressaoConcluida,
                                              [&impresso] { impresso = true; });
        Filho<QPushButton>(tela.get(), "rctImprimir")->click();
        ASSERT_TRUE(Esperar([&impresso] { return impresso; }));
        QObject::disconnect(ligacao);
    }
    ASSERT_EQ(desktop.size(), 1) << Mensagens::Exibidas().join(QLatin1Char('|')).toStdString();
    // The PDF is written under the analysed folder's "PDF" subfolder, and its name is taken from
    // the note's identifier.
    const QString pdf =
        QDir(pasta).filePath(QStringLiteral("PDF/35240512345678000195550010000012341000086380-nfe.pdf"));
    EXPECT_EQ(desktop[0], QStringLiteral("abrir ") + QDir::toNativeSeparators(pdf));
    EXPECT_TRUE(QFile::exists(pdf));
    desktop.clear();
    Filho<QPushButton>(tela.get(), "rctAbrirPasta")->click();
    // shown selected in its parent; without a file manager on the session bus, the parent opens
    EXPECT_TRUE(desktop == QStringList{QStringLiteral("selecionar ") + QDir::toNativeSeparators(pasta)} ||
                desktop == QStringList{QStringLiteral("abrir ") + QDir::toNativeSeparators(trabalho.path())})
        << desktop.join(QLatin1Char('|')).toStdString();
    bool detalheAberto = false;
    // The detail screen opens modally; the hook checks its type and rejects it so the click
    // returns.
    AoAbrirModal([&detalheAberto](QDialog *d) {
        detalheAberto = qobject_cast<TfrmNotaDetalhe *>(d) != nullptr;
        d->reject();
    });
    Filho<QPushButton>(tela.get(), "rctDetalhe")->click();
    EXPECT_TRUE(detalheAberto);

    // Each actSair closes one level, from the options to the panel to the question, and the
    // analyse action is enabled again once the options close.
    tela->actSair->trigger(); // the options only
    EXPECT_FALSE(opcoes->isVisible());
    EXPECT_TRUE(grd->isEnabled());
    EXPECT_TRUE(painelAberto(tela.get(), "rctNotas"));
    EXPECT_TRUE(tela->actAnalisar->isEnabled());
    tela->actSair->trigger(); // the panel
    EXPECT_FALSE(painelAberto(tela.get(), "rctNotas"));
    EXPECT_TRUE(Filho<QWidget>(tela.get(), "rctMid")->isEnabled());
    // The queued answer No keeps the screen open; the next answer, Yes, closes it as rejected.
    Mensagens::ResponderProximas({false});
    tela->actSair->trigger(); // the question, answered No
    EXPECT_EQ(Mensagens::Perguntas(), QStringList{QStringLiteral("Deseja realmente sair?")});
    EXPECT_TRUE(tela->isVisible());
    Mensagens::ResponderProximas({true});
    tela->actSair->trigger();
    EXPECT_FALSE(tela->isVisible());
    EXPECT_EQ(tela->result(), QDialog::Rejected);
}

// ---- client ------------------------------------------------------------------------------------------

class AnalisarXmlComClientes : public AnalisarXml
{
protected:
    void SetUp() override
    {
        AnalisarXml::SetUp();
        if (HasFatalFailure()) return;
        // "restart identity" makes the ids start at 1, which gives "1 - CLIENTE EXEMPLO LTDA" and
        // matches the accountant Id 1 used below. The client is linked to the accountant through
        // the accountant's CNPJ. Executar returns an empty string on success.
        ASSERT_EQ(
            banco->Executar(QStringLiteral(
                "truncate contadores, clientes restart identity; "
                "insert into contadores (razao, fantasia, cnpj, contato, senha, analise_sem_cli) values "
                "('ESCRITÓRIO DEMO', 'Demo', '11111111000191', 'Ana', md5('x'), 'N');"
                "insert into clientes (razao, fantasia, cnpj, cnpj_contador) values "
                "('CLIENTE EXEMPLO LTDA', 'Exemplo', '11222333000181', '11111111000191')")),
            QString());
    }

    // F5's client picker, answered with Enter on its first row.
    static void escolherPrimeiroCliente(TfrmAnalisarXml &tela)
    {
        // Inside the hook, the test waits for the picker's grid to have rows, then presses Enter
        // on the first row to pick it. A failed assertion there ends only the lambda.
        AoAbrirModal([](QDialog *d) {
            auto *grid = d->findChild<QTableView *>(QStringLiteral("grdPesq"));
            ASSERT_TRUE(Esperar([grid] { return grid->model()->rowCount() > 0; }));
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(0, 0));
            QTest::keyClick(grid, Qt::Key_Return);
        });
        tela.actPesqCli->trigger();
    }
};

// F5 picks the client; the run then takes only that client's notes.
TEST_F(AnalisarXmlComClientes, FiltroDoClienteEscolhidoComF5)
{
    // Of the two files only the chosen client's note is analysed, and its gross of 15,00 is the
    // whole total.
    copiar("oc1_nota_a.xml");    // recipient 11222333000181
    copiar("outro_cliente.xml"); // between two other parties
    auto tela = abrir();
    escolherPrimeiroCliente(*tela);
    EXPECT_EQ(texto(tela.get(), "lblCliente"), QStringLiteral("1 - CLIENTE EXEMPLO LTDA - 11222333000181"));
    // Picking a client creates a folder named by its CNPJ under the session's file area.
    EXPECT_TRUE(QDir(arquivo.filePath(QStringLiteral("11222333000181"))).exists());
    analisar(*tela);
    EXPECT_EQ(texto(tela.get(), "lblTotArquivos"), QStringLiteral("2"));
    EXPECT_EQ(texto(tela.get(), "lblNotasAnalisadas"), QStringLiteral("1"));
    EXPECT_EQ(texto(tela.get(), "lblValorTotal"), QStringLiteral("Valor Bruto......: R$ 15,00"));
}

// The accountant and the client read apart: a long accountant name is cut before the client's
// caption, never run into it nor widening the screen, and keeps its whole text.
TEST_F(AnalisarXmlComClientes, ContadorEClienteLidosSeparados)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    vgContador->Id = 1;
    vgContador->Cnpj = QStringLiteral("11111111000191");
    vgContador->Razao = QStringLiteral("ESCRITÓRIO DE CONTABILIDADE E ASSESSORIA EMPRESARIAL DOS CONTADORES "
                                       "ASSOCIADOS DO INTERIOR PAULISTA LTDA");
    vgContador->Analise_sem_cliente = QStringLiteral("S");
    auto tela = abrir();
    escolherPrimeiroCliente(*tela);
    // Events are processed so the labels are laid out before their positions are measured.
    QApplication::processEvents();
    auto *contador = Filho<QLabel>(tela.get(), "lblContador");
    auto *clienteTit = Filho<QLabel>(tela.get(), "lblClienteTit");
    auto *cliente = Filho<QLabel>(tela.get(), "lblCliente");
    EXPECT_EQ(contador->text(), QStringLiteral("1 - ") + vgContador->Razao);
    EXPECT_EQ(cliente->text(), QStringLiteral("1 - CLIENTE EXEMPLO LTDA - 11222333000181"));
    EXPECT_EQ(tela->width(), 910);
    const auto naTela = [&tela](QWidget *w) { return QRect(w->mapTo(tela.get(), QPoint(0, 0)), w->size()); };
    // in that order on one line, with room between them, all inside the screen
    const QRect rContador = naTela(contador), rClienteTit = naTela(clienteTit), rCliente = naTela(cliente);
    // The accountant label must end at least 10 pixels before the client caption begins.
    EXPECT_GE(rClienteTit.left() - rContador.right(), 10);
    EXPECT_GT(rCliente.left(), rClienteTit.right());
    EXPECT_LE(rCliente.right(), tela->width());
    EXPECT_TRUE(Filho<QWidget>(tela.get(), "linSeparaCliente")->isVisible());
    // the long name is cut to its room, the whole of it on hover
    EXPECT_LT(contador->width(), contador->fontMetrics().horizontalAdvance(contador->text()));
    // Forces a synchronous paint before the tooltip is read.
    contador->repaint();
    EXPECT_EQ(contador->toolTip(), contador->text());
    EXPECT_TRUE(cliente->toolTip().isEmpty()); // the client's fits
}

// An accountant who may not analyse without a client chooses one at once; giving up closes it.
TEST_F(AnalisarXmlComClientes, ContadorSemAnaliseSemClienteEscolheAoAbrir)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    vgContador->Id = 1;
    vgContador->Cnpj = QStringLiteral("11111111000191");
    // "N" makes the client picker open as soon as the screen runs. The hook is limited to
    // TfrmClientesPesq, and rejecting the picker makes the screen's exec return Rejected.
    vgContador->Analise_sem_cliente = QStringLiteral("N");
    QString aberta;
    AoAbrirModal(
        [&aberta](QDialog *d) {
            aberta = QString::fromLatin1(d->metaObject()->className());
            d->reject();
        },
        "TfrmClientesPesq");
    TfrmAnalisarXml tela;
    const int r = tela.exec();
    EXPECT_EQ(aberta, QStringLiteral("TfrmClientesPesq"));
    EXPECT_EQ(r, QDialog::Rejected);
}

// ---- a run stopped -----------------------------------------------------------------------------------

// Closing the screen during a run stops it at its next file and keeps what it finished.
TEST_F(AnalisarXml, FecharDuranteAAnaliseParaNoProximoArquivo)
{
    // Twenty copies of one note, named n00 to n19 with zero padding, leave enough files to stop in
    // the middle.
    for (int i = 0; i < 20; ++i)
        copiar("oc1_nota_a.xml", QStringLiteral("n%1.xml").arg(i, 2, 10, QLatin1Char('0')));
    TfrmAnalisarXml tela;
    tela.show();
    auto *analise = tela.findChild<TAnalise *>(QStringLiteral("analise"));
    ASSERT_NE(analise, nullptr);
    // The handler holds the emitter at 3 files done until the queued reject has asked the analysis
    // to stop, so the stop is seen before file 4.
    QObject::connect(
        analise, &TAnalise::progresso, analise,
        [&](int feitos, int) {
            if (feitos != 3) return;
            QMetaObject::invokeMethod(
                &tela, [&tela] { tela.reject(); }, Qt::QueuedConnection);
            while (!analise->ParadaPedida())
                QThread::msleep(1);
        },
        Qt::DirectConnection);
    Filho<QLineEdit>(&tela, "edtDiretorio")->setText(pasta);
    tela.actAnalisar->trigger();
    ASSERT_TRUE(Esperar([&tela] { return !tela.isVisible(); }));
    // After closing, the screen is no longer working and the analysis reports that it was
    // interrupted after 3 files.
    EXPECT_FALSE(tela.Trabalhando());
    EXPECT_TRUE(analise->Interrompida());
    EXPECT_EQ(analise->Totais().processados, 3);
    TConexao sqlite;
    // Reads the notes table over the connection settings named "SQLite" to count what was kept.
    sqlite.LerDadosConn(QStringLiteral("SQLite"));
    TDataSet ds;
    ASSERT_TRUE(sqlite.ExeSQLProvider(QStringLiteral("select count(*) from notas"), ds));
    EXPECT_EQ(ds.Field(0).AsInteger(), 1); // the first file's note; the next two repeat it
}

// A new analysis started during a run stops the running one at its next file.
TEST_F(AnalisarXml, NovaAnaliseParaAEmCurso)
{
    for (int i = 0; i < 20; ++i)
        copiar("oc1_nota_a.xml", QStringLiteral("n%1.xml").arg(i, 2, 10, QLatin1Char('0')));
    auto tela = abrir();
    auto *analise = tela->findChild<TAnalise *>(QStringLiteral("analise"));
    ASSERT_NE(analise, nullptr);
    // Each end of a run records its processed count and whether it was stopped.
    QList<std::pair<int, bool>> fins; // processed, stopped
    std::atomic<bool> primeira{true};
    QObject::connect(
        analise, &TAnalise::concluida, analise,
        [&fins](const TTotaisAnalise &t, bool parada) {
            fins.append({t.processados, parada});
        },
        Qt::DirectConnection);
    QObject::connect(
        analise, &TAnalise::progresso, analise,
        [&](int feitos, int) {
            // exchange returns true only the first time, so only the first run's third file starts
            // the second run; the second run also passes 3 without acting.
            if (feitos != 3 || !primeira.exchange(false)) return;
            QMetaObject::invokeMethod(
                tela.get(), [&tela] { tela->actAnalisar->trigger(); }, Qt::QueuedConnection);
            while (!analise->ParadaPedida())
                QThread::msleep(1);
        },
        Qt::DirectConnection);
    Filho<QLineEdit>(tela.get(), "edtDiretorio")->setText(pasta);
    QSignalSpy fim(tela.get(), &TfrmAnalisarXml::analiseConcluida);
    tela->actAnalisar->trigger();
    ASSERT_TRUE(Esperar([&fim] { return fim.count() >= 2; }));
    ASSERT_TRUE(Esperar([&tela] { return !tela->Trabalhando(); }));
    ASSERT_EQ(fins.size(), 2);
    // The first run ends stopped at 3 files, and the second processes all 20.
    EXPECT_EQ(fins[0], std::make_pair(3, true));
    EXPECT_EQ(fins[1], std::make_pair(20, false));
    EXPECT_EQ(texto(tela.get(), "lblTotArquivos"), QStringLiteral("20"));
    // The counters show only the second run: 20 files, one note analysed and 19 repeats of it.
    EXPECT_EQ(texto(tela.get(), "lblArquivosOcorrencia"), QStringLiteral("19"));
}

} // namespace
