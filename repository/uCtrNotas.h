#pragma once
// TCtrNotas: the controller of a client's document table arquivos_xml_<cnpj>: the document
// lists, the download of one row into the local archive with its receipt mark, and the
// numbering gap check of a list already in memory.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uQuery.h"
#include "uNotas.h"
#include "uRepositorio.h"

#include <QString>

class TCtrNotas
{
public:
    // For the client pCnpj. Throws ECnpjCliente (uRepositorio.h) for a blank CNPJ or one with
    // anything other than letters and digits.
    explicit TCtrNotas(const QString &pCnpj);

    QString Tabela;   // "arquivos_xml_" + Cnpj
    QString LastErro; // text of the last failed save
    QString Cnpj;

    // ---- lists (pCon null: a connection is made for the call) --------------------------------
    // Column list A, filtered by every field of pPesquisa, in ascending number order.
    bool BuscarListaNotas(TDataSet &pLista, const TPesquisa &pPesquisa, TConexao *pCon = nullptr);
    // Column list B of the period/dates/kind; only rows not yet received unless pBaixarNovamente.
    bool BuscarListaNotasPendentes(TDataSet &pLista, const TPesquisa &pPesquisa, TConexao *pCon,
                                   bool pBaixarNovamente);
    // Column list C (with the decoded arquivo and evento) of one row.
    bool BuscarListaNotasPendentesID(TDataSet &pLista, qint64 pID, TConexao *pCon = nullptr);

    // Statement texts of the lists (the operations above run exactly these).
    QString SqlListaNotas(const TPesquisa &pPesquisa) const;
    QString SqlListaNotasPendentes(const TPesquisa &pPesquisa, bool pBaixarNovamente) const;
    QString SqlListaNotasPendentesID(qint64 pID) const;
    // Column list C (with the decoded payloads), as the select list of a statement.
    QString ColunasListaNotasPendentesID() const;
    // What the fast batch fetches of each row to write its files: the key, what names the files
    // and their folders, the decoded payloads. Text, whole-number and bytea columns only, so the
    // rows may come in binary format.
    QString ColunasGravacaoLote() const;

    // ---- download -----------------------------------------------------------------------------
    // One row with its decoded payloads, onto pQry (with the period) or into pCds (without it).
    bool BuscarNotaCdsPendente(TQuery &pQry, qint64 pId, TConexao *pCon = nullptr);
    bool BuscarNotaCdsPendente(TDataSet &pCds, qint64 pId, TConexao *pCon = nullptr);
    // Fetches the row, writes its files into the archive and, for the accountant, marks it as
    // received. False when nothing was written, a write failed (LastErro) or the mark failed.
    bool SalvarArquivo(qint64 pIdPrimario, TConexao *pCon = nullptr);
    // data_contador = the server's now().
    bool setDataContador(qint64 pIdPrimario, TConexao *pCon = nullptr);

    // Writes the files of the row at pLinha's cursor (fields id_primario, nome, tipo, emissao,
    // chave, arquivo, evento, xx_comp_path, xx_evento: the one-row fetch or column list C), each
    // durably on disk, then marks the row received when the user is the accountant. Same result
    // and LastErro rules as SalvarArquivo.
    bool SalvarLinha(TDataSet &pLinha, TConexao &pCon);
    // Only the writes of SalvarLinha, by the document rules (Repositorio::GravarArquivosDaLinha):
    // each file to pGravar (the batch's group), or written durably on its own when it is empty.
    // The number of files written, or -1 after a failure (pErro holds the reason; files written
    // before it stay).
    int GravarArquivosLinha(TDataSet &pLinha, QString &pErro,
                            const Repositorio::TGravadorArquivo &pGravar = {},
                            TNomesGravados *pNomes = nullptr) const;

    // ---- numbering gaps -----------------------------------------------------------------------
    // Appends to pCdsSaltoNum (xx_modelo, xx_serie, xx_numero: the first missing number, and, when
    // it has those fields, xx_ultimo: the last one and xx_quantidade: how many) one row per jump in
    // the numbers of the own-issued documents (emissao 'P') of model pModelo and series pSerie in
    // pCdsPesquisa (ascending numero). True when this call appended a row.
    static bool VerificarSaltoNum(TDataSet &pCdsPesquisa, TDataSet &pCdsSaltoNum, const QString &pModelo,
                                  const QString &pSerie);
    // The gap check of a listed period: the model/series groups of the own-issued documents of
    // pLista are appended to pCdsModeloSerie (xx_modelo, xx_serie, xx_erro; groups already there
    // are kept from earlier searches), pCdsSaltoNum is refilled with the jumps of every group
    // (VerificarSaltoNum), and each group's xx_erro says whether it has any. True when some has.
    static bool VerificarSaltos(TDataSet &pLista, TDataSet &pCdsModeloSerie, TDataSet &pCdsSaltoNum);
};
