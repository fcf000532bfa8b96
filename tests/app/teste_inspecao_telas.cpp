/*
 * Tests the screen inspection. TelasVisiveis returns one line per shown window, "janela" plus its
 * object name, and a line for each visible named part, with " desligado" added to parts that are
 * disabled. IniciarInspecaoTelas takes a file path from an environment variable and keeps that
 * file in step with the screen, so a window's lines appear after it is shown and go away after it
 * is hidden.
 */
#include "app/uInspecaoTelas.h"
#include "uTesteQt.h"

#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(InspecaoTelas, ListaSoJanelasEPartesVisiveis)
{
    QDialog tela;
    tela.setObjectName(QStringLiteral("TfrmTeste"));
    auto *painel = new QFrame(&tela);
    painel->setObjectName(QStringLiteral("rctPainel"));
    auto *dentro = new QFrame(painel);
    dentro->setObjectName(QStringLiteral("rctDentro"));
    auto *semNome = new QFrame(&tela);
    (new QVBoxLayout(painel))->addWidget(dentro);
    // dentro sits in painel's layout, so hiding the panel before the window is shown also hides
    // dentro.
    painel->hide();
    semNome->show();
    tela.show();
    // Waiting until the window is exposed ensures visibility is reported as it is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));

    QStringList v = TelasVisiveis();
    EXPECT_TRUE(v.contains(QStringLiteral("janela TfrmTeste"))) << v.join('|').toStdString();
    EXPECT_FALSE(v.contains(QStringLiteral("rctPainel")));
    EXPECT_FALSE(v.contains(QStringLiteral("rctDentro"))) << "a part inside a hidden panel is not visible";

    painel->show();
    v = TelasVisiveis();
    EXPECT_TRUE(v.contains(QStringLiteral("rctPainel")));
    EXPECT_TRUE(v.contains(QStringLiteral("rctDentro")));
    // Disabling the panel also disables dentro, whose entry then appears only in the suffixed
    // form.
    painel->setEnabled(false);
    v = TelasVisiveis();
    EXPECT_TRUE(v.contains(QStringLiteral("rctDentro desligado"))) << "disabled with its panel";
    EXPECT_FALSE(v.contains(QStringLiteral("rctDentro")));
    painel->setEnabled(true);

    // A dialog over the screen is a window of its own, not a part of the screen.
    QDialog caixa(&tela);
    caixa.setObjectName(QStringLiteral("caixaAviso"));
    auto *botao = new QFrame(&caixa);
    botao->setObjectName(QStringLiteral("rctDaCaixa"));
    caixa.show();
    v = TelasVisiveis();
    EXPECT_TRUE(v.contains(QStringLiteral("janela caixaAviso")));
    EXPECT_FALSE(v.contains(QStringLiteral("caixaAviso")));
    // What is inside the dialog is listed once, under the dialog.
    EXPECT_EQ(v.count(QStringLiteral("rctDaCaixa")), 1);
    EXPECT_GT(v.indexOf(QStringLiteral("rctDaCaixa")), v.indexOf(QStringLiteral("janela caixaAviso")));

    // With both windows hidden, none of their lines remain.
    tela.hide();
    caixa.hide();
    v = TelasVisiveis();
    EXPECT_FALSE(v.contains(QStringLiteral("janela TfrmTeste")));
    EXPECT_FALSE(v.contains(QStringLiteral("rctPainel")));
}

TEST(InspecaoTelas, ArquivoAcompanhaOQueAparece)
{
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("telas.txt"));
    qputenv("ZUVO_INSPECAO_TELAS", arquivo.toUtf8());
    IniciarInspecaoTelas();
    // The variable is unset right away, so the path must be taken when the inspection starts.
    qunsetenv("ZUVO_INSPECAO_TELAS");

    const auto conteudo = [&] {
        QFile f(arquivo);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QDialog tela;
    tela.setObjectName(QStringLiteral("TfrmVista"));
    tela.show();
    // The test polls the file for up to five seconds for each change instead of reading it once.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return conteudo().contains(QStringLiteral("janela TfrmVista\n")); }, 5000));
    tela.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !conteudo().contains(QStringLiteral("TfrmVista")); }, 5000));
}
