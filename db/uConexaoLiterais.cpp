// SQL literal helpers and the statements built from a dataset's current record.
#include "uConexao.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <functional>
#include <limits>

namespace
{

// Treated as "no date": IsData rejects it, and IsDataTime rejects it at midnight, so a date-shaped
// field holding it is sent as Null by valorCampoRegistro.
const QDate kDataVazia(1800, 1, 1);

// Date, or date and time, in the local day/month/year form.
QDate lerData(const QString &t)
{
    // The four-digit form is tried first; only a text it rejects falls to the two-digit year.
    for (const char *f : {"d/M/yyyy", "d/M/yy"}) {
        QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid()) {
            // QDate reads yy as 19yy; adding 100 years times (current century minus 19) moves it
            // into the current century, so while the current year is 20xx a yy of 24 becomes 2024
            // instead of 1924.
            if (QLatin1String(f) == QLatin1String("d/M/yy"))
                d = d.addYears(100 * ((QDate::currentDate().year() / 100) - 19));
            return d;
        }
    }
    return QDate();
}

QDateTime lerDataHora(const QString &t)
{
    // Seconds are optional, minutes are not; a text with only the date fails both forms and gives
    // an invalid value.
    for (const char *f : {"d/M/yyyy H:m:s", "d/M/yyyy H:m"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(f));
        if (d.isValid()) return d;
    }
    return QDateTime();
}

// Display-only, key and mapping fields take no part in the statements.
bool campoIgnorado(const QString &nome)
{
    // Compared upper-cased, so id_chave and Id_Chave are skipped too, as is any name that begins
    // with xx in any case.
    const QString u = nome.toUpper();
    return u == QLatin1String("ID_CHAVE") || u == QLatin1String("ID_CHAVEMASTER") ||
           u == QLatin1String("MAPCAMPO") || u.startsWith(QLatin1String("XX"));
}

} // namespace

// Single quotes are doubled inside the literal, so it's becomes 'it''s'; an empty text gives ''.
QString TConexao::QuotedStr(const QString &s)
{
    QString r = s;
    r.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

QString TConexao::Buscar_Trocar(const QString &Texto, const QString &Buscar, const QString &Trocar)
{
    // An empty search text would match at every position, so the text comes back unchanged.
    if (Buscar.isEmpty()) return Texto;
    QString r = Texto;
    // A replacement that holds the searched text would never end: one pass then.
    if (Trocar.contains(Buscar)) return r.replace(Buscar, Trocar);
    // Replaces until no occurrence is left, including ones the replacement itself forms: Buscar
    // "aa" and Trocar "a" turn "aaaa" into "aaa", then "aa", then "a", where one pass would give
    // "aa".
    int i;
    while ((i = r.indexOf(Buscar)) >= 0)
        r.replace(i, Buscar.size(), Trocar);
    return r;
}

int TConexao::ContaCaracter(const QString &Texto, const QString &caracter)
{
    // Only the first character of caracter is counted: ("1/2/3", "/") gives 2, and ("a//b", "//")
    // gives 2 as well.
    if (caracter.isEmpty()) return 0;
    return int(Texto.count(caracter.at(0)));
}

// Trims, then turns every single quote into a double quote, so the result can sit between single
// quotes without escaping: it's becomes it"s.
QString TConexao::LimpaAspas(const QString &vpTexto)
{
    QString r = vpTexto.trimmed();
    r.replace(QLatin1Char('\''), QLatin1Char('"'));
    return r.trimmed();
}

// Strips every dot, every R and every dollar sign anywhere in the text, so "R$ 1.234,56" becomes
// "1234,56"; a text left empty becomes "0,00".
QString TConexao::LimpaPonto(const QString &Texto)
{
    QString r = Texto.trimmed();
    r.remove(QLatin1Char('.'));
    r.remove(QLatin1Char('R'));
    r.remove(QLatin1Char('$'));
    r = r.trimmed();
    return r.isEmpty() ? QStringLiteral("0,00") : r;
}

// The text from LimpaPonto with its comma turned into a decimal point: "R$ 1.234,56" gives
// "1234.56", and an empty text gives "0.00".
QString TConexao::StrToVrSQL(const QString &vpString)
{
    QString r = LimpaPonto(vpString.trimmed());
    r.replace(QLatin1Char(','), QLatin1Char('.'));
    return r;
}

// Rewrites backticks and acute accents as double quotes and turns quoted empty values next to
// commas into Null, in this order: "('',2,'')" becomes "(Null,2,'')" at the "''," step and
// "(Null,2,Null)" at the "'')" step.
QString TConexao::LimpaSql(const QString &vpSql)
{
    QString r = vpSql;
    r = Buscar_Trocar(r, QStringLiteral("`"), QStringLiteral("\""));
    r = Buscar_Trocar(r, QStringLiteral("´"), QStringLiteral("\""));
    r = Buscar_Trocar(r, QStringLiteral("'Null,"), QStringLiteral("Null,"));
    r = Buscar_Trocar(r, QStringLiteral("'',"), QStringLiteral("Null,"));
    r = Buscar_Trocar(r, QStringLiteral("'')"), QStringLiteral("Null)"));
    r = Buscar_Trocar(r, QStringLiteral(",''"), QStringLiteral(",Null"));
    r = Buscar_Trocar(r, QStringLiteral(",'',"), QStringLiteral(",Null,"));
    return r;
}

// The trimmed text is parsed as a base-10 int; text outside the int range fails, and the value
// -9999999 is rejected as well.
bool TConexao::IsInteger(const QString &Texto)
{
    bool ok = false;
    const int v = Texto.trimmed().toInt(&ok);
    return ok && v != -9999999;
}

// Parsed with the default locale's decimal separator; any group separator makes the text fail, as
// do infinities, NaN and the value -99999.
bool TConexao::IsFloat(const QString &vpString)
{
    QLocale local;
    local.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = local.toDouble(vpString.trimmed(), &ok);
    return ok && std::isfinite(v) && v != -99999.0;
}

// True only for a text that lerData reads in one of its day/month/year forms and that is not
// kDataVazia; an empty or blank text is false.
bool TConexao::IsData(const QString &vpDataTexto)
{
    const QString t = vpDataTexto.trimmed();
    if (t.isEmpty()) return false;
    const QDate d = lerData(t);
    return d.isValid() && d != kDataVazia;
}

bool TConexao::IsDataTime(const QString &vpDataTexto)
{
    const QString t = vpDataTexto.trimmed();
    if (t.isEmpty()) return false;
    // A plain date counts as a date-time, so a date-only text returns true here.
    if (IsData(t)) return true;
    // Otherwise only a text with exactly two slashes, two colons and fewer than 20 characters is
    // parsed; the full dd/MM/yyyy HH:mm:ss form, at 19, fits.
    if (ContaCaracter(t, QStringLiteral("/")) == 2 && ContaCaracter(t, QStringLiteral(":")) == 2 &&
        t.size() < 20) {
        const QDateTime d = lerDataHora(t);
        return d.isValid() && d != QDateTime(kDataVazia, QTime(0, 0));
    }
    return false;
}

// The value rule shared by the builders; a null QString stands for NULL.
QString TConexao::valorCampoRegistro(TCampo campo, bool paraInsert)
{
    const QString v = campo.AsString();
    if (v.trimmed().isEmpty()) return QString();
    const int barras = ContaCaracter(v, QStringLiteral("/"));
    // A value is date-shaped when it has two slashes and at most 10 characters (dd/MM/yyyy), or
    // two slashes, two colons and exactly 19 characters (dd/MM/yyyy HH:mm:ss).
    const bool formaData = (barras == 2 && v.size() < 11) ||
                           (barras == 2 && ContaCaracter(v, QStringLiteral(":")) == 2 && v.size() == 19);
    if (formaData) {
        if (IsData(v)) {
            // For updates the text itself is quoted, upper-cased. Inserts rewrite it as
            // dd/MM/yyyy, from the field's own date when it is a date field and from the parsed
            // text otherwise, so d/M/yyyy input comes out zero-padded.
            if (!paraInsert) return QuotedStr(v.toUpper());
            const QDate d = campo.def().tipo == TTipoCampo::Date || campo.def().tipo == TTipoCampo::DateTime
                                ? campo.AsDate()
                                : lerData(v.trimmed());
            return QuotedStr(d.toString(QStringLiteral("dd/MM/yyyy")));
        }
        // Reached only for a date-shaped text that is not a plain date; the time is kept to the
        // second.
        if (IsDataTime(v)) {
            const QDateTime d =
                campo.def().tipo == TTipoCampo::DateTime ? campo.AsDateTime() : lerDataHora(v.trimmed());
            return QuotedStr(d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        }
        // A date-shaped text that neither reader accepts is sent as Null instead of as text.
        return QString();
    }
    // Numbers go through StrToVrSQL and stay quoted, so "12,50" is sent as '12.50' when the locale
    // reads it as a number.
    if (IsFloat(v.trimmed())) return QuotedStr(StrToVrSQL(v));
    // Any other text is trimmed and has its single quotes turned into double quotes before it is
    // quoted.
    return QLatin1Char('\'') + LimpaAspas(v) + QLatin1Char('\'');
}

// Builds INSERT INTO table (cols) values (vals) from the current record only. Ignored fields never
// appear. An empty string comes back when no column is left, or when an exception is caught, after
// TrataMsgException has set Msg.
QString TConexao::CopyAsInsert(TDataSet &vpTabela, const QString &vpNomeTabela)
{
    QString colunas, valores;
    try {
        for (int i = 0; i < vpTabela.FieldCount(); ++i) {
            const TCampo campo = vpTabela.Field(i);
            const QString nome = campo.nome();
            if (campoIgnorado(nome)) continue;
            // An empty field whose name ends in _ID is left out of the column list altogether
            // rather than sent as Null, so the column gets whatever the table gives it.
            if (nome.toUpper().endsWith(QLatin1String("_ID")) && campo.AsString().trimmed().isEmpty())
                continue;
            const QString valor = valorCampoRegistro(campo, true);
            colunas += nome + QLatin1Char(',');
            valores += (valor.isNull() ? QStringLiteral("Null") : valor) + QLatin1Char(',');
        }
        // Drops the trailing comma the loop leaves; both lists end with one exactly when at least
        // one column was added.
        colunas.chop(colunas.endsWith(QLatin1Char(',')) ? 1 : 0);
        valores.chop(valores.endsWith(QLatin1Char(',')) ? 1 : 0);
        if (colunas.isEmpty()) return QString();
        return QStringLiteral("INSERT INTO ") + vpNomeTabela + QStringLiteral(" (") + colunas +
               QStringLiteral(") values (") + valores + QStringLiteral(")");
    } catch (const std::exception &e) {
        TrataMsgException(e, QString());
        return QString();
    }
}

namespace
{

// name=value list of the update builders; pOriginal limits it to the fields that changed.
QString listaUpdate(TConexao &con, TDataSet &reg, TDataSet *original,
                    const std::function<QString(TCampo)> &valor)
{
    QString lista;
    for (int i = 0; i < reg.FieldCount(); ++i) {
        const TCampo campo = reg.Field(i);
        const QString nome = campo.nome();
        if (campoIgnorado(nome)) continue;
        // Fields are paired by position, not by name, and compared as trimmed text; an unchanged
        // field is left out of the SET list.
        if (original && campo.AsString().trimmed() == original->Field(i).AsString().trimmed()) continue;
        const QString v = valor(campo);
        lista += nome + QLatin1Char('=') + (v.isNull() ? QStringLiteral("Null") : v) + QLatin1Char(',');
    }
    Q_UNUSED(con);
    if (lista.endsWith(QLatin1Char(','))) lista.chop(1);
    return lista;
}

} // namespace

QString TConexao::CopyAsUpdate(TDataSet &vpRegAlterado, const QString &vpNomeTabela, const QString &vpCampoID)
{
    // Works on the current record. An inactive or empty dataset, a record with no listed field, or
    // an empty key value gives an empty string.
    if (!vpRegAlterado.Active() || vpRegAlterado.IsEmpty()) return QString();
    try {
        const QString lista = listaUpdate(*this, vpRegAlterado, nullptr,
                                          [this](TCampo c) { return valorCampoRegistro(c, false); });
        // The key value is written as it stands, unquoted: with vpCampoID id holding 42 the
        // statement ends with WHERE id=42.
        const QString chave = vpRegAlterado.FieldByName(vpCampoID).AsString();
        if (lista.isEmpty() || chave.isEmpty()) return QString();
        return LimpaSql(QStringLiteral("UPDATE ") + vpNomeTabela + QStringLiteral(" SET ") + lista +
                        QStringLiteral(" WHERE ") + vpCampoID + QLatin1Char('=') + chave);
    } catch (const std::exception &e) {
        TrataMsgException(e, QString());
        return QString();
    }
}

QString TConexao::CopyAsUpdateMerge(TDataSet &vpRegAlterado, TDataSet &vpRegOrginal,
                                    const QString &vpNomeTabela, const QString &vpCampoID)
{
    // The field counts must match because listaUpdate pairs the two records field by field by
    // index.
    if (!vpRegAlterado.Active() || vpRegAlterado.IsEmpty() ||
        vpRegAlterado.FieldCount() != vpRegOrginal.FieldCount())
        return QString();
    try {
        const QString lista = listaUpdate(*this, vpRegAlterado, &vpRegOrginal,
                                          [this](TCampo c) { return valorCampoRegistro(c, false); });
        const QString chave = vpRegAlterado.FieldByName(vpCampoID).AsString();
        if (lista.isEmpty() || chave.isEmpty()) return QString();
        return LimpaSql(QStringLiteral("UPDATE ") + vpNomeTabela + QStringLiteral(" SET ") + lista +
                        QStringLiteral(" WHERE ") + vpCampoID + QLatin1Char('=') + chave);
    } catch (const std::exception &e) {
        TrataMsgException(e, QString());
        return QString();
    }
}

QString TConexao::CopyAsUpOrIns(TDataSet &vpTabela, const QString &vpNomeTabela, const QString &vpCampoID)
{
    QString chave;
    try {
        chave = vpTabela.FieldByName(vpCampoID).AsString();
    } catch (const std::exception &e) {
        TrataMsgException(e, QString());
        return QString();
    }
    // A filled key chooses the update and a blank one the insert; the RETURNING clause makes
    // RetornaLinhas treat the statement as one that gives rows.
    if (!chave.trimmed().isEmpty())
        return CopyAsUpdate(vpTabela, vpNomeTabela, vpCampoID) + QStringLiteral(" RETURNING ") + vpCampoID;
    return CopyAsInsert(vpTabela, vpNomeTabela) + QStringLiteral(" RETURNING ") + vpCampoID;
}

// Copies only the field definitions (name, type, size). The destination is closed and stripped of
// its fields first, then opened with no rows.
void TConexao::ClonarDataSet(const TDataSet &vpOrigem, TDataSet &vpDestino)
{
    try {
        vpDestino.Close();
        vpDestino.ClearFields();
        for (int i = 0; i < vpOrigem.FieldCount(); ++i) {
            const TDefCampo &d = vpOrigem.FieldDef(i);
            vpDestino.AddField(d.nome, d.tipo, d.tamanho);
        }
        vpDestino.CreateDataSet();
    } catch (const std::exception &e) {
        TrataMsgException(e, QString());
    }
}

void TConexao::TransfereDadosCDS(TDataSet &vpOrigem, TDataSet &vpDestino)
{
    if (!vpOrigem.Active()) return;
    try {
        // A pending edit or insert on the destination is canceled and its rows are emptied before
        // the fields are rebuilt.
        if (vpDestino.State() == TEstadoDataSet::Editando || vpDestino.State() == TEstadoDataSet::Inserindo) {
            vpDestino.Cancel();
            vpDestino.EmptyDataSet();
        }
        vpDestino.Close();
        vpDestino.ClearFields();
        ClonarDataSet(vpOrigem, vpDestino);
        // Walks the origin from its first record, leaving its cursor at the end.
        for (vpOrigem.First(); !vpOrigem.Eof(); vpOrigem.Next()) {
            vpDestino.Append();
            for (int i = 0; i < vpOrigem.FieldCount(); ++i) {
                const TCampo origem = vpOrigem.Field(i);
                // Values go across by field name; a name missing in the destination is skipped.
                const int j = vpDestino.FieldIndex(origem.nome());
                if (j >= 0) vpDestino.Field(j).SetValue(origem.Value());
            }
            vpDestino.Post();
        }
    } catch (const std::exception &e) {
        TrataMsgException(e, QString());
    }
}

// Runs the statement in its own transaction on a local query, choosing Open or ExecSQL by
// RetornaLinhas, and copies the query's rows into vpCDS only after the commit; on any error the
// transaction is undone and vpCDS is left as it was.
bool TConexao::ExeSQLCloneCds(const QString &vpScript, TDataSet &vpCDS)
{
    if (!Conectar()) return false;
    TQuery qry(this);
    qry.SQL = vpScript;
    try {
        Trans->StartTransaction();
        if (RetornaLinhas(vpScript))
            qry.Open();
        else
            qry.ExecSQL();
        Trans->Commit();
    } catch (const std::exception &e) {
        TrataMsgException(e, qry.SQL);
        desfazer(Trans);
        return false;
    }
    TransfereDadosCDS(qry.Dados(), vpCDS);
    return true;
}

bool TConexao::ExeSQL_InsertMulti(TDataSet &vpCDS, const QString &vpTabela)
{
    // Checked before the transaction starts, so an empty batch leaves none open.
    if (vpCDS.IsEmpty()) return false;
    if (!Conectar()) return false;
    TQuery qry(this);
    try {
        Trans->StartTransaction();
        for (vpCDS.First(); !vpCDS.Eof(); vpCDS.Next()) {
            // One INSERT per record of vpCDS inside a single transaction, so a failing record
            // undoes every insert before it; qry.SQL then holds the failing statement for the log.
            qry.SQL = CopyAsInsert(vpCDS, vpTabela);
            qry.ExecSQL();
        }
        Trans->Commit();
        return true;
    } catch (const std::exception &e) {
        TrataMsgException(e, qry.SQL);
        desfazer(Trans);
        return false;
    }
}

bool TConexao::ExeSQL_Update(TDataSet &vpCDS, TDataSet &vpCDSOrig, const QString &vpTabela,
                             const QString &vpCampo)
{
    if (vpCDS.IsEmpty() || vpCDSOrig.IsEmpty()) return false;
    // Only the fields that differ from the original record are written.
    const QString sql = CopyAsUpdateMerge(vpCDS, vpCDSOrig, vpTabela, vpCampo);
    if (sql.trimmed().isEmpty()) return false;
    if (!Conectar()) return false;
    TQuery qry(this);
    qry.SQL = sql;
    try {
        Trans->StartTransaction();
        qry.ExecSQL();
        // Moves the caller's cursor to the next record after the statement has run, before the
        // commit.
        vpCDS.Next();
        Trans->Commit();
        return true;
    } catch (const std::exception &e) {
        TrataMsgException(e, qry.SQL);
        desfazer(Trans);
        return false;
    }
}
