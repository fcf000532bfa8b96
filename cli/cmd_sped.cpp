// zuvo unificar-sped: merges the SPED Contribuições files of a head office and its branches.
#include "uComandos.h"

#include "sped/uSpedUnificacao.h"

#include <QDir>

#include <deque>

namespace
{

// Shared text of the duplicate-file error; the printed line adds the identification and the native
// path, as in "Arquivo já está na lista! <identificação> (<caminho>)".
const QString mensagemDuplicado = QStringLiteral("Arquivo já está na lista!");

// Every argument error of UnificarSped ends here: the problem and the usage line go to stderr, and
// 2 is returned, the exit code the help gives for incorrect use.
int Uso(const QString &problema)
{
    Erro(QStringLiteral("zuvo unificar-sped: %1").arg(problema));
    Erro(QStringLiteral("Uso: zuvo unificar-sped --matriz ARQ --filial ARQ [--filial ARQ ...] --saida ARQ"));
    return 2;
}

// Argument errors return 2. The output path is checked before any input is read. Each file is then
// loaded and checked against the head office and against the identifications already seen, and the
// merged lines are written. Any of these failures returns 1, and success returns 0.
int UnificarSped(const QStringList &argumentos)
{
    const QCommandLineOption optMatriz(QStringLiteral("matriz"), QStringLiteral("arquivo SPED da matriz"),
                                       QStringLiteral("ARQ"));
    const QCommandLineOption optFilial(QStringLiteral("filial"),
                                       QStringLiteral("arquivo SPED de uma filial (repita para cada filial)"),
                                       QStringLiteral("ARQ"));
    const QCommandLineOption optSaida(QStringLiteral("saida"), QStringLiteral("arquivo unificado a gravar"),
                                      QStringLiteral("ARQ"));
    QCommandLineParser parser;
    TErroArgumentos problema;
    // LerArgumentos sets semValor only when the line ends in an option that lacks its value; any
    // other rejection is an unknown option or a value given to a flag.
    if (!LerArgumentos(parser, {optMatriz, optFilial, optSaida}, argumentos, &problema)) {
        if (problema.semValor) return Uso(QStringLiteral("falta o arquivo da opção %1.").arg(problema.opcao));
        return Uso(QStringLiteral("opção desconhecida \"%1\".").arg(problema.opcao));
    }
    // The command takes no positional arguments, so a stray word is reported as an unknown option.
    if (!parser.positionalArguments().isEmpty())
        return Uso(QStringLiteral("opção desconhecida \"%1\".").arg(parser.positionalArguments().first()));
    // "--matriz=" yields an empty value, which the parser keeps in values(); it is refused here
    // with the option's own name.
    for (const QCommandLineOption &o : {optMatriz, optFilial, optSaida})
        if (parser.values(o).contains(QString()))
            return Uso(QStringLiteral("a opção --%1 pede um arquivo.").arg(o.names().first()));
    // The parser keeps every repetition and value() returns only the last one, so a repeated
    // --matriz or --saida is refused instead of silently using one of them.
    if (parser.values(optMatriz).size() > 1) return Uso(QStringLiteral("informe uma única --matriz."));
    if (parser.values(optSaida).size() > 1) return Uso(QStringLiteral("informe uma única --saida."));
    const QString matriz = parser.value(optMatriz);
    const QStringList filiais = parser.values(optFilial);
    const QString saida = parser.value(optSaida);
    // Empty values were already refused above, so an empty value here means the option was not
    // given at all.
    if (matriz.isEmpty()) return Uso(QStringLiteral("informe o arquivo da matriz (--matriz)."));
    if (filiais.isEmpty()) return Uso(QStringLiteral("informe ao menos um arquivo de filial (--filial)."));
    if (saida.isEmpty()) return Uso(QStringLiteral("informe o arquivo de saída (--saida)."));

    // The destination is checked first: a merge of hundreds of megabytes is not read only to be
    // refused at the end (the writing checks it again).
    QString erro;
    if (!Sped::VerificarSaida(saida, QStringList{matriz} + filiais, &erro)) {
        Erro(erro);
        return 1;
    }

    // Each file is read once: identified, checked against the others (a SPED Contribuições file
    // of the head office's company and period), then merged.
    // The files are read together; the first one in order that fails is the one reported.
    const QStringList caminhos = QStringList{matriz} + filiais;
    // ponteirosFiliais below holds addresses of these elements, so arquivos must not gain or lose
    // elements once it is filled.
    std::deque<Sped::TArquivoSped> arquivos;
    QStringList errosLeitura;
    // errosLeitura runs parallel to caminhos: an empty entry means the file at that index was
    // read.
    Sped::CarregarArquivos(caminhos, arquivos, errosLeitura);
    QStringList identificacoes;
    Sped::TCabecalhoSped cabMatriz;
    // Index 0 is the head office. Files are checked in the given order and the loop returns at the
    // first failure, so later files are not examined.
    for (qsizetype i = 0; i < caminhos.size(); ++i) {
        const QString &caminho = caminhos[i];
        const Sped::TArquivoSped &arquivo = arquivos[size_t(i)];
        Sped::TCabecalhoSped cab;
        // A read error is reported only when the loop reaches its index, so a header problem in an
        // earlier file is reported before a read error in a later one.
        if (!errosLeitura[i].isEmpty()) {
            Erro(errosLeitura[i]);
            return 1;
        }
        // The head office is only identified; each branch must also match cabMatriz, which is set
        // at index 0 before any branch is checked.
        if (!Sped::CabecalhoDoArquivo(arquivo, &cab, &erro) ||
            (i > 0 && !Sped::VerificarFilial(cabMatriz, cab, caminho, &erro))) {
            Erro(erro);
            return 1;
        }
        if (i == 0) cabMatriz = cab;
        const QString identificacao = cab.identificacao;
        // The same file given twice (for example as --matriz and as --filial) has the same
        // identification and is refused at its second position.
        if (identificacoes.contains(identificacao)) {
            Erro(QStringLiteral("%1 %2 (%3)")
                     .arg(mensagemDuplicado, identificacao, QDir::toNativeSeparators(caminho)));
            return 1;
        }
        identificacoes << identificacao;
    }

    // Branch files are handed to the unifier as pointers into arquivos, which outlives the
    // temporary unifier built below.
    std::vector<const Sped::TArquivoSped *> ponteirosFiliais;
    for (std::size_t i = 1; i < arquivos.size(); ++i)
        ponteirosFiliais.push_back(&arquivos[i]);
    Sped::TLinhasSped linhas;
    Sped::TUnificadorSped(arquivos.front(), std::move(ponteirosFiliais)).Unificar(linhas);
    if (!Sped::GravarArquivo(linhas, saida, &erro)) {
        Erro(erro);
        return 1;
    }

    // The summary is printed only after the write succeeded; identificacoes holds one entry per
    // file in input order, so the first entry is the head office.
    Saida(QStringLiteral("Matriz: %1").arg(identificacoes.first()));
    for (qsizetype i = 1; i < identificacoes.size(); ++i)
        Saida(QStringLiteral("Filial: %1").arg(identificacoes[i]));
    Saida(QStringLiteral("Arquivo gerado com sucesso: %1 (%2 linhas).")
              .arg(QDir::toNativeSeparators(saida))
              .arg(linhas.Quantidade()));
    return 0;
}

// A static object whose constructor appends the command to Comandos() during static
// initialization, before main searches the list.
const TRegistroComando registro(TComando{
    QStringLiteral("unificar-sped"),
    QStringLiteral("Unifica os arquivos SPED Contribuições da matriz e das filiais"),
    QStringLiteral(
        "Uso: zuvo unificar-sped --matriz ARQ --filial ARQ [--filial ARQ ...] --saida ARQ\n\n"
        "Une o SPED Contribuições da matriz e os das filiais num único arquivo: a identificação\n"
        "da empresa e o bloco M vêm da matriz; os estabelecimentos e os blocos de documentos de\n"
        "todos os arquivos, na ordem informada; aberturas, encerramentos e o bloco 9 são refeitos.\n"
        "O arquivo gerado fica em Windows-1252, com CR LF ao fim de cada linha.\n\n"
        "Opções:\n"
        "  --matriz ARQ   arquivo SPED da matriz\n"
        "  --filial ARQ   arquivo SPED de uma filial (repita para cada filial)\n"
        "  --saida ARQ    arquivo unificado a gravar\n\n"
        "Um arquivo cuja identificação (CNPJ e nome do registro 0140) já foi informada é recusado,\n"
        "e também um arquivo que não seja do SPED Contribuições, uma filial de outra empresa (outra\n"
        "raiz de CNPJ, os 8 primeiros dígitos) ou de outro período (DT_INI e DT_FIN do registro 0000).\n"
        "Códigos de saída: 0 arquivo gerado; 1 erro de leitura, gravação, arquivo repetido ou\n"
        "recusado; 2 uso incorreto.\n\n"
        "O arquivo de saída não pode ser um dos arquivos de entrada (nem por outro caminho ou\n"
        "ligação), nem algo que já exista e não seja um arquivo comum (pasta, dispositivo)."),
    &UnificarSped});

} // namespace
