// The merge screen driven offscreen: choosers, duplicate refusal, cancelled save, failure
// and success, closing during a merge, and a large merge that leaves the screen responsive.
// File dialogs are answered through the screen's selector hook.
#include "platform/uMensagens.h"
#include "screens/uFrmUnificarSped.h"
#include "sped/uSpedUnificacao.h"

#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

using TDialogo = TfrmUnificarSped::TDialogoArquivo;

QString Arquivo(const QTemporaryDir &dir, const QString &nome, const QByteArray &cnpj,
                const QByteArray &empresa)
{
    QFile f(dir.filePath(nome));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("|0000|006|0|||01012024|31012024|" + empresa + "|" + cnpj +
            "|SP|3550308||00|0|\r\n|0001|0|\r\n|0140||" + empresa + "|" + cnpj +
            "|SP|1||3550308|||\r\n|0990|4|\r\n|C001|0|\r\n|C010|" + cnpj +
            "|2|\r\n|C990|3|\r\n|M001|0|\r\n|M200|1|\r\n|M990|3|\r\n|9001|0|\r\n|9990|2|\r\n|9999|14|\r\n");
    return f.fileName();
}

class TelaUnificarSped : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
        TfrmUnificarSped::DefinirSeletorArquivo([this](QWidget *, TDialogo tipo, const QString &titulo,
                                                       const QString &nome) {
            pedidos.push_back({tipo, titulo, nome});
            botoesNoPedido.push_back(tela->findChild<QPushButton *>(QStringLiteral("btnSped"))->isEnabled());
            return respostas.isEmpty() ? QString() : respostas.takeFirst();
        });
        tela = std::make_unique<TfrmUnificarSped>();
        tela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tela.get()));
    }
    void TearDown() override
    {
        tela.reset();
        TfrmUnificarSped::DefinirSeletorArquivo({});
        Mensagens::Interceptar(false);
    }
    template <typename T> T *C(const char *nome) { return tela->findChild<T *>(QString::fromLatin1(nome)); }
    void Clicar(const char *botao, const QStringList &resp)
    {
        respostas = resp;
        QTest::mouseClick(C<QPushButton>(botao), Qt::LeftButton);
    }
    // The merge button, then the wait for the worker's end.
    void Unificar(const QStringList &resp)
    {
        Clicar("btnSped", resp);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tela->Unificando(); }, 120000));
    }

    struct Pedido {
        TDialogo tipo;
        QString titulo, nome;
    };
    QTemporaryDir dir;
    std::unique_ptr<TfrmUnificarSped> tela;
    QStringList respostas;
    std::vector<Pedido> pedidos;
    std::vector<bool> botoesNoPedido;
};

TEST_F(TelaUnificarSped, EstadoInicial)
{
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("Unificar SPED Contribuições"));
    EXPECT_EQ(C<QLabel>("lblIdentMatriz")->text(), QStringLiteral("Identificação Matriz"));
    EXPECT_EQ(C<QPushButton>("btnMatriz")->text(), QStringLiteral(". . ."));
    EXPECT_EQ(C<QPushButton>("btnFiliais")->text(), QStringLiteral(". . ."));
    EXPECT_EQ(C<QPushButton>("btnSped")->text(), QStringLiteral("Unificar Sped"));
    EXPECT_FALSE(C<QFrame>("rctWait")->isVisible());
    EXPECT_FALSE(C<QPlainTextEdit>("memoFiliaisHide")->isVisible());
    EXPECT_FALSE(C<QPlainTextEdit>("memoFiliaisHide")->isEnabled());
    EXPECT_TRUE(C<QPlainTextEdit>("memoFiliais")->isReadOnly());
    ASSERT_NE(C<QLineEdit>("edtArquivo"), nullptr);

    // Merge without files: nothing happens, nothing asked.
    Clicar("btnSped", {});
    EXPECT_TRUE(pedidos.empty());
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
}

TEST_F(TelaUnificarSped, EscolhaDeArquivosERecusaDeRepetidos)
{
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "CAFE D'OESTE");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    const QString copia = Arquivo(dir, QStringLiteral("copia.txt"), "11222333000225", "FILIAL");
    const QString mesmaMatriz = Arquivo(dir, QStringLiteral("m2.txt"), "11222333000144", "CAFE D'OESTE");

    // A branch before any head office: silently refused.
    Clicar("btnFiliais", {f});
    EXPECT_TRUE(C<QPlainTextEdit>("memoFiliais")->toPlainText().isEmpty());

    Clicar("btnMatriz", {m});
    ASSERT_FALSE(pedidos.empty());
    EXPECT_EQ(pedidos.back().tipo, TDialogo::Abrir);
    EXPECT_EQ(pedidos.back().titulo, QStringLiteral("Abrir Arquivo"));
    EXPECT_EQ(C<QLineEdit>("edtArquivo")->text(), m);
    EXPECT_EQ(C<QLabel>("lblIdentMatriz")->text(), QStringLiteral("11.222.333/0001-44 - CAFE DOESTE"));

    Clicar("btnFiliais", {f});
    Clicar("btnFiliais", {copia});       // same establishment under another name
    Clicar("btnFiliais", {mesmaMatriz}); // the head office itself
    EXPECT_EQ(C<QPlainTextEdit>("memoFiliais")->toPlainText(), QStringLiteral("11.222.333/0002-25 - FILIAL"));
    EXPECT_EQ(C<QPlainTextEdit>("memoFiliaisHide")->toPlainText(), f);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList({QStringLiteral("Arquivo já esta na lista!"),
                                                  QStringLiteral("Arquivo já esta na lista!")}));

    // Head-office button cancelled: the list of chosen files is emptied, so branches are
    // refused silently; the path and the branches stay.
    Clicar("btnMatriz", {});
    EXPECT_TRUE(tela->Adicionados().isEmpty());
    EXPECT_EQ(C<QLineEdit>("edtArquivo")->text(), m);
    Mensagens::LimparRegistro();
    Clicar("btnFiliais", {Arquivo(dir, QStringLiteral("outra.txt"), "11222333000306", "OUTRA")});
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty());
    EXPECT_EQ(C<QPlainTextEdit>("memoFiliais")->toPlainText(), QStringLiteral("11.222.333/0002-25 - FILIAL"));

    // Choosing the head office again: the listed branch still counts, it is not taken twice.
    Clicar("btnMatriz", {mesmaMatriz});
    EXPECT_EQ(tela->Adicionados(), QStringList({QStringLiteral("11.222.333/0001-44 - CAFE DOESTE"),
                                                QStringLiteral("11.222.333/0002-25 - FILIAL")}));
    Clicar("btnFiliais", {copia});
    EXPECT_EQ(C<QPlainTextEdit>("memoFiliais")->toPlainText(), QStringLiteral("11.222.333/0002-25 - FILIAL"));
    // ... and a listed branch cannot become the head office.
    Clicar("btnMatriz", {f});
    EXPECT_EQ(C<QLineEdit>("edtArquivo")->text(), mesmaMatriz);
    EXPECT_EQ(Mensagens::Exibidas(), QStringList({QStringLiteral("Arquivo já esta na lista!"),
                                                  QStringLiteral("Arquivo já esta na lista!")}));
}

TEST_F(TelaUnificarSped, SalvarCanceladoEDepoisConfirmado)
{
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    Clicar("btnMatriz", {m});
    Clicar("btnFiliais", {f});
    pedidos.clear();
    botoesNoPedido.clear();

    Unificar({QString()}); // save cancelled
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].tipo, TDialogo::Salvar);
    EXPECT_EQ(pedidos[0].titulo, QStringLiteral("Salvar arquivo Unificado"));
    EXPECT_EQ(pedidos[0].nome, QStringLiteral("SPED Unificado.txt"));
    EXPECT_FALSE(botoesNoPedido[0]) << "buttons disabled while the merge runs";
    EXPECT_FALSE(QFile::exists(destino));
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << "no success after a cancelled save";
    EXPECT_TRUE(tela->isVisible());
    EXPECT_TRUE(C<QPushButton>("btnSped")->isEnabled());
    EXPECT_FALSE(C<QFrame>("rctWait")->isVisible());

    Unificar({destino});
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Arquivo gerado com sucesso.")});
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    EXPECT_FALSE(tela->isVisible());
    QFile gravado(destino);
    ASSERT_TRUE(gravado.open(QIODevice::ReadOnly));
    Sped::TLinhasSped esperado;
    QString erro;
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
    ASSERT_TRUE(QFile::remove(f)); // moved away before the merge
    pedidos.clear();

    Unificar({dir.filePath(QStringLiteral("saida.txt"))});
    EXPECT_TRUE(pedidos.empty()) << "no save dialog after a read failure";
    ASSERT_EQ(Mensagens::Exibidas().size(), 1);
    EXPECT_TRUE(Mensagens::Exibidas()[0].contains(f)) << Mensagens::Exibidas()[0].toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saida.txt"))));
    EXPECT_TRUE(tela->isVisible());
    EXPECT_TRUE(C<QPushButton>("btnMatriz")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnFiliais")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnSped")->isEnabled());
    EXPECT_FALSE(C<QFrame>("rctWait")->isVisible());
}

TEST_F(TelaUnificarSped, FecharDuranteAUnificacaoAguardaSemGravar)
{
    Clicar("btnMatriz", {Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ")});
    Clicar("btnFiliais", {Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL")});
    pedidos.clear();

    Clicar("btnSped", {dir.filePath(QStringLiteral("saida.txt"))});
    tela->reject(); // Esc or the window's close button, before the destination was asked
    EXPECT_FALSE(tela->Unificando()) << "closing waits for the worker";
    EXPECT_EQ(tela->result(), QDialog::Rejected);
    EXPECT_FALSE(tela->isVisible());
    EXPECT_TRUE(pedidos.empty()) << "no save dialog for a screen that is closing";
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
    TfrmUnificarSped::DefinirSeletorArquivo([&](QWidget *, TDialogo, const QString &, const QString &) {
        QMetaObject::invokeMethod(tela.get(), &QDialog::reject, Qt::QueuedConnection);
        return destino;
    });
    Clicar("btnSped", {});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tela->isVisible(); }, 60000));
    EXPECT_FALSE(tela->Unificando());
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Arquivo gerado com sucesso.")});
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
    QString caminho;
    qint64 pares = 0;
};

TArquivoGrande ArquivoGrande(const QTemporaryDir &dir)
{
    const QByteArray par =
        "|C100|0|1|F001|55|00|001|123456|35240111222333000144550010001234561000012345|01012024|"
        "01012024|100,00|0|0,00|0|100,00|9|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|\r\n"
        "|C170|1|P001|PRODUTO DE TESTE|1,00000|UN|100,00|0,00|0|000|5102|0001|100,00|18,00|18,00|"
        "0,00|0,00|0,00|0|||0,00|0,00|0,00|01|100,00|1,6500|||1,65|01|100,00|7,6000|||7,60|\r\n";
    const int paresPorBloco = int((1 << 20) / par.size());
    const QByteArray bloco = par.repeated(paresPorBloco);
    const int blocos = int(150LL * 1024 * 1024 / bloco.size());

    TArquivoGrande a;
    a.caminho = dir.filePath(QStringLiteral("matriz grande.txt"));
    a.pares = qint64(paresPorBloco) * blocos;
    QFile f(a.caminho);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("|0000|006|0|||01012024|31012024|MATRIZ|11222333000144|SP|3550308||00|0|\r\n|0001|0|\r\n"
            "|0140||MATRIZ|11222333000144|SP|1||3550308|||\r\n|0990|4|\r\n|C001|0|\r\n"
            "|C010|11222333000144|2|\r\n");
    for (int i = 0; i < blocos; ++i)
        f.write(bloco);
    f.write("|C990|" + QByteArray::number(a.pares * 2 + 3) +
            "|\r\n|M001|0|\r\n|M200|1|\r\n|M990|3|\r\n|9001|0|\r\n|9990|2|\r\n|9999|0|\r\n");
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
    ASSERT_EQ(tela->Adicionados().size(), 2);

    // A zero-interval timer of the UI thread ticks once per turn of its event loop, so only
    // while that thread is free. Both steps of the run are watched: the merge, then the writing
    // of the file once a destination is chosen; either used to hold the UI thread.
    int ticksUnificando = 0, ticksGravando = 0;
    bool destinoPedido = false;
    QTimer relogio;
    relogio.setInterval(0);
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        if (!tela->Unificando()) return;
        ++(destinoPedido ? ticksGravando : ticksUnificando);
    });
    TfrmUnificarSped::DefinirSeletorArquivo([&](QWidget *, TDialogo tipo, const QString &, const QString &) {
        EXPECT_EQ(tipo, TDialogo::Salvar);
        destinoPedido = true;
        return destino;
    });
    relogio.start();
    Clicar("btnSped", {});
    // The click is over while the merge has only begun: the wait panel is up, the buttons off.
    EXPECT_TRUE(tela->Unificando());
    EXPECT_TRUE(C<QFrame>("rctWait")->isVisible());
    EXPECT_FALSE(C<QPushButton>("btnSped")->isEnabled());
    // A free-running event loop until the screen closes (qWaitFor would sleep between turns).
    QEventLoop laco;
    QObject::connect(tela.get(), &QDialog::finished, &laco, &QEventLoop::quit);
    QTimer::singleShot(300000, &laco, &QEventLoop::quit);
    laco.exec();
    relogio.stop();
    ASSERT_FALSE(tela->isVisible());

    EXPECT_TRUE(destinoPedido);
    EXPECT_GE(ticksUnificando, 5) << "the UI thread kept turning while the files were merged";
    EXPECT_GE(ticksGravando, 5) << "the UI thread kept turning while the merged file was written";
    EXPECT_EQ(Mensagens::Exibidas(), QStringList{QStringLiteral("Arquivo gerado com sucesso.")});
    EXPECT_EQ(tela->result(), QDialog::Accepted);

    // The merged file is whole: every pair is there and block 9 counts every line written.
    QFile gravado(destino);
    ASSERT_TRUE(gravado.open(QIODevice::ReadOnly));
    const QByteArray texto = gravado.readAll();
    EXPECT_GT(texto.size(), 150LL * 1000 * 1000);
    const qsizetype linhas = texto.count("\r\n");
    EXPECT_TRUE(texto.endsWith("|9999|" + QByteArray::number(linhas) + "|\r\n"))
        << texto.right(40).constData();
    EXPECT_TRUE(texto.contains("|9900|C100|" + QByteArray::number(m.pares) + "|\r\n"));
    EXPECT_TRUE(texto.contains("|9900|C170|" + QByteArray::number(m.pares) + "|\r\n"));
    EXPECT_TRUE(
        texto.contains("|C010|11222333000225|2|\r\n|C990|" + QByteArray::number(m.pares * 2 + 4) + "|\r\n"))
        << "the branch's C010 after the head office's pairs, then the block's closing";
}

} // namespace
