// zuvo nfe: the fields the system reads from NF-e files, as JSON; zuvo cte, those of CT-e files.
// zuvo danfe: the DANFE PDFs of NF-e / NFC-e files, and the DACTE of CT-e / CT-e OS files.
#include "uComandos.h"

#include "uCTe.h"
#include "uDactePdf.h"
#include "uDanfePdf.h"
#include "uNFe.h"
#include "uNFeCampos.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace
{

// Copies each key/value pair into a JSON object. A key that repeats overwrites the earlier value.
// ExecutarCte instead collects repeated keys into lists.
QJsonObject ObjetoCampos(const TNFeCampos &campos)
{
    QJsonObject o;
    for (const auto &[chave, valor] : campos)
        o.insert(chave, valor);
    return o;
}

// The command takes no options; every positional argument is a file. With no value-taking options,
// the only parse error reported is an unknown option.
int ExecutarNfe(const QStringList &args)
{
    QCommandLineParser parser;
    TErroArgumentos problema;
    if (!LerArgumentos(parser, {}, args, &problema)) {
        Erro(QStringLiteral("zuvo nfe: opção desconhecida \"%1\". Use \"zuvo nfe --help\".")
                 .arg(problema.opcao));
        return 2;
    }
    const QStringList arquivos = parser.positionalArguments();
    if (arquivos.isEmpty()) {
        Erro(QStringLiteral("zuvo nfe: informe ao menos um arquivo XML. Use \"zuvo nfe --help\"."));
        return 2;
    }
    // Stays 0 unless some file fails. A failing file does not stop the loop, and its object is
    // still appended.
    int retorno = 0;
    QJsonArray saida;
    for (const QString &arq : arquivos) {
        const TNFeLeitura l = CarregarNFe(arq);
        QJsonObject o;
        o.insert(QStringLiteral("arquivo"), arq);
        // Counts every NF-e in the file, but only the first one supplies cancelada, campos and
        // itens.
        o.insert(QStringLiteral("documentos"), static_cast<int>(l.documentos.size()));
        QJsonObject campos;
        QJsonArray itens;
        bool cancelada = false;
        // With no documents, campos and itens stay empty and cancelada stays false.
        if (!l.documentos.isEmpty()) {
            const TNFeDocumento &d = l.documentos.first();
            cancelada = NFeCancelada(d);
            campos = ObjetoCampos(CamposDocumento(d));
            // Each item gets its own object, built with the Armazenamento rounding mode for credit
            // values.
            for (const TNFeItem &i : d.itens)
                itens.append(ObjetoCampos(CamposItem(d, i, TArredondamentoCredito::Armazenamento)));
        }
        o.insert(QStringLiteral("cancelada"), cancelada);
        o.insert(QStringLiteral("campos"), campos);
        o.insert(QStringLiteral("itens"), itens);
        // inutilizacao is null unless the file held an inutilização.
        o.insert(QStringLiteral("inutilizacao"),
                 l.temInutilizacao ? QJsonValue(ObjetoCampos(CamposInutilizacao(l.inutilizacao)))
                                   : QJsonValue());
        // The error is placed in the file's object and also reported through Erro, so it shows in
        // both outputs.
        if (!l.ok) {
            o.insert(QStringLiteral("erro"), l.erro);
            Erro(QStringLiteral("zuvo nfe: %1: %2").arg(arq, l.erro));
            retorno = 1;
        }
        saida.append(o);
    }
    // One JSON array for all files is written only after the loop ends, so stdout holds a single
    // document.
    std::fputs(QJsonDocument(saida).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
    return retorno;
}

// Same flow as ExecutarNfe for CT-e files, with no item list.
int ExecutarCte(const QStringList &args)
{
    QCommandLineParser parser;
    TErroArgumentos problema;
    if (!LerArgumentos(parser, {}, args, &problema)) {
        Erro(QStringLiteral("zuvo cte: opção desconhecida \"%1\". Use \"zuvo cte --help\".")
                 .arg(problema.opcao));
        return 2;
    }
    const QStringList arquivos = parser.positionalArguments();
    if (arquivos.isEmpty()) {
        Erro(QStringLiteral("zuvo cte: informe ao menos um arquivo XML. Use \"zuvo cte --help\"."));
        return 2;
    }
    int retorno = 0;
    QJsonArray saida;
    for (const QString &arq : arquivos) {
        const TCTeLeitura l = CarregarCTe(arq);
        QJsonObject o;
        o.insert(QStringLiteral("arquivo"), arq);
        o.insert(QStringLiteral("documentos"), static_cast<int>(l.documentos.size()));
        const bool tem = !l.documentos.isEmpty();
        // cancelado is false when the file has no CT-e, so CTeCancelado is never called on a
        // missing document.
        o.insert(QStringLiteral("cancelado"), tem && CTeCancelado(l.documentos.first()));
        QJsonObject campos;
        if (tem) {
            // Repeated paths (components, quantities, documents) become lists.
            for (const auto &[chave, valor] : CamposCTe(l.documentos.first())) {
                // The first occurrence is stored as a plain value, the second turns it into
                // [first, second], and later ones are appended. A path seen once stays a plain
                // value. The list is copied out, extended and inserted again because toArray
                // returns a copy.
                const QJsonValue atual = campos.value(chave);
                if (atual.isUndefined()) {
                    campos.insert(chave, valor);
                } else {
                    QJsonArray lista = atual.isArray() ? atual.toArray() : QJsonArray{atual};
                    lista.append(valor);
                    campos.insert(chave, lista);
                }
            }
        }
        o.insert(QStringLiteral("campos"), campos);
        if (!l.ok) {
            o.insert(QStringLiteral("erro"), l.erro);
            Erro(QStringLiteral("zuvo cte: %1: %2").arg(arq, l.erro));
            retorno = 1;
        }
        saida.append(o);
    }
    std::fputs(QJsonDocument(saida).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
    return retorno;
}

// Writes one PDF per file and prints each path produced. Any file not generated makes the exit
// code 1.
int ExecutarDanfe(const QStringList &args)
{
    const QCommandLineOption optPasta(QStringLiteral("pasta"), QStringLiteral("pasta dos PDFs"),
                                      QStringLiteral("PASTA"));
    QCommandLineParser parser;
    TErroArgumentos problema;
    if (!LerArgumentos(parser, {optPasta}, args, &problema)) {
        if (problema.semValor)
            Erro(QStringLiteral("zuvo danfe: --pasta precisa de uma pasta."));
        else
            Erro(QStringLiteral("zuvo danfe: opção desconhecida \"%1\". Use \"zuvo danfe --help\".")
                     .arg(problema.opcao));
        return 2;
    }
    const QStringList arquivos = parser.positionalArguments();
    // Without --pasta, the folder is "pdf" inside the current directory. The help text says it is
    // created if missing.
    const QString pasta =
        parser.isSet(optPasta) ? parser.value(optPasta) : QDir::current().filePath(QStringLiteral("pdf"));
    if (arquivos.isEmpty()) {
        Erro(QStringLiteral("zuvo danfe: informe ao menos um arquivo XML. Use \"zuvo danfe --help\"."));
        return 2;
    }
    int retorno = 0;
    for (const QString &arq : arquivos) {
        const TDanfeArquivo r = GerarDocumentoAuxiliarArquivo(arq, pasta);
        // Only Gerado skips to the next file with continue. Every other outcome falls through to
        // set retorno to 1.
        switch (r.situacao) {
        case TDanfeArquivo::TSituacao::Gerado:
            Saida(r.pdf);
            continue;
        case TDanfeArquivo::TSituacao::SemNFe:
            Erro(QStringLiteral("zuvo danfe: %1: o arquivo não contém NF-e nem CT-e.").arg(arq));
            break;
        case TDanfeArquivo::TSituacao::Ilegivel:
        case TDanfeArquivo::TSituacao::NaoGerado:
            Erro(QStringLiteral("zuvo danfe: %1: %2").arg(arq, r.erro));
            break;
        }
        retorno = 1;
    }
    return retorno;
}

// Registered at static initialization. The help text describes the keys that ExecutarNfe writes.
const TRegistroComando registroNfe(TComando{
    QStringLiteral("nfe"), QStringLiteral("Lê arquivos XML de NF-e/NFC-e e mostra os campos em JSON"),
    QStringLiteral(
        "Uso: zuvo nfe ARQUIVO...\n\n"
        "Lê cada arquivo XML (NF-e, NFC-e ou inutilização) e escreve em JSON, na saída padrão, uma\n"
        "lista com um objeto por arquivo:\n"
        "  arquivo       o caminho informado\n"
        "  documentos    quantas NF-e o arquivo contém\n"
        "  cancelada     se a primeira NF-e está cancelada (cStat 101, 135, 151 ou 155)\n"
        "  campos        campos da primeira NF-e pelo caminho da tag (\"ide/nNF\", \"emit/CNPJ\",\n"
        "                \"total/ICMSTot/vProd\", \"protNFe/infProt/cStat\"...)\n"
        "  itens         um objeto por item (\"prod/cProd\", \"imposto/ICMS/CST\"...), com\n"
        "                situacao_icms, aliquota_icms e credito_icms\n"
        "  inutilizacao  campos do arquivo de inutilização, ou null\n\n"
        "Valores em texto: inteiros sem zeros à esquerda, valores com vírgula decimal, datas como\n"
        "dd/mm/aaaa hh:mm:ss. Arquivos ilegíveis são informados na saída de erros (código de saída 1)."),
    &ExecutarNfe});

// Registered at static initialization. The help text explains the lists built from repeated paths.
const TRegistroComando registroCte(TComando{
    QStringLiteral("cte"), QStringLiteral("Lê arquivos XML de CT-e/CT-e OS e mostra os campos em JSON"),
    QStringLiteral(
        "Uso: zuvo cte ARQUIVO...\n\n"
        "Lê cada arquivo XML (CT-e modelo 57, leiautes 3.00 e 4.00, ou CT-e OS modelo 67) e escreve\n"
        "em JSON, na saída padrão, uma lista com um objeto por arquivo:\n"
        "  arquivo     o caminho informado\n"
        "  documentos  quantos CT-e o arquivo contém\n"
        "  cancelado   se o primeiro CT-e está cancelado (protocolo 101, ou evento de\n"
        "              cancelamento homologado anexado ao arquivo)\n"
        "  campos      campos do primeiro CT-e pelo caminho da tag (\"ide/nCT\", \"rem/CNPJ\",\n"
        "              \"toma\", \"vPrest/vTPrest\", \"imp/ICMS\", \"protCTe/infProt/cStat\"...);\n"
        "              caminhos repetidos (vPrest/Comp, infCarga/infQ...) viram listas\n\n"
        "Valores em texto como em \"zuvo nfe\". Arquivos ilegíveis são informados na saída de\n"
        "erros (código de saída 1)."),
    &ExecutarCte});

// Registered at static initialization. The help text gives the PDF naming and the default folder
// used by ExecutarDanfe.
const TRegistroComando registroDanfe(TComando{
    QStringLiteral("danfe"),
    QStringLiteral("Gera o DANFE ou o DACTE em PDF de arquivos XML de NF-e/NFC-e/CT-e"),
    QStringLiteral("Uso: zuvo danfe ARQUIVO... [--pasta PASTA]\n\n"
                   "Gera o DANFE (NF-e em A4, NFC-e em bobina de 80 mm) da primeira nota de cada arquivo;\n"
                   "de um arquivo de CT-e ou CT-e OS, o DACTE (A4). O PDF recebe o nome da chave de acesso\n"
                   "+ \"-nfe.pdf\" (\"-cte.pdf\" no DACTE) e é gravado na PASTA (padrão: \"pdf\" dentro da\n"
                   "pasta atual, criada se não existir). Documentos cancelados saem com a marca de\n"
                   "cancelado. O caminho de cada PDF gerado é escrito na saída padrão.\n\n"
                   "Opções:\n"
                   "  --pasta PASTA  pasta dos PDFs"),
    &ExecutarDanfe});

} // namespace
