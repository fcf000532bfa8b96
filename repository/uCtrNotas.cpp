/*
 * Builds the select statements of one client's document table and runs them through Repositorio's
 * BuscarEmDataSet, with every text literal passed through QuotedStr. The three lists share
 * colunasInicio and colunasFim and differ only by the Col* extras placed between them. Each filter
 * helper appends its own " and ..." clause to a " where 1 = 1" head, so any filter can be added or
 * left out alone. The download methods pass this controller and its Cnpj on to the shared
 * Repositorio routines. The gap check works on data sets already in memory: VerificarSaltos
 * collects model/series groups and calls VerificarSaltoNum once for each.
 */
#include "uCtrNotas.h"

#include "uRepositorio.h"

#include "db/uLiterais.h"

#include <QPair>
#include <QSet>

using namespace Repositorio;

namespace
{

// Columns shared by lists A, B and C up to nf_id.
QString colunasInicio()
{
    // Starts with a space so it can follow "select" directly. It ends at nf_id with no comma, so
    // callers add ',' before anything that follows; colunasFim brings its own.
    return QStringLiteral(" id, id_primario, nome, tipo, data_emi, data_cheg, tipo_e_s, cnpj_emit, cnpj_dest,"
                          " chave, modelo, numero, serie, status, tp_store, data_insert, data_nuvem, tamanho,"
                          " emissao, competencia,") +
           ColCompetencia() +
           QStringLiteral(", cfop, faturado, outros, dinheiro, cheque, cartao_debito, cartao_credito, boleto,"
                          " crediario, deposito_conta, pix, nf_id");
}

QString colunasFim(bool comNfse)
{
    // Begins with a comma, so it can be appended straight after any column list. comNfse selects
    // the ColTipo variant; only list A passes true.
    return QLatin1Char(',') + ColTipo(comNfse) + QLatin1Char(',') + ColStatus() + QLatin1Char(',') +
           ColEscriturado() + QLatin1Char(',') + ColBaixado() + QLatin1Char(',') + ColEmissao() +
           QLatin1Char(',') + ColContingencia() + QStringLiteral(", contingencia_horas");
}

// Date range (only with a start date), as the lists filter it.
QString filtroDatas(const TPesquisa &p)
{
    QString w;
    // An end date without a start date adds nothing: with only dataFim set, no date limit applies
    // at all.
    if (!p.dataIni.isEmpty()) {
        w += QStringLiteral(" and data_emi >=  ") + QuotedStr(p.dataIni);
        if (!p.dataFim.isEmpty()) w += QStringLiteral(" and data_emi <=  ") + QuotedStr(p.dataFim);
    }
    return w;
}

QString filtroTipo(const TPesquisa &p)
{
    // With no kind requested, kinds 5, 6 and 7 are left out. Naming one of them explicitly still
    // lists it.
    if (!p.tipo.isEmpty()) return QStringLiteral(" and tipo =  ") + QuotedStr(p.tipo);
    return QStringLiteral(" and tipo not in ('5','6','7')");
}

QString filtroCompetencia(const TPesquisa &p)
{
    if (p.competencia.isEmpty()) return QString();
    // Prefix match: a competencia of "X" becomes like 'X%'.
    return QStringLiteral(" and competencia like ") + QuotedStr(p.competencia + QLatin1Char('%'));
}

} // namespace

// Tabela is derived from the argument, not from the member Cnpj, so the order in which members are
// initialised does not matter here.
TCtrNotas::TCtrNotas(const QString &pCnpj) : Tabela(TabelaCliente(pCnpj)), Cnpj(pCnpj) {}

// ---- lists ---------------------------------------------------------------------------------------

QString TCtrNotas::SqlListaNotas(const TPesquisa &p) const
{
    // The "1 = 1" head lets every filter below start with " and ".
    QString w = QStringLiteral(" where 1 = 1") + filtroDatas(p) + filtroTipo(p);
    if (!p.modelo.isEmpty()) w += QStringLiteral(" and modelo =  ") + QuotedStr(p.modelo);
    // numero is compared as an integer, so a stored '0012' matches a search for '12'.
    if (!p.numero.isEmpty()) w += QStringLiteral(" and cast(numero as int) =  ") + QuotedStr(p.numero);
    if (!p.serie.isEmpty()) w += QStringLiteral(" and serie =  ") + QuotedStr(p.serie);
    if (!p.chave.isEmpty()) w += QStringLiteral(" and chave =  ") + QuotedStr(p.chave);
    if (!p.cnpjEmi.isEmpty()) w += QStringLiteral(" and cnpj_emit = ") + QuotedStr(p.cnpjEmi);
    if (!p.cnpjDest.isEmpty()) w += QStringLiteral(" and cnpj_dest = ") + QuotedStr(p.cnpjDest);
    if (!p.status.isEmpty()) w += QStringLiteral(" and status = ") + QuotedStr(p.status);
    if (!p.tipoMov.isEmpty()) w += QStringLiteral(" and tipo_e_s = ") + QuotedStr(p.tipoMov);
    if (!p.tipoEmiss.isEmpty()) w += QStringLiteral(" and emissao = ") + QuotedStr(p.tipoEmiss);
    if (!p.escriturado.isEmpty()) w += QStringLiteral(" and escriturado = ") + QuotedStr(p.escriturado);
    w += filtroCompetencia(p);

    // Only list A carries ColArquivoSN and ColEventoSN in this position. Numbers are ordered as
    // integers, so 10 sorts after 9.
    return QStringLiteral("select") + colunasInicio() + QLatin1Char(',') + ColArquivoSN() + QLatin1Char(',') +
           ColEventoSN() + colunasFim(true) + QStringLiteral(" from ") + Tabela + w +
           QStringLiteral(" order by cast(numero as integer)");
}

QString TCtrNotas::SqlListaNotasPendentes(const TPesquisa &p, bool pBaixarNovamente) const
{
    QString w = QStringLiteral(" where 1 = 1") + filtroDatas(p) + filtroCompetencia(p) + filtroTipo(p);
    // A null data_contador means the row has not yet been marked as received, which is the mark
    // setDataContador sets.
    if (!pBaixarNovamente) w += QStringLiteral(" and data_contador is null");
    // List B has no number filter and is sorted by issue date, unlike list A.
    return QStringLiteral("select") + colunasInicio() + colunasFim(false) + QStringLiteral(" from ") +
           Tabela + w + QStringLiteral(" order by data_emi");
}

QString TCtrNotas::ColunasListaNotasPendentesID() const
{
    // Decoded payloads come before the SN flags. SqlListaNotasPendentesID selects exactly this
    // list.
    return colunasInicio() + QLatin1Char(',') + ColArquivoDecodificado() + QLatin1Char(',') +
           ColEventoDecodificado() + QLatin1Char(',') + ColArquivoSN() + QLatin1Char(',') + ColEventoSN() +
           colunasFim(false);
}

QString TCtrNotas::ColunasGravacaoLote() const
{
    return QStringLiteral(" id_primario, nome, tipo, emissao, chave,") + ColCompetencia() + QLatin1Char(',') +
           ColArquivoDecodificado() + QLatin1Char(',') + ColEventoDecodificado() + QLatin1Char(',') +
           ColEventoSN();
}

QString TCtrNotas::SqlListaNotasPendentesID(qint64 pID) const
{
    // Only id_primario filters this list; no date, kind or receipt filter applies.
    const QString w = QStringLiteral(" where Id_primario = ") + QString::number(pID);
    return QStringLiteral("select") + ColunasListaNotasPendentesID() + QStringLiteral(" from ") + Tabela + w +
           QStringLiteral(" order by data_emi");
}

bool TCtrNotas::BuscarListaNotas(TDataSet &pLista, const TPesquisa &pPesquisa, TConexao *pCon)
{
    ConexaoDaChamada con(pCon);
    return BuscarEmDataSet(*con, SqlListaNotas(pPesquisa), pLista);
}

bool TCtrNotas::BuscarListaNotasPendentes(TDataSet &pLista, const TPesquisa &pPesquisa, TConexao *pCon,
                                          bool pBaixarNovamente)
{
    ConexaoDaChamada con(pCon);
    return BuscarEmDataSet(*con, SqlListaNotasPendentes(pPesquisa, pBaixarNovamente), pLista);
}

bool TCtrNotas::BuscarListaNotasPendentesID(TDataSet &pLista, qint64 pID, TConexao *pCon)
{
    ConexaoDaChamada con(pCon);
    return BuscarEmDataSet(*con, SqlListaNotasPendentesID(pID), pLista);
}

// ---- download ------------------------------------------------------------------------------------

bool TCtrNotas::BuscarNotaCdsPendente(TQuery &pQry, qint64 pId, TConexao *pCon)
{
    ConexaoDaChamada con(pCon);
    // Connects itself because ExeSQLQuery is called directly here rather than through
    // BuscarEmDataSet.
    if (!con->Conectar()) return false;
    const QString sql = QStringLiteral("select id_primario, nome, tipo, emissao, chave,") +
                        ColArquivoDecodificado() + QLatin1Char(',') + ColEventoDecodificado() +
                        QStringLiteral(", competencia,") + ColCompetencia() + QLatin1Char(',') +
                        ColArquivoSN() + QLatin1Char(',') + ColEventoSN() + QStringLiteral(" from ") +
                        Tabela + QStringLiteral(" where id_primario = ") + QString::number(pId);
    return con->ExeSQLQuery(sql, pQry);
}

bool TCtrNotas::BuscarNotaCdsPendente(TDataSet &pCds, qint64 pId, TConexao *pCon)
{
    ConexaoDaChamada con(pCon);
    const QString sql = QStringLiteral("select id_primario, nome, tipo, emissao, chave,") +
                        ColArquivoDecodificado() + QLatin1Char(',') + ColEventoDecodificado() +
                        QLatin1Char(',') + ColArquivoSN() + QLatin1Char(',') + ColEventoSN() +
                        QStringLiteral(" from ") + Tabela + QStringLiteral(" where id_primario = ") +
                        QString::number(pId);
    // Same row as the TQuery overload, but without the competencia column or ColCompetencia.
    return BuscarEmDataSet(*con, sql, pCds);
}

bool TCtrNotas::setDataContador(qint64 pIdPrimario, TConexao *pCon)
{
    // The shared receipt mark, applied to this client's table.
    return MarcarRecebido(Tabela, pIdPrimario, pCon);
}

int TCtrNotas::GravarArquivosLinha(TDataSet &pLinha, QString &pErro, const TGravadorArquivo &pGravar,
                                   TNomesGravados *pNomes) const
{
    // TRegraArquivosLinha::Documento selects the document rules. The client's Cnpj is passed along
    // with the row.
    return GravarArquivosDaLinha(pLinha, Cnpj, TRegraArquivosLinha::Documento, pGravar, pErro, pNomes);
}

bool TCtrNotas::SalvarLinha(TDataSet &pLinha, TConexao &pCon)
{
    return SalvarLinhaBaixada(*this, pLinha, pCon);
}

bool TCtrNotas::SalvarArquivo(qint64 pIdPrimario, TConexao *pCon)
{
    return SalvarArquivoBaixado(*this, pIdPrimario, pCon);
}

// ---- numbering gaps ------------------------------------------------------------------------------

bool TCtrNotas::VerificarSaltoNum(TDataSet &pCdsPesquisa, TDataSet &pCdsSaltoNum, const QString &pModelo,
                                  const QString &pSerie)
{
    bool achou = false;
    // Clears any filter left from an earlier group, so that the column lookups and the new filter
    // start from the whole list.
    pCdsPesquisa.SetFilter({});
    const int colModelo = pCdsPesquisa.FieldIndex(QStringLiteral("modelo"));
    const int colSerie = pCdsPesquisa.FieldIndex(QStringLiteral("serie"));
    const int colEmissao = pCdsPesquisa.FieldIndex(QStringLiteral("emissao"));
    const int colNumero = pCdsPesquisa.FieldIndex(QStringLiteral("numero"));
    // A list lacking any of the four columns appends nothing and returns false.
    if (colModelo < 0 || colSerie < 0 || colEmissao < 0 || colNumero < 0) return false;
    // A gaps list with room for them also gets each jump's last missing number and how many.
    const bool intervalo = pCdsSaltoNum.FieldIndex(QStringLiteral("xx_ultimo")) >= 0 &&
                           pCdsSaltoNum.FieldIndex(QStringLiteral("xx_quantidade")) >= 0;
    // Columns by position and texts compared as stored: a list of a few hundred thousand rows is
    // examined once per model and series.
    const QByteArray modelo = pModelo.toUtf8(), serie = pSerie.toUtf8();
    // The lambda captures by value, so the column indexes and the UTF-8 copies live inside the
    // filter for as long as it is set.
    pCdsPesquisa.SetFilter([=](const TLinha &l) {
        return l.textoIgual(colEmissao, "P") && l.textoIgual(colModelo, modelo) &&
               l.textoIgual(colSerie, serie);
    });
    // EnableControls is called after the catch, so a thrown number still re-enables controls.
    pCdsPesquisa.DisableControls();
    try {
        // With the filter set, n and the row positions given to TextoEm cover only this group's
        // rows.
        const int n = pCdsPesquisa.RecordCount();
        auto numero = [&pCdsPesquisa, colNumero](int linha) {
            bool ok = false;
            // Surrounding spaces are trimmed: ' 12 ' reads as 12, while '12a' throws and ends the
            // walk.
            const qint64 v = pCdsPesquisa.TextoEm(linha, colNumero).trimmed().toLongLong(&ok);
            if (!ok) throw std::invalid_argument("numero");
            return v;
        };
        // Starting p at the first number makes the first row compare equal and be skipped. An
        // empty group never enters the loop.
        qint64 p = n > 0 ? numero(0) : 0;
        for (int i = 0; i < n; ++i) {
            const qint64 m = numero(i);
            // A repeated number is not a jump and leaves p unchanged.
            if (m == p) continue;
            // Every jump counts, also one into the group's last row: a document missing just
            // before the newest one must be asked for like any other.
            if (m != p + 1) {
                // Example: p = 5 and m = 9 append first missing 6, last 8 and count 3 (9 - 5 - 1).
                // Without the two extra fields, only the 6 is appended.
                if (intervalo)
                    pCdsSaltoNum.AppendRow({pCdsPesquisa.TextoEm(i, colModelo),
                                            pCdsPesquisa.TextoEm(i, colSerie), p + 1, m - 1, m - p - 1});
                else
                    pCdsSaltoNum.AppendRow(
                        {pCdsPesquisa.TextoEm(i, colModelo), pCdsPesquisa.TextoEm(i, colSerie), p + 1});
                achou = true;
            }
            p = m;
        }
    } catch (const std::exception &) {
        // A number that is not a whole number ends the check; what was found stays.
    }
    // Cleared on the way out, so the caller sees the whole list again.
    pCdsPesquisa.SetFilter({});
    pCdsPesquisa.EnableControls();
    return achou;
}

bool TCtrNotas::VerificarSaltos(TDataSet &pLista, TDataSet &pCdsModeloSerie, TDataSet &pCdsSaltoNum)
{
    const int colEmissao = pLista.FieldIndex(QStringLiteral("emissao"));
    const int colModelo = pLista.FieldIndex(QStringLiteral("modelo"));
    const int colSerie = pLista.FieldIndex(QStringLiteral("serie"));
    // An inactive list, or one lacking a column, adds no groups, but groups already in
    // pCdsModeloSerie are still checked below.
    if (pLista.Active() && colEmissao >= 0 && colModelo >= 0 && colSerie >= 0) {
        // Seeded from the existing rows (columns 0 and 1) so that no group is appended twice.
        QSet<QPair<QString, QString>> grupos;
        for (int i = 0; i < pCdsModeloSerie.RecordCount(); ++i)
            grupos.insert(
                {pCdsModeloSerie.ValorEm(i, 0).toString(), pCdsModeloSerie.ValorEm(i, 1).toString()});
        const int n = pLista.RecordCount();
        for (int i = 0; i < n; ++i) {
            // Only own-issued rows ('P') form groups.
            if (!pLista.TextoFisicoIgual(i, colEmissao, "P")) continue;
            const QPair<QString, QString> grupo{pLista.ValorFisico(i, colModelo).toString(),
                                                pLista.ValorFisico(i, colSerie).toString()};
            if (grupos.contains(grupo)) continue;
            grupos.insert(grupo);
            // New groups start with xx_erro false; the loop below sets the real value.
            pCdsModeloSerie.AppendRow({grupo.first, grupo.second, false});
        }
    }
    bool algum = false;
    // With no groups at all, pCdsSaltoNum is left as it was and is not emptied.
    if (pCdsModeloSerie.IsEmpty()) return false;
    // Emptied once, before the loop, so the jumps of every group accumulate in it.
    pCdsSaltoNum.EmptyDataSet();
    for (pCdsModeloSerie.First(); !pCdsModeloSerie.Eof(); pCdsModeloSerie.Next()) {
        // Named erro: true means this group had at least one jump.
        const bool erro = VerificarSaltoNum(pLista, pCdsSaltoNum, pCdsModeloSerie.Field(0).AsString(),
                                            pCdsModeloSerie.Field(1).AsString());
        // Each group's flag is written with its own Edit and Post, on the row at the cursor.
        pCdsModeloSerie.Edit();
        pCdsModeloSerie.Field(2).SetValue(erro);
        pCdsModeloSerie.Post();
        // Every group is checked, even after one has shown a jump.
        algum = algum || erro;
    }
    return algum;
}
