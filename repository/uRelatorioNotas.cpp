/*
 * Builds the PDF report of a document list and the texts that describe a search.
 * GerarRelatorioNotas turns the dataset into an export table with the given or the grid's columns
 * and opens the PDF. It then writes a header with the client and the period, a line with the other
 * filters and the row count, two count tables (by status text and by kind text) built by contar
 * over the table's rows, and finally the rows themselves. PeriodoDaPesquisa and FiltrosDaPesquisa
 * read only the TPesquisa, and the code-to-name maps label the filter codes. A failure to open or
 * close the PDF returns false with the PDF's error text.
 */
#include "uRelatorioNotas.h"

#include "db/uDataSet.h"
#include "db/uExportar.h"
#include "db/uRelatorioPdf.h"

#include <QDate>
#include <QLocale>
#include <QMap>

#include <algorithm>

namespace
{
// The code with its name appended when the map knows it: "2" with nomesStatus gives "2 -
// Cancelado". An unknown code is returned alone.
QString comNome(const QString &codigo, const QMap<QString, QString> &nomes)
{
    const QString nome = nomes.value(codigo);
    return nome.isEmpty() ? codigo : codigo + QStringLiteral(" - ") + nome;
}

const QMap<QString, QString> &nomesTipo()
{
    // Built once, on the first call, and returned by reference. The names are the same texts
    // ColTipo writes into xx_tipo.
    static const QMap<QString, QString> m = {
        {"1", "NF-e"},           {"2", "NFC-e"},           {"3", "CT-e"},
        {"4", "Evendo de DF-e"}, {"5", "Arquivo Binario"}, {"7", "NFS-e"}};
    return m;
}

const QMap<QString, QString> &nomesStatus()
{
    static const QMap<QString, QString> m = {{"1", "Autorizado"},
                                             {"2", "Cancelado"},
                                             {"3", "Denegado"},
                                             {"4", "Inutilizada"},
                                             {"5", "Em digitacao (NF Parcial)"},
                                             {"6", "Pendente para importar (NF-e Destinadas)"},
                                             {"7", "Operacao nao Realizada"},
                                             {"8", "Desconhecimento da Operacao"},
                                             {"9", "Removido a pedido do cliente"}};
    return m;
}

// Rows of the list by the text of one field, most frequent first.
QList<QPair<QString, qint64>> contar(const TTabelaExportacao &t, const QString &campo, const QString &vazio)
{
    // Counts keyed by the trimmed text. A row with an empty text, or every row when the field is
    // missing (c < 0), is counted under vazio, so the counts always add up to the number of rows.
    QMap<QString, qint64> n;
    const int c = t.dados->FieldIndex(campo);
    // Each entry of t.linhas is a physical row index of the dataset, so TextoEm reads the rows in
    // the table's own order.
    for (const int fisica : t.linhas) {
        const QString v = c >= 0 ? t.dados->TextoEm(fisica, c).trimmed() : QString();
        ++n[v.isEmpty() ? vazio : v];
    }
    QList<QPair<QString, qint64>> r;
    for (auto it = n.cbegin(); it != n.cend(); ++it)
        r << qMakePair(it.key(), it.value());
    // Stable, so ties keep the QMap's ascending key order: A=2, B=5, C=2 gives B, A, C.
    std::stable_sort(r.begin(), r.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return r;
}
} // namespace

QList<TColunaGrid> ColunasListaNotas()
{
    return {{"numero", "Número", 80},
            {"xx_baixado", "Baixado", 60},
            {"xx_competencia", "Competência", 100},
            {"chave", "Chave", 330},
            {"data_emi", "Data Emissão", 95},
            {"modelo", "Modelo", 60},
            {"xx_status", "Status", 200},
            {"xx_tipo", "Tipo", 70},
            {"cnpj_dest", "Cnpj Destinatário", 165},
            {"xx_escriturado", "Escriturado", 80},
            {"xx_emissao", "Emissão", 80},
            {"xx_contingencia", "Contingência", 100},
            {"contingencia_horas", "Tempo conting.", 100}};
}

QString PeriodoDaPesquisa(const TPesquisa &p)
{
    const QString comp = p.competencia.trimmed();
    if (!comp.isEmpty()) {
        // "2023/05" splits into two parts and becomes "Competência 05/2023". Any other shape, such
        // as "2023", is shown as typed.
        const QStringList partes = comp.split(QLatin1Char('/'));
        return QStringLiteral("Competência ") +
               (partes.size() == 2 ? partes[1] + QLatin1Char('/') + partes[0] : comp);
    }
    if (!p.dataIni.trimmed().isEmpty())
        return p.dataFim.trimmed().isEmpty()
                   ? QStringLiteral("A partir de ") + p.dataIni.trimmed()
                   : p.dataIni.trimmed() + QStringLiteral(" a ") + p.dataFim.trimmed();
    return QStringLiteral("Todos os períodos");
}

QList<QPair<QString, QString>> FiltrosDaPesquisa(const TPesquisa &p)
{
    static const QMap<QString, QString> modelos = {{"55", "NF-e"}, {"65", "NFC-e"}, {"NS", "NFS-e"}};
    static const QMap<QString, QString> movimentos = {{"S", "Saída"}, {"E", "Entrada"}};
    static const QMap<QString, QString> emissoes = {{"P", "Própria"}, {"T", "Terceiros"}};
    static const QMap<QString, QString> simNao = {{"S", "Sim"}, {"N", "Não"}};
    QList<QPair<QString, QString>> r;
    // Leaves out values that are blank after trimming and stores the trimmed text, so only filters
    // that restrict something appear.
    const auto incluir = [&r](const char *rotulo, const QString &valor) {
        if (!valor.trimmed().isEmpty()) r << qMakePair(QString::fromUtf8(rotulo), valor.trimmed());
    };
    // The period is a filter only when it differs from the no-restriction text.
    incluir("Período",
            PeriodoDaPesquisa(p) == QStringLiteral("Todos os períodos") ? QString() : PeriodoDaPesquisa(p));
    incluir("Tipo", p.tipo.isEmpty() ? QString() : comNome(p.tipo, nomesTipo()));
    incluir("Modelo", p.modelo.isEmpty() ? QString() : comNome(p.modelo, modelos));
    incluir("Número", p.numero);
    incluir("Série", p.serie);
    incluir("Chave", p.chave);
    incluir("CNPJ emitente", p.cnpjEmi);
    incluir("CNPJ destinatário", p.cnpjDest);
    incluir("Status", p.status.isEmpty() ? QString() : comNome(p.status, nomesStatus()));
    incluir("Movimento", p.tipoMov.isEmpty() ? QString() : comNome(p.tipoMov, movimentos));
    incluir("Emissão", p.tipoEmiss.isEmpty() ? QString() : comNome(p.tipoEmiss, emissoes));
    incluir("Escriturado", p.escriturado.isEmpty() ? QString() : comNome(p.escriturado, simNao));
    return r;
}

bool GerarRelatorioNotas(const TDataSet &pLista, const QString &pCliente, const TPesquisa &pPesquisa,
                         const QString &pArquivo, QString *pErro, const QList<TColunaGrid> &pColunas)
{
    // An empty pColunas falls back to the document grid's columns.
    const TTabelaExportacao tabela =
        TTabelaExportacao::DoDataSet(pLista, pColunas.isEmpty() ? ColunasListaNotas() : pColunas);
    // The default locale formats the counts, so digit grouping follows the system's settings.
    const QLocale l;
    TRelatorioPdf pdf(QStringLiteral("Relatório de documentos fiscais"), true);
    if (!pdf.Abrir(pArquivo)) {
        if (pErro) *pErro = pdf.Erro();
        return false;
    }
    QList<QPair<QString, QString>> cabecalho = {
        {QStringLiteral("Cliente"),
         pCliente.trimmed().isEmpty() ? QStringLiteral("(não informado)") : pCliente},
        {QStringLiteral("Período"), PeriodoDaPesquisa(pPesquisa)}};
    pdf.Campos(cabecalho);
    const QList<QPair<QString, QString>> filtros = FiltrosDaPesquisa(pPesquisa);
    QStringList usados;
    // The period is left out here because the header above already shows it.
    for (const auto &f : filtros)
        if (f.first != QStringLiteral("Período")) usados << f.first + QStringLiteral(": ") + f.second;
    pdf.Campos({{QStringLiteral("Filtros"), usados.isEmpty() ? QStringLiteral("nenhum além do período")
                                                             : usados.join(QStringLiteral("; "))},
                {QStringLiteral("Total de registros"), l.toString(tabela.Linhas())}});

    // Each call writes a section and a table of n.size() + 1 rows. The callback is asked for rows
    // 0..n.size(), and the last index gives the Total row, which equals tabela.Linhas() because
    // contar puts every row under exactly one key.
    const auto totais = [&](const QString &titulo, const QString &coluna, const QString &campo) {
        pdf.Secao(titulo);
        const QList<QPair<QString, qint64>> n = contar(tabela, campo, QStringLiteral("(sem informação)"));
        pdf.Tabela({{coluna, 4}, {QStringLiteral("Registros"), 1, true}}, n.size() + 1, [&](qint64 i) {
            if (i == n.size()) return QStringList{QStringLiteral("Total"), l.toString(tabela.Linhas())};
            return QStringList{n[int(i)].first, l.toString(n[int(i)].second)};
        });
    };
    totais(QStringLiteral("Totais por status"), QStringLiteral("Status"), QStringLiteral("xx_status"));
    totais(QStringLiteral("Totais por tipo"), QStringLiteral("Tipo"), QStringLiteral("xx_tipo"));

    pdf.Secao(QStringLiteral("Documentos"));
    pdf.TabelaDe(tabela);
    // Closing can fail after all content was laid out; its error is reported the same way as an
    // open failure.
    if (!pdf.Fechar()) {
        if (pErro) *pErro = pdf.Erro();
        return false;
    }
    return true;
}
