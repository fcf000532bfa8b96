// The all-clients batch screen: the screen itself, offscreen, runs F5 and "Sim" for one
// competência over 20 clients with 500 pending documents of about 10 KB each (written and flushed
// to disk, nothing marked), against a bulk COPY of the same payloads into /dev/null, on loopback
// and through the proxy that delays each direction by 10 ms. The time runs from "Sim" to the
// screen idle again. A client costs a few round trips, not a few per document.
#include "db/uConexao.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "screens/uFrmArquivosCliAll.h"
#include "sessao/uGlobal.h"
#include "uBenchComum.h"
#include "uBenchTela.h"
#include "uServidorPgTeste.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>

namespace
{
constexpr int kClientes = 20;
constexpr int kPorCliente = 500;
const QString kContador = QStringLiteral("27865757000102");

// CNPJ of client i (distinct, letters and digits: a table name).
QString cnpj(int i)
{
    return QStringLiteral("11222333%1").arg(i + 1, 6, 10, QLatin1Char('0'));
}

// Seconds from "Sim" to the end of the run; gravados: documents written.
double lote(const TDadosServidorPg &d, int porta, const QString &banco, int &gravados)
{
    QTemporaryDir pasta;
    vgConfig.pathArq = pasta.filePath(QStringLiteral("XML"));
    QDir().mkpath(vgConfig.pathArq);
    TConexao con;
    ApontarConexaoPorta(con, d, porta, banco);
    vgConexao = &con;
    TfrmArquivosCliAll tela;
    tela.show();
    QApplication::setActiveWindow(&tela);
    tela.findChild<QLineEdit *>(QStringLiteral("edtCompMes"))->setText(QStringLiteral("1"));
    tela.findChild<QLineEdit *>(QStringLiteral("edtCompAno"))->setText(QStringLiteral("2023"));
    QTest::keyClick(&tela, Qt::Key_F5);
    auto *sim = tela.findChild<QPushButton *>(QStringLiteral("rctSim"));
    if (!sim || !sim->isVisible()) {
        std::fprintf(stderr, "a confirmação não apareceu\n");
        vgConexao = nullptr;
        return -1;
    }
    bool fim = false;
    QObject::connect(&tela, &TfrmArquivosCliAll::loteConcluido, [&fim] { fim = true; });
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(sim, Qt::LeftButton);
    EsperarAte([&fim] { return fim; }, 1800000);
    const double segundos = double(t.nsecsElapsed()) / 1e9;
    gravados = tela.Resultado().linhasGravadas;
    if (!tela.Resultado().Completo())
        std::fprintf(stderr, "lote incompleto: %s\n", qPrintable(tela.Resultado().mensagem));
    tela.close();
    vgConexao = nullptr;
    return segundos;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QStringList preparo, selects;
    for (int i = 0; i < kClientes; ++i) {
        const QString c = cnpj(i);
        preparo << QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(c)
                << QStringLiteral(
                       "insert into arquivos_xml_%1 (tipo, emissao, nome, arquivo, competencia, "
                       "data_emi) select '1', 'P', lpad(g::text, 6, '0') || '-nfe.xml', "
                       "encode(convert_to(rpad(g::text || '<nfe>', 10240, md5(g::text)), 'UTF8'), "
                       "'base64'), '2023/01', date '2023-01-01' + g % 28 from generate_series(1, %2) g")
                       .arg(c)
                       .arg(kPorCliente)
                << QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('CLIENTE %1', "
                                  "'%2', '%3')")
                       .arg(i + 1, 2, 10, QLatin1Char('0'))
                       .arg(c, kContador);
        selects
            << QStringLiteral("select id_primario, nome, arquivo, data_contador from arquivos_xml_%1").arg(c);
    }
    // The COPY reference reads the same rows of every client in one statement.
    preparo << QStringLiteral("create view todos_clientes as ") + selects.join(QStringLiteral(" union all "));
    const QString banco = PrepararBancoBench(QStringLiteral("tela_todos"), preparo);
    if (banco.isEmpty()) return 1;
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();
    EntrarComoContador(kContador, QStringLiteral("ESCRITÓRIO DO LOTE"));

    const TDadosServidorPg &d = srv.Dados();
    const int proxy = IniciarProxyAtraso(d.porta, std::chrono::milliseconds(10));
    constexpr int total = kClientes * kPorCliente;
    double razao[2] = {0, 0};
    const int portas[2] = {d.porta, proxy};
    const char *nomes[2] = {"loopback", "20ms"};
    bool completo = true;
    for (int i = 0; i < 2; ++i) {
        const double copia = CopiaEmMassa(d, portas[i], banco, QStringLiteral("todos_clientes"));
        int gravados = 0;
        const double tela = lote(d, portas[i], banco, gravados);
        const double taxaCopia = total / copia, taxaTela = tela > 0 ? gravados / tela : 0;
        std::printf("%s: COPY %.0f docs/s (%.2f s); tela %.0f docs/s (%.2f s, %d documentos gravados de %d "
                    "clientes)\n",
                    nomes[i], taxaCopia, copia, taxaTela, tela, gravados, kClientes);
        completo = completo && gravados == total;
        razao[i] = taxaTela / taxaCopia;
    }
    for (const QString &m : Mensagens::Exibidas())
        std::fprintf(stderr, "mensagem: %s\n", qPrintable(m.simplified()));
    srv.RemoverBanco(banco);
    std::printf("tela-todos ratio loopback: %.3f\n", razao[0]);
    std::printf("tela-todos ratio 20ms: %.3f\n", razao[1]);
    return completo ? 0 : 1;
}
