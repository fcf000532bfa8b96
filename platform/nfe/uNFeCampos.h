#pragma once
// The fields the system reads from an NF-e, as (tag path, text form) pairs in a fixed order:
// integers as plain digits, amounts as money text, codes as their code texts, dates as
// "dd/mm/yyyy hh:mm:ss". An absent text, code or date is an empty text; an absent number is "0".
// Used by the command line (zuvo nfe) and wherever a field is looked up by its tag path.
#include "uNFe.h"

#include <QList>
#include <QPair>
#include <QString>

using TNFeCampos = QList<QPair<QString, QString>>;

// Header, totals and protocol: "infNFe/@Id", "ide/mod", ..., "protNFe/infProt/dhRecbto".
TNFeCampos CamposDocumento(const TNFeDocumento &doc);
// One item of the document: "prod/cProd", ..., "imposto/COFINS/CST", then "situacao_icms",
// "aliquota_icms" and "credito_icms" (the credit share in the given rounding variant, for the
// document's emit/CRT or the one given). Both contents of a load give the same fields.
TNFeCampos CamposItem(const TNFeDocumento &doc, const TNFeItem &item,
                      TArredondamentoCredito modo = TArredondamentoCredito::Armazenamento);
TNFeCampos CamposItem(const TNFeDocumento &doc, const TNFeItem &item, TNFeCRT crt,
                      TArredondamentoCredito modo);
// Voiding file: "inutNFe/infInut/mod", ..., "retInutNFe/infInut/dhRecbto".
TNFeCampos CamposInutilizacao(const TInutilizacao &inut);

// Value of a tag path in a list (empty when absent).
QString Campo(const TNFeCampos &campos, const QString &caminho);
