// SQL literal helpers and the statements built from a dataset's current record.
#include "uConexao.h"

QString TConexao::QuotedStr(const QString &s)
{
    QString r = s;
    r.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}
