#pragma once
// The worker pattern of the screens. A screen that fills a grid in the background follows these
// steps (TfrmContadoresPesq::Pesquisar is the short example to copy):
//
//   1. On the UI thread: show the wait panel (ExibePainel), suspend the screen's actions
//      (HabilitaAcoes mode 1) and switch the grid link off (TLinkGrid::SetAtivo(false)); a link
//      that is off shows no rows and never reads the dataset, so the worker may fill it.
//   2. IniciarTrabalho(vfThread, ...): waits for and frees the previous worker of the same field,
//      then starts the new one. The worker captures what it needs from the controls by value
//      (vp... variables) before it starts: it never reads a widget.
//   3. In the worker, every change to a control or to the link goes through Sincronizar(tela, fn):
//      fn runs on the UI thread and the worker waits for it. There the link is switched on again,
//      the panel hidden, the actions resumed and the grid focused.
//   4. Before a new worker, AguardarTrabalho(vfThread) waits for the worker and frees it. It
//      keeps delivering the worker's pending Sincronizar calls while it waits, so a worker blocked
//      on its last UI step can never deadlock the screen.
//   5. On close (Esc, the window's X), CancelarTrabalho(vfThread) instead: the statement the
//      worker waits on is cancelled on the server (or the connection it is opening is given up),
//      whatever session it uses, so the screen closes at once instead of waiting for the server.
//      The worker's controller call then fails as any failed statement does (Msg "Operação
//      cancelada.", nothing logged); a worker that shows a message at its end asks
//      TrabalhoCancelado() first.
//
// Header clicks sort through OrdenaGrid only while the link is on (see LigarOrdenacao): never
// while a worker fills the dataset.
#include <QFrame>

#include <functional>

class QDialog;
class QLineEdit;
class QObject;
class QTableView;
class QString;
class QThread;
class QWidget;
class TLinkGrid;

// Starts fn on a new thread held in vfThread; a previous worker of the field is waited for and
// freed first. The thread is not freed when it ends: AguardarTrabalho/FinalizaThread do it.
void IniciarTrabalho(QThread *&vfThread, std::function<void()> fn);

// Runs fn on the thread of tela (the UI thread) and waits until it has run. Called on the UI
// thread itself, fn simply runs.
void Sincronizar(QObject *tela, const std::function<void()> &fn);

// Waits for the worker (delivering its UI calls meanwhile) and frees it; null is allowed and the
// pointer is cleared.
void AguardarTrabalho(QThread *&vfThread);

// Stops the worker and frees it: its interruption is requested, the database work it is doing
// on any session is cancelled (TConn::InterromperThread) and every later statement of it fails
// at once; it is waited for as by AguardarTrabalho (its UI calls still run) and the sessions it
// had running are closed, to be opened again on their next use. Null is allowed.
void CancelarTrabalho(QThread *&vfThread);

// Closing while a worker may still be finishing a step of its own (a batch asked to stop at its
// check point): it is waited for (its UI calls still run) while it works by itself, but once it
// has waited pPrazoMs on the server in one go (a statement held by another session's lock, a dead
// network) it is stopped as by CancelarTrabalho, so the server never holds the screen up for long.
void EncerrarTrabalho(QThread *&vfThread, int pPrazoMs);

// On the UI thread, after a worker's statement failed on the server: what could not be done
// (pOQue, a sentence), the advice to check the network and the connection's reason (pMotivo).
// Nothing is shown once the screen asked its worker to stop.
void AvisarFalhaServidor(QWidget *tela, const QString &pOQue, const QString &pMotivo);

// In a worker (or in the UI step it hands over): true once its screen asked it to stop.
bool TrabalhoCancelado();

// A header click on the grid sorts by that column (OrdenaGrid), ascending then descending;
// ignored while the link is off.
void LigarOrdenacao(QTableView *grid, TLinkGrid *link);

// ---- search screens ------------------------------------------------------------------------

// Every change typed into the box is replaced at once by its MaiusculaAcentos form.
void LigarMaiusculas(QLineEdit *edt);

// Picker: Enter in the grid, or a double click on a row, puts the dataset's cursor on the grid's
// current row and closes the screen with Accepted. Nothing happens without a row.
void LigarEscolha(QTableView *grid, TLinkGrid *link, QDialog *tela);

// The search box of a picker, which keeps the focus after a search: Enter searches again when the
// text is not the one of the list shown (*pesquisada, kept by the screen), and otherwise picks the
// highlighted row as Enter on the grid does (a row that looks chosen is chosen, a new text is
// searched); Down and Page Down go to the list.
void LigarCaixaDePesquisa(QLineEdit *edt, QTableView *grid, TLinkGrid *link, QDialog *tela,
                          const QString *pesquisada, std::function<void()> pesquisar);

// The spinning sign of a wait panel: a small circle arc turned by an animation that belongs to
// the panel, so ExibePainel starts and stops it with the panel.
class TGiroEspera : public QFrame
{
    Q_OBJECT
public:
    explicit TGiroEspera(QWidget *painel);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_angulo = 0;
};
