/*
 * Implements the entry-screen base: the F10 and Esc actions, and a save that runs on a worker
 * thread while the confirmation is suspended, then shows its result on the UI thread. m_salvando
 * marks a save in flight. m_terminando marks the worker's final step, so a done() reached from
 * that step does not cancel the worker that is running it.
 */
#include "uTelaCadastro.h"

#include "uFuncTela.h"
#include "uTrabalho.h"

#include "platform/uMensagens.h"
#include "sessao/uGlobal.h"

#include <QAbstractButton>
#include <QAction>
#include <QThread>

TTelaCadastro::TTelaCadastro(QWidget *parent) : QDialog(parent)
{
    actConfirmar = NovaAcao(this, "actConfirmar", Qt::Key_F10);
    connect(actConfirmar, &QAction::triggered, this, [this] { confirmar(); });
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actSair, &QAction::triggered, this, &QDialog::reject);
}

TTelaCadastro::~TTelaCadastro()
{
    // Freed without being closed: the worker's last step sees the cancel and touches nothing.
    CancelarTrabalho(vfThreadSalvar);
}

void TTelaCadastro::LigarConfirmacao(QAbstractButton *pConfirmar)
{
    connect(pConfirmar, &QAbstractButton::clicked, actConfirmar, &QAction::trigger);
}

void TTelaCadastro::Recusar(const QString &mensagem, QWidget *foco)
{
    Mensagens::Exibir(mensagem, this);
    foco->setFocus();
}

void TTelaCadastro::Salvar(std::function<TFimSalvamento(TConexao *vpCon)> fn)
{
    m_salvando = true;
    HabilitaAcoes({actConfirmar}, false, 1);
    // The connection is read here on the UI thread and passed in, so fn never reads the global
    // itself.
    TConexao *vpCon = vgConexao;
    IniciarTrabalho(vfThreadSalvar, [this, fn = std::move(fn), vpCon] {
        const TFimSalvamento fim = fn(vpCon);
        Sincronizar(this, [this, fim] {
            if (TrabalhoCancelado()) return;
            // Closing from here must not wait for this very worker, which waits for this step.
            m_terminando = true;
            m_salvando = false;
            HabilitaAcoes({actConfirmar}, true, 1);
            Mensagens::Exibir(fim.mensagem, this);
            if (fim.fechar)
                accept();
            else if (fim.foco)
                fim.foco->setFocus();
            // depois runs only when the screen stays open, after the message and the focus.
            if (!fim.fechar && fim.depois) fim.depois();
            m_terminando = false;
            emit salvamentoConcluido();
        });
    });
}

void TTelaCadastro::done(int r)
{
    // A close from outside the final step cancels the save and gives F10 back. From inside that
    // step, m_terminando skips this, so accept() does not cancel its own worker.
    if (!m_terminando && m_salvando) {
        CancelarTrabalho(vfThreadSalvar);
        m_salvando = false;
        HabilitaAcoes({actConfirmar}, true, 1);
    }
    QDialog::done(r);
}
