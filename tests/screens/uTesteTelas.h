#pragma once
// Small helpers of the screen tests: waiting for a condition, finding a control by name, the
// texts of a grid, and acting on the next modal screen.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

inline bool Esperar(const std::function<bool()> &condicao, int ms = 20000)
{
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// Every button that announces a key in its caption ("F7 - Salvar", "Ctrl+P - Relatório") names a
// key the screen answers with an action of its own; the number of such buttons.
inline int ConferirDicasDeTecla(QWidget *tela)
{
    static const QRegularExpression dica(QStringLiteral("^((?:Ctrl\\+)?F\\d+|Ctrl\\+\\w) - "));
    int n = 0;
    for (QAbstractButton *b : tela->findChildren<QAbstractButton *>()) {
        const QRegularExpressionMatch m = dica.match(b->text());
        if (!m.hasMatch()) continue;
        ++n;
        const QKeySequence tecla(m.captured(1));
        bool achou = false;
        for (const QAction *a : tela->actions())
            achou = achou || a->shortcut() == tecla;
        EXPECT_TRUE(achou) << b->text().toStdString();
    }
    return n;
}

template <typename T> T *Filho(QObject *w, const char *nome)
{
    T *c = w->findChild<T *>(QLatin1String(nome));
    EXPECT_NE(c, nullptr) << nome;
    return c;
}

// The texts of a grid, row by row (the columns joined by "|").
inline QStringList LinhasDaGrade(const QTableView *g)
{
    QStringList r;
    const QAbstractItemModel *m = g->model();
    for (int i = 0; i < m->rowCount(); ++i) {
        QStringList l;
        for (int c = 0; c < m->columnCount(); ++c)
            l << m->index(i, c).data().toString();
        r << l.join(QLatin1Char('|'));
    }
    return r;
}

// Runs acao once the next modal screen (of that class, when given) is up, on that screen. A timer
// looks for it, so it is found at whatever depth of modal loops it opens.
inline void AoAbrirModal(std::function<void(QDialog *)> acao, const char *classe = nullptr)
{
    auto *vigia = new QTimer;
    auto *relogio = new QElapsedTimer;
    relogio->start();
    QObject::connect(vigia, &QTimer::timeout, [vigia, relogio, acao, classe] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        const bool achou = d && d->isVisible() && (!classe || d->inherits(classe));
        if (!achou && relogio->elapsed() < 10000) return;
        vigia->stop();
        vigia->deleteLater();
        delete relogio;
        if (achou)
            acao(d);
        else
            ADD_FAILURE() << "no modal screen opened";
    });
    vigia->start(10);
}
