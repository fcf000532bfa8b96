#pragma once
// Every file and folder dialog of the program goes through here, so that tests can answer them
// and read what was asked without a real dialog. The dialogs are the platform's; where it has
// none of its own, Qt's, whose labels come from the Portuguese translation the program loads.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace DialogosArquivo
{

enum class TTipo { AbrirArquivo, SalvarArquivo, EscolherPasta };

// Each function returns the chosen path, empty when the user cancels. `inicio` is the folder the
// dialog opens in (for SalvarArquivo, the proposed path: folder and file name); `filtro` the
// file kinds, separated by ";;" ("Planilha do Excel (*.xlsx);;Todos os arquivos (*)").
QString AbrirArquivo(QWidget *pai, const QString &titulo, const QString &inicio, const QString &filtro);
// `filtroEscolhido`, when given, holds the kind the dialog starts with (empty: the first) and
// receives the one the user left selected (for an answer given by a test, the one it started with).
QString SalvarArquivo(QWidget *pai, const QString &titulo, const QString &inicio, const QString &filtro,
                      QString *filtroEscolhido = nullptr);
QString EscolherPasta(QWidget *pai, const QString &titulo, const QString &inicio);

// --- for tests ---------------------------------------------------------------------------
// While intercepting, no dialog opens: each request is recorded and takes the next queued answer
// (a path, or an empty text for a cancel; a cancel when the queue is empty).
struct TPedido {
    TTipo tipo;
    QString titulo, inicio, filtro;
};
void Interceptar(bool ativo);
bool Interceptando();
void ResponderProximas(const QStringList &respostas);
// Called with each request as it is made, before its answer is taken: a test that must look at
// the screen at that moment, or act on it, does it here (empty function: nothing).
void AoPedir(std::function<void(const TPedido &pedido)> observador);
QList<TPedido> Pedidos();
// Forgets the requests, the queued answers and the observer.
void LimparRegistro();

} // namespace DialogosArquivo
