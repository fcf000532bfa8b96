// zuvo conciliar: the NF-e/NFC-e of a folder against the C100 registers of a SPED Fiscal or SPED
// Contribuições file, as one JSON object. Exit 0 without differences, 1 with them, 2 for a refused
// input.
#include "uComandos.h"

#include "analysis/uConciliacaoSped.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace
{

// Usage line, shared by Uso and by the help text in registro.
const QString kUso = QStringLiteral("Uso: zuvo conciliar --xml PASTA --sped ARQUIVO");

// Every argument refusal returns 2, the same code the help text gives for a refused folder or
// file.
int Uso(const QString &problema)
{
    Erro(QStringLiteral("zuvo conciliar: %1").arg(problema));
    Erro(kUso);
    return 2;
}

// A missing value becomes JSON null, so it is not mistaken for zero. ParaDouble converts the
// four-decimal value to a double for JSON.
QJsonValue Valor(const std::optional<TDecimal4> &v)
{
    return v ? QJsonValue(v->ParaDouble()) : QJsonValue();
}

// Invalid dates become null instead of an empty string.
QJsonValue Data(const QDate &d)
{
    return d.isValid() ? QJsonValue(d.toString(QStringLiteral("dd/MM/yyyy"))) : QJsonValue();
}

// An empty text becomes null. It is used for arquivo, so a difference with no file shows null.
QJsonValue Texto(const QString &t)
{
    return t.isEmpty() ? QJsonValue() : QJsonValue(t);
}

// Both options are required. Unlike the commands that log in, this one works only on the folder
// and the file.
int Conciliar(const QStringList &argumentos)
{
    const QCommandLineOption optXml(QStringLiteral("xml"), QStringLiteral("pasta dos arquivos XML"),
                                    QStringLiteral("PASTA"));
    const QCommandLineOption optSped(QStringLiteral("sped"), QStringLiteral("arquivo do SPED"),
                                     QStringLiteral("ARQUIVO"));
    QCommandLineParser parser;
    TErroArgumentos problema;
    if (!LerArgumentos(parser, {optXml, optSped}, argumentos, &problema)) {
        if (problema.semValor) return Uso(QStringLiteral("falta o valor da opção %1.").arg(problema.opcao));
        return Uso(QStringLiteral("opção desconhecida \"%1\".").arg(problema.opcao));
    }
    if (!parser.positionalArguments().isEmpty())
        return Uso(QStringLiteral("opção desconhecida \"%1\".").arg(parser.positionalArguments().first()));
    // Each option is checked separately so the message names the one that is missing. An option
    // given with an empty value is refused by the same checks.
    const QString pasta = parser.value(optXml), sped = parser.value(optSped);
    if (pasta.isEmpty()) return Uso(QStringLiteral("informe a pasta dos arquivos XML (--xml)."));
    if (sped.isEmpty()) return Uso(QStringLiteral("informe o arquivo do SPED (--sped)."));

    // Both paths must be set before Executar runs.
    TConciliacaoSped conciliacao;
    conciliacao.PastaXml = pasta;
    conciliacao.ArquivoSped = sped;
    QElapsedTimer relogio;
    relogio.start();
    qint64 ultimo = 0;
    // The progress callback is throttled: nothing is printed in the first second, then at most one
    // line per second. The final call, where feitos equals total, always prints once a second has
    // passed. For example, calls at 0.4 s, 1.2 s, 1.7 s and 2.3 s print only at 1.2 s and 2.3 s.
    // The callback captures locals by reference, so it is valid only while Executar runs inside
    // this function.
    conciliacao.Progresso = [&](int feitos, int total) {
        if (relogio.elapsed() < 1000 || (relogio.elapsed() - ultimo < 1000 && feitos < total)) return;
        ultimo = relogio.elapsed();
        Erro(QStringLiteral("zuvo conciliar: %1 de %2 arquivos").arg(feitos).arg(total));
    };
    // A failed Executar means the folder or the file was refused, which gives exit 2.
    if (!conciliacao.Executar()) {
        Erro(QStringLiteral("zuvo conciliar: ") + conciliacao.Erro());
        return 2;
    }

    Erro(QStringLiteral("zuvo conciliar: ") + conciliacao.Resumo());
    QJsonArray diferencas;
    // Each difference becomes one object. linha_sped is null when the line number is not positive.
    for (const TDiferencaSped &d : conciliacao.Diferencas())
        diferencas.append(QJsonObject{
            {QStringLiteral("tipo"), CodigoDiferencaSped(d.tipo)},
            {QStringLiteral("chave"), d.chave},
            {QStringLiteral("arquivo"), Texto(QDir::toNativeSeparators(d.arquivo))},
            {QStringLiteral("linha_sped"), d.linhaSped > 0 ? QJsonValue(d.linhaSped) : QJsonValue()},
            {QStringLiteral("valor_xml"), Valor(d.valorXml)},
            {QStringLiteral("valor_sped"), Valor(d.valorSped)},
            {QStringLiteral("data_xml"), Data(d.dataXml)},
            {QStringLiteral("data_sped"), Data(d.dataSped)},
        });
    QJsonObject totais;
    const auto t = conciliacao.Totais();
    // One key is written for every difference type, including types with a zero count. This relies
    // on the type values running from 0 to kTiposDiferencaSped - 1 and on Totais being indexed the
    // same way.
    for (int i = 0; i < kTiposDiferencaSped; ++i)
        totais.insert(CodigoDiferencaSped(TTipoDiferencaSped(i)), t[size_t(i)]);
    QJsonArray aParte;
    int linhasIlegiveis = 0;
    // Items with a SPED line number are unreadable C100 lines and are counted. Items with only a
    // file do not affect the exit code.
    for (const TItemAParte &a : conciliacao.AParte()) {
        aParte.append(QJsonObject{
            {QStringLiteral("arquivo"), QDir::toNativeSeparators(a.arquivo)},
            {QStringLiteral("linha_sped"), a.linhaSped > 0 ? QJsonValue(a.linhaSped) : QJsonValue()},
            {QStringLiteral("motivo"), a.motivo}});
        if (a.linhaSped > 0) ++linhasIlegiveis;
    }
    const QJsonObject o{{QStringLiteral("diferencas"), diferencas},
                        {QStringLiteral("totais"), totais},
                        {QStringLiteral("nao_comparados"), aParte}};
    // The JSON is printed before the unreadable-line warning, so the warning follows the output it
    // points to.
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
    if (linhasIlegiveis > 0)
        Erro(
            QStringLiteral("zuvo conciliar: %1 linha(s) C100 ilegível(is) no SPED (veja \"nao_comparados\").")
                .arg(linhasIlegiveis));
    // An unreadable C100 may hide a difference: the run is not clean.
    return diferencas.isEmpty() && linhasIlegiveis == 0 ? 0 : 1;
}

// Registered at static initialization. The help text lists the comparisons and the exit codes that
// Conciliar returns.
const TRegistroComando registro(
    {QStringLiteral("conciliar"),
     QStringLiteral("confere os XML de uma pasta com os registros C100 de um SPED"),
     kUso + QStringLiteral(
                "\n\n"
                "  --xml PASTA        pasta dos arquivos XML de NF-e/NFC-e (sem subpastas)\n"
                "  --sped ARQUIVO     arquivo do SPED Fiscal (EFD ICMS/IPI) ou do SPED Contribuições\n\n"
                "Compara pela chave de acesso as notas cujo emitente ou destinatário é um\n"
                "estabelecimento do arquivo (0000 e, no SPED Contribuições, cada 0140) com os\n"
                "registros C100: notas ausentes no SPED, C100 sem XML, valor (VL_DOC x vNF),\n"
                "data (DT_DOC x emissão), operação (IND_OPER), situação (COD_SIT x cancelamento\n"
                "ou denegação) e chave declarada mais de uma vez (duplicada). Cada NF-e de um\n"
                "arquivo conta (um lote traz várias); os cancelamentos vêm da pasta e, numa pasta\n"
                "do arquivo (CNPJ/NFE/AAAA-MM), também de CNPJ/EVENTOS/AAAA-MM; só vale o\n"
                "cancelamento com protocolo, do ambiente da nota e pedido pelo emitente.\n"
                "Os arquivos que não entram na comparação e as linhas C100 ilegíveis saem em\n"
                "\"nao_comparados\".\n"
                "Saída 0 sem diferenças; 1 com diferenças ou linhas C100 ilegíveis; 2 quando a\n"
                "pasta ou o arquivo é recusado."),
     &Conciliar});

} // namespace
