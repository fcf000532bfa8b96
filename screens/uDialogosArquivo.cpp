/*
 * Routes every file and folder dialog through one test hook. Each function first offers its
 * request to respostaDeTeste. While interception is on, the request is recorded and the observer
 * sees it. Then it takes the next queued answer instead of opening a dialog. Otherwise the Qt
 * static dialog runs. The observer lives apart from the interception object, under its own mutex.
 */
#include "uDialogosArquivo.h"

#include "platform/uInterceptacao.h"

#include <QFileDialog>
#include <QMutex>
#include <QMutexLocker>

namespace
{
// Holds the on/off switch, the recorded requests and the queued answers.
TInterceptacao<DialogosArquivo::TPedido, QString> interceptacao;
// Guards only the observer; the interception keeps its own state.
QMutex travaObservador;
std::function<void(const DialogosArquivo::TPedido &)> observador;

// While intercepting: records the request and gives the answer to use; false when the real
// dialog is to be shown.
bool respostaDeTeste(const DialogosArquivo::TPedido &pedido, QString &resposta)
{
    // Registrar refuses when interception is off; then nothing is recorded and the caller opens
    // the real dialog.
    if (!interceptacao.Registrar(pedido)) return false;
    std::function<void(const DialogosArquivo::TPedido &)> aoPedir;
    {
        QMutexLocker l(&travaObservador);
        // The function is copied under the lock, so a concurrent AoPedir cannot change it during
        // the call.
        aoPedir = observador;
    }
    // Outside the lock: the observer may act on the screen, which may ask again.
    if (aoPedir) aoPedir(pedido);
    // The header specifies that an empty queue answers with a cancel, an empty path.
    resposta = interceptacao.ProximaResposta();
    return true;
}
} // namespace

namespace DialogosArquivo
{

QString AbrirArquivo(QWidget *pai, const QString &titulo, const QString &inicio, const QString &filtro)
{
    QString resposta;
    if (respostaDeTeste({TTipo::AbrirArquivo, titulo, inicio, filtro}, resposta)) return resposta;
    return QFileDialog::getOpenFileName(pai, titulo, inicio, filtro);
}

QString SalvarArquivo(QWidget *pai, const QString &titulo, const QString &inicio, const QString &filtro,
                      QString *filtroEscolhido)
{
    QString resposta;
    if (respostaDeTeste({TTipo::SalvarArquivo, titulo, inicio, filtro}, resposta)) {
        // An answer given by a test leaves the starting kind in place. When the caller left it
        // empty, the first kind is put there: "A (*.a);;B (*.b)" gives "A (*.a)".
        if (filtroEscolhido && filtroEscolhido->isEmpty())
            *filtroEscolhido = filtro.section(QStringLiteral(";;"), 0, 0);
        return resposta;
    }
    return QFileDialog::getSaveFileName(pai, titulo, inicio, filtro, filtroEscolhido);
}

QString EscolherPasta(QWidget *pai, const QString &titulo, const QString &inicio)
{
    QString resposta;
    if (respostaDeTeste({TTipo::EscolherPasta, titulo, inicio, QString()}, resposta)) return resposta;
    return QFileDialog::getExistingDirectory(pai, titulo, inicio);
}

void Interceptar(bool ativo)
{
    interceptacao.Ativar(ativo);
}

bool Interceptando()
{
    return interceptacao.Ativa();
}

void ResponderProximas(const QStringList &respostas)
{
    interceptacao.ResponderProximas(respostas);
}

void AoPedir(std::function<void(const TPedido &pedido)> o)
{
    QMutexLocker l(&travaObservador);
    observador = std::move(o);
}

QList<TPedido> Pedidos()
{
    return interceptacao.Pedidos();
}

void LimparRegistro()
{
    interceptacao.Limpar();
    // The observer is cleared as well, so a later test does not inherit one.
    AoPedir(nullptr);
}

} // namespace DialogosArquivo
