/*
 * Sums a document's items into two summaries, one keyed by ICMS code and one by CFOP. Each item's
 * net value and total are computed once, then added to one row in each summary. linhaDe finds that
 * row or appends a zeroed one, which is what keeps rows in first-occurrence order.
 */
#include "uNFeResumo.h"

namespace
{

// Linear search by key. The returned reference stays valid only until the next push_back on the
// same vector.
TNFeSomaItens &linhaDe(std::vector<TNFeSomaItens> &linhas, const QString &chave)
{
    for (TNFeSomaItens &l : linhas)
        if (l.chave == chave) return l;
    linhas.push_back({chave, {}, {}, {}, {}, {}, {}, {}});
    return linhas.back();
}

} // namespace

QString CodigoInteiro(const QString &texto)
{
    bool ok = false;
    const qlonglong n = texto.trimmed().toLongLong(&ok);
    // For example, " 5102 " gives "5102". "5.102" does not parse and stays "5.102", and an empty
    // text stays empty.
    return ok ? QString::number(n) : texto.trimmed();
}

QString CodigoIcmsItem(const TNFeDocumento &doc, const TNFeItem &item)
{
    // Any CRT other than RegimeNormal, Vazio included, sums under the CSOSN.
    return doc.emitente.CRT == TNFeCRT::RegimeNormal ? TextoCodigo(item.CST) : TextoCodigo(item.CSOSN);
}

QString CfopItem(const TNFeItem &item)
{
    return CodigoInteiro(item.CFOP);
}

TDecimal4 ProdutoLiquidoItem(const TNFeItem &item)
{
    return item.vProd - item.vDesc;
}

TDecimal4 TotalItem(const TNFeItem &item)
{
    return ProdutoLiquidoItem(item) + item.vIPI + item.vFrete + item.vSeg + item.vOutro + item.vICMSST;
}

TNFeResumoItens ResumirItens(const TNFeDocumento &doc)
{
    TNFeResumoItens r;
    for (const TNFeItem &i : doc.itens) {
        const TDecimal4 liquido = ProdutoLiquidoItem(i);
        const TDecimal4 total = TotalItem(i);
        // The two rows come from different vectors, so creating the second cannot invalidate the
        // first pointer. Keys are cut to 10 characters, so two codes sharing their first 10
        // characters merge into one row.
        for (TNFeSomaItens *s : {&linhaDe(r.porCst, CodigoIcmsItem(doc, i).left(10)),
                                 &linhaDe(r.porCfop, CfopItem(i).left(10))}) {
            s->totalprod += liquido;
            s->ipi += i.vIPI;
            s->frete += i.vFrete;
            s->seguro += i.vSeg;
            s->outros += i.vOutro;
            s->subst += i.vICMSST;
            s->total += total;
        }
    }
    return r;
}
