#pragma once
// The accountant's session of the screen benchmarks, and the document query screen opened for a
// client, as a user would: the screen shown, the client picked in the client search it opens, the
// filters ready.
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "screens/uFrmClientesPesq.h"
#include "screens/uFrmNotasConsultar.h"
#include "sessao/uGlobal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// The session of the office's accountant (id 1, cnpj, razao), with messages recorded instead of shown.
inline void EntrarComoContador(const QString &cnpj, const QString &razao)
{
    InicializarSessao();
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    vgContador->Id = 1;
    vgContador->Cnpj = cnpj;
    vgContador->Razao = razao;
    Mensagens::Interceptar(true);
}

// Runs the event loop until the condition holds; the thread sleeps while no event comes, as the
// program's own loop does (a spinning wait would take a core from the workers).
inline bool EsperarAte(const std::function<bool()> &condicao, int ms)
{
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > ms) return false;
        QTest::qWait(1);
    }
    return true;
}

// Picks the row of the CNPJ in the client search once it is up (polled by timers: the search
// runs in a nested event loop).
inline void EscolherClienteAoAbrir(const QString &cnpj, int tentativas = 3000)
{
    QTimer::singleShot(10, [cnpj, tentativas] {
        auto *p = qobject_cast<TfrmClientesPesq *>(QApplication::activeModalWidget());
        if (!p || p->Pesquisando()) {
            if (tentativas > 0) EscolherClienteAoAbrir(cnpj, tentativas - 1);
            return;
        }
        auto *grid = p->findChild<QTableView *>(QStringLiteral("grdPesq"));
        for (int i = 0; i < grid->model()->rowCount(); ++i)
            if (grid->model()->index(i, 3).data().toString() == cnpj) {
                grid->setFocus();
                grid->setCurrentIndex(grid->model()->index(i, 0));
                QTest::keyClick(grid, Qt::Key_Return);
                return;
            }
        p->reject();
    });
}

inline std::unique_ptr<TfrmNotasConsultar> AbrirTelaNotas(const QString &cnpj)
{
    EscolherClienteAoAbrir(cnpj);
    auto tela = std::make_unique<TfrmNotasConsultar>();
    tela->show();
    QApplication::setActiveWindow(tela.get());
    if (!EsperarAte([&tela] { return tela->ClientePronto() || !tela->isVisible(); }, 60000) ||
        !tela->ClientePronto())
        return nullptr;
    EsperarAte([&tela] { return !tela->Ocupada(); }, 60000);
    QApplication::setActiveWindow(tela.get());
    return tela;
}
