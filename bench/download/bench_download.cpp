// Batch download: 10,000 pending documents of about 10 KB, written and flushed into the archive
// and marked received, against a bulk COPY of the same decoded payloads into /dev/null and against
// the files floor (the same COPY writing each payload to a file of its own, one sync at the end),
// both on loopback and through a proxy of our own that delays each direction by 10 ms.
#include "db/uConexao.h"
#include "repository/uArquivoLocal.h"
#include "repository/uCtrNotas.h"
#include "repository/uLoteDownload.h"
#include "sessao/uGlobal.h"
#include "uBenchComum.h"
#include "uServidorPgTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace
{
constexpr int kLinhas = 10000;
const QString kCnpj = QStringLiteral("11222333000181");

// Seconds for one batch download into a fresh archive, from the connection's setup to the last row
// marked; gravadas receives the rows the batch reports written. The QTemporaryDir is removed on
// return, so each call starts with an empty archive.
double lote(const TDadosServidorPg &d, int porta, const QString &banco, int &gravadas)
{
    QTemporaryDir pasta;
    // The global archive path is set before CriaPastasCliente and the batch run, since both write
    // under it.
    vgConfig.pathArq = pasta.filePath(QStringLiteral("XML"));
    QDir().mkpath(vgConfig.pathArq);
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    // The clock starts before the connection is made, as in CopiaEmMassa and PisoArquivos, so all
    // three figures include the connection setup.
    QElapsedTimer t;
    t.start();
    TConexao con;
    ApontarConexaoPorta(con, d, porta, banco);
    CriaPastasCliente(kCnpj);
    TCtrNotas ctr(kCnpj);
    TDataSet lista;
    TPesquisa p;
    ctr.BuscarListaNotasPendentes(lista, p, &con, false);
    std::atomic<bool> parar{false};
    TLoteDownload l(con, TOpcoesLote::ConsultaNotas(true), parar);
    const TResultadoLote r = l.Executar(kCnpj, lista);
    const double s = double(t.nsecsElapsed()) / 1e9;
    gravadas = r.linhasGravadas;
    // An incomplete batch is only reported; its time is still returned, and the rate then counts
    // only the rows it wrote.
    if (!r.Completo()) std::fprintf(stderr, "lote incompleto: %s\n", qPrintable(r.mensagem));
    return s;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString banco = PrepararBancoBench(
        QStringLiteral("download"),
        {QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(kCnpj),
         QStringLiteral(
             "insert into arquivos_xml_%1 (tipo, emissao, nome, arquivo, competencia, data_emi) "
             "select '1', 'P', lpad(g::text, 6, '0') || '-nfe.xml', encode(convert_to(rpad(g::text "
             "|| '<nfe>', 10240, md5(g::text)), 'UTF8'), 'base64'), '2023/01', date '2023-01-01' "
             "+ g % 28 from generate_series(1, %2) g")
             .arg(kCnpj)
             .arg(kLinhas)});
    if (banco.isEmpty()) return 1;
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();
    const TDadosServidorPg &d = srv.Dados();
    // A 10 ms delay each way gives a 20 ms round trip, hence the name "20ms".
    const int proxy = IniciarProxyAtraso(d.porta, std::chrono::milliseconds(10));
    // Clears data_contador on every row before each turn, so the rows the previous turn's batch
    // marked can be fetched again by the next turn.
    const QString desmarcar = QStringLiteral("update arquivos_xml_%1 set data_contador = null").arg(kCnpj);
    double razao[2], razaoPiso[2];
    const int portas[2] = {d.porta, proxy};
    const char *nomes[2] = {"loopback", "20ms"};
    for (int i = 0; i < 2; ++i) {
        srv.Executar(banco, desmarcar);
        // The COPY and the floor run before the batch, since the batch marks the rows it
        // downloads.
        const double copia = CopiaEmMassa(d, portas[i], banco, QStringLiteral("arquivos_xml_") + kCnpj);
        QTemporaryDir pastaPiso;
        int noPiso = 0;
        const double piso = PisoArquivos(d, portas[i], banco, QStringLiteral("arquivos_xml_") + kCnpj,
                                         pastaPiso.filePath(QStringLiteral("PISO")), &noPiso);
        int gravadas = 0;
        const double nosso = lote(d, portas[i], banco, gravadas);
        // PisoArquivos returns -1 on an error, so the floor's rate and ratio become 0. For
        // example, 10,000 rows in 2.5 s gives 4,000 docs/s.
        const double taxaCopia = kLinhas / copia, taxaPiso = piso > 0 ? noPiso / piso : 0,
                     taxaLote = gravadas / nosso;
        std::printf("%s: COPY %.0f docs/s (%.2f s); piso %.0f docs/s (%.2f s, %d arquivos); lote %.0f docs/s "
                    "(%.2f s, %d gravados e marcados)\n",
                    nomes[i], taxaCopia, copia, taxaPiso, piso, noPiso, taxaLote, nosso, gravadas);
        // Batch rate over COPY rate: 4,000 against 8,000 docs/s gives 0.5, and 1.0 would match the
        // bulk COPY.
        razao[i] = taxaLote / taxaCopia;
        razaoPiso[i] = taxaPiso > 0 ? taxaLote / taxaPiso : 0;
    }
    std::printf("download ratio loopback: %.3f\n", razao[0]);
    std::printf("download ratio 20ms: %.3f\n", razao[1]);
    std::printf("download ratio piso loopback: %.3f\n", razaoPiso[0]);
    std::printf("download ratio piso 20ms: %.3f\n", razaoPiso[1]);
    srv.RemoverBanco(banco);
    return 0;
}
