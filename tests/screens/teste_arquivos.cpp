// The other-files screen, the pending files of all clients and the batch of all clients,
// offscreen, against a copy of the demonstration data on the test server.
#include "app/uTelasHome.h"
#include "db/uLinkGrid.h"
#include "screens/uFrmArquivosCliAll.h"
#include "screens/uFrmArquivosConsultar.h"
#include "screens/uFrmArquivosPendAll.h"
#include "screens/uFrmHome.h"
#include "screens/uLinkGridTela.h"
#include "screens/uPinturaGrade.h"
#include "screens/uTrabalho.h"
#include "uConsultaDemo.h"
#include "uTesteQt.h"
#include "uTesteTelas.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace DemoTela;

namespace
{

// Every file under the folder, as paths relative to it.
QStringList arquivosEm(const QString &pasta)
{
    // Hidden entries are included so that files whose names start with a dot are listed too. A
    // folder that does not exist gives an empty list, which the tests use to show that nothing was
    // written for a client.
    QStringList r;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        r << QDir(pasta).relativeFilePath(it.next());
    // Sorted, so tests can compare with a literal list whatever order the file system returns the
    // entries in.
    r.sort();
    return r;
}

// Runs acao on the modal screen of type T once it is up and idle (polled by timers: the screen
// runs in a nested event loop further up).
template <typename T> void aoAbrir(std::function<void(T *)> acao, int tentativas = 3000)
{
    // Each try is a new 10 ms timer rather than a loop, because the caller is blocked in the modal
    // screen's nested event loop. Only timers fire there. With the default of 3000 tries the wait
    // is at least about 30 seconds before the failure is reported.
    QTimer::singleShot(10, [acao, tentativas] {
        auto *t = qobject_cast<T *>(QApplication::activeModalWidget());
        // The screen must be the active modal widget, have its client loaded and not be busy.
        // Otherwise acao would read grids or labels that are still being filled.
        if (!t || !t->ClientePronto() || t->Ocupada()) {
            // The retry schedules a fresh single-shot timer with one try fewer, so the stack does
            // not grow between tries.
            if (tentativas > 0)
                aoAbrir<T>(acao, tentativas - 1);
            else
                ADD_FAILURE() << "a tela não abriu";
            // Returning here keeps acao from running on a null pointer or on a screen that is
            // still busy.
            return;
        }
        // acao runs inside the modal screen's event loop. It is expected to close the screen (for
        // example with reject) so that the call that opened it can return.
        acao(t);
    });
}

// ---- other files of one client ------------------------------------------------------------------

class ArquivosConsultar : public ConsultaDemo<TfrmArquivosConsultar>
{
protected:
    void SetUp() override
    {
        ConsultaDemo::SetUp();
        // Returns early when the base setup already failed, so the update is not run on a missing
        // connection. In the update, ascii(tipo_binario) - 48 turns a digit kind into its number:
        // '3' gives 51 - 48 = 3, so 2025-03-04, and '9' gives 2025-03-10. The emission dates
        // therefore follow the kind codes.
        if (HasFatalFailure()) return;
        // The other files of 2025/02 in a fixed order: by kind code.
        exec(QStringLiteral(
                 "update arquivos_xml_%1 set data_emi = date '2025-03-01' + (ascii(tipo_binario) - 48) "
                 "where tipo = '5' and competencia = '2025/02'")
                 .arg(kAuto));
    }
    // Reads a column by its header title. The title is decoded as UTF-8 because titles such as
    // "Competência" carry accents.
    QStringList col(const char *titulo) { return coluna(grade(), QString::fromUtf8(titulo)); }

    // Kind codes of the client's other files of 2025/02 marked received on the server.
    QString recebidos()
    {
        // string_agg ordered by kind gives a stable text such as "3,6". coalesce turns "no row
        // matched" into an empty string instead of NULL. A non-null data_contador is what marks a
        // row as received.
        return valor(
            QStringLiteral("select coalesce(string_agg(tipo_binario, ',' order by tipo_binario), '') "
                           "from arquivos_xml_%1 where tipo = '5' and competencia = '2025/02' and "
                           "data_contador is not null")
                .arg(kAuto));
    }

    // The folder the download writes the client's 2025/02 other files into, built from the
    // configured archive root set by the fixture.
    QString pastaComplaince() const { return vgConfig.pathArq + "/" + kAuto + "/COMPLAINCE/2025-02"; }
};

TEST_F(ArquivosConsultar, ControlesTextosEColunas)
{
    // Built directly and never shown, with no client opened, so only the screen's fixed texts and
    // settings are checked here.
    TfrmArquivosConsultar t;
    // The keys the buttons announce are the screen's: F4 to F7 and F10.
    EXPECT_EQ(ConferirDicasDeTecla(&t), 5);
    EXPECT_EQ(filho<QLabel>(&t, "lblTitulo")->text(), "Consulta de Arquivos - Outros arquivos");
    EXPECT_EQ(filho<QLabel>(&t, "lblTipoArq")->text(), "Tipo de Arquivo:");
    EXPECT_EQ(filho<QLabel>(&t, "lblOpcoesTitulo")->text(), "Opções");
    EXPECT_EQ(filho<QLabel>(&t, "lblProgressoTitulo")->text(), "Salvando arquivos");
    // The double space in the expected text is compared verbatim with the label.
    EXPECT_EQ(filho<QLabel>(&t, "lblConfirmacaoTexto")->text(),
              "Esta operação pode  demorar caso a conexão com a internet esteja lenta.");
    auto *cbb = filho<QComboBox>(&t, "cbbTipoArq");
    QStringList itens;
    for (int i = 0; i < cbb->count(); ++i)
        itens << cbb->itemText(i);
    // The first five items keep their trailing space; the comparison is exact.
    EXPECT_EQ(itens, QStringList({"3 - Sintegra Normal ", "4 - Sintegra com inventário ",
                                  "5 - Sintegra Contabilista ", "6 - Sped Fiscal ", "7 - Sped contribuições ",
                                  "8 - Planilha de Recebimentos", "9 - Planilha de Pagamentos",
                                  "Z - Arquivo Binário"}));
    // No kind is selected at start; index -1 is the "every kind" state that the search test uses
    // later.
    EXPECT_EQ(cbb->currentIndex(), -1);
    cbb->setCurrentIndex(2);
    // The clear button next to the combo brings the selection back from index 2 to -1.
    QTest::mouseClick(filho<QPushButton>(&t, "rctClearTipoArq"), Qt::LeftButton);
    EXPECT_EQ(cbb->currentIndex(), -1);
    for (const char *nome : {"edtCompMes", "edtCompAno"}) {
        auto *w = filho<QLineEdit>(&t, nome);
        w->setFocus();
        // Focus is set first so the keystrokes reach the box. Letters and the slash are dropped,
        // so "1a2/" leaves only "12" in both month and year.
        QTest::keyClicks(w, "1a2/");
        EXPECT_EQ(w->text(), "12") << nome;
    }
    EXPECT_EQ(filho<QLineEdit>(&t, "edtCompMes")->maxLength(), 2);
    EXPECT_EQ(filho<QLineEdit>(&t, "edtCompAno")->maxLength(), 4);

    auto *grid = filho<QTableView>(&t, "grdPesq");
    // Each column at its width, or wider when its header needs it: no title is cut.
    const QList<QPair<QString, int>> colunas = {{"Competência", 100},
                                                {"Baixado", 100},
                                                {"Gerado em", 100},
                                                {"Arquivo", 250},
                                                {"Nome do arquivo", 300}};
    // Asserted, so the loop below never asks for header data past the model's last column.
    ASSERT_EQ(grid->model()->columnCount(), colunas.size());
    for (int i = 0; i < colunas.size(); ++i) {
        EXPECT_EQ(grid->model()->headerData(i, Qt::Horizontal).toString(), colunas[i].first);
        // The expected width is the larger of the designed width and the header's size hint. For
        // example, if "Competência" needed 112 pixels, the column would be 112 wide instead of
        // 100.
        EXPECT_EQ(grid->columnWidth(i),
                  qMax(colunas[i].second, grid->horizontalHeader()->sectionSizeHint(i)));
        // The same bound is checked again with the column title attached, so a failure names the
        // column.
        EXPECT_GE(grid->columnWidth(i), grid->horizontalHeader()->sectionSizeHint(i))
            << colunas[i].first.toStdString();
    }
    EXPECT_EQ(grid->model()->objectName(), "LinkGridPesqCont");
    // The grid's delegate must be the TPinturaNotas painter; qobject_cast gives null for any other
    // delegate class.
    EXPECT_NE(qobject_cast<TPinturaNotas *>(grid->itemDelegate()), nullptr);
    const struct {
        QAction *acao;
        QKeySequence tecla;
    } acoes[] = {{t.actConsultar, Qt::Key_F4},          {t.actConsultarPendentes, Qt::Key_F5},
                 {t.actBaixarNovamente, Qt::Key_F6},    {t.actSalvar, Qt::Key_F7},
                 {t.actAbrirLocalArquivo, Qt::Key_F10}, {t.actSair, Qt::Key_Escape}};
    // The streamed object name tells which action carries the wrong shortcut.
    for (const auto &a : acoes)
        EXPECT_EQ(a.acao->shortcut(), a.tecla) << a.acao->objectName().toStdString();
    // isHidden is used instead of isVisible: t was never shown, so isVisible would be false for
    // every child anyway. isHidden tests that each panel was explicitly hidden.
    for (const char *p : {"rctWait", "rctOpcoes", "rctProgresso", "rctConfirmacao"})
        EXPECT_TRUE(filho<QWidget>(&t, p)->isHidden()) << p;
}

TEST_F(ArquivosConsultar, PesquisaPorCompetenciaTipoETodos)
{
    // Opens the screen for the auto parts client through the ConsultaDemo fixture.
    abrir(kAuto);
    EXPECT_TRUE(filho<QLabel>(tela.get(), "lblClientes")->text().endsWith(" - " + kAuto));
    // A one-digit month is padded, in the box too.
    ASSERT_TRUE(consultarCompetencia("2", "2025"));
    EXPECT_EQ(edt("edtCompMes")->text(), "02");
    // Five rows in kind order 3, 6, 7, 8, 9, the order fixed by the emission dates set in SetUp.
    EXPECT_EQ(col("Arquivo"), QStringList({"SINTEGRA NORMAL", "SPED FISCAL", "SPED CONTRIBUIÇÕES",
                                           "PLANILHA DE RECEBIMENTOS", "PLANILHA DE PAGAMENTOS"}));
    EXPECT_EQ(col("Baixado"), QStringList(5, "NÃO"));
    EXPECT_EQ(col("Competência"), QStringList(5, "2025/02"));
    // The proposed export name joins the client's CNPJ and the competência with a dash.
    EXPECT_EQ(NomeExportacaoProposto(grade()), "Arquivos " + kAuto + " 2025-02");
    // By kind.
    filho<QComboBox>(tela.get(), "cbbTipoArq")->setCurrentIndex(3); // 6 - Sped Fiscal
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    EXPECT_EQ(col("Arquivo"), QStringList{"SPED FISCAL"});
    // Neither month nor year: every other file of the client.
    filho<QComboBox>(tela.get(), "cbbTipoArq")->setCurrentIndex(-1);
    ASSERT_TRUE(consultarCompetencia("", ""));
    // With no kind, month or year, the count shown must equal every row of kind '5' in the table,
    // whatever its competência.
    EXPECT_EQ(filho<QLabel>(tela.get(), "lblTotRegistros")->text(),
              valor(QStringLiteral("select count(*) from arquivos_xml_%1 where tipo = '5'").arg(kAuto)));
    // Half a competência is refused.
    const struct {
        const char *mes, *ano, *mensagem, *foco;
    } recusas[] = {{"", "2025", "O mês de competência deve ser informado", "edtCompMes"},
                   {"02", "", "O ano de competência deve ser informado", "edtCompAno"}};
    for (const auto &r : recusas) {
        // The message log is cleared on each pass, so Exibidas holds only the refusal of this
        // case.
        Mensagens::LimparRegistro();
        EXPECT_FALSE(consultarCompetencia(r.mes, r.ano));
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(r.mensagem)});
        // After the refusal, focus goes to the box that was left empty.
        EXPECT_EQ(QApplication::focusWidget(), edt(r.foco));
    }
}

TEST_F(ArquivosConsultar, PendentesNomeiamPlanilhasNaListaEBaixamComPdf)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    QList<int> contadores;
    // The observer records the counter of each document as the batch reaches it. Five pending rows
    // give the counters 0 to 4.
    tela->ObservadorLote = [&](int k, int) { contadores << k; };
    ASSERT_TRUE(baixar(Qt::Key_F5));
    EXPECT_EQ(contadores, QList<int>({0, 1, 2, 3, 4}));
    // The pending list names the spreadsheets as the list does.
    EXPECT_EQ(col("Arquivo"), QStringList({"SINTEGRA NORMAL", "SPED FISCAL", "SPED CONTRIBUIÇÕES",
                                           "PLANILHA DE RECEBIMENTOS", "PLANILHA DE PAGAMENTOS"}));
    EXPECT_EQ(col("Baixado"), QStringList(5, "SIM"));
    // All five kinds are marked received on the server after the F5 run.
    EXPECT_EQ(recebidos(), "3,6,7,8,9");
    // Each file in its kind folder, the spreadsheets with their PDF rendering beside them.
    EXPECT_EQ(
        arquivosEm(pastaComplaince()),
        QStringList({"PLANILHA_PAGAMENTOS_202502.csv", "PLANILHA_PAGAMENTOS_202502.pdf",
                     "PLANILHA_RECEBIMENTOS_202502.csv", "PLANILHA_RECEBIMENTOS_202502.pdf",
                     "SINTEGRA_202502.txt", "SPED_CONTRIBUICOES_202502.txt", "SPED_FISCAL_202502.txt"}));
    // After the run, the progress panel is hidden again and every action is enabled.
    EXPECT_FALSE(painel("rctProgresso")->isVisible());
    for (QAction *a : tela->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // Nothing pending any more; F6 takes them all again.
    ASSERT_TRUE(baixar(Qt::Key_F5));
    // Once everything is received, a new F5 lists no pending row.
    EXPECT_EQ(filho<QLabel>(tela.get(), "lblTotRegistros")->text(), "0");
    // F6 ignores the received mark and takes all five rows again.
    ASSERT_TRUE(baixar(Qt::Key_F6));
    EXPECT_EQ(filho<QLabel>(tela.get(), "lblTotRegistros")->text(), "5");
}

TEST_F(ArquivosConsultar, LinhaSemConteudoParaNoPontoSeguinte)
{
    // The third file (SPED contribuições) has no content.
    exec(
        QStringLiteral("update arquivos_xml_%1 set arquivo = '' where tipo = '5' and competencia = '2025/02' "
                       "and tipo_binario = '7'")
            .arg(kAuto));
    // The search runs after the update, so the empty content of kind 7 is what the batch reads.
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    QList<int> contadores;
    tela->ObservadorLote = [&](int k, int) { contadores << k; };
    ASSERT_TRUE(baixar(Qt::Key_F5));
    // Check points at 2, 7, 12...: the empty row is tried again until the next one ends the batch.
    EXPECT_EQ(contadores, QList<int>({0, 1, 2, 3, 4, 5, 6}));
    // Only kinds 3 and 6, handled before the empty row, are marked received; 7, 8 and 9 stay
    // pending.
    EXPECT_EQ(recebidos(), "3,6");
    EXPECT_EQ(col("Baixado"), QStringList({"SIM", "SIM", "NÃO", "NÃO", "NÃO"}));
    // No file is written for the empty row, nor for the rows after it.
    EXPECT_EQ(arquivosEm(pastaComplaince()), QStringList({"SINTEGRA_202502.txt", "SPED_FISCAL_202502.txt"}));
    // The next batch starts with the request cleared.
    tela->ObservadorLote = nullptr;
    ASSERT_TRUE(baixar(Qt::Key_F5));
    // Three pending rows remain: five minus the two received. They are listed because this second
    // batch runs to the end.
    EXPECT_EQ(filho<QLabel>(tela.get(), "lblTotRegistros")->text(), "3");
}

TEST_F(ArquivosConsultar, CancelarParaNoPontoSeguinte)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    QList<int> contadores;
    // The ConsultaDemo helper asks for cancellation when the first counter is reported.
    cancelarNaPrimeira(contadores);
    ASSERT_TRUE(baixar(Qt::Key_F5));
    // The batch still finishes counters 0 and 1 before it stops, so kinds 3 and 6 are received and
    // two rows show "SIM".
    EXPECT_EQ(contadores, QList<int>({0, 1}));
    EXPECT_EQ(recebidos(), "3,6");
    EXPECT_EQ(col("Baixado").count("SIM"), 2);
}

TEST_F(ArquivosConsultar, F6RecusadoNaoViraTodosNoF5)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    // Kind 3 is marked received directly in the table, so a pending search should list only four
    // rows.
    exec(QStringLiteral("update arquivos_xml_%1 set data_contador = now() where tipo = '5' and competencia = "
                        "'2025/02' and tipo_binario = '3'")
             .arg(kAuto));
    edt("edtCompMes")->clear();
    // F6 with the month cleared is refused before any confirmation: the message appears, focus
    // goes to the month, and the confirmation panel stays hidden.
    QTest::keyClick(tela.get(), Qt::Key_F6);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"O mês e ano da competência deve ser inserido."});
    EXPECT_EQ(QApplication::focusWidget(), edt("edtCompMes"));
    EXPECT_FALSE(painel("rctConfirmacao")->isVisible());
    edt("edtCompMes")->setText("02");
    // A plain F5 after the refused F6 must list only pending rows. The count of 4 shows the
    // refusal did not leave the screen in "all files" mode.
    ASSERT_TRUE(baixar(Qt::Key_F5));
    // Only the four pending files, not the received one.
    EXPECT_EQ(filho<QLabel>(tela.get(), "lblTotRegistros")->text(), "4");
    // "Não" returns the screen to its normal state.
    QTest::keyClick(tela.get(), Qt::Key_F5);
    ASSERT_TRUE(painel("rctConfirmacao")->isVisible());
    // N answers "Não" on the confirmation panel, which closes it without starting a run.
    QTest::keyClick(painel("rctConfirmacao"), Qt::Key_N, Qt::NoModifier);
    EXPECT_FALSE(painel("rctConfirmacao")->isVisible());
    // After "Não", the middle area and the search action are usable again.
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    EXPECT_TRUE(tela->actConsultar->isEnabled());
}

TEST_F(ArquivosConsultar, OpcoesF7SalvaEF10MostraNoGerenciador)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    grade()->setFocus();
    // Row 1 is SPED FISCAL, given the kind order set in SetUp.
    grade()->setCurrentIndex(grade()->model()->index(1, 0)); // SPED FISCAL
    // Return on a row opens the options panel, which disables the middle area and the search and
    // enables only the save and show actions.
    QTest::keyClick(grade(), Qt::Key_Return);
    ASSERT_TRUE(painel("rctOpcoes")->isVisible());
    EXPECT_FALSE(painel("rctMid")->isEnabled());
    EXPECT_FALSE(tela->actConsultar->isEnabled());
    EXPECT_TRUE(tela->actSalvar->isEnabled() && tela->actAbrirLocalArquivo->isEnabled());
    // Not saved yet: F10 finds nothing.
    QTest::keyClick(tela.get(), Qt::Key_F10);
    // F10 before any save finds no file on disk and shows this message.
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Arquivo não encontrado, baixe novamente."});
    bool fim = false;
    // The slot is connected before F7, so a quick finish still sets fim.
    QObject::connect(tela.get(), &TfrmArquivosConsultar::acaoConcluida, [&fim] { fim = true; });
    QTest::keyClick(tela.get(), Qt::Key_F7);
    ASSERT_TRUE(esperar([&] { return fim; }));
    // F7 saves only the selected row, so only row 1 turns "SIM" and only kind 6 is received.
    EXPECT_EQ(col("Baixado"), QStringList({"NÃO", "SIM", "NÃO", "NÃO", "NÃO"}));
    EXPECT_EQ(recebidos(), "6");
    const QString arquivo = pastaComplaince() + "/SPED_FISCAL_202502.txt";
    // The saved file exists and is not empty.
    EXPECT_TRUE(QFileInfo(arquivo).size() > 0);
    QTest::keyClick(tela.get(), Qt::Key_F10);
    // The file selected in the file manager, or its folder opened where there is none to ask.
    ASSERT_EQ(desktop.size(), 1);
    EXPECT_TRUE(desktop[0] == "selecionar " + arquivo || desktop[0] == "abrir " + pastaComplaince())
        << desktop[0].toStdString();
    // Esc closes the options, not the screen.
    QTest::keyClick(tela.get(), Qt::Key_Escape);
    // The first Esc only closes the options; the screen stays open with search enabled and save
    // disabled.
    EXPECT_FALSE(painel("rctOpcoes")->isVisible());
    EXPECT_TRUE(tela->isVisible());
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    EXPECT_FALSE(tela->actSalvar->isEnabled());
    EXPECT_TRUE(tela->actConsultar->isEnabled());
    QTest::keyClick(tela.get(), Qt::Key_Escape);
    // The second Esc, with no panel open, closes the screen.
    EXPECT_FALSE(tela->isVisible());
}

// ---- pending files of all clients --------------------------------------------------------------------

class ArquivosPendAll : public AmbienteDemo
{
protected:
    void TearDown() override
    {
        // The screen is destroyed before the base teardown, so it does not outlive the environment
        // it was built on.
        tela.reset();
        AmbienteDemo::TearDown();
    }
    void abrir()
    {
        tela = std::make_unique<TfrmArquivosPendAll>();
        bool carregada = false;
        // Connected before show(), so a list loaded as soon as the screen appears is not missed.
        QObject::connect(tela.get(), &TfrmArquivosPendAll::listaCarregada,
                         [&carregada] { carregada = true; });
        tela->show();
        // Made the active window so key clicks and modal lookups refer to this screen.
        QApplication::setActiveWindow(tela.get());
        ASSERT_TRUE(esperar([&] { return carregada; }));
        // The loaded signal alone is not enough: the test also waits until the screen reports it
        // is no longer busy.
        ASSERT_TRUE(esperar([this] { return !tela->Ocupada(); }));
    }
    QTableView *grade() { return filho<QTableView>(tela.get(), "grdPesq"); }

    std::unique_ptr<TfrmArquivosPendAll> tela;
};

TEST_F(ArquivosPendAll, ListaOrdenadaComTresPeriodosSeguidosEPintura)
{
    // The auto parts store has its December files pending too: 2024/12, 2025/01, 2025/02.
    exec(QStringLiteral("update arquivos_xml_%1 set data_contador = null where tipo = '5' and competencia = "
                        "'2024/12' and tipo_binario = '3'")
             .arg(kAuto));
    // Opened after the update, so the list includes the auto parts store's 2024/12 period.
    abrir();
    EXPECT_EQ(filho<QLabel>(tela.get(), "lblTitulo")->text(),
              "Consulta de Arquivos pendentes - Outros arquivos");
    EXPECT_EQ(filho<QLabel>(tela.get(), "lblRodape")->text(), "Selecione um resultado para mais detalhes");
    QAbstractItemModel *m = grade()->model();
    ASSERT_EQ(m->columnCount(), 4);
    EXPECT_EQ(m->objectName(), "LinkGridPesq");
    const QStringList titulos = {"Razão", "Fantasia", "CNPJ", "Competência"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m->headerData(i, Qt::Horizontal).toString(), titulos[i]);
    QStringList linhas;
    // Each row is reduced to "CNPJ competência", from columns 2 and 3.
    for (int i = 0; i < m->rowCount(); ++i)
        linhas << m->index(i, 2).data().toString() + " " + m->index(i, 3).data().toString();
    // The office's clients by legal name (the bakery belongs to the other office).
    EXPECT_EQ(linhas, QStringList({kAuto + " 2024/12", kAuto + " 2025/01", kAuto + " 2025/02",
                                   kClinica + " 2025/01", kClinica + " 2025/02", kSuper + " 2025/01",
                                   kSuper + " 2025/02", "11357986000178 2025/02"}));
    // No sorting by header.
    grade()->horizontalHeader()->sectionClicked(3);
    // The first row still shows 2024/12, so the click did not reorder the list.
    EXPECT_EQ(m->index(0, 3).data().toString(), "2024/12");
    // Bold, black, centred, wrapped.
    auto *pintura = qobject_cast<TPinturaCentralizada *>(grade()->itemDelegate());
    ASSERT_NE(pintura, nullptr);
    QStyleOptionViewItem opcao;
    // initStyleOption fills the option for the cell as the delegate would paint it, without
    // drawing anything.
    pintura->initStyleOption(&opcao, m->index(0, 0));
    EXPECT_TRUE(opcao.font.bold());
    EXPECT_EQ(opcao.displayAlignment, Qt::AlignCenter);
    EXPECT_TRUE(opcao.features & QStyleOptionViewItem::WrapText);
    // 0xFF000000 is opaque black in Qt's ARGB form.
    EXPECT_EQ(opcao.palette.color(QPalette::Text), QColor(0xFF000000));
}

TEST_F(ArquivosPendAll, EnterAbreOsArquivosDoClienteEPeriodoSemEscolha)
{
    abrir();
    QAbstractItemModel *m = grade()->model();
    int linha = -1;
    // If the pair appeared twice, the last match would be used; the ASSERT below fails when there
    // is none.
    for (int i = 0; i < m->rowCount(); ++i)
        if (m->index(i, 2).data().toString() == kAuto && m->index(i, 3).data().toString() == "2025/02")
            linha = i;
    ASSERT_GE(linha, 0);
    bool pesquisaAberta = false;
    QTimer vigia;
    // Every 5 ms the timer checks for a client search dialog. If one opens, it is recorded and
    // closed, so the test fails instead of hanging on it.
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (qobject_cast<TfrmClientesPesq *>(QApplication::activeModalWidget())) {
            pesquisaAberta = true;
            QApplication::activeModalWidget()->close();
        }
    });
    vigia.start(5);
    QStringList visto;
    // Registered before Return, because the key click does not return until the opened modal
    // screen is closed.
    aoAbrir<TfrmArquivosConsultar>([&](TfrmArquivosConsultar *t) {
        visto << t->CnpjCliente() << t->findChild<QLineEdit *>("edtCompMes")->text()
              << t->findChild<QLineEdit *>("edtCompAno")->text()
              << t->findChild<QLabel *>("lblClientes")->text()
              << t->findChild<QLabel *>("lblTotRegistros")->text()
              << coluna(t->findChild<QTableView *>("grdPesq"), "Competência").join(",");
        // Closing the screen lets the key click return, with the captured values already in visto.
        t->reject();
    });
    grade()->setFocus();
    grade()->setCurrentIndex(m->index(linha, 0));
    // Return opens the client's other-files screen for that row's client and period, with no
    // client search in between.
    QTest::keyClick(grade(), Qt::Key_Return);
    vigia.stop();
    EXPECT_FALSE(pesquisaAberta);
    // Six values: CNPJ, month, year, client label, row total and the joined competência column.
    ASSERT_EQ(visto.size(), 6);
    EXPECT_EQ(visto[0], kAuto);
    EXPECT_EQ(visto[1], "02");
    EXPECT_EQ(visto[2], "2025");
    // The label ends with the legal name and the CNPJ of the chosen client.
    EXPECT_TRUE(visto[3].endsWith(" - AUTO PECAS CAPIXABA LTDA - " + kAuto)) << visto[3].toStdString();
    EXPECT_EQ(visto[4], "5");
    // All five rows listed belong to the chosen period, 2025/02.
    EXPECT_EQ(visto[5], "2025/02,2025/02,2025/02,2025/02,2025/02");
    // The pending-files screen is still open after the other-files screen closes.
    EXPECT_TRUE(tela->isVisible());
}

TEST_F(ArquivosPendAll, ListaVaziaEnterEDuploCliqueNadaFazem)
{
    // Set before abrir, so the list is loaded for this office and comes out empty.
    vgContador->Cnpj = QStringLiteral("99999999000191"); // an office without clients
    abrir();
    EXPECT_EQ(grade()->model()->rowCount(), 0);
    bool abriu = false;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        // Any modal widget other than this screen counts as a screen opened by mistake, and is
        // closed so the test cannot hang.
        if (QWidget *w = QApplication::activeModalWidget(); w && w != tela.get()) {
            abriu = true;
            w->close();
        }
    });
    vigia.start(5);
    grade()->setFocus();
    QTest::keyClick(grade(), Qt::Key_Return);
    // The select action is also triggered directly, besides Return on the grid.
    tela->actSelecionar->trigger();
    // The wait gives the 5 ms timer several chances to see a screen opened by either path.
    QTest::qWait(50);
    vigia.stop();
    EXPECT_FALSE(abriu);
    // No other-files screen was created as a child of this screen either.
    EXPECT_TRUE(tela->findChildren<TfrmArquivosConsultar *>().isEmpty());
    QTest::keyClick(tela.get(), Qt::Key_Escape);
    EXPECT_FALSE(tela->isVisible());
}

// ---- batch of all clients ----------------------------------------------------------------------------

class ArquivosCliAll : public AmbienteDemo
{
protected:
    void SetUp() override
    {
        AmbienteDemo::SetUp();
        // Returns early if the base setup failed, so no SQL runs on a broken environment.
        if (HasFatalFailure()) return;
        // Three clients: the auto parts store, one without a document table, the clinic. Their
        // pending documents of February moved to March.
        exec(QStringLiteral("update clientes set cnpj_contador = '%1' where cnpj in ('%2', '%3')")
                 .arg(kContador2, kSuper, QStringLiteral("11357986000178")));
        // After this delete, the office keeps only the auto parts store and the clinic, plus the
        // client added next.
        exec(QStringLiteral("delete from clientes where cnpj_contador = '%1' and cnpj not in ('%2', '%3')")
                 .arg(kContador, kAuto, kClinica));
        // This client has no document table of its own, so the batch has nothing of it to read.
        exec(QStringLiteral("insert into clientes (cnpj, cnpj_contador, razao, fantasia) values ('%1', '%2', "
                            "'BETA SEM TABELA LTDA', 'Beta')")
                 .arg(kSemTabela, kContador));
        // substr(competencia, 8) keeps whatever follows "YYYY/MM". So '2025/02' becomes '2025/03',
        // and a longer value keeps its suffix after the new month.
        for (const QString &cnpj : {kAuto, kClinica})
            exec(
                QStringLiteral("update arquivos_xml_%1 set competencia = '2025/03' || substr(competencia, 8) "
                               "where competencia like '2025/02%'")
                    .arg(cnpj));
        // Three clients of the office: the auto parts store, the clinic and the one without a
        // table.
        ASSERT_EQ(
            valor(QStringLiteral("select count(*) from clientes where cnpj_contador = '%1'").arg(kContador)),
            "3");
        pendentesAuto = pendentes(kAuto);
        pendentesClinica = pendentes(kClinica);
        // More than three auto rows are needed, because the cancel and close tests expect the
        // first client to still have rows past counters 2 and 4.
        ASSERT_GT(pendentesAuto, 3);
        ASSERT_GT(pendentesClinica, 0);
        // This snapshot lets each test show that the batch marked nothing as received.
        marcadasAntes = marcadas();
    }
    void TearDown() override
    {
        tela.reset();
        AmbienteDemo::TearDown();
    }

    // These are the rows the batch should take: not received, not of kinds 5 to 7, competência
    // 2025/03. If the query fails, valor returns a failure text whose toInt() is 0, and the
    // ASSERT_GT checks in SetUp fail.
    int pendentes(const QString &cnpj) const
    {
        return valor(
                   QStringLiteral("select count(*) from arquivos_xml_%1 where data_contador is null and tipo "
                                  "not in ('5','6','7') and competencia like '2025/03%'")
                       .arg(cnpj))
            .toInt();
    }
    // Gives the received counts of both tables as "auto/clinic", compared as text before and after
    // a run.
    QString marcadas() const
    {
        return valor(
            QStringLiteral("select (select count(*) from arquivos_xml_%1 where data_contador is not null) "
                           "|| '/' || (select count(*) from arquivos_xml_%2 where data_contador is not "
                           "null)")
                .arg(kAuto, kClinica));
    }

    void abrir()
    {
        // No wait here: this screen loads no list until F5 is pressed.
        tela = std::make_unique<TfrmArquivosCliAll>();
        tela->show();
        QApplication::setActiveWindow(tela.get());
    }
    QLineEdit *edt(const char *nome) { return filho<QLineEdit>(tela.get(), nome); }
    QProgressBar *barra(const char *nome) { return filho<QProgressBar>(tela.get(), nome); }
    QString texto(const char *nome) { return filho<QLabel>(tela.get(), nome)->text(); }

    // Month and year, F5 and "Sim"; true when the run ended.
    bool baixar(const QString &mes, const QString &ano)
    {
        edt("edtCompMes")->setText(mes);
        edt("edtCompAno")->setText(ano);
        bool fim = false;
        // Connected before F5, and removed on every return path, so the slot writing to the local
        // fim is not left connected after the helper returns.
        const auto c =
            QObject::connect(tela.get(), &TfrmArquivosCliAll::loteConcluido, [&fim] { fim = true; });
        QTest::keyClick(tela.get(), Qt::Key_F5);
        auto *confirmacao = filho<QWidget>(tela.get(), "rctConfirmacao");
        // A hidden confirmation panel means F5 was refused, for example for a missing month or
        // year, so no run can follow.
        if (!confirmacao->isVisible()) {
            QObject::disconnect(c);
            return false;
        }
        // S answers "Sim" on the confirmation panel.
        QTest::keyClick(confirmacao, Qt::Key_S, Qt::NoModifier);
        // A refused "Sim" starts no run.
        if (tela->Ocupada()) esperar([&] { return fim; }, 120000);
        // Even when no run started, the helper waits until the screen is idle again before it
        // returns.
        esperar([this] { return !tela->Ocupada(); });
        QObject::disconnect(c);
        // fim is true only when the batch-finished signal arrived while the slot was connected.
        return fim;
    }

    // A CNPJ with no document table, used for the client added in SetUp.
    static inline const QString kSemTabela = QStringLiteral("11444777000161");
    int pendentesAuto = 0, pendentesClinica = 0;
    QString marcadasAntes;
    std::unique_ptr<TfrmArquivosCliAll> tela;
};

TEST_F(ArquivosCliAll, ControlesETextos)
{
    TfrmArquivosCliAll t;
    const struct {
        const char *nome, *texto;
    } rotulos[] = {
        {"lblTitulo", "Arquivos de todos Clientes"},
        {"lblCompMes", "Competência Mês"},
        {"lblCompAno", "Competência Ano"},
        {"lblProcessoTitulo", "Processando arquivos"},
        {"lblClienteTitulo", "CLIENTE:"},
        {"lblProgressoTitulo", "PROGRESSO:"},
        {"lblParcialTitulo", "Progresso Cliente atual"},
        {"lblTotalTitulo", "Progresso total"},
        {"lblConfirmacaoTitulo", "Confirmação"},
        {"lblConfirmacaoTexto", "Esta operação pode  demorar caso a conexão com a internet esteja lenta."},
        {"lblConfirmacaoPergunta", "Confirmar execução?"}};
    for (const auto &r : rotulos)
        EXPECT_EQ(filho<QLabel>(&t, r.nome)->text(), QString::fromUtf8(r.texto)) << r.nome;
    EXPECT_EQ(filho<QPushButton>(&t, "rctBaixar")->text(), "F5 - Baixar registros");
    EXPECT_EQ(filho<QPushButton>(&t, "rctCancelar")->text(), "Cancelar");
    // Cancelar is disabled while no run is in progress.
    EXPECT_FALSE(filho<QPushButton>(&t, "rctCancelar")->isEnabled());
    EXPECT_EQ(filho<QLineEdit>(&t, "edtCompMes")->placeholderText(), "MM");
    EXPECT_EQ(filho<QLineEdit>(&t, "edtCompAno")->placeholderText(), "AAAA");
    EXPECT_EQ(t.actConsultarPendentes->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(t.actSair->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(filho<QWidget>(&t, "rctConfirmacao")->isHidden());
}

TEST_F(ArquivosCliAll, TresClientesUmSemTabelaNadaMarcadoBarrasEResumo)
{
    abrir();
    QStringList clientes;
    // Counter 1 is the first document of each client. The label is read through Sincronizar at
    // that moment, which gives one name per client with documents.
    tela->ObservadorLote = [&](int k, int) {
        if (k == 1) Sincronizar(tela.get(), [&] { clientes << texto("lblCliente"); });
    };
    // The month typed with one digit finds the rows of "/03".
    ASSERT_TRUE(baixar("3", "2025"));
    EXPECT_EQ(edt("edtCompMes")->text(), "03");
    EXPECT_EQ(clientes,
              QStringList({"AUTO PECAS CAPIXABA LTDA", "CLINICA VIDA PLENA SERVICOS MEDICOS LTDA"}));
    // The total bar counts all three clients, including the one without a table, and ends full.
    EXPECT_EQ(barra("pgbProgesso")->maximum(), 3);
    EXPECT_EQ(barra("pgbProgesso")->value(), 3);
    // The client bar shows the last client visited, the clinic, at its end.
    EXPECT_EQ(barra("pgbParcial")->maximum(), pendentesClinica);
    EXPECT_EQ(barra("pgbParcial")->value(), pendentesClinica);
    EXPECT_EQ(texto("lblProgresso"), QStringLiteral("Arquivo %1 de %1").arg(pendentesClinica));
    EXPECT_EQ(texto("lblCliente"), "CLINICA VIDA PLENA SERVICOS MEDICOS LTDA");
    // Only the two clients with documents count as visited.
    EXPECT_EQ(tela->Resultado().clientes, 2);
    EXPECT_EQ(tela->Resultado().linhasGravadas, pendentesAuto + pendentesClinica);
    EXPECT_TRUE(tela->Resultado().Completo());
    EXPECT_EQ(Mensagens::Exibidas(),
              QStringList{QStringLiteral(
                              "Lote concluído.\nClientes visitados: 2\nDocumentos gravados: %1"
                              "\nNenhum documento foi marcado como recebido: este lote só grava os arquivos.")
                              .arg(pendentesAuto + pendentesClinica)});
    // Nothing marked received; the files are in the archive; nothing for the client without a table.
    EXPECT_EQ(marcadas(), marcadasAntes);
    // At least one file under a 2025-03 folder for each of the client's pending documents.
    EXPECT_GE(arquivosEm(vgConfig.pathArq + "/" + kAuto).filter("2025-03/").size(), pendentesAuto);
    EXPECT_GE(arquivosEm(vgConfig.pathArq + "/" + kClinica).filter("2025-03/").size(), pendentesClinica);
    // Nothing is written for the client without a table; its folder does not even exist.
    EXPECT_TRUE(arquivosEm(vgConfig.pathArq + "/" + kSemTabela).isEmpty());
    // Back to idle.
    EXPECT_FALSE(filho<QPushButton>(tela.get(), "rctCancelar")->isEnabled());
    EXPECT_TRUE(filho<QPushButton>(tela.get(), "rctBaixar")->isEnabled());
    EXPECT_TRUE(filho<QWidget>(tela.get(), "rctMid")->isEnabled());
    EXPECT_TRUE(tela->actConsultarPendentes->isEnabled());
    // Running it again downloads the same documents again.
    Mensagens::LimparRegistro();
    ASSERT_TRUE(baixar("03", "2025"));
    // The same count again: the first run marked nothing, so the same documents are still pending.
    EXPECT_EQ(tela->Resultado().linhasGravadas, pendentesAuto + pendentesClinica);
}

TEST_F(ArquivosCliAll, CancelarNoSegundoDocumentoTerminaAntesDoTerceiro)
{
    abrir();
    QList<int> contadores;
    tela->ObservadorLote = [&](int k, int) {
        // In this batch the counters start at 1. The click on Cancelar runs through Sincronizar
        // when counter 2 is reported.
        contadores << k;
        if (k == 2)
            Sincronizar(tela.get(), [&] {
                EXPECT_TRUE(filho<QPushButton>(tela.get(), "rctCancelar")->isEnabled());
                QTest::mouseClick(filho<QPushButton>(tela.get(), "rctCancelar"), Qt::LeftButton);
            });
    };
    ASSERT_TRUE(baixar("03", "2025"));
    // The document with counter 2 is finished; the check before the third ends the client's loop,
    // and no further client is visited.
    EXPECT_EQ(contadores, QList<int>({1, 2}));
    // One client was visited and two documents written, and the result is flagged as interrupted.
    EXPECT_EQ(tela->Resultado().clientes, 1);
    EXPECT_EQ(tela->Resultado().linhasGravadas, 2);
    EXPECT_TRUE(tela->Resultado().interrompido);
    // The total bar stops at the first client.
    EXPECT_EQ(barra("pgbProgesso")->value(), 1);
    EXPECT_EQ(
        Mensagens::Exibidas(),
        QStringList{
            "Lote interrompido.\nClientes visitados: 1\nDocumentos gravados: 2\nNenhum documento foi marcado "
            "como recebido: este lote só grava os arquivos."});
    EXPECT_EQ(marcadas(), marcadasAntes);
    // The clinic was never reached, so no 2025-03 file of it exists.
    EXPECT_TRUE(arquivosEm(vgConfig.pathArq + "/" + kClinica).filter("2025-03/").isEmpty());
}

TEST_F(ArquivosCliAll, ArquivoSemPermissaoEncerraEDizOErro)
{
    // The clinic's folder in the archive is a file: nothing can be written under it.
    QFile bloqueio(vgConfig.pathArq + "/" + kClinica);
    // Creating an empty file at the clinic's folder path keeps any folder from being made there.
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    abrir();
    ASSERT_TRUE(baixar("03", "2025"));
    const TResultadoLote &r = tela->Resultado();
    EXPECT_TRUE(r.erro);
    // Both clients count as visited, but only the auto parts documents are written before the
    // error ends the run.
    EXPECT_EQ(r.clientes, 2);
    EXPECT_EQ(r.linhasGravadas, pendentesAuto);
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    const QString mensagem = Mensagens::Exibidas().first();
    // Only the prefix and the summary are checked; the error detail in between is not.
    EXPECT_TRUE(mensagem.startsWith("Lote encerrado por erro: Erro ao salvar arquivo. "))
        << mensagem.toStdString();
    EXPECT_TRUE(mensagem.endsWith(
        QStringLiteral("\nClientes visitados: 2\nDocumentos gravados: %1\nNenhum documento foi marcado como "
                       "recebido: este lote só grava os arquivos.")
            .arg(pendentesAuto)))
        << mensagem.toStdString();
    EXPECT_EQ(marcadas(), marcadasAntes);
    // After the error, the screen accepts F5 again.
    EXPECT_TRUE(tela->actConsultarPendentes->isEnabled());
}

TEST_F(ArquivosCliAll, RecusasEFecharDuranteOLote)
{
    abrir();
    const struct {
        const char *mes, *ano, *mensagem, *foco;
    } recusas[] = {{"", "2025", "O mês de competência deve ser informado", "edtCompMes"},
                   {"03", "", "O ano de competência deve ser informado", "edtCompAno"}};
    for (const auto &r : recusas) {
        Mensagens::LimparRegistro();
        // Each refusal leaves the confirmation panel hidden, so the helper returns false.
        EXPECT_FALSE(baixar(r.mes, r.ano));
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(r.mensagem)});
        EXPECT_EQ(QApplication::focusWidget(), edt(r.foco));
    }
    // "Não" goes back to idle.
    edt("edtCompMes")->setText("03");
    edt("edtCompAno")->setText("2025");
    QTest::keyClick(tela.get(), Qt::Key_F5);
    auto *confirmacao = filho<QWidget>(tela.get(), "rctConfirmacao");
    ASSERT_TRUE(confirmacao->isVisible());
    // While the confirmation is showing, the middle area is disabled.
    EXPECT_FALSE(filho<QWidget>(tela.get(), "rctMid")->isEnabled());
    QTest::keyClick(confirmacao, Qt::Key_N, Qt::NoModifier);
    EXPECT_FALSE(confirmacao->isVisible());
    EXPECT_TRUE(filho<QWidget>(tela.get(), "rctMid")->isEnabled());
    // An archive folder that does not exist is refused.
    const QString pasta = vgConfig.pathArq;
    // The archive root points to a folder that does not exist, so the run is refused with the
    // message below.
    vgConfig.pathArq = pasta + "/nao-existe";
    Mensagens::LimparRegistro();
    EXPECT_FALSE(baixar("03", "2025"));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Diretório para salvar os arquivos inválido."});
    // The refusal leaves the screen idle: Cancelar is disabled and F5 is available.
    EXPECT_FALSE(filho<QPushButton>(tela.get(), "rctCancelar")->isEnabled());
    EXPECT_TRUE(tela->actConsultarPendentes->isEnabled());
    // The root is restored before the last run, so that run can write.
    vgConfig.pathArq = pasta;
    // Closing during the run stops it at the next check point and waits for it.
    int ultimo = 0;
    tela->ObservadorLote = [&](int k, int) {
        ultimo = k;
        // A queued call makes reject run later on the screen's own event loop, not from inside the
        // observer call.
        if (k == 4) QMetaObject::invokeMethod(tela.get(), &QDialog::reject, Qt::QueuedConnection);
    };
    Mensagens::LimparRegistro();
    QTest::keyClick(tela.get(), Qt::Key_F5);
    QTest::keyClick(confirmacao, Qt::Key_S, Qt::NoModifier);
    // Up to 60 seconds for the screen to close; Ocupada false below shows the close waited for the
    // run to end.
    ASSERT_TRUE(esperar([this] { return !tela->isVisible(); }, 60000));
    EXPECT_FALSE(tela->Ocupada());
    // Stopped just before a check point (3, 8, 13...) of the first client, or, when the first
    // client's list was over before the request was seen, before the next client; silently.
    EXPECT_GE(ultimo, 4);
    // Check points 3, 8, 13 mean the last counter seen is 7, 12 and so on: for ultimo = 7, 7 - 2 =
    // 5, which divides by 5. The other case is that the first client's list ended, with ultimo =
    // pendentesAuto.
    EXPECT_TRUE((ultimo - 2) % 5 == 0 || ultimo == pendentesAuto) << ultimo;
    // A run stopped by closing shows no summary message.
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    EXPECT_EQ(marcadas(), marcadasAntes);
    // The clinic was not reached, so no 2025-03 file of it exists.
    EXPECT_TRUE(arquivosEm(vgConfig.pathArq + "/" + kClinica).filter("2025-03/").isEmpty());
}

TEST_F(ArquivosCliAll, FecharDuranteOLotePresoNumaTravaNaoEspera)
{
    abrir();
    // Past the first row, another session takes both client tables: the run soon waits behind
    // that lock (the next client's list, or a payload still to fetch).
    TravaTabelas trava(banco);
    RitmoLote ritmo;
    // travada makes the lock be taken only once, at the first counter.
    std::atomic<bool> travada{false};
    tela->ObservadorLote = [&](int k, int) {
        // Both client tables are locked from the other session while the run is past its first
        // row.
        if (k == 1 && !travada) travada = trava.Travar({"arquivos_xml_" + kAuto, "arquivos_xml_" + kClinica});
        ritmo.Linha();
    };
    edt("edtCompMes")->setText("03");
    edt("edtCompAno")->setText("2025");
    QTest::keyClick(tela.get(), Qt::Key_F5);
    QTest::keyClick(filho<QWidget>(tela.get(), "rctConfirmacao"), Qt::Key_S, Qt::NoModifier);
    fecharPresoNaTrava(tela.get(), ritmo, travada, trava);
    // Nothing was marked received, even though the run was cut off while waiting on the lock.
    EXPECT_EQ(marcadas(), marcadasAntes);
    // Whatever was written is whole under its name: no temporary file is left.
    for (const QString &f : arquivosEm(vgConfig.pathArq))
        EXPECT_FALSE(QFileInfo(f).fileName().startsWith('.')) << f.toStdString();
}

// ---- the home screen's entries ------------------------------------------------------------------------

TEST_F(ArquivosConsultar, EntradasDoInicioAbremAsTelas)
{
    // The home screen's entries are registered before the home screen is built.
    RegistrarTelasHome();
    TfrmHome home;
    home.show();
    const struct {
        const char *entrada, *classe;
    } casos[] = {{"popComp_Cli", "TfrmClientesPesq"},
                 {"popComp_All", "TfrmArquivosPendAll"},
                 {"popArq_BuscarLoteXML", "TfrmArquivosCliAll"}};
    for (const auto &c : casos) {
        QString aberta;
        // Each entry gets a poller registered before AbrirTela, because AbrirTela blocks while the
        // opened screen is modal. The poller tries every 10 ms up to 2000 times for the expected
        // class, then rejects that screen.
        std::function<void(int)> fechar = [&](int tentativas) {
            QTimer::singleShot(10, [&, tentativas] {
                QWidget *w = QApplication::activeModalWidget();
                const bool esperada =
                    w && QLatin1String(w->metaObject()->className()) == QLatin1String(c.classe);
                // Another modal widget, or none yet, means trying again with one try fewer.
                if (!esperada && tentativas > 0) return fechar(tentativas - 1);
                // When the tries run out, aberta stays empty and the check below reports the
                // entry.
                if (!esperada) return;
                // The class name is recorded before the screen is closed, so it can be compared
                // after AbrirTela returns.
                aberta = QString::fromLatin1(w->metaObject()->className());
                // The client search of the other-files screen: nothing chosen, the screen closes.
                static_cast<QDialog *>(w)->reject();
            });
        };
        fechar(2000);
        // AbrirTela must accept the entry name; the streamed name tells which entry was refused.
        ASSERT_TRUE(home.AbrirTela(QString::fromLatin1(c.entrada))) << c.entrada;
        EXPECT_EQ(aberta, QString::fromLatin1(c.classe)) << c.entrada;
    }
}

} // namespace
