#pragma once
// The test hook of a seam that would stop for the user (a message box, a question, a file
// dialog): while it is on, each request is recorded and answered from a queue, so a test reads
// what was asked and nothing waits for a person. Any thread may use it.
#include <QList>
#include <QMutex>
#include <QMutexLocker>

template <typename TPedido, typename TResposta> class TInterceptacao
{
public:
    void Ativar(bool ativo)
    {
        QMutexLocker l(&m_trava);
        m_ativa = ativo;
    }
    bool Ativa() const
    {
        QMutexLocker l(&m_trava);
        return m_ativa;
    }

    // While on, records the request and returns true: the seam then answers with
    // ProximaResposta() instead of asking the user. Off: false, nothing recorded.
    bool Registrar(const TPedido &pedido)
    {
        QMutexLocker l(&m_trava);
        if (m_ativa) m_pedidos << pedido;
        return m_ativa;
    }
    // The next queued answer; a default one (No, cancelled) when the queue is empty.
    TResposta ProximaResposta()
    {
        QMutexLocker l(&m_trava);
        return m_respostas.isEmpty() ? TResposta() : m_respostas.takeFirst();
    }

    void ResponderProximas(const QList<TResposta> &respostas)
    {
        QMutexLocker l(&m_trava);
        m_respostas = respostas;
    }
    QList<TPedido> Pedidos() const
    {
        QMutexLocker l(&m_trava);
        return m_pedidos;
    }
    // Forgets the requests and the answers still queued.
    void Limpar()
    {
        QMutexLocker l(&m_trava);
        m_pedidos.clear();
        m_respostas.clear();
    }

private:
    mutable QMutex m_trava;
    bool m_ativa = false;
    QList<TPedido> m_pedidos;
    QList<TResposta> m_respostas;
};
