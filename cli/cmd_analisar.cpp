// zuvo analisar: the analysis of a folder of NF-e XML files, as one JSON object.
#include "uComandos.h"

#include "analysis/uAnalise.h"
#include "analysis/uMonofasicos.h"
#include "analysis/uRelatorioAnalise.h"
#include "db/uDataSet.h"
#include "platform/uArquivoComum.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace
{

// Turns each row of the dataset into one JSON object, in row order; an empty dataset gives an
// empty array. With pis true each object holds ncm, cst_pis, cst_cofins, ocorrencia, valor, erro
// and erro_msg; with pis false it holds ncm, cst_icms, ocorrencia and valor.
QJsonArray Pares(TDataSet &ds, bool pis)
{
    QJsonArray r;
    for (int i = 0; i < ds.RecordCount(); ++i) {
        // FieldByName reads the current row, so the cursor has to be moved first; after the loop
        // it stays on the last row.
        ds.MoveTo(i);
        QJsonObject o;
        o.insert(QStringLiteral("ncm"), ds.FieldByName(QStringLiteral("ncm")).AsString());
        if (pis) {
            o.insert(QStringLiteral("cst_pis"), ds.FieldByName(QStringLiteral("cst_pis")).AsString());
            o.insert(QStringLiteral("cst_cofins"), ds.FieldByName(QStringLiteral("cst_cofins")).AsString());
        } else {
            o.insert(QStringLiteral("cst_icms"), ds.FieldByName(QStringLiteral("cst_icms")).AsString());
        }
        o.insert(QStringLiteral("ocorrencia"), ds.FieldByName(QStringLiteral("ocorrencia")).AsInteger());
        o.insert(QStringLiteral("valor"), ds.FieldByName(QStringLiteral("valor")).AsFloat());
        if (pis) {
            o.insert(QStringLiteral("erro"), ds.FieldByName(QStringLiteral("erro")).AsBoolean());
            o.insert(QStringLiteral("erro_msg"), ds.FieldByName(QStringLiteral("erro_msg")).AsString());
        }
        r.append(o);
    }
    return r;
}

// Whether two paths name one file: the same path, or one file reached by two (links).
bool mesmoArquivo(const QString &a, const QString &b)
{
    // The text comparison of absolute paths comes first, so two spellings of an output that does
    // not exist yet still match; MesmoArquivo is consulted only when the texts differ.
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath() || MesmoArquivo(a, b);
}

// When both paths exist, canonical paths resolve links and "..". Otherwise the cleaned absolute
// paths are compared as text, so "out/../XML" and "XML" still match a folder that is not there.
bool mesmaPasta(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// Why an output of the run may not be written where it was asked (empty when it may).
QString saidaRecusada(const QString &pasta, const QString &banco, const QString &relatorio,
                      const QString &planilha)
{
    // Without --banco the store is taken as dados.db in the current working directory, the same
    // default the help text gives.
    const QString base = banco.isEmpty() ? QDir::current().filePath(QStringLiteral("dados.db")) : banco;
    // The report is checked before the spreadsheet, so when both are refused the message names
    // --relatorio.
    const std::pair<const char *, QString> saidas[] = {{"--relatorio", relatorio}, {"--planilha", planilha}};
    for (const auto &[opcao, saida] : saidas) {
        // An option that was not given is never refused.
        if (saida.isEmpty()) continue;
        const QString nome = QDir::toNativeSeparators(saida);
        // Only a name ending in .xml (any case) directly inside the analysed folder is refused. A
        // .xml output in a subfolder is accepted, because the run does not read subfolders.
        const QFileInfo f(saida);
        // the run reads every *.xml file of the folder itself
        if (f.fileName().endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) &&
            mesmaPasta(f.absolutePath(), pasta))
            return QStringLiteral("o arquivo de %1 \"%2\" é um dos arquivos XML da pasta analisada; escolha "
                                  "outro nome.")
                .arg(QLatin1String(opcao), nome);
        // Applies to both outputs, whatever their extension.
        if (mesmoArquivo(saida, base))
            return QStringLiteral("o arquivo de %1 \"%2\" é a base da análise; escolha outro nome.")
                .arg(QLatin1String(opcao), nome);
    }
    // Checked only when both outputs were given, after each has passed the checks against the
    // folder and the store.
    if (!relatorio.isEmpty() && !planilha.isEmpty() && mesmoArquivo(relatorio, planilha))
        return QStringLiteral("--relatorio e --planilha apontam para o mesmo arquivo \"%1\"; escolha nomes "
                              "diferentes.")
            .arg(QDir::toNativeSeparators(relatorio));
    // An empty string means every requested output may be written.
    return QString();
}

// Exit code 2 for argument or output-name problems, 1 when the analysis fails, 0 otherwise. A
// generated file that fails makes it 1 but still prints the JSON. The JSON is printed only after a
// successful analysis.
int ExecutarAnalisar(const QStringList &args)
{
    const QCommandLineOption optCliente(
        QStringLiteral("cliente"),
        QStringLiteral("analisa só as notas em que o CNPJ é emitente ou destinatário"),
        QStringLiteral("CNPJ"));
    const QCommandLineOption optBanco(QStringLiteral("banco"), QStringLiteral("grava a base nesse arquivo"),
                                      QStringLiteral("ARQUIVO"));
    const QCommandLineOption optRelatorio(QStringLiteral("relatorio"),
                                          QStringLiteral("grava o relatório de auditoria da análise em PDF"),
                                          QStringLiteral("ARQUIVO.pdf"));
    const QCommandLineOption optPlanilha(
        QStringLiteral("planilha"),
        QStringLiteral(
            "grava todas as listas da análise numa planilha XLSX (ou CSV, com nome terminado em .csv)"),
        QStringLiteral("ARQUIVO.xlsx"));
    QCommandLineParser parser;
    TErroArgumentos problema;
    // problema tells an option given without a value apart from an unknown option, and each gets
    // its own message.
    if (!LerArgumentos(parser, {optCliente, optBanco, optRelatorio, optPlanilha}, args, &problema)) {
        if (problema.semValor)
            Erro(QStringLiteral("zuvo analisar: a opção %1 precisa de um valor.").arg(problema.opcao));
        else
            Erro(QStringLiteral("zuvo analisar: opção desconhecida \"%1\". Use \"zuvo analisar --help\".")
                     .arg(problema.opcao));
        return 2;
    }
    // More than one folder is refused here; no folder at all is refused below, once the value has
    // been read.
    if (parser.positionalArguments().size() > 1) {
        Erro(QStringLiteral("zuvo analisar: informe uma única pasta. Use \"zuvo analisar --help\"."));
        return 2;
    }
    const QString pasta = parser.positionalArguments().value(0);
    const QString cliente = parser.value(optCliente), banco = parser.value(optBanco);
    const QString relatorio = parser.value(optRelatorio), planilha = parser.value(optPlanilha);
    if (pasta.isEmpty()) {
        Erro(
            QStringLiteral("zuvo analisar: informe a pasta dos arquivos XML. Use \"zuvo analisar --help\"."));
        return 2;
    }

    // An output never takes the place of what the run reads or writes: an XML file of the
    // analysed folder, the store, or the other output.
    const QString recusa = saidaRecusada(pasta, banco, relatorio, planilha);
    if (!recusa.isEmpty()) {
        Erro(QStringLiteral("zuvo analisar: ") + recusa);
        return 2;
    }

    TAnalise analise;
    analise.Pasta = pasta;
    analise.ArquivoBanco = banco;
    analise.Monofasicos = CodigosMonofasicos();
    // The CNPJ is trimmed, so surrounding spaces from the command line do not change the filter.
    analise.DefinirCnpjCliente(cliente.trimmed());

    // A progress line at most once a second, only for runs long enough to need it.
    QElapsedTimer relogio;
    relogio.start();
    qint64 ultimo = 0;
    // The lambda keeps relogio and ultimo by reference; both live in this function, which outlives
    // Executar.
    QObject::connect(&analise, &TAnalise::progresso, [&](int feitos, int total) {
        // Skips a call less than a second after the last printed line, unless it is the final one
        // (feitos == total).
        if (relogio.elapsed() - ultimo < 1000 && feitos < total) return;
        // Nothing is printed during the first second, not even the final call, so a run that ends
        // at 0.8 s shows no progress. A 2.5 s run prints at about 1 s, 2 s and at the end.
        if (relogio.elapsed() < 1000) return;
        // The next line is timed from this print, not from the previous call.
        ultimo = relogio.elapsed();
        Erro(QStringLiteral("zuvo analisar: %1 de %2 arquivos").arg(feitos).arg(total));
    });

    // On failure only the error is printed: no report, no spreadsheet, no JSON.
    if (!analise.Executar()) {
        Erro(QStringLiteral("zuvo analisar: ") + analise.Erro());
        return 1;
    }

    // The files are written before the JSON, which then says where they are; a file that could
    // not be written is said on the standard error and makes the exit code 1.
    int codigo = 0;
    QJsonObject arquivos;
    // Does nothing for an option that was not given. gerar returns success and fills the error
    // text. The absolute path is recorded only when writing succeeds; a failure sets codigo to 1
    // but carries on to the next file and to the JSON.
    const auto gravar = [&](const QString &caminho, const char *chave, auto gerar) {
        if (caminho.isEmpty()) return;
        QString erro;
        if (gerar(caminho, &erro)) {
            arquivos.insert(QLatin1String(chave), QFileInfo(caminho).absoluteFilePath());
        } else {
            Erro(QStringLiteral("zuvo analisar: ") + erro);
            codigo = 1;
        }
    };
    // The report is written before the spreadsheet; one failing does not stop the other.
    gravar(relatorio, "relatorio",
           [&](const QString &c, QString *e) { return GerarRelatorioAnalise(analise, c, e); });
    gravar(planilha, "planilha",
           [&](const QString &c, QString *e) { return GerarPlanilhaAnalise(analise, c, e); });

    // The money totals are turned into doubles because JSON numbers are doubles.
    const TTotaisAnalise t = analise.Totais();
    QJsonObject o;
    o.insert(QStringLiteral("arquivos"), t.arquivos);
    o.insert(QStringLiteral("analisadas"), t.analisadas);
    o.insert(QStringLiteral("canceladas"), t.canceladas);
    o.insert(QStringLiteral("inutilizadas"), t.inutilizadas);
    o.insert(QStringLiteral("valor_bc"), t.valorBC.ParaDouble());
    o.insert(QStringLiteral("valor_total"), t.valorTotal.ParaDouble());
    o.insert(QStringLiteral("valor_desconto"), t.valorDesc.ParaDouble());
    o.insert(QStringLiteral("valor_liquido"), t.ValorLiquido().ParaDouble());
    // PIS/COFINS pairs carry the erro fields; ICMS pairs do not.
    o.insert(QStringLiteral("pis"), Pares(*analise.NcmPis(), true));
    o.insert(QStringLiteral("icms"), Pares(*analise.NcmIcms(), false));
    // Every list becomes an array of two-key objects. An empty list still gives an empty array, so
    // these keys are always in the output.
    QJsonArray ilegiveis, duplicadas, naoAnalisados, avisos;
    for (const TArquivoIlegivel &a : analise.Ilegiveis())
        ilegiveis.append(
            QJsonObject{{QStringLiteral("arquivo"), a.arquivo}, {QStringLiteral("motivo"), a.motivo}});
    for (const TArquivoDuplicado &a : analise.Duplicadas())
        duplicadas.append(
            QJsonObject{{QStringLiteral("arquivo"), a.arquivo}, {QStringLiteral("repete"), a.repete}});
    for (const TArquivoNaoAnalisado &a : analise.NaoAnalisados())
        naoAnalisados.append(
            QJsonObject{{QStringLiteral("arquivo"), a.arquivo}, {QStringLiteral("motivo"), a.motivo}});
    for (const TArquivoAviso &a : analise.Avisos())
        avisos.append(
            QJsonObject{{QStringLiteral("arquivo"), a.arquivo}, {QStringLiteral("aviso"), a.aviso}});
    o.insert(QStringLiteral("ilegiveis"), ilegiveis);
    o.insert(QStringLiteral("duplicadas"), duplicadas);
    o.insert(QStringLiteral("nao_analisados"), naoAnalisados);
    o.insert(QStringLiteral("avisos"), avisos);
    QJsonArray canceladasEvento;
    for (const TCanceladaPorEvento &c : analise.CanceladasPorEvento())
        canceladasEvento.append(
            QJsonObject{{QStringLiteral("arquivo"), c.arquivo}, {QStringLiteral("evento"), c.evento}});
    o.insert(QStringLiteral("canceladas_por_evento"), canceladasEvento);
    // arquivos_gerados appears only when at least one file was written.
    if (!arquivos.isEmpty()) o.insert(QStringLiteral("arquivos_gerados"), arquivos);
    // The JSON goes to standard output, while progress and errors go through Erro, so the output
    // can be piped on its own.
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
    return codigo;
}

// Registers the command name, its one-line summary, its help text and ExecutarAnalisar as the
// handler.
const TRegistroComando registro({
    QStringLiteral("analisar"),
    QStringLiteral("analisa uma pasta de arquivos XML de NF-e (pares por NCM, totais, base dados.db)"),
    QStringLiteral(
        "Uso: zuvo analisar PASTA [--cliente CNPJ] [--banco ARQUIVO] [--relatorio ARQ.pdf] [--planilha "
        "ARQ.xlsx]\n\n"
        "Lê os arquivos *.xml da PASTA (sem subpastas), grava as notas, os itens e as ocorrências na\n"
        "base local e imprime um objeto JSON com os contadores (arquivos, analisadas, canceladas,\n"
        "inutilizadas), os totais de valores, os pares PIS/COFINS e ICMS por NCM, os arquivos\n"
        "ilegíveis, os arquivos repetidos, os não analisados com o motivo (\"nao_analisados\": um\n"
        "evento, um CT-e, uma NFS-e, um pedido, uma nota de outro cliente...) e os analisados com\n"
        "aviso (um código que esta versão ainda não conhece). Cada arquivo da PASTA está numa\n"
        "dessas contas: arquivos = analisadas + canceladas + inutilizadas + repetidos + ilegíveis\n"
        "+ não analisados. Uma nota com evento de cancelamento homologado em outro arquivo da\n"
        "PASTA (ou, numa pasta NFE/AAAA-MM ou NFCE/AAAA-MM do arquivo, na pasta EVENTOS/AAAA-MM do\n"
        "mesmo cliente) conta como cancelada (\"canceladas_por_evento\": a nota e o evento).\n"
        "O andamento de análises longas sai na saída de erros.\n\n"
        "Opções:\n"
        "  --cliente CNPJ   analisa só as notas em que o CNPJ é emitente ou destinatário\n"
        "                   (canceladas e inutilizações contam sempre)\n"
        "  --banco ARQUIVO  grava a base nesse arquivo (padrão: dados.db na pasta de trabalho)\n"
        "  --relatorio ARQ.pdf\n"
        "                   grava o relatório de auditoria em PDF: contadores e totais, pares\n"
        "                   PIS/COFINS com erro e suas notas, pares ICMS, resumos por situação do\n"
        "                   ICMS, CST do PIS e CFOP, arquivos ilegíveis e repetidos\n"
        "  --planilha ARQ.xlsx\n"
        "                   grava todas as listas da análise numa planilha XLSX, uma aba por lista;\n"
        "                   com nome terminado em .csv, num CSV, cada lista sob o seu nome\n"
        "O relatório e a planilha não podem ser um arquivo XML da PASTA, a base, nem o mesmo\n"
        "arquivo (código de saída 2).\n"
        "O JSON diz onde ficaram os arquivos gerados (\"arquivos_gerados\")."),
    &ExecutarAnalisar,
});

} // namespace
