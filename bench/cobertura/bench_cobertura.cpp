// Portfolio coverage: 200 client tables of 5,000 documents (one million rows) on the test server.
// The coverage of a year against one count(*) over the same tables, in the same run, best of three
// each; and the round trips of the coverage, measured through a proxy that delays each direction,
// for 20 and for 200 clients (a fixed number: not one per client or period).
// Then a portfolio of 3,000 clients of 1,000 documents (three million rows): the coverage of a
// year against a plain count that reads the same rows (count(numero) per client and period, same
// filter, the same blocks of clients per statement), and the peak memory of the process while
// counting 200 clients and 3,000.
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
constexpr int kClientesCarteira = 3000;
constexpr int kDocumentosCarteira = 1000;
const QString kContadorCarteira = QStringLiteral("33333333000133");
const QString kModeloCarteira = QStringLiteral("99999999000199");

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

// The large portfolio: one client table filled like those above, then copied, a hundred tables per
// statement (a statement holds a lock on each table it creates until it ends).
const char *const kModelo = R"SQL(
do $$
begin
  perform zvp_cria_tabela_cliente('%1', true);
  insert into arquivos_xml_%1 (tipo, modelo, serie, numero, emissao, status, competencia, data_emi,
                               data_contador, nome, arquivo)
  select ((g % 4) + 1)::text, case when g % 5 = 0 then '65' else '55' end, '1',
         (g + g / 997)::text, case when g % 3 = 0 then 'T' else 'P' end,
         case when g % 41 = 0 then '2' else '1' end,
         '2024/' || lpad(((g - 1) * 12 / %2 + 1)::text, 2, '0'),
         date '2024-01-01' + (g - 1) * 365 / %2,
         case when g % 3 = 1 then null else now() end, g || '.xml', 'UEQ='
  from generate_series(1, %2) g;
end $$
)SQL";
const char *const kCopias = R"SQL(
do $$
declare i int; c text;
begin
  for i in %1..%2 loop
    c := lpad(i::text, 8, '0') || '000300';
    insert into clientes (cnpj, cnpj_contador, razao, fantasia)
      values (c, '%3', 'CARTEIRA ' || lpad(i::text, 4, '0'), '');
    execute format('create table arquivos_xml_%s (like arquivos_xml_%4 including all)', c);
    execute format('insert into arquivos_xml_%s select * from arquivos_xml_%4', c);
  end loop;
end $$
)SQL";

QString tabelaCarteira(int i)
{
    return QStringLiteral("arquivos_xml_") + QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')) +
           QStringLiteral("000300");
}

// The plain count of the same rows: per client and period, count(numero) with the coverage's
// filter, a block of clients per statement as the coverage reads them.
QStringList sqlLeitura(int clientes, int porBloco)
{
    QStringList blocos;
    for (int inicio = 1; inicio <= clientes; inicio += porBloco) {
        QStringList ramos;
        for (int i = inicio; i < inicio + porBloco && i <= clientes; ++i)
            ramos << QStringLiteral(
                         "select %1 as i, substring(competencia from 1 for 7) as comp, numero from %2 "
                         "where tipo not in ('5', '6', '7') and competencia ~>=~ '2024/01' "
                         "and competencia ~<~ '2025/01'")
                         .arg(i)
                         .arg(tabelaCarteira(i));
        blocos << QStringLiteral("select i, comp, count(numero) as n from (%1) d group by i, comp")
                      .arg(ramos.join(QStringLiteral(" union all ")));
    }
    return blocos;
}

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
    if (erro.isEmpty())
        erro =
            srv.Executar(banco, QString::fromLatin1(kModelo).arg(kModeloCarteira).arg(kDocumentosCarteira));
    for (int inicio = 1; erro.isEmpty() && inicio <= kClientesCarteira; inicio += 100)
        erro = srv.Executar(banco, QString::fromLatin1(kCopias)
                                       .arg(inicio)
                                       .arg(std::min(inicio + 99, kClientesCarteira))
                                       .arg(kContadorCarteira, kModeloCarteira));
    if (erro.isEmpty()) erro = srv.Executar(banco, QStringLiteral("vacuum analyze"));
    if (erro.isEmpty())
        erro = srv.Executar(
            banco, QStringLiteral("grant all on all tables in schema public to %1").arg(srv.Dados().usuario));
    if (!erro.isEmpty()) {
        std::fprintf(stderr, "preparo falhou: %s\n", qPrintable(erro));
        return 1;
    }
    std::fprintf(stderr, "preparo: %d tabelas de %d documentos e %d de %d em %.1f s\n", kClientes,
                 kDocumentos, kClientesCarteira, kDocumentosCarteira, double(preparo.elapsed()) / 1000.0);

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

    ZerarPico();
    const qint64 antes200Kb = MemoriaKb("VmRSS:");
    cobertura(con, kContador, ano);
    const qint64 pico200Kb = MemoriaKb("VmHWM:") - antes200Kb;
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

    // The large portfolio: ours, and the plain count of the same rows in the same blocks, with the
    // session settings the coverage runs under (no expression compiling, the same work memory).
    ZerarPico();
    const qint64 antes3000Kb = MemoriaKb("VmRSS:");
    cobertura(con, kContadorCarteira, ano);
    const qint64 pico3000Kb = MemoriaKb("VmHWM:") - antes3000Kb;
    const int linhasCarteira = linhas;
    const qint64 documentosCarteira = documentos;
    const double carteiraMs = MelhorDe3([&] { cobertura(con, kContadorCarteira, ano); });
    const QStringList leitura = sqlLeitura(kClientesCarteira, TCtrCobertura::ClientesPorBloco);
    TDataSet ajuste;
    if (!con.ExeSQLProvider(QStringLiteral("select set_config('work_mem', '64MB', false), "
                                           "set_config('jit', 'off', false)"),
                            ajuste))
        ok = false;
    qint64 lidas = 0;
    const double leituraMs = MelhorDe3([&] {
        lidas = 0;
        for (const QString &sql : leitura) {
            TDataSet ds;
            if (!con.ExeSQLProvider(sql, ds)) {
                std::fprintf(stderr, "leitura falhou: %s\n", qPrintable(con.Msg));
                ok = false;
                return;
            }
            for (ds.First(); !ds.Eof(); ds.Next())
                lidas += ds.FieldByName(QStringLiteral("n")).AsInteger();
        }
    });
    if (!con.ExeSQLProvider(QStringLiteral("select set_config(name, reset_val, false) from pg_settings "
                                           "where name in ('work_mem', 'jit')"),
                            ajuste))
        ok = false;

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
    // Estimated from the delay, so a loaded machine blurs it by a few; a block of 100 clients is
    // one statement, so 200 clients may take one more than 20. A round trip per client would add
    // about 180.
    const int idasPequena = idasEVoltas(kContadorPequeno);
    const int idasGrande = idasEVoltas(kContador);

    std::printf("clientes: %d, documentos: %lld (contados: %lld), linhas da cobertura: %d\n", kClientes,
                documentosGrande, contadas, linhasGrande);
    std::printf("count(*): %.1f ms; cobertura de um ano: %.1f ms\n", contagemMs, coberturaMs);
    std::printf("idas e voltas da cobertura: %d com 20 clientes, %d com %d clientes\n", idasPequena,
                idasGrande, kClientes);
    std::printf("carteira: %d clientes, documentos: %lld, linhas da cobertura: %d; números lidos: %lld\n",
                kClientesCarteira, documentosCarteira, linhasCarteira, lidas);
    std::printf("leitura simples: %.1f ms; cobertura de %d clientes: %.1f ms\n", leituraMs, kClientesCarteira,
                carteiraMs);
    std::printf("pico de memória da cobertura: %.1f MB com %d clientes, %.1f MB com %d\n", pico200Kb / 1024.0,
                kClientes, pico3000Kb / 1024.0, kClientesCarteira);
    std::printf("cobertura ratio: %.2f\n", coberturaMs / contagemMs);
    std::printf("cobertura 3000 s: %.2f\n", carteiraMs / 1000.0);
    std::printf("cobertura ratio leitura: %.2f\n", leituraMs / carteiraMs);
    srv.RemoverBanco(banco);
    const bool certo =
        ok && linhasGrande == kClientes * 12 && contadas == qint64(kClientes) * kDocumentos &&
        idasGrande < idasPequena + kClientes / 10 && linhasCarteira == kClientesCarteira * 12 &&
        documentosCarteira == qint64(kClientesCarteira) * kDocumentosCarteira && lidas == documentosCarteira;
    return certo ? 0 : 1;
}
