#pragma once
// What the query screens of the archive (documents, other files, pending files, the batch of all
// clients) have in common: their actions with function keys, the competência boxes, the Yes/No
// keys of the batch confirmation and the bridge that takes a batch's progress to the screen.
#include "repository/uLoteDownload.h"
#include "repository/uNotas.h"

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

// An action of the screen (objectName nome) with its key, working anywhere inside the screen.
QAction *NovaAcao(QWidget *tela, const char *nome, const QKeySequence &tecla);

// The code a list contributes to a filter: the first character of its item, nothing without one.
QString CodigoLista(const QComboBox *cbb);

// The logged-in user is the accountant (whose downloads mark rows received).
bool EhContador();

// The month of a competência as used: one digit becomes two ("3" -> "03"), also in the box. The
// stored periods read "YYYY/MM": a month typed with one digit would find nothing.
QString MesCompetencia(QLineEdit *edtMes);

// The competência pair of a search: a year without a month or a month without a year is refused
// with its message and the focus goes to the missing box. Both empty is allowed.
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
// counter when it runs. What is rare (a client starting or ending, rows marked on the server) is
// handed over at once and the batch waits for it, so a row shows "SIM" only after its files are on
// disk and its mark is stored.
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
                        std::function<void()> fim);

// Closing a query screen: a batch is asked to stop at its next check point and waited for (the
// rows in hand are finished: files on disk, then marks); the search worker is cancelled on the
// server; a single save is waited for. Any of the threads may be null.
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
    // only put back then.
    void BuscarPendentes(QThread *&vfThread, std::function<void()> buscar, const bool &fechando,
                         std::function<void()> iniciar) const;
    // The batch over the list shown (its rows counted in lblTotRegistros), off the grid meanwhile:
    // walking and marking it repaints nothing. See IniciarLoteCliente.
    void IniciarLote(QThread *&vfThreadPend, const TPainelProgresso &pPainel, const TOpcoesLote &pOpcoes,
                     std::atomic<bool> &pParar, const QString &pCnpj,
                     std::function<void(int, int)> pObservador, std::function<void()> fim) const;
    // The end of a batch: the list on the grid, the time shown, the screen usable again.
    void FimLote() const;

    // The grid's current row as the dataset's cursor; false without one.
    bool LinhaAtual() const;
    QString Campo(const QString &nome) const;
};
