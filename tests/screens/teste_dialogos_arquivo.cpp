// The file dialog module under interception: what each dialog asked, the queued answers taken in
// order, a cancel once they run out, and the observer that sees a request before its answer.
#include "screens/uDialogosArquivo.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace
{

using DialogosArquivo::TTipo;

// Fixture that keeps every dialog intercepted for the whole test, so no real file dialog opens and
// each call is recorded and answered from the queue.
class DialogosArquivoTeste : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Interception is switched on before the record is cleared, so each test starts with no
        // requests, no queued answers and no observer.
        DialogosArquivo::Interceptar(true);
        DialogosArquivo::LimparRegistro();
    }
    void TearDown() override
    {
        // Clearing before interception is switched off keeps leftover answers or an observer from
        // reaching the next test.
        DialogosArquivo::LimparRegistro();
        DialogosArquivo::Interceptar(false);
    }
    // Parent widget handed to each dialog call; it is never shown.
    QWidget pai;
};

TEST_F(DialogosArquivoTeste, CadaDialogoRegistradoERespondidoEmOrdem)
{
    EXPECT_TRUE(DialogosArquivo::Interceptando());
    // Three answers for four calls: an empty QString in the queue answers as a cancel, and the
    // fourth call finds the queue empty and also gets an empty string.
    DialogosArquivo::ResponderProximas({QStringLiteral("/a/nota.xml"), QString(), QStringLiteral("/b")});
    struct Caso {
        TTipo tipo;
        QString titulo, inicio, filtro, resposta;
    };
    const QList<Caso> casos = {
        {TTipo::AbrirArquivo, QStringLiteral("Abrir"), QStringLiteral("/a"), QStringLiteral("*.xml"),
         QStringLiteral("/a/nota.xml")},
        {TTipo::SalvarArquivo, QStringLiteral("Salvar"), QStringLiteral("/a/lista.csv"),
         QStringLiteral("*.csv"), QString()}, // cancelled
        {TTipo::EscolherPasta, QStringLiteral("Pasta"), QStringLiteral("/"), QString(), QStringLiteral("/b")},
        {TTipo::AbrirArquivo, QStringLiteral("Outra"), QString(), QString(), QString()}, // queue empty
    };
    // Each case goes to the function matching its kind and must receive its own answer in turn.
    for (const Caso &c : casos) {
        QString r;
        switch (c.tipo) {
        case TTipo::AbrirArquivo:
            r = DialogosArquivo::AbrirArquivo(&pai, c.titulo, c.inicio, c.filtro);
            break;
        case TTipo::SalvarArquivo:
            r = DialogosArquivo::SalvarArquivo(&pai, c.titulo, c.inicio, c.filtro);
            break;
        case TTipo::EscolherPasta:
            r = DialogosArquivo::EscolherPasta(&pai, c.titulo, c.inicio);
            break;
        }
        EXPECT_EQ(r, c.resposta) << c.titulo.toStdString();
    }
    const QList<DialogosArquivo::TPedido> pedidos = DialogosArquivo::Pedidos();
    // The fourth call, answered only by the empty queue, is still recorded, so four requests are
    // expected.
    ASSERT_EQ(pedidos.size(), casos.size());
    for (qsizetype i = 0; i < casos.size(); ++i) {
        EXPECT_EQ(pedidos[i].tipo, casos[i].tipo) << i;
        EXPECT_EQ(pedidos[i].titulo, casos[i].titulo) << i;
        EXPECT_EQ(pedidos[i].inicio, casos[i].inicio) << i;
        EXPECT_EQ(pedidos[i].filtro, casos[i].filtro) << i;
    }

    DialogosArquivo::LimparRegistro();
    EXPECT_TRUE(DialogosArquivo::Pedidos().isEmpty());
}

TEST_F(DialogosArquivoTeste, FiltroEscolhidoNoSalvar)
{
    const QString filtros = QStringLiteral("Planilha (*.xlsx);;CSV (*.csv)");
    // Each save call takes one queued answer, so two are queued for the two calls.
    DialogosArquivo::ResponderProximas({QStringLiteral("/x.xlsx"), QStringLiteral("/x.csv")});
    QString filtro;
    // The selected filter starts empty, so the first kind of the ";;"-separated list is reported:
    // "Planilha (*.xlsx)".
    DialogosArquivo::SalvarArquivo(&pai, QStringLiteral("S"), QString(), filtros, &filtro);
    EXPECT_EQ(filtro, QStringLiteral("Planilha (*.xlsx)")) << "none given: the first kind";
    filtro = QStringLiteral("CSV (*.csv)");
    DialogosArquivo::SalvarArquivo(&pai, QStringLiteral("S"), QString(), filtros, &filtro);
    EXPECT_EQ(filtro, QStringLiteral("CSV (*.csv)")) << "the kind it started with";
}

TEST_F(DialogosArquivoTeste, ObservadorVePedidoAntesDaResposta)
{
    QStringList vistos;
    // The observer runs before the answer is taken from the queue, so an answer it queues is the
    // one returned.
    DialogosArquivo::AoPedir([&](const DialogosArquivo::TPedido &p) {
        vistos << p.titulo;
        // The answer is taken after the observer: it may still queue it.
        DialogosArquivo::ResponderProximas({QStringLiteral("/da/observacao")});
    });
    EXPECT_EQ(DialogosArquivo::EscolherPasta(&pai, QStringLiteral("Pasta"), QString()),
              QStringLiteral("/da/observacao"));
    EXPECT_EQ(vistos, QStringList{QStringLiteral("Pasta")});

    DialogosArquivo::LimparRegistro(); // the observer too
    // With the observer gone and nothing queued, the call returns an empty string and nothing more
    // is seen.
    EXPECT_EQ(DialogosArquivo::EscolherPasta(&pai, QStringLiteral("Outra"), QString()), QString());
    EXPECT_EQ(vistos, QStringList{QStringLiteral("Pasta")});
}

} // namespace
