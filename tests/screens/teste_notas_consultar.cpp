// Document query screen, offscreen, against a copy of the demonstration data on the test server:
// the client picked on show, the search with its checks and the gap warning, the grid, the row
// actions and the batch downloads with their progress, stop request and faults.
#include "app/uTelasHome.h"
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/nfe/uDactePdf.h"
#include "platform/nfe/uDanfePdf.h"
#include "platform/nfe/uNFe.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uArquivoLocal.h"
#include "repository/uContadores.h"
#include "repository/uCtrCobertura.h"
#include "screens/uCampoData.h"
#include "screens/uDialogosArquivo.h"
#include "screens/uFrmClientesPesq.h"
#include "screens/uFrmCobertura.h"
#include "screens/uFrmConferencia.h"
#include "screens/uFrmHome.h"
#include "screens/uFrmNotasConsultar.h"
#include "screens/uLinkGridTela.h"
#include "screens/uPinturaGrade.h"
#include "screens/uTrabalho.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uConsultaDemo.h"
#include "uLeitorPlanilha.h"
#include "uServidorPgTeste.h"
#include "uTesteQt.h"
#include "uTesteTelas.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using namespace DemoTela;

// The archive file of a row: base/CNPJ/kind folder/period/name.
QString arquivoDaLinha(const QString &cnpj, const QString &tipo, const QString &emissao,
                       const QString &competencia, const QString &nome)
{
    // Joins the archive root, the CNPJ, the folder PastaTipoDocumento picks for the kind and
    // issue, and a period folder, then the file name. The period keeps its first seven characters
    // with slashes turned to dashes, so " 2025/02 " and "2025/02/10" both give "2025-02". The
    // tests compare these paths with the files the screen writes, so this layout has to match the
    // screen's.
    return vgConfig.pathArq + "/" + cnpj + "/" + PastaTipoDocumento(tipo, emissao) + "/" +
           QString(competencia.trimmed().left(7)).replace('/', '-') + "/" + nome;
}

// The fixture adds to ConsultaDemo<TfrmNotasConsultar> lookups of the screen's children by object
// name, row selection by field value, a blocking F9 print, and checks of the rows marked received
// on the server against the files in the archive.
class NotasConsultar : public ConsultaDemo<TfrmNotasConsultar>
{
protected:
    // Both lookups pass tela.get() to filho, so they search only the screen the current test
    // opened, by objectName.
    TCampoData *data(const char *nome) { return filho<TCampoData>(tela.get(), nome); }
    QLabel *rotulo(const char *nome) { return filho<QLabel>(tela.get(), nome); }

    // Returns the texts of one column, picked by its header title, in the order the grid shows
    // them, so a header-click sort shows up in the list. grid defaults to the result grid;
    // "grdSaltoNum" gives the gap grid.
    QStringList coluna(const QString &titulo, const char *grid = "grdPesq")
    {
        return DemoTela::coluna(grade(grid), titulo);
    }

    // Puts the grid on the first row whose field campo reads texto.
    void selecionar(const QString &campo, const QString &texto)
    {
        // Searches the result dataset, not the grid's model, and then makes the same row number
        // current in the grid. This takes dataset row i to be grid row i.
        TDataSet *ds = tela->vfCdsPesquisa;
        const int col = ds->FieldIndex(campo);
        // An unknown field gives a negative index, and the ASSERT returns from the helper before
        // ValorEm is read with it.
        ASSERT_GE(col, 0) << campo.toStdString();
        for (int i = 0; i < ds->RecordCount(); ++i)
            if (ds->ValorEm(i, col).toString() == texto) {
                // The grid takes focus before the row is made current, so that key presses sent
                // afterwards (Return, F7 to F11) reach it with this row current.
                grade()->setFocus();
                grade()->setCurrentIndex(grade()->model()->index(i, 0));
                return;
            }
        // When no row matches, the test fails and the current row stays where it was.
        FAIL() << "linha não encontrada: " << campo.toStdString() << " = " << texto.toStdString();
    }
    QString campoAtual(const QString &campo)
    {
        // Reads a field of the grid's current row from the dataset, mapping the grid row to the
        // dataset row by number, as selecionar does.
        TDataSet *ds = tela->vfCdsPesquisa;
        return ds->ValorEm(grade()->currentIndex().row(), ds->FieldIndex(campo)).toString();
    }

    // F9 on the row shown, with the desktop's and the messages' records cleared first; true once the
    // screen's print (and any download before it) has ended.
    bool imprimir()
    {
        // Both records are cleared first, so the checks after F9 see only what this print opened
        // or showed.
        desktop.clear();
        Mensagens::LimparRegistro();
        // acaoConcluida sets fim. The connection is dropped before return because the lambda holds
        // a reference to this local flag, and a later emit would write to a dead variable.
        bool fim = false;
        const auto ligacao =
            QObject::connect(tela.get(), &TfrmNotasConsultar::acaoConcluida, [&fim] { fim = true; });
        QTest::keyClick(tela.get(), Qt::Key_F9);
        // esperar's result is passed on as it is, false if fim never came in time, so callers can
        // ASSERT on it.
        const bool terminou = esperar([&fim] { return fim; });
        QObject::disconnect(ligacao);
        return terminou;
    }

    // A row counts as received when data_contador is set. condicao is pasted into the SQL as
    // written, and the default "true" counts every marked row. For example, recebidas(kAuto,
    // "numero = '77'") counts the marked rows with that number.
    int recebidas(const QString &cnpj, const QString &condicao = QStringLiteral("true")) const
    {
        return valor(QStringLiteral(
                         "select count(*) from arquivos_xml_%1 where data_contador is not null and %2")
                         .arg(cnpj, condicao))
            .toInt();
    }

    // Every row marked received on the server has its file in the archive, and no temporary file
    // was left behind.
    void conferirMarcadasComArquivo(TConexao &c, const QString &cnpj, int *marcadas = nullptr)
    {
        // Takes the marked rows of February 2025, leaving out kinds 5, 6 and 7, which is the set
        // the F5 batches of these tests work on.
        TDataSet ds;
        ASSERT_TRUE(c.ExeSQLProvider(
            QStringLiteral(
                "select nome, tipo, emissao, competencia from arquivos_xml_%1 where data_contador is not "
                "null and tipo not in ('5','6','7') and competencia like '2025/02%'")
                .arg(cnpj),
            ds));
        // Each marked row must map, through arquivoDaLinha, to a file with content. A missing file
        // also has size 0, so both cases fail with the path.
        for (int i = 0; i < ds.RecordCount(); ++i) {
            const QString f = arquivoDaLinha(cnpj, ds.ValorEm(i, 1).toString(), ds.ValorEm(i, 2).toString(),
                                             ds.ValorEm(i, 3).toString(), ds.ValorEm(i, 0).toString());
            EXPECT_GT(QFileInfo(f).size(), 0) << "marcada sem arquivo: " << f.toStdString();
        }
        // The whole archive is walked with hidden files included, because a leading dot is how a
        // temporary file is recognised here.
        QDirIterator it(vgConfig.pathArq, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            EXPECT_FALSE(QFileInfo(f).fileName().startsWith('.'))
                << "temporário deixado: " << f.toStdString();
        }
        // marcadas is optional. When it is given, it receives the number of marked rows checked,
        // for the caller to compare with its own total.
        if (marcadas) *marcadas = ds.RecordCount();
    }
};

// ---- the screen and its entry ------------------------------------------------------------------------

TEST_F(NotasConsultar, EntradaDoInicioAbreATela)
{
    // The home entries are registered first, so that TfrmHome knows the key popArq_BuscarXML
    // before AbrirTela is asked for it.
    RegistrarTelasHome();
    ASSERT_TRUE(TfrmHome::TelaRegistrada(QStringLiteral("popArq_BuscarXML")));
    TfrmHome home;
    home.show();
    QString aberta;
    // The handler answers the client search as soon as it opens. It records the class of the
    // search's parent, which is the screen that asked for it.
    aoAbrirPesquisa([&aberta](TfrmClientesPesq *pesq) {
        aberta = QString::fromLatin1(pesq->parent()->metaObject()->className());
        pesq->reject(); // nothing chosen: the screen closes itself
    });
    ASSERT_TRUE(home.AbrirTela(QStringLiteral("popArq_BuscarXML")));
    // The search's parent being TfrmNotasConsultar shows that this entry opens that screen and
    // that the screen asks for a client when shown.
    EXPECT_EQ(aberta, QStringLiteral("TfrmNotasConsultar"));
}

TEST_F(NotasConsultar, ControlesTextosEColunas)
{
    // The screen is built but never shown, so the client search that comes with show does not run.
    // Only the initial state of the controls is read.
    TfrmNotasConsultar t;
    // Both sizes and texts are compared exactly.
    EXPECT_EQ(t.size(), QSize(1020, 700));
    // The keys the buttons announce are the screen's: F4 to F11 and Ctrl+P.
    EXPECT_EQ(ConferirDicasDeTecla(&t), 9);
    EXPECT_TRUE(filho<QLabel>(&t, "lblSaltoContato")->styleSheet().contains("bold"));

    // Item texts are compared exactly, trailing spaces and spelling included. Every list must
    // start with no item chosen (index -1); FiltrosDaPesquisa shows the search treats that as no
    // choice of kind.
    const struct {
        const char *nome;
        QStringList itens;
    } listas[] = {{"cbbTipoDoc", {"1 - NF-e", "2 - NFC-e", "3 - CT-e", "4 - Evendo de DF-e", "7 - NFS-e"}},
                  {"cbbStatus",
                   {"1 - Autorizado ", "2 - Cancelado ", "3 - Denegado ", "4 - Inutilizada",
                    "5 - Em digitação (NF Parcial)", "6 - Pendente para importar (NF-e Destinadas)",
                    "7 - Operação nao Realizada", "8 - Desconhecimento da Operação",
                    "9 - Removido a pedido do cliente"}},
                  {"cbbTipoMov", {"S - Saída ", "E - Entrada"}},
                  {"cbbTipoEmiss", {"P - Própria", "T - Terceiros"}},
                  {"cbbEscriturado", {"S - Sim", "N - Não"}}};
    for (const auto &l : listas) {
        auto *cbb = filho<QComboBox>(&t, l.nome);
        QStringList itens;
        for (int i = 0; i < cbb->count(); ++i)
            itens << cbb->itemText(i);
        EXPECT_EQ(itens, l.itens) << l.nome;
        EXPECT_EQ(cbb->currentIndex(), -1) << l.nome;
    }

    // Month and year boxes hold 2 and 4 characters, with "MM" and "AAAA" shown while they are
    // empty.
    const struct {
        const char *nome;
        int max;
        const char *prompt;
    } edits[] = {{"edtCompMes", 2, "MM"}, {"edtCompAno", 4, "AAAA"}};
    for (const auto &e : edits) {
        auto *w = filho<QLineEdit>(&t, e.nome);
        EXPECT_EQ(w->maxLength(), e.max) << e.nome;
        EXPECT_EQ(w->placeholderText(), QString::fromLatin1(e.prompt)) << e.nome;
    }
    // Only digits are taken by the text filters.
    for (const char *nome :
         {"edtCnpjEmit", "edtCnpjDest", "edtChave", "edtNumero", "edtCompMes", "edtCompAno"}) {
        // Typing "1a2/" leaves "12": the letter and the slash are dropped key by key, in the key
        // and number filters as well as in the dates of competência.
        auto *w = filho<QLineEdit>(&t, nome);
        w->setFocus();
        QTest::keyClicks(w, "1a2/");
        EXPECT_EQ(w->text(), QStringLiteral("12")) << nome;
    }
    // Both date fields start empty, the state that ValidacoesDaPesquisaEFoco's first case relies
    // on.
    EXPECT_TRUE(filho<TCampoData>(&t, "dedtDataIni")->Vazia());
    EXPECT_TRUE(filho<TCampoData>(&t, "dedtDataFim")->Vazia());

    // Headers are listed in display order with their set widths. Column 0 is the number and column
    // 3 the key; later tests reach both by index.
    const QList<QPair<QString, int>> colunas = {
        {"Número", 80},         {"Baixado", 60},      {"Competência", 100},
        {"Chave", 330},         {"Data Emissão", 95}, {"Modelo", 60},
        {"Status", 200},        {"Tipo", 70},         {"Cnpj Destinatário", 165},
        {"Escriturado", 80},    {"Emissão", 80},      {"Contingência", 100},
        {"Tempo conting.", 100}};
    auto *grid = filho<QTableView>(&t, "grdPesq");
    ASSERT_EQ(grid->model()->columnCount(), colunas.size());
    // Each column at its width, or wider when its header needs it ("Tempo conting."): no title is
    // cut.
    for (int i = 0; i < colunas.size(); ++i) {
        EXPECT_EQ(grid->model()->headerData(i, Qt::Horizontal).toString(), colunas[i].first);
        EXPECT_EQ(grid->columnWidth(i), qMax(colunas[i].second, grid->horizontalHeader()->sectionSizeHint(i)))
            << colunas[i].first.toStdString();
    }
    // The gap grid has five fixed columns, each at least 80 wide or as wide as its header needs.
    auto *salto = filho<QTableView>(&t, "grdSaltoNum");
    ASSERT_EQ(salto->model()->columnCount(), 5);
    const QStringList titulos = {"Modelo", "Serie", "Numero", "Até", "Faltantes"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(salto->model()->headerData(i, Qt::Horizontal).toString(), titulos[i]);
        EXPECT_EQ(salto->columnWidth(i), qMax(80, salto->horizontalHeader()->sectionSizeHint(i)));
    }
    // The two models carry distinct object names, so feeding the wrong dataset into a grid shows
    // up here.
    EXPECT_EQ(grid->model()->objectName(), QStringLiteral("LinkGridPesqCont"));
    EXPECT_EQ(salto->model()->objectName(), QStringLiteral("LinkGridSalto"));

    // Nine actions, checked against their keys. The batch, save, portal, print, file-manager and
    // summary keys used in the tests below are the ones bound here.
    const struct {
        QAction *acao;
        QKeySequence tecla;
    } acoes[] = {{t.actConsultar, Qt::Key_F4},
                 {t.actConsultarPendentes, Qt::Key_F5},
                 {t.actBaixarNovamente, Qt::Key_F6},
                 {t.actSalvar, Qt::Key_F7},
                 {t.actSefaz, Qt::Key_F8},
                 {t.actImprimir, Qt::Key_F9},
                 {t.actAbrirLocalArquivo, Qt::Key_F10},
                 {t.actResumo, Qt::Key_F11},
                 {t.actSair, Qt::Key_Escape}};
    for (const auto &a : acoes)
        EXPECT_EQ(a.acao->shortcut(), a.tecla) << a.acao->objectName().toStdString();
    // Every overlay panel starts hidden and the progress bar starts at 0. The tests below bring
    // the panels up only through actions and keys.
    for (const char *p :
         {"rctWait", "rctOpcoes", "rctProgresso", "rctConfirmacao", "rctResumo", "rctSaltoNum"})
        EXPECT_TRUE(filho<QWidget>(&t, p)->isHidden()) << p;
    EXPECT_EQ(filho<QProgressBar>(&t, "pgbProgesso")->value(), 0);
}

// ---- the client ---------------------------------------------------------------------------------------

TEST_F(NotasConsultar, SemClienteEscolhidoATelaFecha)
{
    // Esc in the client search ends it with no choice made.
    aoAbrirPesquisa([](TfrmClientesPesq *pesq) { QTest::keyClick(pesq, Qt::Key_Escape); });
    // The screen is created after the handler is set, because showing it is what opens the client
    // search.
    tela = std::make_unique<TfrmNotasConsultar>();
    tela->show();
    // The screen is made the active window so that focus and key events behave as they do for the
    // window in use.
    QApplication::setActiveWindow(tela.get());
    ASSERT_TRUE(esperar([this] { return !tela->isVisible(); }));
    // Closing for lack of a client is silent: the result is Rejected and no message is shown.
    EXPECT_EQ(tela->result(), QDialog::Rejected);
    EXPECT_FALSE(tela->ClientePronto());
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}

TEST_F(NotasConsultar, ListaDeClientesVaziaAvisaEFecha)
{
    vgContador->Cnpj = QStringLiteral("99999999000191"); // an office without clients
    // accept on an empty list leaves no client chosen. The screen shows exactly one message and
    // then closes.
    aoAbrirPesquisa([](TfrmClientesPesq *pesq) { pesq->accept(); });
    tela = std::make_unique<TfrmNotasConsultar>();
    tela->show();
    ASSERT_TRUE(esperar([this] { return !tela->isVisible(); }));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Nenhum cliente definido para este contador."});
    EXPECT_FALSE(tela->ClientePronto());
}

TEST_F(NotasConsultar, ClienteEscolhidoColunaNfIdEPastas)
{
    // nf_id is dropped before the client is opened. The count below finds it again, so choosing
    // the client adds the column when it is missing.
    exec(QStringLiteral("alter table arquivos_xml_%1 drop column nf_id").arg(kAuto));
    abrir(kAuto);
    EXPECT_EQ(rotulo("lblContador")->text(), QStringLiteral("1 - EXATA CONTABILIDADE E ASSESSORIA LTDA"));
    // The client label joins the id, the name and the CNPJ with " - ". The id is read from the
    // server rather than fixed.
    const QString id = valor(QStringLiteral("select id from clientes where cnpj = '%1'").arg(kAuto));
    EXPECT_EQ(rotulo("lblClientes")->text(), id + QStringLiteral(" - AUTO PECAS CAPIXABA LTDA - ") + kAuto);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from information_schema.columns where table_name = "
                                   "'arquivos_xml_%1' and column_name = 'nf_id'")
                        .arg(kAuto)),
              "1");
    // All seven folders under the client's CNPJ must exist right after the choice, before anything
    // is downloaded.
    for (const char *p : {"TERCEIROS", "NFE", "NFCE", "CTE", "EVENTOS", "COMPLAINCE", "NFSE"})
        EXPECT_TRUE(QFileInfo(vgConfig.pathArq + "/" + kAuto + "/" + p).isDir()) << p;
    // Focus lands on the month of competência, and the filter panel is usable at once.
    EXPECT_TRUE(edt("edtCompMes")->hasFocus());
    EXPECT_TRUE(painel("rctMid")->isEnabled());
}

TEST_F(NotasConsultar, UsuarioSemContador)
{
    // With staff access and no accountant, the counter label shows the fixed text instead of a
    // name.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    abrir(kAuto);
    EXPECT_EQ(rotulo("lblContador")->text(), QStringLiteral("CONTADOR NÃO INFORMADO"));
}

// ---- the search ---------------------------------------------------------------------------------------

TEST_F(NotasConsultar, ValidacoesDaPesquisaEFoco)
{
    abrir(kAuto);
    // limite is 1 January five years back; in 2025 that is 2020-01-01. It is the oldest start date
    // taken, and the day before is refused.
    const int ano = QDate::currentDate().year();
    const QDate limite(ano - 5, 1, 1);
    // Each case sets both dates and all four text filters from scratch. It names the one message
    // expected (null when the search must run) and the widget that must hold focus afterwards.
    const struct {
        QDate ini, fim;
        const char *mes, *ano, *chave, *numero;
        const char *mensagem; // null: the search runs
        const char *foco;
    } casos[] = {
        {{}, {}, "", "", "", "", "Insira um período/competência para pesquisa", "edtCompMes"},
        {limite, {}, "", "", "", "", "Insira um período/competência para pesquisa", "edtCompMes"},
        {QDate(2025, 2, 1), QDate(2025, 1, 31), "", "", "", "",
         "A data final não pode ser menor que a inicial.", "dedtDataIni"},
        {limite.addDays(-1), QDate::currentDate(), "", "", "", "",
         "A data inicial deve ser superior a 5 anos.", "dedtDataIni"},
        {limite, QDate::currentDate(), "", "", "", "", nullptr, "grdPesq"},
        {limite, QDate::currentDate(), "", "2025", "", "", "O mês de competência deve ser informado",
         "edtCompMes"},
        {{}, {}, "", "2025", "", "", "O mês de competência deve ser informado", "edtCompMes"},
        {{}, {}, "01", "", "", "", "O ano de competência deve ser informado", "edtCompAno"},
        {{}, {}, "", "", "32250119638524000130550010000015441000000010", "", nullptr, "grdPesq"},
        {{}, {}, "", "", "", "1544", nullptr, "grdPesq"},
        {{}, {}, "01", "2025", "", "", nullptr, "grdPesq"},
        {{}, {}, "13", "2025", "", "", "Mês inválido", "edtCompMes"},
        {{}, {}, "00", "2025", "", "", "Mês inválido", "edtCompMes"},
    };
    // From the cases: a start date with no end counts as no period. A key or a number alone needs
    // no period. A month without a year, or a year without a month, is refused, and so are months
    // 00 and 13.
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.mensagem ? c.mensagem : "pesquisa") + " / " +
                     c.ini.toString().toStdString());
        if (painel("rctSaltoNum")->isVisible()) {
            // Back from a gap warning as a staff user would: the filters take input again.
            vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
            QTest::keyClick(tela.get(), Qt::Key_Escape);
            vgConfig.tipoAcesso = TTipoAcesso::tpContador;
        }
        // The filters must take input before each case is typed. The gap warning left by an
        // earlier successful case is not allowed to lock them.
        ASSERT_TRUE(painel("rctMid")->isEnabled());
        data("dedtDataIni")->SetData(c.ini);
        data("dedtDataFim")->SetData(c.fim);
        edt("edtCompMes")->setText(QLatin1String(c.mes));
        edt("edtCompAno")->setText(QLatin1String(c.ano));
        edt("edtChave")->setText(QLatin1String(c.chave));
        edt("edtNumero")->setText(QLatin1String(c.numero));
        // The record is cleared for each case, so a case sees only its own message.
        Mensagens::LimparRegistro();
        // consultar reports whether the search ran, false when a check refused it.
        const bool rodou = consultar();
        if (c.mensagem) {
            EXPECT_FALSE(rodou);
            EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)});
        } else {
            EXPECT_TRUE(rodou);
            EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << Mensagens::Exibidas().join('|').toStdString();
        }
        // Focus is checked in both outcomes: a refused filter gets it, and a search that ran
        // leaves it on grdPesq.
        QWidget *foco = filho<QWidget>(tela.get(), c.foco);
        EXPECT_TRUE(foco->hasFocus())
            << c.foco << " / "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    }
}

TEST_F(NotasConsultar, DataDigitadaInvalidaEDitaComoTal)
{
    abrir(kAuto);
    // The dates are typed into the fields' own edits, not set with SetData. Then 31/02 and the
    // incomplete "01/0" are refused as typed, and the message names the wrong end.
    const struct {
        const char *ini, *fim, *mensagem, *foco;
    } casos[] = {{"31/02/2025", "28/02/2025", "Data inicial inválida", "dedtDataIni"},
                 {"01/02/2025", "31/02/2025", "Data final inválida", "dedtDataFim"},
                 {"01/0", "", "Data inicial inválida", "dedtDataIni"}};
    for (const auto &c : casos) {
        data("dedtDataIni")->Edit()->setText(QLatin1String(c.ini));
        data("dedtDataFim")->Edit()->setText(QLatin1String(c.fim));
        Mensagens::LimparRegistro();
        EXPECT_FALSE(consultar()) << c.ini;
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)}) << c.ini;
        // Focus may sit on the date field itself or on its inner edit, so either one passes.
        EXPECT_TRUE(filho<QWidget>(tela.get(), c.foco)->isAncestorOf(QApplication::focusWidget()) ||
                    filho<QWidget>(tela.get(), c.foco) == QApplication::focusWidget())
            << c.foco;
    }
}

TEST_F(NotasConsultar, FiltrosDaPesquisa)
{
    abrir(kAuto);
    // Only a number: the period is not required.
    edt("edtNumero")->setText("1544");
    ASSERT_TRUE(consultar());
    EXPECT_EQ(coluna("Número"), QStringList({"1544"}));
    edt("edtNumero")->clear();
    // A period with the lists: own NF-e only.
    auto *tipo = filho<QComboBox>(tela.get(), "cbbTipoDoc");
    auto *emissao = filho<QComboBox>(tela.get(), "cbbTipoEmiss");
    tipo->setCurrentIndex(0);
    emissao->setCurrentIndex(0);
    ASSERT_TRUE(consultarCompetencia("12", "2024"));
    // The values are compared as sets, so every listed row must read NF-e and Própria, however
    // many rows there are.
    const QStringList tipos = coluna("Tipo"), emissoes = coluna("Emissão");
    EXPECT_EQ(QSet<QString>(tipos.begin(), tipos.end()), QSet<QString>({"NF-e"}));
    EXPECT_EQ(QSet<QString>(emissoes.begin(), emissoes.end()), QSet<QString>({"Própria"}));
    // The total label must equal the server's count for kind 1, own issue, in December 2024.
    EXPECT_EQ(
        rotulo("lblTotRegistros")->text(),
        valor(QStringLiteral("select count(*) from arquivos_xml_%1 where tipo = '1' and emissao = 'P' and "
                             "competencia like '2024/12%'")
                  .arg(kAuto)));
    // The "X" clears a list: every kind but other files again.
    QTest::mouseClick(filho<QPushButton>(tela.get(), "rctClearDoc"), Qt::LeftButton);
    QTest::mouseClick(filho<QPushButton>(tela.get(), "rctClearEmissao"), Qt::LeftButton);
    EXPECT_EQ(tipo->currentIndex(), -1);
    // With both lists cleared, the total matches every row of the period except kinds 5, 6 and 7.
    ASSERT_TRUE(consultar());
    EXPECT_EQ(rotulo("lblTotRegistros")->text(),
              valor(QStringLiteral("select count(*) from arquivos_xml_%1 where tipo not in ('5','6','7') and "
                                   "competencia like '2024/12%'")
                        .arg(kAuto)));
    // The elapsed time reads as four colon-separated groups, the last with two or three digits,
    // for example "00:00:01:234".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{2,3}$"))
                    .match(rotulo("lblTempoDecorrido")->text())
                    .hasMatch())
        << rotulo("lblTempoDecorrido")->text().toStdString();
}

TEST_F(NotasConsultar, CompetenciaDeUmDigitoAchaOMesComZero)
{
    // Two March 2025 rows are added, numbered 900 and 901, so the month has known rows to find.
    for (int i = 0; i < 2; ++i)
        exec(QStringLiteral(
                 "insert into arquivos_xml_%1 (tipo, emissao, modelo, serie, numero, nome, competencia, "
                 "data_emi) values ('1', 'T', '55', '9', '%2', 'marco%2.xml', '2025/03', '10/03/2025')")
                 .arg(kAuto)
                 .arg(900 + i));
    abrir(kAuto);
    // A month of "3" is padded to "03" in the field and finds the rows stored as "2025/03".
    ASSERT_TRUE(consultarCompetencia("3", "2025"));
    EXPECT_EQ(coluna("Competência"), QStringList({"2025/03", "2025/03"}));
    EXPECT_EQ(edt("edtCompMes")->text(), QStringLiteral("03"));
}

TEST_F(NotasConsultar, SaltoDeNumeracaoMostraOAviso)
{
    abrir(kAuto);
    // January: one number of series 1 was never issued.
    ASSERT_TRUE(consultarCompetencia("01", "2025"));
    // The gap panel comes up from the search alone, with no extra key.
    EXPECT_TRUE(painel("rctSaltoNum")->isVisible());
    // The warning does not lock the filters: another search can be typed at once.
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    // January's only gap line is for model 55, series 1.
    EXPECT_EQ(coluna("Modelo", "grdSaltoNum"), QStringList({"55"}));
    EXPECT_EQ(coluna("Serie", "grdSaltoNum"), QStringList({"1"}));
    const QStringList numeros = coluna("Número");
    // Whatever number N the gap grid names is absent from the result, while N - 1 is listed. This
    // places the gap right after an issued number.
    const QString faltante = coluna("Numero", "grdSaltoNum").value(0);
    EXPECT_FALSE(numeros.contains(faltante));
    EXPECT_TRUE(numeros.contains(QString::number(faltante.toInt() - 1)));
    // The panel's total counts the missing notes: one here.
    EXPECT_EQ(rotulo("lblTotNotasSalto")->text(), QStringLiteral("Total de notas: 1"));
    // The result total still counts every listed row, the gap aside.
    EXPECT_EQ(rotulo("lblTotRegistros")->text(), QString::number(numeros.size()));
    // With the warning up, every action stays on, row actions included.
    for (QAction *a : tela->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    // A staff user goes back to the list with Esc; the row actions stay off until the next search.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    QTest::keyClick(tela.get(), Qt::Key_Escape);
    EXPECT_FALSE(painel("rctSaltoNum")->isVisible());
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    EXPECT_TRUE(tela->isVisible());
    EXPECT_TRUE(tela->actSair->isEnabled());
    EXPECT_TRUE(tela->actConsultar->isEnabled());
    // After the staff Esc, exit and search are on, but the row actions stay off until a new
    // search.
    for (QAction *a :
         {tela->actSalvar, tela->actSefaz, tela->actImprimir, tela->actAbrirLocalArquivo, tela->actResumo})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

    // November has no gap: no warning, the filters stay usable.
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    // November has no gap. No warning comes up, and focus goes to the result grid.
    ASSERT_TRUE(consultarCompetencia("11", "2024"));
    EXPECT_FALSE(painel("rctSaltoNum")->isVisible());
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    EXPECT_TRUE(grade()->hasFocus());

    // February: the warning again; the accountant's Esc puts it away, and only a second Esc, with
    // no panel up, leaves the screen.
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    ASSERT_TRUE(painel("rctSaltoNum")->isVisible());
    QTest::keyClick(tela.get(), Qt::Key_Escape);
    EXPECT_FALSE(painel("rctSaltoNum")->isVisible());
    EXPECT_TRUE(tela->isVisible());
    QTest::keyClick(tela.get(), Qt::Key_Escape);
    EXPECT_FALSE(tela->isVisible());
}

TEST_F(NotasConsultar, NotasDeTerceirosNaoFormamGrupos)
{
    abrir(kAuto);
    // Index 1 of the issue list is "T - Terceiros".
    filho<QComboBox>(tela.get(), "cbbTipoEmiss")->setCurrentIndex(1); // third parties, with numbers far apart
    ASSERT_TRUE(consultarCompetencia("01", "2025"));
    EXPECT_GT(coluna("Número").size(), 1);
    EXPECT_FALSE(painel("rctSaltoNum")->isVisible());
    // vfCdsModelo_serie stays empty, so third-party numbers are never grouped into series and
    // raise no warning however far apart they are.
    EXPECT_EQ(tela->vfCdsModelo_serie->RecordCount(), 0);
}

// ---- the grid --------------------------------------------------------------------------------------------

TEST_F(NotasConsultar, PinturaDasCelulas)
{
    abrir(kSuper);
    ASSERT_TRUE(consultarCompetencia("01", "2025"));
    auto *grid = grade();
    // The result grid's delegate must be TPinturaNotas. Its initStyleOption is called directly to
    // read the font and colour a cell would get, without painting.
    auto *pintura = qobject_cast<TPinturaNotas *>(grid->itemDelegate());
    ASSERT_NE(pintura, nullptr);
    // Opaque ARGB values for green, red and black.
    const QColor verde(0xFF008000), vermelho(0xFFFF0000), preto(0xFF000000);
    // (header, text, colour)
    const struct {
        const char *titulo, *texto;
        QColor cor;
    } casos[] = {{"Baixado", "SIM", verde},         {"Baixado", "NÃO", vermelho},
                 {"Escriturado", "SIM", verde},     {"Escriturado", "NÃO", vermelho},
                 {"Contingência", "SIM", vermelho}, {"Contingência", "NÃO", preto},
                 {"Número", "SIM", preto},          {"Status", "Autorizado", preto}};
    QAbstractItemModel *m = grid->model();
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.titulo) + " " + c.texto);
        int col = -1;
        for (int j = 0; j < m->columnCount(); ++j)
            if (m->headerData(j, Qt::Horizontal).toString() == QString::fromUtf8(c.titulo)) col = j;
        ASSERT_GE(col, 0);
        int linha = -1;
        // The first row whose cell reads the text is used. For Número the text is not looked for,
        // so row 0 is taken.
        for (int i = 0; i < m->rowCount() && linha < 0; ++i)
            if (c.titulo == std::string("Número") ||
                m->index(i, col).data().toString() == QString::fromUtf8(c.texto))
                linha = i;
        ASSERT_GE(linha, 0) << "sem linha com o texto";
        QStyleOptionViewItem opcao;
        pintura->initStyleOption(&opcao, m->index(linha, col));
        // Every case expects bold type, whatever the column or the colour.
        EXPECT_TRUE(opcao.font.bold());
        EXPECT_EQ(opcao.palette.color(QPalette::Text), c.titulo == std::string("Número") ? preto : c.cor);
    }
    // The gap grid is painted by the same rule.
    EXPECT_NE(qobject_cast<TPinturaNotas *>(grade("grdSaltoNum")->itemDelegate()), nullptr);
}

TEST_F(NotasConsultar, OrdenacaoPeloCabecalhoNasDuasGrades)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    ASSERT_TRUE(painel("rctSaltoNum")->isVisible());
    // As fetched: ascending by the number's value.
    QList<int> antes;
    for (const QString &s : coluna("Número"))
        antes << s.toInt();
    ASSERT_TRUE(std::is_sorted(antes.begin(), antes.end()));
    // A click sorts by the column as the list holds it (the number is a text), a second click
    // reverses the order.
    auto *cab = grade()->horizontalHeader();
    // The click lands 5 px into the section, away from its border, so it hits the header and not
    // the resize handle.
    QTest::mouseClick(cab->viewport(), Qt::LeftButton, {}, QPoint(cab->sectionViewportPosition(0) + 5, 5));
    const QStringList crescente = coluna("Número");
    // Ascending here means text order, so "10" comes before "9"; is_sorted on QString checks
    // exactly that.
    EXPECT_TRUE(std::is_sorted(crescente.begin(), crescente.end()));
    QTest::mouseClick(cab->viewport(), Qt::LeftButton, {}, QPoint(cab->sectionViewportPosition(0) + 5, 5));
    const QStringList decrescente = coluna("Número");
    EXPECT_TRUE(std::is_sorted(decrescente.rbegin(), decrescente.rend()));
    EXPECT_NE(crescente, decrescente);
    // The first click on another column sorts it ascending.
    QTest::mouseClick(cab->viewport(), Qt::LeftButton, {}, QPoint(cab->sectionViewportPosition(1) + 5, 5));
    const QStringList baixado = coluna("Baixado");
    EXPECT_TRUE(std::is_sorted(baixado.begin(), baixado.end()));

    // Renumbering 1578 of series 1 to 1600 opens further gaps, so the gap grid gets the two or
    // more lines that the sort needs.
    exec(QStringLiteral("update arquivos_xml_%1 set numero = '1600' where numero = '1578' and serie = '1'")
             .arg(kAuto));
    ASSERT_TRUE(consultar());
    ASSERT_GE(coluna("Numero", "grdSaltoNum").size(), 2);
    auto *cabSalto = grade("grdSaltoNum")->horizontalHeader();
    // Two clicks on the gap grid's Numero header sort it descending. The values are checked as
    // integers.
    QTest::mouseClick(cabSalto->viewport(), Qt::LeftButton, {},
                      QPoint(cabSalto->sectionViewportPosition(2) + 5, 5));
    QTest::mouseClick(cabSalto->viewport(), Qt::LeftButton, {},
                      QPoint(cabSalto->sectionViewportPosition(2) + 5, 5));
    QList<int> saltos;
    for (const QString &s : coluna("Numero", "grdSaltoNum"))
        saltos << s.toInt();
    EXPECT_TRUE(std::is_sorted(saltos.rbegin(), saltos.rend())) << saltos.size();
}

TEST_F(NotasConsultar, ChaveEditavelSoParaCopiarNadaGuardado)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("11", "2024"));
    QAbstractItemModel *m = grade()->model();
    // Column 3 is the key and column 0 the number, as laid out in ControlesTextosEColunas.
    const QModelIndex chave = m->index(0, 3);
    const QModelIndex numero = m->index(0, 0);
    const QString original = chave.data().toString();
    // The signal is emitted directly, so only what the screen connected to doubleClicked runs, not
    // a mouse gesture.
    emit grade()->doubleClicked(chave);
    EXPECT_TRUE(m->flags(chave) & Qt::ItemIsEditable);
    auto *editor = qobject_cast<QLineEdit *>(grade()->indexWidget(chave));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), original);
    // The editor shows the full key but is read-only, so its text can be selected and copied but
    // not changed.
    EXPECT_TRUE(editor->isReadOnly());
    // Whatever reaches the model is dropped.
    EXPECT_FALSE(m->setData(chave, QStringLiteral("123")));
    // Return closes the editor without opening the row's options, which Return on the grid
    // otherwise does.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(chave.data().toString(), original);
    EXPECT_FALSE(painel("rctOpcoes")->isVisible());
    // A double click on another column takes editability off the key again.
    emit grade()->doubleClicked(numero);
    EXPECT_FALSE(m->flags(chave) & Qt::ItemIsEditable);
}

TEST_F(NotasConsultar, EnterAbreAsOpcoesDaLinha)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("11", "2024"));
    grade()->setFocus();
    // Return on the grid opens the row's options, locks the filters and turns on whole-row
    // selection.
    QTest::keyClick(grade(), Qt::Key_Return);
    EXPECT_TRUE(painel("rctOpcoes")->isVisible());
    EXPECT_FALSE(painel("rctMid")->isEnabled());
    EXPECT_EQ(grade()->selectionBehavior(), QAbstractItemView::SelectRows);
    for (QAction *a : {tela->actSair, tela->actSalvar, tela->actSefaz, tela->actImprimir,
                       tela->actAbrirLocalArquivo, tela->actResumo})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // The search and batch actions are off while the options are up. Exit and the row actions stay
    // on.
    for (QAction *a : {tela->actConsultar, tela->actConsultarPendentes, tela->actBaixarNovamente})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

    // A staff user's "X" closes the panel and keeps the screen.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    QTest::mouseClick(filho<QPushButton>(tela.get(), "rctFecharOpcoes"), Qt::LeftButton);
    EXPECT_FALSE(painel("rctOpcoes")->isVisible());
    EXPECT_TRUE(tela->isVisible());
    // Closing the panel puts selection back to single cells.
    EXPECT_EQ(grade()->selectionBehavior(), QAbstractItemView::SelectItems);
    // The accountant's Esc closes the panel too, and only it: the list stays; a second Esc, with
    // no panel up, leaves the screen.
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    ASSERT_TRUE(consultar());
    const int linhas = grade()->model()->rowCount();
    grade()->setFocus();
    QTest::keyClick(grade(), Qt::Key_Return);
    ASSERT_TRUE(painel("rctOpcoes")->isVisible());
    QTest::keyClick(tela.get(), Qt::Key_Escape);
    EXPECT_FALSE(painel("rctOpcoes")->isVisible());
    EXPECT_TRUE(tela->isVisible());
    // The list keeps every row after the panel closes; no new search ran.
    EXPECT_EQ(grade()->model()->rowCount(), linhas);
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    QTest::keyClick(tela.get(), Qt::Key_Escape);
    EXPECT_FALSE(tela->isVisible());
}

TEST_F(NotasConsultar, PaineisNuncaSeEmpilhamEFecharUmSoFechaEle)
{
    abrir(kAuto);
    // January has a numbering gap: its warning comes up over the list.
    ASSERT_TRUE(consultarCompetencia("01", "2025"));
    ASSERT_TRUE(painel("rctSaltoNum")->isVisible());
    const int linhas = grade()->model()->rowCount();
    // The row's options take the warning's place.
    grade()->setFocus();
    // Row 0 is made current so that Return has a row to open.
    grade()->setCurrentIndex(grade()->model()->index(0, 0));
    QTest::keyClick(grade(), Qt::Key_Return);
    EXPECT_TRUE(painel("rctOpcoes")->isVisible());
    EXPECT_FALSE(painel("rctSaltoNum")->isVisible());
    // The financial summary takes the options' place; its "X" closes it alone.
    tela->actResumo->trigger();
    if (painel("rctResumo")->isVisible()) {
        EXPECT_FALSE(painel("rctOpcoes")->isVisible());
        QTest::mouseClick(filho<QPushButton>(tela.get(), "rctFecharResumo"), Qt::LeftButton);
        EXPECT_FALSE(painel("rctResumo")->isVisible());
    } else {
        // A row whose amounts do not convert keeps its options up, with the message.
        EXPECT_FALSE(Mensagens::Exibidas().isEmpty());
        QTest::keyClick(tela.get(), Qt::Key_Escape);
    }
    // Whichever branch ran, all three panels end up hidden and the list keeps its rows.
    for (const char *p : {"rctOpcoes", "rctResumo", "rctSaltoNum"})
        EXPECT_FALSE(painel(p)->isVisible()) << p;
    EXPECT_TRUE(tela->isVisible());
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    EXPECT_TRUE(tela->actConsultar->isEnabled());
    EXPECT_EQ(grade()->model()->rowCount(), linhas);
}

// F9 on a CT-e or CT-e OS row: downloaded like any document, then its DACTE printed and opened.
TEST_F(NotasConsultar, F9DeCteImprimeODacte)
{
    // TextoPdf's text is needed below. The test is skipped when pdftotext is not found on the
    // path.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext not available";
    const struct {
        const char *fixture, *modelo, *numero;
        bool cancelado;
    } casos[] = {{"cte_400.xml", "57", "77", false},
                 {"cteos_400.xml", "67", "78", false},
                 {"cte_cancelado.xml", "57", "79", true}};
    for (const auto &c : casos) {
        QFile f(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + QLatin1String(c.fixture));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Each fixture is stored base64-encoded in arquivo, as a third-party kind 3 row of May
        // 2025 with its own model and number (77 to 79), so selecionar can tell the rows apart.
        exec(QStringLiteral(
                 "insert into arquivos_xml_%1 (tipo, emissao, modelo, serie, numero, nome, arquivo, "
                 "competencia, data_emi) values ('3', 'T', '%2', '1', '%3', 'cte%3.xml', '%4', "
                 "'2025/05', '10/05/2025')")
                 .arg(kAuto, QLatin1String(c.modelo), QLatin1String(c.numero),
                      QString::fromLatin1(f.readAll().toBase64())));
    }
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("05", "2025"));
    for (const auto &c : casos) {
        SCOPED_TRACE(c.fixture);
        // The fixture is read again here to get the document that the expected PDF name is derived
        // from.
        const TCTeLeitura l =
            CarregarCTe(QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + QLatin1String(c.fixture));
        ASSERT_EQ(l.documentos.size(), 1);
        selecionar(QStringLiteral("numero"), QLatin1String(c.numero));
        ASSERT_TRUE(imprimir());
        EXPECT_FALSE(tela->Ocupada());
        // The PDF goes into the working folder's pdf/, named by TDactePdf::NomeArquivo from that
        // document.
        const QString pdf = QDir::current().filePath("pdf/" + TDactePdf::NomeArquivo(l.documentos.first()));
        EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << Mensagens::Exibidas().join('|').toStdString();
        // desktop records one request, to open the cleaned path of the PDF.
        EXPECT_EQ(desktop, QStringList{"abrir " + QDir::cleanPath(pdf)});
        const QString texto = TextoPdf(pdf);
        EXPECT_TRUE(
            texto.contains(l.documentos.first().OS() ? QStringLiteral("DACTE OS") : QStringLiteral("DACTE")));
        EXPECT_EQ(texto.contains(QStringLiteral("CANCELADO")), c.cancelado);
        // The print also marks the row received: exactly one marked row with this number.
        EXPECT_EQ(recebidas(kAuto, QStringLiteral("numero = '%1'").arg(QLatin1String(c.numero))), 1);
        // The PDF is removed so the next case checks a file of its own.
        QFile::remove(pdf);
    }
}

// ---- batch downloads ------------------------------------------------------------------------------------

TEST_F(NotasConsultar, ConfirmacaoPorTeclasEGuardasDosBotoes)
{
    abrir(kAuto);
    // Without a result the buttons refuse; the key opens the confirmation all the same.
    for (const char *botao : {"rctBuscarPendentes", "rctBaixarNovamente"}) {
        Mensagens::LimparRegistro();
        QTest::mouseClick(filho<QPushButton>(tela.get(), botao), Qt::LeftButton);
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Realize a pesquisa das notas primeiro"}) << botao;
        EXPECT_TRUE(edt("edtCompMes")->hasFocus());
        EXPECT_FALSE(painel("rctConfirmacao")->isVisible());
    }
    // F5 needs the competência.
    const struct {
        const char *mes, *ano, *mensagem, *foco;
    } casos[] = {{"", "", "O mês de competência deve ser informado", "edtCompMes"},
                 {"", "2025", "O mês de competência deve ser informado", "edtCompMes"},
                 {"02", "", "O ano de competência deve ser informado", "edtCompAno"}};
    for (const auto &c : casos) {
        Mensagens::LimparRegistro();
        edt("edtCompMes")->setText(QLatin1String(c.mes));
        edt("edtCompAno")->setText(QLatin1String(c.ano));
        // F5 checks the competência before asking: the month first, then the year, with focus on
        // the field at fault.
        QTest::keyClick(tela.get(), Qt::Key_F5);
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)});
        EXPECT_TRUE(filho<QWidget>(tela.get(), c.foco)->hasFocus()) << c.foco;
        EXPECT_FALSE(painel("rctConfirmacao")->isVisible());
    }
    edt("edtCompMes")->setText("02");
    edt("edtCompAno")->setText("2025");
    QTest::keyClick(tela.get(), Qt::Key_F5);
    // With both filled, the confirmation comes up. It locks the filters and every action, so
    // nothing else can start while it waits.
    ASSERT_TRUE(painel("rctConfirmacao")->isVisible());
    EXPECT_FALSE(painel("rctMid")->isEnabled());
    for (QAction *a : tela->actions())
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // N is sent to the confirmation panel itself as "no". Everything comes back on and nothing is
    // marked.
    QTest::keyClick(painel("rctConfirmacao"), Qt::Key_N, Qt::NoModifier, -1);
    EXPECT_FALSE(painel("rctConfirmacao")->isVisible());
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    for (QAction *a : tela->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_EQ(recebidas(kAuto, "competencia like '2025/02%'"), 0);

    // "Sim" with an archive folder that is gone: refused, nothing starts.
    vgConfig.pathArq = arquivo.filePath("nao-existe");
    Mensagens::LimparRegistro();
    QTest::keyClick(tela.get(), Qt::Key_F6);
    ASSERT_TRUE(painel("rctConfirmacao")->isVisible());
    QTest::mouseClick(filho<QPushButton>(tela.get(), "rctSim"), Qt::LeftButton);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Diretório para salvar os arquivos inválido."});
    EXPECT_FALSE(tela->Ocupada());
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    EXPECT_TRUE(tela->actConsultar->isEnabled());

    // "Sim" without key, number, competência or dates: the period is asked for, focus on the dates.
    vgConfig.pathArq = arquivo.path();
    edt("edtCompMes")->clear();
    edt("edtCompAno")->clear();
    Mensagens::LimparRegistro();
    QTest::keyClick(tela.get(), Qt::Key_F6);
    ASSERT_TRUE(painel("rctConfirmacao")->isVisible());
    QTest::keyClick(painel("rctConfirmacao"), Qt::Key_S, Qt::NoModifier);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Insira um período/competência para pesquisa"});
    EXPECT_TRUE(data("dedtDataIni")->hasFocus());
    EXPECT_FALSE(tela->Ocupada());
}

TEST_F(NotasConsultar, PendentesMarcadosSimComProgresso)
{
    abrir(kAuto);
    // The pending rows of February 2025 outside kinds 5, 6 and 7 are counted before the batch, as
    // the number every later check expects.
    const int total =
        valor(QStringLiteral("select count(*) from arquivos_xml_%1 where data_contador is null and tipo "
                             "not in ('5','6','7') and competencia like '2025/02%'")
                  .arg(kAuto))
            .toInt();
    ASSERT_GT(total, 20);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    QStringList inicio;
    QList<int> contadores;
    // The observer gets each row's counter k, from 0. At k 0 the widgets are read through
    // Sincronizar, while the batch is under way.
    tela->ObservadorLote = [&](int k, int) {
        contadores << k;
        if (k == 0)
            Sincronizar(tela.get(), [&] {
                int ligadas = 0;
                for (QAction *a : tela->actions())
                    ligadas += a->isEnabled();
                inicio << rotulo("lblProgresso")->text()
                       << (painel("rctProgresso")->isVisible() ? "visível" : "oculto")
                       << QString::number(filho<QProgressBar>(tela.get(), "pgbProgesso")->maximum())
                       << (painel("rctMid")->isEnabled() ? "filtros ligados" : "filtros desligados")
                       << QString::number(ligadas) + " ações"
                       << QString::number(grade()->model()->rowCount()) + " linhas na grade";
            });
    };
    // baixar returns once the batch has ended, which the checks after it rely on.
    ASSERT_TRUE(baixar(Qt::Key_F5));
    // During the batch: the list off the grid, the filters and every action off.
    EXPECT_EQ(inicio,
              QStringList({QStringLiteral("Processando 0 de %1").arg(total), "visível",
                           QString::number(total), "filtros desligados", "0 ações", "0 linhas na grade"}));
    // The observer is called once per row, so there are total calls and the last has counter total
    // - 1.
    EXPECT_EQ(contadores.size(), total);
    EXPECT_EQ(contadores.value(total - 1), total - 1);
    // The label keeps its last text, for example "Processando 24 de 25" for 25 rows. The bar is
    // reset to 0 and its panel hidden.
    EXPECT_EQ(rotulo("lblProgresso")->text(),
              QStringLiteral("Processando %1 de %2").arg(total - 1).arg(total));
    EXPECT_EQ(filho<QProgressBar>(tela.get(), "pgbProgesso")->value(), 0);
    EXPECT_FALSE(painel("rctProgresso")->isVisible());
    EXPECT_EQ(rotulo("lblTotRegistros")->text(), QString::number(total));
    // Every listed row shows SIM without a new search.
    EXPECT_EQ(coluna("Baixado"), QStringList(QList<QString>(total, "SIM")));
    EXPECT_EQ(recebidas(kAuto, "competencia like '2025/02%' and tipo not in ('5','6','7')"), total);
    int marcadas = 0;
    conferirMarcadasComArquivo(*con, kAuto, &marcadas);
    EXPECT_EQ(marcadas, total);
    for (QAction *a : tela->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    EXPECT_TRUE(grade()->hasFocus());
    // Nothing pending any more: the next batch finds an empty list.
    ASSERT_TRUE(baixar(Qt::Key_F5));
    EXPECT_EQ(rotulo("lblTotRegistros")->text(), "0");
}

TEST_F(NotasConsultar, CancelarAntesDaTerceiraLinha)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    QList<int> contadores;
    cancelarNaPrimeira(contadores);
    ASSERT_TRUE(baixar(Qt::Key_F5));
    // The request is looked at before the row with counter 3: rows 0, 1 and 2 are done.
    EXPECT_EQ(contadores, QList<int>({0, 1, 2}));
    EXPECT_EQ(rotulo("lblProgresso")->text(),
              QStringLiteral("Processando 2 de %1").arg(rotulo("lblTotRegistros")->text()));
    // Three rows are marked on the server, and the first three rows show SIM in the grid. The stop
    // loses nothing already written.
    EXPECT_EQ(recebidas(kAuto, "competencia like '2025/02%'"), 3);
    EXPECT_EQ(coluna("Baixado").count("SIM"), 3);
    EXPECT_EQ(coluna("Baixado").mid(0, 3), QStringList({"SIM", "SIM", "SIM"}));
    conferirMarcadasComArquivo(*con, kAuto);

    // The next batch starts with the request cleared and takes the rest.
    tela->ObservadorLote = nullptr;
    ASSERT_TRUE(baixar(Qt::Key_F5));
    EXPECT_EQ(coluna("Baixado").count("NÃO"), 0);
    EXPECT_EQ(valor(QStringLiteral(
                        "select count(*) from arquivos_xml_%1 where data_contador is null and tipo not in "
                        "('5','6','7') and competencia like '2025/02%'")
                        .arg(kAuto)),
              "0");
}

TEST_F(NotasConsultar, UsuarioBaixaSemMarcar)
{
    // With staff access, the batch writes the files but marks no row, on the server or in the
    // grid.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    ASSERT_TRUE(baixar(Qt::Key_F5));
    const QStringList baixado = coluna("Baixado");
    EXPECT_GT(baixado.size(), 20);
    EXPECT_EQ(baixado.count("SIM"), 0);
    EXPECT_EQ(recebidas(kAuto, "competencia like '2025/02%'"), 0);
    QDirIterator it(vgConfig.pathArq + "/" + kAuto, QDir::Files, QDirIterator::Subdirectories);
    int arquivos = 0;
    while (it.hasNext()) {
        it.next();
        ++arquivos;
    }
    // There is at least one file per listed row. The count covers the client's whole folder, so it
    // may be higher.
    EXPECT_GE(arquivos, baixado.size());
}

TEST_F(NotasConsultar, F6SoComChaveBaixaTodosOsDocumentosDoCliente)
{
    abrir(kAuto);
    const QString chave =
        valor(QStringLiteral("select chave from arquivos_xml_%1 where modelo = '55' and numero = "
                             "'1544'")
                  .arg(kAuto));
    // Only the key is filled in: no period, no number.
    edt("edtChave")->setText(chave);
    ASSERT_TRUE(consultar());
    ASSERT_EQ(coluna("Chave"), QStringList{chave});
    // F6 does not keep to the one row listed. It takes every document of the client outside kinds
    // 5, 6 and 7 and lists them all.
    ASSERT_TRUE(baixar(Qt::Key_F6));
    const int todos =
        valor(
            QStringLiteral("select count(*) from arquivos_xml_%1 where tipo not in ('5','6','7')").arg(kAuto))
            .toInt();
    EXPECT_EQ(rotulo("lblTotRegistros")->text(), QString::number(todos));
    EXPECT_EQ(recebidas(kAuto, "tipo not in ('5','6','7')"), todos);
    // Every document was written again: also the received ones of November.
    EXPECT_TRUE(QFileInfo::exists(
        vgConfig.pathArq + "/" + kAuto + "/NFE/2024-11/" +
        valor(QStringLiteral("select nome from arquivos_xml_%1 where tipo = '1' and emissao = "
                             "'P' and competencia = '2024/11' order by id_primario limit 1")
                  .arg(kAuto))));
    EXPECT_EQ(coluna("Baixado").count("SIM"), todos);
}

TEST_F(NotasConsultar, FecharDuranteOLoteParaNoPontoEEsperaSemPerda)
{
    abrir(kSuper);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    const int total = rotulo("lblTotRegistros")->text().toInt();
    ASSERT_GT(total, 100);
    int ultimo = -1;
    tela->ObservadorLote = [&](int k, int) {
        ultimo = k;
        // At k 5 a reject is queued. It runs from the event loop while the batch goes on, and the
        // screen closes only after the batch stops at a check.
        if (k == 5) QMetaObject::invokeMethod(tela.get(), &QDialog::reject, Qt::QueuedConnection);
    };
    QTest::keyClick(tela.get(), Qt::Key_F5);
    ASSERT_TRUE(painel("rctConfirmacao")->isVisible());
    QTest::keyClick(painel("rctConfirmacao"), Qt::Key_S, Qt::NoModifier);
    // The wait allows up to 60 s for the batch to stop and the screen to close.
    ASSERT_TRUE(esperar([this] { return !tela->isVisible(); }, 60000));
    // Closed only once the batch was over.
    EXPECT_FALSE(tela->Ocupada());
    EXPECT_GE(ultimo, 5);
    EXPECT_LT(ultimo, total - 1);
    // Stopped at a check point (3, 8, 13, ...): rows 0 to that point - 1 written and marked.
    const int marcadas = recebidas(kSuper, "competencia like '2025/02%'");
    // Checks fall at counters 3, 8, 13 and so on. If the stop took effect before counter 8, then
    // ultimo is 7 and 8 rows are marked, and 8 % 5 = 3.
    EXPECT_EQ(marcadas, ultimo + 1);
    EXPECT_EQ(marcadas % 5, 3);
    conferirMarcadasComArquivo(*con, kSuper);
}

TEST_F(NotasConsultar, FecharDuranteOLotePresoNumaTravaNaoEspera)
{
    abrir(kSuper);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    ASSERT_GT(rotulo("lblTotRegistros")->text().toInt(), 500);
    // Past its first row, another session takes the client's table: the batch's next statement
    // waits behind that lock.
    TravaTabelas trava(banco);
    RitmoLote ritmo;
    std::atomic<bool> travada{false};
    tela->ObservadorLote = [&](int k, int) {
        // At the first row, another session takes the lock on the client's table, so the batch's
        // next statement waits. travada records whether the lock was obtained.
        if (k == 0) travada = trava.Travar({"arquivos_xml_" + kSuper});
        // ritmo is told about every row the batch reaches.
        ritmo.Linha();
    };
    QTest::keyClick(tela.get(), Qt::Key_F5);
    QTest::keyClick(painel("rctConfirmacao"), Qt::Key_S, Qt::NoModifier);
    fecharPresoNaTrava(tela.get(), ritmo, travada, trava);
    // However far the batch got, every marked row has its file and no temporary file remains.
    conferirMarcadasComArquivo(*con, kSuper);
}

TEST_F(NotasConsultar, ServidorForaDoArAvisaEEsvaziaALista)
{
    abrir(kSuper);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    ASSERT_GT(rotulo("lblTotRegistros")->text().toInt(), 0);
    // The server goes away: nothing answers on its address any more.
    con->Conn->Close();
    con->Port = QString::number(ServidorPgTeste::PortaLivre());
    con->AtualizarParametros();
    Mensagens::LimparRegistro();
    // The search counts as run even though the server failed; the failure shows as a single
    // message.
    EXPECT_TRUE(consultarCompetencia("03", "2025"));
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    EXPECT_TRUE(Mensagens::Exibidas().first().startsWith(
        QStringLiteral("Não foi possível consultar o servidor; a lista está vazia.")))
        << Mensagens::Exibidas().first().toStdString();
    // Never the earlier period's rows under the new filters.
    EXPECT_EQ(grade()->model()->rowCount(), 0);
    EXPECT_EQ(rotulo("lblTotRegistros")->text(), "0");
    // After the failure the wait panel is gone, and search and filters are usable again.
    EXPECT_FALSE(painel("rctWait")->isVisible());
    EXPECT_TRUE(tela->actConsultar->isEnabled());
    EXPECT_TRUE(painel("rctMid")->isEnabled());
    // A batch says so too, and downloads nothing.
    Mensagens::LimparRegistro();
    // The batch also runs to its end with one message and leaves the list empty.
    EXPECT_TRUE(baixar(Qt::Key_F5));
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    EXPECT_TRUE(Mensagens::Exibidas().first().startsWith(
        QStringLiteral("Não foi possível buscar os pendentes no servidor; nada foi baixado.")))
        << Mensagens::Exibidas().first().toStdString();
    EXPECT_EQ(grade()->model()->rowCount(), 0);
}

// ---- row actions ------------------------------------------------------------------------------------------

TEST_F(NotasConsultar, F7SalvaUmDocumentoEAPesquisaNaoSobrepoe)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    selecionar("numero", "1563");
    const QString nome = campoAtual("nome");
    const QString id = campoAtual("id_primario");
    bool fim = false;
    // fim is set when the save ends. It is checked below both during the save and after it.
    QObject::connect(tela.get(), &TfrmNotasConsultar::acaoConcluida, [&fim] { fim = true; });
    QTest::keyClick(tela.get(), Qt::Key_F7);
    // While the save runs, no search (or anything else) can start on the shared connection.
    if (!fim) {
        EXPECT_FALSE(tela->actConsultar->isEnabled());
        EXPECT_FALSE(tela->actConsultarPendentes->isEnabled());
        EXPECT_FALSE(tela->actImprimir->isEnabled());
    }
    ASSERT_TRUE(esperar([&fim] { return fim; }));
    EXPECT_TRUE(tela->actConsultar->isEnabled());
    // The file lands in the client's NFE/2025-02 folder, and the server row gets data_contador.
    EXPECT_TRUE(QFileInfo::exists(vgConfig.pathArq + "/" + kAuto + "/NFE/2025-02/" + nome));
    EXPECT_EQ(valor(QStringLiteral(
                        "select count(*) from arquivos_xml_%1 where id_primario = %2 and data_contador is "
                        "not null")
                        .arg(kAuto, id)),
              "1");
    // The grid row shows SIM without a new search.
    EXPECT_EQ(campoAtual("xx_baixado"), QStringLiteral("SIM"));
    EXPECT_FALSE(painel("rctWait")->isVisible());

    // A row without content is refused.
    exec(QStringLiteral(
             "update arquivos_xml_%1 set arquivo = '' where id_primario = (select min(id_primario) from "
             "arquivos_xml_%1 where numero = '1565' and tipo = '1')")
             .arg(kAuto));
    ASSERT_TRUE(consultar());
    selecionar("numero", "1565");
    Mensagens::LimparRegistro();
    QTest::keyClick(tela.get(), Qt::Key_F7);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Arquivo não disponível para o registro selecionado."});
}

TEST_F(NotasConsultar, F8EnderecoDaConsultaPublicaERecusas)
{
    // The portal addresses come from Implantacao, so the expected addresses below are built on
    // these two test values.
    Implantacao().portalNFe = QStringLiteral("https://nfe.exemplo");
    Implantacao().portalNFCe = QStringLiteral("http://nfce.exemplo");
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("11", "2024"));
    selecionar("modelo", "55");
    const QString chave55 = campoAtual("chave");
    QTest::keyClick(tela.get(), Qt::Key_F8);
    // F8 copies the row's key to the clipboard before opening the portal.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), chave55);
    selecionar("modelo", "65");
    const QString chave65 = campoAtual("chave");
    QTest::keyClick(tela.get(), Qt::Key_F8);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), chave65);
    // Model 55 opens the portal's query page with the key at the end. Model 65 opens the fixed
    // NFC-e page without the key.
    EXPECT_EQ(desktop,
              QStringList({"endereço https://nfe.exemplo/portal/consultaRecaptcha.aspx?tipoConsulta=completa&"
                           "tipoConteudo=XbSeqxE8pl8=&nfe=" +
                               chave55,
                           "endereço http://nfce.exemplo/ConsultaNFCE"}));

    // A row without key.
    exec(QStringLiteral("update arquivos_xml_%1 set chave = '' where numero = '1501' and tipo = '1'")
             .arg(kAuto));
    ASSERT_TRUE(consultar());
    selecionar("numero", "1501");
    desktop.clear();
    Mensagens::LimparRegistro();
    QTest::keyClick(tela.get(), Qt::Key_F8);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Chave inválida para o arquivo selecionado"});
    // A row with an empty key is refused, and nothing is opened.
    EXPECT_TRUE(desktop.isEmpty());
}

TEST_F(NotasConsultar, F8RecusaNfse)
{
    abrir(kClinica);
    // Index 4 is the fifth item of the kind list, "7 - NFS-e".
    filho<QComboBox>(tela.get(), "cbbTipoDoc")->setCurrentIndex(4); // NFS-e
    ASSERT_TRUE(consultarCompetencia("11", "2024"));
    ASSERT_FALSE(coluna("Modelo").isEmpty());
    Mensagens::LimparRegistro();
    QTest::keyClick(tela.get(), Qt::Key_F8);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Não permitido para NFS-e"});
    EXPECT_TRUE(desktop.isEmpty());
}

// The page width of a PDF written by the DANFE, in points (A4 595, the 80 mm roll 227).
int larguraPdf(const QString &arquivo)
{
    // Reads the first /MediaBox of the raw file and rounds its width, so 595.28 gives 595. The
    // result is -1 when the file cannot be opened or has no box starting at 0 0.
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) "))
                                          .match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? qRound(m.captured(1).toDouble()) : -1;
}

TEST_F(NotasConsultar, F9DanfeDeNFeNFCeECancelada)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("11", "2024"));
    // Gives the name of the lowest-numbered November 2024 own-issue row meeting the condition. The
    // numbers are ordered as text.
    auto documento = [this](const QString &condicao) {
        return valor(
            QStringLiteral("select nome from arquivos_xml_%1 where competencia = '2024/11' and emissao = 'P' "
                           "and %2 order by numero limit 1")
                .arg(kAuto, condicao));
    };
    // (file name, page width in points, cancelled)
    const struct {
        QString nome;
        int largura;
        bool cancelada;
    } casos[] = {{documento("tipo = '1' and status = '1' and modelo = '55'"), 595, false},
                 {documento("tipo = '2' and modelo = '65'"), 227, false},
                 {documento("tipo = '1' and status = '2'"), 595, true}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome.toStdString());
        // First not on disk (downloaded, then printed), then on disk (printed at once).
        for (const bool noDisco : {false, true}) {
            selecionar("nome", c.nome);
            const QString xml = arquivoDaLinha(kAuto, campoAtual("tipo"), campoAtual("emissao"),
                                               campoAtual("competencia"), c.nome);
            const QString chave = campoAtual("chave");
            // On the first pass the XML is not on disk; F9 downloads it, so the second pass finds
            // it there.
            EXPECT_EQ(QFileInfo::exists(xml), noDisco);
            // Drawn on a worker either way.
            ASSERT_TRUE(imprimir());
            // The PDF is named after the key with "-nfe.pdf", inside the working folder's pdf/.
            const QString pdf = QDir::current().filePath("pdf/" + chave + "-nfe.pdf");
            EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << Mensagens::Exibidas().join('|').toStdString();
            EXPECT_EQ(desktop, QStringList{"abrir " + QDir::cleanPath(pdf)});
            EXPECT_EQ(larguraPdf(pdf), c.largura);
            EXPECT_TRUE(QFileInfo::exists(xml));
            EXPECT_EQ(campoAtual("xx_baixado"), QStringLiteral("SIM"));
            QFile::remove(pdf);

            // The layout and the cancelled stamp come from the document itself.
            TNFeCarregador carregador;
            ASSERT_TRUE(carregador.CarregarArquivo(xml));
            ASSERT_EQ(carregador.Quantidade(), 1);
            TDanfePdf danfe;
            ConfigurarDanfe(danfe, carregador.Documento(0));
            EXPECT_EQ(danfe.Cancelada(), c.cancelada);
            EXPECT_EQ(danfe.Modelo(), c.largura == 227 ? TDanfePdf::TModelo::NFCe : TDanfePdf::TModelo::NFe);
        }
    }

    // An event is no NF-e: after its download, the message.
    const QString evento = documento("tipo = '4'");
    selecionar("nome", evento);
    ASSERT_TRUE(imprimir());
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Arquivo xml inválido, baixe novamente."});
    EXPECT_TRUE(desktop.isEmpty());
}

TEST_F(NotasConsultar, F9NfseAbreSeuPdf)
{
    abrir(kClinica);
    filho<QComboBox>(tela.get(), "cbbTipoDoc")->setCurrentIndex(4);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    // A row not yet downloaded is picked, so F9 has to fetch it first.
    selecionar("xx_baixado", "NÃO");
    const QString nome = campoAtual("nome");
    // The PDF replaces the last three characters of the XML name: "a.xml" gives "a.pdf", in the
    // client's NFSE/2025-02 folder.
    const QString pdf = vgConfig.pathArq + "/" + kClinica + "/NFSE/2025-02/" + nome.chopped(3) + "pdf";
    bool fim = false;
    QObject::connect(tela.get(), &TfrmNotasConsultar::acaoConcluida, [&fim] { fim = true; });
    QTest::keyClick(tela.get(), Qt::Key_F9);
    ASSERT_TRUE(esperar([&fim] { return fim; }));
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << Mensagens::Exibidas().join('|').toStdString();
    EXPECT_EQ(desktop, QStringList{"abrir " + QDir::cleanPath(pdf)});
    EXPECT_TRUE(QFile(pdf).size() > 0);
    EXPECT_EQ(campoAtual("xx_baixado"), QStringLiteral("SIM"));
    // Received already: the PDF on disk is opened; gone from disk, the message.
    desktop.clear();
    // The row is received now, so F9 opens the PDF on disk at once and no wait is needed.
    QTest::keyClick(tela.get(), Qt::Key_F9);
    EXPECT_EQ(desktop, QStringList{"abrir " + QDir::cleanPath(pdf)});
    QFile::remove(pdf);
    // With the PDF gone, the same key gives the message instead of an open request.
    QTest::keyClick(tela.get(), Qt::Key_F9);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Arquivo não encontrado, baixe novamente"});
}

TEST_F(NotasConsultar, F10MostraOArquivoNoGerenciador)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    selecionar("numero", "1563");
    const QString arquivoXml = vgConfig.pathArq + "/" + kAuto + "/NFE/2025-02/" + campoAtual("nome");
    Mensagens::LimparRegistro();
    // Before any save the file is absent, so F10 refuses with the message and asks the desktop for
    // nothing.
    QTest::keyClick(tela.get(), Qt::Key_F10);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Arquivo não encontrado, baixe novamente."});
    EXPECT_TRUE(desktop.isEmpty());
    bool fim = false;
    QObject::connect(tela.get(), &TfrmNotasConsultar::acaoConcluida, [&fim] { fim = true; });
    // F7 writes the file, and the wait ensures it is on disk before F10.
    QTest::keyClick(tela.get(), Qt::Key_F7);
    ASSERT_TRUE(esperar([&fim] { return fim; }));
    QTest::keyClick(tela.get(), Qt::Key_F10);
    ASSERT_EQ(desktop.size(), 1);
    // Shown selected by the file manager, or (without one on this machine) its folder opened.
    EXPECT_TRUE(desktop[0] == "selecionar " + QDir::cleanPath(arquivoXml) ||
                desktop[0] == "abrir " + QFileInfo(arquivoXml).absolutePath())
        << desktop[0].toStdString();
}

TEST_F(NotasConsultar, F11ResumoFinanceiro)
{
    // The amounts are Brazilian text: dots for thousands, a comma for decimals, some with no
    // decimals, one negative. Each shows as R$ with two decimals, so "12,5" gives "R$ 12,50" and
    // "1000" gives "R$ 1.000,00".
    exec(QStringLiteral(
             "update arquivos_xml_%1 set cfop = '5405', faturado = '1.234.567,89', outros = '0,00', dinheiro "
             "= '12,5', cheque = '-3,00', cartao_debito = '1000', cartao_credito = '0,01', boleto = "
             "'999.999,99', crediario = '7', deposito_conta = '0', pix = '1.000.000' where numero = '1501' "
             "and tipo = '1'")
             .arg(kAuto));
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("11", "2024"));
    selecionar("numero", "1501");
    QTest::keyClick(tela.get(), Qt::Key_F11);
    EXPECT_TRUE(painel("rctResumo")->isVisible());
    const struct {
        const char *rotulo, *texto;
    } esperados[] = {
        {"lblCFOP", "5405"},           {"lblFaturado", "R$ 1.234.567,89"}, {"lblOutros", "R$ 0,00"},
        {"lblDin", "R$ 12,50"},        {"lblCheque", "R$ -3,00"},          {"lblCartDebito", "R$ 1.000,00"},
        {"lblCartCredito", "R$ 0,01"}, {"lblBoleto", "R$ 999.999,99"},     {"lblCrediario", "R$ 7,00"},
        {"lblDepConta", "R$ 0,00"},    {"lblPix", "R$ 1.000.000,00"}};
    for (const auto &e : esperados)
        EXPECT_EQ(rotulo(e.rotulo)->text(), QString::fromUtf8(e.texto)) << e.rotulo;

    // An amount that is not a number: a message, and the summary stays as it was.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    // The summary is closed with its "X" as a staff user.
    QTest::mouseClick(filho<QPushButton>(tela.get(), "rctFecharResumo"), Qt::LeftButton);
    EXPECT_FALSE(painel("rctResumo")->isVisible());
    exec(QStringLiteral(
             "update arquivos_xml_%1 set faturado = '', pix = 'abc' where numero = '1502' and tipo = '1'")
             .arg(kAuto));
    ASSERT_TRUE(consultar());
    selecionar("numero", "1502");
    Mensagens::LimparRegistro();
    QTest::keyClick(tela.get(), Qt::Key_F11);
    // Only one message comes, naming the empty Faturado although Pix is bad too. The labels keep
    // row 1501's values.
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"O valor \"\" de Faturado não é um número válido."});
    EXPECT_FALSE(painel("rctResumo")->isVisible());
    for (const auto &e : esperados)
        EXPECT_EQ(rotulo(e.rotulo)->text(), QString::fromUtf8(e.texto)) << e.rotulo;
}

// One cancelled rule on every DANFE path: the same files print with the same stamp from this
// screen (F9 on a row whose XML is on disk) and from "zuvo danfe".
TEST_F(NotasConsultar, F9EZuvoDanfeCarimbamCanceladaPelaMesmaRegra)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext not available";
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("11", "2024"));
    // The row is the lowest-numbered own NF-e of November 2024, the same choice as in
    // F9DanfeDeNFeNFCeECancelada.
    selecionar("nome", valor(QStringLiteral("select nome from arquivos_xml_%1 where competencia = '2024/11' "
                                            "and emissao = 'P' and tipo = '1' order by numero limit 1")
                                 .arg(kAuto)));
    const QString xml = arquivoDaLinha(kAuto, campoAtual("tipo"), campoAtual("emissao"),
                                       campoAtual("competencia"), campoAtual("nome"));
    // The row's folder is made so the fixture can be copied in before anything is downloaded.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(xml).absolutePath()));
    QTemporaryDir pastaCli;
    ASSERT_TRUE(pastaCli.isValid());

    const struct {
        const char *fixture;
        bool cancelada;
    } casos[] = {{"danfe_autorizada.xml", false}, {"danfe_101.xml", true},
                 {"danfe_evento_135.xml", true},  {"danfe_151.xml", true},
                 {"danfe_155.xml", true},         {"danfe_evento_rejeitado.xml", false}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.fixture);
        const QString fixture =
            QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + QLatin1String(c.fixture);
        const TNFeLeitura leitura = CarregarNFe(fixture);
        ASSERT_EQ(leitura.documentos.size(), 1);
        const QString nomePdf = TDanfePdf::NomeArquivo(leitura.documentos.first());

        // The screen.
        QFile::remove(xml);
        ASSERT_TRUE(QFile::copy(fixture, xml));
        // Drawn on a worker: looked at once it is over.
        ASSERT_TRUE(imprimir());
        const QString pdfTela = QDir::current().filePath("pdf/" + nomePdf);
        EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << Mensagens::Exibidas().join('|').toStdString();
        EXPECT_EQ(desktop, QStringList{"abrir " + QDir::cleanPath(pdfTela)});
        const QString textoTela = TextoPdf(pdfTela);
        EXPECT_TRUE(textoTela.contains(QStringLiteral("DANFE")));
        EXPECT_EQ(textoTela.contains(QStringLiteral("NF-e CANCELADA")), c.cancelada);
        QFile::remove(pdfTela);

        // The command line.
        QProcess zuvo;
        // The command line gets the fixture and an output folder. It must exit with 0 within 120 s
        // and print the PDF's path on standard output.
        zuvo.start(QStringLiteral(ZUVO_CLI),
                   {QStringLiteral("danfe"), fixture, QStringLiteral("--pasta"), pastaCli.path()});
        ASSERT_TRUE(zuvo.waitForFinished(120000));
        EXPECT_EQ(zuvo.exitCode(), 0) << zuvo.readAllStandardError().toStdString();
        const QString pdfCli = QDir(pastaCli.path()).filePath(nomePdf);
        EXPECT_EQ(QString::fromUtf8(zuvo.readAllStandardOutput()).trimmed(), pdfCli);
        const QString textoCli = TextoPdf(pdfCli);
        EXPECT_TRUE(textoCli.contains(QStringLiteral("DANFE")));
        EXPECT_EQ(textoCli.contains(QStringLiteral("NF-e CANCELADA")), c.cancelada);
    }
}

TEST(ResumoFinanceiro, ValoresEmTextoBrasileiro)
{
    // ValorResumo parses Brazilian text and TextoResumo formats the result. Surrounding spaces are
    // trimmed, so " 10 " gives "R$ 10,00". An empty text, a second comma or a currency sign is
    // refused.
    const struct {
        const char *texto;
        bool ok;
        const char *mostrado;
    } casos[] = {{"1.234.567,89", true, "R$ 1.234.567,89"},
                 {"0,5", true, "R$ 0,50"},
                 {" 10 ", true, "R$ 10,00"},
                 {"", false, ""},
                 {"1,2,3", false, ""},
                 {"R$ 5", false, ""}};
    for (const auto &c : casos) {
        double v = 0;
        EXPECT_EQ(TfrmNotasConsultar::ValorResumo(QString::fromUtf8(c.texto), v), c.ok) << c.texto;
        // Formatting is checked only for accepted texts; a refused one leaves v unchecked.
        if (c.ok) {
            EXPECT_EQ(TfrmNotasConsultar::TextoResumo(v), QString::fromUtf8(c.mostrado)) << c.texto;
        }
    }
}

// ---- the server stops in the middle of a batch ---------------------------------------------------------

int pgCtl(const TDadosServidorPg &d, const QStringList &args)
{
    // Runs pg_ctl on the cluster's data folder with args and returns its exit code. As root it
    // goes through runuser as postgres, because the PostgreSQL server refuses to run as root.
    QStringList cmd = {d.binarios + "/pg_ctl", "-D", d.pasta + "/dados"};
    cmd += args;
    if (::geteuid() == 0) cmd = QStringList({"-u", "postgres", "--"}) + cmd;
    // As root the program is runuser. Otherwise pg_ctl's path is taken off the front of cmd, which
    // leaves only its arguments in the list passed.
    return QProcess::execute(::geteuid() == 0 ? QStringLiteral("runuser") : cmd.takeFirst(), cmd);
}

TEST(NotasConsultarServidorParado, NenhumaLinhaMarcadaSemSeusArquivos)
{
    // A cluster of this test's own, so that stopping it disturbs no other suite.
    TDadosServidorPg d;
    QString erro;
    // The cluster is started before anything else; its port, folders and credentials come back in
    // d.
    ASSERT_TRUE(ServidorPgTeste::Iniciar(d, erro)) << erro.toStdString();
    // Whatever happens below, the cluster is stopped and the session put back.
    struct Parar {
        TDadosServidorPg &d;
        QString anterior = QDir::currentPath();
        ~Parar()
        {
            Mensagens::Interceptar(false);
            // vgConexao points at the test's local TConexao, which is destroyed before this
            // destructor runs.
            vgConexao = nullptr;
            InicializarSessao();
            QDir::setCurrent(anterior);
            ServidorPgTeste::Parar(d);
        }
    } parar{d};
    // carregarDemo returns an empty text on success and the error otherwise.
    ASSERT_EQ(carregarDemo(d.modelo, d, d.porta), QString());
    InicializarSessao();
    QTemporaryDir pasta, trabalho;
    // The working folder is a temporary one, so pdf/ and any other relative output stay inside it.
    QDir::setCurrent(trabalho.path());
    vgConfig.pathArq = pasta.path();
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    vgContador->Id = 1;
    vgContador->Cnpj = kContador;
    // Points a connection at this cluster. It is used for the screen's connection, for the session
    // that watches marks from the observer, and for the check after the restart.
    auto apontar = [&d](TConexao &c) {
        c.TipoCon = QStringLiteral("DEFAULT");
        c.DriverId = QStringLiteral("PG");
        c.HostName = d.host;
        c.Port = QString::number(d.porta);
        c.DBName = d.modelo;
        c.UserName = d.usuario;
        c.Password = d.senha;
        c.AtualizarParametros();
    };
    TConexao con;
    apontar(con);
    vgConexao = &con;
    Mensagens::Interceptar(true);
    {
        aoAbrirPesquisa([](TfrmClientesPesq *pesq) { escolher(pesq, kSuper); });
        TfrmNotasConsultar t;
        t.show();
        QApplication::setActiveWindow(&t);
        // Focus goes back to the screen after the client search closes, so F5 reaches it.
        ASSERT_TRUE(esperar([&t] { return t.ClientePronto(); }));
        QApplication::setActiveWindow(&t);
        t.findChild<QLineEdit *>(QStringLiteral("edtCompMes"))->setText("02");
        t.findChild<QLineEdit *>(QStringLiteral("edtCompAno"))->setText("2025");
        // Past the first group of rows made durable and marked, the server goes down.
        bool parado = false;
        t.ObservadorLote = [&](int k, int) {
            // The stop runs once, at counter 810; every other call returns at once.
            if (k != 810 || parado) return;
            // The first group is marked in the background: the server stops once it is.
            TConexao olhar;
            apontar(olhar);
            // Waits up to 250 × 20 ms = 5 s for another session to see 800 or more marked rows.
            // Then the server is stopped in fast mode, and -w waits for the stop.
            for (int espera = 0; espera < 250; ++espera) {
                TDataSet ds;
                if (olhar.ExeSQLProvider(
                        QStringLiteral(
                            "select count(*) from arquivos_xml_%1 where data_contador is not null and "
                            "competencia like '2025/02%'")
                            .arg(kSuper),
                        ds) &&
                    ds.ValorEm(0, 0).toInt() >= 800)
                    break;
                QThread::msleep(20);
            }
            parado = pgCtl(d, {"-m", "fast", "-w", "stop"}) == 0;
        };
        bool fim = false;
        // loteConcluido, not acaoConcluida, marks the end of the batch here.
        QObject::connect(&t, &TfrmNotasConsultar::loteConcluido, [&fim] { fim = true; });
        QTest::keyClick(&t, Qt::Key_F5);
        ASSERT_TRUE(t.findChild<QWidget *>(QStringLiteral("rctConfirmacao"))->isVisible());
        QTest::keyClick(t.findChild<QWidget *>(QStringLiteral("rctConfirmacao")), Qt::Key_S, Qt::NoModifier);
        ASSERT_TRUE(esperar([&fim] { return fim; }, 120000));
        ASSERT_TRUE(parado);
        // The server is started again on its port, so the marks it kept can be read.
        ASSERT_EQ(pgCtl(d, {"-l", d.pasta + "/servidor.log", "-w", "-o", QStringLiteral("-p %1").arg(d.porta),
                            "start"}),
                  0);

        // The rows shown "SIM" are exactly those marked on the server, each with its file.
        TConexao depois;
        apontar(depois);
        TDataSet marcadas;
        ASSERT_TRUE(depois.ExeSQLProvider(
            QStringLiteral("select id_primario, nome, tipo, emissao, competencia from arquivos_xml_%1 where "
                           "data_contador is not null and competencia like '2025/02%'")
                .arg(kSuper),
            marcadas));
        // At least the 800 seen before the stop, and fewer than listed, so the stop really cut the
        // batch.
        EXPECT_GE(marcadas.RecordCount(), 800);
        EXPECT_LT(marcadas.RecordCount(), t.vfCdsPesquisa->RecordCount());
        QSet<qint64> noServidor;
        for (int i = 0; i < marcadas.RecordCount(); ++i) {
            noServidor.insert(marcadas.ValorEm(i, 0).toLongLong());
            const QString f =
                arquivoDaLinha(kSuper, marcadas.ValorEm(i, 2).toString(), marcadas.ValorEm(i, 3).toString(),
                               marcadas.ValorEm(i, 4).toString(), marcadas.ValorEm(i, 1).toString());
            EXPECT_GT(QFileInfo(f).size(), 0) << "marcada sem arquivo: " << f.toStdString();
        }
        // Each grid row shows SIM exactly when its id is marked on the server, and the two counts
        // are equal.
        TDataSet *lista = t.vfCdsPesquisa;
        const int colId = lista->FieldIndex("id_primario"), colBaixado = lista->FieldIndex("xx_baixado");
        int sim = 0;
        for (int i = 0; i < lista->RecordCount(); ++i) {
            const bool marcada = lista->ValorEm(i, colBaixado).toString() == "SIM";
            sim += marcada;
            EXPECT_EQ(marcada, noServidor.contains(lista->ValorEm(i, colId).toLongLong())) << i;
        }
        EXPECT_EQ(sim, marcadas.RecordCount());
        // Hidden files are included, so a temporary file left by the cut batch is found.
        QDirIterator it(vgConfig.pathArq, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            EXPECT_FALSE(QFileInfo(it.next()).fileName().startsWith('.'));
        for (QAction *a : t.actions())
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        // The screen is closed inside the block, before parar stops the cluster and resets the
        // session.
        t.reject();
    }
}

TEST_F(NotasConsultar, RelatorioPdfDosDocumentosListadosENomeDaExportacao)
{
    abrir(kClinica);
    ASSERT_TRUE(consultarCompetencia("2", "2025"));
    // The export proposes the client and the period of the list shown.
    EXPECT_EQ(NomeExportacaoProposto(grade()), "Documentos " + kClinica + " 2025-02");
    // The grid sorted by number, latest first: the report keeps the order shown.
    auto *cabecalho = grade()->horizontalHeader();
    cabecalho->sectionClicked(0);
    cabecalho->sectionClicked(0);
    const QStringList chaves = coluna("Chave");
    ASSERT_GT(chaves.size(), 2);

    bool fim = false;
    const auto c = QObject::connect(tela.get(), &TfrmNotasConsultar::acaoConcluida, [&fim] { fim = true; });
    grade()->setFocus();
    // Ctrl+P goes to the grid, which has focus.
    QTest::keyClick(grade(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(esperar([&] { return fim; }));
    QObject::disconnect(c);
    // acaoConcluida may arrive before the screen is free again, so Ocupada is waited on too.
    ASSERT_TRUE(esperar([this] { return !tela->Ocupada(); }));

    // The report goes to pdf/ in the working folder, under the proposed name.
    const QString pdf = QDir(trabalho.path()).filePath("pdf/Documentos " + kClinica + " 2025-02.pdf");
    EXPECT_EQ(desktop, QStringList{"abrir " + pdf});
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    const QString texto = TextoPdf(pdf);
    ASSERT_FALSE(texto.isEmpty());
    EXPECT_TRUE(texto.contains(rotulo("lblClientes")->text()));
    EXPECT_TRUE(texto.contains(QStringLiteral("Competência 02/2025")));
    EXPECT_TRUE(
        texto.contains(QRegularExpression(QStringLiteral("Total de registros:\\s+%1").arg(chaves.size()))));
    // Each key must appear later in the PDF text than the one before it, which shows the report
    // keeps the grid's order.
    qsizetype anterior = -1;
    for (const QString &chave : chaves) {
        const qsizetype pos = texto.indexOf(chave);
        EXPECT_GT(pos, anterior) << chave.toStdString();
        anterior = pos;
    }
    for (QAction *a : tela->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    // An empty list has nothing to print.
    ASSERT_TRUE(consultarCompetencia("01", "2020"));
    desktop.clear();
    QTest::keyClick(grade(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{"Nenhum documento listado para o relatório."});
    EXPECT_TRUE(desktop.isEmpty());
}

// ---- opened on a client and period given beforehand (the portfolio coverage) -----------------------

// Runs acao on the modal window of type T once cond holds for it (polled by timers: the window
// runs in a nested event loop further up).
template <typename T>
void aoAbrirModal(std::function<bool(T *)> cond, std::function<void(T *)> acao, int tentativas = 4000)
{
    // Polls every 10 ms through chained single-shot timers, up to 4000 tries (about 40 s). Each
    // timer reschedules itself with one try fewer, and copies cond and acao so they outlive the
    // caller's frame.
    QTimer::singleShot(10, [cond, acao, tentativas] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        // Retries until the active modal is a T and cond accepts it.
        if (!w || !cond(w)) {
            if (tentativas > 0)
                aoAbrirModal<T>(cond, acao, tentativas - 1);
            else
                ADD_FAILURE() << "a janela não abriu: " << T::staticMetaObject.className();
            return;
        }
        acao(w);
    });
}

TEST_F(NotasConsultar, ClienteEPeriodoDadosPesquisamSemAPesquisaDeClientes)
{
    // The coverage counts, for the period, the documents this screen lists by default.
    TCtrCobertura cobertura;
    TDataSet linhas;
    // The coverage is asked for January 2025 only, to get the count of kAuto's documents that the
    // screen must list.
    ASSERT_TRUE(cobertura.BuscarCobertura(kContador, {QStringLiteral("2025/01"), QStringLiteral("2025/01")},
                                          linhas, con.get()))
        << cobertura.LastErro.toStdString();
    int total = -1;
    for (linhas.First(); !linhas.Eof(); linhas.Next())
        if (linhas.FieldByName(QStringLiteral("cnpj")).AsString() == kAuto)
            total = int(linhas.FieldByName(QStringLiteral("total")).AsInteger());
    ASSERT_GT(total, 0);

    // vigia looks for a client search every 5 ms, records that one appeared and rejects it, so the
    // test would go on either way.
    bool pesquisaDeClientes = false;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&pesquisaDeClientes] {
        if (auto *p = qobject_cast<TfrmClientesPesq *>(QApplication::activeModalWidget())) {
            pesquisaDeClientes = true;
            p->reject();
        }
    });
    vigia.start(5);
    tela = std::make_unique<TfrmNotasConsultar>();
    bool fim = false;
    QObject::connect(tela.get(), &TfrmNotasConsultar::pesquisaConcluida, [&fim] { fim = true; });
    // Client, name, id 42 and period are given before show, so the search runs on show without the
    // client search. The id shows up in the label.
    tela->DefinirCliente(kAuto, QStringLiteral("AUTO PECAS"), 42, QStringLiteral("2025/01"));
    tela->show();
    // pesquisaConcluida comes first, then Ocupada is waited out so the checks see a settled
    // screen.
    ASSERT_TRUE(esperar([&] { return fim; }, 60000));
    ASSERT_TRUE(esperar([this] { return !tela->Ocupada(); }));
    vigia.stop();
    EXPECT_FALSE(pesquisaDeClientes);
    EXPECT_TRUE(tela->ClientePronto());
    EXPECT_EQ(tela->CnpjCliente(), kAuto);
    EXPECT_EQ(rotulo("lblClientes")->text(), QStringLiteral("42 - AUTO PECAS - ") + kAuto);
    EXPECT_EQ(edt("edtCompMes")->text(), QStringLiteral("01"));
    EXPECT_EQ(edt("edtCompAno")->text(), QStringLiteral("2025"));
    // The rows listed match the coverage's count for that client and period.
    EXPECT_EQ(tela->vfCdsPesquisa->RecordCount(), total);
    // January's gap is warned at once, as after F4.
    EXPECT_TRUE(painel("rctSaltoNum")->isVisible());
    // The client's folders were made as for a client picked in the search.
    EXPECT_TRUE(QFileInfo(vgConfig.pathArq + "/" + kAuto).isDir());
}

TEST_F(NotasConsultar, CoberturaDaCarteira)
{
    RegistrarTelasHome();
    ASSERT_TRUE(TfrmHome::TelaRegistrada(QStringLiteral("popCli_Cobertura")));
    TfrmCobertura cob;
    bool fim = false;
    // The coverage screen queries on show and signals consultaConcluida when done.
    QObject::connect(&cob, &TfrmCobertura::consultaConcluida, [&fim] { fim = true; });
    cob.show();
    QApplication::setActiveWindow(&cob);
    ASSERT_TRUE(esperar([&] { return fim; }, 60000));

    // Every client and period of the accountant, as the controller counts them.
    TCtrCobertura ctr;
    TDataSet esperado;
    // An empty period range asks for every period of the accountant.
    ASSERT_TRUE(ctr.BuscarCobertura(kContador, {}, esperado, con.get())) << ctr.LastErro.toStdString();
    TDataSet &ds = *cob.m_cdsCobertura;
    ASSERT_GT(esperado.RecordCount(), 3);
    ASSERT_EQ(ds.RecordCount(), esperado.RecordCount());
    auto *grid = cob.findChild<QTableView *>(QStringLiteral("grdCobertura"));
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel *m = grid->model();
    const auto colunaDe = [m](const QString &titulo) {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == titulo) return c;
        return -1;
    };
    const int cComp = colunaDe(QStringLiteral("Competência")), cLac = colunaDe(QStringLiteral("Lacunas")),
              cPend = colunaDe(QStringLiteral("Pendentes")), cCliente = colunaDe(QStringLiteral("Cliente"));
    ASSERT_TRUE(cComp >= 0 && cLac >= 0 && cPend >= 0 && cCliente >= 0);

    // The heat colours: red for a gap, amber for pending rows, green when everything came.
    const QColor lacuna(0xFFEF9A9A), recebido(0xFFC8E6C9);
    int comLacuna = 0, linhaAuto = -1;
    for (int i = 0; i < m->rowCount(); ++i) {
        const int lacunas = m->index(i, cLac).data().toInt(), pendentes = m->index(i, cPend).data().toInt();
        const QColor cor = cob.CorCelula(m->index(i, cComp));
        if (lacunas > 0) {
            ++comLacuna;
            EXPECT_EQ(cor, lacuna) << i;
        } else if (pendentes > 0) {
            EXPECT_TRUE(cor.isValid() && cor != lacuna && cor != recebido) << i;
        } else {
            EXPECT_EQ(cor, recebido) << i;
        }
        // The Lacunas column is red when there is a gap and green otherwise, with no pending
        // shade.
        EXPECT_EQ(cob.CorCelula(m->index(i, cLac)), lacunas > 0 ? lacuna : recebido) << i;
        // The client column gets no colour at all (an invalid QColor).
        EXPECT_FALSE(cob.CorCelula(m->index(i, cCliente)).isValid());
        // The dataset is moved to the grid's row number, taking grid row i to be dataset row i.
        ds.MoveTo(i);
        if (ds.FieldByName(QStringLiteral("cnpj")).AsString() == kAuto &&
            ds.FieldByName(QStringLiteral("competencia")).AsString() == QLatin1String("2025/01"))
            linhaAuto = i;
    }
    EXPECT_GT(comLacuna, 0);
    ASSERT_GE(linhaAuto, 0);
    EXPECT_GT(m->index(linhaAuto, cLac).data().toInt(), 0);

    // The client box filters as typed: a CNPJ with its punctuation finds its client's rows.
    auto *cliente = cob.findChild<QLineEdit *>(QStringLiteral("edtCliente"));
    // The punctuated CNPJ filters as typed, with no search run.
    cliente->setText(QStringLiteral("19.638.524/0001-30"));
    ASSERT_GT(m->rowCount(), 0);
    for (int i = 0; i < m->rowCount(); ++i) {
        ds.MoveTo(i);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("cnpj")).AsString(), kAuto);
    }
    cliente->clear();
    EXPECT_EQ(m->rowCount(), esperado.RecordCount());

    // The periods: a wrong one is refused before anything runs; a right one counts again.
    auto *ini = cob.findChild<QLineEdit *>(QStringLiteral("edtCompIni"));
    auto *fimComp = cob.findChild<QLineEdit *>(QStringLiteral("edtCompFim"));
    // Month 13 is refused by Consultar before any query starts, so Consultando stays false.
    ini->setText(QStringLiteral("2025/13"));
    cob.Consultar();
    EXPECT_FALSE(cob.Consultando());
    EXPECT_EQ(Mensagens::Exibidas().value(0),
              QStringLiteral("Competência inválida. Informe no formato AAAA/MM."));
    ini->setText(QStringLiteral("2025/01"));
    fimComp->setText(QStringLiteral("2025/01"));
    fim = false;
    // F5 on the grid runs the count again for the valid period.
    QTest::keyClick(grid, Qt::Key_F5);
    ASSERT_TRUE(esperar([&] { return fim; }, 60000));
    ASSERT_GT(m->rowCount(), 0);
    for (int i = 0; i < m->rowCount(); ++i)
        EXPECT_EQ(m->index(i, cComp).data().toString(), QStringLiteral("2025/01"));

    // A double click opens the document query on that client and period, searched at once and
    // without the client search.
    int linha = -1;
    for (int i = 0; i < m->rowCount(); ++i) {
        ds.MoveTo(i);
        if (ds.FieldByName(QStringLiteral("cnpj")).AsString() == kAuto) linha = i;
    }
    ASSERT_GE(linha, 0);
    // The Documentos cell of that row is what the opened screen must list.
    const int documentos = m->index(linha, colunaDe(QStringLiteral("Documentos"))).data().toInt();
    bool pesquisaDeClientes = false;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&pesquisaDeClientes] {
        if (auto *p = qobject_cast<TfrmClientesPesq *>(QApplication::activeModalWidget())) {
            pesquisaDeClientes = true;
            p->reject();
        }
    });
    vigia.start(5);
    QString aberta;
    int listadas = -1;
    // The handler is set before the double click because the screen opens modally. The click
    // returns only after acao rejects it.
    aoAbrirModal<TfrmNotasConsultar>(
        [](TfrmNotasConsultar *t) {
            return t->ClientePronto() && !t->Ocupada() && t->vfCdsPesquisa->Active();
        },
        [&](TfrmNotasConsultar *t) {
            aberta = t->CnpjCliente() + ' ' +
                     t->findChild<QLineEdit *>(QStringLiteral("edtCompAno"))->text() + '/' +
                     t->findChild<QLineEdit *>(QStringLiteral("edtCompMes"))->text();
            listadas = t->vfCdsPesquisa->RecordCount();
            t->reject();
        });
    grid->scrollTo(m->index(linha, cComp));
    const QRect r = grid->visualRect(m->index(linha, cComp));
    // A single click first makes the cell current, then the double click opens the query on it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    vigia.stop();
    EXPECT_FALSE(pesquisaDeClientes);
    EXPECT_EQ(aberta, kAuto + QStringLiteral(" 2025/01"));
    EXPECT_EQ(listadas, documentos);
}

// Ctrl+K checks the competência's archive on a worker and shows what differs; "Reparar" asks
// first, writes only the missing file and leaves the stray one alone; "Exportar" saves the list.
TEST_F(NotasConsultar, ConferirArquivoMostraDiferencasReparaEExporta)
{
    abrir(kAuto);
    ASSERT_TRUE(consultarCompetencia("02", "2025"));
    ASSERT_TRUE(baixar(Qt::Key_F5));
    TDataSet ds;
    // Takes the first marked kind 1 row of February 2025 with a name, with the MD5 of its decoded
    // content as the server holds it.
    ASSERT_TRUE(con->ExeSQLProvider(
        QStringLiteral(
            "select id_primario, nome, tipo, emissao, competencia, md5(decode(arquivo, 'base64')) from "
            "arquivos_xml_%1 where data_contador is not null and tipo = '1' and nome <> '' and "
            "competencia like '2025/02%' order by id_primario limit 1")
            .arg(kAuto),
        ds));
    ASSERT_EQ(ds.RecordCount(), 1);
    const QString id = ds.ValorEm(0, 0).toString();
    const QString apagado = arquivoDaLinha(kAuto, ds.ValorEm(0, 2).toString(), ds.ValorEm(0, 3).toString(),
                                           ds.ValorEm(0, 4).toString(), ds.ValorEm(0, 1).toString());
    // The stray file sits in the same folder as the file removed.
    const QString sobra = QFileInfo(apagado).path() + "/sobra.xml";
    ASSERT_TRUE(QFile::remove(apagado));
    {
        QFile f(sobra);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("de ninguém");
    }
    // The root ends with a separator, so mid(raiz.size()) leaves paths relative to the archive.
    const QString raiz = QDir::toNativeSeparators(vgConfig.pathArq + "/");

    bool fim = false;
    auto ligacao = QObject::connect(tela.get(), &TfrmNotasConsultar::acaoConcluida, [&fim] { fim = true; });
    // Ctrl+K runs the check on a worker, and acaoConcluida marks its end.
    QTest::keyClick(tela.get(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(esperar([&fim] { return fim; }, 60000));
    QObject::disconnect(ligacao);
    auto *dlg = tela->findChild<TfrmConferencia *>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), "Conferência do arquivo");
    QTableView *grid = filho<QTableView>(dlg, "grdConferencia");
    EXPECT_EQ(DemoTela::coluna(grid, "Tipo"), QStringList({"Ausente", "Sobrando"}));
    EXPECT_EQ(DemoTela::coluna(grid, "Arquivo"),
              QStringList({QDir::toNativeSeparators(apagado).mid(raiz.size()),
                           QDir::toNativeSeparators(sobra).mid(raiz.size())}));
    // The missing file carries its row's id; the stray one has none.
    EXPECT_EQ(DemoTela::coluna(grid, "Id"), QStringList({id, QString()}));
    const QString totais = filho<QLabel>(dlg, "lblTotais")->text();
    EXPECT_TRUE(totais.contains("Ausentes: 1") && totais.contains("Sobrando: 1") &&
                totais.contains("Diferentes: 0"))
        << totais.toStdString();

    // "Não": nothing written.
    Mensagens::LimparRegistro();
    // The next question is answered "no". F8 asks to write the one missing file and writes
    // nothing.
    Mensagens::ResponderProximas({false});
    QTest::keyClick(dlg, Qt::Key_F8);
    ASSERT_EQ(Mensagens::Perguntas().size(), 1);
    EXPECT_TRUE(Mensagens::Perguntas()[0].startsWith("Gravar de novo 1 arquivo(s)"))
        << Mensagens::Perguntas()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(apagado));

    // "Sim": the missing file comes back with the server's bytes; the stray stays as it was.
    bool reparado = false;
    ligacao = QObject::connect(dlg, &TfrmConferencia::reparoConcluido, [&reparado] { reparado = true; });
    Mensagens::LimparRegistro();
    Mensagens::ResponderProximas({true});
    QTest::keyClick(dlg, Qt::Key_F8);
    ASSERT_TRUE(esperar([&reparado] { return reparado; }, 60000));
    QObject::disconnect(ligacao);
    QFile f(apagado);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The written file's MD5 must equal the server's MD5 of the decoded content.
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex()),
              ds.ValorEm(0, 5).toString());
    QFile s(sobra);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    EXPECT_EQ(s.readAll(), QString("de ninguém").toUtf8());
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    EXPECT_EQ(Mensagens::Exibidas()[0],
              "1 arquivo(s) gravado(s):\n" + QDir::toNativeSeparators(apagado).mid(raiz.size()));
    // After the repair only the stray line remains.
    EXPECT_EQ(DemoTela::coluna(grid, "Tipo"), QStringList({"Sobrando"}));

    // "Exportar": the list as shown, through the grid's export.
    QTemporaryDir destino;
    // The file dialog is intercepted, and its next answer is the CSV path in a temporary folder.
    DialogosArquivo::Interceptar(true);
    DialogosArquivo::LimparRegistro();
    DialogosArquivo::ResponderProximas({destino.filePath("conferencia.csv")});
    QTest::keyClick(dlg, Qt::Key_F7);
    ASSERT_TRUE(esperar([&] { return QFileInfo::exists(destino.filePath("conferencia.csv")); }, 30000));
    ASSERT_EQ(DialogosArquivo::Pedidos().size(), 1);
    // The proposed name starts with "Conferência", the CNPJ and the period "2025-02".
    EXPECT_TRUE(QFileInfo(DialogosArquivo::Pedidos()[0].inicio)
                    .fileName()
                    .startsWith("Conferência " + kAuto + " 2025-02"));
    DialogosArquivo::Interceptar(false);
    // A condition that never holds lets the event loop run for about 300 ms.
    esperar([] { return false; }, 300);
    QFile csv(destino.filePath("conferencia.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(texto.contains("Sobrando") && texto.contains("sobra.xml")) << texto.toStdString();

    // Esc closes the result and the screen is usable again.
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_TRUE(esperar([&] { return tela->findChild<TfrmConferencia *>() == nullptr; }));
    EXPECT_TRUE(tela->actConferir->isEnabled());
}

} // namespace
