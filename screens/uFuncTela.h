#pragma once
// Helpers of the screens: overlay panels, grid sorting, the screen's actions, worker threads and
// the accent-aware upper case of the search boxes.
#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QThread;
class QWidget;
class TLinkGrid;

// Asks the worker to stop, waits for it and frees it; null is allowed. The pointer is cleared.
void FinalizaThread(QThread *&thread);

// Shows (centred, raised, animation running) or hides (off the form, animation stopped) an
// overlay panel of a form. The panel's animations are the QAbstractAnimation children it owns.
void ExibePainel(QWidget *form, QWidget *painel, bool exibir);

// Sorts the grid's dataset by the clicked column: ascending, then descending on a second click.
void OrdenaGrid(TLinkGrid *link, int coluna);

// Mode 0: enable/disable every action; mode 1: suspend/resume the whole list (a resumed action
// gets back the enabled state it had when suspended); other modes do nothing.
void HabilitaAcoes(const QList<QAction *> &acoes, bool habilitar, int modo);

// Upper case of a-z and á â ã ç é ê í ó ô õ ú; everything else unchanged.
QString MaiusculaAcentos(const QString &texto);

// 14 digits as a CNPJ (11.222.333/0001-81), 11 as a CPF (111.444.777-35); any other text as it is.
QString FormataCpfCnpj(const QString &documento);

// A file or folder handed to the desktop (opened in its program, or shown selected in the file
// manager); when nothing could take it, the user is told where it is. False in that case.
bool AbrirOuDizerOnde(QWidget *tela, const QString &caminho);
bool MostrarOuDizerOnde(QWidget *tela, const QString &caminho);

// An action of the screen (objectName nome) with its key (none when empty), working anywhere
// inside the screen.
QAction *NovaAcao(QWidget *tela, const char *nome, const QKeySequence &tecla);
