// Statements built from a dataset's current record, the copy of a dataset's structure and rows,
// and the batch operations that use them.
#include "uCopiaRegistro.h"

#include "uConexao.h"
#include "uLiterais.h"

#include <QDate>
#include <QDateTime>

namespace
{

// Display-only, key and mapping fields take no part in the statements.
bool campoIgnorado(const QString &nome)
{
    // Names are upper-cased first, so "id_chave", "MapCampo" or "xxTotal" are skipped just like
    // their upper-case forms.
    const QString u = nome.toUpper();
    return u == QLatin1String("ID_CHAVE") || u == QLatin1String("ID_CHAVEMASTER") ||
           u == QLatin1String("MAPCAMPO") || u.startsWith(QLatin1String("XX"));
}

// The value rule shared by the builders; a null QString stands for NULL.
QString valorCampoRegistro(TCampo campo, bool paraInsert)
{
    const QString v = campo.AsString();
    // Empty or whitespace-only text becomes NULL, so a blank string field is written as Null
    // rather than as ''.
    if (v.trimmed().isEmpty()) return QString();
    const int barras = ContaCaracter(v, QStringLiteral("/"));
    // A date shape is two slashes in at most 10 characters, as in dd/MM/yyyy, or two slashes and
    // two colons in exactly 19 characters, as in dd/MM/yyyy HH:mm:ss.
    const bool formaData = (barras == 2 && v.size() < 11) ||
                           (barras == 2 && ContaCaracter(v, QStringLiteral(":")) == 2 && v.size() == 19);
    // A text with a date shape that neither IsData nor IsDataTime accepts reaches the return below
    // and becomes NULL, not quoted text.
    if (formaData) {
        if (IsData(v)) {
            // An UPDATE keeps the text as typed, only upper-cased; an INSERT renders it again as
            // dd/MM/yyyy, from the field's own date when the field is Date or DateTime, else from
            // the text read with LerDataLocal.
            if (!paraInsert) return QuotedStr(v.toUpper());
            const QDate d = campo.def().tipo == TTipoCampo::Date || campo.def().tipo == TTipoCampo::DateTime
                                ? campo.AsDate()
                                : LerDataLocal(v.trimmed());
            return QuotedStr(d.toString(QStringLiteral("dd/MM/yyyy")));
        }
        // Reached only when IsData rejects the text; a DateTime field gives its own value, and any
        // other field's text is read with LerDataHoraLocal.
        if (IsDataTime(v)) {
            const QDateTime d =
                campo.def().tipo == TTipoCampo::DateTime ? campo.AsDateTime() : LerDataHoraLocal(v.trimmed());
            return QuotedStr(d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        }
        return QString();
    }
    // Text that IsFloat accepts goes through StrToVrSQL before quoting; any other text is quoted
    // after LimpaAspas.
    if (IsFloat(v.trimmed())) return QuotedStr(StrToVrSQL(v));
    return QLatin1Char('\'') + LimpaAspas(v) + QLatin1Char('\'');
}

// name=value list of the update builders; original limits it to the fields that changed.
QString listaUpdate(TDataSet &reg, TDataSet *original)
{
    QString lista;
    for (int i = 0; i < reg.FieldCount(); ++i) {
        const TCampo campo = reg.Field(i);
        const QString nome = campo.nome();
        if (campoIgnorado(nome)) continue;
        // Fields are paired by position, not by name: field i of reg is compared with field i of
        // original, as trimmed text.
        if (original && campo.AsString().trimmed() == original->Field(i).AsString().trimmed()) continue;
        const QString v = valorCampoRegistro(campo, false);
        // NULL is written as the word Null, as in "NOME='X',OBS=Null".
        lista += nome + QLatin1Char('=') + (v.isNull() ? QStringLiteral("Null") : v) + QLatin1Char(',');
    }
    // The trailing comma goes; when every field was skipped the list is empty and the callers
    // return no statement.
    if (lista.endsWith(QLatin1Char(','))) lista.chop(1);
    return lista;
}

} // namespace

QString CopyAsInsert(TConexao &con, TDataSet &vpTabela, const QString &vpNomeTabela)
{
    QString colunas, valores;
    try {
        for (int i = 0; i < vpTabela.FieldCount(); ++i) {
            const TCampo campo = vpTabela.Field(i);
            const QString nome = campo.nome();
            if (campoIgnorado(nome)) continue;
            // A blank field whose name ends in _ID is left out of both lists, not written as Null.
            if (nome.toUpper().endsWith(QLatin1String("_ID")) && campo.AsString().trimmed().isEmpty())
                continue;
            const QString valor = valorCampoRegistro(campo, true);
            colunas += nome + QLatin1Char(',');
            valores += (valor.isNull() ? QStringLiteral("Null") : valor) + QLatin1Char(',');
        }
        colunas.chop(colunas.endsWith(QLatin1Char(',')) ? 1 : 0);
        valores.chop(valores.endsWith(QLatin1Char(',')) ? 1 : 0);
        // Every field was skipped, so there is no INSERT to build.
        if (colunas.isEmpty()) return QString();
        // E.g. A='x' and a blank B give "INSERT INTO T (A,B) values ('x',Null)".
        return QStringLiteral("INSERT INTO ") + vpNomeTabela + QStringLiteral(" (") + colunas +
               QStringLiteral(") values (") + valores + QStringLiteral(")");
    } catch (const std::exception &e) {
        // Failures are reported to the connection and give empty text, the same result as having
        // nothing to write.
        con.TrataMsgException(e, QString());
        return QString();
    }
}

QString CopyAsUpdate(TConexao &con, TDataSet &vpRegAlterado, const QString &vpNomeTabela,
                     const QString &vpCampoID)
{
    if (!vpRegAlterado.Active() || vpRegAlterado.IsEmpty()) return QString();
    try {
        const QString lista = listaUpdate(vpRegAlterado, nullptr);
        // The key value is written after '=' as its plain text, unquoted.
        const QString chave = vpRegAlterado.FieldByName(vpCampoID).AsString();
        if (lista.isEmpty() || chave.isEmpty()) return QString();
        // LimpaSql is applied to the whole statement, key included.
        return LimpaSql(QStringLiteral("UPDATE ") + vpNomeTabela + QStringLiteral(" SET ") + lista +
                        QStringLiteral(" WHERE ") + vpCampoID + QLatin1Char('=') + chave);
    } catch (const std::exception &e) {
        con.TrataMsgException(e, QString());
        return QString();
    }
}

QString CopyAsUpdateMerge(TConexao &con, TDataSet &vpRegAlterado, TDataSet &vpRegOrginal,
                          const QString &vpNomeTabela, const QString &vpCampoID)
{
    // Equal field counts are required because listaUpdate pairs the two records' fields by
    // position.
    if (!vpRegAlterado.Active() || vpRegAlterado.IsEmpty() ||
        vpRegAlterado.FieldCount() != vpRegOrginal.FieldCount())
        return QString();
    try {
        const QString lista = listaUpdate(vpRegAlterado, &vpRegOrginal);
        const QString chave = vpRegAlterado.FieldByName(vpCampoID).AsString();
        if (lista.isEmpty() || chave.isEmpty()) return QString();
        return LimpaSql(QStringLiteral("UPDATE ") + vpNomeTabela + QStringLiteral(" SET ") + lista +
                        QStringLiteral(" WHERE ") + vpCampoID + QLatin1Char('=') + chave);
    } catch (const std::exception &e) {
        con.TrataMsgException(e, QString());
        return QString();
    }
}

QString CopyAsUpOrIns(TConexao &con, TDataSet &vpTabela, const QString &vpNomeTabela,
                      const QString &vpCampoID)
{
    QString chave;
    try {
        // FieldByName throws for an unknown key field; that is reported and no statement is
        // returned.
        chave = vpTabela.FieldByName(vpCampoID).AsString();
    } catch (const std::exception &e) {
        con.TrataMsgException(e, QString());
        return QString();
    }
    // A whitespace-only key counts as none and takes the INSERT branch.
    if (!chave.trimmed().isEmpty())
        return CopyAsUpdate(con, vpTabela, vpNomeTabela, vpCampoID) + QStringLiteral(" RETURNING ") +
               vpCampoID;
    return CopyAsInsert(con, vpTabela, vpNomeTabela) + QStringLiteral(" RETURNING ") + vpCampoID;
}

void ClonarDataSet(TConexao &con, const TDataSet &vpOrigem, TDataSet &vpDestino)
{
    try {
        // The destination is closed and stripped of its fields first, so none of its old fields or
        // rows remain.
        vpDestino.Close();
        vpDestino.ClearFields();
        for (int i = 0; i < vpOrigem.FieldCount(); ++i) {
            const TDefCampo &d = vpOrigem.FieldDef(i);
            // Only name, type and size are copied; a display format set on the origin is not.
            vpDestino.AddField(d.nome, d.tipo, d.tamanho);
        }
        vpDestino.CreateDataSet();
    } catch (const std::exception &e) {
        con.TrataMsgException(e, QString());
    }
}

void TransfereDadosCDS(TConexao &con, TDataSet &vpOrigem, TDataSet &vpDestino)
{
    if (!vpOrigem.Active()) return;
    try {
        // A pending edit or insert in the destination is cancelled, so it is dropped rather than
        // posted.
        if (vpDestino.State() == TEstadoDataSet::Editando || vpDestino.State() == TEstadoDataSet::Inserindo) {
            vpDestino.Cancel();
            vpDestino.EmptyDataSet();
        }
        vpDestino.Close();
        vpDestino.ClearFields();
        ClonarDataSet(con, vpOrigem, vpDestino);
        // First() posts any pending edit of the origin; the loop leaves the origin's cursor one
        // past its last row.
        for (vpOrigem.First(); !vpOrigem.Eof(); vpOrigem.Next()) {
            vpDestino.Append();
            for (int i = 0; i < vpOrigem.FieldCount(); ++i) {
                const TCampo origem = vpOrigem.Field(i);
                // Fields are matched by name, case-insensitively; after the clone every origin
                // field has a destination field of the same type.
                const int j = vpDestino.FieldIndex(origem.nome());
                // SetValue converts through the field type; a failure throws, ends the copy and
                // leaves the rows posted so far.
                if (j >= 0) vpDestino.Field(j).SetValue(origem.Value());
            }
            vpDestino.Post();
        }
    } catch (const std::exception &e) {
        con.TrataMsgException(e, QString());
    }
}

bool ExeSQLCloneCds(TConexao &con, const QString &vpScript, TDataSet &vpCDS)
{
    if (!con.Conectar()) return false;
    TQuery qry(&con);
    qry.SQL = vpScript;
    try {
        con.Trans->StartTransaction();
        // RetornaLinhas decides whether the statement is opened for its rows or only executed.
        if (TConexao::RetornaLinhas(vpScript))
            qry.Open();
        else
            qry.ExecSQL();
        // The rows are copied only after the commit, so a failure while copying does not undo the
        // statement.
        con.Trans->Commit();
    } catch (const std::exception &e) {
        con.TrataMsgException(e, qry.SQL);
        con.ExeSQLQueryRollBack();
        return false;
    }
    TransfereDadosCDS(con, qry.Dados(), vpCDS);
    return true;
}

bool ExeSQL_InsertMulti(TConexao &con, TDataSet &vpCDS, const QString &vpTabela)
{
    // Checked before the transaction starts, so an empty batch leaves none open.
    if (vpCDS.IsEmpty()) return false;
    if (!con.Conectar()) return false;
    TQuery qry(&con);
    try {
        con.Trans->StartTransaction();
        // CopyAsInsert reads the current record, so each record is made current in turn.
        for (vpCDS.First(); !vpCDS.Eof(); vpCDS.Next()) {
            qry.SQL = CopyAsInsert(con, vpCDS, vpTabela);
            qry.ExecSQL();
        }
        // One commit covers every INSERT; an exception from any of them rolls all of them back
        // below.
        con.Trans->Commit();
        return true;
    } catch (const std::exception &e) {
        con.TrataMsgException(e, qry.SQL);
        con.ExeSQLQueryRollBack();
        return false;
    }
}

bool ExeSQL_Update(TConexao &con, TDataSet &vpCDS, TDataSet &vpCDSOrig, const QString &vpTabela,
                   const QString &vpCampo)
{
    if (vpCDS.IsEmpty() || vpCDSOrig.IsEmpty()) return false;
    // The statement is built before connecting, so an unchanged record opens no transaction.
    const QString sql = CopyAsUpdateMerge(con, vpCDS, vpCDSOrig, vpTabela, vpCampo);
    if (sql.trimmed().isEmpty()) return false;
    if (!con.Conectar()) return false;
    TQuery qry(&con);
    qry.SQL = sql;
    try {
        con.Trans->StartTransaction();
        qry.ExecSQL();
        // vpCDS moves inside the transaction, before the commit, so it has moved even when the
        // commit throws.
        vpCDS.Next();
        con.Trans->Commit();
        return true;
    } catch (const std::exception &e) {
        con.TrataMsgException(e, qry.SQL);
        con.ExeSQLQueryRollBack();
        return false;
    }
}
