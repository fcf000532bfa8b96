// Portfolio coverage: 200 client tables of 5,000 documents (one million rows) on the test server.
// The coverage of a year against one count(*) over the same tables, in the same run, best of three
// each; and the round trips of the coverage, measured through a proxy that delays each direction,
// for 20 and for 200 clients (a fixed number: not one per client or period).
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "repository/uCtrCobertura.h"
#include "sessao/uGlobal.h"
#include "uBenchComum.h"
#include "uServidorPgTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
constexpr int kClientes = 200;
constexpr int kDocumentos = 5000;
const QString kContador = QStringLiteral("27865757000102");
const QString kContadorPequeno = QStringLiteral("11111111000111");

// Clients 1 to 200 of the office, 201 to 220 of a second one (for the round-trip check): a year of
// documents each, in numbering order through the months, own and third-party, models 55 and 65,
// a number skipped now and then, some cancelled and a third not yet received.
const char *const kPreparo = R"SQL(
do $$
declare i int; c text;
begin
  for i in 1..%1 + 20 loop
    c := lpad(i::text, 8, '0') || '000100';
    insert into clientes (cnpj, cnpj_contador, razao, fantasia)
      values (c, case when i <= %1 then '%3' else '%4' end, 'CLIENTE ' || lpad(i::text, 3, '0'), '');
    perform zvp_cria_tabela_cliente(c, true);
    execute format($f$
      insert into arquivos_xml_%s (tipo, modelo, serie, numero, emissao, status, competencia, data_emi,
                                   data_contador, nome, arquivo)
      select ((g %% 4) + 1)::text, case when g %% 5 = 0 then '65' else '55' end, '1',
             (g + g / 997)::text, case when g %% 3 = 0 then 'T' else 'P' end,
             case when g %% 41 = 0 then '2' else '1' end,
             '2024/' || lpad(((g - 1) * 12 / %2 + 1)::text, 2, '0'),
             date '2024-01-01' + (g - 1) * 365 / %2,
             case when g %% 3 = 1 then null else now() end, g || '.xml', 'UEQ='
      from generate_series(1, %2) g$f$, c);
  end loop;
end $$
)SQL";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();
    if (!srv.Disponivel()) {
        std::fprintf(stderr, "servidor de teste indisponível: %s\n", qPrintable(srv.Erro()));
        return 1;
    }
    const QString banco = srv.NovoBanco(QStringLiteral("cobertura"));
    QElapsedTimer preparo;
    preparo.start();
    QString erro = srv.Executar(
        banco,
        QString::fromLatin1(kPreparo).arg(kClientes).arg(kDocumentos).arg(kContador, kContadorPequeno));
    if (erro.isEmpty()) erro = srv.Executar(banco, QStringLiteral("vacuum analyze"));
    if (erro.isEmpty())
        erro = srv.Executar(
            banco, QStringLiteral("grant all on all tables in schema public to %1").arg(srv.Dados().usuario));
    if (!erro.isEmpty()) {
        std::fprintf(stderr, "preparo falhou: %s\n", qPrintable(erro));
        return 1;
    }
    std::fprintf(stderr, "preparo: %d tabelas de %d documentos em %.1f s\n", kClientes, kDocumentos,
                 double(preparo.elapsed()) / 1000.0);

    InicializarSessao();
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    TConexao con;
    srv.ApontarConexao(con, banco);
    if (!con.Conectar()) {
        std::fprintf(stderr, "conexão falhou: %s\n", qPrintable(con.Msg));
        return 1;
    }
    const TFiltroCobertura ano{QStringLiteral("2024/01"), QStringLiteral("2024/12")};
    int linhas = 0;
    qint64 documentos = 0;
    bool ok = true;
    const auto cobertura = [&](TConexao &c, const QString &contador, const TFiltroCobertura &filtro) {
        TCtrCobertura ctr;
        TDataSet ds;
        if (!ctr.BuscarCobertura(contador, filtro, ds, &c)) {
            std::fprintf(stderr, "cobertura falhou: %s\n", qPrintable(ctr.LastErro));
            ok = false;
        }
        linhas = ds.RecordCount();
        documentos = 0;
        for (ds.First(); !ds.Eof(); ds.Next())
            documentos += ds.FieldByName(QStringLiteral("total")).AsInteger();
    };

    QStringList contagens;
    for (int i = 1; i <= kClientes; ++i)
        contagens << QStringLiteral("select count(*) as n from arquivos_xml_") +
                         QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')) + QStringLiteral("000100");
    const QString sqlContagem =
        QStringLiteral("select sum(n) as n from (%1) t").arg(contagens.join(QStringLiteral(" union all ")));
    qint64 contadas = 0;

    const double coberturaMs = MelhorDe3([&] { cobertura(con, kContador, ano); });
    const double contagemMs = MelhorDe3([&] {
        TDataSet ds;
        if (!con.ExeSQLProvider(sqlContagem, ds)) {
            std::fprintf(stderr, "contagem falhou: %s\n", qPrintable(con.Msg));
            ok = false;
            return;
        }
        ds.First();
        contadas = ds.Field(0).AsInteger();
    });
    const int linhasGrande = linhas;
    const qint64 documentosGrande = documentos;

    // Round trips: the extra time of a coverage of one month through a proxy that holds every
    // chunk back by 100 ms each way, over one 200 ms round trip, for 20 clients and for 200 (one
    // month: a short statement, so the server's own time varies little between the two runs).
    constexpr int kAtrasoMs = 100;
    const TFiltroCobertura mes{QStringLiteral("2024/06"), QStringLiteral("2024/06")};
    const int porta = IniciarProxyAtraso(srv.Dados().porta, std::chrono::milliseconds(kAtrasoMs));
    TConexao lenta;
    srv.ApontarConexao(lenta, banco);
    lenta.Port = QString::number(porta);
    if (!lenta.Conectar()) {
        std::fprintf(stderr, "conexão pelo atraso falhou: %s\n", qPrintable(lenta.Msg));
        return 1;
    }
    const auto idasEVoltas = [&](const QString &contador) {
        const double direto = MelhorDe3([&] { cobertura(con, contador, mes); });
        const double atrasado = MelhorDe3([&] { cobertura(lenta, contador, mes); });
        return int(std::lround((atrasado - direto) / (2.0 * kAtrasoMs)));
    };
    const int idasPequena = idasEVoltas(kContadorPequeno);
    const int idasGrande = idasEVoltas(kContador);

    std::printf("clientes: %d, documentos: %lld (contados: %lld), linhas da cobertura: %d\n", kClientes,
                documentosGrande, contadas, linhasGrande);
    std::printf("count(*): %.1f ms; cobertura de um ano: %.1f ms\n", contagemMs, coberturaMs);
    std::printf("idas e voltas da cobertura: %d com 20 clientes, %d com %d clientes\n", idasPequena,
                idasGrande, kClientes);
    std::printf("cobertura ratio: %.2f\n", coberturaMs / contagemMs);
    srv.RemoverBanco(banco);
    const bool certo = ok && linhasGrande == kClientes * 12 && contadas == qint64(kClientes) * kDocumentos &&
                       idasPequena == idasGrande;
    return certo ? 0 : 1;
}
