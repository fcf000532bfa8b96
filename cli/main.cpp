// zuvo: the command-line tools of Interface Zuvo Contador.
#include "uComandos.h"

#include <QGuiApplication>
#include <QLocale>

#include <algorithm>
#include <cstdio>

// A function-local static, so the list exists when the first TRegistroComando constructor in any
// cmd_*.cpp runs, whatever order the files are initialized in.
std::vector<TComando> &Comandos()
{
    static std::vector<TComando> lista;
    return lista;
}

// Each call writes one line and flushes it, so error and output lines keep their order when both
// streams go to the same terminal or file.
void Erro(const QString &texto)
{
    std::fputs(texto.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void Saida(const QString &texto)
{
    std::fputs(texto.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool LerArgumentos(QCommandLineParser &parser, const QList<QCommandLineOption> &opcoes,
                   const QStringList &argumentos, TErroArgumentos *erro)
{
    // "-matriz" is read as the long option matriz rather than as single-letter flags, which gives
    // the "-x valor" form of the header.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const QCommandLineOption &o : opcoes)
        parser.addOption(o);
    // parse() expects the program name as the first element, so "zuvo" is put before the
    // arguments.
    if (parser.parse(QStringList{QStringLiteral("zuvo")} + argumentos)) return true;

    // The parser's own error text is in English: the problem is found again here, as typed.
    const auto nome = [](const QString &argumento) {
        // Gives the bare option name: "--matriz=a.txt" becomes "matriz", the form used by
        // unknownOptionNames and QCommandLineOption::names.
        QString n = argumento.section(QLatin1Char('='), 0, 0);
        while (n.startsWith(QLatin1Char('-')))
            n.remove(0, 1);
        return n;
    };
    const auto opcao = [&opcoes](const QString &n) -> const QCommandLineOption * {
        for (const QCommandLineOption &o : opcoes)
            if (o.names().contains(n)) return &o;
        return nullptr;
    };
    // unknownOptionNames holds names without dashes; the scan below finds the argument that
    // produced the first one, so it is reported as typed (for example "-x" rather than "--x").
    const QStringList desconhecidas = parser.unknownOptionNames();
    for (const QString &a : argumentos) {
        // After "--" every argument is positional, so none of them can be an option problem.
        if (a == QLatin1String("--")) break;
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) continue;
        const QString n = nome(a);
        if (!desconhecidas.isEmpty()) {
            if (n == desconhecidas.first()) {
                erro->opcao = a.section(QLatin1Char('='), 0, 0);
                return false;
            }
        } else if (a.contains(QLatin1Char('=')) && opcao(n) && opcao(n)->valueName().isEmpty()) {
            erro->opcao = a; // a value given to an option that takes none
            return false;
        }
    }
    // If no typed argument matched the unknown name, it is reported with "--" added.
    if (!desconhecidas.isEmpty()) {
        erro->opcao = QStringLiteral("--") + desconhecidas.first();
        return false;
    }
    // Otherwise the line ends with an option that needs a value.
    erro->opcao = argumentos.isEmpty() ? QString() : argumentos.last();
    erro->semValor = true;
    return false;
}

static void AjudaGeral()
{
    Saida(QStringLiteral("Uso: zuvo COMANDO [opções]\n\nComandos:"));
    // The list is copied so that sorting for display leaves the registry's order untouched.
    auto lista = Comandos();
    std::sort(lista.begin(), lista.end(),
              [](const TComando &a, const TComando &b) { return a.nome < b.nome; });
    for (const TComando &c : lista)
        Saida(QStringLiteral("  %1  %2").arg(c.nome, -16).arg(c.resumo));
    Saida(QStringLiteral("\nUse \"zuvo COMANDO --help\" para as opções de cada comando."));
}

int main(int argc, char **argv)
{
    // The tools draw PDFs but never open a window: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("zuvo"));
    // The default locale becomes Brazilian Portuguese for every QLocale built afterwards without
    // an explicit locale.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    // mid(1) drops the program name.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h") ||
        args.first() == QLatin1String("ajuda")) {
        AjudaGeral();
        // Help is printed in both cases, but a bare "zuvo" is incorrect use and exits with 2,
        // while an explicit help request exits with 0.
        return args.isEmpty() ? 2 : 0;
    }
    const QString nome = args.takeFirst();
    for (const TComando &c : Comandos()) {
        if (c.nome != nome) continue;
        // "--help" or "-h" anywhere after the command name shows the command's help instead of
        // running it, even where it would stand as an option's value.
        if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
            Saida(c.ajuda);
            return 0;
        }
        // The command's return value becomes the process exit code.
        return c.executar(args);
    }
    // Reached only when no registered command has this name.
    Erro(QStringLiteral("zuvo: comando desconhecido \"%1\". Use \"zuvo --help\".").arg(nome));
    return 2;
}
