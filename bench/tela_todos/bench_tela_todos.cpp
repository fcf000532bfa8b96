// The all-clients batch screen: the screen itself, offscreen, runs F5 and "Sim" for one
// competência over 20 clients with 500 pending documents of about 10 KB each (written and flushed
// to disk, nothing marked), against a bulk COPY of the same payloads into /dev/null and against
// the files floor (that COPY writing each payload to a file of its own, one sync at the end), on
// loopback and through the proxy that delays each direction by 10 ms; then 200 clients with 50
// documents each through the proxy. The time runs from "Sim" to the screen idle again. Clients
// overlap: the next client's list and payloads come while this one's files are written.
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
// Many small clients over the slow link: bound by bytes, not by round trips per client.
constexpr int kClientesMiudos = 200;
constexpr int kPorClienteMiudo = 50;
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

// A portfolio of clientes × porCliente pending documents in a database of its own; empty on error.
QString carteira(const QString &nome, int clientes, int porCliente)
{
    QStringList preparo, selects;
    for (int i = 0; i < clientes; ++i) {
        const QString c = cnpj(i);
        preparo << QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(c)
                << QStringLiteral(
                       "insert into arquivos_xml_%1 (tipo, emissao, nome, arquivo, competencia, "
                       "data_emi) select '1', 'P', lpad(g::text, 6, '0') || '-%1.xml', "
                       "encode(convert_to(rpad(g::text || '<nfe>', 10240, md5(g::text)), 'UTF8'), "
                       "'base64'), '2023/01', date '2023-01-01' + g % 28 from generate_series(1, %2) g")
                       .arg(c)
                       .arg(porCliente)
                << QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('CLIENTE %1', "
                                  "'%2', '%3')")
                       .arg(i + 1, 3, 10, QLatin1Char('0'))
                       .arg(c, kContador);
        selects
            << QStringLiteral("select id_primario, nome, arquivo, data_contador from arquivos_xml_%1").arg(c);
    }
    // The COPY reference and the files floor read the same rows of every client in one statement.
    preparo << QStringLiteral("create view todos_clientes as ") + selects.join(QStringLiteral(" union all "));
    return PrepararBancoBench(nome, preparo);
}

struct TMedida {
    double razaoCopia = 0, razaoPiso = 0;
    bool completo = false;
};

TMedida medir(const TDadosServidorPg &d, int porta, const QString &banco, const char *nome, int clientes,
              int porCliente)
{
    const int total = clientes * porCliente;
    const double copia = CopiaEmMassa(d, porta, banco, QStringLiteral("todos_clientes"));
    QTemporaryDir pastaPiso;
    int noPiso = 0;
    const double piso = PisoArquivos(d, porta, banco, QStringLiteral("todos_clientes"),
                                     pastaPiso.filePath(QStringLiteral("PISO")), &noPiso);
    int gravados = 0;
    const double tela = lote(d, porta, banco, gravados);
    const double taxaCopia = total / copia, taxaPiso = piso > 0 ? noPiso / piso : 0,
                 taxaTela = tela > 0 ? gravados / tela : 0;
    std::printf(
        "%s %dx%d: COPY %.0f docs/s (%.2f s); piso %.0f docs/s (%.2f s, %d arquivos); tela %.0f docs/s "
        "(%.2f s, %d documentos gravados de %d clientes)\n",
        nome, clientes, porCliente, taxaCopia, copia, taxaPiso, piso, noPiso, taxaTela, tela, gravados,
        clientes);
    std::fflush(stdout);
    TMedida m;
    m.completo = gravados == total && noPiso == total;
    m.razaoCopia = taxaTela / taxaCopia;
    m.razaoPiso = taxaPiso > 0 ? taxaTela / taxaPiso : 0;
    return m;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString banco = carteira(QStringLiteral("tela_todos"), kClientes, kPorCliente);
    if (banco.isEmpty()) return 1;
    const QString bancoMiudo =
        carteira(QStringLiteral("tela_todos_miudo"), kClientesMiudos, kPorClienteMiudo);
    if (bancoMiudo.isEmpty()) return 1;
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();
    EntrarComoContador(kContador, QStringLiteral("ESCRITÓRIO DO LOTE"));

    const TDadosServidorPg &d = srv.Dados();
    const int proxy = IniciarProxyAtraso(d.porta, std::chrono::milliseconds(10));
    const TMedida loop = medir(d, d.porta, banco, "loopback", kClientes, kPorCliente);
    const TMedida lento = medir(d, proxy, banco, "20ms", kClientes, kPorCliente);
    const TMedida miudo = medir(d, proxy, bancoMiudo, "20ms", kClientesMiudos, kPorClienteMiudo);
    for (const QString &m : Mensagens::Exibidas())
        std::fprintf(stderr, "mensagem: %s\n", qPrintable(m.simplified()));
    srv.RemoverBanco(banco);
    srv.RemoverBanco(bancoMiudo);
    std::printf("tela-todos ratio loopback: %.3f\n", loop.razaoCopia);
    std::printf("tela-todos ratio 20ms: %.3f\n", lento.razaoCopia);
    std::printf("tela-todos ratio piso loopback: %.3f\n", loop.razaoPiso);
    std::printf("tela-todos ratio piso 20ms: %.3f\n", lento.razaoPiso);
    std::printf("tela-todos ratio piso 20ms %dx%d: %.3f\n", kClientesMiudos, kPorClienteMiudo,
                miudo.razaoPiso);
    return loop.completo && lento.completo && miudo.completo ? 0 : 1;
}
