// The staff-user screen, offscreen, against the test server.
#include "app/uTelasHome.h"
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "platform/uMensagens.h"
#include "repository/uUsuarios.h"
#include "screens/uFrmHome.h"
#include "screens/uFrmUsuarios.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uSuiteTela.h"
#include "uTesteQt.h"
#include "uTesteTelas.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Each test starts with three stored users and a session logged in as Gil, id 1, a manager.
class Usuarios : public SuiteTelaComBanco<Usuarios>
{
public:
    static constexpr const char *kPrefixoBanco = "usuarios";

protected:
    void SetUp() override
    {
        SuiteTelaComBanco::SetUp();
        // If the base setup failed fatally, `banco` is not used.
        if (HasFatalFailure()) return;
        // `restart identity` makes the ids start again at 1, so Gil, Lia and Ana are always ids 1,
        // 2 and 3. The tests rely on this, for example in the messages "Id: 2" and "Id: 3".
        // Passwords are stored as md5, and Executar returns an empty string on success.
        ASSERT_EQ(
            banco->Executar(QStringLiteral("truncate usuarios restart identity; "
                                           "insert into usuarios (nome, senha, gerente) values "
                                           "('Gil', md5('gil-senha'), 'S'), ('Lia', md5('lia-senha'), 'N'), "
                                           "('Ana', md5('ana-senha'), 'S')")),
            QString());
        // The session id must match Gil's row, because the self-removal and self-demotion refusals
        // compare against it.
        entrarComo(1, QStringLiteral("Gil"), QStringLiteral("S"));
    }

    static void entrarComo(qint32 id, const QString &nome, const QString &gerente)
    {
        // Only the in-memory session changes here. The database is not touched, so a test can
        // switch the login freely.
        vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
        vgUsuario->Id = id;
        vgUsuario->Nome = nome;
        vgUsuario->Gerente = gerente;
    }

    // The stored users as "id|nome|gerente|<the password that matches>", by id.
    QString usuarios(const QStringList &senhas) const
    {
        // The candidates become a list of SQL literals, e.g. 'gil-senha','lia-senha'. Each row's
        // stored md5 is matched back to the candidate that hashes to it, and '?' marks a row whose
        // password is none of them.
        QString lista;
        for (const QString &s : senhas)
            lista += (lista.isEmpty() ? QString() : QStringLiteral(",")) + QLatin1Char('\'') + s +
                     QLatin1Char('\'');
        return valor(
            QStringLiteral("select string_agg(id || '|' || nome || '|' || gerente || '|' || "
                           "coalesce((select s from unnest(array[%1]) s where md5(s) = senha), '?'), "
                           "',' order by id) from usuarios")
                .arg(lista));
    }

    std::unique_ptr<TfrmUsuarios> abrir()
    {
        // The screen is shown and made the active window so that key clicks and focus checks reach
        // it. The helper then waits for the first list read, since the grid is empty until that
        // read finishes.
        auto tela = std::make_unique<TfrmUsuarios>();
        tela->show();
        QApplication::setActiveWindow(tela.get());
        EXPECT_TRUE(Esperar([&tela] { return !tela->Pesquisando(); }));
        return tela;
    }

    // Confirms as the user does (the button) and waits for the save and the list read after it.
    static void confirmar(TfrmUsuarios &tela)
    {
        Filho<QPushButton>(&tela, "rctConfirmar")->click();
        // The save and the list read that follows both run while the screen reports Ocupada or
        // Pesquisando, so both flags must be false before the test looks at messages or rows.
        EXPECT_TRUE(Esperar([&tela] { return !tela.Ocupada() && !tela.Pesquisando(); }));
    }

    static void selecionar(TfrmUsuarios &tela, const QString &nome)
    {
        // Rows are matched on column 1, the name. Focus goes to the grid first so that F-keys sent
        // to it act on the chosen row. A missing name records a failure but does not stop the
        // test.
        auto *grid = Filho<QTableView>(&tela, "grdPesq");
        for (int i = 0; i < grid->model()->rowCount(); ++i)
            if (grid->model()->index(i, 1).data().toString() == nome) {
                grid->setFocus();
                grid->setCurrentIndex(grid->model()->index(i, 0));
                return;
            }
        ADD_FAILURE() << "no row " << nome.toStdString();
    }

    static void preencher(TfrmUsuarios &tela, const QString &nome, const QString &senha,
                          const QString &confirma, bool gerente)
    {
        // The boxes are set directly, with no typing, so no key handlers run before the confirm.
        Filho<QLineEdit>(&tela, "edtNome")->setText(nome);
        Filho<QLineEdit>(&tela, "edtSenha")->setText(senha);
        Filho<QLineEdit>(&tela, "edtConfirmaSenha")->setText(confirma);
        Filho<QCheckBox>(&tela, "chkGerente")->setChecked(gerente);
    }
};

// These are all the passwords any test can leave stored, so `usuarios` shows '?' only when a
// stored hash matches none of them.
const QStringList kSenhas = {QStringLiteral("gil-senha"), QStringLiteral("lia-senha"),
                             QStringLiteral("ana-senha"), QStringLiteral("nova-1"),
                             QStringLiteral("trocada")};

TEST_F(Usuarios, ListaSemSenhasEDicasDeTecla)
{
    auto tela = abrir();
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("Cadastro de Usuários"));
    auto *grid = Filho<QTableView>(tela.get(), "grdPesq");
    EXPECT_EQ(grid->model()->objectName(), QStringLiteral("LinkGridPesqUsu"));
    // The rows carry only id, name and manager flag; no password column reaches the grid.
    EXPECT_EQ(LinhasDaGrade(grid), QStringList({"1|Gil|S", "2|Lia|N", "3|Ana|S"}));
    QStringList titulos;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        titulos << grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titulos, QStringList({"ID", "Nome", "Gerente"}));
    // Every button's key answers, and the password boxes are masked and empty.
    EXPECT_EQ(ConferirDicasDeTecla(tela.get()), 4);
    for (const char *nome : {"edtSenha", "edtConfirmaSenha"}) {
        EXPECT_EQ(Filho<QLineEdit>(tela.get(), nome)->echoMode(), QLineEdit::Password) << nome;
        EXPECT_TRUE(Filho<QLineEdit>(tela.get(), nome)->text().isEmpty()) << nome;
    }
    // The wait indicator is hidden once the first read has finished.
    EXPECT_FALSE(Filho<QWidget>(tela.get(), "rctWait")->isVisible());
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}

// A new user needs a name, a password of more than blanks typed the same twice, and a name no
// other user has; nothing is stored otherwise. The password is stored as its md5.
TEST_F(Usuarios, NovoUsuarioComSenhaConferida)
{
    auto tela = abrir();
    const struct {
        const char *nome, *senha, *confirma, *mensagem, *foco;
    } casos[] = {
        {"", "x", "x", "Informe o nome do usuário.", "edtNome"},
        {"   ", "x", "x", "Informe o nome do usuário.", "edtNome"},
        {"Rui", "", "", "Informe a senha do usuário.", "edtSenha"},
        {"Rui", "  ", "  ", "Informe a senha do usuário.", "edtSenha"},
        {"Rui", "nova-1", "nova-2", "As senhas não conferem. Digite a mesma senha nas duas caixas.",
         "edtSenha"},
        {"Rui", "nova-1", "", "As senhas não conferem. Digite a mesma senha nas duas caixas.", "edtSenha"},
        {" Lia ", "nova-1", "nova-1", "ATENÇÃO: Usuário já cadastrado.\n\rId: 2", "edtNome"},
    };
    // Each refusal shows exactly one message, moves focus to the box at fault, keeps the screen
    // open and stores nothing. Names and passwords are trimmed, so "   " counts as empty. " Lia "
    // matches the stored Lia and is reported with her id, 2.
    for (const auto &c : casos) {
        Mensagens::LimparRegistro();
        // actNovo starts each case from a fresh form, so nothing from the previous refusal carries
        // over.
        tela->actNovo->trigger();
        preencher(*tela, QString::fromUtf8(c.nome), QString::fromUtf8(c.senha), QString::fromUtf8(c.confirma),
                  false);
        Filho<QCheckBox>(tela.get(), "chkGerente")->setFocus(); // never the box at fault
        confirmar(*tela);
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)}) << c.nome << c.senha;
        ASSERT_NE(tela->focusWidget(), nullptr);
        EXPECT_EQ(tela->focusWidget()->objectName(), QLatin1String(c.foco)) << c.nome << c.senha;
        EXPECT_TRUE(tela->isVisible());
        EXPECT_EQ(valor(QStringLiteral("select count(*) from usuarios")), QStringLiteral("3"));
    }

    // Typed twice alike: stored, the list read again, the boxes empty for the next one.
    Mensagens::LimparRegistro();
    tela->actNovo->trigger();
    // The surrounding blanks are trimmed, while the apostrophe and the accent reach the database
    // unchanged. The manager box is checked, so Rui is stored with 'S' and gets id 4.
    preencher(*tela, QStringLiteral(" Rui d'Ávila "), QStringLiteral("nova-1"), QStringLiteral("nova-1"),
              true);
    // F10 in the name box confirms just like the button does.
    QTest::keyClick(Filho<QLineEdit>(tela.get(), "edtNome"), Qt::Key_F10);
    EXPECT_TRUE(Esperar([&tela] { return !tela->Ocupada() && !tela->Pesquisando(); }));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("OK: Usuário inserido com sucesso.")});
    EXPECT_EQ(usuarios(kSenhas), QStringLiteral("1|Gil|S|gil-senha,2|Lia|N|lia-senha,3|Ana|S|ana-senha,"
                                                "4|Rui d'Ávila|S|nova-1"));
    EXPECT_EQ(LinhasDaGrade(Filho<QTableView>(tela.get(), "grdPesq")).value(3),
              QStringLiteral("4|Rui d'Ávila|S"));
    // After a successful insert every box is cleared and the manager box is unchecked.
    for (const char *nome : {"edtID", "edtNome", "edtSenha", "edtConfirmaSenha"})
        EXPECT_TRUE(Filho<QLineEdit>(tela.get(), nome)->text().isEmpty()) << nome;
    EXPECT_FALSE(Filho<QCheckBox>(tela.get(), "chkGerente")->isChecked());
    EXPECT_TRUE(tela->isVisible());
}

// F7 puts the chosen user in the boxes, password boxes empty; saved with them empty the password
// stays, typed twice alike it changes, typed differently nothing changes. The logged-in manager
// cannot take his own manager flag away.
TEST_F(Usuarios, EdicaoMantemOuTrocaASenha)
{
    auto tela = abrir();
    selecionar(*tela, QStringLiteral("Lia"));
    // F7 on the grid loads the current row for editing.
    QTest::keyClick(Filho<QTableView>(tela.get(), "grdPesq"), Qt::Key_F7);
    EXPECT_EQ(Filho<QLineEdit>(tela.get(), "edtID")->text(), QStringLiteral("2"));
    EXPECT_EQ(Filho<QLineEdit>(tela.get(), "edtNome")->text(), QStringLiteral("Lia"));
    EXPECT_TRUE(Filho<QLineEdit>(tela.get(), "edtSenha")->text().isEmpty());
    EXPECT_FALSE(Filho<QCheckBox>(tela.get(), "chkGerente")->isChecked());
    EXPECT_EQ(Filho<QGroupBox>(tela.get(), "grpUsuario")->title(), QStringLiteral("Editando usuário"));

    Filho<QLineEdit>(tela.get(), "edtNome")->setText(QStringLiteral("Lia Souza"));
    Filho<QCheckBox>(tela.get(), "chkGerente")->setChecked(true);
    // Both password boxes are left empty here, so the name and flag change while the stored
    // password stays "lia-senha".
    confirmar(*tela);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("OK: Usuário editado com sucesso.")});
    EXPECT_EQ(usuarios(kSenhas),
              QStringLiteral("1|Gil|S|gil-senha,2|Lia Souza|S|lia-senha,3|Ana|S|ana-senha"));

    const struct {
        const char *senha, *confirma, *mensagem, *guardada;
    } casos[] = {
        {"trocada", "outra", "As senhas não conferem. Digite a mesma senha nas duas caixas.", "lia-senha"},
        {"trocada", "", "As senhas não conferem. Digite a mesma senha nas duas caixas.", "lia-senha"},
        {"", "trocada", "As senhas não conferem. Digite a mesma senha nas duas caixas.", "lia-senha"},
        {"   ", "   ", "Informe a senha do usuário.", "lia-senha"},
        {"trocada", "trocada", "OK: Usuário editado com sucesso.", "trocada"},
    };
    // Each case selects the row and triggers actEditar again. A mismatch, or one box left empty,
    // is refused. Blanks typed twice are refused as an empty password instead of keeping the old
    // one, unlike two truly empty boxes. Only "trocada" typed twice replaces the stored hash.
    for (const auto &c : casos) {
        Mensagens::LimparRegistro();
        selecionar(*tela, QStringLiteral("Lia Souza"));
        tela->actEditar->trigger();
        Filho<QLineEdit>(tela.get(), "edtSenha")->setText(QString::fromUtf8(c.senha));
        Filho<QLineEdit>(tela.get(), "edtConfirmaSenha")->setText(QString::fromUtf8(c.confirma));
        confirmar(*tela);
        EXPECT_EQ(Mensagens::Exibidas(), QStringList{QString::fromUtf8(c.mensagem)}) << c.senha << c.confirma;
        EXPECT_EQ(usuarios(kSenhas), QStringLiteral("1|Gil|S|gil-senha,2|Lia Souza|S|%1,3|Ana|S|ana-senha")
                                         .arg(QString::fromUtf8(c.guardada)))
            << c.senha << c.confirma;
        // A refused password is never left in the boxes.
        EXPECT_TRUE(Filho<QLineEdit>(tela.get(), "edtSenha")->text().isEmpty());
    }

    // Another user's name is refused; the logged-in manager keeps his flag.
    Mensagens::LimparRegistro();
    selecionar(*tela, QStringLiteral("Lia Souza"));
    tela->actEditar->trigger();
    Filho<QLineEdit>(tela.get(), "edtNome")->setText(QStringLiteral("Ana"));
    // The register is not cleared between these two confirms, so both refusals pile up in the
    // order they happened. Ana's name clashes with id 3, and Gil may not uncheck his own manager
    // box. Neither refusal changes the table.
    confirmar(*tela);
    selecionar(*tela, QStringLiteral("Gil"));
    tela->actEditar->trigger();
    Filho<QCheckBox>(tela.get(), "chkGerente")->setChecked(false);
    confirmar(*tela);
    EXPECT_EQ(Mensagens::Exibidas(),
              QStringList({QStringLiteral("ATENÇÃO: Usuário já cadastrado.\n\rId: 3"),
                           QStringLiteral("Você não pode retirar o seu próprio acesso de "
                                          "gerente.")}));
    EXPECT_EQ(usuarios(kSenhas), QStringLiteral("1|Gil|S|gil-senha,2|Lia Souza|S|trocada,3|Ana|S|ana-senha"));

    // His own name may change; the session follows it.
    Mensagens::LimparRegistro();
    // Gil's edit is still loaded after the refusal, so there is no need to select or trigger
    // again. Restoring the flag and renaming him succeeds, and the session name follows the stored
    // one.
    Filho<QCheckBox>(tela.get(), "chkGerente")->setChecked(true);
    Filho<QLineEdit>(tela.get(), "edtNome")->setText(QStringLiteral("Gilberto"));
    confirmar(*tela);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("OK: Usuário editado com sucesso.")});
    EXPECT_EQ(vgUsuario->Nome, QStringLiteral("Gilberto"));
    EXPECT_EQ(valor(QStringLiteral("select nome from usuarios where id = 1")), QStringLiteral("Gilberto"));
}

// Every removal asks first (key or button); No keeps the user. The logged-in user is refused
// without a question.
TEST_F(Usuarios, RemoverPerguntaENuncaASiMesmo)
{
    auto tela = abrir();
    auto *grid = Filho<QTableView>(tela.get(), "grdPesq");
    selecionar(*tela, QStringLiteral("Lia"));
    // The queued answer is consumed by the next question; false answers No.
    Mensagens::ResponderProximas({false});
    QTest::keyClick(grid, Qt::Key_F8);
    // The question names the user and id. Answering No shows nothing and removes nothing.
    EXPECT_EQ(Mensagens::Perguntas(), QStringList{QStringLiteral("Deseja remover o usuário Lia (Id: 2)?")});
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    EXPECT_EQ(valor(QStringLiteral("select count(*) from usuarios")), QStringLiteral("3"));

    Mensagens::LimparRegistro();
    Mensagens::ResponderProximas({true});
    // The button asks the same single question as F8. Yes removes the row, and the grid is read
    // again.
    Filho<QPushButton>(tela.get(), "rctRemover")->click();
    EXPECT_TRUE(Esperar([&tela] { return !tela->Ocupada() && !tela->Pesquisando(); }));
    EXPECT_EQ(Mensagens::Perguntas().size(), 1);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Removido com sucesso")});
    EXPECT_EQ(LinhasDaGrade(grid), QStringList({"1|Gil|S", "3|Ana|S"}));
    EXPECT_EQ(valor(QStringLiteral("select string_agg(id::text, ',' order by id) from usuarios")),
              QStringLiteral("1,3"));

    // Himself: refused, nothing asked, nothing removed.
    Mensagens::LimparRegistro();
    // This Yes is never consumed, because refusing to remove oneself asks nothing. The queue is
    // emptied afterwards so the answer is not left over for a later question.
    Mensagens::ResponderProximas({true});
    selecionar(*tela, QStringLiteral("Gil"));
    QTest::keyClick(grid, Qt::Key_F8);
    EXPECT_TRUE(Mensagens::Perguntas().isEmpty());
    EXPECT_EQ(Mensagens::Exibidas(),
              QStringList{QStringLiteral("Você não pode remover o seu próprio usuário.")});
    EXPECT_EQ(valor(QStringLiteral("select string_agg(id::text, ',' order by id) from usuarios")),
              QStringLiteral("1,3"));
    Mensagens::ResponderProximas({});

    // A user removed meanwhile elsewhere is not reported as removed.
    Mensagens::LimparRegistro();
    selecionar(*tela, QStringLiteral("Ana"));
    // The row disappears from the database while the grid still shows it. Confirming then reports
    // an error, and the grid read that follows drops Ana.
    ASSERT_EQ(banco->Executar(QStringLiteral("delete from usuarios where id = 3")), QString());
    Mensagens::ResponderProximas({true});
    tela->actRemover->trigger();
    EXPECT_TRUE(Esperar([&tela] { return !tela->Ocupada() && !tela->Pesquisando(); }));
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Erro ao remover usuário, verifique!")});
    EXPECT_EQ(LinhasDaGrade(grid), QStringList{"1|Gil|S"});
}

// Only a manager opens the screen: the home tile is dimmed for anyone else, and the opener
// refuses with a message.
TEST_F(Usuarios, SomenteGerenteAbre)
{
    RegistrarTelasHome();
    // Only a tpUsuario with manager flag "S" opens the screen. "N", an empty flag, and a contador
    // even with "S" are all refused.
    const struct {
        TTipoAcesso acesso;
        const char *gerente;
        bool abre;
    } casos[] = {{TTipoAcesso::tpUsuario, "S", true},
                 {TTipoAcesso::tpUsuario, "N", false},
                 {TTipoAcesso::tpUsuario, "", false},
                 {TTipoAcesso::tpContador, "S", false}};
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.gerente) + " " + std::to_string(int(c.acesso)));
        entrarComo(2, QStringLiteral("Lia"), QString::fromUtf8(c.gerente));
        // This must come after entrarComo, which always sets tpUsuario.
        vgConfig.tipoAcesso = c.acesso;
        Mensagens::LimparRegistro();
        TfrmHome home;
        home.show();
        auto *tile = Filho<QPushButton>(&home, "rctUsuarios");
        EXPECT_EQ(tile->isEnabled(), c.abre);
        // A dimmed tile is one that has a graphics effect; an enabled tile has none.
        EXPECT_EQ(tile->graphicsEffect() != nullptr, !c.abre);
        if (c.abre) {
            QString aberta;
            QWidget *dono = nullptr;
            // The hook sees the modal dialog as it opens and records its class and parent.
            // Rejecting the dialog lets the click return, so the test can check that the users
            // screen opened with the home screen as its parent.
            AoAbrirModal([&aberta, &dono](QDialog *d) {
                aberta = QString::fromLatin1(d->metaObject()->className());
                dono = d->parentWidget();
                d->reject();
            });
            tile->click();
            EXPECT_EQ(aberta, QStringLiteral("TfrmUsuarios"));
            EXPECT_EQ(dono, &home);
            EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
        } else {
            // Reached some other way, the opener refuses before any screen exists.
            AbrirUsuarios(&home);
            EXPECT_EQ(Mensagens::Exibidas(),
                      QStringList{QStringLiteral("Somente um usuário gerente pode manter os usuários.")});
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}

} // namespace
