/*
 * Carries out the screens' shared helpers: stopping and freeing a worker thread, showing or
 * parking an overlay panel with its animations, toggling the sort of a grid's dataset by one
 * column, enabling or suspending a list of actions, accent-aware upper case, CPF/CNPJ formatting,
 * and handing a path to the desktop with a message as the fallback. The functions do not depend on
 * each other. The only state they keep is in mode 1 of HabilitaAcoes, which stores its flags as
 * dynamic properties on each QAction, so a suspension must be undone through the same function.
 */
#include "uFuncTela.h"

#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uMensagens.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QDir>
#include <QThread>
#include <QWidget>

void FinalizaThread(QThread *&thread)
{
    if (!thread) return;
    // requestInterruption stops a loop that checks isInterruptionRequested, and quit ends an event
    // loop. The wait then blocks until run returns, so the delete never frees a running thread.
    thread->requestInterruption();
    thread->quit(); // a thread running its own event loop leaves it
    thread->wait();
    delete thread;
    thread = nullptr;
}

void ExibePainel(QWidget *form, QWidget *painel, bool exibir)
{
    if (!painel) return;
    const auto animacoes = painel->findChildren<QAbstractAnimation *>();
    if (exibir) {
        painel->setVisible(true);
        // Centred in the parent: a parent 800 wide and a panel 300 wide give x = (800 - 300) / 2 =
        // 250.
        if (QWidget *pai = painel->parentWidget())
            painel->move((pai->width() - painel->width()) / 2, (pai->height() - painel->height()) / 2);
        for (QAbstractAnimation *a : animacoes)
            if (a->state() != QAbstractAnimation::Running) a->start();
        painel->raise();
    } else {
        painel->setVisible(false);
        // Hidden panels are parked 100 pixels past the form's right edge, keeping their y. With no
        // form the x is 100.
        painel->move((form ? form->width() : 0) + 100, painel->y());
        for (QAbstractAnimation *a : animacoes)
            a->stop();
    }
}

void OrdenaGrid(TLinkGrid *link, int coluna)
{
    if (!link || !link->DataSet() || coluna < 0 || coluna >= link->Colunas().size()) return;
    TDataSet *ds = link->DataSet();
    if (!ds->Active() || ds->RecordCount() == 0) return;
    const QString campo = link->Colunas().at(coluna).campo.trimmed();
    if (campo.isEmpty()) return;
    const QList<TCampoIndice> atual = ds->Index();
    bool descendente = false;
    // Only a single-field index on this same column, compared without case, flips the direction.
    // Any other index, including one with several fields, starts ascending again.
    if (atual.size() == 1 && atual.first().campo.compare(campo, Qt::CaseInsensitive) == 0)
        descendente = !atual.first().descendente; // the same column again: reverse the order
    ds->SetIndex({TCampoIndice{campo, descendente}});
    ds->Last();
    ds->First();
}

void HabilitaAcoes(const QList<QAction *> &acoes, bool habilitar, int modo)
{
    static const char *const kSuspensa = "zuvoSuspensa";
    static const char *const kHabilitadaAntes = "zuvoHabilitadaAntes";
    if (modo == 0) {
        for (QAction *a : acoes)
            if (a) a->setEnabled(habilitar);
    } else if (modo == 1) {
        // A second suspension of an already suspended action changes nothing, so the saved state
        // stays the one from before the first. Resuming an action that was never suspended leaves
        // it untouched.
        for (QAction *a : acoes) {
            if (!a) continue;
            const bool suspensa = a->property(kSuspensa).toBool();
            if (!habilitar && !suspensa) {
                a->setProperty(kHabilitadaAntes, a->isEnabled());
                a->setProperty(kSuspensa, true);
                a->setEnabled(false);
            } else if (habilitar && suspensa) {
                a->setProperty(kSuspensa, false);
                a->setEnabled(a->property(kHabilitadaAntes).toBool());
            }
        }
    }
}

QString MaiusculaAcentos(const QString &texto)
{
    static const QString acentuadas = QStringLiteral("áâãçéêíóôõú");
    QString r = texto;
    for (QChar &c : r) {
        const char16_t u = c.unicode();
        // In both ranges the capital lies 32 code points lower: 'a' U+0061 becomes 'A' U+0041, 'á'
        // U+00E1 becomes 'Á' U+00C1, 'ç' U+00E7 becomes 'Ç' U+00C7.
        if ((u >= u'a' && u <= u'z') || acentuadas.contains(c)) c = QChar(char16_t(u - 32));
    }
    return r;
}

QString FormataCpfCnpj(const QString &documento)
{
    const auto soDigitos = [&documento] {
        for (const QChar c : documento)
            if (c < u'0' || c > u'9') return false;
        return true;
    };
    // Trace for "11222333000181": mid(0,2)=11, mid(2,3)=222, mid(5,3)=333, mid(8,4)=0001,
    // mid(12,2)=81, giving 11.222.333/0001-81.
    if (documento.size() == 14 && soDigitos())
        return documento.mid(0, 2) + QLatin1Char('.') + documento.mid(2, 3) + QLatin1Char('.') +
               documento.mid(5, 3) + QLatin1Char('/') + documento.mid(8, 4) + QLatin1Char('-') +
               documento.mid(12, 2);
    if (documento.size() == 11 && soDigitos())
        return documento.mid(0, 3) + QLatin1Char('.') + documento.mid(3, 3) + QLatin1Char('.') +
               documento.mid(6, 3) + QLatin1Char('-') + documento.mid(9, 2);
    return documento;
}

namespace
{
// Always false, so the callers' || yields false exactly when the desktop refused the path.
bool dizerOnde(QWidget *tela, const QString &caminho)
{
    Mensagens::Exibir(QStringLiteral("Nenhum programa pôde abrir o arquivo ou a pasta. Ele está em:\n") +
                          QDir::toNativeSeparators(caminho),
                      tela);
    return false;
}
} // namespace

bool AbrirOuDizerOnde(QWidget *tela, const QString &caminho)
{
    // Short-circuit: the message is shown only when AbrirNoDesktop returns false.
    return AbrirNoDesktop(caminho) || dizerOnde(tela, caminho);
}

bool MostrarOuDizerOnde(QWidget *tela, const QString &caminho)
{
    return MostrarNoGerenciador(caminho) || dizerOnde(tela, caminho);
}

QAction *NovaAcao(QWidget *tela, const char *nome, const QKeySequence &tecla)
{
    auto *a = new QAction(QLatin1String(nome), tela);
    a->setObjectName(QLatin1String(nome));
    if (!tecla.isEmpty()) a->setShortcut(tecla);
    // The key fires while the focus is on the screen or any widget inside it, not in other
    // windows.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tela->addAction(a);
    return a;
}
