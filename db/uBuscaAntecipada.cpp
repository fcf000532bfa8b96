#include "uBuscaAntecipada.h"

#include <QThread>

#include <chrono>

TBuscaAntecipada::TBuscaAntecipada(TConn &pConn, const QStringList &pSqls, int pProfundidade, bool pBinario)
    : m_conn(pConn), m_sqls(pSqls), m_profundidade(qMax(1, pProfundidade)), m_binario(pBinario)
{
    m_dados.reserve(size_t(m_sqls.size()));
    for (qsizetype j = 0; j < m_sqls.size(); ++j)
        m_dados.push_back(std::make_unique<TDataSet>());
    m_thread = std::thread([this] { executar(); });
}

TBuscaAntecipada::~TBuscaAntecipada()
{
    Parar();
}

TDataSet *TBuscaAntecipada::Obter(int j)
{
    std::unique_lock l(m_m);
    m_pedido = qMax(m_pedido, j);
    m_cv.notify_all();
    // The caller's thread may be stopped while the answer is still on its way (its screen closes
    // while a lock holds the statement on the server): it is then given up instead of awaited.
    QThread *chamador = QThread::currentThread();
    const TConn::TEsperaServidor espera;
    while (!m_cv.wait_for(l, std::chrono::milliseconds(20), [&] { return m_prontos > j || m_fim; }))
        if (chamador->isInterruptionRequested()) {
            l.unlock();
            Parar();
            l.lock();
            if (m_erro.isEmpty()) m_erro = QStringLiteral("Operação cancelada.");
            break;
        }
    if (m_prontos <= j) return nullptr;
    // Answers before j are no longer needed: their memory goes back.
    for (int a = 0; a < j; ++a)
        m_dados[size_t(a)].reset();
    return m_dados[size_t(j)].get();
}

QString TBuscaAntecipada::Erro() const
{
    std::lock_guard l(m_m);
    return m_erro;
}

void TBuscaAntecipada::Parar()
{
    if (!m_thread.joinable()) return;
    bool emCurso;
    {
        std::lock_guard l(m_m);
        m_parar = true;
        emCurso = m_emCurso;
    }
    m_cv.notify_all();
    const bool cancelado = emCurso && m_conn.Cancelar();
    m_thread.join();
    if (cancelado) m_conn.Close();
}

void TBuscaAntecipada::executar()
{
    try {
        m_conn.Open();
    } catch (const EErroBanco &e) {
        terminar(e.Mensagem());
        return;
    }
    // Statement j is asked for once the caller is close enough; j - 1 is then all in.
    const auto pronto = [this](int j) {
        TDataSet *feito = m_dados[size_t(j)].get();
        if (!feito->Active()) feito->CreateDataSet();
        std::lock_guard l(m_m);
        m_emCurso = false;
        m_prontos = j + 1;
        m_cv.notify_all();
    };
    try {
        m_conn.ExecutarEmSequencia(m_sqls, m_binario, [&](int j) -> TDataSet * {
            if (j > 0) pronto(j - 1);
            std::unique_lock l(m_m);
            m_cv.wait(l, [&] { return m_parar || j - m_pedido <= m_profundidade; });
            if (m_parar) return nullptr;
            m_emCurso = true;
            return m_dados[size_t(j)].get();
        });
    } catch (const EErroBanco &e) {
        terminar(e.Mensagem());
        return;
    }
    bool ultimoLido;
    {
        // Back normally with a destination still given: the last statement's rows are all in.
        std::lock_guard l(m_m);
        ultimoLido = m_emCurso;
    }
    if (ultimoLido) pronto(int(m_sqls.size()) - 1);
    std::lock_guard l(m_m);
    m_fim = true;
    m_cv.notify_all();
}

void TBuscaAntecipada::terminar(const QString &pErro)
{
    std::lock_guard l(m_m);
    if (!m_parar) m_erro = pErro;
    m_emCurso = false;
    m_fim = true;
    m_cv.notify_all();
}
