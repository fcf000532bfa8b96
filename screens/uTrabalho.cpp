#include "uTrabalho.h"

#include "db/uConn.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "uFuncTela.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>
#include <QThread>
#include <QVariantAnimation>

void IniciarTrabalho(QThread *&vfThread, std::function<void()> fn)
{
    AguardarTrabalho(vfThread);
    vfThread = QThread::create(std::move(fn));
    vfThread->start();
}

void Sincronizar(QObject *tela, const std::function<void()> &fn)
{
    if (QThread::currentThread() == tela->thread())
        fn();
    else
        QMetaObject::invokeMethod(tela, fn, Qt::BlockingQueuedConnection);
}

void AguardarTrabalho(QThread *&vfThread)
{
    if (!vfThread) return;
    // Only queued calls are delivered here (the worker's Sincronizar among them): no input, no
    // timers, no painting run while the screen waits.
    while (!vfThread->wait(15))
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    FinalizaThread(vfThread);
}

namespace
{
// The worker whose stop the UI thread is now waiting for: its UI steps run on the UI thread,
// where they ask TrabalhoCancelado too.
QThread *threadCancelando = nullptr;
} // namespace

void CancelarTrabalho(QThread *&vfThread)
{
    if (!vfThread) return;
    QThread *thread = vfThread;
    QThread *anterior = threadCancelando;
    threadCancelando = thread;
    thread->requestInterruption();
    TConn::InterromperThread(thread);
    // A cancel that reached the server a moment before the statement did is lost: sent again
    // while the worker still runs.
    QDeadlineTimer proximo(250);
    while (!thread->wait(15)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (proximo.hasExpired()) {
            TConn::InterromperThread(thread);
            proximo.setRemainingTime(250);
        }
    }
    TConn::LiberarThread(thread);
    threadCancelando = anterior;
    FinalizaThread(vfThread);
}

void EncerrarTrabalho(QThread *&vfThread, int pPrazoMs)
{
    if (!vfThread) return;
    while (!vfThread->wait(15)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (TConn::AguardaServidor(vfThread, pPrazoMs)) {
            CancelarTrabalho(vfThread);
            return;
        }
    }
    FinalizaThread(vfThread);
}

void AvisarFalhaServidor(QWidget *tela, const QString &pOQue, const QString &pMotivo)
{
    if (TrabalhoCancelado()) return;
    QString motivo = pMotivo;
    motivo.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Mensagens::Exibir(pOQue + QStringLiteral(" Verifique a rede e tente de novo.") +
                          (motivo.isEmpty() ? QString() : QLatin1Char('\n') + motivo),
                      tela);
}

bool TrabalhoCancelado()
{
    QThread *atual = QThread::currentThread();
    if (atual == QCoreApplication::instance()->thread()) return threadCancelando != nullptr;
    return atual->isInterruptionRequested();
}

void LigarOrdenacao(QTableView *grid, TLinkGrid *link)
{
    grid->horizontalHeader()->setSectionsClickable(true);
    QObject::connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, link, [link, grid](int coluna) {
        if (!link->Ativo()) return;
        OrdenaGrid(link, coluna);
        // OrdenaGrid leaves the dataset on its first row: the grid follows.
        if (link->rowCount() > 0) grid->setCurrentIndex(link->index(0, 0));
    });
}

void LigarMaiusculas(QLineEdit *edt)
{
    QObject::connect(edt, &QLineEdit::textChanged, edt, [edt](const QString &texto) {
        const QString maiusculas = MaiusculaAcentos(texto);
        if (maiusculas == texto) return;
        const int cursor = edt->cursorPosition();
        edt->setText(maiusculas);
        edt->setCursorPosition(cursor);
    });
}

namespace
{
// Closes the picker with the row under the grid's cursor.
void escolher(QTableView *grid, TLinkGrid *link, QDialog *tela, int linha)
{
    if (!link->Ativo() || linha < 0 || linha >= link->rowCount()) return;
    link->DataSet()->MoveTo(linha);
    tela->accept();
}

class TFiltroEnter : public QObject
{
public:
    TFiltroEnter(QTableView *grid, TLinkGrid *link, QDialog *tela)
        : QObject(grid), m_grid(grid), m_link(link), m_tela(tela)
    {
    }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::KeyPress) {
            const int tecla = static_cast<QKeyEvent *>(ev)->key();
            if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
                escolher(m_grid, m_link, m_tela, m_grid->currentIndex().row());
                return true;
            }
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QTableView *m_grid;
    TLinkGrid *m_link;
    QDialog *m_tela;
};
} // namespace

void LigarEscolha(QTableView *grid, TLinkGrid *link, QDialog *tela)
{
    grid->installEventFilter(new TFiltroEnter(grid, link, tela));
    QObject::connect(grid, &QAbstractItemView::doubleClicked, tela,
                     [grid, link, tela](const QModelIndex &i) { escolher(grid, link, tela, i.row()); });
}

namespace
{
// Down (or Page Down) in the search box goes to the list: the box keeps the focus after a
// search, so that a second search is typed straight away.
class TSetaParaGrade : public QObject
{
public:
    TSetaParaGrade(QLineEdit *edt, QWidget *grade) : QObject(edt), m_grade(grade) {}

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::KeyPress) {
            const int tecla = static_cast<QKeyEvent *>(ev)->key();
            if (tecla == Qt::Key_Down || tecla == Qt::Key_PageDown) {
                m_grade->setFocus();
                return true;
            }
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QWidget *m_grade;
};
} // namespace

void LigarCaixaDePesquisa(QLineEdit *edt, QTableView *grid, TLinkGrid *link, QDialog *tela,
                          const QString *pesquisada, std::function<void()> pesquisar)
{
    edt->installEventFilter(new TSetaParaGrade(edt, grid));
    QObject::connect(edt, &QLineEdit::returnPressed, tela, [=] {
        if (edt->text().trimmed() != *pesquisada)
            pesquisar();
        else
            escolher(grid, link, tela, grid->currentIndex().row());
    });
}

TGiroEspera::TGiroEspera(QWidget *painel) : QFrame(painel)
{
    setObjectName(QStringLiteral("giroEspera"));
    setFixedSize(32, 32);
    auto *giro = new QVariantAnimation(this);
    giro->setStartValue(0);
    giro->setEndValue(360);
    giro->setDuration(1000);
    giro->setLoopCount(-1);
    connect(giro, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angulo = v.toInt();
        update();
    });
}

void TGiroEspera::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen caneta(palette().color(QPalette::Highlight), 4);
    caneta.setCapStyle(Qt::RoundCap);
    p.setPen(caneta);
    // Qt angles are in 1/16 of a degree, counter-clockwise: a 270-degree arc turning clockwise.
    p.drawArc(rect().adjusted(4, 4, -4, -4), -m_angulo * 16, 270 * 16);
}
