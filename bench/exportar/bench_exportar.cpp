// List export: 200,000 rows of the document list, with the 13 columns of its grid, to XLSX and to
// CSV, against writing the same values as plain text lines (tab between fields) in the same run.
// Prints the time ratios and the peak memory growth of the XLSX export.
#include "db/uDataSet.h"
#include "db/uExportar.h"
#include "repository/uRelatorioNotas.h"
#include "uBenchComum.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{
constexpr int kLinhas = 200000;

// The document grid's columns over the list's fields, typed as the list statement gives them.
const QList<TColunaGrid> kColunas = ColunasListaNotas();

void preencher(TDataSet &ds)
{
    for (const TColunaGrid &c : kColunas)
        ds.AddField(c.campo, c.campo == QLatin1String("data_emi") ? TTipoCampo::Date : TTipoCampo::String);
    ds.CreateDataSet();
    ds.Reservar(kLinhas);
    static const char *status[] = {"Autorizado", "Cancelado", "Denegado", "Inutilizada"};
    static const char *tipos[] = {"NF-e", "NFC-e", "CT-e", "Evendo de DF-e"};
    QByteArray v[13];
    const char *p[13];
    int n[13];
    for (int g = 1; g <= kLinhas; ++g) {
        v[0] = QByteArray::number(g);
        v[1] = g % 3 ? "SIM" : "NÃO";
        v[2] = "2023/" + QByteArray::number(g % 12 + 1).rightJustified(2, '0');
        v[3] = "3523011122233300018155001" + QByteArray::number(g).rightJustified(9, '0') +
               QByteArray::number(g % 97).rightJustified(10, '0');
        v[4] = "2023-" + QByteArray::number(g % 12 + 1).rightJustified(2, '0') + "-" +
               QByteArray::number(g % 28 + 1).rightJustified(2, '0');
        v[5] = g % 5 ? "55" : "65";
        v[6] = status[g % 4];
        v[7] = tipos[g % 4];
        v[8] = QByteArray::number(qint64(g) * 7919 % 99999999999999).rightJustified(14, '0');
        v[9] = g % 2 ? "SIM" : "NÃO";
        v[10] = g % 3 ? "Própria" : "Terceiros";
        v[11] = g % 50 ? "NÃO" : "SIM";
        v[12] = g % 50 ? "" : "02:30";
        for (int i = 0; i < 13; ++i) {
            p[i] = v[i].constData();
            n[i] = int(v[i].size());
        }
        ds.AppendRowTexto(p, n);
    }
    // Shown sorted by issue date, as after a header click.
    ds.SetIndex({{"data_emi", false}});
}

// The reference: the same values, in the same order, as plain text lines.
bool gravarTexto(const TTabelaExportacao &t, const QString &caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray b;
    b.reserve(1 << 20);
    for (const int fisica : t.linhas) {
        for (size_t c = 0; c < t.campos.size(); ++c) {
            if (c) b.append('\t');
            const int campo = t.campos[c];
            if (t.dados->FieldDef(campo).tipo == TTipoCampo::String)
                b.append(t.dados->BytesFisicos(fisica, campo));
            else
                b.append(t.dados->ValorFisico(fisica, campo)
                             .toDate()
                             .toString(QStringLiteral("dd/MM/yyyy"))
                             .toUtf8());
        }
        b.append('\n');
        if (b.size() >= (1 << 20)) {
            f.write(b);
            b.resize(0);
        }
    }
    f.write(b);
    return f.error() == QFile::NoError;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("ZUVO_BENCH_MANTER"));
    TDataSet ds;
    preencher(ds);
    const TTabelaExportacao tabela = TTabelaExportacao::DoDataSet(ds, kColunas, QStringLiteral("Documentos"));
    const QString xlsx = dir.filePath(QStringLiteral("lista.xlsx")),
                  csv = dir.filePath(QStringLiteral("lista.csv")),
                  txt = dir.filePath(QStringLiteral("lista.txt"));

    // Memory first, on a fresh run: peak above what the process held with the list loaded.
    TExportador exp;
    ZerarPico();
    const qint64 antesKb = MemoriaKb("VmRSS:");
    if (!exp.Xlsx({tabela}, xlsx)) {
        std::fprintf(stderr, "xlsx falhou: %s\n", qPrintable(exp.Erro()));
        return 1;
    }
    const qint64 picoKb = MemoriaKb("VmHWM:");

    bool ok = true;
    const double textoMs = MelhorDe3([&] { ok = gravarTexto(tabela, txt) && ok; });
    const double xlsxMs = MelhorDe3([&] { ok = exp.Xlsx({tabela}, xlsx) && ok; });
    const double csvMs = MelhorDe3([&] { ok = exp.Csv(tabela, csv) && ok; });
    if (!ok) {
        std::fprintf(stderr, "exportação falhou: %s\n", qPrintable(exp.Erro()));
        return 1;
    }

    if (!dir.autoRemove()) std::printf("arquivos em %s\n", qPrintable(dir.path()));
    std::printf("linhas: %lld, colunas: %d\n", tabela.Linhas(), int(kColunas.size()));
    std::printf("tamanhos: texto %.1f MB, xlsx %.1f MB, csv %.1f MB\n", QFileInfo(txt).size() / 1048576.0,
                QFileInfo(xlsx).size() / 1048576.0, QFileInfo(csv).size() / 1048576.0);
    std::printf("texto: %.1f ms; xlsx: %.1f ms; csv: %.1f ms\n", textoMs, xlsxMs, csvMs);
    std::printf("exportar xlsx ratio: %.2f\n", xlsxMs / textoMs);
    std::printf("exportar csv ratio: %.2f\n", csvMs / textoMs);
    std::printf("exportar xlsx memoria MB: %.1f\n", double(picoKb - antesKb) / 1024.0);
    return 0;
}
