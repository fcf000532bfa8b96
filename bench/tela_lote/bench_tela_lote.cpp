// The document query screen's batch: the screen itself, offscreen, runs F5 and "Sim" over 10,000
// pending documents of about 10 KB (written, flushed to disk and marked received), against a
// bulk COPY of the same payloads into /dev/null and the files floor (that COPY writing each
// payload to a file of its own, one sync at the end), on loopback and through the proxy that delays
// each direction by 10 ms. The time runs from "Sim" to the screen usable again: the pending list,
// the download with its progress panel and marks, and the list shown back in the grid.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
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
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace
{
constexpr int kLinhas = 10000;
const QString kCnpj = QStringLiteral("11222333000181");
const QString kContador = QStringLiteral("27865757000102");

QString valor(TConexao &con, const QString &sql)
{
    TDataSet ds;
    if (!con.ExeSQLProvider(sql, ds) || ds.IsEmpty()) return QString();
    ds.First();
    return ds.Field(0).AsString();
}

// Seconds from "Sim" to the end of the batch; marcadas: rows marked on the server and shown "SIM".
double lote(const TDadosServidorPg &d, int porta, const QString &banco, int &marcadas, int &mostradas)
{
    QTemporaryDir pasta;
    vgConfig.pathArq = pasta.filePath(QStringLiteral("XML"));
    QDir().mkpath(vgConfig.pathArq);
    TConexao con;
    ApontarConexaoPorta(con, d, porta, banco);
    vgConexao = &con;
    double segundos = -1;
    {
        std::unique_ptr<TfrmNotasConsultar> tela = AbrirTelaNotas(kCnpj);
        if (!tela) {
            std::fprintf(stderr, "a tela não escolheu o cliente\n");
            vgConexao = nullptr;
            return -1;
        }
        tela->findChild<QLineEdit *>(QStringLiteral("edtCompMes"))->setText(QStringLiteral("01"));
        tela->findChild<QLineEdit *>(QStringLiteral("edtCompAno"))->setText(QStringLiteral("2023"));
        QTest::keyClick(tela.get(), Qt::Key_F5);
        auto *sim = tela->findChild<QPushButton *>(QStringLiteral("rctSim"));
        if (!sim || !sim->isVisible()) {
            std::fprintf(stderr, "a confirmação não apareceu\n");
            vgConexao = nullptr;
            return -1;
        }
        bool fim = false;
        QObject::connect(tela.get(), &TfrmNotasConsultar::loteConcluido, [&fim] { fim = true; });
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(sim, Qt::LeftButton);
        EsperarAte([&fim] { return fim; }, 1800000);
        QApplication::processEvents(); // the grid shown again
        segundos = double(t.nsecsElapsed()) / 1e9;
        TDataSet *lista = tela->vfCdsPesquisa;
        const int col = lista->FieldIndex(QStringLiteral("xx_baixado"));
        mostradas = 0;
        for (int i = 0; col >= 0 && i < lista->RecordCount(); ++i)
            mostradas += lista->ValorEm(i, col).toString() == QLatin1String("SIM");
    }
    marcadas =
        valor(
            con,
            QStringLiteral("select count(*) from arquivos_xml_%1 where data_contador is not null").arg(kCnpj))
            .toInt();
    vgConexao = nullptr;
    return segundos;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString banco = PrepararBancoBench(
        QStringLiteral("tela_lote"),
        {QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(kCnpj),
         QStringLiteral(
             "insert into arquivos_xml_%1 (tipo, emissao, nome, arquivo, competencia, data_emi) "
             "select '1', 'P', lpad(g::text, 6, '0') || '-nfe.xml', encode(convert_to(rpad(g::text "
             "|| '<nfe>', 10240, md5(g::text)), 'UTF8'), 'base64'), '2023/01', date '2023-01-01' "
             "+ g % 28 from generate_series(1, %2) g")
             .arg(kCnpj)
             .arg(kLinhas),
         QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('CLIENTE DO "
                        "LOTE', '%1', '%2')")
             .arg(kCnpj, kContador)});
    if (banco.isEmpty()) return 1;
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();
    EntrarComoContador(kContador, QStringLiteral("ESCRITÓRIO DO LOTE"));

    const TDadosServidorPg &d = srv.Dados();
    const int proxy = IniciarProxyAtraso(d.porta, std::chrono::milliseconds(10));
    const QString desmarcar = QStringLiteral("update arquivos_xml_%1 set data_contador = null").arg(kCnpj);
    const QString tabela = QStringLiteral("arquivos_xml_") + kCnpj;
    double razao[2] = {0, 0}, razaoPiso[2] = {0, 0};
    const int portas[2] = {d.porta, proxy};
    const char *nomes[2] = {"loopback", "20ms"};
    bool completo = true;
    for (int i = 0; i < 2; ++i) {
        srv.Executar(banco, desmarcar);
        const double copia = CopiaEmMassa(d, portas[i], banco, tabela);
        QTemporaryDir pastaPiso;
        int noPiso = 0;
        const double piso =
            PisoArquivos(d, portas[i], banco, tabela, pastaPiso.filePath(QStringLiteral("PISO")), &noPiso);
        srv.Executar(banco, desmarcar);
        int marcadas = 0, mostradas = 0;
        const double tela = lote(d, portas[i], banco, marcadas, mostradas);
        const double taxaCopia = kLinhas / copia, taxaPiso = piso > 0 ? noPiso / piso : 0,
                     taxaTela = tela > 0 ? marcadas / tela : 0;
        std::printf("%s: COPY %.0f docs/s (%.2f s); piso %.0f docs/s (%.2f s, %d arquivos); tela %.0f docs/s "
                    "(%.2f s, %d marcados no servidor, %d SIM na grade)\n",
                    nomes[i], taxaCopia, copia, taxaPiso, piso, noPiso, taxaTela, tela, marcadas, mostradas);
        completo = completo && marcadas == kLinhas && mostradas == kLinhas;
        razao[i] = taxaTela / taxaCopia;
        razaoPiso[i] = taxaPiso > 0 ? taxaTela / taxaPiso : 0;
    }
    for (const QString &m : Mensagens::Exibidas())
        std::fprintf(stderr, "mensagem: %s\n", qPrintable(m));
    srv.RemoverBanco(banco);
    std::printf("tela-lote ratio loopback: %.3f\n", razao[0]);
    std::printf("tela-lote ratio 20ms: %.3f\n", razao[1]);
    std::printf("tela-lote ratio piso loopback: %.3f\n", razaoPiso[0]);
    std::printf("tela-lote ratio piso 20ms: %.3f\n", razaoPiso[1]);
    return completo ? 0 : 1;
}
