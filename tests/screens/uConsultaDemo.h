#pragma once
// What the tests of the query screens of one client (documents, other files) share: the screen
// opened on a client picked in the client search, its controls by name, F4 and the batch keys.
#include "screens/uTrabalho.h"
#include "uAmbienteDemo.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace DemoTela
{

// The texts of a grid column by its header, top to bottom.
inline QStringList coluna(QTableView *grid, const QString &titulo)
{
    QStringList r;
    QAbstractItemModel *m = grid->model();
    int col = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == titulo) col = c;
    EXPECT_GE(col, 0) << titulo.toStdString();
    for (int i = 0; col >= 0 && i < m->rowCount(); ++i)
        r << m->index(i, col).data().toString();
    return r;
}

// T: the screen, with ClientePronto(), Ocupada() and the signals pesquisaConcluida and
// loteConcluido.
template <typename T> class ConsultaDemo : public AmbienteDemo
{
protected:
    void TearDown() override
    {
        tela.reset();
        AmbienteDemo::TearDown();
    }

    // Opens the screen and picks the client in the client search.
    void abrir(const QString &cnpj)
    {
        aoAbrirPesquisa([cnpj](TfrmClientesPesq *pesq) { escolher(pesq, cnpj); });
        tela = std::make_unique<T>();
        tela->show();
        QApplication::setActiveWindow(tela.get());
        ASSERT_TRUE(esperar([this] { return tela->ClientePronto() || !tela->isVisible(); }));
        ASSERT_TRUE(tela->ClientePronto());
        ASSERT_TRUE(esperar([this] { return !tela->Ocupada(); }));
        // The client search was the active window a moment ago.
        QApplication::setActiveWindow(tela.get());
    }

    QLineEdit *edt(const char *nome) { return filho<QLineEdit>(tela.get(), nome); }
    QWidget *painel(const char *nome) { return filho<QWidget>(tela.get(), nome); }
    QTableView *grade(const char *nome = "grdPesq") { return filho<QTableView>(tela.get(), nome); }

    // F4 with the filters as they are; true when a search ran to its end.
    bool consultar()
    {
        bool fim = false;
        const auto c = QObject::connect(tela.get(), &T::pesquisaConcluida, [&fim] { fim = true; });
        QTest::keyClick(tela.get(), Qt::Key_F4);
        // A refused search starts no worker (a started one cannot end before the screen hears).
        if (tela->Ocupada()) esperar([&] { return fim; }, 60000);
        esperar([this] { return !tela->Ocupada(); });
        QObject::disconnect(c);
        return fim;
    }
    bool consultarCompetencia(const QString &mes, const QString &ano)
    {
        edt("edtCompMes")->setText(mes);
        edt("edtCompAno")->setText(ano);
        return consultar();
    }

    // F5 or F6, then "Sim" by its key; true when the batch ran to its end.
    bool baixar(Qt::Key tecla)
    {
        bool fim = false;
        const auto c = QObject::connect(tela.get(), &T::loteConcluido, [&fim] { fim = true; });
        QTest::keyClick(tela.get(), tecla);
        if (!painel("rctConfirmacao")->isVisible()) {
            QObject::disconnect(c);
            return false;
        }
        QTest::keyClick(painel("rctConfirmacao"), Qt::Key_S, Qt::NoModifier);
        esperar([&] { return fim || !tela->isVisible(); }, 120000);
        esperar([this] { return !tela->Ocupada(); });
        QObject::disconnect(c);
        return fim;
    }

    // The batch's counters kept in contadores, "Cancelar" clicked once the first row is handled.
    void cancelarNaPrimeira(QList<int> &contadores)
    {
        tela->ObservadorLote = [this, &contadores](int k, int) {
            contadores << k;
            if (k == 0)
                Sincronizar(tela.get(), [this] {
                    QTest::mouseClick(filho<QPushButton>(tela.get(), "rctCancelar"), Qt::LeftButton);
                });
        };
    }

    std::unique_ptr<T> tela;
};

} // namespace DemoTela
