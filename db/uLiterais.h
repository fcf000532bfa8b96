#pragma once
// SQL literal helpers: quoted literals, clean-up of values written into statements, and numbers
// and dates in the local format (comma decimals, dd/mm/yyyy). Plain text routines: no connection.
#include <QDate>
#include <QDateTime>
#include <QString>

// 'texto' with every inner single quote doubled.
QString QuotedStr(const QString &s);
// A typed search text for a LIKE pattern: "%", "_" and the escape character "\" itself taken
// literally (each preceded by "\"). PostgreSQL escapes with "\" by default; SQLite needs the
// pattern followed by " escape '\'".
QString EscaparLike(const QString &s);
// Replaces Buscar by Trocar, searching again from the start after each replacement (a Trocar that
// holds Buscar is replaced in one pass instead, since it would never end).
QString Buscar_Trocar(const QString &Texto, const QString &Buscar, const QString &Trocar);
// How many characters of Texto equal the first character of caracter.
int ContaCaracter(const QString &Texto, const QString &caracter);
// Trimmed, with every single quote turned into a double quote.
QString LimpaAspas(const QString &vpTexto);
// Trimmed, without ".", "R" and "$" ("R$ 1.234,56" -> "1234,56"); "0,00" when nothing is left.
QString LimpaPonto(const QString &Texto);
// A local-format amount as a SQL number text ("1.234,56" -> "1234.56").
QString StrToVrSQL(const QString &vpString);
// Empty quoted values become Null; backquotes and acute accents become double quotes.
QString LimpaSql(const QString &vpSql);

// -9999999 and -99999 are the "no value" markers and count as no number.
bool IsInteger(const QString &Texto);
bool IsFloat(const QString &vpString);
// 01/01/1800 is the "no date" marker and counts as no date.
bool IsData(const QString &vpDataTexto);
bool IsDataTime(const QString &vpDataTexto);
// The readers behind IsData and IsDataTime (d/M/yyyy or d/M/yy; with H:m:s or H:m); invalid
// when the text is no such date.
QDate LerDataLocal(const QString &texto);
QDateTime LerDataHoraLocal(const QString &texto);

// A table or column name safe to write unquoted: letters, digits and "_", not beginning with a
// digit, optionally qualified by a schema ("esquema.tabela").
bool IdentificadorValido(const QString &nome);
