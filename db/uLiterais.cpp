// SQL literal helpers: quoted literals, value clean-up, numbers and dates in the local format.
#include "uLiterais.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace
{

// The "no date" marker that IsData and IsDataTime reject.
const QDate kDataVazia(1800, 1, 1);

} // namespace

QString QuotedStr(const QString &s)
{
    QString r = s;
    r.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

QString EscaparLike(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (const QChar c : s) {
        // For example, "10%_a" becomes "10\%\_a".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) r += QLatin1Char('\\');
        r += c;
    }
    return r;
}

QString Buscar_Trocar(const QString &Texto, const QString &Buscar, const QString &Trocar)
{
    if (Buscar.isEmpty()) return Texto;
    QString r = Texto;
    // A replacement that holds the searched text would never end: one pass then.
    if (Trocar.contains(Buscar)) return r.replace(Buscar, Trocar);
    int i;
    // Because the search starts again after each replacement, replacements can form new matches:
    // with Buscar "ab" and Trocar "b", "aab" becomes "ab" and then "b".
    while ((i = r.indexOf(Buscar)) >= 0)
        r.replace(i, Buscar.size(), Trocar);
    return r;
}

int ContaCaracter(const QString &Texto, const QString &caracter)
{
    if (caracter.isEmpty()) return 0;
    // Only the first character of caracter is counted, so "//" counts each '/'.
    return int(Texto.count(caracter.at(0)));
}

QString LimpaAspas(const QString &vpTexto)
{
    QString r = vpTexto.trimmed();
    r.replace(QLatin1Char('\''), QLatin1Char('"'));
    return r.trimmed();
}

QString LimpaPonto(const QString &Texto)
{
    QString r = Texto.trimmed();
    // Every '.' is removed, so the input must use comma decimals: "1.5" would become "15".
    r.remove(QLatin1Char('.'));
    r.remove(QLatin1Char('R'));
    r.remove(QLatin1Char('$'));
    r = r.trimmed();
    return r.isEmpty() ? QStringLiteral("0,00") : r;
}

QString StrToVrSQL(const QString &vpString)
{
    QString r = LimpaPonto(vpString.trimmed());
    // "R$ 1.234,56" becomes "1234,56" and then "1234.56"; an empty input gives "0.00".
    r.replace(QLatin1Char(','), QLatin1Char('.'));
    return r;
}

QString LimpaSql(const QString &vpSql)
{
    QString r = vpSql;
    r = Buscar_Trocar(r, QStringLiteral("`"), QStringLiteral("\""));
    r = Buscar_Trocar(r, QStringLiteral("´"), QStringLiteral("\""));
    // Each pass runs through Buscar_Trocar, so every occurrence is replaced, and these passes run
    // in this order.
    r = Buscar_Trocar(r, QStringLiteral("'Null,"), QStringLiteral("Null,"));
    r = Buscar_Trocar(r, QStringLiteral("'',"), QStringLiteral("Null,"));
    r = Buscar_Trocar(r, QStringLiteral("'')"), QStringLiteral("Null)"));
    r = Buscar_Trocar(r, QStringLiteral(",''"), QStringLiteral(",Null"));
    r = Buscar_Trocar(r, QStringLiteral(",'',"), QStringLiteral(",Null,"));
    return r;
}

bool IsInteger(const QString &Texto)
{
    bool ok = false;
    const int v = Texto.trimmed().toInt(&ok);
    // toInt accepts no decimal part: "12,5" is rejected.
    return ok && v != -9999999;
}

bool IsFloat(const QString &vpString)
{
    QLocale local;
    // The decimal separator comes from the default locale, and group separators are refused, so
    // "1.234,56" does not parse even under a comma-decimal locale.
    local.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = local.toDouble(vpString.trimmed(), &ok);
    return ok && std::isfinite(v) && v != -99999.0;
}

bool IsData(const QString &vpDataTexto)
{
    const QString t = vpDataTexto.trimmed();
    if (t.isEmpty()) return false;
    const QDate d = LerDataLocal(t);
    return d.isValid() && d != kDataVazia;
}

bool IsDataTime(const QString &vpDataTexto)
{
    const QString t = vpDataTexto.trimmed();
    if (t.isEmpty()) return false;
    if (IsData(t)) return true;
    // A date-time is tried only when the text has two '/' and two ':' and is under 20 characters;
    // "dd/MM/yyyy HH:mm:ss" has 19.
    if (ContaCaracter(t, QStringLiteral("/")) == 2 && ContaCaracter(t, QStringLiteral(":")) == 2 &&
        t.size() < 20) {
        const QDateTime d = LerDataHoraLocal(t);
        // The marker date at midnight counts as no date-time.
        return d.isValid() && d != QDateTime(kDataVazia, QTime(0, 0));
    }
    return false;
}

QDate LerDataLocal(const QString &t)
{
    // The four-digit form is tried first, so a text such as "1/2/2007" is never read as a
    // two-digit year.
    for (const char *f : {"d/M/yyyy", "d/M/yy"}) {
        QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid()) {
            if (QLatin1String(f) == QLatin1String("d/M/yy"))
                d = d.addYears(100 * ((QDate::currentDate().year() / 100) - 19));
            return d;
        }
    }
    return QDate();
}

QDateTime LerDataHoraLocal(const QString &t)
{
    // The form with seconds is tried first, then the form without seconds.
    for (const char *f : {"d/M/yyyy H:m:s", "d/M/yyyy H:m"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(f));
        if (d.isValid()) return d;
    }
    return QDateTime();
}

bool IdentificadorValido(const QString &nome)
{
    // The expression is static, so it is compiled once. It allows at most one dot: "a.b.c" and
    // "1abc" are rejected.
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    return re.match(nome).hasMatch();
}
