/*
 * Flattens a loaded NF-e into ordered lists of (tag path, text) pairs. One list covers the header,
 * the parties, the totals and the protocol; one list covers each item and ends with three derived
 * ICMS fields; one list covers a voiding request and its reply. Every value is converted to text
 * as it is appended, by TextoInteiro, TextoMoeda, TextoCodigo or the date's Texto, so callers see
 * only strings. Campo then reads any of these lists by tag path.
 */
#include "uNFeCampos.h"

namespace
{
// The path literals are plain ASCII, so fromLatin1 converts them byte for byte.
void Add(TNFeCampos &c, const char *chave, const QString &valor)
{
    c.append({QString::fromLatin1(chave), valor});
}
} // namespace

TNFeCampos CamposDocumento(const TNFeDocumento &d)
{
    TNFeCampos c;
    // 28 is the number of Add calls below. It only sets capacity, so adding or removing a field
    // changes no result.
    c.reserve(28);
    // The order of these calls is the order of the returned list, which is what the command line
    // prints.
    Add(c, "infNFe/@Id", d.Id);
    Add(c, "ide/mod", TextoInteiro(d.ide.mod));
    Add(c, "ide/serie", TextoInteiro(d.ide.serie));
    Add(c, "ide/nNF", TextoInteiro(d.ide.nNF));
    Add(c, "ide/dhEmi", d.ide.dhEmi.Texto());
    Add(c, "emit/CNPJ", d.emitente.CNPJCPF);
    Add(c, "emit/xNome", d.emitente.xNome);
    Add(c, "emit/CRT", TextoCodigo(d.emitente.CRT));
    Add(c, "dest/CNPJ", d.dest.CNPJCPF);
    Add(c, "dest/xNome", d.dest.xNome);
    Add(c, "infAdic/infCpl", d.infCpl);
    const auto &t = d.total;
    Add(c, "total/ICMSTot/vBC", TextoMoeda(t.vBC));
    Add(c, "total/ICMSTot/vICMS", TextoMoeda(t.vICMS));
    Add(c, "total/ICMSTot/vBCST", TextoMoeda(t.vBCST));
    Add(c, "total/ICMSTot/vST", TextoMoeda(t.vST));
    Add(c, "total/ICMSTot/vProd", TextoMoeda(t.vProd));
    Add(c, "total/ICMSTot/vFrete", TextoMoeda(t.vFrete));
    Add(c, "total/ICMSTot/vSeg", TextoMoeda(t.vSeg));
    Add(c, "total/ICMSTot/vDesc", TextoMoeda(t.vDesc));
    Add(c, "total/ICMSTot/vIPI", TextoMoeda(t.vIPI));
    Add(c, "total/ICMSTot/vOutro", TextoMoeda(t.vOutro));
    Add(c, "total/ICMSTot/vNF", TextoMoeda(t.vNF));
    Add(c, "protNFe/infProt/cStat", TextoInteiro(d.prot.cStat));
    Add(c, "protNFe/infProt/xMotivo", d.prot.xMotivo);
    Add(c, "protNFe/infProt/verAplic", d.prot.verAplic);
    Add(c, "protNFe/infProt/digVal", d.prot.digVal);
    Add(c, "protNFe/infProt/dhRecbto", d.prot.dhRecbto.Texto());
    return c;
}

TNFeCampos CamposItem(const TNFeDocumento &d, const TNFeItem &i, TArredondamentoCredito modo)
{
    // Uses the document's emit/CRT, so this call and the four-argument one with that CRT give
    // identical lists.
    return CamposItem(d, i, d.emitente.CRT, modo);
}

TNFeCampos CamposItem(const TNFeDocumento &d, const TNFeItem &i, TNFeCRT crt, TArredondamentoCredito modo)
{
    TNFeCampos c;
    // Capacity only; 31 pairs are added below.
    c.reserve(32);
    Add(c, "prod/cProd", d.Texto(i.utf8.cProd));
    Add(c, "prod/cEAN", d.Texto(i.utf8.cEAN));
    Add(c, "prod/xProd", d.Texto(i.utf8.xProd));
    Add(c, "prod/NCM", d.Texto(i.utf8.NCM));
    Add(c, "prod/CFOP", d.Texto(i.utf8.CFOP));
    Add(c, "prod/uCom", d.Texto(i.utf8.uCom));
    Add(c, "prod/qCom", TextoMoeda(i.qCom));
    Add(c, "prod/vUnCom", TextoMoeda(i.vUnCom));
    Add(c, "prod/vProd", TextoMoeda(i.vProd));
    Add(c, "prod/vDesc", TextoMoeda(i.vDesc));
    Add(c, "prod/vFrete", TextoMoeda(i.vFrete));
    Add(c, "prod/vSeg", TextoMoeda(i.vSeg));
    Add(c, "prod/vOutro", TextoMoeda(i.vOutro));
    Add(c, "prod/vUnTrib", TextoMoeda(i.vUnTrib));
    Add(c, "prod/comb/cProdANP", TextoInteiro(i.cProdANP));
    Add(c, "imposto/ICMS/orig", TextoCodigo(i.orig));
    Add(c, "imposto/ICMS/CST", TextoCodigo(i.CST));
    Add(c, "imposto/ICMS/CSOSN", TextoCodigo(i.CSOSN));
    Add(c, "imposto/ICMS/vBC", TextoMoeda(i.vBC));
    Add(c, "imposto/ICMS/pICMS", TextoMoeda(i.pICMS));
    Add(c, "imposto/ICMS/vICMS", TextoMoeda(i.vICMS));
    Add(c, "imposto/ICMS/vBCST", TextoMoeda(i.vBCST));
    Add(c, "imposto/ICMS/vICMSST", TextoMoeda(i.vICMSST));
    Add(c, "imposto/ICMS/pCredSN", TextoMoeda(i.pCredSN));
    Add(c, "imposto/IPI/pIPI", TextoMoeda(i.pIPI));
    Add(c, "imposto/IPI/vIPI", TextoMoeda(i.vIPI));
    Add(c, "imposto/PIS/CST", TextoCodigo(i.cstPIS));
    Add(c, "imposto/COFINS/CST", TextoCodigo(i.cstCOFINS));
    // These three fields are computed from crt rather than read from a tag. So a CRT other than
    // the document's changes only these lines, and modo affects only credito_icms.
    Add(c, "situacao_icms", SituacaoIcms(crt, i));
    Add(c, "aliquota_icms", TextoMoeda(AliquotaIcms(crt, i)));
    Add(c, "credito_icms", CreditoIcms(crt, i, modo));
    return c;
}

TNFeCampos CamposInutilizacao(const TInutilizacao &inut)
{
    TNFeCampos c;
    // Seven pairs: the request's range first, then the reply.
    Add(c, "inutNFe/infInut/mod", TextoInteiro(inut.pedido.mod));
    Add(c, "inutNFe/infInut/nNFIni", TextoInteiro(inut.pedido.nNFIni));
    Add(c, "inutNFe/infInut/nNFFin", TextoInteiro(inut.pedido.nNFFin));
    Add(c, "retInutNFe/infInut/cStat", TextoInteiro(inut.resposta.cStat));
    Add(c, "retInutNFe/infInut/CNPJ", inut.resposta.CNPJ);
    Add(c, "retInutNFe/infInut/serie", TextoInteiro(inut.resposta.serie));
    Add(c, "retInutNFe/infInut/dhRecbto", inut.resposta.dhRecbto.Texto());
    return c;
}

// Linear scan; the first pair with an equal path wins. An absent path returns a null QString,
// which callers cannot tell apart from a field whose text is empty.
QString Campo(const TNFeCampos &campos, const QString &caminho)
{
    for (const auto &p : campos)
        if (p.first == caminho) return p.second;
    return {};
}
