/*
 * Builds the two outputs of a finished analysis: a PDF audit report and a spreadsheet or CSV with
 * one table per list. Both start from TListasAnalise. It takes the PIS and ICMS pair lists from
 * the TAnalise, and the notes and the CST and CFOP summaries from the run's TArmazemAnalise. It
 * applies the money display format to all of them. The column lists defined here are shared by the
 * PDF tables and the spreadsheet sheets, so both show the same fields under the same headings. The
 * counters and the lists of unreadable, repeated, not-analysed and warned files come straight from
 * TAnalise on each call.
 */
#include "uRelatorioAnalise.h"

#include "db/uDataSet.h"
#include "db/uExportar.h"
#include "db/uRelatorioPdf.h"
#include "sessao/uGlobal.h"
#include "uAnalise.h"
#include "uBaseAnalise.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace
{
// This display mask is set on currency fields by formatar and on the spreadsheet's totals column.
// The PDF's own header values use moeda instead.
const QString kMoeda = QStringLiteral("R$ ###,###,##0.00");

// The Brazilian locale uses "." for thousands and "," for decimals. For example, moeda(1234.5)
// gives "R$ 1.234,50" and numero(12345) gives "12.345".
QLocale brasil()
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

QString moeda(double v)
{
    return QStringLiteral("R$ ") + brasil().toString(v, 'f', 2);
}

QString numero(qint64 v)
{
    return brasil().toString(v);
}

// Everything the report and the spreadsheet read, gathered once.
struct TListasAnalise {
    // Every dataset here is filled by Ler. The report and the spreadsheet each build their own
    // instance.
    TDataSet pis, icms, notas, notasPar, resumoIcms, resumoPis, resumoCfop;
    QString erro;

    // Returns false with erro set at the first failure. The pair lists must exist and be active in
    // the analysis, and then every store read must succeed.
    bool Ler(const TAnalise &analise)
    {
        const std::shared_ptr<TDataSet> p = analise.NcmPis(), i = analise.NcmIcms();
        // A null or inactive pair list means no analysis has finished, so the store is not opened
        // at all.
        if (!p || !i || !p->Active() || !i->Active()) {
            erro = QStringLiteral("Nenhuma análise concluída para relatar.");
            return false;
        }
        pis.CopyFrom(*p);
        icms.CopyFrom(*i);
        FormatarParesAnalise(pis);
        FormatarParesAnalise(icms);

        // The store of the run.
        TArmazemAnalise armazem(analise.ArquivoBanco);
        // Evaluation stops at the first read that fails, so armazem.Msg() explains that read and
        // not a later one.
        if (!armazem.Notas(notas) || !armazem.NotasDosPares(notasPar) ||
            !armazem.Resumo(resumoIcms, QStringLiteral("cst")) ||
            !armazem.Resumo(resumoPis, QStringLiteral("cstpis")) ||
            !armazem.Resumo(resumoCfop, QStringLiteral("cfop"))) {
            erro = QStringLiteral("Não foi possível ler a base da análise: ") + armazem.Msg();
            return false;
        }
        // Formatting comes after the reads because formatar skips fields the dataset does not yet
        // have. Formatting an empty dataset would set no format.
        FormatarNotasTotal(notas);
        FormatarResumo(resumoIcms);
        FormatarResumo(resumoPis);
        FormatarResumo(resumoCfop);
        return true;
    }
};

// An explicit client name wins, trimmed. Otherwise the analysis's client CNPJ is shown as "CNPJ
// 123…". With neither, the text says no client filter was used.
QString clienteDe(const TAnalise &analise, const QString &cliente)
{
    if (!cliente.trimmed().isEmpty()) return cliente.trimmed();
    const QString cnpj = analise.CnpjCliente().trimmed();
    return cnpj.isEmpty() ? QStringLiteral("Todos (sem filtro de cliente)") : QStringLiteral("CNPJ ") + cnpj;
}

// Tables show only the file name, so "/pasta/sub/nota.xml" appears as "nota.xml". The spreadsheet
// keeps full paths.
QString nomeArquivo(const QString &caminho)
{
    return QFileInfo(caminho).fileName();
}
} // namespace

// ---- columns and formats ----------------------------------------------------------------------------

QList<TColunaGrid> ColunasParesPis()
{
    // Each entry is a field name, its heading and a width. The field names must match the columns
    // of the pair datasets, or the column shows nothing.
    return {{"ncm", "NCM", 80},           {"cst_pis", "PIS", 80},
            {"cst_cofins", "COFINS", 80}, {"ocorrencia", "QTD NOTAS", 80},
            {"valor", "VALOR", 110},      {"erro_msg", "ERRO", 300}};
}

QList<TColunaGrid> ColunasParesIcms()
{
    return {{"ncm", "NCM", 80},
            {"cst_icms", "CST ICMS", 80},
            {"ocorrencia", "QTD NOTAS", 80},
            {"valor", "VALOR", 80}};
}

QList<TColunaGrid> ColunasNotasPar()
{
    // These are the columns of the notes behind each pair. They are used only by the spreadsheet's
    // "Notas por par" sheet.
    return {{"ncm", "NCM", 80},
            {"tipo", "TIPO", 55},
            {"cst", "CST", 55},
            {"modelo", "MODELO", 60},
            {"numero", "NUMERO", 80},
            {"serie", "SERIE", 55},
            {"emitente", "EMITENTE", 373},
            {"cnpj_emitente", "CNPJ", 140},
            {"caminho", "CAMINHO", 1000}};
}

// These columns are for the full notes list read from the store. The fields that carry money are
// the same ones FormatarNotasTotal formats.
QList<TColunaGrid> ColunasNotasTotal()
{
    return {{"cstat_desc", "Status", 120},
            {"numero", "Número", 150},
            {"serie", "Série", 60},
            {"data_emi", "Data Emi.", 90},
            {"cnpj_emitente", "Cnpj Emit.", 130},
            {"emitente", "Emitente", 300},
            {"bc_icms", "Bc Icms", 100},
            {"val_icms", "Valor Icms", 100},
            {"bc_icms_st", "Bc Icms Subst.", 110},
            {"val_icms_st", "Valor Icms Subst.", 110},
            {"desconto", "Desconto", 100},
            {"tot_prod", "Total Produtos", 100},
            {"frete", "Frete", 100},
            {"seguro", "Seguro", 100},
            {"outros", "Outros", 100},
            {"ipi", "Ipi", 100}};
}

// The first column is the grouping field passed in. Its heading is "CFOP" only for "cfop". Any
// other field, such as "cst" or "cstpis", is headed "CST".
QList<TColunaGrid> ColunasResumo(const QString &pPrimeira)
{
    return {
        {pPrimeira, pPrimeira == QLatin1String("cfop") ? QStringLiteral("CFOP") : QStringLiteral("CST"), 80},
        {"totalprod", "Total Produtos", 100},
        {"icmsbc", "BC. Icms", 100},
        {"icmsvalor", "Valor Icms", 100},
        {"substbc", "BC. Icms Subst.", 100},
        {"substvalor", "Valor Icms Subst.", 110},
        {"ipivalor", "Valor Ipi", 100},
        {"frete", "Frete", 100},
        {"seguro", "Seguro", 100},
        {"outros", "Outros", 100}};
}

namespace
{
// Fields the dataset lacks are skipped, so one list of names can be applied to datasets whose
// columns differ.
void formatar(TDataSet &ds, const QStringList &campos)
{
    for (const QString &c : campos)
        if (ds.FieldIndex(c) >= 0) ds.SetDisplayFormat(c, kMoeda);
}
} // namespace

void FormatarParesAnalise(TDataSet &pPares)
{
    formatar(pPares, {QStringLiteral("valor")});
}

void FormatarNotasTotal(TDataSet &pNotas)
{
    formatar(pNotas, {"tot_prod", "bc_icms", "val_icms", "bc_icms_st", "val_icms_st", "ipi", "frete",
                      "seguro", "outros"});
}

void FormatarResumo(TDataSet &pResumo)
{
    formatar(pResumo, {"totalprod", "icmsbc", "icmsvalor", "substbc", "substvalor", "ipivalor", "frete",
                       "seguro", "outros"});
}

// ---- the report -------------------------------------------------------------------------------------

bool GerarRelatorioAnalise(const TAnalise &pAnalise, const QString &pArquivo, QString *pErro,
                           const QString &pCliente)
{
    // Stores the message only when the caller passed somewhere to put it. It always returns false,
    // so each failure is a single `return falha(...)`.
    const auto falha = [pErro](const QString &e) {
        if (pErro) *pErro = e;
        return false;
    };
    TListasAnalise l;
    // The lists are read before the PDF is opened, so a run with nothing to report fails without
    // Abrir being called.
    if (!l.Ler(pAnalise)) return falha(l.erro);
    // The counters and file lists are taken once, so the numbers in "Contadores" match the sizes
    // of the tables printed further down.
    const TTotaisAnalise t = pAnalise.Totais();
    const QList<TArquivoIlegivel> ilegiveis = pAnalise.Ilegiveis();
    const QList<TArquivoDuplicado> duplicadas = pAnalise.Duplicadas();
    const QList<TArquivoNaoAnalisado> naoAnalisados = pAnalise.NaoAnalisados();
    const QList<TArquivoAviso> avisos = pAnalise.Avisos();

    TRelatorioPdf pdf(QStringLiteral("Relatório de auditoria da análise de XML"));
    if (!pdf.Abrir(pArquivo)) return falha(pdf.Erro());
    // The elapsed time in milliseconds is narrowed to qint32 for FormataTempo.
    pdf.Campos(
        {{QStringLiteral("Pasta"), QDir::toNativeSeparators(pAnalise.Pasta)},
         {QStringLiteral("Cliente"), clienteDe(pAnalise, pCliente)},
         {QStringLiteral("Data"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"))},
         {QStringLiteral("Tempo decorrido"), FormataTempo(qint32(pAnalise.TempoDecorridoMs()))}});

    pdf.Secao(QStringLiteral("Contadores"));
    pdf.Campos({{QStringLiteral("Total de arquivos"), numero(t.arquivos)},
                {QStringLiteral("Notas analisadas"), numero(t.analisadas)},
                {QStringLiteral("Notas canceladas"), numero(t.canceladas)},
                {QStringLiteral("Inutilizadas"), numero(t.inutilizadas)},
                {QStringLiteral("Arquivos ilegíveis"), numero(ilegiveis.size())},
                {QStringLiteral("Arquivos repetidos"), numero(duplicadas.size())},
                {QStringLiteral("Arquivos não analisados"), numero(naoAnalisados.size())},
                {QStringLiteral("Arquivos lidos com aviso"), numero(avisos.size())}});
    pdf.Secao(QStringLiteral("Resumo de valores"));
    // The totals are decimals and are converted to double only to be printed through moeda.
    // ValorLiquido is computed by TTotaisAnalise.
    pdf.Campos({{QStringLiteral("Base de cálculo"), moeda(t.valorBC.ParaDouble())},
                {QStringLiteral("Valor bruto"), moeda(t.valorTotal.ParaDouble())},
                {QStringLiteral("Valor desconto"), moeda(t.valorDesc.ParaDouble())},
                {QStringLiteral("Valor líquido"), moeda(t.ValorLiquido().ParaDouble())}});

    // Pairs in error, each with the notes that raised its count.
    const int campoErro = l.pis.FieldIndex(QStringLiteral("erro"));
    // These are the rows of the PIS pair list whose `erro` flag is true. Without that field, no
    // row qualifies and the section reports none.
    QList<int> comErro;
    for (int i = 0; i < l.pis.RecordCount(); ++i)
        if (campoErro >= 0 && l.pis.ValorEm(i, campoErro).toBool()) comErro << i;
    pdf.Secao(QStringLiteral("Pares PIS/COFINS com erro: %1").arg(comErro.size()));
    if (comErro.isEmpty()) pdf.Texto(QStringLiteral("Nenhum par PIS/COFINS com erro."));
    // One store is opened for all erroneous pairs rather than one per pair.
    TArmazemAnalise armazem(pAnalise.ArquivoBanco);
    for (const int i : comErro) {
        // FieldByName reads the current record, so the cursor must be moved to row i before the
        // NCM and CST are read.
        l.pis.MoveTo(i);
        const QString ncm = l.pis.FieldByName(QStringLiteral("ncm")).AsString(),
                      cst = l.pis.FieldByName(QStringLiteral("cst_pis")).AsString();
        pdf.Espaco(1.5);
        pdf.Texto(QStringLiteral("NCM %1 - PIS %2 - COFINS %3 - %4 nota(s) - %5")
                      .arg(ncm, cst, l.pis.FieldByName(QStringLiteral("cst_cofins")).AsString(),
                           l.pis.FieldByName(QStringLiteral("ocorrencia")).AsString(),
                           l.pis.FieldByName(QStringLiteral("valor")).DisplayText()),
                  true);
        pdf.Texto(l.pis.FieldByName(QStringLiteral("erro_msg")).AsString());
        TDataSet notas;
        // The notes are looked up by the "pis" kind, the NCM and the PIS CST. A failed lookup
        // prints the store's message under this pair only and goes on to the next pair.
        if (!armazem.NotasDoPar(notas, QStringLiteral("pis"), ncm, cst)) {
            pdf.Texto(QStringLiteral("Notas indisponíveis: ") + armazem.Msg());
            continue;
        }
        // Tabela receives the row count and a callback that builds row n on demand. The callback
        // moves the notes cursor before reading each field.
        pdf.Tabela({{QStringLiteral("Modelo"), 50},
                    {QStringLiteral("Número"), 70},
                    {QStringLiteral("Série"), 45},
                    {QStringLiteral("Emitente"), 250},
                    {QStringLiteral("CNPJ"), 130},
                    {QStringLiteral("Arquivo"), 220}},
                   notas.RecordCount(), [&notas](qint64 n) {
                       notas.MoveTo(int(n));
                       const auto c = [&notas](const char *campo) {
                           return notas.FieldByName(QLatin1String(campo)).AsString();
                       };
                       return QStringList{c("modelo"),   c("numero"),        c("serie"),
                                          c("emitente"), c("cnpj_emitente"), nomeArquivo(c("caminho"))};
                   });
    }

    pdf.Secao(QStringLiteral("Pares PIS/COFINS por NCM"));
    // The complete pair and summary tables follow, built from the same datasets and column lists
    // as the spreadsheet sheets.
    pdf.TabelaDe(TTabelaExportacao::DoDataSet(l.pis, ColunasParesPis()));
    pdf.Secao(QStringLiteral("Pares ICMS por NCM"));
    pdf.TabelaDe(TTabelaExportacao::DoDataSet(l.icms, ColunasParesIcms()));
    pdf.Secao(QStringLiteral("Resumo por situação do ICMS"));
    pdf.TabelaDe(TTabelaExportacao::DoDataSet(l.resumoIcms, ColunasResumo(QStringLiteral("cst"))));
    pdf.Secao(QStringLiteral("Resumo por CST do PIS/COFINS"));
    pdf.TabelaDe(TTabelaExportacao::DoDataSet(l.resumoPis, ColunasResumo(QStringLiteral("cstpis"))));
    pdf.Secao(QStringLiteral("Resumo por CFOP"));
    pdf.TabelaDe(TTabelaExportacao::DoDataSet(l.resumoCfop, ColunasResumo(QStringLiteral("cfop"))));

    // Each file list gets a section whose title carries its count. An empty list prints "Nenhum."
    // so the section is not left blank.
    pdf.Secao(QStringLiteral("Arquivos ilegíveis: %1").arg(ilegiveis.size()));
    if (ilegiveis.isEmpty())
        pdf.Texto(QStringLiteral("Nenhum."));
    else
        pdf.Tabela({{QStringLiteral("Arquivo"), 1}, {QStringLiteral("Motivo"), 2}}, ilegiveis.size(),
                   [&](qint64 i) {
                       return QStringList{nomeArquivo(ilegiveis[int(i)].arquivo), ilegiveis[int(i)].motivo};
                   });
    // Each row pairs the repeated file with the file whose note it repeats, both shown by name
    // only.
    pdf.Secao(QStringLiteral("Arquivos repetidos: %1").arg(duplicadas.size()));
    if (duplicadas.isEmpty())
        pdf.Texto(QStringLiteral("Nenhum."));
    else
        pdf.Tabela({{QStringLiteral("Arquivo"), 1}, {QStringLiteral("Repete a nota de"), 1}},
                   duplicadas.size(), [&](qint64 i) {
                       return QStringList{nomeArquivo(duplicadas[int(i)].arquivo),
                                          nomeArquivo(duplicadas[int(i)].repete)};
                   });
    pdf.Secao(QStringLiteral("Arquivos não analisados: %1").arg(naoAnalisados.size()));
    if (naoAnalisados.isEmpty())
        pdf.Texto(QStringLiteral("Nenhum."));
    else
        pdf.Tabela(
            {{QStringLiteral("Arquivo"), 1}, {QStringLiteral("Motivo"), 2}}, naoAnalisados.size(),
            [&](qint64 i) {
                return QStringList{nomeArquivo(naoAnalisados[int(i)].arquivo), naoAnalisados[int(i)].motivo};
            });
    // Read and analysed, but with a code this version does not know: worth a look.
    pdf.Secao(QStringLiteral("Arquivos lidos com aviso: %1").arg(avisos.size()));
    if (avisos.isEmpty())
        pdf.Texto(QStringLiteral("Nenhum."));
    else
        pdf.Tabela({{QStringLiteral("Arquivo"), 1}, {QStringLiteral("Aviso"), 2}}, avisos.size(),
                   [&](qint64 i) {
                       return QStringList{nomeArquivo(avisos[int(i)].arquivo), avisos[int(i)].aviso};
                   });
    // A failure here is returned through falha with the writer's message. The report is written
    // only once Fechar has been reached.
    if (!pdf.Fechar()) return falha(pdf.Erro());
    return true;
}

// ---- the spreadsheet --------------------------------------------------------------------------------

bool GerarPlanilhaAnalise(const TAnalise &pAnalise, const QString &pArquivo, QString *pErro)
{
    // This is the same gather as the PDF. It fails with the same message when no analysis has
    // finished or the store cannot be read.
    TListasAnalise l;
    if (!l.Ler(pAnalise)) {
        if (pErro) *pErro = l.erro;
        return false;
    }
    // The counters and totals, and the two file lists, as small lists of their own.
    const TTotaisAnalise t = pAnalise.Totais();
    // In the totals list, each row fills either quantidade or valor and leaves the other as a null
    // QVariant. The four money rows come last.
    TDataSet totais, ilegiveis, duplicadas, naoAnalisados, avisos;
    totais.AddField(QStringLiteral("item"), TTipoCampo::String);
    totais.AddField(QStringLiteral("quantidade"), TTipoCampo::Integer);
    totais.AddField(QStringLiteral("valor"), TTipoCampo::Currency);
    totais.CreateDataSet();
    totais.SetDisplayFormat(QStringLiteral("valor"), kMoeda);
    totais.AppendRow({QStringLiteral("Total de arquivos"), t.arquivos, QVariant()});
    totais.AppendRow({QStringLiteral("Notas analisadas"), t.analisadas, QVariant()});
    totais.AppendRow({QStringLiteral("Notas canceladas"), t.canceladas, QVariant()});
    totais.AppendRow({QStringLiteral("Inutilizadas"), t.inutilizadas, QVariant()});
    totais.AppendRow({QStringLiteral("Arquivos ilegíveis"), int(pAnalise.Ilegiveis().size()), QVariant()});
    totais.AppendRow({QStringLiteral("Arquivos repetidos"), int(pAnalise.Duplicadas().size()), QVariant()});
    totais.AppendRow(
        {QStringLiteral("Arquivos não analisados"), int(pAnalise.NaoAnalisados().size()), QVariant()});
    totais.AppendRow({QStringLiteral("Arquivos lidos com aviso"), int(pAnalise.Avisos().size()), QVariant()});
    // The decimals are passed as text with a point as the separator to the Currency field,
    // whatever the locale.
    totais.AppendRow({QStringLiteral("Base de cálculo"), QVariant(), t.valorBC.Texto(QLatin1Char('.'))});
    totais.AppendRow({QStringLiteral("Valor bruto"), QVariant(), t.valorTotal.Texto(QLatin1Char('.'))});
    totais.AppendRow({QStringLiteral("Valor desconto"), QVariant(), t.valorDesc.Texto(QLatin1Char('.'))});
    totais.AppendRow({QStringLiteral("Valor líquido"), QVariant(), t.ValorLiquido().Texto(QLatin1Char('.'))});
    ilegiveis.AddField(QStringLiteral("arquivo"), TTipoCampo::String);
    ilegiveis.AddField(QStringLiteral("motivo"), TTipoCampo::String);
    ilegiveis.CreateDataSet();
    // Unlike the PDF, these lists keep the full path of each file.
    for (const TArquivoIlegivel &a : pAnalise.Ilegiveis())
        ilegiveis.AppendRow({a.arquivo, a.motivo});
    duplicadas.AddField(QStringLiteral("arquivo"), TTipoCampo::String);
    duplicadas.AddField(QStringLiteral("repete"), TTipoCampo::String);
    duplicadas.CreateDataSet();
    for (const TArquivoDuplicado &a : pAnalise.Duplicadas())
        duplicadas.AppendRow({a.arquivo, a.repete});
    naoAnalisados.AddField(QStringLiteral("arquivo"), TTipoCampo::String);
    naoAnalisados.AddField(QStringLiteral("motivo"), TTipoCampo::String);
    naoAnalisados.CreateDataSet();
    for (const TArquivoNaoAnalisado &a : pAnalise.NaoAnalisados())
        naoAnalisados.AppendRow({a.arquivo, a.motivo});
    avisos.AddField(QStringLiteral("arquivo"), TTipoCampo::String);
    avisos.AddField(QStringLiteral("aviso"), TTipoCampo::String);
    avisos.CreateDataSet();
    for (const TArquivoAviso &a : pAnalise.Avisos())
        avisos.AppendRow({a.arquivo, a.aviso});

    TExportador exp;
    // The tables are exported in this order, each under the name given as the last argument. Here
    // the warned files come before the not-analysed ones, while the PDF prints them the other way
    // round.
    const QList<TTabelaExportacao> tabelas = {
        TTabelaExportacao::DoDataSet(
            totais, {{"item", "Item", 160}, {"quantidade", "Quantidade", 90}, {"valor", "Valor", 110}},
            "Totais"),
        TTabelaExportacao::DoDataSet(l.pis, ColunasParesPis(), "Pares PIS-COFINS"),
        TTabelaExportacao::DoDataSet(l.icms, ColunasParesIcms(), "Pares ICMS"),
        TTabelaExportacao::DoDataSet(l.notasPar, ColunasNotasPar(), "Notas por par"),
        TTabelaExportacao::DoDataSet(l.notas, ColunasNotasTotal(), "Notas"),
        TTabelaExportacao::DoDataSet(l.resumoIcms, ColunasResumo(QStringLiteral("cst")), "Resumo ICMS"),
        TTabelaExportacao::DoDataSet(l.resumoPis, ColunasResumo(QStringLiteral("cstpis")),
                                     "Resumo PIS-COFINS"),
        TTabelaExportacao::DoDataSet(l.resumoCfop, ColunasResumo(QStringLiteral("cfop")), "Resumo CFOP"),
        TTabelaExportacao::DoDataSet(ilegiveis, {{"arquivo", "Arquivo", 400}, {"motivo", "Motivo", 400}},
                                     "Arquivos ilegíveis"),
        TTabelaExportacao::DoDataSet(duplicadas,
                                     {{"arquivo", "Arquivo", 400}, {"repete", "Repete a nota de", 400}},
                                     "Arquivos repetidos"),
        TTabelaExportacao::DoDataSet(avisos, {{"arquivo", "Arquivo", 400}, {"aviso", "Aviso", 400}},
                                     "Arquivos com aviso"),
        TTabelaExportacao::DoDataSet(naoAnalisados, {{"arquivo", "Arquivo", 400}, {"motivo", "Motivo", 400}},
                                     "Arquivos não analisados")};
    // A name ending in .csv gets every list in one CSV, each under its name.
    const bool ok = TExportador::FormatoDoArquivo(pArquivo) == TFormatoPlanilha::Csv
                        ? exp.Csv(tabelas, pArquivo)
                        : exp.Xlsx(tabelas, pArquivo);
    // Erro() is copied only on failure and only when the caller passed somewhere to put it. On
    // success, *pErro is left untouched.
    if (!ok && pErro) *pErro = exp.Erro();
    return ok;
}
