// zuvo cobertura: the coverage of the accountant's portfolio (documents, received, pending,
// numbering gaps, cancelled and the last document of each client and period), as one JSON object.
#include "uComandos.h"
#include "uLoginCli.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "platform/uImplantacao.h"
#include "repository/uCtrCobertura.h"
#include "sessao/uConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

namespace
{

// Usage line, shown by Uso after every refusal and also used as the start of the help text in
// registro, so both always show the same syntax.
const QString kUso =
    QStringLiteral("Uso: zuvo cobertura --usuario CNPJ_DO_CONTADOR [--de AAAA/MM] [--ate AAAA/MM]");

// Every argument refusal in Cobertura returns through here. It reports the problem with the
// command prefix, repeats the usage, and returns 2, the exit code the help text gives for invalid
// options.
int Uso(const QString &problema)
{
    Erro(QStringLiteral("zuvo cobertura: %1").arg(problema));
    Erro(kUso);
    return 2;
}

// Builds one JSON object from the row the dataset cursor is on, so the caller must position the
// cursor first; Cobertura does this with its First/Eof/Next loop.
QJsonObject Linha(TDataSet &ds)
{
    const auto texto = [&ds](const char *campo) { return ds.FieldByName(QLatin1String(campo)).AsString(); };
    // Integer counts are widened to qint64 so that the JSON value keeps the full integer.
    const auto inteiro = [&ds](const char *campo) {
        return qint64(ds.FieldByName(QLatin1String(campo)).AsInteger());
    };
    // primeiros_faltantes arrives as one comma-separated text. SkipEmptyParts makes an empty field
    // give an empty array instead of a zero. For example, "12,15," becomes [12, 15].
    QJsonArray faltantes;
    for (const QString &n : texto("primeiros_faltantes").split(QLatin1Char(','), Qt::SkipEmptyParts))
        faltantes.append(n.toLongLong());
    // When the date is not valid, the key holds JSON null rather than an empty string.
    const QDate ultimo = ds.FieldByName(QStringLiteral("ultimo_documento")).AsDate();
    return QJsonObject{
        {QStringLiteral("cnpj"), texto("cnpj")},
        {QStringLiteral("razao"), texto("razao")},
        {QStringLiteral("competencia"), texto("competencia")},
        {QStringLiteral("total"), inteiro("total")},
        {QStringLiteral("recebidos"), inteiro("recebidos")},
        {QStringLiteral("pendentes"), inteiro("pendentes")},
        {QStringLiteral("lacunas"), inteiro("lacunas")},
        {QStringLiteral("faltantes"), inteiro("faltantes")},
        {QStringLiteral("primeiros_faltantes"), faltantes},
        {QStringLiteral("canceladas"), inteiro("canceladas")},
        {QStringLiteral("ultimo_documento"),
         ultimo.isValid() ? QJsonValue(ultimo.toString(QStringLiteral("dd/MM/yyyy"))) : QJsonValue()},
    };
}

// Every argument check comes before configuration, login and connection. A refused call therefore
// exits with 2 without contacting the server.
int Cobertura(const QStringList &argumentos)
{
    // The password option is refused on the raw arguments, before parsing. The help text says the
    // password comes from ZUVO_SENHA or the terminal instead.
    if (TemOpcaoSenha(argumentos))
        return Uso(QStringLiteral("a senha não é aceita na linha de comando; use ZUVO_SENHA ou digite-a."));
    const QCommandLineOption optUsuario(QStringLiteral("usuario"), QStringLiteral("CNPJ do contador (login)"),
                                        QStringLiteral("CNPJ"));
    const QCommandLineOption optDe(QStringLiteral("de"), QStringLiteral("primeira competência"),
                                   QStringLiteral("AAAA/MM"));
    const QCommandLineOption optAte(QStringLiteral("ate"), QStringLiteral("última competência"),
                                    QStringLiteral("AAAA/MM"));
    QCommandLineParser parser;
    TErroArgumentos problema;
    // LerArgumentos reports which option failed. semValor tells an option given without its value
    // apart from an unknown option.
    if (!LerArgumentos(parser, {optUsuario, optDe, optAte}, argumentos, &problema)) {
        if (problema.semValor) return Uso(QStringLiteral("falta o valor da opção %1.").arg(problema.opcao));
        return Uso(QStringLiteral("opção desconhecida \"%1\".").arg(problema.opcao));
    }
    // The command takes no positional arguments, so any leftover word is reported as an unknown
    // option.
    if (!parser.positionalArguments().isEmpty())
        return Uso(QStringLiteral("opção desconhecida \"%1\".").arg(parser.positionalArguments().first()));
    // An option given with an empty value, such as --de "", appears as an empty string in values()
    // and is refused here. From this point an empty value means only that the option was not
    // given.
    for (const QCommandLineOption &o : {optUsuario, optDe, optAte})
        if (parser.values(o).contains(QString()))
            return Uso(QStringLiteral("falta o valor da opção --%1.").arg(o.names().first()));
    // An empty de or ate means the bound was not given; the help text says it then defaults to the
    // first or last period with documents.
    TFiltroCobertura filtro;
    const QString usuario = parser.value(optUsuario);
    filtro.de = parser.value(optDe);
    filtro.ate = parser.value(optAte);
    // The regex is static, so it is built once. It accepts only digits, which rejects a CNPJ typed
    // with dots, slashes or dashes.
    static const QRegularExpression soDigitos(QStringLiteral("^[0-9]+$"));
    if (usuario.isEmpty() || !soDigitos.match(usuario).hasMatch())
        return Uso(QStringLiteral("informe o CNPJ do contador (--usuario), só dígitos."));
    // Each bound is validated only when it was given.
    for (const QString &p : {filtro.de, filtro.ate})
        if (!p.isEmpty() && !TCtrCobertura::CompetenciaValida(p))
            return Uso(QStringLiteral("competência inválida \"%1\"; use AAAA/MM.").arg(p));
    // This compares the periods as text. That orders AAAA/MM correctly: the four-digit year
    // decides first, then the two-digit month.
    if (!filtro.de.isEmpty() && !filtro.ate.isEmpty() && filtro.de > filtro.ate)
        return Uso(QStringLiteral("a competência de --de vem depois da de --ate."));

    // Configuration is loaded before login because login and the connection below come after it. A
    // failed login gives exit 1, as the help text states.
    CarregarImplantacao(ArquivoConfig());
    if (!EntrarComoContador(usuario)) return 1;

    TConexao con;
    if (!con.Conectar()) {
        Erro(con.Msg);
        return 1;
    }
    // Status messages go through Erro. The JSON document written at the end is the only thing put
    // on stdout.
    Erro(QStringLiteral("zuvo cobertura: contando os documentos dos clientes..."));
    TCtrCobertura ctr;
    TDataSet lista;
    // BuscarCobertura fills lista with the rows and ctr.Ignorados with the clients it could not
    // count. A query failure gives exit 1.
    if (!ctr.BuscarCobertura(usuario, filtro, lista, &con)) {
        Erro(QStringLiteral("zuvo cobertura: ") + ctr.LastErro);
        return 1;
    }
    QJsonArray linhas;
    for (lista.First(); !lista.Eof(); lista.Next())
        linhas.append(Linha(lista));
    QJsonArray ignorados;
    // std::as_const keeps the range-for from detaching the Qt container. Each ignored client goes
    // both into the JSON and into a message.
    for (const TClienteIgnorado &c : std::as_const(ctr.Ignorados)) {
        ignorados.append(QJsonObject{{QStringLiteral("cnpj"), c.cnpj},
                                     {QStringLiteral("razao"), c.razao},
                                     {QStringLiteral("motivo"), c.motivo}});
        Erro(QStringLiteral("zuvo cobertura: cliente %1 (%2) ignorado: %3").arg(c.cnpj, c.razao, c.motivo));
    }
    // The count is of rows, one per client and period, not of clients.
    Erro(QStringLiteral("zuvo cobertura: %1 linha(s).").arg(linhas.size()));
    // The document is written with fputs and flushed before returning 0. Ignored clients do not
    // change the exit code.
    std::fputs(QJsonDocument(
                   QJsonObject{{QStringLiteral("linhas"), linhas}, {QStringLiteral("ignorados"), ignorados}})
                   .toJson(QJsonDocument::Indented)
                   .constData(),
               stdout);
    std::fflush(stdout);
    return 0;
}

// Built at namespace scope, so the command is registered during static initialization. Its help
// text is kUso followed by the option list.
const TRegistroComando registro(
    {QStringLiteral("cobertura"),
     QStringLiteral("cobertura da carteira: documentos, pendentes e lacunas por cliente e competência"),
     kUso + QStringLiteral("\n\n"
                           "  --usuario CNPJ     CNPJ do contador (login)\n"
                           "  --de AAAA/MM       primeira competência (padrão: a primeira com documentos)\n"
                           "  --ate AAAA/MM      última competência (padrão: a última com documentos)\n\n"
                           "Uma linha por cliente do contador e competência com documentos no servidor:\n"
                           "total, recebidos, pendentes, lacunas da numeração própria (e os primeiros\n"
                           "números faltantes), canceladas e a data do último documento, em JSON;\n"
                           "em \"ignorados\", os clientes que não puderam ser contados e por quê.\n"
                           "A senha vem da variável ZUVO_SENHA ou é pedida no terminal, sem eco.\n"
                           "Saída 0 com a lista; 1 quando o login ou a consulta falha; 2 para opções "
                           "inválidas."),
     &Cobertura});

} // namespace
