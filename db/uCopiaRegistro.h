#pragma once
// Statements built from the current record of an in-memory dataset, the copy of a dataset's
// structure and rows, and the batch operations that use them. Failures go to the connection's
// TrataMsgException (Msg and the error log).
#include <QString>

class TConexao;
class TDataSet;

// Statements from the current record (fields named ID_CHAVE, ID_CHAVEMASTER, MAPCAMPO or
// beginning with XX take no part). Empty text when there is nothing to write.
QString CopyAsInsert(TConexao &con, TDataSet &vpTabela, const QString &vpNomeTabela);
QString CopyAsUpdate(TConexao &con, TDataSet &vpRegAlterado, const QString &vpNomeTabela,
                     const QString &vpCampoID);
// Only the fields whose trimmed text differs from the record as first read.
QString CopyAsUpdateMerge(TConexao &con, TDataSet &vpRegAlterado, TDataSet &vpRegOrginal,
                          const QString &vpNomeTabela, const QString &vpCampoID);
// An UPDATE when the key field has a value, else an INSERT; both followed by " RETURNING " + key.
QString CopyAsUpOrIns(TConexao &con, TDataSet &vpTabela, const QString &vpNomeTabela,
                      const QString &vpCampoID);

// vpDestino becomes an empty dataset with vpOrigem's fields.
void ClonarDataSet(TConexao &con, const TDataSet &vpOrigem, TDataSet &vpDestino);
// vpDestino becomes a copy of vpOrigem's fields and rows.
void TransfereDadosCDS(TConexao &con, TDataSet &vpOrigem, TDataSet &vpDestino);

// In the connection's transaction: the statement's rows copied into vpCDS.
bool ExeSQLCloneCds(TConexao &con, const QString &vpScript, TDataSet &vpCDS);
// One INSERT per record of vpCDS, all or none. False for an empty vpCDS.
bool ExeSQL_InsertMulti(TConexao &con, TDataSet &vpCDS, const QString &vpTabela);
// The UPDATE of vpCDS's current record against vpCDSOrig; then vpCDS moves to its next record.
// False when either dataset is empty or nothing changed.
bool ExeSQL_Update(TConexao &con, TDataSet &vpCDS, TDataSet &vpCDSOrig, const QString &vpTabela,
                   const QString &vpCampo);
