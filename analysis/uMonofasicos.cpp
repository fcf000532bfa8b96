/*
 * Holds the built-in single-phase NCM prefixes, loads them into a dataset, and checks an NCM
 * against a string list or a dataset's `ncm` field by prefix. It then turns the result of that
 * check and a PIS CST into an error text. Both NcmMonofasico forms go through comecaCom, so a list
 * and a dataset filled by preencherMonofasicos judge the same NCM in the same way.
 */
#include "uMonofasicos.h"

#include "db/uDataSet.h"

const QString kErroCstTributadoMonofasico =
    QStringLiteral("Cst PIS/COFINS tributado usado com NCM monofásico.");
const QString kErroCstMonofasicoTributado =
    QStringLiteral("Cst PIS/COFINS monofásico usado com NCM tributado.");

const QStringList &CodigosMonofasicos()
{
    // This is a function-local static, built on the first call and shared after that. Entries are
    // prefixes: "4011" matches the NCM "40111000".
    static const QStringList codigos = {
        QStringLiteral("4011"),     QStringLiteral("4013"),     QStringLiteral("8424811"),
        QStringLiteral("2201"),     QStringLiteral("2202"),     QStringLiteral("2203"),
        QStringLiteral("2402"),     QStringLiteral("3303"),     QStringLiteral("3304"),
        QStringLiteral("3305"),     QStringLiteral("3306"),     QStringLiteral("3307"),
        QStringLiteral("34011190"), QStringLiteral("34012010"), QStringLiteral("96032100"),
        QStringLiteral("3001"),     QStringLiteral("3003"),     QStringLiteral("3004"),
        QStringLiteral("3002101"),  QStringLiteral("3002102"),  QStringLiteral("3002103"),
        QStringLiteral("3002201"),  QStringLiteral("3002202"),  QStringLiteral("3006301"),
        QStringLiteral("3006302"),  QStringLiteral("30029020"), QStringLiteral("30029092"),
        QStringLiteral("30029099"), QStringLiteral("30051010"), QStringLiteral("30066000"),
    };
    return codigos;
}

void preencherMonofasicos(TDataSet &pCDS)
{
    // Each code is appended as its own record and nothing is cleared first, so calling this twice
    // on the same dataset holds every code twice.
    for (const QString &codigo : CodigosMonofasicos())
        preencherMonofasicos(pCDS, codigo);
}

void preencherMonofasicos(TDataSet &pCDS, const QString &pTexto)
{
    pCDS.Append();
    pCDS.FieldByName(QStringLiteral("ncm")).SetAsString(pTexto);
    pCDS.Post();
}

namespace
{
// QString::startsWith with an empty string returns true, so without the isEmpty check an empty
// entry would match every NCM.
bool comecaCom(const QString &ncm, const QString &entrada)
{
    return !entrada.isEmpty() && ncm.startsWith(entrada, Qt::CaseSensitive);
}
} // namespace

bool NcmMonofasico(const QString &ncm, const QStringList &lista)
{
    for (const QString &entrada : lista)
        if (comecaCom(ncm, entrada)) return true;
    return false;
}

bool NcmMonofasico(const QString &ncm, TDataSet &lista)
{
    // An inactive dataset or one without an `ncm` field answers false before the cursor or the
    // controls are touched.
    if (!lista.Active()) return false;
    const int campo = lista.FieldIndex(QStringLiteral("ncm"));
    if (campo < 0) return false;
    lista.DisableControls();
    bool achou = false;
    // The for-loop's Next runs once more after the body finds a match, so the cursor ends on the
    // record after the match, or at Eof.
    for (lista.First(); !lista.Eof() && !achou; lista.Next())
        achou = comecaCom(ncm, lista.Field(campo).AsString());
    lista.EnableControls();
    return achou;
}

QString ErroCstMonofasico(bool ncmMonofasico, const QString &cstPis)
{
    // With a single-phase NCM, only "01" raises an error. With any other NCM, only "04" does. For
    // example, (true, "04") and (false, "01") both give an empty text.
    if (ncmMonofasico) return cstPis == QLatin1String("01") ? kErroCstTributadoMonofasico : QString();
    return cstPis == QLatin1String("04") ? kErroCstMonofasicoTributado : QString();
}
