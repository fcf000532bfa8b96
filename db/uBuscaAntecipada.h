#pragma once
// Row-returning statements run ahead, in order, on a connection of their own and a thread of
// their own: while the caller works on one answer, the next ones are already being fetched, and
// the caller's own connection stays free for its statements. At most `profundidade` answers wait
// unread. The first failure ends the fetching; the caller then runs the statement itself.
#include "uConn.h"
#include "uDataSet.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TBuscaAntecipada
{
public:
    // pConn: opened by the fetching thread when closed; used by no one else until Parar returns.
    // pBinario: the rows in the server's binary format (TConn::ExecutarBinario).
    TBuscaAntecipada(TConn &pConn, const QStringList &pSqls, int pProfundidade, bool pBinario = false);
    ~TBuscaAntecipada();
    TBuscaAntecipada(const TBuscaAntecipada &) = delete;
    TBuscaAntecipada &operator=(const TBuscaAntecipada &) = delete;

    // Waits for statement j's answer (valid until a later Obter or Parar). Null once the fetching
    // failed or was stopped at or before j; Erro() then tells why.
    TDataSet *Obter(int j);
    QString Erro() const;

    // Ends the fetching: a statement in flight is cancelled on the server (the session is then
    // closed, so that a late cancel cannot hit a later statement) and the thread is waited for.
    void Parar();

private:
    void executar();
    void terminar(const QString &pErro);

    TConn &m_conn;
    const QStringList m_sqls;
    const int m_profundidade;
    const bool m_binario;
    std::vector<std::unique_ptr<TDataSet>> m_dados; // made on the caller's thread, filled by the fetcher
    mutable std::mutex m_m;
    std::condition_variable m_cv;
    int m_pedido = 0;  // highest statement asked for
    int m_prontos = 0; // statements answered
    bool m_fim = false;
    bool m_parar = false;
    bool m_emCurso = false; // a statement is on the fetcher's connection
    QString m_erro;
    std::thread m_thread;
};
