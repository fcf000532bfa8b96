// Helpers of the screens: upper case, grid sorting, actions, panels and workers.
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "screens/uCaixasMensagem.h"
#include "screens/uFuncTela.h"
#include "uTesteQt.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// Only some accented letters are converted: à, ü and è stay as they are, while ç, ã, í, ó, ô, õ,
// ú, é, ê, â and á become upper case. Digits and signs pass through unchanged, and an empty string
// stays empty.
TEST(FuncTela, MaiusculaAcentos)
{
    const struct {
        const char *de, *para;
    } casos[] = {{"ação", "AÇÃO"},
                 {"à", "à"},
                 {"ü", "ü"},
                 {"è", "è"},
                 {"íóôõúéêâá", "ÍÓÔÕÚÉÊÂÁ"},
                 {"Abc 123 xyz!", "ABC 123 XYZ!"},
                 {"", ""},
                 {"ÇÃ", "ÇÃ"}};
    for (const auto &c : casos)
        EXPECT_EQ(MaiusculaAcentos(QString::fromUtf8(c.de)), QString::fromUtf8(c.para)) << c.de;
}

TEST(FuncTela, OrdenaGridAscDescAsc)
{
    TDataSet ds;
    ds.AddField(QStringLiteral("nome"), TTipoCampo::String);
    ds.AddField(QStringLiteral("valor"), TTipoCampo::Integer);
    ds.CreateDataSet();
    // The second column's field name is given with spaces around it; OrdenaGrid trims them.
    TLinkGrid link(&ds, {{QStringLiteral("nome"), QStringLiteral("Nome"), 100},
                         {QStringLiteral(" valor "), QStringLiteral("Valor"), 80}});
    // Sorting an empty dataset leaves it without an index.
    OrdenaGrid(&link, 0); // empty: nothing
    EXPECT_TRUE(ds.Index().isEmpty());
    ds.AppendRow({QStringLiteral("b"), 2});
    ds.AppendRow({QStringLiteral("c"), 1});
    ds.AppendRow({QStringLiteral("a"), 3});
    auto nomes = [&ds] {
        QString r;
        for (int i = 0; i < ds.RecordCount(); ++i)
            r += ds.TextoEm(i, 0);
        return r;
    };
    // The first sort on a column is ascending, and the current record goes back to row 0.
    OrdenaGrid(&link, 0);
    EXPECT_EQ(nomes(), QStringLiteral("abc"));
    EXPECT_EQ(ds.RecNo(), 0);
    OrdenaGrid(&link, 0);
    EXPECT_EQ(nomes(), QStringLiteral("cba"));
    OrdenaGrid(&link, 0);
    EXPECT_EQ(nomes(), QStringLiteral("abc"));
    OrdenaGrid(&link, 0);
    OrdenaGrid(&link, 1); // another column (its field name trimmed) starts ascending
    // After the first column, a click on the second sorts by valor ascending: c=1, b=2, a=3 gives
    // "cba".
    EXPECT_EQ(nomes(), QStringLiteral("cba"));
    OrdenaGrid(&link, 1);
    EXPECT_EQ(nomes(), QStringLiteral("abc"));
    // Column indexes out of range are ignored, so the order stays "abc".
    OrdenaGrid(&link, -1);
    OrdenaGrid(&link, 7);
    EXPECT_EQ(nomes(), QStringLiteral("abc"));
}

TEST(FuncTela, HabilitaAcoes)
{
    QAction a, b;
    b.setEnabled(false);
    const QList<QAction *> lista = {&a, &b};
    HabilitaAcoes(lista, true, 0);
    EXPECT_TRUE(a.isEnabled() && b.isEnabled());
    HabilitaAcoes(lista, false, 0);
    EXPECT_FALSE(a.isEnabled() || b.isEnabled());
    a.setEnabled(true);
    // With the third argument at 1, disabling turns off every action, including a, which had just
    // been enabled again.
    HabilitaAcoes(lista, false, 1); // suspended: nothing runs
    EXPECT_FALSE(a.isEnabled() || b.isEnabled());
    // Re-enabling with 1 gives each action the state it had before: a on, b off.
    HabilitaAcoes(lista, true, 1); // resumed: each gets back its own state
    EXPECT_TRUE(a.isEnabled());
    EXPECT_FALSE(b.isEnabled());
    HabilitaAcoes(lista, false, 2);
    // With 2, disabling leaves a enabled.
    EXPECT_TRUE(a.isEnabled());
}

TEST(FuncTela, ExibePainel)
{
    QWidget form;
    form.resize(400, 300);
    QFrame painel(&form);
    painel.resize(100, 50);
    auto *giro = new QVariantAnimation(&painel);
    giro->setStartValue(0.0);
    giro->setEndValue(360.0);
    giro->setDuration(1000);
    giro->setLoopCount(-1);
    QWidget acima(&form);
    acima.resize(400, 300);
    form.show();
    ExibePainel(&form, &painel, true);
    EXPECT_TRUE(painel.isVisible());
    // The panel is centred: (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125.
    EXPECT_EQ(painel.pos(), QPoint(150, 125));
    // The animation is a child of the panel; showing the panel starts it.
    EXPECT_EQ(giro->state(), QAbstractAnimation::Running);
    EXPECT_EQ(form.children().last(), &painel); // raised above its siblings
    ExibePainel(&form, &painel, false);
    EXPECT_FALSE(painel.isVisible());
    // The hidden panel is moved to x = 500, beyond the form's 400-pixel width.
    EXPECT_EQ(painel.x(), 500);
    EXPECT_EQ(giro->state(), QAbstractAnimation::Stopped);
}

TEST(FuncTela, FinalizaThread)
{
    QThread *nula = nullptr;
    // A null pointer is accepted.
    FinalizaThread(nula);
    bool viuPedido = false;
    QThread *t = QThread::create([&viuPedido] {
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(5);
        viuPedido = true;
    });
    t->start();
    // The worker exits only once it sees an interruption request. viuPedido being true shows that
    // FinalizaThread requested interruption and waited for the worker before returning, and it
    // also nulls the caller's pointer.
    FinalizaThread(t);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(viuPedido);
}

} // namespace

// The real question box (not the tests' interception): S and N answer it, with or without Alt,
// and Esc or Enter on its own says no.
TEST(CaixasMensagem, PerguntaRespondidaPorSENComOuSemAlt)
{
    // Turns off interception so the real QMessageBox appears.
    InstalarCaixasMensagem();
    Mensagens::Interceptar(false);
    const struct {
        Qt::Key tecla;
        Qt::KeyboardModifiers mod;
        bool resposta;
    } casos[] = {{Qt::Key_S, Qt::NoModifier, true},       {Qt::Key_N, Qt::NoModifier, false},
                 {Qt::Key_S, Qt::AltModifier, true},      {Qt::Key_N, Qt::AltModifier, false},
                 {Qt::Key_Escape, Qt::NoModifier, false}, {Qt::Key_Return, Qt::NoModifier, false}};
    for (const auto &c : casos) {
        bool viu = false;
        // The timer fires inside the modal box's own event loop. If no QMessageBox is the active
        // modal widget, no key is pressed and viu stays false.
        QTimer::singleShot(50, [&] {
            auto *caixa = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!caixa) return;
            viu = true;
            QTest::keyClick(caixa, c.tecla, c.mod);
        });
        EXPECT_EQ(Mensagens::Pergunta(QStringLiteral("Deseja realmente sair?"), nullptr), c.resposta)
            << int(c.tecla) << " " << int(c.mod);
        EXPECT_TRUE(viu);
    }
    // Resets the presentation so later tests do not use the real boxes.
    Mensagens::DefinirApresentacao(nullptr, nullptr);
}
