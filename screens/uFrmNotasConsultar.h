#pragma once
// Document query screen ("Consulta de Arquivos"): the accountant picks one client, lists the
// client's documents by period, competência and further filters, sees the numbering gaps of the
// client's own series, and from the selected row saves, consults, prints and shows a document
// or its financial summary; F5 and F6 download the period's documents in a stoppable batch.
//
// What it shares with the other-files screen (the client, the workers, the batch, the close-down)
// is TTelaConsulta's; here are its filters, its columns, the gap check and its row actions.
#include "uTelaConsulta.h"

#include "repository/uNotas.h"

#include <memory>

namespace Ui
{
class TfrmNotasConsultar;
}
class QAction;
class QModelIndex;
class TCtrNotas;
class TDataSet;
class TLinkGrid;

class TfrmNotasConsultar : public TTelaConsulta
{
    Q_OBJECT
public:
    explicit TfrmNotasConsultar(QWidget *parent = nullptr);
    ~TfrmNotasConsultar() override;

    // The gaps shown in grdSaltoNum and the model/series groups of the gap check (kept from one
    // search to the next). Owned by the screen.
    TDataSet *vfCdsSaltoNum = nullptr;
    TDataSet *vfCdsModelo_serie = nullptr;

    QAction *actSefaz = nullptr;     // F8
    QAction *actImprimir = nullptr;  // F9
    QAction *actResumo = nullptr;    // F11
    QAction *actRelatorio = nullptr; // Ctrl+P: the listed documents as a PDF report
    QAction *actConferir = nullptr;  // Ctrl+K: the archive of the competência checked (TfrmConferencia)

    // The financial summary's amount text as a number: every "." dropped, the rest read with the
    // regional decimal separator. False when it is not a number (an empty text included).
    static bool ValorResumo(const QString &texto, double &valor);
    // How the summary shows an amount: "R$ 1.234.567,89".
    static QString TextoResumo(double valor);

protected:
    QList<QAction *> Acoes() const override;
    void CriarControlador(const QString &pCnpj) override;
    void PrepararNoServidor(TConexao *pCon) override;
    bool PesquisaValida() override;
    TPesquisa Filtros() override;
    TPesquisa FiltrosLote() override;
    QString PrefixoExportacao() const override;
    QList<QWidget *> PaineisDaPesquisa() const override;
    QList<QWidget *> PaineisDoLote() const override;
    void AoIniciarEspera() override;
    bool BuscarLista(const TPesquisa &pPesquisa, TConexao *pCon) override;
    bool BuscarPendentes(const TPesquisa &pPesquisa, TConexao *pCon, bool pNovamente) override;
    void AposBusca() override;
    void MostrarAvisos() override;
    bool LotePermitido(bool pNovamente) override;
    bool LoteValido() override;
    TOpcoesLote OpcoesLote() const override;
    bool SalvarArquivo(qint64 pIdPrimario, TConexao *pCon, QString &pErro) override;
    QString ArquivoDaLinha() const override;
    void AbrirOpcoes() override;
    void Sair() override;
    void Salvar() override;
    void BotaoLote(bool pNovamente) override;

private:
    // The date range check of a search and of a batch; false after its message.
    bool periodoValido(QWidget *focoSemPeriodo);
    bool semChaveNumeroCompetencia() const;
    void aoDuploClique(const QModelIndex &indice);
    void fecharPaineis();

    // ---- row actions (F8 to F11, Ctrl+P) -------------------------------------------------------
    void consultarSefaz();
    void imprimir();
    void imprimirNfse();
    void abrirPdf(const QString &pdf);
    void resumo();
    void relatorio();
    // Ctrl+K: the competência's archive checked on vfThread, the result in TfrmConferencia.
    void conferir();
    // The row's document folder (ending in the separator) and the name its file was saved under.
    QString pastaLinha() const;
    QString nomeDocumento() const;

    std::unique_ptr<Ui::TfrmNotasConsultar> ui;

    std::unique_ptr<TCtrNotas> vfCtrNotas;
    bool vfErroSaltoNum = false;
    TLinkGrid *vfLinkGridSalto = nullptr; // "LinkGridSalto"; also grdSaltoNum's model
};

// Opens the screen from the home screen's menu.
void AbrirNotasConsultar(QWidget *dono);
// Opens it on a client and competência already chosen (DefinirCliente).
void AbrirNotasConsultarCliente(QWidget *dono, const QString &cnpj, const QString &razao, int id,
                                const QString &competencia);
