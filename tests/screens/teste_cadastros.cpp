// Accountant and client search and entry screens, offscreen, against the test server.
#include "app/uTelasHome.h"
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "screens/uDialogosArquivo.h"
#include "screens/uFrmClientes.h"
#include "screens/uFrmClientesPesq.h"
#include "screens/uFrmContadores.h"
#include "screens/uFrmContadoresPesq.h"
#include "screens/uFrmHome.h"
#include "screens/uFuncTela.h"
#include "screens/uLinkGridTela.h"
#include "screens/uTelaCadastro.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uLeitorPlanilha.h"
#include "uServidorPgTeste.h"
#include "uSuiteTela.h"
#include "uTesteQt.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace
{

bool esperar(const std::function<bool()> &condicao, int ms = 10000)
{
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

template <typename T> T *filho(QObject *w, const char *nome)
{
    T *c = w->findChild<T *>(QLatin1String(nome));
    EXPECT_NE(c, nullptr) << nome;
    return c;
}

// Types a text key by key, accents included (each key event carries its character).
void digitar(QWidget *w, const QString &texto)
{
    for (const QChar c : texto) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// The texts of one grid column, top to bottom.
QStringList coluna(QWidget *tela, int col)
{
    QStringList r;
    QAbstractItemModel *m = filho<QTableView>(tela, "grdPesq")->model();
    for (int i = 0; i < m->rowCount(); ++i)
        r << m->index(i, col).data().toString();
    return r;
}

// Runs acao once the next modal screen is up, on that screen.
void aoAbrirModal(std::function<void(QDialog *)> acao)
{
    QTimer::singleShot(0, [acao] {
        QDialog *d = nullptr;
        if (!esperar(
                [&d] { return (d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) != nullptr; },
                5000)) {
            ADD_FAILURE() << "no modal screen opened";
            return;
        }
        acao(d);
    });
}

class Cadastros : public SuiteTelaComBanco<Cadastros>
{
public:
    static constexpr const char *kPrefixoBanco = "cadastros";

protected:
    void SetUp() override
    {
        SuiteTelaComBanco::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(
            banco->Executar(QStringLiteral(
                "truncate contadores, clientes restart identity; "
                "insert into contadores (razao, fantasia, cnpj, contato, senha, analise_sem_cli) values "
                "('ESCRITÓRIO DEMO', 'Demo', '11222333000181', 'Ana', md5('certa'), 'S'),"
                "('CONTÁBIL BETA', 'Beta', '22333444000181', 'Bia', md5('beta'), 'N'),"
                "('ALFA ASSESSORIA', 'Alfa', '33444555000181', '', md5('alfa'), 'N');"
                "insert into clientes (razao, fantasia, cnpj, cnpj_contador) values "
                "('ZETA COMÉRCIO', 'Zeta', '10000000000145', '11222333000181'),"
                "('ALFA INDÚSTRIA', 'Alfinha', '10000000000226', '11222333000181'),"
                "('BETA SERVIÇOS', 'Betinha', '20000000000360', '22333444000181')")),
            QString());
    }

    void TearDown() override
    {
        DefinirObservadorDesktop(nullptr);
        DialogosArquivo::LimparRegistro();
        DialogosArquivo::Interceptar(false);
        SuiteTelaComBanco::TearDown();
    }

    // Shows a search screen, active, and waits for its first search.
    template <typename T> std::unique_ptr<T> abrir()
    {
        auto tela = std::make_unique<T>();
        tela->show();
        QApplication::setActiveWindow(tela.get());
        EXPECT_TRUE(esperar([&tela] { return !tela->Pesquisando(); }));
        return tela;
    }
    // A search of texto; the same text as the list shown is searched again (after a change on the
    // server), which Enter would not do: it would pick the row.
    template <typename T> void pesquisar(T *tela, const QString &texto)
    {
        auto *edt = filho<QLineEdit>(tela, "edtPesquisa");
        edt->setText(texto);
        edt->setFocus();
        tela->Pesquisar();
        EXPECT_TRUE(esperar([tela] { return !tela->Pesquisando(); }));
    }
    // Puts the grid on the row whose column col reads texto.
    static void selecionar(QWidget *tela, int col, const QString &texto)
    {
        auto *grid = filho<QTableView>(tela, "grdPesq");
        const int linha = coluna(tela, col).indexOf(texto);
        ASSERT_GE(linha, 0) << texto.toStdString();
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(linha, 0));
    }
};

// ---- home entries --------------------------------------------------------------------------------------

TEST_F(Cadastros, HomeAbreAsQuatroTelas)
{
    RegistrarTelasHome();
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    TfrmHome home;
    home.show();
    const struct {
        const char *entrada, *tela;
    } casos[] = {{"popCont_Consultar", "TfrmContadoresPesq"},
                 {"popCont_Inserir", "TfrmContadores"},
                 {"popCli_Consultar", "TfrmClientesPesq"},
                 {"popCli_Inserir", "TfrmClientes"}};
    for (const auto &c : casos) {
        QAction *entrada = filho<QAction>(&home, c.entrada);
        ASSERT_NE(entrada, nullptr);
        EXPECT_TRUE(entrada->isVisible()) << c.entrada;
        QString aberta;
        QWidget *dono = nullptr;
        aoAbrirModal([&aberta, &dono](QDialog *d) {
            aberta = QString::fromLatin1(d->metaObject()->className());
            dono = d->parentWidget();
            d->reject(); // a search still running is waited for
        });
        entrada->trigger();
        EXPECT_EQ(aberta, QString::fromLatin1(c.tela)) << c.entrada;
        EXPECT_EQ(dono, &home) << c.entrada;
    }
}

// ---- search boxes ----------------------------------------------------------------------------------

TEST_F(Cadastros, CaixaDePesquisaEmMaiusculas)
{
    auto contadores = abrir<TfrmContadoresPesq>();
    auto clientes = abrir<TfrmClientesPesq>();
    for (QWidget *tela : {static_cast<QWidget *>(contadores.get()), static_cast<QWidget *>(clientes.get())}) {
        auto *edt = filho<QLineEdit>(tela, "edtPesquisa");
        QApplication::setActiveWindow(tela);
        edt->setFocus();
        digitar(edt, QStringLiteral("joão"));
        EXPECT_EQ(edt->text(), QStringLiteral("JOÃO")) << tela->windowTitle().toStdString();
        edt->clear();
        digitar(edt, QStringLiteral("à ação"));
        EXPECT_EQ(edt->text(), QStringLiteral("à AÇÃO"));
    }
}

// ---- the search worker ---------------------------------------------------------------------------

// Closing (or freeing) a screen while its worker fills the list stops the worker (its search is
// cancelled on the server) and waits for it, whose last step runs on the UI thread: no deadlock,
// the grid is back on, and the list is whole or as it was (empty), never half filled.
TEST_F(Cadastros, FecharDuranteAPesquisaEsperaOTrabalho)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    for (int i = 0; i < 3; ++i) {
        TfrmContadoresPesq contadores;
        contadores.show();
        // Until the worker's last step has run on this thread, the actions stay suspended and the
        // grid shows nothing.
        EXPECT_FALSE(contadores.actResetarSenha->isEnabled());
        EXPECT_FALSE(contadores.actRemover->isEnabled());
        EXPECT_EQ(coluna(&contadores, 0).size(), 0);
        contadores.reject();
        EXPECT_FALSE(contadores.Pesquisando());
        EXPECT_TRUE(QList<qsizetype>({0, 3}).contains(coluna(&contadores, 0).size()));
        EXPECT_TRUE(contadores.actResetarSenha->isEnabled());

        TfrmClientesPesq clientes;
        clientes.show();
        clientes.reject();
        EXPECT_FALSE(clientes.Pesquisando());
        EXPECT_TRUE(QList<qsizetype>({0, 3}).contains(coluna(&clientes, 0).size()));
        EXPECT_FALSE(filho<QWidget>(&clientes, "rctWait")->isVisible());
        EXPECT_TRUE(clientes.actLocalArq->isEnabled());

        // Freed at once, without being closed.
        auto solta = std::make_unique<TfrmClientesPesq>();
        solta->show();
        solta.reset();
    }
}

// ---- accountant search ---------------------------------------------------------------------------------

TEST_F(Cadastros, ContadoresListaFiltraEOrdena)
{
    auto tela = abrir<TfrmContadoresPesq>();
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("Consulta de Contadores"));
    auto *grid = filho<QTableView>(tela.get(), "grdPesq");
    QStringList titulos;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        titulos << grid->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(titulos, QStringList({"ID", "Razão", "Nome Fantasia", "CPF/CNPJ"}));
    EXPECT_EQ(coluna(tela.get(), 0), QStringList({"1", "2", "3"}));
    // The search box keeps the focus, as in the client picker.
    EXPECT_TRUE(filho<QLineEdit>(tela.get(), "edtPesquisa")->hasFocus());
    EXPECT_FALSE(filho<QWidget>(tela.get(), "rctWait")->isVisible());
    EXPECT_EQ(filho<QObject>(tela.get(), "LinkGridPesqCont"), grid->model());

    // Header clicks: ascending, then descending.
    const int xRazao = grid->horizontalHeader()->sectionViewportPosition(1) + 5;
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(xRazao, 5));
    EXPECT_EQ(coluna(tela.get(), 1), QStringList({"ALFA ASSESSORIA", "CONTÁBIL BETA", "ESCRITÓRIO DEMO"}));
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(xRazao, 5));
    EXPECT_EQ(coluna(tela.get(), 1), QStringList({"ESCRITÓRIO DEMO", "CONTÁBIL BETA", "ALFA ASSESSORIA"}));
    // The chosen row follows the sorted grid.
    EXPECT_EQ(tela->Escolhido(QStringLiteral("razao")), QStringLiteral("ESCRITÓRIO DEMO"));

    // Legal or trade name, without regard to case; a quote matches literally.
    pesquisar(tela.get(), QStringLiteral(" beta "));
    EXPECT_EQ(coluna(tela.get(), 3), QStringList{"22333444000181"});
    pesquisar(tela.get(), QStringLiteral("alf"));
    EXPECT_EQ(coluna(tela.get(), 2), QStringList{"Alfa"});
    pesquisar(tela.get(), QStringLiteral("d'a"));
    EXPECT_EQ(coluna(tela.get(), 0), QStringList());
    pesquisar(tela.get(), QString());
    EXPECT_EQ(coluna(tela.get(), 0).size(), 3);
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}

TEST_F(Cadastros, F5MarcaParaResetarSenha)
{
    auto tela = abrir<TfrmContadoresPesq>();
    EXPECT_EQ(filho<QPushButton>(tela.get(), "rctConsultar")->text(), QStringLiteral("F5 - Resetar Senha"));
    selecionar(tela.get(), 2, QStringLiteral("Beta"));
    QTest::keyClick(filho<QTableView>(tela.get(), "grdPesq"), Qt::Key_F5);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Marcado para resetar senha")});
    EXPECT_EQ(valor(QStringLiteral("select reset_senha from contadores where id = 2")), QStringLiteral("S"));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from contadores where reset_senha = 'S'")),
              QStringLiteral("1"));

    // An empty list: nothing happens.
    Mensagens::LimparRegistro();
    pesquisar(tela.get(), QStringLiteral("NINGUÉM"));
    tela->actResetarSenha->trigger();
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}

TEST_F(Cadastros, F6AbreVazioEF7PreenchidoComCnpjESenhaDesabilitados)
{
    auto tela = abrir<TfrmContadoresPesq>();
    selecionar(tela.get(), 2, QStringLiteral("Demo"));
    struct Visto {
        QString classe, id, razao, fantasia, cnpj, contato;
        bool analise = false, cnpjHabilitado = false, senhaHabilitada = false, senhaMascarada = false;
    };
    auto capturar = [](Visto &v) {
        aoAbrirModal([&v](QDialog *d) {
            v.classe = QString::fromLatin1(d->metaObject()->className());
            v.id = filho<QLineEdit>(d, "edtID")->text();
            v.razao = filho<QLineEdit>(d, "edtRazao")->text();
            v.fantasia = filho<QLineEdit>(d, "edtFantasia")->text();
            v.cnpj = filho<QLineEdit>(d, "edtCnpj")->text();
            v.contato = filho<QLineEdit>(d, "edtContato")->text();
            v.analise = filho<QCheckBox>(d, "chkAnalise_sem_cli")->isChecked();
            v.cnpjHabilitado = filho<QLineEdit>(d, "edtCnpj")->isEnabled();
            v.senhaHabilitada = filho<QLineEdit>(d, "edtSenha")->isEnabled();
            v.senhaMascarada = filho<QLineEdit>(d, "edtSenha")->echoMode() == QLineEdit::Password;
            d->reject();
        });
    };

    Visto editar;
    capturar(editar);
    QTest::keyClick(filho<QTableView>(tela.get(), "grdPesq"), Qt::Key_F7);
    EXPECT_EQ(editar.classe, QStringLiteral("TfrmContadores"));
    EXPECT_EQ(editar.id, QStringLiteral("1"));
    EXPECT_EQ(editar.razao, QStringLiteral("ESCRITÓRIO DEMO"));
    EXPECT_EQ(editar.fantasia, QStringLiteral("Demo"));
    EXPECT_EQ(editar.cnpj, QStringLiteral("11222333000181"));
    EXPECT_EQ(editar.contato, QStringLiteral("Ana"));
    EXPECT_TRUE(editar.analise);
    EXPECT_FALSE(editar.cnpjHabilitado);
    EXPECT_FALSE(editar.senhaHabilitada);
    EXPECT_TRUE(editar.senhaMascarada);
    // The search runs again after the entry screen closes.
    EXPECT_TRUE(esperar([&tela] { return !tela->Pesquisando(); }));
    EXPECT_EQ(coluna(tela.get(), 0).size(), 3);

    Visto novo;
    capturar(novo);
    QApplication::setActiveWindow(tela.get());
    QTest::keyClick(filho<QTableView>(tela.get(), "grdPesq"), Qt::Key_F6);
    EXPECT_EQ(novo.classe, QStringLiteral("TfrmContadores"));
    EXPECT_EQ(novo.id + novo.razao + novo.fantasia + novo.cnpj + novo.contato, QString());
    EXPECT_FALSE(novo.analise);
    EXPECT_TRUE(novo.cnpjHabilitado);
    EXPECT_TRUE(novo.senhaHabilitada);

    // F7 with an empty list behaves as F6.
    pesquisar(tela.get(), QStringLiteral("NINGUÉM"));
    Visto vazio;
    capturar(vazio);
    tela->actEditar->trigger();
    EXPECT_EQ(vazio.id + vazio.razao, QString());
    EXPECT_TRUE(vazio.cnpjHabilitado);
}

TEST_F(Cadastros, RemoverPerguntaNoBotaoENaTeclaF8)
{
    auto tela = abrir<TfrmContadoresPesq>();
    auto *painel = filho<QWidget>(tela.get(), "rctConfirma");
    auto *grid = filho<QTableView>(tela.get(), "grdPesq");
    EXPECT_FALSE(painel->isVisible());

    // The button asks; "NÃO" keeps the accountant.
    selecionar(tela.get(), 2, QStringLiteral("Alfa"));
    filho<QPushButton>(tela.get(), "rctRemover")->click();
    EXPECT_TRUE(painel->isVisible());
    EXPECT_EQ(valor(QStringLiteral("select count(*) from contadores")), QStringLiteral("3"));
    filho<QPushButton>(tela.get(), "rctNao")->click();
    EXPECT_FALSE(painel->isVisible());
    EXPECT_EQ(valor(QStringLiteral("select count(*) from contadores")), QStringLiteral("3"));

    // "SIM" removes the selected one.
    filho<QPushButton>(tela.get(), "rctRemover")->click();
    filho<QPushButton>(tela.get(), "rctSim")->click();
    EXPECT_FALSE(painel->isVisible());
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Removido com sucesso")});
    // The search that follows runs on the shared connection: the test reads it afterwards.
    EXPECT_TRUE(esperar([&tela] { return !tela->Pesquisando(); }));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from contadores where id = 3")), QStringLiteral("0"));
    EXPECT_EQ(coluna(tela.get(), 0), QStringList({"1", "2"}));

    // The F8 key asks the same question: nothing is removed before "SIM". An accountant whose
    // clients still name him is kept, whichever way it was asked, and the count is said.
    const struct {
        const char *fantasia, *mensagem;
    } comClientes[] = {
        {"Beta", "Este contador possui 1 clientes e não pode ser removido."},
        {"Demo", "Este contador possui 2 clientes e não pode ser removido."},
    };
    for (const auto &c : comClientes) {
        Mensagens::LimparRegistro();
        selecionar(tela.get(), 2, QString::fromUtf8(c.fantasia));
        QTest::keyClick(grid, Qt::Key_F8);
        EXPECT_TRUE(painel->isVisible()) << c.fantasia;
        EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
        EXPECT_EQ(valor(QStringLiteral("select count(*) from contadores")), QStringLiteral("2"));
        filho<QPushButton>(tela.get(), "rctSim")->click();
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)});
        EXPECT_FALSE(painel->isVisible());
        EXPECT_EQ(valor(QStringLiteral("select string_agg(id::text, ',' order by id) from contadores")),
                  QStringLiteral("1,2"));
        EXPECT_EQ(valor(QStringLiteral("select count(*) from clientes")), QStringLiteral("3"));
    }

    // Once his client has gone, F8 and "SIM" remove him.
    Mensagens::LimparRegistro();
    banco->Executar(QStringLiteral("delete from clientes where cnpj_contador = '22333444000181'"));
    selecionar(tela.get(), 2, QStringLiteral("Beta"));
    QTest::keyClick(grid, Qt::Key_F8);
    EXPECT_TRUE(painel->isVisible());
    filho<QPushButton>(tela.get(), "rctSim")->click();
    EXPECT_FALSE(painel->isVisible());
    EXPECT_TRUE(esperar([&tela] { return !tela->Pesquisando(); }));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Removido com sucesso")});
    EXPECT_EQ(valor(QStringLiteral("select string_agg(id::text, ',') from contadores")), QStringLiteral("1"));

    // Esc hides the panel first, then closes the screen.
    QTest::keyClick(grid, Qt::Key_F8);
    EXPECT_TRUE(painel->isVisible());
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(painel->isVisible());
    EXPECT_TRUE(tela->isVisible());
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(tela->isVisible());
}

// ---- accountant entry -------------------------------------------------------------------------------

// Puts each text into the box of that name.
void preencher(QWidget *tela, std::initializer_list<std::pair<const char *, const char *>> caixas)
{
    for (const auto &[nome, texto] : caixas)
        filho<QLineEdit>(tela, nome)->setText(QString::fromUtf8(texto));
}

// Confirms as the user does (the button) and waits for the save's worker.
void confirmar(TTelaCadastro &tela)
{
    filho<QPushButton>(&tela, "rctConfirmar")->click();
    EXPECT_TRUE(esperar([&tela] { return !tela.Ocupada(); }));
}

// Refused entries: what is missing or wrong is named and its box focused; an accountant who is
// already there is named by his id; an insert the server refuses is said. Nothing is stored.
TEST_F(Cadastros, ContadorNovoRecusado)
{
    ASSERT_EQ(banco->Executar(QStringLiteral(
                  "alter table contadores add constraint contato_valido check (contato <> 'FALHA')")),
              QString());
    struct Desfazer {
        BancoPgTeste *b;
        ~Desfazer() { b->Executar(QStringLiteral("alter table contadores drop constraint contato_valido")); }
    } desfazer{banco};
    const char *razao = "Informe a razão social do contador.", *documento = "CPF/CNPJ inválido.";
    const struct {
        const char *razao, *fantasia, *cnpj, *contato, *senha, *mensagem, *foco;
    } casos[] = {
        {"", "", "", "", "", razao, "edtRazao"},
        {"   ", "", "11222333000181", "", "x", razao, "edtRazao"},
        {"NOVO", "", "", "", "x", documento, "edtCnpj"},
        {"NOVO", "", "55666777000182", "", "x", documento, "edtCnpj"}, // wrong check digit
        {"NOVO", "", "52998224724", "", "x", documento, "edtCnpj"},
        {"NOVO", "", "11111111111", "", "x", documento, "edtCnpj"},
        {"NOVO", "", "00000000000000", "", "x", documento, "edtCnpj"},
        {"NOVO", "", "1234", "", "x", documento, "edtCnpj"},
        {"NOVO", "", "529982247250", "", "x", documento, "edtCnpj"},
        {"NOVO", "", "55666777000181", "", "", "Informe a senha do contador.", "edtSenha"},
        // Same trade name as exactly one accountant, another CNPJ: refused with its id.
        {"OUTRO NOME", "Beta", "99888777000100", "", "s", "ATENÇÃO: Contador já cadastrado.\n\rId: 2",
         nullptr},
        {"NOVO", "Novo", "11222333000181", "", "s", "ATENÇÃO: Contador já cadastrado.\n\rId: 1", nullptr},
        // CNPJ of one and trade name of another: the one with the CNPJ is named.
        {"NOVO", "Alfa", "11222333000181", "", "s", "ATENÇÃO: Contador já cadastrado.\n\rId: 1", nullptr},
        {"NOVO", "Novo", "99888777000100", "FALHA", "s", "ERRO: Contador NÃO inserido.", nullptr},
    };
    for (const auto &c : casos) {
        Mensagens::LimparRegistro();
        TfrmContadores tela;
        tela.show();
        preencher(&tela, {{"edtRazao", c.razao},
                          {"edtFantasia", c.fantasia},
                          {"edtCnpj", c.cnpj},
                          {"edtContato", c.contato},
                          {"edtSenha", c.senha}});
        filho<QLineEdit>(&tela, "edtFantasia")->setFocus(); // never the box at fault
        confirmar(tela);
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)}) << c.razao << c.cnpj;
        if (c.foco) {
            ASSERT_NE(tela.focusWidget(), nullptr);
            EXPECT_EQ(tela.focusWidget()->objectName(), QLatin1String(c.foco)) << c.razao << c.cnpj;
        }
        EXPECT_TRUE(tela.isVisible());
        EXPECT_TRUE(tela.actConfirmar->isEnabled());
        EXPECT_EQ(valor(QStringLiteral("select count(*) from contadores")), QStringLiteral("3"));
    }

    // A CPF is as good as a CNPJ.
    Mensagens::LimparRegistro();
    TfrmContadores tela;
    tela.show();
    preencher(&tela, {{"edtRazao", "DELTA"}, {"edtCnpj", "52998224725"}, {"edtSenha", "d"}});
    confirmar(tela);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("OK: Contador inserido com sucesso.")});
    EXPECT_EQ(valor(QStringLiteral("select razao from contadores where cnpj = '52998224725'")),
              QStringLiteral("DELTA"));

    // Editing still needs the legal name.
    Mensagens::LimparRegistro();
    TContadores demo;
    demo.Id = 1;
    demo.Cnpj = QStringLiteral("11222333000181");
    TfrmContadores edicao;
    edicao.Preencher(demo);
    edicao.show();
    confirmar(edicao);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Informe a razão social do contador.")});
    EXPECT_EQ(valor(QStringLiteral("select razao from contadores where id = 1")),
              QStringLiteral("ESCRITÓRIO DEMO"));
}

TEST_F(Cadastros, ContadorNovoEEdicaoSemTrocarSenha)
{
    TfrmContadores tela;
    EXPECT_EQ(tela.windowTitle(), QStringLiteral("Inclusão de Contadores"));
    tela.show();
    QApplication::setActiveWindow(&tela);
    auto *cnpj = filho<QLineEdit>(&tela, "edtCnpj");
    cnpj->setFocus();
    QTest::keyClicks(cnpj, QStringLiteral("44.555/666-0001x81"));
    EXPECT_EQ(cnpj->text(), QStringLiteral("44555666000181"));
    filho<QLineEdit>(&tela, "edtRazao")->setText(QStringLiteral("GAMA CONTÁBIL"));
    filho<QLineEdit>(&tela, "edtFantasia")->setText(QStringLiteral("Gama"));
    filho<QLineEdit>(&tela, "edtSenha")->setText(QStringLiteral("gama'1"));
    filho<QCheckBox>(&tela, "chkAnalise_sem_cli")->setChecked(true);
    // F10 starts the save on the worker: the confirmation is off until its message is shown.
    QSignalSpy concluido(&tela, &TTelaCadastro::salvamentoConcluido);
    QTest::keyClick(cnpj, Qt::Key_F10);
    EXPECT_TRUE(tela.Ocupada());
    EXPECT_FALSE(tela.actConfirmar->isEnabled());
    ASSERT_TRUE(concluido.wait(10000));
    EXPECT_FALSE(tela.Ocupada());
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("OK: Contador inserido com sucesso.")});
    EXPECT_FALSE(tela.isVisible());
    EXPECT_EQ(tela.result(), QDialog::Accepted);
    // Password stored as its md5; a new accountant always starts without analysis.
    EXPECT_EQ(valor(QStringLiteral("select (senha = md5('gama''1'))::text || analise_sem_cli from contadores "
                                   "where cnpj = '44555666000181'")),
              QStringLiteral("trueN"));

    // Editing: names, contact and flag change; CNPJ and password never, even with text typed.
    Mensagens::LimparRegistro();
    TContadores gama;
    gama.Id = valor(QStringLiteral("select id from contadores where cnpj = '44555666000181'")).toInt();
    gama.Razao = QStringLiteral("GAMA");
    gama.Cnpj = QStringLiteral("44555666000181");
    TfrmContadores edicao;
    edicao.Preencher(gama);
    edicao.show();
    filho<QLineEdit>(&edicao, "edtContato")->setText(QStringLiteral("Gil"));
    filho<QLineEdit>(&edicao, "edtSenha")->setText(QStringLiteral("outra"));
    filho<QLineEdit>(&edicao, "edtCnpj")->setText(QStringLiteral("1"));
    filho<QCheckBox>(&edicao, "chkAnalise_sem_cli")->setChecked(true);
    edicao.actConfirmar->trigger();
    EXPECT_TRUE(esperar([&edicao] { return !edicao.Ocupada(); }));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("OK: Contador editado com sucesso.")});
    EXPECT_EQ(valor(QStringLiteral(
                        "select razao || '|' || contato || '|' || analise_sem_cli || '|' || cnpj || '|' || "
                        "(senha = md5('gama''1'))::text from contadores where id = ") +
                    QString::number(gama.Id)),
              QStringLiteral("GAMA|Gil|S|44555666000181|true"));

    // An edit that fails leaves the screen open.
    Mensagens::LimparRegistro();
    banco->Executar(
        QStringLiteral("alter table contadores add constraint contato_curto check (length(contato) < 5)"));
    TfrmContadores falha;
    falha.Preencher(gama);
    falha.show();
    filho<QLineEdit>(&falha, "edtContato")->setText(QStringLiteral("muito longo"));
    falha.actConfirmar->trigger();
    EXPECT_TRUE(esperar([&falha] { return !falha.Ocupada(); }));
    banco->Executar(QStringLiteral("alter table contadores drop constraint contato_curto"));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("ERRO: Contador NÃO pode ser editado.")});
    EXPECT_TRUE(falha.isVisible());
}

// ---- client entry ---------------------------------------------------------------------------------

TEST_F(Cadastros, ClienteNovoComSeuContador)
{
    TfrmClientes tela;
    EXPECT_EQ(tela.windowTitle(), QStringLiteral("Inclusão de Clientes"));
    tela.show();
    QApplication::setActiveWindow(&tela);
    auto *contId = filho<QLineEdit>(&tela, "edtCont_Id");
    auto *contRazao = filho<QLineEdit>(&tela, "edtCont_Razao");
    EXPECT_TRUE(contRazao->isReadOnly());

    // Enter in the empty box offers the picker; Esc there leaves both boxes empty.
    QString picker;
    aoAbrirModal([&picker](QDialog *d) {
        picker = QString::fromLatin1(d->metaObject()->className());
        esperar([d] { return !static_cast<TfrmContadoresPesq *>(d)->Pesquisando(); });
        QTest::keyClick(d->findChild<QTableView *>(QStringLiteral("grdPesq")), Qt::Key_Escape);
    });
    contId->setFocus();
    QTest::keyClick(contId, Qt::Key_Return);
    EXPECT_EQ(picker, QStringLiteral("TfrmContadoresPesq"));
    EXPECT_EQ(contId->text() + contRazao->text(), QString());

    // Enter on a picker row fills id and legal name.
    aoAbrirModal([](QDialog *d) {
        auto *pesq = static_cast<TfrmContadoresPesq *>(d);
        esperar([pesq] { return !pesq->Pesquisando(); });
        auto *grid = d->findChild<QTableView *>(QStringLiteral("grdPesq"));
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QTest::keyClick(grid, Qt::Key_Return);
    });
    QTest::keyClick(contId, Qt::Key_Return);
    EXPECT_EQ(contId->text(), QStringLiteral("2"));
    EXPECT_EQ(contRazao->text(), QStringLiteral("CONTÁBIL BETA"));

    // With text in the box, Enter offers nothing.
    QTest::keyClick(contId, Qt::Key_Return);
    QTest::qWait(30);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // F10 confirms; the client is stored with the CNPJ of the accountant picked.
    filho<QLineEdit>(&tela, "edtRazao")->setText(QStringLiteral("NOVA LTDA"));
    filho<QLineEdit>(&tela, "edtFantasia")->setText(QStringLiteral("Nova"));
    filho<QLineEdit>(&tela, "edtCnpj")->setText(QStringLiteral("30000000000403"));
    filho<QLineEdit>(&tela, "edtContato")->setText(QStringLiteral("Nina"));
    QSignalSpy concluido(&tela, &TTelaCadastro::salvamentoConcluido);
    QApplication::setActiveWindow(&tela); // back from the picker
    contId->setFocus();
    QTest::keyClick(contId, Qt::Key_F10);
    EXPECT_TRUE(tela.Ocupada());
    ASSERT_TRUE(concluido.wait(10000));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("OK: Cliente inserido com sucesso.")});
    EXPECT_FALSE(tela.isVisible());
    EXPECT_EQ(
        valor(QStringLiteral("select razao || '|' || fantasia || '|' || contato || '|' || cnpj_contador "
                             "from clientes where cnpj = '30000000000403'")),
        QStringLiteral("NOVA LTDA|Nova|Nina|22333444000181"));

    // An id typed by hand names the accountant just as well.
    Mensagens::LimparRegistro();
    TfrmClientes outra;
    outra.show();
    preencher(&outra, {{"edtRazao", "OUTRA LTDA"}, {"edtCnpj", "11444777000161"}, {"edtCont_Id", "1"}});
    confirmar(outra);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("OK: Cliente inserido com sucesso.")});
    EXPECT_EQ(valor(QStringLiteral("select cnpj_contador from clientes where cnpj = '11444777000161'")),
              QStringLiteral("11222333000181"));
}

TEST_F(Cadastros, ClienteRecusado)
{
    const struct {
        const char *razao, *cnpj, *contador, *mensagem, *foco;
    } casos[] = {
        {"NOVA", "10000000000145", "1", "ATENÇÃO: Cliente já cadastrado.\n\rId: 1", nullptr},
        {"BETA SERVIÇOS", "40000000000530", "1", "ATENÇÃO: Cliente já cadastrado.\n\rId: 3", nullptr},
        {"NOVA", "40000000000530", "", "Informe o contador do cliente.", "edtCont_Id"},
        {"NOVA", "40000000000530", "77", "ERRO: Contador não encontrado. Id: 77", "edtCont_Id"},
        // The CNPJ: 14 digits with their check digits, checked before anything else.
        {"NOVA", "", "1", "CNPJ inválido.", "edtCnpj"},
        {"NOVA", "1234", "1", "CNPJ inválido.", "edtCnpj"},
        {"NOVA", "40000000000531", "1", "CNPJ inválido.", "edtCnpj"},
        {"NOVA", "11111111111111", "1", "CNPJ inválido.", "edtCnpj"},
        {"NOVA", "52998224725", "1", "CNPJ inválido.", "edtCnpj"}, // a CPF is no client
        {"NOVA", "1234", "", "CNPJ inválido.", "edtCnpj"},
    };
    for (const auto &c : casos) {
        Mensagens::LimparRegistro();
        TfrmClientes tela;
        tela.show();
        preencher(&tela, {{"edtRazao", c.razao}, {"edtCnpj", c.cnpj}, {"edtCont_Id", c.contador}});
        filho<QLineEdit>(&tela, "edtFantasia")->setFocus(); // never the box at fault
        confirmar(tela);
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)}) << c.razao << c.cnpj;
        if (c.foco) {
            ASSERT_NE(tela.focusWidget(), nullptr);
            EXPECT_EQ(tela.focusWidget()->objectName(), QLatin1String(c.foco)) << c.cnpj << c.contador;
        }
        EXPECT_TRUE(tela.isVisible());
        EXPECT_EQ(valor(QStringLiteral("select count(*) from clientes")), QStringLiteral("3"));
    }

    // Letters typed in the CNPJ box never reach it: "12ab34" is 1234, refused.
    Mensagens::LimparRegistro();
    TfrmClientes tela;
    tela.show();
    QApplication::setActiveWindow(&tela);
    auto *cnpj = filho<QLineEdit>(&tela, "edtCnpj");
    cnpj->setFocus();
    QTest::keyClicks(cnpj, QStringLiteral("12ab34"));
    EXPECT_EQ(cnpj->text(), QStringLiteral("1234"));
    filho<QLineEdit>(&tela, "edtCont_Id")->setText(QStringLiteral("1"));
    filho<QLineEdit>(&tela, "edtRazao")->setFocus();
    confirmar(tela);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("CNPJ inválido.")});
    EXPECT_EQ(tela.focusWidget(), cnpj);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from clientes")), QStringLiteral("3"));
}

// Closing an entry screen while its save waits on the server (an insert held there 30 seconds)
// cancels the statement: the screen closes at once, nothing is stored, nothing is shown.
TEST_F(Cadastros, FecharDuranteOSalvamentoCancelaNoServidor)
{
    ASSERT_EQ(banco->Executar(QStringLiteral(
                  "create function insercao_lenta() returns trigger language plpgsql as "
                  "$$ begin perform pg_sleep(30); return new; end $$; "
                  "create trigger lenta before insert on public.contadores for each row execute function "
                  "insercao_lenta(); "
                  "create trigger lenta before insert on public.clientes for each row execute function "
                  "insercao_lenta();")),
              QString());
    struct Desfazer {
        BancoPgTeste *b;
        ~Desfazer()
        {
            b->Executar(QStringLiteral("drop trigger if exists lenta on public.contadores; "
                                       "drop trigger if exists lenta on public.clientes; "
                                       "drop function if exists insercao_lenta()"));
        }
    } desfazer{banco};
    const auto fecharSalvando = [](TTelaCadastro &tela, const char *como) {
        SCOPED_TRACE(como);
        tela.show();
        QApplication::setActiveWindow(&tela);
        tela.actConfirmar->trigger();
        QTest::qWait(300);
        ASSERT_TRUE(tela.Ocupada()) << "the server is still holding the insert";
        QElapsedTimer relogio;
        relogio.start();
        if (QString::fromLatin1(como) == QLatin1String("Esc"))
            QTest::keyClick(tela.focusWidget() ? tela.focusWidget() : &tela, Qt::Key_Escape);
        else
            tela.reject();
        EXPECT_LT(relogio.elapsed(), 1000) << "closed at once, the statement cancelled on the server";
        EXPECT_FALSE(tela.Ocupada());
        EXPECT_FALSE(tela.isVisible());
        EXPECT_EQ(tela.result(), QDialog::Rejected);
    };
    {
        TfrmContadores tela;
        preencher(&tela, {{"edtRazao", "LENTO"}, {"edtCnpj", "55666777000181"}, {"edtSenha", "l"}});
        fecharSalvando(tela, "Esc");
    }
    {
        TfrmClientes tela;
        preencher(&tela, {{"edtRazao", "LENTA"}, {"edtCnpj", "30000000000403"}, {"edtCont_Id", "1"}});
        fecharSalvando(tela, "fechar");
    }
    {
        // Freed at once, without being closed.
        auto solta = std::make_unique<TfrmClientes>();
        preencher(solta.get(), {{"edtCnpj", "30000000000403"}, {"edtCont_Id", "1"}});
        solta->show();
        solta->actConfirmar->trigger();
        QTest::qWait(100);
        QElapsedTimer relogio;
        relogio.start();
        solta.reset();
        EXPECT_LT(relogio.elapsed(), 1000);
    }
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    // Nothing was stored, and the shared connection serves as before.
    EXPECT_EQ(valor(QStringLiteral("select (select count(*) from contadores) || '|' || "
                                   "(select count(*) from clientes)")),
              QStringLiteral("3|3"));
}

// ---- client search and picker -----------------------------------------------------------------------

TEST_F(Cadastros, ClientesDoContadorOuTodosParaOUsuario)
{
    vgContador->Cnpj = QStringLiteral("11222333000181");
    {
        auto tela = abrir<TfrmClientesPesq>();
        EXPECT_EQ(tela->windowTitle(), QStringLiteral("Consulta de Clientes"));
        EXPECT_EQ(coluna(tela.get(), 1), QStringList({"ALFA INDÚSTRIA", "ZETA COMÉRCIO"}));
        pesquisar(tela.get(), QStringLiteral("beta"));
        EXPECT_EQ(coluna(tela.get(), 1), QStringList());
        pesquisar(tela.get(), QStringLiteral("10000000000145"));
        EXPECT_EQ(coluna(tela.get(), 2), QStringList{"Zeta"});
    }
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    {
        auto tela = abrir<TfrmClientesPesq>();
        EXPECT_EQ(coluna(tela.get(), 1), QStringList({"ALFA INDÚSTRIA", "BETA SERVIÇOS", "ZETA COMÉRCIO"}));
        auto *grid = filho<QTableView>(tela.get(), "grdPesq");
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(grid->horizontalHeader()->sectionViewportPosition(3) + 5, 5));
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(grid->horizontalHeader()->sectionViewportPosition(3) + 5, 5));
        EXPECT_EQ(coluna(tela.get(), 3), QStringList({"20000000000360", "10000000000226", "10000000000145"}));
    }
}

TEST_F(Cadastros, SeletorDeClienteFechaComOkNoEnterENoDuploClique)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    // Enter, through exec() as the callers use it.
    {
        TfrmClientesPesq pesq;
        aoAbrirModal([](QDialog *d) {
            auto *p = static_cast<TfrmClientesPesq *>(d);
            esperar([p] { return !p->Pesquisando(); });
            auto *grid = d->findChild<QTableView *>(QStringLiteral("grdPesq"));
            grid->setCurrentIndex(grid->model()->index(1, 0));
            QTest::keyClick(grid, Qt::Key_Enter);
        });
        ASSERT_EQ(pesq.exec(), QDialog::Accepted);
        EXPECT_EQ(pesq.Escolhido(QStringLiteral("cnpj")), QStringLiteral("20000000000360"));
        EXPECT_EQ(pesq.Escolhido(QStringLiteral("cnpj_contador")), QStringLiteral("22333444000181"));
        EXPECT_EQ(pesq.vfCdsPesquisa->FieldByName(QStringLiteral("razao")).AsString(),
                  QStringLiteral("BETA SERVIÇOS"));
    }
    // Double click on a row.
    {
        auto pesq = abrir<TfrmClientesPesq>();
        auto *grid = filho<QTableView>(pesq.get(), "grdPesq");
        const QRect celula = grid->visualRect(grid->model()->index(2, 1));
        // A real double click: press, release, then the second press as a double click.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, celula.center());
        EXPECT_TRUE(pesq->isVisible()); // one click only selects
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, celula.center());
        EXPECT_EQ(pesq->result(), QDialog::Accepted);
        EXPECT_FALSE(pesq->isVisible());
        EXPECT_EQ(pesq->Escolhido(QStringLiteral("razao")), QStringLiteral("ZETA COMÉRCIO"));
    }
    // Esc: rejected. An empty list: Enter chooses nothing.
    {
        auto pesq = abrir<TfrmClientesPesq>();
        pesquisar(pesq.get(), QStringLiteral("NINGUÉM"));
        auto *grid = filho<QTableView>(pesq.get(), "grdPesq");
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_TRUE(pesq->isVisible());
        QTest::keyClick(grid, Qt::Key_Escape);
        EXPECT_EQ(pesq->result(), QDialog::Rejected);
    }
}

TEST_F(Cadastros, F4AbreAPastaDoCliente)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    // What the desktop would have been asked to do.
    QStringList abertos;
    DefinirObservadorDesktop([&](TAcaoDesktop acao, const QString &caminho) {
        abertos << (acao == TAcaoDesktop::Abrir ? QStringLiteral("abrir ") : QStringLiteral("selecionar ")) +
                       caminho;
    });
    auto tela = abrir<TfrmClientesPesq>();
    EXPECT_EQ(filho<QPushButton>(tela.get(), "rctConsultar")->text(),
              QStringLiteral("F4 - Abrir local de arquivos"));
    selecionar(tela.get(), 3, QStringLiteral("20000000000360"));
    QTest::keyClick(filho<QTableView>(tela.get(), "grdPesq"), Qt::Key_F4);
    const QString pasta = QDir(arquivo.path()).filePath(QStringLiteral("20000000000360"));
    EXPECT_EQ(abertos, QStringList{QStringLiteral("abrir ") + QDir::cleanPath(pasta)});
    for (const char *tipo : {"TERCEIROS", "NFE", "NFCE", "CTE", "EVENTOS", "COMPLAINCE", "NFSE"})
        EXPECT_TRUE(QFileInfo(QDir(pasta).filePath(QLatin1String(tipo))).isDir()) << tipo;

    // Without the archive root nothing is created and nothing opens.
    abertos.clear();
    vgConfig.pathArq = arquivo.filePath(QStringLiteral("sumiu"));
    tela->actLocalArq->trigger();
    EXPECT_TRUE(abertos.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(vgConfig.pathArq));

    // A stored CNPJ that is not letters and digits never names a folder.
    vgConfig.pathArq = arquivo.path();
    banco->Executar(QStringLiteral("update clientes set cnpj = '..' where id = 3"));
    pesquisar(tela.get(), QString());
    selecionar(tela.get(), 3, QStringLiteral(".."));
    tela->actLocalArq->trigger();
    EXPECT_TRUE(abertos.isEmpty());
}

// ---- a slow server ------------------------------------------------------------------------------

// Closing a search screen while the server takes long to answer (every read of the lists waits
// 30 seconds there) cancels the statement on the server: the screen closes at once, whether the
// search runs on the shared connection (clients) or on one the controller opens (accountants).
TEST_F(Cadastros, FecharDuranteUmaPesquisaLentaCancelaNoServidor)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    // Both schemas the sessions look in first (the shared connection's and the controllers').
    const QString lentas = QStringLiteral(
        "create schema if not exists %1; "
        "create view %1.clientes as select c.* from public.clientes c, pg_sleep(30); "
        "create view %1.contadores as select c.* from public.contadores c, pg_sleep(30); "
        "grant usage on schema %1 to public; grant select on %1.clientes, %1.contadores to public;");
    ASSERT_EQ(
        banco->Executar(lentas.arg(QStringLiteral("arquivos")) + lentas.arg(QStringLiteral("postgres"))),
        QString());
    struct Desfazer {
        BancoPgTeste *b;
        ~Desfazer() { b->Executar(QStringLiteral("drop schema if exists arquivos, postgres cascade")); }
    } desfazer{banco};

    const auto fecharDuranteAPesquisa = [](QDialog *tela, const std::function<bool()> &pesquisando,
                                           const char *como) {
        SCOPED_TRACE(como);
        tela->show();
        QApplication::setActiveWindow(tela);
        QTest::qWait(300);
        ASSERT_TRUE(pesquisando()) << "the server is still answering";
        QElapsedTimer relogio;
        relogio.start();
        if (QString::fromLatin1(como) == QLatin1String("Esc"))
            QTest::keyClick(tela->focusWidget() ? tela->focusWidget() : tela, Qt::Key_Escape);
        else
            tela->reject();
        EXPECT_LT(relogio.elapsed(), 1000) << "closed at once, the statement cancelled on the server";
        EXPECT_FALSE(pesquisando());
        EXPECT_FALSE(tela->isVisible());
    };
    {
        TfrmClientesPesq clientes;
        fecharDuranteAPesquisa(
            &clientes, [&clientes] { return clientes.Pesquisando(); }, "Esc");
    }
    {
        TfrmContadoresPesq contadores;
        fecharDuranteAPesquisa(
            &contadores, [&contadores] { return contadores.Pesquisando(); }, "fechar");
    }
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("logErroConexao.txt"))))
        << "a cancel is not an error to log";

    // The shared connection serves the next screen as before.
    banco->Executar(QStringLiteral("drop schema if exists arquivos, postgres cascade"));
    auto tela = abrir<TfrmClientesPesq>();
    EXPECT_EQ(coluna(tela.get(), 0).size(), 3);
}

// ---- client search ------------------------------------------------------------------------------------

TEST_F(Cadastros, ClientePorDigitosDoCnpjComOCnpjFormatado)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    auto tela = abrir<TfrmClientesPesq>();
    const struct {
        const char *pesquisa;
        QStringList razoes;
    } casos[] = {
        {"10000000000145", {"ZETA COMÉRCIO"}},     // the whole CNPJ
        {"10.000.000/0001-45", {"ZETA COMÉRCIO"}}, // as people write it
        {"0000000002", {"ALFA INDÚSTRIA"}},        // a part of it
        {"000000", {"ALFA INDÚSTRIA", "BETA SERVIÇOS", "ZETA COMÉRCIO"}},
        {"alfa", {"ALFA INDÚSTRIA"}}, // names as before
        {"99", {}},
    };
    for (const auto &c : casos) {
        pesquisar(tela.get(), QString::fromUtf8(c.pesquisa));
        EXPECT_EQ(coluna(tela.get(), 1), c.razoes) << c.pesquisa;
    }

    // The CNPJ column reads 10.000.000/0001-45; the list keeps the digits for the pickers.
    pesquisar(tela.get(), QString());
    auto *grid = filho<QTableView>(tela.get(), "grdPesq");
    const QModelIndex celula = grid->model()->index(2, 3);
    EXPECT_EQ(celula.data().toString(), QStringLiteral("10000000000145"));
    QAbstractItemDelegate *d = grid->itemDelegateForIndex(celula);
    auto *estilo = qobject_cast<QStyledItemDelegate *>(d);
    ASSERT_NE(estilo, nullptr);
    EXPECT_EQ(estilo->displayText(celula.data(), QLocale()), QStringLiteral("10.000.000/0001-45"));
    EXPECT_EQ(FormataCpfCnpj(QStringLiteral("11144477735")), QStringLiteral("111.444.777-35"));
    EXPECT_EQ(FormataCpfCnpj(QStringLiteral("..")), QStringLiteral(".."));
}

TEST_F(Cadastros, SeletorDeClienteMantemOFocoNaPesquisa)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    TfrmClientesPesq pesq;
    QStringList depoisDaPrimeira;
    bool focoNaCaixa = false, aberta = false;
    aoAbrirModal([&](QDialog *d) {
        auto *p = static_cast<TfrmClientesPesq *>(d);
        esperar([p] { return !p->Pesquisando(); });
        auto *edt = d->findChild<QLineEdit *>(QStringLiteral("edtPesquisa"));
        auto *grid = d->findChild<QTableView *>(QStringLiteral("grdPesq"));
        // One search, then another typed straight away: Enter searches, it does not choose.
        edt->setText(QStringLiteral("ZETA"));
        QTest::keyClick(edt, Qt::Key_Return);
        esperar([p] { return !p->Pesquisando(); });
        depoisDaPrimeira = coluna(d, 1);
        focoNaCaixa = edt->hasFocus();
        edt->setText(QStringLiteral("BETA"));
        QTest::keyClick(edt, Qt::Key_Return);
        esperar([p] { return !p->Pesquisando(); });
        aberta = d->isVisible();
        // Down goes to the list, where Enter chooses.
        QTest::keyClick(edt, Qt::Key_Down);
        EXPECT_TRUE(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Return);
    });
    ASSERT_EQ(pesq.exec(), QDialog::Accepted);
    EXPECT_EQ(depoisDaPrimeira, QStringList{"ZETA COMÉRCIO"});
    EXPECT_TRUE(focoNaCaixa);
    EXPECT_TRUE(aberta);
    EXPECT_EQ(pesq.Escolhido(QStringLiteral("razao")), QStringLiteral("BETA SERVIÇOS"));
}

} // namespace

// ---- export --------------------------------------------------------------------------------------------

// Both search screens export their grid with no code of their own: the accountants sorted by legal
// name, largest first, come back from the spreadsheet in that order, cell by cell.
TEST_F(Cadastros, ListasExportamComoMostradas)
{
    DialogosArquivo::Interceptar(true);
    DialogosArquivo::LimparRegistro();
    auto tela = abrir<TfrmContadoresPesq>();
    auto *grid = filho<QTableView>(tela.get(), "grdPesq");
    const int xRazao = grid->horizontalHeader()->sectionViewportPosition(1) + 5;
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(xRazao, 5));
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(xRazao, 5));
    const QString escolhido = arquivo.filePath("contadores.xlsx");
    DialogosArquivo::ResponderProximas({escolhido});
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
    const QList<DialogosArquivo::TPedido> pedidos = DialogosArquivo::Pedidos();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(QFileInfo(pedidos[0].inicio).fileName().startsWith("Consulta de Contadores "));

    QString erro;
    const QJsonArray linhas =
        LerPlanilha(escolhido, &erro)["folhas"].toArray()[0].toObject()["linhas"].toArray();
    ASSERT_EQ(linhas.size(), 4) << erro.toStdString();
    for (int c = 0; c < 4; ++c) {
        QStringList lida;
        for (int l = 1; l < linhas.size(); ++l) {
            const QJsonValue v = linhas[l].toArray()[c].toObject()["v"];
            lida << (v.isDouble() ? QString::number(v.toInt()) : v.toString());
        }
        EXPECT_EQ(lida, coluna(tela.get(), c)) << c;
    }
    EXPECT_EQ(coluna(tela.get(), 1)[0], QStringLiteral("ESCRITÓRIO DEMO"));

    auto clientes = abrir<TfrmClientesPesq>();
    EXPECT_NE(AcaoExportar(filho<QTableView>(clientes.get(), "grdPesq")), nullptr);
}

// Both pickers: Enter in the search box picks the highlighted row when the text is the one of the
// list shown, and searches again when it changed.
TEST_F(Cadastros, EnterNaCaixaEscolheALinhaOuPesquisaOTextoNovo)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    auto ocupada = [](QDialog *d) {
        if (auto *c = qobject_cast<TfrmClientesPesq *>(d)) return c->Pesquisando();
        return static_cast<TfrmContadoresPesq *>(d)->Pesquisando();
    };
    auto escolhido = [](QDialog *d) {
        if (auto *c = qobject_cast<TfrmClientesPesq *>(d)) return c->Escolhido(QStringLiteral("razao"));
        return static_cast<TfrmContadoresPesq *>(d)->Escolhido(QStringLiteral("razao"));
    };
    TfrmClientesPesq clientes;
    TfrmContadoresPesq contadores;
    const struct {
        QDialog *pesq;
        const char *texto, *escolhido;
    } casos[] = {{&clientes, "BETA SERV", "BETA SERVIÇOS"}, {&contadores, "CONTÁBIL BETA", "CONTÁBIL BETA"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.escolhido);
        bool focoNaCaixa = false, pesquisouDeNovo = false;
        aoAbrirModal([&](QDialog *d) {
            auto *edt = d->findChild<QLineEdit *>(QStringLiteral("edtPesquisa"));
            auto *grid = d->findChild<QTableView *>(QStringLiteral("grdPesq"));
            esperar([&] { return !ocupada(d) && grid->model()->rowCount() > 1; });
            focoNaCaixa = edt->hasFocus();
            // A new text: Enter searches, the picker stays.
            edt->setText(QString::fromUtf8(c.texto));
            QTest::keyClick(edt, Qt::Key_Return);
            esperar([&] { return !ocupada(d) && grid->model()->rowCount() == 1; });
            pesquisouDeNovo = d->isVisible() && grid->model()->rowCount() == 1;
            // The same text: Enter picks the row shown highlighted.
            QTest::keyClick(edt, Qt::Key_Return);
        });
        ASSERT_EQ(c.pesq->exec(), QDialog::Accepted);
        EXPECT_TRUE(focoNaCaixa);
        EXPECT_TRUE(pesquisouDeNovo);
        EXPECT_EQ(escolhido(c.pesq), QString::fromUtf8(c.escolhido));
    }
}
