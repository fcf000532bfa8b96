#include "uCtrCobertura.h"

#include "uRepositorio.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLiterais.h"
#include "sessao/uGlobal.h"

#include <QRegularExpression>

namespace
{

// Bounds of the periods counted, compared byte by byte (the "pattern" operators, as the
// competencia index is built): from the first period up to, not including, the one after the
// last. Without bounds, texts that are not a period ('' or one that does not start with a year)
// stay out: no screen can open them.
const QString kPrimeira = QStringLiteral("0000/01");
const QString kDepoisDaUltima = QStringLiteral("9999/13");

QString proximaCompetencia(const QString &c)
{
    const int ano = c.left(4).toInt(), mes = c.mid(5, 2).toInt();
    return mes >= 12 ? QStringLiteral("%1/01").arg(ano + 1, 4, 10, QLatin1Char('0'))
                     : QStringLiteral("%1/%2")
                           .arg(ano, 4, 10, QLatin1Char('0'))
                           .arg(mes + 1, 2, 10, QLatin1Char('0'));
}

// The rows of one client's table, tagged with the client's position i in the list. n is the
// number of an own-issued document (only a whole number takes part, as in the screen's check).
// Texts are taken in the "C" collation: byte order, the same on every server and the cheapest to
// sort.
QString ramo(int i, const QString &tabela, const QString &periodo)
{
    return QStringLiteral("select %1 as i, substring(competencia from 1 for 7) collate \"C\" as comp, "
                          "data_contador, status, data_emi, modelo collate \"C\" as modelo, "
                          "serie collate \"C\" as serie, "
                          "case when emissao = 'P' and length(numero) between 1 and 18 "
                          "and ltrim(numero, '0123456789') = '' then cast(numero as bigint) end as n "
                          "from %2 where tipo not in ('5', '6', '7') and %3")
        .arg(QString::number(i), tabela, periodo);
}

} // namespace

bool TCtrCobertura::CompetenciaValida(const QString &pCompetencia)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}/(0[1-9]|1[0-2])$"));
    return re.match(pCompetencia).hasMatch();
}

QString TCtrCobertura::SqlClientes(const QString &pCnpjContador)
{
    // Only clients whose document table exists under exactly their CNPJ (a name that differs
    // only in case is another client's table), through the session's search path; and those whose
    // CNPJ cannot name a table, to be reported.
    QString sql = QStringLiteral("select id, cnpj, razao, fantasia, current_setting('work_mem') as work_mem, "
                                 "current_setting('jit', true) as jit from clientes "
                                 "where (cnpj !~ '^[A-Za-z0-9]+$' "
                                 "or to_regclass(quote_ident('arquivos_xml_' || cnpj)) is not null)");
    if (vgConfig.tipoAcesso == TTipoAcesso::tpContador)
        sql += QStringLiteral(" and cnpj_contador = ") + QuotedStr(pCnpjContador);
    return sql + QStringLiteral(" order by razao, cnpj");
}

QString TCtrCobertura::SqlCobertura(const QList<TClienteCobertura> &pClientes,
                                    const TFiltroCobertura &pFiltro)
{
    if (pClientes.isEmpty())
        return QStringLiteral(
            "select 0 as id, ''::varchar as cnpj, ''::varchar as razao, ''::varchar as fantasia, "
            "''::varchar(7) as competencia, 0 as total, 0 as recebidos, 0 as pendentes, 0 as lacunas, "
            "0 as faltantes, "
            "''::varchar as primeiros_faltantes, 0 as canceladas, null::date as ultimo_documento limit 0");
    const QString periodo =
        QStringLiteral("competencia ~>=~ %1 and competencia ~<~ %2")
            .arg(QuotedStr(pFiltro.de.isEmpty() ? kPrimeira : pFiltro.de),
                 QuotedStr(pFiltro.ate.isEmpty() ? kDepoisDaUltima : proximaCompetencia(pFiltro.ate)));
    QStringList ramos, clientes;
    ramos.reserve(pClientes.size());
    clientes.reserve(pClientes.size());
    for (int i = 0; i < pClientes.size(); ++i) {
        const TClienteCobertura &c = pClientes.at(i);
        ramos << ramo(i, QLatin1Char('"') + Repositorio::TabelaCliente(c.cnpj) + QLatin1Char('"'), periodo);
        clientes << QStringLiteral("(%1, %2, %3, %4, %5)")
                        .arg(QString::number(i), QString::number(c.id), QuotedStr(c.cnpj), QuotedStr(c.razao),
                             QuotedStr(c.fantasia));
    }
    // Every table is read by a plain scan and its rows grouped by client, period, model and series
    // in one hashed pass; only the numbers of each group are then sorted, a few hundred at a time,
    // never the whole portfolio at once. p is the number before x in its group; a jump is a number
    // more than one above the one before it (a repeated number is none, the first of a group has
    // none before it), its first missing number is the one after p and it misses x - p - 1
    // numbers.
    return QStringLiteral(
               "select c.id::integer as id, c.cnpj::varchar as cnpj, c.razao::varchar as razao, "
               "c.fantasia::varchar as fantasia, "
               "a.competencia, a.total, a.recebidos, a.pendentes, a.lacunas, a.faltantes, "
               "a.primeiros_faltantes, "
               "a.canceladas, a.ultimo_documento "
               "from (select i, cast(comp as varchar(7)) as competencia, "
               "sum(g.total)::integer as total, sum(g.recebidos)::integer as recebidos, "
               "(sum(g.total) - sum(g.recebidos))::integer as pendentes, "
               "sum(s.lacunas)::integer as lacunas, sum(s.faltantes_n)::integer as faltantes, "
               "coalesce(array_to_string((string_to_array(string_agg(s.faltantes, ',' order by modelo, "
               "serie) "
               "filter (where s.lacunas > 0), ','))[1:10], ','), '')::varchar as primeiros_faltantes, "
               "sum(g.canceladas)::integer as canceladas, max(g.ultimo) as ultimo_documento "
               "from (select i, comp, modelo, serie, count(*) as total, count(data_contador) as recebidos, "
               "count(*) filter (where status = '2') as canceladas, max(data_emi) as ultimo, "
               "array_agg(n) filter (where n is not null) as numeros "
               "from (%1) d group by i, comp, modelo, serie) g "
               "cross join lateral (select count(*) filter (where x - p > 1) as lacunas, "
               "coalesce(sum(x - p - 1) filter (where x - p > 1), 0) as faltantes_n, "
               "array_to_string((array_agg(p + 1 order by x) filter (where x - p > 1))[1:10], ',') as "
               "faltantes "
               "from (select x, lag(x) over (order by x) as p from unnest(g.numeros) as x) u) s "
               "group by i, comp) a "
               "join (values %2) as c(i, id, cnpj, razao, fantasia) on c.i = a.i "
               "order by a.i, a.competencia")
        .arg(ramos.join(QStringLiteral(" union all ")), clientes.join(QStringLiteral(", ")));
}

bool TCtrCobertura::contarEmBlocos(TConexao &pCon, const QList<TClienteCobertura> &pClientes,
                                   const TFiltroCobertura &pFiltro, TDataSet &pLista)
{
    if (pClientes.isEmpty()) return Repositorio::BuscarEmDataSet(pCon, SqlCobertura({}, pFiltro), pLista);
    TDataSet resultado;
    bool comCampos = false;
    const auto juntar = [&](TDataSet &parte) {
        if (!comCampos) {
            resultado.AssumirConteudo(parte);
            comCampos = true;
            return;
        }
        QVariantList valores;
        for (int j = 0; j < parte.RecordCount(); ++j) {
            valores.clear();
            for (int c = 0; c < parte.FieldCount(); ++c)
                valores << parte.ValorEm(j, c);
            resultado.AppendRow(valores);
        }
    };
    const int porBloco = qMax(1, ClientesPorBloco);
    for (qsizetype inicio = 0; inicio < pClientes.size(); inicio += porBloco) {
        const QList<TClienteCobertura> bloco = pClientes.mid(inicio, porBloco);
        TDataSet parte;
        if (pCon.ExeSQLProvider(SqlCobertura(bloco, pFiltro), parte)) {
            juntar(parte);
            continue;
        }
        if (!pCon.Conn->Connected()) return false;
        // A table that cannot be counted (a column missing, say) is its own client's problem: the
        // block is counted again client by client, and only those that fail are left out.
        for (const TClienteCobertura &c : bloco) {
            TDataSet um;
            if (pCon.ExeSQLProvider(SqlCobertura({c}, pFiltro), um))
                juntar(um);
            else if (!pCon.Conn->Connected())
                return false;
            else
                Ignorados << TClienteIgnorado{c.cnpj, c.razao, pCon.Msg};
        }
    }
    if (!comCampos) return Repositorio::BuscarEmDataSet(pCon, SqlCobertura({}, pFiltro), pLista);
    pLista.AssumirConteudo(resultado);
    return true;
}

bool TCtrCobertura::BuscarCobertura(const QString &pCnpjContador, const TFiltroCobertura &pFiltro,
                                    TDataSet &pLista, TConexao *pCon)
{
    LastErro.clear();
    Ignorados.clear();
    for (const QString &p : {pFiltro.de, pFiltro.ate}) {
        if (!p.isEmpty() && !CompetenciaValida(p)) {
            LastErro = QStringLiteral("Competência inválida: \"%1\". Use AAAA/MM.").arg(p);
            return false;
        }
    }
    if (!pFiltro.de.isEmpty() && !pFiltro.ate.isEmpty() && pFiltro.de > pFiltro.ate) {
        LastErro = QStringLiteral("A competência inicial (%1) é posterior à final (%2).")
                       .arg(pFiltro.de, pFiltro.ate);
        return false;
    }
    Repositorio::ConexaoDaChamada con(pCon);
    const auto falha = [&]() {
        LastErro = con->Msg;
        return false;
    };
    if (!con->Conectar()) return falha();
    TDataSet clientes;
    if (!con->ExeSQLProvider(SqlClientes(pCnpjContador), clientes)) return falha();
    clientes.First();
    const QString memoria = Repositorio::TextoCampo(clientes, QStringLiteral("work_mem"));
    const QString jit = Repositorio::TextoCampo(clientes, QStringLiteral("jit"));
    QList<TClienteCobertura> lista;
    for (clientes.First(); !clientes.Eof(); clientes.Next()) {
        TClienteCobertura c{Repositorio::TextoCampo(clientes, QStringLiteral("id")).toInt(),
                            Repositorio::TextoCampo(clientes, QStringLiteral("cnpj")),
                            Repositorio::TextoCampo(clientes, QStringLiteral("razao")),
                            Repositorio::TextoCampo(clientes, QStringLiteral("fantasia"))};
        // Only a CNPJ of letters and digits names a table written into a statement.
        if (Repositorio::CnpjValidoParaTabela(c.cnpj))
            lista << c;
        else
            Ignorados << TClienteIgnorado{c.cnpj, c.razao,
                                          QStringLiteral("CNPJ inválido para uma tabela de documentos")};
    }
    // Compiling the expressions of hundreds of scans costs the server more than running them, and
    // the sort of a large portfolio is best kept in memory: both only for this statement, each
    // change one statement that answers a row (no transaction around it).
    const bool ajustar = !lista.isEmpty() && !memoria.isEmpty();
    const auto ajuste = [&](const QString &mem, const QString &j) {
        return QStringLiteral("select set_config('work_mem', %1, false)").arg(QuotedStr(mem)) +
               (j.isEmpty() ? QString() : QStringLiteral(", set_config('jit', %1, false)").arg(QuotedStr(j)));
    };
    TDataSet ajustes;
    if (ajustar &&
        !con->ExeSQLProvider(
            ajuste(QStringLiteral("64MB"), jit.isEmpty() ? QString() : QStringLiteral("off")), ajustes))
        return falha();
    const bool ok = contarEmBlocos(*con, lista, pFiltro, pLista);
    if (!ok) LastErro = con->Msg;
    // The session goes back to what it was, also after a failure.
    if (ajustar) con->ExeSQLProvider(ajuste(memoria, jit), ajustes);
    return ok;
}
