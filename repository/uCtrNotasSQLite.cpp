// The analysis store operations of TCtrNotas on the scratch SQLite file dados.db.
#include "uCtrNotas.h"

#include "app/uFunc.h"
#include "db/uTabelasSQLite.h"

namespace
{

QString ponto(TDecimal4 v)
{
    return v.Texto(QLatin1Char('.'));
}

TValorSQL txt(const QString &s)
{
    return TValorSQL::Texto(s);
}

TValorSQL num(TDecimal4 v)
{
    return TValorSQL::Numero(ponto(v));
}

// The store's texts are upper-cased on the ASCII letters only, as SQLite's upper() does.
QString maiusculaAscii(QString s)
{
    for (QChar &c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return s;
}

bool inutilizacao(const TNFeLeitura &n)
{
    return n.inutilizacao.resposta.cStat == 102;
}

} // namespace

// ---- tables -------------------------------------------------------------------------------------

bool TCtrNotas::verificarNotasSQLite(TConexao &pCon)
{
    return pCon.verificaTabelaSQLite(QStringLiteral("notas"), SqlCriarNotasSQLite());
}

bool TCtrNotas::verificarNotasTipoSQLite(TConexao &pCon)
{
    return pCon.verificaTabelaSQLite(QStringLiteral("notas_tipo"), SqlCriarNotasTipoSQLite());
}

bool TCtrNotas::verificarItensNotasSQLite(TConexao &pCon)
{
    return pCon.verificaTabelaSQLite(QStringLiteral("itens_notas"), SqlCriarItensNotasSQLite());
}

bool TCtrNotas::LimparRegistrosSQLite(TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLQuery(QStringLiteral(" delete from notas")) &&
           pCon.ExeSQLQuery(QStringLiteral(" delete from notas_tipo")) &&
           pCon.ExeSQLQuery(QStringLiteral(" delete from itens_notas"));
}

// ---- statements -----------------------------------------------------------------------------------

TInsertSQL TCtrNotas::SqlInserirNota(const TNFeLeitura &pNFe, const QString &pCaminho)
{
    TInsertSQL ins;
    if (inutilizacao(pNFe)) {
        const auto &ped = pNFe.inutilizacao.pedido;
        const auto &ret = pNFe.inutilizacao.resposta;
        // A file holding the response alone still names the range and the model there.
        const bool temPedido = ped.nNFIni != 0 || ped.nNFFin != 0 || ped.mod != 0;
        const int mod = temPedido ? ped.mod : ret.mod;
        const int ini = temPedido ? ped.nNFIni : ret.nNFIni;
        const int fim = temPedido ? ped.nNFFin : ret.nNFFin;
        const QString numero =
            ini == fim ? TextoInteiro(ini) : TextoInteiro(ini) + QStringLiteral(" a ") + TextoInteiro(fim);
        ins.cabeca =
            QStringLiteral(" insert into notas(modelo, numero, data_emi,  serie, cnpj_emitente, caminho, "
                           "cstat, cstat_desc)  values(");
        ins.valores = {txt(TextoInteiro(mod)),
                       txt(numero),
                       txt(ret.dhRecbto.TextoData()),
                       txt(TextoInteiro(ret.serie)),
                       txt(ret.CNPJ),
                       txt(pCaminho),
                       txt(QStringLiteral("102")),
                       txt(QStringLiteral("Inutilização"))};
        return ins;
    }
    const TNFeDocumento &d = pNFe.documentos.first();
    const QString cstat = TextoInteiro(d.prot.cStat);
    ins.cabeca = QStringLiteral(
        " insert into notas(modelo, numero, data_emi,  bc_icms, val_icms, bc_icms_st, val_icms_st, desconto, "
        "tot_prod, frete, seguro, outros, ipi,  serie, emitente, cnpj_emitente, caminho, cstat, cstat_desc)  "
        "values(");
    ins.valores = {txt(TextoInteiro(d.ide.mod)),
                   txt(TextoInteiro(d.ide.nNF)),
                   txt(d.ide.dhEmi.TextoData()),
                   num(d.total.vBC),
                   num(d.total.vICMS),
                   num(d.total.vBCST),
                   num(d.total.vST),
                   num(d.total.vDesc),
                   num(d.total.vProd),
                   num(d.total.vFrete),
                   num(d.total.vSeg),
                   num(d.total.vOutro),
                   num(d.total.vIPI),
                   txt(TextoInteiro(d.ide.serie)),
                   txt(d.emitente.xNome),
                   txt(d.emitente.CNPJCPF),
                   txt(pCaminho),
                   txt(cstat),
                   txt(DescricaoStatus(cstat))};
    return ins;
}

std::vector<TInsertSQL> TCtrNotas::SqlInserirItens(const TNFeLeitura &pNFe)
{
    std::vector<TInsertSQL> r;
    if (pNFe.documentos.isEmpty()) return r;
    const TNFeDocumento &d = pNFe.documentos.first();
    const TNFeCRT crt = d.emitente.CRT;
    const QString cabeca = QStringLiteral(
        " insert into itens_notas(codigo, ean, descricao, ncm, cfop, un, quantidade, valorunit, desconto, "
        "totalprod,  orig, cst, icmsaliq, icmsbc, icmsvalor, substbc, substvalor, credicms, ipialiq, "
        "ipivalor,  "
        "seguro, outros, frete, cstpis, anp )  values(");
    r.reserve(size_t(d.itens.size()));
    for (const TNFeItem &i : d.itens) {
        TInsertSQL ins;
        ins.cabeca = cabeca;
        ins.valores = {txt(i.cProd),
                       txt(i.cEAN),
                       txt(i.xProd),
                       txt(i.NCM),
                       txt(i.CFOP),
                       txt(i.uCom),
                       num(i.qCom),
                       num(TDecimal4::ArredondarDouble(i.vUnCom)),
                       num(i.vDesc),
                       num(i.vProd),
                       txt(TextoCodigo(i.orig)),
                       txt(SituacaoIcms(crt, i)),
                       num(AliquotaIcms(crt, i)),
                       num(i.vBC),
                       num(i.vICMS),
                       num(i.vBCST),
                       num(i.vICMSST),
                       txt(CreditoIcms(crt, i, TArredondamentoCredito::Armazenamento)),
                       num(i.pIPI),
                       num(i.vIPI),
                       num(i.vSeg),
                       num(i.vOutro),
                       num(i.vFrete),
                       txt(TextoCodigo(i.cstPIS)),
                       txt(TextoInteiro(i.cProdANP))};
        r.push_back(std::move(ins));
    }
    return r;
}

TInsertSQL TCtrNotas::SqlInserirNotaTipo(const QString &pTipo, const QString &pNCM, const QString &pCST,
                                         const QString &pCaminho, const TNFeLeitura &pNFe)
{
    TInsertSQL ins;
    ins.cabeca = QStringLiteral(" insert into notas_tipo(tipo, ncm, cst, modelo, numero,  serie, emitente, "
                                "cnpj_emitente, caminho)  values(");
    if (pNFe.documentos.isEmpty()) {
        ins.valores = {txt(pTipo),     txt(pNCM),      txt(pCST),      txt(QString()), txt(QString()),
                       txt(QString()), txt(QString()), txt(QString()), txt(pCaminho)};
        return ins;
    }
    const TNFeDocumento &d = pNFe.documentos.first();
    ins.valores = {txt(pTipo),
                   txt(pNCM),
                   txt(pCST),
                   txt(TextoInteiro(d.ide.mod)),
                   txt(TextoInteiro(d.ide.nNF)),
                   txt(TextoInteiro(d.ide.serie)),
                   txt(d.emitente.xNome),
                   txt(d.emitente.CNPJCPF),
                   txt(pCaminho)};
    return ins;
}

QString TCtrNotas::SqlFiltrarNotas(const QString &pValue)
{
    return QStringLiteral(" select *  from notas where upper(emitente) like ") +
           TConexao::QuotedStr(maiusculaAscii(pValue) + QLatin1Char('%')) +
           QStringLiteral(" or cnpj_emitente = ") + TConexao::QuotedStr(pValue) +
           QStringLiteral(" or numero = ") + TConexao::QuotedStr(pValue);
}

// ---- inserts --------------------------------------------------------------------------------------

TCtrNotas::TComandosNota TCtrNotas::SqlNota(const TNFeLeitura &pNFe, const QString &pCaminho)
{
    TComandosNota c;
    if (!inutilizacao(pNFe) && pNFe.documentos.isEmpty()) return c;
    c.valido = true;
    c.nota = SqlInserirNota(pNFe, pCaminho);
    c.comItens = !inutilizacao(pNFe) && pNFe.documentos.first().prot.cStat == 100;
    if (c.comItens) c.itens = SqlInserirItens(pNFe);
    return c;
}

bool TCtrNotas::InserirNotasSQLite(const TNFeLeitura &pNFe, const QString &pCaminho, TConexao &pCon)
{
    return InserirComandosNotaSQLite(SqlNota(pNFe, pCaminho), pCon);
}

bool TCtrNotas::InserirComandosNotaSQLite(const TComandosNota &pComandos, TConexao &pCon)
{
    if (!pComandos.valido || !pCon.Conectar()) return false;
    const bool ok = Lote ? Lote->Executar(pComandos.nota) : pCon.ExeSQLQuery(pComandos.nota.Texto());
    // A voided range, a cancelled note and one not authorised in time have no items.
    if (!ok || !pComandos.comItens) return false;
    bool todos = true;
    for (const TInsertSQL &ins : pComandos.itens) {
        // A failing item does not keep the next ones out.
        if (!(Lote ? Lote->Executar(ins) : pCon.ExeSQLQuery(ins.Texto()))) todos = false;
    }
    return todos;
}

bool TCtrNotas::InserirItensNotasSQLite(const TNFeLeitura &pNFe, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    bool todos = true;
    for (const TInsertSQL &ins : SqlInserirItens(pNFe)) {
        // A failing item does not keep the next ones out.
        if (!(Lote ? Lote->Executar(ins) : pCon.ExeSQLQuery(ins.Texto()))) todos = false;
    }
    return todos;
}

bool TCtrNotas::InserirNotasTipoSQLite(const QString &pTipo, const QString &pNCM, const QString &pCST,
                                       const QString &pCaminho, const TNFeLeitura &pNFe, TConexao &pCon)
{
    const TInsertSQL ins = SqlInserirNotaTipo(pTipo, pNCM, pCST, pCaminho, pNFe);
    if (!pCon.Conectar()) return false;
    return Lote ? Lote->Executar(ins) : pCon.ExeSQLQuery(ins.Texto());
}

// ---- queries --------------------------------------------------------------------------------------

bool TCtrNotas::buscarNotasSQLite(TDataSet &pCsd, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLProvider(QStringLiteral(" select * from notas"), pCsd);
}

bool TCtrNotas::filtrarNotasSQLite(TDataSet &pCsd, const QString &pValue, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLProvider(SqlFiltrarNotas(pValue), pCsd);
}

bool TCtrNotas::buscarNotasTipoSQLite(TDataSet &pCsd, const QString &pTipo, const QString &pNCM,
                                      const QString &pCST, TConexao &pCon)
{
    if (!pCon.Conectar()) return false;
    return pCon.ExeSQLProvider(QStringLiteral(" select * from notas_tipo where  tipo = ") +
                                   TConexao::QuotedStr(pTipo) + QStringLiteral(" and ncm = ") +
                                   TConexao::QuotedStr(pNCM) + QStringLiteral(" and cst = ") +
                                   TConexao::QuotedStr(pCST) + QStringLiteral(" order by ncm "),
                               pCsd);
}

bool TCtrNotas::buscarResumoSQLite(TDataSet &pCsd, const QString &pTipo, TConexao &pCon)
{
    // The column name goes into the statement unquoted: only the item table's own columns.
    if (!ColunasItensNotasSQLite().contains(pTipo)) {
        pCon.Msg = QStringLiteral("Coluna de resumo inválida: ") + pTipo;
        return false;
    }
    if (!pCon.Conectar()) return false;
    // total() rather than sum(): a sum has no declared type, so the list takes the kind of the
    // first row's value, and a first group summing to a whole number would make every sum a
    // whole number; total() is always a floating-point value.
    return pCon.ExeSQLProvider(
        QStringLiteral(" select ") + pTipo +
            QStringLiteral(
                ", total(totalprod) as totalprod, total(icmsbc) as icmsbc, total(icmsvalor) as icmsvalor, ") +
            QStringLiteral(" total(substbc) as substbc, total(substvalor) as substvalor, ") +
            QStringLiteral(" total(ipivalor) as ipivalor, total(frete) as frete, total(seguro) as seguro, "
                           "total(outros) as outros ") +
            QStringLiteral(" from itens_notas group by ") + pTipo,
        pCsd);
}
