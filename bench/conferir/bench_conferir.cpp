// Archive check: 10,000 documents of about 10 KB (one in ten with an event), downloaded and marked
// by the batch, checked against the server's digests, against md5sum reading and hashing the same
// files in the same run; on loopback and through a proxy of our own that delays each direction by
// 10 ms (the reference then also gets one round trip per thousand rows).
#include "db/uConexao.h"
#include "repository/uArquivoLocal.h"
#include "repository/uConferencia.h"
#include "repository/uCtrNotas.h"
#include "repository/uLoteDownload.h"
#include "sessao/uGlobal.h"
#include "uBenchComum.h"
#include "uServidorPgTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace
{
constexpr int kLinhas = 10000;
const QString kCnpj = QStringLiteral("11222333000181");

// Seconds of md5sum over the files (one process, as a user would run it).
double md5sum(const QStringList &arquivos)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("md5sum"), arquivos);
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (p.exitCode() != 0) std::fprintf(stderr, "md5sum falhou (%d)\n", p.exitCode());
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString banco = PrepararBancoBench(
        QStringLiteral("conferir"),
        {QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(kCnpj),
         QStringLiteral(
             "insert into arquivos_xml_%1 (tipo, emissao, nome, arquivo, ultimo_evento, competencia, "
             "data_emi) "
             "select '1', 'P', lpad(g::text, 6, '0') || '-nfe.xml', encode(convert_to(rpad(g::text "
             "|| '<nfe>', 10240, md5(g::text)), 'UTF8'), 'base64'), case when g % 10 = 0 then "
             "encode(convert_to(rpad(g::text || '<evento>', 2048, md5(g::text)), 'UTF8'), 'base64') else '' "
             "end, "
             "'2023/01', date '2023-01-01' + g % 28 from generate_series(1, %2) g")
             .arg(kCnpj)
             .arg(kLinhas)});
    if (banco.isEmpty()) return 1;
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();
    const TDadosServidorPg &d = srv.Dados();

    // The archive, written by the batch as the document screen writes it.
    QTemporaryDir pasta;
    vgConfig.pathArq = pasta.filePath(QStringLiteral("XML"));
    QDir().mkpath(vgConfig.pathArq);
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    {
        TConexao con;
        ApontarConexaoPorta(con, d, d.porta, banco);
        CriaPastasCliente(kCnpj);
        TDataSet lista;
        TCtrNotas(kCnpj).BuscarListaNotasPendentes(lista, TPesquisa{}, &con, false);
        std::atomic<bool> parar{false};
        const TResultadoLote r =
            TLoteDownload(con, TOpcoesLote::ConsultaNotas(true), parar).Executar(kCnpj, lista);
        if (!r.Completo()) {
            std::fprintf(stderr, "lote incompleto: %s\n", qPrintable(r.mensagem));
            return 1;
        }
    }
    QStringList arquivos;
    QDirIterator it(vgConfig.pathArq, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        arquivos << it.next();
    arquivos.sort();

    const int proxy = IniciarProxyAtraso(d.porta, std::chrono::milliseconds(10));
    const int portas[2] = {d.porta, proxy};
    const double idaEVolta[2] = {0.0, 0.020};
    const char *nomes[2] = {"loopback", "20ms"};
    double razao[2];
    for (int i = 0; i < 2; ++i) {
        TConexao con;
        ApontarConexaoPorta(con, d, portas[i], banco);
        con.Conectar();
        // Best of three each, taken in turns, so both see the same warm cache.
        double melhorRef = 1e9, melhorNosso = 1e9;
        TResultadoConferencia r;
        for (int vez = 0; vez < 3; ++vez) {
            melhorRef = qMin(melhorRef, md5sum(arquivos));
            QElapsedTimer t;
            t.start();
            r = TConferenciaArquivo(con).ConferirClienteEscolhido(kCnpj, QStringLiteral("2023/01"));
            melhorNosso = qMin(melhorNosso, double(t.nsecsElapsed()) / 1e9);
        }
        if (r.erro || r.recusado || !r.diferencas.isEmpty() || r.linhas != kLinhas) {
            std::fprintf(stderr, "conferência errada: %s (%lld diferenças, %d linhas)\n",
                         qPrintable(r.mensagem), qlonglong(r.diferencas.size()), r.linhas);
            return 1;
        }
        const double referencia = melhorRef + idaEVolta[i] * ((r.linhas + 999) / 1000);
        std::printf("%s: md5sum %.3f s (%lld arquivos) + %d idas e voltas = %.3f s; conferência %.3f s "
                    "(%d documentos, %d arquivos, %d idas e voltas)\n",
                    nomes[i], melhorRef, qlonglong(arquivos.size()), (r.linhas + 999) / 1000, referencia,
                    melhorNosso, r.linhas, r.arquivos, r.consultas);
        razao[i] = melhorNosso / referencia;
    }
    std::printf("conferir ratio 20ms: %.3f\n", razao[1]);
    std::printf("conferir ratio: %.3f\n", razao[0]);
    srv.RemoverBanco(banco);
    return 0;
}
