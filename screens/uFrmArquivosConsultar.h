#pragma once
// Other-files query screen: one client's Sintegra and SPED files, spreadsheets and binaries, by
// competência and kind; saves one of them (F7), shows it in the file manager (F10) and downloads
// the competência's files in a stoppable batch (F5 pending ones, F6 all of them again).
//
// What it shares with the document screen (the client chosen on show or given by DefinirCliente,
// the workers, the batch, the close-down) is TTelaConsulta's; here are its kind filter, its
// columns and its options panel. The batch walks the list, which carries the contents.
#include "uTelaConsulta.h"

#include "repository/uNotas.h"

#include <memory>

namespace Ui
{
class TfrmArquivosConsultar;
}
class TCtrArquivos;

class TfrmArquivosConsultar : public TTelaConsulta
{
    Q_OBJECT
public:
    explicit TfrmArquivosConsultar(QWidget *parent = nullptr);
    ~TfrmArquivosConsultar() override;

protected:
    void CriarControlador(const QString &pCnpj) override;
    bool PesquisaValida() override;
    TPesquisa Filtros() override;
    QString PrefixoExportacao() const override;
    bool BuscarLista(const TPesquisa &pPesquisa, TConexao *pCon) override;
    bool BuscarPendentes(const TPesquisa &pPesquisa, TConexao *pCon, bool pNovamente) override;
    bool LotePermitido(bool pNovamente) override;
    bool LoteValido() override;
    TOpcoesLote OpcoesLote() const override;
    bool SalvarArquivo(qint64 pIdPrimario, TConexao *pCon, QString &pErro) override;
    QString ArquivoDaLinha() const override;
    void AbrirOpcoes() override { abrirOpcoes(true); }
    void Sair() override;

private:
    void abrirOpcoes(bool desligarFiltros);

    std::unique_ptr<Ui::TfrmArquivosConsultar> ui;
    std::unique_ptr<TCtrArquivos> vfCtrArquivos;
};

// Opens the screen from the home screen's menu (the client is picked on show).
void AbrirArquivosConsultar(QWidget *dono);
