// Document list load: 200,000 rows of the list statement from PostgreSQL into the dataset and a
// grid, against psql fetching the same rows to /dev/null in the same run. Prints the time ratio
// and the peak memory over the result's size in bytes.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "repository/uCtrNotas.h"
#include "screens/uLinkGridTela.h"
#include "uBenchComum.h"
#include "uServidorPgTeste.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTableView>

#include <libpq-fe.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace
{
// The row count the database is filled with, and the count main checks at exit: it returns 1
// unless the loaded dataset holds exactly this many rows.
constexpr int kLinhas = 200000;
const QString kCnpj = QStringLiteral("11222333000181");

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the grid be shown without a display; a platform already set in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    // The statements run in order: the client's table is created, filled with kLinhas rows, then
    // vacuumed and analysed so the planner has statistics before any timing. An empty name means
    // preparation failed.
    const QString banco = PrepararBancoBench(
        QStringLiteral("lista"),
        {QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(kCnpj), SqlPreencherLista(kLinhas),
         QStringLiteral("vacuum analyze arquivos_xml_%1").arg(kCnpj)});
    if (banco.isEmpty()) return 1;
    ServidorPgTeste &srv = ServidorPgTeste::Instancia();

    TConexao con;
    srv.ApontarConexao(con, banco);
    if (!con.Conectar()) {
        std::fprintf(stderr, "conexão falhou: %s\n", qPrintable(con.Msg));
        return 1;
    }
    TCtrNotas ctr(kCnpj);
    const TPesquisa filtro;
    // One SQL text serves all three sides (our load, psql and the byte count below), so each reads
    // the same rows.
    const QString sql = ctr.SqlListaNotas(filtro);

    // Ours, first run: peak memory above what the process held before the load.
    ZerarPico();
    const qint64 antesKb = MemoriaKb("VmRSS:");
    int linhas = 0, colunas = 0;
    qint64 picoKb = 0;
    // One load as the screen does it: the list fetched, then shown in a grid.
    const auto carregar = [&](TDataSet &lista, QTableView &grade, std::unique_ptr<TLinkGrid> &link) {
        grade.resize(1200, 600);
        grade.show();
        if (!ctr.BuscarListaNotas(lista, filtro, &con)) return false;
        QList<TColunaGrid> cols;
        for (const QString &campo : lista.FieldNames())
            cols << TColunaGrid{campo, campo, 80};
        // The caller owns the link and declares it after lista and grade, so it is destroyed
        // first, before the dataset and view it refers to.
        link = std::make_unique<TLinkGrid>(&lista, cols);
        AnexarGrid(link.get(), &grade);
        // Pending events are handled here so the load's time and memory include the shown grid's
        // processing.
        QApplication::processEvents();
        return true;
    };
    {
        // The memory run has its own scope, so this dataset and grid are freed before the timed
        // rounds start.
        TDataSet lista;
        QTableView grade;
        std::unique_ptr<TLinkGrid> link;
        if (!carregar(lista, grade, link)) {
            std::fprintf(stderr, "lista falhou: %s\n", qPrintable(con.Msg));
            return 1;
        }
        linhas = lista.RecordCount();
        colunas = lista.FieldCount();
        // The peak is read while the dataset and grid are still alive.
        picoKb = MemoriaKb("VmHWM:");
        if (qEnvironmentVariableIsSet("ZUVO_BENCH_DETALHE"))
            std::fprintf(stderr, "antes %lld kB, depois %lld kB, pico %lld kB\n", antesKb,
                         MemoriaKb("VmRSS:"), picoKb);
        if (qEnvironmentVariableIsSet("ZUVO_BENCH_DETALHE")) {
            // glibc's heap figures in bytes: uordblks in use, hblkhd in mmapped blocks, fordblks
            // free; each is divided by 1024 for kB.
            const struct mallinfo2 mi = mallinfo2();
            std::fprintf(stderr, "heap em uso %zu kB, mmap %zu kB, livre no heap %zu kB\n",
                         mi.uordblks / 1024, mi.hblkhd / 1024, mi.fordblks / 1024);
        }
    }

    // Time: best of three for each side, the grid shown as the screen shows it.
    const double nossoMs = MelhorDe3([&] {
        TDataSet lista;
        QTableView grade;
        std::unique_ptr<TLinkGrid> link;
        carregar(lista, grade, link);
    });

    const TDadosServidorPg &d = srv.Dados();
    const double psqlMs = MelhorDe3([&] {
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), d.senha);
        psql.setProcessEnvironment(env);
        // -X skips the startup file, -A and -t print unaligned tuples only, and -o sends them to
        // /dev/null; the password comes through PGPASSWORD.
        psql.start(d.binarios + QStringLiteral("/psql"),
                   {"-X", "-q", "-A", "-t", "-h", d.host, "-p", QString::number(d.porta), "-U", d.usuario,
                    "-d", banco, "-o", "/dev/null", "-c", sql});
        psql.waitForFinished(-1);
        if (psql.exitCode() != 0)
            std::fprintf(stderr, "psql falhou: %s\n", psql.readAllStandardError().constData());
    });

    // The result's size: the bytes of every value as the server sends them.
    qint64 bytes = 0;
    {
        // The three-argument arg fills %3, %4 and %5 in one pass.
        const QByteArray conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                        .arg(d.host)
                                        .arg(d.porta)
                                        .arg(banco, d.usuario, d.senha)
                                        .toUtf8();
        PGconn *pg = PQconnectdb(conninfo.constData());
        PQexec(pg, "set search_path to postgres, public");
        PGresult *r = PQexec(pg, sql.toUtf8().constData());
        // Only each value's text length is summed, with no per-row or per-field overhead.
        for (int i = 0; i < PQntuples(r); ++i)
            for (int j = 0; j < PQnfields(r); ++j)
                bytes += PQgetlength(r, i, j);
        PQclear(r);
        PQfinish(pg);
    }

    // Growth in bytes: for example, a peak 102,400 kB above the start is 104,857,600 bytes, which
    // over a 52,428,800-byte result gives a memory ratio of 2.00.
    const double memoriaBytes = double(picoKb - antesKb) * 1024.0;
    std::printf("linhas: %d, colunas: %d\n", linhas, colunas);
    std::printf("psql: %.1f ms; zuvo: %.1f ms\n", psqlMs, nossoMs);
    std::printf("resultado: %.1f MB; pico de memória da carga: %.1f MB\n", bytes / 1048576.0,
                memoriaBytes / 1048576.0);
    std::printf("lista time ratio: %.2f\n", nossoMs / psqlMs);
    std::printf("lista memory ratio: %.2f\n", memoriaBytes / double(bytes));
    // The database is removed before exit, whatever the row count.
    srv.RemoverBanco(banco);
    return linhas == kLinhas ? 0 : 1;
}
