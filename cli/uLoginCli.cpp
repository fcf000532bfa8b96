/*
 * Command-line counterpart of the login window. It reads and validates the options shared by the
 * period commands, loads the deployment settings and Config.ini, settles the archive folder, and
 * logs the accountant in. A command calls LerPedidoPeriodo first and PrepararPedidoPeriodo
 * afterwards, and the latter ends with EntrarComoContador. The password comes from LerSenha,
 * either from ZUVO_SENHA or typed at the terminal. A successful login stores the accountant in the
 * global session. Option problems come back as text for the usage message, and the other failures
 * are printed on stderr.
 */
#include "uLoginCli.h"

#include "uComandos.h"

#include "db/uConexao.h"
#include "platform/uImplantacao.h"
#include "platform/uTerminal.h"
#include "repository/uEntrada.h"
#include "repository/uRepositorio.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

// Matches "--senha" and "--senha=x"; the scan stops at "--" because later arguments are not
// options.
bool TemOpcaoSenha(const QStringList &argumentos)
{
    for (const QString &a : argumentos) {
        if (a == QLatin1String("--")) break;
        if (a.section(QLatin1Char('='), 0, 0) == QLatin1String("--senha")) return true;
    }
    return false;
}

QString LerSenha()
{
    // A non-empty ZUVO_SENHA is used as is; an unset or empty variable leads to the prompt.
    const QByteArray env = qgetenv("ZUVO_SENHA");
    if (!env.isEmpty()) return QString::fromUtf8(env);
    // The prompt goes to stderr so that stdout stays free for the command's results.
    std::fputs("Senha: ", stderr);
    std::fflush(stderr);
    const QString linha = LerLinhaSemEco();
    // The typed Enter was not echoed, so the prompt line is ended here.
    std::fputc('\n', stderr);
    return linha;
}

bool EntrarComoContador(const QString &pUsuario)
{
    // The access type is set to accountant before the attempt, and it stays set even when the
    // login fails.
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    const QString senha = LerSenha();
    TConexao con;
    const TResultadoEntrada r = EntrarContador(pUsuario, senha, con);
    if (r.tipo != TTipoEntrada::Entrou) {
        Erro(r.mensagem);
        return false;
    }
    *vgContador = r.contador;
    return true;
}

QString LerPedidoPeriodo(const QStringList &argumentos, const QCommandLineOption &pExtra,
                         TPedidoPeriodo &pPedido, bool &pExtraLigada)
{
    // The password never on the command line, where other users of the machine can read it.
    if (TemOpcaoSenha(argumentos))
        return QStringLiteral("a senha não é aceita na linha de comando; use ZUVO_SENHA ou digite-a.");
    const QCommandLineOption optUsuario(QStringLiteral("usuario"), QStringLiteral("CNPJ do contador (login)"),
                                        QStringLiteral("CNPJ"));
    const QCommandLineOption optCliente(QStringLiteral("cliente"), QStringLiteral("CNPJ do cliente"),
                                        QStringLiteral("CNPJ"));
    const QCommandLineOption optCompetencia(
        QStringLiteral("competencia"), QStringLiteral("período dos documentos"), QStringLiteral("AAAA/MM"));
    const QCommandLineOption optPasta(QStringLiteral("pasta"), QStringLiteral("pasta do arquivo"),
                                      QStringLiteral("PASTA"));
    const QCommandLineOption optTodos(QStringLiteral("todos"), QStringLiteral("todos os clientes"));
    QCommandLineParser parser;
    TErroArgumentos problema;
    // The command's own flag is parsed in the same pass as the shared options, so it is neither
    // unknown to the parser nor a positional argument.
    if (!LerArgumentos(parser, {optUsuario, optCliente, optCompetencia, optPasta, optTodos, pExtra},
                       argumentos, &problema)) {
        if (problema.semValor) return QStringLiteral("falta o valor da opção %1.").arg(problema.opcao);
        return QStringLiteral("opção desconhecida \"%1\".").arg(problema.opcao);
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("opção desconhecida \"%1\".").arg(parser.positionalArguments().first());
    for (const QCommandLineOption &o : {optUsuario, optCliente, optCompetencia, optPasta})
        if (parser.values(o).contains(QString()))
            return QStringLiteral("falta o valor da opção --%1.").arg(o.names().first());
    pPedido.usuario = parser.value(optUsuario);
    pPedido.cliente = parser.value(optCliente);
    pPedido.competencia = parser.value(optCompetencia);
    pPedido.pasta = parser.value(optPasta);
    pPedido.todos = parser.isSet(optTodos);
    pExtraLigada = parser.isSet(pExtra);
    // The patterns are static, so they are compiled once for the whole process.
    static const QRegularExpression soDigitos(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression periodo(QStringLiteral("^[0-9]{4}/(0[1-9]|1[0-2])$"));
    // The accountant's CNPJ is only required to be digits; only the client's CNPJ goes through
    // CnpjValidoParaTabela.
    if (pPedido.usuario.isEmpty() || !soDigitos.match(pPedido.usuario).hasMatch())
        return QStringLiteral("informe o CNPJ do contador (--usuario), só dígitos.");
    if (pPedido.todos == !pPedido.cliente.isEmpty())
        return QStringLiteral("informe --cliente CNPJ ou --todos.");
    if (!pPedido.cliente.isEmpty() && !Repositorio::CnpjValidoParaTabela(pPedido.cliente))
        return QStringLiteral("CNPJ do cliente inválido.");
    // The month must be 01 to 12 with two digits, so a month of 13 or a month written with one
    // digit is refused.
    if (!periodo.match(pPedido.competencia).hasMatch())
        return QStringLiteral("informe a competência como AAAA/MM (--competencia).");
    return QString();
}

TPreparoPeriodo PrepararPedidoPeriodo(const TPedidoPeriodo &pPedido)
{
    // Settings and login, as the login window does them.
    CarregarImplantacao(ArquivoConfig());
    // The settings are reset before reading, so nothing set earlier in the process survives into
    // this request.
    vgConfig = TConfig();
    try {
        LerConfig();
    } catch (const EErroConfig &e) {
        // A Config.ini error is fatal only without --pasta; with --pasta the TConfig() defaults
        // stay and only the folder is set.
        if (pPedido.pasta.isEmpty()) {
            Erro(e.Mensagem());
            return TPreparoPeriodo::Falha;
        }
    }
    // A relative --pasta is made absolute against the current directory.
    if (!pPedido.pasta.isEmpty()) vgConfig.pathArq = QDir(pPedido.pasta).absolutePath();
    if (vgConfig.pathArq.isEmpty() || !QFileInfo(vgConfig.pathArq).isDir()) {
        Erro(QStringLiteral("Diretório para salvar os arquivos inválido."));
        return TPreparoPeriodo::PastaInvalida;
    }
    // Reached only with an existing folder; Falha here means the login failed, and the reason is
    // already on stderr.
    return EntrarComoContador(pPedido.usuario) ? TPreparoPeriodo::Pronto : TPreparoPeriodo::Falha;
}
