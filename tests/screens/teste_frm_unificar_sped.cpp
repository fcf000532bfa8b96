// The merge screen driven offscreen: choosers, duplicate refusal, cancelled save, failure
// and success, closing during a merge, and a large merge that leaves the screen responsive.
// File dialogs are answered through the dialog module's test hook.
#include "platform/uMensagens.h"
#include "screens/uDialogosArquivo.h"
#include "screens/uFrmUnificarSped.h"
#include "sped/uSpedUnificacao.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

using TDialogo = DialogosArquivo::TTipo;

// Writes a small SPED Contribuições file into the temporary folder and returns its full path. The
// CNPJ and company name go into records 0000 and 0140, the CNPJ also into C010, and the period
// (two dates joined by a bar, as record 0000 holds them) into 0000. Every line ends in CR LF.
QString Arquivo(const QTemporaryDir &dir, const QString &nome, const QByteArray &cnpj,
                const QByteArray &empresa, const QByteArray &periodo = "01012024|31012024")
{
    QFile f(dir.filePath(nome));
    // A failed open is only reported, because ASSERT_* cannot be used in a function that returns a
    // value; the path is returned either way.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // WriteOnly truncates, so calling the helper again with a name already used rewrites that file
    // in place; one test relies on this to change a branch after it was listed.
    f.write("|0000|006|0|||" + periodo + "|" + empresa + "|" + cnpj +
            "|SP|3550308||00|0|\r\n|0001|0|\r\n|0140||" + empresa + "|" + cnpj +
            "|SP|1||3550308|||\r\n|0990|4|\r\n|C001|0|\r\n|C010|" + cnpj +
            "|2|\r\n|C990|3|\r\n|M001|0|\r\n|M200|1|\r\n|M990|3|\r\n|9001|0|\r\n|9990|2|\r\n|9999|14|\r\n");
    // The QFile was built from dir.filePath, so fileName() is the full path that the dialogs hand
    // back to the screen.
    return f.fileName();
}

// Every test gets a new screen, shown and exposed, with message boxes and file dialogs intercepted
// so they are recorded instead of shown. The files live in a QTemporaryDir that goes away with the
// fixture.
class TelaUnificarSped : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both modules are switched to interception before the screen is built, so what the screen
        // shows or asks is recorded for the test to read, and each record starts empty.
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
        DialogosArquivo::Interceptar(true);
        DialogosArquivo::LimparRegistro();
        // At each dialog request, records whether btnSped is enabled at that moment. Tests that
        // install their own AoPedir hook replace this one, and botoesNoPedido then stays empty.
        DialogosArquivo::AoPedir([this](const DialogosArquivo::TPedido &) {
            botoesNoPedido.push_back(tela->findChild<QPushButton *>(QStringLiteral("btnSped"))->isEnabled());
        });
        tela = std::make_unique<TfrmUnificarSped>();
        tela->show();
        // Mouse clicks need the widgets mapped, so the test stops here if the window never becomes
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tela.get()));
    }
    void TearDown() override
    {
        // The screen is destroyed first, while both modules are still intercepted. Interception is
        // then turned off, so later tests in the same process, such as the real question box test,
        // see real boxes.
        tela.reset();
        DialogosArquivo::LimparRegistro();
        DialogosArquivo::Interceptar(false);
        Mensagens::Interceptar(false);
    }
    // Finds a child by object name and type. It returns null when no such child exists, and most
    // callers dereference the result directly.
    template <typename T> T *C(const char *nome) { return tela->findChild<T *>(QString::fromLatin1(nome)); }
    // The branches as the list shows them.
    QString Filiais()
    {
        QStringList r;
        auto *lista = C<QListWidget>("memoFiliais");
        for (int i = 0; i < lista->count(); ++i)
            r << lista->item(i)->text();
        // Items are joined with a line feed so a whole list can be compared against one string; an
        // empty list gives an empty string.
        return r.join(QLatin1Char('\n'));
    }
    void Clicar(const char *botao, const QStringList &resp)
    {
        // Answers are queued before the click because the dialog opens inside the click handler;
        // each dialog takes the next queued path. The tests use both an empty list and an empty
        // path as a cancelled dialog.
        DialogosArquivo::ResponderProximas(resp);
        QTest::mouseClick(C<QPushButton>(botao), Qt::LeftButton);
    }
    // The merge button, then the wait for the worker's end.
    void Unificar(const QStringList &resp)
    {
        Clicar("btnSped", resp);
        // Unificando stays true while the worker runs. qWaitFor keeps processing events, so the
        // worker's end can reach the screen; the limit is 120 seconds.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tela->Unificando(); }, 120000));
    }

    // The dialogs asked since the last LimparPedidos.
    QList<DialogosArquivo::TPedido> Pedidos() const { return DialogosArquivo::Pedidos().mid(vistos); }
    // The global record is not cleared; only its current size is kept. For example, if choosing
    // files left 2 requests, vistos becomes 2 and the next save dialog shows up as Pedidos()[0].
    void LimparPedidos() { vistos = DialogosArquivo::Pedidos().size(); }

    // QTemporaryDir removes the folder and every file in it when the fixture is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<TfrmUnificarSped> tela;
    // SetUp clears the record, so until LimparPedidos is called, Pedidos returns every request
    // made in the test.
    qsizetype vistos = 0;
    // One entry per dialog request, in order; true when btnSped was enabled at that moment.
    std::vector<bool> botoesNoPedido;
};

TEST_F(TelaUnificarSped, EstadoInicial)
{
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("Unificar SPED Contribuições"));
    EXPECT_EQ(C<QLabel>("lblIdentMatriz")->text(), QStringLiteral("Identificação Matriz"));
    EXPECT_EQ(C<QPushButton>("btnMatriz")->text(), QStringLiteral(". . ."));
    EXPECT_EQ(C<QPushButton>("btnFiliais")->text(), QStringLiteral(". . ."));
    EXPECT_EQ(C<QPushButton>("btnSped")->text(), QStringLiteral("Unificar Sped"));
    // The wait panel and the hidden path memo only come into play during a merge or as internal
    // state, so neither is visible at the start.
    EXPECT_FALSE(C<QFrame>("rctWait")->isVisible());
    EXPECT_FALSE(C<QPlainTextEdit>("memoFiliaisHide")->isVisible());
    EXPECT_FALSE(C<QPlainTextEdit>("memoFiliaisHide")->isEnabled());
    ASSERT_NE(C<QListWidget>("memoFiliais"), nullptr);
    ASSERT_NE(C<QLineEdit>("edtArquivo"), nullptr);

    // Merge without files: nothing asked, and said why.
    Clicar("btnSped", {});
    EXPECT_TRUE(Pedidos().empty());
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Escolha o arquivo da matriz.")});
}

TEST_F(TelaUnificarSped, EscolhaDeArquivosERecusaDeRepetidos)
{
    // The name contains an apostrophe; the identification label later shows it without one.
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "CAFE D'OESTE");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    // Same CNPJ as f under another file name. The refusal goes by establishment, not by path.
    const QString copia = Arquivo(dir, QStringLiteral("copia.txt"), "11222333000225", "FILIAL");
    // Same CNPJ as the head office, under another name.
    const QString mesmaMatriz = Arquivo(dir, QStringLiteral("m2.txt"), "11222333000144", "CAFE D'OESTE");

    // A branch before any head office: said so, no dialog.
    Clicar("btnFiliais", {f});
    // No dialog was opened, so nothing is recorded; vistos is still 0.
    EXPECT_TRUE(Pedidos().empty());
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Escolha primeiro o arquivo da matriz.")});
    EXPECT_TRUE(Filiais().isEmpty());
    Mensagens::LimparRegistro();

    Clicar("btnMatriz", {m});
    ASSERT_FALSE(Pedidos().empty());
    EXPECT_EQ(Pedidos().back().tipo, TDialogo::AbrirArquivo);
    EXPECT_EQ(Pedidos().back().titulo, QStringLiteral("Abrir Arquivo"));
    EXPECT_EQ(Pedidos().back().filtro, QStringLiteral("*.*"));
    EXPECT_EQ(C<QLineEdit>("edtArquivo")->text(), m);
    // The label holds the formatted CNPJ, " - " and the name taken from the file. The same text
    // heads Adicionados.
    EXPECT_EQ(C<QLabel>("lblIdentMatriz")->text(), QStringLiteral("11.222.333/0001-44 - CAFE DOESTE"));

    Clicar("btnFiliais", {f});
    Clicar("btnFiliais", {copia});       // same establishment under another name
    Clicar("btnFiliais", {mesmaMatriz}); // the head office itself
    // Only f was taken. The copy and the head office's twin each produced one refusal, which is
    // why exactly two messages follow.
    EXPECT_EQ(Filiais(), QStringLiteral("11.222.333/0002-25 - FILIAL"));
    // The hidden memo keeps the branch paths, one per line, in the same order as the visible list.
    EXPECT_EQ(C<QPlainTextEdit>("memoFiliaisHide")->toPlainText(), f);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList({QStringLiteral("Arquivo já está na lista!"),
                                                  QStringLiteral("Arquivo já está na lista!")}));

    // Head-office button cancelled: nothing changes, branches are still taken.
    Clicar("btnMatriz", {});
    // The head office plus the one branch; the cancelled choice removed neither.
    EXPECT_EQ(tela->Adicionados().size(), 2);
    EXPECT_EQ(C<QLineEdit>("edtArquivo")->text(), m);
    Mensagens::LimparRegistro();
    const QString outra = Arquivo(dir, QStringLiteral("outra.txt"), "11222333000306", "OUTRA");
    Clicar("btnFiliais", {outra});
    // An empty record shows that the branch was accepted after the cancelled head-office choice.
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    EXPECT_EQ(Filiais(), QStringLiteral("11.222.333/0002-25 - FILIAL\n11.222.333/0003-06 - OUTRA"));

    // Choosing the head office again: the listed branches still count, none is taken twice.
    Clicar("btnMatriz", {mesmaMatriz});
    // Head office first, then the branches in the order they were added. Re-choosing a file with
    // the same head-office CNPJ keeps the branches already listed.
    EXPECT_EQ(tela->Adicionados(), QStringList({QStringLiteral("11.222.333/0001-44 - CAFE DOESTE"),
                                                QStringLiteral("11.222.333/0002-25 - FILIAL"),
                                                QStringLiteral("11.222.333/0003-06 - OUTRA")}));
    // The copy is refused again. This message and the one for f below make up the two messages
    // expected after the record was cleared.
    Clicar("btnFiliais", {copia});
    EXPECT_EQ(Filiais(), QStringLiteral("11.222.333/0002-25 - FILIAL\n11.222.333/0003-06 - OUTRA"));
    // ... and a listed branch cannot become the head office.
    Clicar("btnMatriz", {f});
    // The head office stays the one chosen before, since f is already a listed branch.
    EXPECT_EQ(C<QLineEdit>("edtArquivo")->text(), mesmaMatriz);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList({QStringLiteral("Arquivo já está na lista!"),
                                                  QStringLiteral("Arquivo já está na lista!")}));
}

TEST_F(TelaUnificarSped, SalvarCanceladoEDepoisConfirmado)
{
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    Clicar("btnMatriz", {m});
    Clicar("btnFiliais", {f});
    // Marks the requests made so far and clears the button record, so only the merge's own save
    // dialog and button state are checked below.
    LimparPedidos();
    botoesNoPedido.clear();

    // An empty path answers the save dialog as cancelled.
    Unificar({QString()}); // save cancelled
    ASSERT_EQ(Pedidos().size(), 1);
    EXPECT_EQ(Pedidos()[0].tipo, TDialogo::SalvarArquivo);
    EXPECT_EQ(Pedidos()[0].titulo, QStringLiteral("Salvar arquivo Unificado"));
    // The proposed path is "SPED Unificado.txt" in the head office file's folder, here the
    // temporary folder.
    EXPECT_EQ(Pedidos()[0].inicio, destino) << "the proposed name, in the head office's folder";
    // The save dialog is the first request after the clear, recorded while btnSped was off.
    EXPECT_FALSE(botoesNoPedido[0]) << "buttons disabled while the merge runs";
    EXPECT_FALSE(QFile::exists(destino));
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << "no success after a cancelled save";
    EXPECT_TRUE(tela->isVisible());
    EXPECT_TRUE(C<QPushButton>("btnSped")->isEnabled());
    EXPECT_FALSE(C<QFrame>("rctWait")->isVisible());

    // Same screen, second run, now with a destination.
    Unificar({destino});
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Arquivo gerado com sucesso.")});
    // Success accepts the dialog, which also hides it.
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    EXPECT_FALSE(tela->isVisible());
    QFile gravado(destino);
    ASSERT_TRUE(gravado.open(QIODevice::ReadOnly));
    Sped::TLinhasSped esperado;
    QString erro;
    // The expected bytes come from the library call with the same head office and branch, so the
    // screen must write exactly what UnificarArquivos produces.
    ASSERT_TRUE(Sped::UnificarArquivos(m, {f}, esperado, &erro));
    const QByteArray texto = gravado.readAll();
    EXPECT_EQ(texto, esperado.Texto());
    EXPECT_TRUE(texto.contains("|M001|0|\r\n|M200|1|\r\n|M990|3|\r\n"))
        << "block M from the head office only";
}

TEST_F(TelaUnificarSped, FilialIlegivelParaSemGravar)
{
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    Clicar("btnMatriz", {m});
    Clicar("btnFiliais", {f});
    // The branch was checked when listed, so the failure can only come from reading it during the
    // merge.
    ASSERT_TRUE(QFile::remove(f)); // moved away before the merge
    LimparPedidos();

    // The queued path is never used, since the read fails before any save dialog.
    Unificar({dir.filePath(QStringLiteral("saida.txt"))});
    EXPECT_TRUE(Pedidos().empty()) << "no save dialog after a read failure";
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    // The message names the branch path that could not be read.
    EXPECT_TRUE(Mensagens::Exibidas()[0].contains(f)) << Mensagens::Exibidas()[0].toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saida.txt"))));
    EXPECT_TRUE(tela->isVisible());
    // All three buttons and the wait panel are back to their idle state after the failure.
    EXPECT_TRUE(C<QPushButton>("btnMatriz")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnFiliais")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnSped")->isEnabled());
    EXPECT_FALSE(C<QFrame>("rctWait")->isVisible());
}

TEST_F(TelaUnificarSped, SalvarPorCimaDaMatrizERecusado)
{
    // Saving the merge under the head office's own name would lose that file: refused with the
    // reason, the file stays as it was, the screen stays open for another name.
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    // The head office's bytes are kept so the test can prove later that they were not touched.
    QFile lida(m);
    ASSERT_TRUE(lida.open(QIODevice::ReadOnly));
    const QByteArray original = lida.readAll();
    lida.close();
    Clicar("btnMatriz", {m});
    Clicar("btnFiliais", {f});

    // The save dialog is answered with the head office's own path.
    Unificar({m});
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    // %1 appears twice in the template and arg fills both, each time with the native-separator
    // form of the path.
    EXPECT_EQ(Mensagens::Exibidas()[0],
              QStringLiteral("O arquivo de saída \"%1\" é o próprio arquivo de entrada \"%1\"; escolha outro "
                             "nome para o arquivo unificado.")
                  .arg(QDir::toNativeSeparators(m)));
    ASSERT_TRUE(lida.open(QIODevice::ReadOnly));
    EXPECT_EQ(lida.readAll(), original);
    EXPECT_TRUE(tela->isVisible());
    EXPECT_TRUE(C<QPushButton>("btnSped")->isEnabled());

    Mensagens::LimparRegistro();
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    // The refusal left the screen usable: a second merge with another name succeeds.
    Unificar({destino});
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Arquivo gerado com sucesso.")});
    EXPECT_TRUE(QFile::exists(destino));
}

TEST_F(TelaUnificarSped, FecharDuranteAUnificacaoAguardaSemGravar)
{
    Clicar("btnMatriz", {Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ")});
    Clicar("btnFiliais", {Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL")});
    LimparPedidos();

    // The click returns while the worker is still merging, before any destination is asked.
    Clicar("btnSped", {dir.filePath(QStringLiteral("saida.txt"))});
    tela->reject(); // Esc or the window's close button, before the destination was asked
    // reject() returns only after the worker has ended, so Unificando is already false right after
    // it.
    EXPECT_FALSE(tela->Unificando()) << "closing waits for the worker";
    EXPECT_EQ(tela->result(), QDialog::Rejected);
    EXPECT_FALSE(tela->isVisible());
    // The queued destination is never consumed; a screen that is closing asks for nothing.
    EXPECT_TRUE(Pedidos().empty()) << "no save dialog for a screen that is closing";
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saida.txt"))));
}

TEST_F(TelaUnificarSped, FecharDuranteAGravacaoTerminaOArquivo)
{
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    Clicar("btnMatriz", {m});
    Clicar("btnFiliais", {f});
    // The destination is chosen, then the screen is closed: the close is handled while the
    // worker writes, and waits for the whole file.
    DialogosArquivo::AoPedir([&](const DialogosArquivo::TPedido &) {
        QMetaObject::invokeMethod(tela.get(), &QDialog::reject, Qt::QueuedConnection);
    });
    Clicar("btnSped", {destino});
    // Waits up to 60 seconds for the screen to close by itself.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tela->isVisible(); }, 60000));
    EXPECT_FALSE(tela->Unificando());
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Arquivo gerado com sucesso.")});
    // The close request ends as Accepted because the writing finished and the file was saved.
    EXPECT_EQ(tela->result(), QDialog::Accepted) << "the file was saved";
    Sped::TLinhasSped esperado;
    QString erro;
    ASSERT_TRUE(Sped::UnificarArquivos(m, {f}, esperado, &erro));
    QFile gravado(destino);
    ASSERT_TRUE(gravado.open(QIODevice::ReadOnly));
    EXPECT_EQ(gravado.readAll(), esperado.Texto());
}

// A head-office file of about 150 MB: the header, one C010 with a long run of C100/C170 pairs,
// block M and the file's own block 9. Written as one repeated block, so it is made quickly.
struct TArquivoGrande {
    // Full path of the generated head-office file.
    QString caminho;
    // Number of C100/C170 pairs written, used to check the counts in the merged file.
    qint64 pares = 0;
};

TArquivoGrande ArquivoGrande(const QTemporaryDir &dir)
{
    const QByteArray par =
        "|C100|0|1|F001|55|00|001|123456|35240111222333000144550010001234561000012345|01012024|"
        "01012024|100,00|0|0,00|0|100,00|9|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|\r\n"
        "|C170|1|P001|PRODUTO DE TESTE|1,00000|UN|100,00|0,00|0|000|5102|0001|100,00|18,00|18,00|"
        "0,00|0,00|0,00|0|||0,00|0,00|0,00|01|100,00|1,6500|||1,65|01|100,00|7,6000|||7,60|\r\n";
    // Integer division, so a block stays at or under 1 MiB. For example, with a 400-byte pair:
    // 1048576 / 400 = 2621 pairs, giving a 1048400-byte block.
    const int paresPorBloco = int((1 << 20) / par.size());
    const QByteArray bloco = par.repeated(paresPorBloco);
    // With that block, 157286400 / 1048400 gives 150 blocks.
    const int blocos = int(150LL * 1024 * 1024 / bloco.size());

    TArquivoGrande a;
    a.caminho = dir.filePath(QStringLiteral("matriz grande.txt"));
    // 64-bit product, so the total count cannot overflow int.
    a.pares = qint64(paresPorBloco) * blocos;
    QFile f(a.caminho);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("|0000|006|0|||01012024|31012024|MATRIZ|11222333000144|SP|3550308||00|0|\r\n|0001|0|\r\n"
            "|0140||MATRIZ|11222333000144|SP|1||3550308|||\r\n|0990|4|\r\n|C001|0|\r\n"
            "|C010|11222333000144|2|\r\n");
    for (int i = 0; i < blocos; ++i)
        f.write(bloco);
    // C990 counts two lines per pair plus C001, C010 and C990 itself, hence pares * 2 + 3. The
    // 9999 written here is 0; the test checks the merged file's 9999 against its real line count
    // instead.
    f.write("|C990|" + QByteArray::number(a.pares * 2 + 3) +
            "|\r\n|M001|0|\r\n|M200|1|\r\n|M990|3|\r\n|9001|0|\r\n|9990|2|\r\n|9999|0|\r\n");
    // Flushes so the whole file is on disk before the screen opens it by path; the QFile closes
    // when it leaves scope.
    EXPECT_TRUE(f.flush());
    return a;
}

TEST_F(TelaUnificarSped, UnificacaoGrandeComATelaRespondendo)
{
    const TArquivoGrande m = ArquivoGrande(dir);
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    Clicar("btnMatriz", {m.caminho});
    Clicar("btnFiliais", {f});
    // Two identifications, so both files passed the checks on choice.
    ASSERT_EQ(tela->Adicionados().size(), 2);

    // A zero-interval timer of the UI thread ticks once per turn of its event loop, so only
    // while that thread is free. Both steps of the run are watched: the merge, then the writing
    // of the file once a destination is chosen; either used to hold the UI thread.
    int ticksUnificando = 0, ticksGravando = 0;
    // Turns true at the save request, which splits the ticks into a merging phase and a writing
    // phase.
    bool destinoPedido = false;
    QTimer relogio;
    relogio.setInterval(0);
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        if (!tela->Unificando()) return;
        // Ticks are counted only while a merge is under way, into whichever phase is current.
        ++(destinoPedido ? ticksGravando : ticksUnificando);
    });
    // Replaces SetUp's hook and checks that the only dialog the merge opens is the save dialog.
    DialogosArquivo::AoPedir([&](const DialogosArquivo::TPedido &pedido) {
        EXPECT_EQ(pedido.tipo, TDialogo::SalvarArquivo);
        destinoPedido = true;
    });
    int progressoMaior = 0;
    // Keeps the highest value the bar reached, since the bar may be reset after the work ends.
    QObject::connect(C<QProgressBar>("prgUnificacao"), &QProgressBar::valueChanged,
                     [&progressoMaior](int v) { progressoMaior = qMax(progressoMaior, v); });
    relogio.start();
    Clicar("btnSped", {destino});
    // The click is over while the merge has only begun: the wait panel is up, the buttons off.
    EXPECT_TRUE(tela->Unificando());
    EXPECT_TRUE(C<QFrame>("rctWait")->isVisible());
    EXPECT_FALSE(C<QPushButton>("btnSped")->isEnabled());
    // A free-running event loop until the screen closes (qWaitFor would sleep between turns).
    QEventLoop laco;
    // finished is emitted on accept or reject, so the loop ends whichever way the screen closes;
    // the single-shot timer below caps the wait at 300 seconds.
    QObject::connect(tela.get(), &QDialog::finished, &laco, &QEventLoop::quit);
    QTimer::singleShot(300000, &laco, &QEventLoop::quit);
    laco.exec();
    relogio.stop();
    // The screen must have closed; after the 300-second limit it would still be visible.
    ASSERT_FALSE(tela->isVisible());

    EXPECT_TRUE(destinoPedido);
    EXPECT_GE(ticksUnificando, 5) << "the UI thread kept turning while the files were merged";
    EXPECT_GE(ticksGravando, 5) << "the UI thread kept turning while the merged file was written";
    EXPECT_EQ(progressoMaior, 100) << "the progress bar followed the work to its end";
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Arquivo gerado com sucesso.")});
    EXPECT_EQ(tela->result(), QDialog::Accepted);

    // The merged file is whole: every pair is there and block 9 counts every line written.
    QFile gravado(destino);
    ASSERT_TRUE(gravado.open(QIODevice::ReadOnly));
    const QByteArray texto = gravado.readAll();
    // About 150 MiB (roughly 157 million bytes) come from the head office alone, so anything under
    // 150 million means the file is incomplete.
    EXPECT_GT(texto.size(), 150LL * 1000 * 1000);
    // Each record ends in CR LF, so counting them counts the lines.
    const qsizetype linhas = texto.count("\r\n");
    EXPECT_TRUE(texto.endsWith("|9999|" + QByteArray::number(linhas) + "|\r\n"))
        << texto.right(40).constData();
    // 9900 records give a count per record type; each pair type must appear exactly pares times.
    EXPECT_TRUE(texto.contains("|9900|C100|" + QByteArray::number(m.pares) + "|\r\n"));
    EXPECT_TRUE(texto.contains("|9900|C170|" + QByteArray::number(m.pares) + "|\r\n"));
    // After the head office's C001, C010 and pairs come the branch's C010 and the C990, so C990 =
    // pares * 2 + 4.
    EXPECT_TRUE(
        texto.contains("|C010|11222333000225|2|\r\n|C990|" + QByteArray::number(m.pares * 2 + 4) + "|\r\n"))
        << "the branch's C010 after the head office's pairs, then the block's closing";
}

// The refusals of files that would make a file the tax authority's validator rejects.
TEST_F(TelaUnificarSped, OutraEmpresaOuOutroPeriodoRecusados)
{
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    // The first 8 CNPJ digits differ from the head office's, so this is another company.
    const QString outraEmpresa = Arquivo(dir, QStringLiteral("outra empresa.txt"), "44555666000177", "OUTRA");
    // Same CNPJ root, but a February period instead of January.
    const QString outroPeriodo =
        Arquivo(dir, QStringLiteral("fevereiro.txt"), "11222333000225", "FILIAL", "01022024|29022024");
    Clicar("btnMatriz", {m});
    Clicar("btnFiliais", {outraEmpresa});
    Clicar("btnFiliais", {outroPeriodo});
    // Each refusal gives one message, in the order the files were chosen.
    EXPECT_EQ(
        Mensagens::Exibidas(),
        QStringList({QStringLiteral("O arquivo \"%1\" é de outra empresa: CNPJ 44.555.666/0001-77, e o da "
                                    "matriz é 11.222.333/0001-44 (os 8 primeiros dígitos do CNPJ, a raiz, "
                                    "devem ser os mesmos).")
                         .arg(QDir::toNativeSeparators(outraEmpresa)),
                     QStringLiteral("O arquivo \"%1\" é de outro período: 01/02/2024 a 29/02/2024, e o da "
                                    "matriz é de 01/01/2024 a 31/01/2024.")
                         .arg(QDir::toNativeSeparators(outroPeriodo))}));
    EXPECT_TRUE(Filiais().isEmpty());

    // A branch file that changed after it was listed is refused by the merge itself.
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    Clicar("btnFiliais", {f});
    ASSERT_EQ(Filiais(), QStringLiteral("11.222.333/0002-25 - FILIAL"));
    // Rewrites the listed branch file with a February period, after it passed the check on choice.
    Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL", "01022024|29022024");
    Mensagens::LimparRegistro();
    LimparPedidos();
    // The merge rereads the branch and refuses it before asking for a destination.
    Unificar({dir.filePath(QStringLiteral("saida.txt"))});
    EXPECT_TRUE(Pedidos().empty()) << "nothing to save";
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    EXPECT_TRUE(Mensagens::Exibidas()[0].contains(QStringLiteral("é de outro período")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saida.txt"))));
    EXPECT_TRUE(tela->isVisible());
}

TEST_F(TelaUnificarSped, ArquivoQueNaoEhSpedContribuicoesDizPorque)
{
    // Writes raw bytes under the given name and returns the full path.
    const auto arquivo = [this](const char *nome, const QByteArray &conteudo) {
        QFile f(dir.filePath(QLatin1String(nome)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
        return f.fileName();
    };
    // Each case pairs a file with the reason expected after the common prefix. The binary case is
    // given an explicit length because its literal contains zero bytes.
    const struct {
        QString caminho;
        QString motivo;
    } casos[] = {
        {arquivo("relatorio.txt", "Relatório de vendas\r\nJaneiro | 2024\r\n"),
         QStringLiteral("não é um arquivo do SPED Contribuições: ele não começa pelo registro 0000.")},
        {arquivo("fiscal.txt",
                 "|0000|017|0|01012024|31012024|EMPRESA|11222333000144||SP|123|3550308|||A|0|\r\n"
                 "|0001|0|\r\n|0005|EMPRESA|01001000|RUA|1||CENTRO|||\r\n|9999|4|\r\n"),
         QStringLiteral("é do SPED Fiscal (ICMS/IPI), não do SPED Contribuições.")},
        {arquivo("vazio.txt", ""), QStringLiteral("está vazio.")},
        {arquivo("foto.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
         QStringLiteral("não é um arquivo de texto; escolha o arquivo do SPED Contribuições (.txt).")},
        {arquivo("sem0140.txt", "|0000|006|0|||01012024|31012024|EMPRESA|11222333000144|SP|3550308||00|0|\r\n"
                                "|0001|0|\r\n|0990|3|\r\n|9999|4|\r\n"),
         QStringLiteral("não tem o registro 0140 (estabelecimento).")},
    };
    // No valid head office is chosen before or between the cases, so after every refusal the box
    // and the label must still hold their initial state.
    for (const auto &c : casos) {
        Mensagens::LimparRegistro();
        Clicar("btnMatriz", {c.caminho});
        EXPECT_EQ(Mensagens::Exibidas(),
                  QStringList{QStringLiteral("O arquivo \"%1\" ").arg(QDir::toNativeSeparators(c.caminho)) +
                              c.motivo});
        EXPECT_EQ(C<QLineEdit>("edtArquivo")->text(), QString());
        EXPECT_EQ(C<QLabel>("lblIdentMatriz")->text(), QStringLiteral("Identificação Matriz"));
    }

    // A path typed into the box is taken as a chosen one, and refused the same way.
    auto *edt = C<QLineEdit>("edtArquivo");
    Mensagens::LimparRegistro();
    // casos[1] is the SPED Fiscal file.
    edt->setText(casos[1].caminho);
    // Return takes the typed path as if it had been chosen in the dialog.
    QTest::keyClick(edt, Qt::Key_Return);
    EXPECT_EQ(Mensagens::Exibidas().size(), 1);
    EXPECT_TRUE(Mensagens::Exibidas().value(0).contains(QStringLiteral("SPED Fiscal")));
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    edt->setText(m);
    QTest::keyClick(edt, Qt::Key_Return);
    EXPECT_EQ(C<QLabel>("lblIdentMatriz")->text(), QStringLiteral("11.222.333/0001-44 - MATRIZ"));
    // Only the head office's identification, since no branch was added yet.
    EXPECT_EQ(tela->Adicionados(), QStringList{QStringLiteral("11.222.333/0001-44 - MATRIZ")});
    Mensagens::LimparRegistro();
    // A head office without branches is refused before any dialog opens.
    Clicar("btnSped", {});
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Adicione ao menos um arquivo de filial.")});

    // Typed and merged straight away, without leaving the box.
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    Clicar("btnFiliais", {f});
    const QString m2 = Arquivo(dir, QStringLiteral("m2.txt"), "11222333000144", "MATRIZ NOVA");
    // The text is set without Return; the merge still takes this path, as the 0140 of MATRIZ NOVA
    // in the output shows.
    edt->setText(m2);
    Mensagens::LimparRegistro();
    Unificar({dir.filePath(QStringLiteral("saida.txt"))});
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Arquivo gerado com sucesso.")});
    QFile saida(dir.filePath(QStringLiteral("saida.txt")));
    ASSERT_TRUE(saida.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saida.readAll().contains("|0140||MATRIZ NOVA|11222333000144|"));
}

TEST_F(TelaUnificarSped, FilialRemovidaPeloDeleteOuPeloMenu)
{
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    const QString f2 = Arquivo(dir, QStringLiteral("f2.txt"), "11222333000225", "F2");
    const QString f3 = Arquivo(dir, QStringLiteral("f3.txt"), "11222333000306", "F3");
    const QString f4 = Arquivo(dir, QStringLiteral("f4.txt"), "11222333000497", "F4");
    Clicar("btnMatriz", {m});
    for (const QString &f : {f2, f3, f4})
        Clicar("btnFiliais", {f});
    auto *lista = C<QListWidget>("memoFiliais");
    ASSERT_EQ(lista->count(), 3);

    lista->setFocus();
    // Row 1 is F3.
    lista->setCurrentRow(1);
    QTest::keyClick(lista, Qt::Key_Delete);
    EXPECT_EQ(Filiais(), QStringLiteral("11.222.333/0002-25 - F2\n11.222.333/0004-97 - F4"));
    // CaminhosFiliais follows the removal, as do the visible list, the hidden memo and
    // Adicionados.
    EXPECT_EQ(tela->CaminhosFiliais(), QStringList({f2, f4}));
    EXPECT_EQ(C<QPlainTextEdit>("memoFiliaisHide")->toPlainText(), f2 + QLatin1Char('\n') + f4);
    EXPECT_FALSE(tela->Adicionados().contains(QStringLiteral("11.222.333/0003-06 - F3")));

    // The list's context menu holds the same removal.
    QAction *remover = nullptr;
    // The removal action is found by object name among the list's actions.
    for (QAction *a : lista->actions())
        if (a->objectName() == QLatin1String("actRemoverFilial")) remover = a;
    ASSERT_NE(remover, nullptr);
    EXPECT_EQ(remover->text(), QStringLiteral("Remover filial"));
    EXPECT_EQ(lista->contextMenuPolicy(), Qt::ActionsContextMenu);
    // After the first removal, row 0 is F2, which leaves only F4.
    lista->setCurrentRow(0);
    remover->trigger();
    EXPECT_EQ(tela->CaminhosFiliais(), QStringList{f4});

    // A removed branch may come back; the merge takes the branches listed.
    Clicar("btnFiliais", {f3});
    // A branch added again goes to the end of the list.
    EXPECT_EQ(tela->CaminhosFiliais(), QStringList({f4, f3}));
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    Unificar({destino});
    Sped::TLinhasSped esperado;
    QString erro;
    // The expected text uses the branches in their listed order, F4 then F3.
    ASSERT_TRUE(Sped::UnificarArquivos(m, {f4, f3}, esperado, &erro)) << erro.toStdString();
    QFile gravado(destino);
    ASSERT_TRUE(gravado.open(QIODevice::ReadOnly));
    EXPECT_EQ(gravado.readAll(), esperado.Texto());
}

} // namespace
