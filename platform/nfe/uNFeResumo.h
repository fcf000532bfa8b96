#pragma once
// The items of a note summed by ICMS code and by CFOP, as the note detail shows them: each item
// adds its net product value (vProd less vDesc), IPI, freight, insurance, other costs and the
// substituted ICMS, and its total (the net value plus the other five). Both summaries add up to
// the same total. Pure functions over a loaded document: any thread.
#include "uNFe.h"

#include <QString>

#include <vector>

// A code read as an integer and written back as its decimal text ("04029900" gives "4029900"); a
// text that is not one stays as written, trimmed.
QString CodigoInteiro(const QString &texto);

// The ICMS code an item is summed under: the CST under the normal regime, the CSOSN otherwise.
QString CodigoIcmsItem(const TNFeDocumento &doc, const TNFeItem &item);
// The CFOP an item is summed under (CodigoInteiro of prod/CFOP).
QString CfopItem(const TNFeItem &item);

// The net product value of an item: vProd less vDesc.
TDecimal4 ProdutoLiquidoItem(const TNFeItem &item);
// The item total: the net product value with IPI, freight, insurance, other costs and the
// substituted ICMS.
TDecimal4 TotalItem(const TNFeItem &item);

// One row of a summary.
struct TNFeSomaItens {
    QString chave; // the code, at most 10 characters
    TDecimal4 totalprod, ipi, frete, seguro, outros, subst, total;
};

struct TNFeResumoItens {
    // Rows in the order their code first occurs among the items.
    std::vector<TNFeSomaItens> porCst;
    std::vector<TNFeSomaItens> porCfop;
};

TNFeResumoItens ResumirItens(const TNFeDocumento &doc);
