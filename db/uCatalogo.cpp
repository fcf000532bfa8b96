// Questions to the server about itself (clock, tables, columns, sizes, sessions), adding a column
// and starting a database backup with the server's dump tool.
#include "uCatalogo.h"

#include "uConexao.h"
#include "uLiterais.h"

#include "platform/uImplantacao.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <stdexcept>

namespace
{

// Leaves out the server's own schemas. It supplies the WHERE keyword, so each query that uses it
// continues with " AND ...".
const QString kFiltroEsquemas =
    QStringLiteral(" WHERE table_schema NOT IN ('information_schema','pg_catalog')");

// The first row's field campo of a query on a query object of its own; ok false on failure.
QString valorUnico(TConexao &con, const QString &sql, const QString &campo, bool &ok)
{
    // ok stays false unless a row is read, so an empty result and a failure both give empty text
    // with ok false.
    ok = false;
    if (!con.Conectar()) return QString();
    TQuery qry(&con);
    qry.SQL = sql;
    try {
        qry.Open();
        if (qry.IsEmpty()) return QString();
        qry.First();
        ok = true;
        return qry.FieldByName(campo).AsString();
    } catch (const std::exception &e) {
        // The failure is recorded with the statement's text and ExeSQLQueryRollBack is called
        // before the empty result is returned.
        con.TrataMsgException(e, qry.SQL);
        con.ExeSQLQueryRollBack();
        return QString();
    }
}

} // namespace

// now() is the server's clock, not the local machine's, formatted DD/MM/YYYY.
QString getData(TConexao &con)
{
    bool ok;
    return valorUnico(con, QStringLiteral("select to_char(now(), 'DD/MM/YYYY') as data "),
                      QStringLiteral("data"), ok);
}

QString getHora(TConexao &con)
{
    bool ok;
    return valorUnico(con, QStringLiteral("select to_char(now(), 'HH24:MI:SS') as hora "),
                      QStringLiteral("hora"), ok);
}

QString getDataHora(TConexao &con)
{
    bool ok;
    return valorUnico(con, QStringLiteral("select to_char(now(), 'DD/MM/YYYY HH24:MI:SS') as data_hora "),
                      QStringLiteral("data_hora"), ok);
}

// The name is quoted with QuotedStr; 0 is returned when no database has that name or the query
// fails.
qint64 getDataBaseOID(TConexao &con, const QString &pDataBase)
{
    bool ok;
    const QString v =
        valorUnico(con, QStringLiteral("SELECT oid from pg_database where datname = ") + QuotedStr(pDataBase),
                   QStringLiteral("oid"), ok);
    return ok ? v.toLongLong() : 0;
}

QString getDataBaseSize(TConexao &con, const QString &pDataBase)
{
    bool ok;
    return valorUnico(con,
                      QStringLiteral("select pg_size_pretty(pg_database_size(") + QuotedStr(pDataBase) +
                          QStringLiteral("))"),
                      QStringLiteral("pg_size_pretty"), ok);
}

// -1 marks failure, which keeps it apart from the 0 rows of an empty table.
qint64 getLinhasTabela(TConexao &con, const QString &pTabela)
{
    if (!con.Conectar()) return -1;
    // The name goes into the statement unquoted: only a plain identifier is accepted.
    if (!IdentificadorValido(pTabela)) {
        // The reason goes into con.Msg, where the other failures of this connection leave theirs.
        con.Msg = QStringLiteral("Nome de tabela inválido: ") + pTabela;
        return -1;
    }
    bool ok;
    const QString v = valorUnico(con, QStringLiteral("SELECT count(*) as linhas FROM ") + pTabela,
                                 QStringLiteral("linhas"), ok);
    return ok ? v.toLongLong() : -1;
}

// pg_total_relation_size counts indexes and TOAST data as well, while the next function's
// pg_relation_size counts only the table's main data.
QString getTableSizeOnDisk(TConexao &con, const QString &pTable)
{
    bool ok;
    return valorUnico(con,
                      QStringLiteral("SELECT pg_size_pretty(pg_total_relation_size(") + QuotedStr(pTable) +
                          QStringLiteral("))"),
                      QStringLiteral("pg_size_pretty"), ok);
}

QString getTableSizeOnDiskNoIndex(TConexao &con, const QString &pTable)
{
    bool ok;
    return valorUnico(con,
                      QStringLiteral("SELECT pg_size_pretty(pg_relation_size(") + QuotedStr(pTable) +
                          QStringLiteral("))"),
                      QStringLiteral("pg_size_pretty"), ok);
}

// pDataBase is not used: data_directory is a setting of the whole server, and SHOW names its
// column after the setting.
QString getPathDataBase(TConexao &con, const QString &pDataBase)
{
    Q_UNUSED(pDataBase);
    bool ok;
    return valorUnico(con, QStringLiteral("SHOW data_directory"), QStringLiteral("data_directory"), ok);
}

// With a null pCds or no connection, the function returns and pCds is left untouched.
void getListTable(TConexao &con, TDataSet *pCds)
{
    if (!pCds || !con.Conectar()) return;
    // Only tables of the connection's own schema are listed, in name order.
    con.ExeSQLProvider(QStringLiteral(" SELECT table_name FROM information_schema.tables ") +
                           kFiltroEsquemas + QStringLiteral(" AND table_schema IN(") + QuotedStr(con.Schema) +
                           QStringLiteral(")") + QStringLiteral(" order by table_name"),
                       *pCds);
}

// One row per server session listed by pg_stat_activity; client_addr is cast so the address
// arrives as text.
void getListUserConnected(TConexao &con, TDataSet *pCds)
{
    if (!pCds || !con.Conectar()) return;
    con.ExeSQLProvider(
        QStringLiteral(" SELECT datname as database, usename as usuario, (cast (client_addr as "
                       "varchar(30)) ) as ip, client_port as porta  FROM pg_stat_activity "),
        *pCds);
}

// Looks in every schema except the system ones, not only con.Schema as getListTable does.
bool verificaTabelaExiste(TConexao &con, const QString &pTabela)
{
    if (!con.Conectar()) return false;
    TDataSet ds;
    if (!con.ExeSQLProvider(QStringLiteral(" SELECT table_name FROM information_schema.tables ") +
                                kFiltroEsquemas + QStringLiteral(" AND table_name = ") + QuotedStr(pTabela),
                            ds))
        return false;
    return ds.RecordCount() > 0;
}

bool TabelasComCampo(TConexao &con, const QStringList &pTabelas, const QString &pCampo,
                     QHash<QString, bool> &pResultado)
{
    // The result is cleared first; tables with no row in the answer, including names filtered out
    // below, stay absent, so value() gives false for them.
    pResultado.clear();
    if (pTabelas.isEmpty()) return true;
    if (!con.Conectar()) return false;
    // The names go in as one quoted array literal; a name with anything but letters, digits and
    // "_" names no table of this system and is left out.
    static const QRegularExpression nome(QStringLiteral("^[A-Za-z0-9_]+$"));
    QStringList nomes;
    for (const QString &t : pTabelas)
        if (nome.match(t).hasMatch()) nomes << t;
    if (nomes.isEmpty()) return true;
    TDataSet ds;
    if (!con.ExeSQLProvider(
            QStringLiteral(" SELECT t.table_name, (SELECT count(*) FROM information_schema.columns c "
                           "WHERE c.table_schema = t.table_schema AND c.table_name = t.table_name AND "
                           "c.column_name = ") +
                QuotedStr(pCampo) + QStringLiteral(") FROM information_schema.tables t") + kFiltroEsquemas +
                QStringLiteral(" AND table_name = any(") +
                QuotedStr(QLatin1Char('{') + nomes.join(QLatin1Char(',')) + QLatin1Char('}')) +
                QStringLiteral("::text[])"),
            ds))
        return false;
    // The same table name can exist in more than one schema; OR-ing keeps true if any of them has
    // the column, so a table lacking it in one schema and having it in another gives true.
    for (int i = 0; i < ds.RecordCount(); ++i) {
        const QString tabela = ds.ValorEm(i, 0).toString();
        pResultado[tabela] = pResultado.value(tabela) || ds.ValorEm(i, 1).toLongLong() > 0;
    }
    return true;
}

bool verificaCampoExiste(TConexao &con, const QString &pCampo, const QString &pTabela)
{
    if (!con.Conectar()) return false;
    TDataSet ds;
    if (!con.ExeSQLProvider(QStringLiteral(" SELECT column_name FROM information_schema.columns ") +
                                kFiltroEsquemas + QStringLiteral(" AND table_name = ") + QuotedStr(pTabela) +
                                QStringLiteral(" and column_name = ") + QuotedStr(pCampo),
                            ds))
        return false;
    return ds.RecordCount() > 0;
}

// NUMERIC takes size and precision, so "numeric", "15", "2" becomes "numeric(15,2)". VARCHAR and
// CHAR take only a size. Any other type is written as given, and pSize and pPrecision are ignored.
bool criarColuna(TConexao &con, const QString &pTable, const QString &pCol, const QString &pTipo,
                 const QString &pSize, const QString &pPrecision)
{
    if (!con.Conectar()) return false;
    static const QRegularExpression tipoValido(QStringLiteral("^[A-Za-z][A-Za-z0-9_ ]*$"));
    static const QRegularExpression numero(QStringLiteral("^[0-9]+$"));
    // The type is compared case-insensitively but written into the statement as given.
    const QString tipo = pTipo.toUpper();
    QString t = pTipo;
    bool ok = IdentificadorValido(pTable) && IdentificadorValido(pCol) && tipoValido.match(pTipo).hasMatch();
    if (tipo == QLatin1String("NUMERIC")) {
        ok = ok && numero.match(pSize).hasMatch() && numero.match(pPrecision).hasMatch();
        t = pTipo + QLatin1Char('(') + pSize + QLatin1Char(',') + pPrecision + QLatin1Char(')');
    } else if (tipo == QLatin1String("VARCHAR") || tipo == QLatin1String("CHAR")) {
        ok = ok && numero.match(pSize).hasMatch();
        t = pTipo + QLatin1Char('(') + pSize + QLatin1Char(')');
    }
    // Names and type are written unquoted into the statement: anything but plain words is refused.
    if (!ok) {
        con.Msg = QStringLiteral("Tabela, coluna ou tipo inválido para criar a coluna.");
        return false;
    }
    return con.ExeSQLQuery(QStringLiteral(" ALTER TABLE ") + pTable + QStringLiteral(" ADD COLUMN  ") + pCol +
                           QLatin1Char(' ') + t);
}

// The current directory is searched first and then the program's folder; without a copy in either,
// the system PATH is searched, and the result is empty if nothing is found.
QString ProgramaDump()
{
    // The tool shipped beside the program wins over whatever the system has installed.
    const QString nome = QStringLiteral("pg_dump");
    const QString local = QStandardPaths::findExecutable(nome, {QDir::currentPath(), PastaPrograma()});
    return local.isEmpty() ? QStandardPaths::findExecutable(nome) : local;
}

// The process is only started, not waited for. It is parented to con, so Qt deletes it with the
// connection if the caller does not. The file is "backup/ddMMyyyy_HHmmss.bkp" under the program's
// folder, named after the local time to the second.
QProcess *BackupDataBase(TConexao &con)
{
    if (!con.Conectar()) return nullptr;
    QDir pasta(PastaPrograma());
    // Creates the backup subfolder when it does not exist yet.
    pasta.mkpath(QStringLiteral("backup"));
    const QString arquivo = QDir::toNativeSeparators(pasta.filePath(
        QStringLiteral("backup/") + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyy_HHmmss")) +
        QStringLiteral(".bkp")));
    const QString programa = ProgramaDump();

    auto *proc = new QProcess(&con);
    proc->setProgram(programa);
    // -v makes pg_dump verbose, and the custom format is pg_dump's compressed archive format.
    proc->setArguments({QStringLiteral("-v"), QStringLiteral("--host"), con.HostName,
                        QStringLiteral("--port"), con.Port, QStringLiteral("--username"), con.UserName,
                        QStringLiteral("--format"), QStringLiteral("custom"), QStringLiteral("--file"),
                        arquivo, QStringLiteral("NewOrvo")});
    // The password travels in the child's own environment, never on its command line.
    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    // pg_dump, like other libpq clients, reads PGPASSWORD from its environment.
    if (!con.Password.isEmpty()) amb.insert(QStringLiteral("PGPASSWORD"), con.Password);
    proc->setProcessEnvironment(amb);
    // Nothing shown: the tool's progress text is dropped.
    proc->setStandardOutputFile(QProcess::nullDevice());
    proc->setStandardErrorFile(QProcess::nullDevice());
    // The comma operator calls start() and then tests waitForStarted(); with an empty program path
    // start() is never called. On failure the process is deleted before the throw, so nothing
    // stays parented to con.
    if (programa.isEmpty() || (proc->start(), !proc->waitForStarted())) {
        delete proc;
        throw std::runtime_error("Failed to execute program. Error Coded");
    }
    return proc;
}
