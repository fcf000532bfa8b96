#pragma once
// Questions to the PostgreSQL server about itself (clock, tables, columns, sizes, sessions, data
// folder), adding a column, and the database backup with the server's dump tool. Every query
// opens the connection first and answers its failure value when it cannot; failures go to the
// connection's TrataMsgException.
#include <QHash>
#include <QString>
#include <QStringList>

class QProcess;
class TConexao;
class TDataSet;

// The server's clock: "dd/mm/yyyy", "hh:mm:ss", "dd/mm/yyyy hh:mm:ss"; empty on failure.
QString getData(TConexao &con);
QString getHora(TConexao &con);
QString getDataHora(TConexao &con);
qint64 getDataBaseOID(TConexao &con, const QString &pDataBase); // 0 on failure
QString getDataBaseSize(TConexao &con, const QString &pDataBase);
qint64 getLinhasTabela(TConexao &con, const QString &pTabela); // -1 on failure or an unsafe name
QString getTableSizeOnDisk(TConexao &con, const QString &pTable);
QString getTableSizeOnDiskNoIndex(TConexao &con, const QString &pTable);
QString getPathDataBase(TConexao &con, const QString &pDataBase = QString());
// Rows into pCds (nothing happens for none): the tables of the connection's schema; the sessions.
void getListTable(TConexao &con, TDataSet *pCds);
void getListUserConnected(TConexao &con, TDataSet *pCds);
// Names compared as stored in the catalog, in any schema but the system ones; false on failure.
bool verificaTabelaExiste(TConexao &con, const QString &pTabela);
bool verificaCampoExiste(TConexao &con, const QString &pCampo, const QString &pTabela);
// Many tables in one statement: pResultado gets, for each of pTabelas that exists (name as
// stored in the catalog), whether it has the column pCampo. False on failure.
bool TabelasComCampo(TConexao &con, const QStringList &pTabelas, const QString &pCampo,
                     QHash<QString, bool> &pResultado);
// ALTER TABLE pTable ADD COLUMN pCol pTipo, with (pSize,pPrecision) for NUMERIC and (pSize) for
// VARCHAR and CHAR. Names, type and sizes that are not plain words or numbers are refused.
bool criarColuna(TConexao &con, const QString &pTable, const QString &pCol, const QString &pTipo,
                 const QString &pSize, const QString &pPrecision);

// Starts the server's dump tool writing backup/DDMMYYYY_hhmmss.bkp under the program folder.
// The process belongs to the connection and runs on after the call; the caller may wait on it.
// Throws std::runtime_error "Failed to execute program. Error Coded" when it cannot start.
QProcess *BackupDataBase(TConexao &con);
// Where BackupDataBase finds the dump tool: the current directory, then the program folder, then
// the search path. Empty when none.
QString ProgramaDump();
