#pragma once
// What the query screens of the archive (documents, other files, pending files, the batch of all
// clients) have in common: their actions with function keys, the competência boxes, the Yes/No
// keys of the batch confirmation and the bridge that takes a batch's progress to the screen.
#include "db/uLinkGrid.h"
#include "repository/uLoteDownload.h"
#include "repository/uNotas.h"

#include <QDialog>

#include <QElapsedTimer>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;
class TLinkGrid;
class QThread;
class TConexao;
class QObject;
class TDataSet;
class QWidget;

// The code a list contributes to a filter: the first character of its item, nothing without one.
QString CodigoLista(const QComboBox *cbb);

// The logged-in user is the accountant (whose downloads mark rows received).
bool EhContador();

// The month of a competência as used: one digit becomes two ("3" -> "03"), also in the box. The
// stored periods read "YYYY/MM": a month typed with one digit would find nothing.
QString MesCompetencia(QLineEdit *edtMes);

// The competência pair of a search: a year without a month or a month without a year is refused
// with its message and the focus goes to the missing box, a month outside 1 to 12 with "Mês
// inválido". Both empty is allowed.
bool CompetenciaValida(QWidget *tela, QLineEdit *edtMes, QLineEdit *edtAno);
// Both month and year are required (a batch): the message of the first box missing, focus there.
bool CompetenciaCompleta(QWidget *tela, QLineEdit *edtMes, QLineEdit *edtAno);

// The period of a search as a file name part: "2023-05", "01-05-2023 a 31-05-2023" or "todos os
// períodos".
QString PeriodoParaNome(const TPesquisa &pPesquisa);

// The stored rows (positions reported by a batch) read "SIM" under xx_baixado, for the accountant
// only: other users' downloads mark nothing.
void MarcarBaixadas(TDataSet &pLista, const QList<int> &pLinhas);

// "S"/"s" and "N"/"n" answer the confirmation panel while it is shown; true when the key was
// taken.
bool TeclaConfirmacao(QKeyEvent *event, QWidget *rctConfirmacao, const std::function<void()> &sim,
                      const std::function<void()> &nao);

// A batch's progress told to the screen without holding the download up: the counter is kept
// here and at most one update is on its way to the UI thread at a time, showing the latest
// counter when it runs. A list or a client starting or ending is queued for the UI thread in
// order, without waiting for it (a portfolio of many small clients would otherwise wait on the
// screen three times a client). Rows marked on the server are handed over at once and the batch
// waits for it, so a row shows "SIM" only after its files are on disk and its mark is stored.
class TProgressoTela : public TProgressoLote
{
public:
    struct TRetornos {
        // Called on the batch's thread after each row (tests and benchmarks).
        std::function<void(int contador, int total)> observador;
        // On the UI thread: the latest counter of the list being walked.
        std::function<void(int contador, int total)> mostrar;
        std::function<void(const QList<int> &linhas)> marcar;
        std::function<void(int total)> inicio;
        std::function<void(int indice, int total, const QString &razao)> cliente;
        // The client's turn is over; the last counter of its list (-1 when none was walked).
        std::function<void(int ultimo)> fimCliente;
    };

    TProgressoTela(QObject *tela, TRetornos retornos);

    // The last counter reported for the list being walked, -1 before its first row.
    int Ultimo() const { return m_estado->ultimo; }

    void Inicio(int total) override;
    void Linha(int contador, int total) override;
    void Marcadas(const QList<int> &linhas) override;
    void Cliente(int indice, int total, const QString &razao, const QString &cnpj) override;
    void FimCliente() override;

private:
    // fn on the UI thread, after what was queued before it; dropped if the screen is gone.
    void aoFundo(std::function<void()> fn);

    struct Estado {
        std::atomic<int> ultimo{-1};
        std::atomic<bool> pendente{false};
    };
    QObject *m_tela;
    TRetornos m_ret;
    std::shared_ptr<Estado> m_estado;
    QElapsedTimer m_relogio;
};

// ---- the batch of one client's list ------------------------------------------------------------------

// The progress panel of a screen's batch ("Processando k de M").
struct TPainelProgresso {
    QWidget *tela = nullptr;
    QWidget *rctProgresso = nullptr;
    QLabel *lblProgresso = nullptr;
    QProgressBar *pgbProgesso = nullptr;

    void Mostrar(int contador, int total) const;
};

// Downloads the pending list pLista of client pCnpj (already fetched and shown, pTotal rows) on
// vfThreadPend: the progress panel shown from "Processando 0 de M", the list's display updates
// suspended, its rows read "SIM" as the batch marks them on the server (accountant only). The
// batch stops at a check point once pParar is set. At the end, on the UI thread: the last counter
// shown, the bar back to 0 and the panel hidden, then fim() (the screen puts itself back), then
// the list's display updates resumed.
void IniciarLoteCliente(QThread *&vfThreadPend, const TPainelProgresso &pPainel, TConexao *pCon,
                        const TOpcoesLote &pOpcoes, std::atomic<bool> &pParar, const QString &pCnpj,
                        TDataSet &pLista, int pTotal, std::function<void(int, int)> pObservador,
                        std::function<void(const TResultadoLote &)> fim);

// Closing a query screen: a search is cancelled on the server; a batch is asked to stop at its
// next check point and gets a moment to get there, after which what it waits for on the server
// (a statement held by another session's lock, say) is cancelled too, so the screen goes at once.
// A batch cut that way leaves the rows in hand pending (their files may be on disk already): a row
// is marked only after its files are. A single save is treated alike. Any thread may be null.
void EncerrarTrabalhosConsulta(std::atomic<bool> &pParar, QThread *&vfThread, QThread *&vfThreadPend,
                               QThread *&vfThreadSalvar);

// ---- what the query screens do alike with their list ----------------------------------------------

// Digits only in the boxes.
void SoDigitos(const QList<QLineEdit *> &caixas);

// The wait panel's spinner, the confirmation panel taking the focus (for its S/N keys) and the
// progress bar at 0.
void PrepararPaineis(QWidget *rctWait, QWidget *rctConfirmacao, QProgressBar *pgbProgesso);

// The logged-in accountant in the header ("id - razão"); its id, or 0 with "CONTADOR NÃO
// INFORMADO" when the user is not the accountant.
int MostrarContador(QLabel *lblContador);

// The client search of a screen opened without a client: false when none was chosen (after its
// message when the accountant has no clients); the screen then closes itself.
bool EscolherCliente(QWidget *tela, QString &cnpj, QString &razao, int &id);

// The result list of a query screen with the widgets around it. Every pointer is the screen's.
struct TListaConsulta {
    QWidget *tela = nullptr;
    QWidget *rctMid = nullptr; // the filters
    QWidget *rctWait = nullptr;
    QWidget *rctConfirmacao = nullptr;
    QTableView *grdPesq = nullptr;
    TLinkGrid *link = nullptr;
    TDataSet *lista = nullptr;
    QLabel *lblTotRegistros = nullptr;
    QLabel *lblTempoDecorrido = nullptr;
    std::function<void(bool)> habilitarTudo; // every action of the screen on or off

    // The stopwatch started, the filters off, the panels esconder hidden, the wait panel shown, the
    // list off the grid and every action off.
    void IniciarEspera(const QList<QWidget *> &esconder = {}) const;
    // The list back on the grid, its first row current.
    void MostrarPrimeira() const;
    void MostrarTotal() const;
    void PararCronometro() const;
    // The actions and the filters back on.
    void Retomar() const;

    void MostrarConfirmacao() const;
    void ConfirmacaoNao() const;
    // The confirmation keys, then Esc: it belongs to actSair, and while that is off Esc does nothing
    // (the dialog would otherwise close itself). True when the key was taken.
    bool Tecla(QKeyEvent *event, const std::function<void()> &sim, const std::function<void()> &nao) const;

    // "Sim" of a batch: the confirmation hidden and the filters on (they take the focus of a
    // refusal). Refused with its message without a valid archive folder, or when valido() refuses
    // (after its own message): the screen usable again, false.
    bool ConfirmarLote(const std::function<bool()> &valido) const;
    // The pending list of a batch: emptied and fetched by buscar on vfThread, then shown; then, on
    // the UI thread, iniciar() starts the batch, unless the screen is closing (fechando): it is
    // only put back then. When buscar fails (false), falha(motivo) runs instead of iniciar, with
    // the list empty and the screen put back.
    void BuscarPendentes(QThread *&vfThread, std::function<bool(QString &motivo)> buscar,
                         const bool &fechando, std::function<void()> iniciar,
                         std::function<void(const QString &)> falha) const;
    // The batch over the list shown (its rows counted in lblTotRegistros), off the grid meanwhile:
    // walking and marking it repaints nothing. See IniciarLoteCliente.
    void IniciarLote(QThread *&vfThreadPend, const TPainelProgresso &pPainel, const TOpcoesLote &pOpcoes,
                     std::atomic<bool> &pParar, const QString &pCnpj,
                     std::function<void(int, int)> pObservador,
                     std::function<void(const TResultadoLote &)> fim) const;
    // The end of a batch: the list on the grid, the time shown, the screen usable again.
    void FimLote() const;

    // The grid's current row as the dataset's cursor; false without one.
    bool LinhaAtual() const;
    QString Campo(const QString &nome) const;
    // A list that could not be read: emptied (never an earlier result under new filters), shown
    // empty, the wait over and the screen usable again.
    void Esvaziar() const;
};

// ---- the base of the query screens -------------------------------------------------------------

class QAbstractButton;
class QShowEvent;
class TLinkGrid;

// What the document and other-files query screens are alike: one client chosen on show (or given
// beforehand by DefinirCliente), a list searched on a worker, a single save, a batch of the
// competência (F5 pending, F6 all again) with its confirmation, progress and end, and the
// close-down. A screen adds its own filters, columns and row actions through the hooks below.
//
// The form of a derived screen names its shared controls alike (rctMid, rctWait, rctConfirmacao,
// rctOpcoes, rctProgresso, lblProgresso, pgbProgesso, grdPesq, lblTotRegistros,
// lblTempoDecorrido, lblContador, lblClientes, edtCompMes, edtCompAno, rctSim, rctNao,
// rctCancelar): MontarConsulta finds them after setupUi.
//
// Workers (uTrabalho.h), all on the shared connection, one statement at a time: vfThread (the
// client's preparation, the search, the pending list of a batch and work before a print),
// vfThreadPend (the batch), vfThreadSalvar (a single save). While any runs the actions are off.
// Closing the screen cancels on the server whatever its workers wait for and the window goes at
// once; a batch stops, and no row is ever marked without its files.
class TTelaConsulta : public QDialog
{
    Q_OBJECT
public:
    ~TTelaConsulta() override;

    // The list shown in grdPesq; owned by the screen.
    TDataSet *vfCdsPesquisa = nullptr;

    // Called before the screen is shown: no client search; the client pCnpj is prepared on show
    // (its name and id looked up when not given) and, with pCompetencia ("AAAA/MM"), that
    // competência is searched at once. The caller answers for the client being one the logged-in
    // user may see.
    void DefinirCliente(const QString &pCnpj, const QString &pRazao, int pId, const QString &pCompetencia);

    // A client was chosen and its table and folders are ready.
    bool ClientePronto() const { return m_clientePronto; }
    QString CnpjCliente() const { return vfCnpjCliente; }
    // Some worker of the screen is still running (or the search of a given competência is about
    // to start).
    bool Ocupada() const;

    QAction *actConsultar = nullptr;          // F4
    QAction *actConsultarPendentes = nullptr; // F5
    QAction *actBaixarNovamente = nullptr;    // F6
    QAction *actSalvar = nullptr;             // F7
    QAction *actAbrirLocalArquivo = nullptr;  // F10
    QAction *actSair = nullptr;               // Esc

    // --- for tests and benchmarks ---------------------------------------------------------------
    // Called on the batch's thread after each row is handled (counter k of M), before the
    // screen's progress panel hears of it.
    std::function<void(int contador, int total)> ObservadorLote;

signals:
    void clientePreparado();  // the client's table and folders are ready; the filters take input
    void pesquisaConcluida(); // the result (and any warning) is shown
    void loteConcluido();     // a batch has ended and the screen is usable again
    void acaoConcluida();     // a single save, the work before a print or a report has ended

public slots:
    void done(int r) override;

protected:
    explicit TTelaConsulta(QWidget *parent);

    // After setupUi: the shared controls found, the list and its link made (with the columns),
    // the panels, the common actions and their buttons wired.
    void MontarConsulta(const QList<TColunaGrid> &pColunas);
    // Every action of the screen, in the order they are switched on and off.
    virtual QList<QAction *> Acoes() const;
    void HabilitarTudo(bool habilitar);
    // While one document is saved or printed, nothing else may use the shared connection.
    void SuspenderAcoes(bool suspender);
    // A derived screen's destructor calls it first: no worker may outlive the derived members.
    void EncerrarTrabalhos();

    // ---- hooks ---------------------------------------------------------------------------------
    // The controller of the client pCnpj is made (throws ECnpjCliente for a CNPJ it refuses).
    virtual void CriarControlador(const QString &pCnpj) = 0;
    // On vfThread, once the client is chosen: what the server must have before the first search.
    virtual void PrepararNoServidor(TConexao *pCon) { Q_UNUSED(pCon); }
    // The search's own checks (after their message and focus move: false).
    virtual bool PesquisaValida() = 0;
    // The filters of the search, and of a batch.
    virtual TPesquisa Filtros() = 0;
    virtual TPesquisa FiltrosLote() { return Filtros(); }
    // The first word of the exported list's file name ("Documentos", "Arquivos").
    virtual QString PrefixoExportacao() const = 0;
    // Panels hidden when a search or a batch starts.
    virtual QList<QWidget *> PaineisDaPesquisa() const { return {}; }
    virtual QList<QWidget *> PaineisDoLote() const { return {rctOpcoes}; }
    // On vfThread: the list (and the pending list of a batch) into vfCdsPesquisa; false when the
    // server failed (the connection's Msg says why).
    virtual bool BuscarLista(const TPesquisa &pPesquisa, TConexao *pCon) = 0;
    virtual bool BuscarPendentes(const TPesquisa &pPesquisa, TConexao *pCon, bool pNovamente) = 0;
    // On vfThread, after the rows are shown: more work on them (the numbering gaps).
    virtual void AposBusca() {}
    // On the UI thread at the end of a search: a warning panel shown, if any.
    virtual void MostrarAvisos() {}
    // F5 / F6 before the confirmation: the batch's own checks (false after their message).
    virtual bool LotePermitido(bool pNovamente) = 0;
    virtual bool LoteValido() = 0; // at "Sim", with the filters on again
    virtual TOpcoesLote OpcoesLote() const = 0;
    // On a worker: the row's file saved into the archive (and marked, for the accountant); false
    // with the reason in pErro.
    virtual bool SalvarArquivo(qint64 pIdPrimario, TConexao *pCon, QString &pErro) = 0;
    // The row's file in the archive, empty when the row names none.
    virtual QString ArquivoDaLinha() const = 0;
    // Enter on the grid: the row's options.
    virtual void AbrirOpcoes() = 0;
    // Esc and the options panel's "X".
    virtual void Sair() = 0;
    // F7: the row's document saved (nothing without a row).
    virtual void Salvar();
    // The F5 / F6 buttons (the keys go straight to PedirLote).
    virtual void BotaoLote(bool pNovamente) { PedirLote(pNovamente); }
    // On the UI thread, once the wait of a search or of a batch's pending list has begun.
    virtual void AoIniciarEspera() {}

    // ---- shared steps --------------------------------------------------------------------------
    void Consultar();
    void PedirLote(bool pNovamente);
    void ConfirmacaoNao();
    void ConfirmacaoSim();
    // The row's document saved on thread with the wait panel shown and the actions suspended (a
    // single save still finishing is waited for first). After a save, aposSalvar runs on the worker
    // and what it returns runs on the UI thread, once the row is marked, unless the screen closes.
    // With pSalvar false nothing is saved: only aposSalvar's work is done, on the worker alike.
    void SalvarLinha(QThread *&thread, std::function<std::function<void()>()> aposSalvar,
                     bool pSalvar = true);
    void AbrirLocal();
    QString Campo(const QString &nome) const { return m_lista.Campo(nome); }
    bool LinhaAtual() const { return m_lista.LinhaAtual(); }
    // A server that could not be reached (or refused the statement): said in Portuguese with its
    // reason, unless the screen is closing.
    void AvisarFalhaServidor(const QString &pOQue, const QString &pMotivo);

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;

    // The shared controls besides the list's (m_lista).
    QWidget *rctOpcoes = nullptr;
    QLineEdit *edtCompMes = nullptr;
    QLineEdit *edtCompAno = nullptr;
    QLabel *lblClientes = nullptr;

    int vfIDCliente = 0;
    QString vfCnpjCliente;
    QThread *vfThread = nullptr;
    QThread *vfThreadPend = nullptr;
    QThread *vfThreadSalvar = nullptr;
    bool vfBaixarNovamente = false;
    std::atomic<bool> vfPararPend{false};
    TLinkGrid *vfLinkGridPesq = nullptr; // "LinkGridPesqCont"; also grdPesq's model
    TListaConsulta m_lista;
    TPesquisa m_pesquisaMostrada; // the filters of the list shown
    bool m_fechando = false;

private:
    void iniciar();
    void prepararCliente(const QString &cnpj, const QString &razao, int id);
    void fecharDepois();
    void fimPesquisa(bool ok, const QString &motivo);
    // The exported list's file name: the screen's word, the client and the period.
    void nomearExportacao(const TPesquisa &pPesquisa);
    void iniciarDownload();
    void fimDownload(const TResultadoLote &r);
    void marcarLinha(qint64 idPrimario);

    TPainelProgresso m_progresso;
    struct TPredefinido {
        QString cnpj, razao;
        int id = 0;
        QString competencia;
    } m_predefinido;
    bool m_mostrada = false;
    bool m_clientePronto = false;
    bool m_pesquisaPendente = false;
};
