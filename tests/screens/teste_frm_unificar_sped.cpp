// The merge screen driven offscreen: choosers, duplicate refusal, cancelled save, failure
// and success. File dialogs are answered through the screen's selector hook.
#include "platform/uMensagens.h"
#include "screens/uFrmUnificarSped.h"
#include "sped/uSpedUnificacao.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

    Clicar("btnSped", {QString()}); // save cancelled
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

    Clicar("btnSped", {destino});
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

    Clicar("btnSped", {dir.filePath(QStringLiteral("saida.txt"))});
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

} // namespace
