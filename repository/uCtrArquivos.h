#pragma once
// TCtrArquivos: the other files of a client's document table (tipo '5': Sintegra and SPED files,
// spreadsheets, binaries): their lists, their download into the archive's "COMPLAINCE" folder and
// the list of the accountant's clients with files not yet received.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uQuery.h"
#include "uNotas.h"
#include "uRepositorio.h"

#include <QString>

class TCtrArquivos
{
public:
    // Throws ECnpjCliente (uRepositorio.h) for a blank CNPJ or one with anything other than
    // letters and digits.
    explicit TCtrArquivos(const QString &pCnpj);

    QString Tabela;
    QString LastErro;
    QString Cnpj;

    // Other files of the period and kind of pPesquisa (no contents), oldest issue date first.
    bool BuscarListaArquivos(TDataSet &pLista, const TPesquisa &pPesquisa, TConexao *pCon = nullptr);
    // The same with the decoded contents; only files not yet received unless pBaixarNovamente.
    bool BuscarListaArquivosPendentes(TDataSet &pLista, const TPesquisa &pPesquisa, TConexao *pCon,
                                      bool pBaixarNovamente);
    // Clients of the logged-in accountant with files not yet received, one row per period:
    // cnpj, razao, fantasia, xx_competencia.
    static bool buscarArquivosPendentesAll(TDataSet &pCDS, TConexao *pCon = nullptr);

    QString SqlListaArquivos(const TPesquisa &pPesquisa) const;
    QString SqlListaArquivosPendentes(const TPesquisa &pPesquisa, bool pBaixarNovamente) const;

    bool BuscarNotaCdsPendente(TQuery &pQry, qint64 pId, TConexao *pCon = nullptr);
    // Fetches the row, writes it (and its PDF) into COMPLAINCE/<period> and, for the accountant,
    // marks it received.
    bool SalvarArquivo(qint64 pIdPrimario, TConexao *pCon = nullptr);
    bool setDataContador(qint64 pIdPrimario, TConexao *pCon = nullptr);

    // The files of the row at pLinha's cursor (id_primario, nome, arquivo, evento, xx_comp_path,
    // xx_evento), each durably on disk, then the mark for the accountant. Same result and
    // LastErro rules as SalvarArquivo.
    bool SalvarLinha(TDataSet &pLinha, TConexao &pCon);
    // Only the writes of SalvarLinha ("COMPLAINCE" folder): the number of files written, or -1
    // after a failure (pErro). Each file to pGravar, or written durably on its own when empty.
    int GravarArquivosLinha(TDataSet &pLinha, QString &pErro,
                            const Repositorio::TGravadorArquivo &pGravar = {},
                            TNomesGravados *pNomes = nullptr) const;
    // The writes of the batch of other files: the folder of the row's own kind and origin, the
    // PDF rendering only beside the file written (Repositorio::TRegraArquivosLinha).
    int GravarArquivosLinhaLote(TDataSet &pLinha, QString &pErro,
                                const Repositorio::TGravadorArquivo &pGravar = {},
                                TNomesGravados *pNomes = nullptr) const;
};
