// The document query screen's search of 200,000 rows: from F4 to the first screen of rows painted
// in the grid (the list fetched on the worker, the numbering gap check, the result shown), against
// the list benchmark's fetch of the same rows into a dataset shown in a grid, in the same run.
// Scrolling the result page by page is timed too.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "repository/uCtrNotas.h"
#include "screens/uCampoData.h"
#include "screens/uLinkGridTela.h"
#include "sessao/uGlobal.h"
#include "uBenchComum.h"
#include "uBenchTela.h"
#include "uServidorPgTeste.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace
{
constexpr int kLinhas = 200000;
const QString kCnpj = QStringLiteral("11222333000181");
const QString kContador = QStringLiteral("27865757000102");

double melhorDe3(const std::function<double()> &f)
{
    double melhor = 1e300;
    for (int i = 0; i < 3; ++i)
        melhor = std::min(melhor, f());
    return melhor;
}

// Notes the first paint of a grid that shows rows.
class TPrimeiraPintura : public QObject
{
public:
    TPrimeiraPintura(QTableView *grade) : m_grade(grade) { grade->viewport()->installEventFilter(this); }
    bool pintou = false;
    qint64 quando = 0;
    QElapsedTimer *relogio = nullptr;

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::Paint && !pintou && m_grade->model()->rowCount() > 0) {
            pintou = true;
            quando = relogio ? relogio->nsecsElapsed() : 0;
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QTableView *m_grade;
};
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    const QString banco = PrepararBancoBench(
        QStringLiteral("tela_lista"),
        {QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(kCnpj), SqlPreencherLista(kLinhas),
         // The year of the rows moves to this year: the screen searches at most five years back.
         QStringLiteral("update arquivos_xml_%1 set data_emi = data_emi + make_interval(years "
                        "=> extract(year from now())::int - 2023)")
             .arg(kCnpj),
         QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('CLIENTE DA "
                        "LISTA', '%1', '%2')")
             .arg(kCnpj, kContador),
         QStringLiteral("vacuum analyze arquivos_xml_%1").arg(kCnpj)});
    if (banco.isEmpty()) return 1;
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();

    TConexao con;
    srv.ApontarConexao(con, banco);
    if (!con.Conectar()) {
        std::fprintf(stderr, "conexão falhou: %s\n", qPrintable(con.Msg));
        return 1;
    }

    // The list benchmark's fetch: the list statement into a dataset, shown in a grid.
    TCtrNotas ctr(kCnpj);
    const TPesquisa filtro;
    const double listaMs = melhorDe3([&] {
        QElapsedTimer t;
        t.start();
        TDataSet lista;
        QTableView grade;
        grade.resize(1200, 600);
        grade.show();
        ctr.BuscarListaNotas(lista, filtro, &con);
        QList<TColunaGrid> cols;
        for (const QString &campo : lista.FieldNames())
            cols << TColunaGrid{campo, campo, 80};
        TLinkGrid link(&lista, cols);
        AnexarGrid(&link, &grade);
        QApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e6;
    });

    // The screen: F4 with the year's dates, until the grid paints its first rows.
    EntrarComoContador(kContador, QStringLiteral("ESCRITÓRIO DA LISTA"));
    vgConexao = &con;
    std::unique_ptr<TfrmNotasConsultar> tela = AbrirTelaNotas(kCnpj);
    if (!tela) {
        std::fprintf(stderr, "a tela não escolheu o cliente\n");
        return 1;
    }
    const int ano = QDate::currentDate().year();
    tela->findChild<TCampoData *>(QStringLiteral("dedtDataIni"))->SetData(QDate(ano, 1, 1));
    tela->findChild<TCampoData *>(QStringLiteral("dedtDataFim"))->SetData(QDate(ano, 12, 31));
    auto *grade = tela->findChild<QTableView *>(QStringLiteral("grdPesq"));
    int linhas = 0;
    double fimMs = 1e300;
    const double telaMs = melhorDe3([&] {
        TPrimeiraPintura pintura(grade);
        QElapsedTimer t;
        pintura.relogio = &t;
        bool fim = false;
        const auto ligacao = QObject::connect(tela.get(), &TfrmNotasConsultar::pesquisaConcluida, [&] {
            fim = true;
            fimMs = std::min(fimMs, double(t.nsecsElapsed()) / 1e6);
        });
        t.start();
        QTest::keyClick(tela.get(), Qt::Key_F4);
        EsperarAte([&] { return pintura.pintou; }, 600000);
        EsperarAte([&] { return fim && !tela->Ocupada(); }, 600000);
        QObject::disconnect(ligacao);
        linhas = grade->model()->rowCount();
        return double(pintura.quando) / 1e6;
    });

    // Scrolling: a page down at a time, each page painted before the next.
    grade->setFocus();
    grade->setCurrentIndex(grade->model()->index(0, 0));
    QApplication::processEvents();
    double pior = 0, soma = 0;
    const int paginas = 200;
    for (int i = 0; i < paginas; ++i) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(grade, Qt::Key_PageDown);
        grade->viewport()->repaint();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        pior = std::max(pior, ms);
        soma += ms;
    }
    const int saltos = tela->vfCdsSaltoNum->RecordCount();
    tela.reset();
    vgConexao = nullptr;
    srv.RemoverBanco(banco);

    std::printf("linhas: %d (saltos de numeração: %d)\n", linhas, saltos);
    std::printf("lista: %.1f ms; tela até as primeiras linhas: %.1f ms; até o fim da pesquisa (numeração "
                "conferida): %.1f ms\n",
                listaMs, telaMs, fimMs);
    std::printf("rolagem: %d páginas, média %.2f ms, pior %.2f ms por página\n", paginas, soma / paginas,
                pior);
    std::printf("tela-lista ratio: %.2f\n", telaMs / listaMs);
    return linhas == kLinhas ? 0 : 1;
}
