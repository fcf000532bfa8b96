#pragma once
// TCtrNotas: the controller of a client's document table arquivos_xml_<cnpj>: the document
// lists, the download of one row into the local archive with its receipt mark, and the
// numbering gap check of a list already in memory.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLoteSQLite.h"
#include "db/uQuery.h"
#include "uNFe.h"
#include "uNotas.h"
#include "uRepositorio.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TCtrNotas
{
public:
    // Without a table: for the local analysis operations.
    TCtrNotas();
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
                            const Repositorio::TGravadorArquivo &pGravar = {}) const;

    // ---- numbering gaps -----------------------------------------------------------------------
    // Appends to pCdsSaltoNum (xx_modelo, xx_serie, xx_numero) one row per jump in the numbers of
    // the own-issued documents (emissao 'P') of model pModelo and series pSerie in pCdsPesquisa
    // (ascending numero). True when this call appended a row.
    static bool VerificarSaltoNum(TDataSet &pCdsPesquisa, TDataSet &pCdsSaltoNum, const QString &pModelo,
                                  const QString &pSerie);

    // ---- local analysis store -------------------------------------------------------------------
    // (members of the analysis operations are declared below this line)
    // Single-phase NCM list (defined in uCtrNotasMonofasicos.cpp): the 30 built-in codes, and one
    // record with field `ncm` = pTexto.
    void preencherMonofasicos(TDataSet &pCDS);
    void preencherMonofasicos(TDataSet &pCDS, const QString &pTexto);

    // ==== analysis store on the scratch SQLite file (uCtrNotasSQLite.cpp) =========================
    // Every operation takes a connection set up with LerDadosConn("SQLite") and owned by the caller.
    // The loaded file (pNFe) stands for the NF-e component instance: its first document, or its
    // voiding response when the file is a voiding file.
    //
    // Table checks: probe the table, create it when the probe fails; true only when created.
    static bool verificarNotasSQLite(TConexao &pCon);
    static bool verificarNotasTipoSQLite(TConexao &pCon);
    static bool verificarItensNotasSQLite(TConexao &pCon);
    // Empties notas, notas_tipo and itens_notas, in this order, stopping at the first failure.
    bool LimparRegistrosSQLite(TConexao &pCon);
    // The notas row of the first document or of the voided range, then, for cStat 100 only, the
    // items. True only when the items of an authorised note were all stored.
    bool InserirNotasSQLite(const TNFeLeitura &pNFe, const QString &pCaminho, TConexao &pCon);
    // One itens_notas row per item of the first document; true when every row was stored.
    bool InserirItensNotasSQLite(const TNFeLeitura &pNFe, TConexao &pCon);
    // One notas_tipo row ("pis" or "icms") for the first document.
    bool InserirNotasTipoSQLite(const QString &pTipo, const QString &pNCM, const QString &pCST,
                                const QString &pCaminho, const TNFeLeitura &pNFe, TConexao &pCon);
    // Lists: every notas row; the rows matching a search text (issuer name prefix without regard to
    // ASCII case, CNPJ or number equal to it); the notas_tipo rows of a kind, NCM and code; item
    // sums grouped by one column of itens_notas (false for any other name).
    bool buscarNotasSQLite(TDataSet &pCsd, TConexao &pCon);
    bool filtrarNotasSQLite(TDataSet &pCsd, const QString &pValue, TConexao &pCon);
    bool buscarNotasTipoSQLite(TDataSet &pCsd, const QString &pTipo, const QString &pNCM, const QString &pCST,
                               TConexao &pCon);
    bool buscarResumoSQLite(TDataSet &pCsd, const QString &pTipo, TConexao &pCon);

    // Statement texts of the store (the operations above run exactly these).
    static TInsertSQL SqlInserirNota(const TNFeLeitura &pNFe, const QString &pCaminho);
    static std::vector<TInsertSQL> SqlInserirItens(const TNFeLeitura &pNFe);
    static TInsertSQL SqlInserirNotaTipo(const QString &pTipo, const QString &pNCM, const QString &pCST,
                                         const QString &pCaminho, const TNFeLeitura &pNFe);
    static QString SqlFiltrarNotas(const QString &pValue);

    // The store rows of a loaded file as UTF-8 values in one buffer: the notas row, for an
    // authorised note (cStat 100) its item rows, and the note's own values of its notas_tipo
    // rows. Built ahead (the analysis builds them in its reader threads, off the writing thread)
    // and stored by InserirLinhasNotaSQLite / InserirNotaTipoSQLite with the same rows as the
    // statement texts above.
    struct TLinhasNota {
        struct Valor {
            uint32_t ini = 0, n = 0;
            TValorSQL::Tipo tipo = TValorSQL::Tipo::Texto;
            bool inteiro = false; // a whole amount: its 8 bytes in the buffer
        };
        bool valido = false; // the file holds an NF-e or a homologated voiding
        bool inutilizacao = false;
        bool comItens = false;
        int itens = 0;
        std::string bytes;
        std::vector<Valor> valores; // notas row, then 25 per item, then the notas_tipo values
        // The UTF-8 bytes of a text kept in the buffer (for a code or NCM of a notas_tipo row).
        uint32_t Guardar(const QString &texto);
        TTextoUtf8 Texto(uint32_t ini, uint32_t n) const
        {
            return {bytes.data() + ini, int(n), TValorSQL::Tipo::Texto};
        }
        TTextoUtf8 ValorUtf8(size_t i) const
        {
            const Valor &v = valores[i];
            TTextoUtf8 r{bytes.data() + v.ini, int(v.n), v.tipo};
            if (v.inteiro) {
                r.inteiro = true;
                std::memcpy(&r.valor, bytes.data() + v.ini, sizeof r.valor);
            }
            return r;
        }
    };
    static TLinhasNota LinhasNota(const TNFeLeitura &pNFe, const QString &pCaminho);
    // The notas row then, for an authorised note, the items; same result as InserirNotasSQLite.
    bool InserirLinhasNotaSQLite(const TLinhasNota &pLinhas, TConexao &pCon);
    // One notas_tipo row of the note; pTipo, pNCM and pCST are UTF-8 texts.
    bool InserirNotaTipoSQLite(const TLinhasNota &pLinhas, TTextoUtf8 pTipo, TTextoUtf8 pNCM, TTextoUtf8 pCST,
                               TConexao &pCon);

    // When set, the inserts above go through this batch (the batch's transaction or the part of
    // it in hand, prepared statements) instead of a transaction per statement. Not owned.
    TLoteSQLite *Lote = nullptr;
    // ==== end of analysis store ===================================================================
};
