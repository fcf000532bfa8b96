#pragma once
// Document query screen ("Consulta de Arquivos"): the accountant picks one client, lists the
// client's documents by period, competência and further filters, sees the numbering gaps of the
// client's own series, and from the selected row saves, consults, prints and shows a document
// or its financial summary; F5 and F6 download the period's documents in a stoppable batch.
//
// Opened modally with no arguments: on show it asks for the client with the client search
// (TfrmClientesPesq) and closes itself when none is chosen. With a client given beforehand
// (DefinirCliente) it prepares that client instead, and searches the given competência at once.
//
// Workers (see uTrabalho.h), all on the shared connection vgConexao, one statement at a time:
//   vfThread        the client's preparation, the search, the pending list of a batch and the
//                   download before a print;
//   vfThreadPend    the batch download (TLoteDownload, grouped and fetched ahead);
//   vfThreadSalvar  the save of one document (F7).
// While any of them runs the screen's actions are off, so no second statement starts; a search
// also waits for a single save that may still be finishing. Closing the screen asks a running
// batch to stop at its next check point and waits for every worker.
#include "uTelaConsulta.h"

#include "repository/uNotas.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

namespace Ui
{
class TfrmNotasConsultar;
}
class QAction;
class QLineEdit;
class QThread;
class QWidget;
class TCtrNotas;
class TDataSet;
class TLinkGrid;

class TfrmNotasConsultar : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNotasConsultar(QWidget *parent = nullptr);
    ~TfrmNotasConsultar() override;

    // The document list shown in grdPesq, the gaps shown in grdSaltoNum and the model/series
    // groups of the gap check (kept from one search to the next). Owned by the screen.
    TDataSet *vfCdsPesquisa = nullptr;
    TDataSet *vfCdsSaltoNum = nullptr;
    TDataSet *vfCdsModelo_serie = nullptr;

    // Called before the screen is shown: no client search; the client pCnpj (its name and id for
    // the header) is prepared on show, and when pCompetencia ("AAAA/MM") is given it fills the
    // competência and searches at once. The caller answers for the client being one the logged-in
    // user may see.
    void DefinirCliente(const QString &pCnpj, const QString &pRazao, int pId, const QString &pCompetencia);

    // A client was chosen and its table and folders are ready.
    bool ClientePronto() const { return m_clientePronto; }
    QString CnpjCliente() const { return vfCnpjCliente; }
    // Some worker of the screen is still running.
    bool Ocupada() const;

    QAction *actConsultar = nullptr;          // F4
    QAction *actConsultarPendentes = nullptr; // F5
    QAction *actBaixarNovamente = nullptr;    // F6
    QAction *actSalvar = nullptr;             // F7
    QAction *actSefaz = nullptr;              // F8
    QAction *actImprimir = nullptr;           // F9
    QAction *actAbrirLocalArquivo = nullptr;  // F10
    QAction *actResumo = nullptr;             // F11
    QAction *actSair = nullptr;               // Esc
    QAction *actRelatorio = nullptr;          // Ctrl+P: the listed documents as a PDF report

    // The financial summary's amount text as a number: every "." dropped, the rest read with the
    // regional decimal separator. False when it is not a number (an empty text included).
    static bool ValorResumo(const QString &texto, double &valor);
    // How the summary shows an amount: "R$ 1.234.567,89".
    static QString TextoResumo(double valor);

    // --- for tests and benchmarks ---------------------------------------------------------------
    // Called on the batch's thread after each row is handled (counter k of M), before the
    // screen's progress panel hears of it.
    std::function<void(int contador, int total)> ObservadorLote;

signals:
    void clientePreparado();  // the client's table and folders are ready; the filters take input
    void pesquisaConcluida(); // the result (and the gap warning, if any) is shown
    void loteConcluido();     // a batch has ended and the screen is usable again
    void acaoConcluida();     // a single save, the download before a print or a report has ended

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    // ---- client --------------------------------------------------------------------------------
    void prepararCliente(const QString &cnpj, const QString &razao, int id);
    void fecharDepois();

    // ---- search (F4) ---------------------------------------------------------------------------
    void consultar();
    void mostrarLista();
    void fimPesquisa();
    // The date range check of a search and of a batch; false after its message.
    bool periodoValido(QWidget *focoSemPeriodo);
    TPesquisa filtros();
    bool semChaveNumeroCompetencia() const;

    // ---- grid ----------------------------------------------------------------------------------
    void abrirOpcoes();
    void aoDuploClique(const QModelIndex &indice);
    void sair();

    // ---- batch (F5, F6) ------------------------------------------------------------------------
    void pendentesTecla();
    void pendentesBotao();
    void baixarNovamenteTecla();
    void baixarNovamenteBotao();
    void confirmacaoNao();
    void confirmacaoSim();
    void iniciarDownload();
    void fimDownload();

    // ---- row actions (F7 to F11) ---------------------------------------------------------------
    void salvar();
    void consultarSefaz();
    void imprimir();
    void imprimirNfse();
    // The row's document saved on thread with the wait panel shown and the actions suspended (a
    // single save still finishing is waited for first). After a save, aposSalvar runs on the worker
    // and what it returns runs on the UI thread, once the row is marked, unless the screen closes.
    void salvarLinha(QThread *&thread, std::function<std::function<void()>()> aposSalvar);
    void abrirPdf(const QString &pdf);
    void abrirLocal();
    void resumo();
    void relatorio();
    QString campo(const QString &nome) const { return m_lista.Campo(nome); }
    // The row's document folder (ending in the separator) and the name its file was saved under.
    QString pastaLinha() const;
    QString nomeDocumento() const;
    void marcarLinha(qint64 idPrimario);
    void suspenderAcoes(bool suspender);

    QList<QAction *> acoes() const;
    void habilitarTudo(bool habilitar);

    std::unique_ptr<Ui::TfrmNotasConsultar> ui;

    int vfIDContador = 0;
    int vfIDCliente = 0;
    QString vfCnpjCliente;
    std::unique_ptr<TCtrNotas> vfCtrNotas;
    bool vfErroSaltoNum = false;
    TPesquisa m_pesquisaMostrada; // the filters of the list shown (the report's header)
    QThread *vfThread = nullptr;
    QThread *vfThreadPend = nullptr;
    QThread *vfThreadSalvar = nullptr;
    bool vfBaixarNovamente = false;
    std::atomic<bool> vfPararPend{false};
    TLinkGrid *vfLinkGridPesq = nullptr;  // "LinkGridPesqCont"; also grdPesq's model
    TLinkGrid *vfLinkGridSalto = nullptr; // "LinkGridSalto"; also grdSaltoNum's model
    TListaConsulta m_lista;

    struct TPredefinido {
        QString cnpj, razao;
        int id = 0;
        QString competencia;
    } m_predefinido;
    bool m_mostrada = false;
    bool m_clientePronto = false;
    bool m_fechando = false;
};

// Opens the screen from the home screen's menu.
void AbrirNotasConsultar(QWidget *dono);
// Opens it on a client and competência already chosen (DefinirCliente).
void AbrirNotasConsultarCliente(QWidget *dono, const QString &cnpj, const QString &razao, int id,
                                const QString &competencia);
