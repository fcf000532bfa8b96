/*
 * Lists and downloads the rows of tipo '5' in one client's document table, whose name comes from
 * the CNPJ given to the constructor. The two Sql methods build their select text from shared
 * column helpers, then the filter from condicao, then kFim. The Buscar methods run that text on
 * the connection given, or on one of their own, and fill a data set. Saving a row, writing its
 * files and marking it received are done by Repositorio routines, which get this controller, its
 * table or its CNPJ.
 */
#include "uCtrArquivos.h"

#include "uContadores.h"
#include "uRepositorio.h"

#include "db/uLiterais.h"

using namespace Repositorio;

namespace
{

// Kind text of an other file, the same in both lists (a pending spreadsheet whose kind went blank
// after a batch would read as an unknown file).
QString colTipoBinario()
{
    // The result is a varchar(100) column, xx_tipo_binario. A code not listed here, such as blank,
    // gives null.
    return QStringLiteral(
        " cast(case tipo_binario when '1' then 'ARQUIVO XML' when '2' then 'CRITICA SINTEGRA'"
        " when '3' then 'SINTEGRA NORMAL' when '4' then 'SINTEGRA COM INVENTÁRIO'"
        " when '5' then 'SINTEGRA CONTABILISTA' when '6' then 'SPED FISCAL'"
        " when '7' then 'SPED CONTRIBUIÇÕES' when '8' then 'PLANILHA DE RECEBIMENTOS'"
        " when '9' then 'PLANILHA DE PAGAMENTOS' when 'Z' then 'ARQUIVO BINÁRIO' end as varchar(100))"
        " as xx_tipo_binario");
}

// "where 1 = 1" lets each optional filter begin with " and". competencia is matched as a prefix:
// "2024" finds every period that starts with "2024". tipo_bin must match exactly, and an empty
// field adds no condition.
QString condicao(const TPesquisa &p)
{
    QString w = QStringLiteral(" where 1 = 1");
    if (!p.competencia.isEmpty())
        w += QStringLiteral(" and competencia like ") + QuotedStr(p.competencia + QLatin1Char('%'));
    if (!p.tipo_bin.isEmpty()) w += QStringLiteral(" and tipo_binario = ") + QuotedStr(p.tipo_bin);
    return w;
}

// Appended last by both lists, because the order by has to end the statement; it also limits every
// list to the other files.
const QString kFim = QStringLiteral(" and tipo = '5' order by data_emi");

} // namespace

TCtrArquivos::TCtrArquivos(const QString &pCnpj) : Tabela(TabelaCliente(pCnpj)), Cnpj(pCnpj) {}

QString TCtrArquivos::SqlListaArquivos(const TPesquisa &p) const
{
    return QStringLiteral("select id_primario, nome, data_cheg, competencia,") + ColCompetencia() +
           QStringLiteral(", tipo_binario, serie,") + colTipoBinario() + QLatin1Char(',') + ColBaixado() +
           QStringLiteral(" from ") + Tabela + condicao(p) + kFim;
}

// Starts from the same filter. Unless pBaixarNovamente is set, rows that already have
// data_contador (already received) are left out. The columns add the decoded file and event.
QString TCtrArquivos::SqlListaArquivosPendentes(const TPesquisa &p, bool pBaixarNovamente) const
{
    QString w = condicao(p);
    if (!pBaixarNovamente) w += QStringLiteral(" and data_contador is null");
    return QStringLiteral("select id_primario, emissao, tipo, nome, data_cheg, competencia,") +
           ColCompetencia() + QStringLiteral(", tipo_binario,") + ColArquivoDecodificado() +
           QLatin1Char(',') + ColEventoDecodificado() + QLatin1Char(',') + ColEventoSN() +
           QStringLiteral(", serie,") + colTipoBinario() + QLatin1Char(',') + ColBaixado() +
           QStringLiteral(" from ") + Tabela + w + kFim;
}

bool TCtrArquivos::BuscarListaArquivos(TDataSet &pLista, const TPesquisa &pPesquisa, TConexao *pCon)
{
    ConexaoDaChamada con(pCon);
    return BuscarEmDataSet(*con, SqlListaArquivos(pPesquisa), pLista);
}

bool TCtrArquivos::BuscarListaArquivosPendentes(TDataSet &pLista, const TPesquisa &pPesquisa, TConexao *pCon,
                                                bool pBaixarNovamente)
{
    ConexaoDaChamada con(pCon);
    return BuscarEmDataSet(*con, SqlListaArquivosPendentes(pPesquisa, pBaixarNovamente), pLista);
}

// Static: it needs the logged-in accountant and returns false without touching the database when
// vgContador is null. The server function zvp_arq_pendente gets the accountant's CNPJ, and each
// competencia is trimmed and cut to its first seven characters.
bool TCtrArquivos::buscarArquivosPendentesAll(TDataSet &pCDS, TConexao *pCon)
{
    if (!vgContador) return false;
    ConexaoDaChamada con(pCon);
    const QString sql =
        QStringLiteral(" SELECT cnpj, razao, fantasia, cast(substring( trim(competencia), 1, 7) as "
                       "varchar(7))as xx_competencia  from zvp_arq_pendente(") +
        QuotedStr(vgContador->Cnpj) + QStringLiteral(") order by razao, cnpj, competencia");
    return BuscarEmDataSet(*con, sql, pCDS);
}

bool TCtrArquivos::BuscarNotaCdsPendente(TQuery &pQry, qint64 pId, TConexao *pCon)
{
    ConexaoDaChamada con(pCon);
    // Connects explicitly first, so a failed connection gives false before the query runs; the
    // lookup by primary key finds at most one row.
    if (!con->Conectar()) return false;
    const QString sql = QStringLiteral("select id_primario, nome, tipo, emissao,") +
                        ColArquivoDecodificado() + QLatin1Char(',') + ColEventoDecodificado() +
                        QStringLiteral(", competencia,") + ColCompetencia() + QLatin1Char(',') +
                        ColEventoSN() + QStringLiteral(" from ") + Tabela +
                        QStringLiteral(" where id_primario = ") + QString::number(pId);
    return con->ExeSQLQuery(sql, pQry);
}

bool TCtrArquivos::setDataContador(qint64 pIdPrimario, TConexao *pCon)
{
    return MarcarRecebido(Tabela, pIdPrimario, pCon);
}

int TCtrArquivos::GravarArquivosLinha(TDataSet &pLinha, QString &pErro, const TGravadorArquivo &pGravar,
                                      TNomesGravados *pNomes) const
{
    // Uses the OutroArquivo rule; the batch variant below differs only in passing
    // OutroArquivoLote.
    return GravarArquivosDaLinha(pLinha, Cnpj, TRegraArquivosLinha::OutroArquivo, pGravar, pErro, pNomes);
}

int TCtrArquivos::GravarArquivosLinhaLote(TDataSet &pLinha, QString &pErro, const TGravadorArquivo &pGravar,
                                          TNomesGravados *pNomes) const
{
    return GravarArquivosDaLinha(pLinha, Cnpj, TRegraArquivosLinha::OutroArquivoLote, pGravar, pErro, pNomes);
}

bool TCtrArquivos::SalvarLinha(TDataSet &pLinha, TConexao &pCon)
{
    return SalvarLinhaBaixada(*this, pLinha, pCon);
}

bool TCtrArquivos::SalvarArquivo(qint64 pIdPrimario, TConexao *pCon)
{
    return SalvarArquivoBaixado(*this, pIdPrimario, pCon);
}
