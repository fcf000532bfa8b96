#include "uLoteDownload.h"

#include "db/uBuscaAntecipada.h"
#include "db/uBuscaPorIds.h"
#include "db/uCatalogo.h"
#include "platform/uGravacaoDuravel.h"
#include "sessao/uGlobal.h"
#include "uArquivoLocal.h"
#include "uCtrArquivos.h"
#include "uCtrClientes.h"
#include "uCtrNotas.h"
#include "uRepositorio.h"

#include <QHash>
#include <QSet>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace Repositorio;

namespace
{
// The rows of a fetched answer by key: the answer in hand and each key's position in it.
struct TIndiceResposta {
    TDataSet *emUso = nullptr;
    QHash<qint64, int> posicao;

    // pDados by id_primario; with pCliente >= 0 only its rows of that client (column zv_cliente
    // of an answer that spans clients).
    void Indexar(TDataSet &pDados, int pCliente = -1)
    {
        posicao.clear();
        const int col = pDados.FieldIndex(QStringLiteral("id_primario"));
        const int colCliente = pCliente >= 0 ? pDados.FieldIndex(QStringLiteral("zv_cliente")) : -1;
        for (int j = 0; col >= 0 && j < pDados.RecordCount(); ++j)
            if (colCliente < 0 || pDados.ValorEm(j, colCliente).toInt() == pCliente)
                posicao.insert(pDados.ValorEm(j, col).toLongLong(), j);
        emUso = &pDados;
    }

    // The answer moved to the row of key pId; null when the row is gone from the server.
    TDataSet *Posicionar(qint64 pId)
    {
        const auto it = posicao.constFind(pId);
        if (it == posicao.constEnd()) return nullptr;
        emUso->MoveTo(*it);
        return emUso;
    }
};

// ---- the check-point rule ------------------------------------------------------------------------

// The stop request is looked at only when the row counter reaches the check point, which then
// moves five rows on.
class TPontoDeVerificacao
{
public:
    explicit TPontoDeVerificacao(int pPrimeiro) : m_ponto(pPrimeiro) {}

    // True when the loop ends before the row with counter pContador.
    bool Encerra(int pContador, const std::atomic<bool> &pParar)
    {
        if (pContador != m_ponto) return false;
        if (pParar) return true;
        m_ponto += 5;
        return false;
    }

private:
    int m_ponto;
};

} // namespace

// ---- row sources ---------------------------------------------------------------------------------

// The row of each list position with its payloads at the cursor.
class TFonteLinhas
{
public:
    virtual ~TFonteLinhas() = default;
    // Row i (key pId); null when it is gone from the server or its fetch failed (Falhou()).
    virtual TDataSet *Linha(int i, qint64 pId) = 0;
    // Nothing more is fetched.
    virtual void Parar() {}
    bool Falhou() const { return m_falhou; }
    QString Erro() const { return m_erro; }

protected:
    bool m_falhou = false;
    QString m_erro;
};

namespace
{

// Other files: the pending list itself carries the payloads.
class TFonteDaLista : public TFonteLinhas
{
public:
    explicit TFonteDaLista(TDataSet &pCursor) : m_cursor(pCursor) {}
    TDataSet *Linha(int i, qint64) override
    {
        m_cursor.MoveTo(i);
        return &m_cursor;
    }

private:
    TDataSet &m_cursor;
};

// Documents: payloads fetched by key on the shared connection, one row per statement (the
// one-row fetch) or several. With several, the whole list is cut into its statements at once and
// a connection of the batch's own fetches them ahead while the rows in hand are written; if that
// connection fails, the shared one takes the fetching over from there, as it would have from the
// start.
class TFonteBuscada : public TFonteLinhas
{
public:
    TFonteBuscada(TCtrNotas &pCtr, TConexao &pCon, const QList<qint64> &pIds, int pPorBusca,
                  std::unique_ptr<TConn> &pConBusca)
        : m_ctr(pCtr), m_con(pCon), m_ids(pIds), m_porBusca(qMax(1, pPorBusca)),
          m_busca(pCtr.Tabela, pCtr.ColunasGravacaoLote(), QStringLiteral("id_primario"))
    {
        const int total = int(m_ids.size());
        if (m_porBusca <= 1 || total == 0 || !m_con.Conn || !m_con.Conn->Connected() ||
            m_con.Conn->EhSQLite())
            return;
        QStringList sqls;
        m_buscaDaLinha.resize(size_t(total));
        for (int i = 0; i < total;) {
            int fim = i;
            sqls << m_busca.Sql(idsAPartirDe(i, &fim));
            for (; i < fim; ++i)
                m_buscaDaLinha[size_t(i)] = int(sqls.size()) - 1;
        }
        m_antecipada =
            std::make_unique<TBuscaAntecipada>(SessaoPropria(pConBusca, *m_con.Conn), sqls, 2, true);
    }

    TDataSet *Linha(int i, qint64 pId) override
    {
        m_falhou = false;
        if (m_antecipada) {
            const int j = m_buscaDaLinha[size_t(i)];
            if (j != m_buscaAtual) {
                if (TDataSet *ds = m_antecipada->Obter(j)) {
                    m_buscaAtual = j;
                    m_indice.Indexar(*ds);
                } else {
                    m_antecipada.reset();
                    m_indice.posicao.clear();
                }
            }
            if (m_antecipada) return m_indice.Posicionar(pId);
        }
        if (!m_indice.posicao.contains(pId)) {
            m_indice.posicao.clear();
            const bool ok = m_porBusca == 1 ? m_ctr.BuscarListaNotasPendentesID(m_cache, pId, &m_con)
                                            : m_busca.Buscar(m_con, idsAPartirDe(i, nullptr), m_cache);
            if (!ok) {
                m_falhou = true;
                m_erro = m_con.Msg;
                return nullptr;
            }
            m_indice.Indexar(m_cache);
        }
        return m_indice.Posicionar(pId);
    }

    void Parar() override { m_antecipada.reset(); }

private:
    // The distinct keys of the statement that starts at position i; *pFim: the position after it.
    QList<qint64> idsAPartirDe(int i, int *pFim) const
    {
        QList<qint64> lote;
        QSet<qint64> noLote;
        int j = i;
        for (; j < int(m_ids.size()) && lote.size() < m_porBusca; ++j) {
            const qint64 id = m_ids[j];
            if (noLote.contains(id)) continue;
            noLote.insert(id);
            lote << id;
        }
        if (pFim) *pFim = j;
        return lote;
    }

    TCtrNotas &m_ctr;
    TConexao &m_con;
    const QList<qint64> &m_ids;
    const int m_porBusca;
    const TBuscaPorIds m_busca;
    TDataSet m_cache;         // fetched on the shared connection
    TIndiceResposta m_indice; // the answer in hand, by key
    std::unique_ptr<TBuscaAntecipada> m_antecipada;
    std::vector<int> m_buscaDaLinha; // statement of each list position
    int m_buscaAtual = -1;
};

// The payloads of an all-clients run, planned a block of clients at a time: the rows of every
// client of the block whose keys are known, in the run's order, cut into statements of up to `linhasPorBusca`
// rows that may span several clients (each part tagged with its client's position), fetched ahead on the
// batch's own connection.
struct TPlanoTodos {
    struct Cliente {
        bool listado = false;          // keys read with the run's lists
        QList<qint64> ids;             // in the list's order
        std::vector<int> buscaDaLinha; // statement of each position
    };
    std::vector<Cliente> clientes; // by position in the client list
    QStringList sqls;              // the block's
    std::unique_ptr<TBuscaAntecipada> antecipada;
};

// One client's rows out of the run's statements; once the fetching ahead fails, the client's
// rows are fetched on the shared connection from there on, by this table's own statements.
class TFonteTodos : public TFonteLinhas
{
public:
    TFonteTodos(TPlanoTodos &pPlano, int pCliente, TCtrNotas &pCtr, TConexao &pCon, int pPorBusca)
        : m_plano(pPlano), m_cliente(pCliente), m_info(pPlano.clientes[size_t(pCliente)]), m_con(pCon),
          m_porBusca(pPorBusca),
          m_busca(pCtr.Tabela, pCtr.ColunasGravacaoLote(), QStringLiteral("id_primario"))
    {
    }

    TDataSet *Linha(int i, qint64 pId) override
    {
        m_falhou = false;
        if (m_plano.antecipada && !m_daConexao) {
            const int j = m_info.buscaDaLinha[size_t(i)];
            if (j != m_buscaAtual) {
                if (TDataSet *ds = m_plano.antecipada->Obter(j)) {
                    m_buscaAtual = j;
                    m_indice.Indexar(*ds, m_cliente);
                } else {
                    // The rest of the run is fetched by each client on the shared connection.
                    m_plano.antecipada->Parar();
                    m_plano.antecipada.reset();
                }
            }
            if (m_plano.antecipada) return m_indice.Posicionar(pId);
        }
        if (!m_daConexao) {
            m_daConexao = true;
            m_indice.posicao.clear();
        }
        if (!m_indice.posicao.contains(pId)) {
            if (!m_busca.Buscar(m_con, idsAPartirDe(i), m_cache)) {
                m_falhou = true;
                m_erro = m_con.Msg;
                return nullptr;
            }
            m_indice.Indexar(m_cache);
        }
        return m_indice.Posicionar(pId);
    }

private:
    QList<qint64> idsAPartirDe(int i) const
    {
        QList<qint64> lote;
        QSet<qint64> noLote;
        for (int j = i; j < int(m_info.ids.size()) && lote.size() < m_porBusca; ++j)
            if (!noLote.contains(m_info.ids[j])) {
                noLote.insert(m_info.ids[j]);
                lote << m_info.ids[j];
            }
        return lote;
    }

    // Keys -> positions; in a run's statement, only this client's part.

    TPlanoTodos &m_plano;
    const int m_cliente;
    const TPlanoTodos::Cliente &m_info;
    TConexao &m_con;
    const int m_porBusca;
    const TBuscaPorIds m_busca;
    TDataSet m_cache;
    TIndiceResposta m_indice;
    int m_buscaAtual = -1;
    bool m_daConexao = false;
};

// The block of clients [pDe, pAte): the keys of the pending rows of those with a table, in one
// statement, then the block's payload statements. When that statement fails (a table whose
// columns differ, a lost connection) the block's clients stay not listed: each is listed at its
// turn, alone, with that failure's own handling.
void planejarTodos(TConexao &pCon, TDataSet &pClientes, int pColId, int pColCnpj,
                   const QHash<QString, bool> &pCatalogo, const QString &pCompetencia, int pPorBusca, int pDe,
                   int pAte, TPlanoTodos &pPlano)
{
    constexpr int kPartesPorBusca = 100;
    const int n = int(pPlano.clientes.size());
    pPlano.sqls.clear();
    QList<int> bloco;
    QStringList partes;
    const auto listar = [&] {
        if (bloco.isEmpty()) return;
        TDataSet ds;
        if (pCon.ExeSQLProvider(partes.join(QStringLiteral(" union all ")) + QStringLiteral(" order by 1, 3"),
                                ds)) {
            for (const int c : std::as_const(bloco))
                pPlano.clientes[size_t(c)].listado = true;
            for (int k = 0; k < ds.RecordCount(); ++k) {
                const int c = ds.ValorEm(k, 0).toInt();
                if (c >= 0 && c < n) pPlano.clientes[size_t(c)].ids << ds.ValorEm(k, 1).toLongLong();
            }
        }
        bloco.clear();
        partes.clear();
    };
    for (int c = pDe; pColCnpj >= 0 && c < pAte; ++c) {
        const QString cnpj = pClientes.ValorEm(c, pColCnpj).toString();
        if (!CnpjValidoParaTabela(cnpj) || !pCatalogo.contains(TabelaCliente(cnpj).toLower())) continue;
        TPesquisa p;
        p.idCliente = pColId < 0 ? 0 : pClientes.ValorEm(c, pColId).toInt();
        p.competencia = pCompetencia;
        // The client's own list statement, whole (the same columns read, the same order).
        partes << QStringLiteral("select ") + QString::number(c) +
                      QStringLiteral(" as zv_cliente, zv_l.id_primario, zv_l.data_emi from (") +
                      TCtrNotas(cnpj).SqlListaNotasPendentes(p, false) + QStringLiteral(") zv_l");
        bloco << c;
    }
    listar();

    // The payloads, in the run's order, pPorBusca rows a statement, each client's part by key.
    QStringList partesBusca;
    int linhasBusca = 0;
    const auto fechar = [&] {
        if (partesBusca.isEmpty()) return;
        pPlano.sqls << partesBusca.join(QStringLiteral(" union all "));
        partesBusca.clear();
        linhasBusca = 0;
    };
    for (int c = pDe; c < pAte; ++c) {
        TPlanoTodos::Cliente &cli = pPlano.clientes[size_t(c)];
        if (!cli.listado || cli.ids.isEmpty()) continue;
        const TCtrNotas ctr(pClientes.ValorEm(c, pColCnpj).toString());
        const TBuscaPorIds busca(ctr.Tabela,
                                 QStringLiteral(" ") + QString::number(c) +
                                     QStringLiteral(" as zv_cliente,") + ctr.ColunasGravacaoLote(),
                                 QStringLiteral("id_primario"));
        cli.buscaDaLinha.resize(size_t(cli.ids.size()));
        QList<qint64> parte;
        QSet<qint64> naParte;
        const auto fecharParte = [&] {
            if (parte.isEmpty()) return;
            partesBusca << busca.Sql(parte);
            linhasBusca += int(parte.size());
            parte.clear();
            naParte.clear();
            if (linhasBusca >= pPorBusca || partesBusca.size() >= kPartesPorBusca) fechar();
        };
        for (int i = 0; i < int(cli.ids.size()); ++i) {
            const qint64 id = cli.ids[i];
            if (!naParte.contains(id)) {
                if (linhasBusca + int(parte.size()) >= pPorBusca) fecharParte();
                naParte.insert(id);
                parte << id;
            }
            cli.buscaDaLinha[size_t(i)] = int(pPlano.sqls.size());
        }
        fecharParte();
    }
    fechar();
}

} // namespace

// ---- the group writer ----------------------------------------------------------------------------

namespace
{

// The statement that marks rows received; a row downloaded again keeps the date it was first
// received.
QString sqlMarcar(const QString &pTabela, const QList<qint64> &pIds)
{
    QStringList textos;
    for (const qint64 id : pIds)
        textos << QString::number(id);
    return QStringLiteral(" update ") + pTabela +
           QStringLiteral(
               " set  data_contador     = coalesce(data_contador, now()) where id_primario = any('{") +
           textos.join(QLatin1Char(',')) + QStringLiteral("}')");
}

// One row of a group: its list position, key, files written and the list it is of.
struct TMembroGrupo {
    int linha;
    qint64 id;
    int arquivos;
    int lista;
};

// The group's distinct rows (a row handled twice counts once; keys are per list) and its files.
struct TLinhasGrupo {
    QList<int> linhas;
    QList<qint64> ids;
    int arquivos = 0;

    explicit TLinhasGrupo(const QList<TMembroGrupo> &pMembros)
    {
        QSet<QPair<int, qint64>> vistos;
        for (const TMembroGrupo &m : pMembros) {
            arquivos += m.arquivos;
            if (vistos.contains({m.lista, m.id})) continue;
            vistos.insert({m.lista, m.id});
            linhas << m.linha;
            ids << m.id;
        }
    }
};

} // namespace

// The groups of a fast batch closed on a thread of their own, in the order they were handed over,
// while the rows after them are written: each group's files made durable, then (when a connection
// of the closer's own is given) its rows marked received there. The worker hears of each group
// when it asks (Colher), so its results and progress stay on the worker's thread.
class TFechadorLote
{
public:
    struct Trabalho {
        std::unique_ptr<TGrupoGravacaoDuravel> arquivos;
        QString tabela;    // rows to mark in it; empty: the worker marks them (or nobody does)
        QList<qint64> ids; // its distinct rows, to mark
        QList<TMembroGrupo> membros;
        bool gravado = false;
        QString erroGravacao;
        bool marcado = false; // marked on the closer's connection
    };

    // pConMarca: the closer's own connection (may be null: it then marks nothing); opened on
    // first use, used by no one else until the closer ends.
    explicit TFechadorLote(TConn *pConMarca) : m_conMarca(pConMarca)
    {
        m_thread = std::thread([this] { executar(); });
    }
    ~TFechadorLote() { Abandonar(); }
    TFechadorLote(const TFechadorLote &) = delete;
    TFechadorLote &operator=(const TFechadorLote &) = delete;

    bool MarcaAoFundo() const { return m_conMarca != nullptr; }

    void Entregar(std::unique_ptr<Trabalho> pTrabalho)
    {
        std::lock_guard l(m_m);
        ++m_entregues;
        if (m_fim) {
            // Abandoned: the group is dropped as the ones that were waiting were.
            pTrabalho->arquivos->Descartar();
            ++m_feitos;
            return;
        }
        m_fila.push_back(std::move(pTrabalho));
        m_cv.notify_all();
    }

    // The groups closed since the last call, in order; with pTodos, waits for every group handed
    // over. While it waits, a worker asked to stop cancels a mark in flight and drops the groups
    // not yet started (their rows stay pending).
    std::vector<std::unique_ptr<Trabalho>> Colher(bool pTodos)
    {
        std::unique_lock l(m_m);
        if (pTodos) {
            QThread *chamador = QThread::currentThread();
            const TConn::TEsperaServidor espera;
            while (!m_cv.wait_for(l, std::chrono::milliseconds(20), [&] { return m_feitos == m_entregues; }))
                if (chamador->isInterruptionRequested()) {
                    l.unlock();
                    Abandonar();
                    l.lock();
                    break;
                }
        }
        std::vector<std::unique_ptr<Trabalho>> prontos;
        prontos.swap(m_prontos);
        return prontos;
    }

    // Ends the thread: the groups not yet started are dropped (their temporary files go), a mark
    // in flight is cancelled (and its session then closed, so that a late cancel cannot reach a
    // later statement).
    void Abandonar()
    {
        bool cancelado = false;
        {
            std::lock_guard l(m_m);
            if (m_fim) return;
            m_fim = true;
            for (auto &t : m_fila)
                t->arquivos->Descartar();
            m_feitos += int(m_fila.size());
            m_fila.clear();
            cancelado = m_marcando && m_conMarca->Cancelar();
            m_cv.notify_all();
        }
        m_thread.join();
        if (cancelado) m_conMarca->Close();
    }

private:
    void executar()
    {
        bool falhou = false;
        for (;;) {
            std::unique_ptr<Trabalho> t;
            {
                std::unique_lock l(m_m);
                m_cv.wait(l, [&] { return m_fim || !m_fila.empty(); });
                if (m_fila.empty()) return;
                t = std::move(m_fila.front());
                m_fila.pop_front();
            }
            // After a failed group nothing later is made durable: the worker ends its loop there
            // and never looks at these.
            if (falhou) {
                t->arquivos->Descartar();
            } else {
                t->gravado = t->arquivos->Confirmar(t->erroGravacao);
                falhou = !t->gravado;
            }
            if (t->gravado && !t->tabela.isEmpty() && !t->ids.isEmpty() && m_conMarca && iniciarMarca()) {
                try {
                    if (!m_conMarca->Connected()) m_conMarca->Open();
                    m_conMarca->Executar(sqlMarcar(t->tabela, t->ids));
                    t->marcado = true;
                } catch (const EErroBanco &) {
                    // The worker marks these on the shared connection, where a refusal is reported.
                }
            }
            std::lock_guard l(m_m);
            m_marcando = false;
            m_prontos.push_back(std::move(t));
            ++m_feitos;
            m_cv.notify_all();
        }
    }

    // A mark is about to run, unless the closer is being abandoned.
    bool iniciarMarca()
    {
        std::lock_guard l(m_m);
        m_marcando = !m_fim;
        return m_marcando;
    }

    TConn *m_conMarca;
    bool m_marcando = false; // a mark is on m_conMarca (or opening it)
    std::mutex m_m;
    std::condition_variable m_cv;
    std::deque<std::unique_ptr<Trabalho>> m_fila;
    std::vector<std::unique_ptr<Trabalho>> m_prontos;
    int m_entregues = 0, m_feitos = 0;
    bool m_fim = false;
    std::thread m_thread;
};

// The files of the rows in hand, each under a temporary name until the group is closed: then
// they are made durable together and only after that are the group's rows marked received.
// With a closer (TFechadorLote), a full group is handed over and closed on the closer's thread
// while the next one is written; its results are taken in as the loop goes on.
class TGrupoLote
{
public:
    // Marks rows received; false with the reason in pErro. Empty: rows are never marked.
    using TMarcador = std::function<bool(const QList<qint64> &pIds, QString &pErro)>;

    // pFechador (not owned, may be null): closes the full groups in the background.
    TGrupoLote(std::function<QString(const QString &)> pAntesDeGravar, TMarcador pMarcar,
               TProgressoLote &pProg, std::atomic<bool> &pParar, TFechadorLote *pFechador = nullptr)
        : m_antes(std::move(pAntesDeGravar)), m_marcar(std::move(pMarcar)), m_prog(pProg), m_parar(pParar),
          m_fechador(pFechador), m_arquivos(std::make_unique<TGrupoGravacaoDuravel>())
    {
    }

    // The writer handed to the row-writing routine.
    TGravadorArquivo Gravador()
    {
        return [this](const QString &pCaminho, const QByteArray &pConteudo, QString &pErro) {
            if (m_antes) {
                const QString recusa = m_antes(pCaminho);
                if (!recusa.isEmpty()) {
                    pErro = recusa;
                    return false;
                }
            }
            return m_arquivos->Gravar(pCaminho, pConteudo, pErro);
        };
    }

    int ArquivosPendentes() const { return m_arquivos->Pendentes(); }
    int Linhas() const { return int(m_membros.size()); }
    // Drops the files written from position pDesde on (a row that failed half way).
    void Descartar(int pDesde) { m_arquivos->Descartar(pDesde); }
    // A batch stopped from outside (its screen closing while the server holds it up): the rows in
    // hand stay pending, their temporary files go, nothing is made durable or marked. The next
    // batch offers them again; a closing screen does not wait for a group to reach the disk.
    void Abandonar()
    {
        m_arquivos->Descartar(0);
        m_membros.clear();
        if (m_fechador) m_fechador->Abandonar();
    }
    // The rows added from now on are of another list (another client's table: its keys are its own).
    // pTabela: where its rows are marked (a group that marks is only ever of one list).
    void NovaLista(const QString &pTabela)
    {
        ++m_lista;
        m_tabela = pTabela;
    }
    void Adicionar(int pLinha, qint64 pId, int pArquivos)
    {
        m_membros.append({pLinha, pId, pArquivos, m_lista});
    }

    // Makes the group's files durable, then marks its rows; with a closer, waits for every group
    // handed over before. False on a write error (r.erro, with the reason; nothing of the group is
    // marked). A refused mark leaves the rows pending with their files on disk, sets r.erro and
    // the stop flag, and MarcaRecusada() tells it.
    bool Fechar(TResultadoLote &r)
    {
        m_marcaRecusada = false;
        if (m_fechador) {
            entregar();
            return colher(r, true);
        }
        QString erro;
        const bool gravado = m_arquivos->Confirmar(erro);
        QList<Membro> membros;
        membros.swap(m_membros);
        return concluir(r, membros, gravado, erro, false);
    }

    // A full group: closed at once without a closer, otherwise handed over; the groups the closer
    // has finished are taken in. False once a group could not be made durable.
    bool FecharCheio(TResultadoLote &r)
    {
        if (!m_fechador) return Fechar(r);
        entregar();
        return colher(r, false);
    }

    // The groups the closer has finished since the last look; false once one could not be made
    // durable (the rows in hand are then dropped: the loop ends).
    bool Acompanhar(TResultadoLote &r) { return !m_fechador || colher(r, false); }

    bool MarcaRecusada() const { return m_marcaRecusada; }

private:
    using Membro = TMembroGrupo;

    void entregar()
    {
        if (m_membros.isEmpty() && m_arquivos->Pendentes() == 0) return;
        auto t = std::make_unique<TFechadorLote::Trabalho>();
        if (m_marcar && m_fechador->MarcaAoFundo()) {
            t->tabela = m_tabela;
            t->ids = TLinhasGrupo(m_membros).ids;
        }
        t->arquivos = std::exchange(m_arquivos, std::make_unique<TGrupoGravacaoDuravel>());
        t->membros.swap(m_membros);
        m_fechador->Entregar(std::move(t));
    }

    bool colher(TResultadoLote &r, bool pTodos)
    {
        for (auto &t : m_fechador->Colher(pTodos)) {
            if (m_falhou) continue;
            if (!concluir(r, t->membros, t->gravado, t->erroGravacao, t->marcado)) m_falhou = true;
        }
        if (m_falhou) {
            m_arquivos->Descartar(0);
            m_membros.clear();
        }
        return !m_falhou;
    }

    // A group whose files are durable (pGravado) or not (pErro): counts, marks, progress.
    bool concluir(TResultadoLote &r, const QList<Membro> &pMembros, bool pGravado, const QString &pErro,
                  bool pMarcado)
    {
        if (!pGravado) {
            r.erro = true;
            r.mensagem = QStringLiteral("Erro ao salvar arquivo. ") + pErro;
            return false;
        }
        const TLinhasGrupo grupo(pMembros);
        r.arquivos += grupo.arquivos;
        r.linhasGravadas += int(grupo.linhas.size());
        if (!m_marcar || grupo.ids.isEmpty()) return true;
        QString erro;
        if (pMarcado || m_marcar(grupo.ids, erro)) {
            r.marcadas += int(grupo.linhas.size());
            m_prog.Marcadas(grupo.linhas);
        } else {
            // The next batch offers these rows again.
            m_marcaRecusada = true;
            r.erro = true;
            r.mensagem = erro;
            m_parar = true;
        }
        return true;
    }

    std::function<QString(const QString &)> m_antes;
    TMarcador m_marcar;
    TProgressoLote &m_prog;
    std::atomic<bool> &m_parar;
    TFechadorLote *m_fechador;
    std::unique_ptr<TGrupoGravacaoDuravel> m_arquivos;
    QList<Membro> m_membros;
    int m_lista = 0;
    QString m_tabela;
    bool m_marcaRecusada = false;
    bool m_falhou = false;
};

namespace
{

QList<qint64> idsDaLista(TDataSet &pCursor)
{
    QList<qint64> ids;
    const int total = pCursor.RecordCount();
    const int col = pCursor.FieldIndex(QStringLiteral("id_primario"));
    ids.reserve(total);
    for (int i = 0; i < total; ++i)
        ids << (col < 0 ? qint64(-1) : pCursor.ValorEm(i, col).toLongLong());
    return ids;
}

} // namespace

// ---- options ---------------------------------------------------------------------------------------

TOpcoesLote TOpcoesLote::ConsultaNotas(bool rapido)
{
    TOpcoesLote o;
    o.variante = TVarianteLote::Notas;
    o.contadorInicial = 0;
    o.primeiroPonto = 3;
    o.linhasPorGrupo = rapido ? 800 : 1;
    o.linhasPorBusca = rapido ? 400 : 1;
    return o;
}

TOpcoesLote TOpcoesLote::ConsultaArquivos(bool rapido)
{
    TOpcoesLote o;
    o.variante = TVarianteLote::Arquivos;
    o.contadorInicial = 0;
    o.primeiroPonto = 2;
    o.linhasPorGrupo = rapido ? 800 : 1;
    return o;
}

TOpcoesLote TOpcoesLote::TodosClientesLote(bool rapido)
{
    TOpcoesLote o;
    o.variante = TVarianteLote::TodosClientes;
    o.contadorInicial = 1;
    o.primeiroPonto = 3;
    o.linhasPorGrupo = rapido ? 800 : 1;
    o.linhasPorBusca = rapido ? 400 : 1;
    return o;
}

// ---- the loop ------------------------------------------------------------------------------------------

TLoteDownload::TLoteDownload(TConexao &pCon, TOpcoesLote pOpcoes, std::atomic<bool> &pParar,
                             TProgressoLote *pProgresso)
    : m_con(pCon), m_op(std::move(pOpcoes)), m_parar(pParar),
      m_prog(pProgresso ? pProgresso : &m_semProgresso)
{
    m_op.linhasPorGrupo = qMax(1, m_op.linhasPorGrupo);
    m_op.linhasPorBusca = qMax(1, m_op.linhasPorBusca);
}

TResultadoLote TLoteDownload::Executar(const QString &pCnpj, TDataSet &pLista)
{
    TResultadoLote r;
    try {
        executarLista(pCnpj, pLista, r);
    } catch (const ECnpjCliente &e) {
        r.erro = true;
        r.mensagem = e.Mensagem();
    }
    return r;
}

void TLoteDownload::executarLista(const QString &pCnpj, TDataSet &pLista, TResultadoLote &r)
{
    std::unique_ptr<TDataSet> cur = pLista.CloneCursor();
    const QList<qint64> ids = idsDaLista(*cur);
    executarLinhas(pCnpj, ids, cur.get(), nullptr, nullptr, r);
}

void TLoteDownload::executarLinhas(const QString &pCnpj, const QList<qint64> &ids, TDataSet *pLista,
                                   TFonteLinhas *pFonte, TGrupoLote *pGrupo, TResultadoLote &r)
{
    const bool arquivos = m_op.variante == TVarianteLote::Arquivos;
    const bool todosClientes = m_op.variante == TVarianteLote::TodosClientes;
    std::optional<TCtrNotas> ctrNotas;
    std::optional<TCtrArquivos> ctrArquivos;
    if (arquivos)
        ctrArquivos.emplace(pCnpj); // throws ECnpjCliente for a CNPJ that cannot name a table
    else
        ctrNotas.emplace(pCnpj);
    const QString tabela = arquivos ? ctrArquivos->Tabela : ctrNotas->Tabela;

    const int total = int(ids.size());
    r.linhas += total;
    m_prog->Inicio(total);

    std::unique_ptr<TFonteLinhas> propria;
    if (!pFonte) {
        if (arquivos)
            propria = std::make_unique<TFonteDaLista>(*pLista);
        else
            propria = std::make_unique<TFonteBuscada>(*ctrNotas, m_con, ids, m_op.linhasPorBusca,
                                                      todosClientes ? m_conBuscaCliente : m_conBusca);
        pFonte = propria.get();
    }
    TFonteLinhas *fonte = pFonte;

    TGrupoLote::TMarcador marcador;
    if (!todosClientes && UsuarioMarcaRecebidos())
        marcador = [this, &tabela](const QList<qint64> &pIds, QString &pErro) {
            return marcar(tabela, pIds, pErro);
        };
    std::unique_ptr<TFechadorLote> fechador;
    std::optional<TGrupoLote> proprio;
    if (!pGrupo) {
        fechador = novoFechador(bool(marcador));
        pGrupo = &proprio.emplace(m_op.antesDeGravar, marcador, *m_prog, m_parar, fechador.get());
    }
    TGrupoLote &grupo = *pGrupo;
    grupo.NovaLista(tabela);
    const TGravadorArquivo gravador = grupo.Gravador();
    // The whole list is one run: a name one row wrote is not another row's to overwrite, even
    // while its file still waits in the group under a temporary name.
    TNomesGravados nomes;

    TPontoDeVerificacao ponto(m_op.primeiroPonto);
    int k = m_op.contadorInicial;
    for (int i = 0; i < total;) {
        if (ponto.Encerra(k, m_parar)) {
            r.interrompido = true;
            break;
        }
        if (todosClientes) CriaPastasCliente(pCnpj);
        TDataSet *linha = fonte->Linha(i, ids[i]);
        if (fonte->Falhou()) {
            r.mensagem = fonte->Erro();
            // This batch ends at once on a failed fetch; the others take it as a row with nothing
            // to write.
            if (todosClientes) {
                r.erro = true;
                break;
            }
        }
        const int inicioDaLinha = grupo.ArquivosPendentes();
        QString erro;
        int n = 0;
        if (linha)
            n = arquivos ? ctrArquivos->GravarArquivosLinhaLote(*linha, erro, gravador, &nomes)
                         : ctrNotas->GravarArquivosLinha(*linha, erro, gravador, &nomes);
        if (n < 0) {
            // A write error ends the loop at once; the rows before it are still made durable.
            fonte->Parar();
            grupo.Descartar(inicioDaLinha);
            grupo.Fechar(r);
            r.erro = true;
            r.mensagem = QStringLiteral("Erro ao salvar arquivo. ") + erro;
            return;
        }
        bool deixar = true;
        if (n == 0) {
            m_parar = true;
            ++r.semArquivo;
            deixar = false;
        } else {
            grupo.Adicionar(i, ids[i], n);
            if (grupo.Linhas() >= m_op.linhasPorGrupo) {
                if (!grupo.FecharCheio(r)) return;
                // Row by row, a refused mark leaves the row to be handled again.
                if (grupo.MarcaRecusada() && m_op.linhasPorGrupo == 1) deixar = false;
            } else if (!grupo.Acompanhar(r)) {
                return;
            }
        }
        m_prog->Linha(k, total);
        ++k;
        if (deixar) ++i;
    }
    // Nothing more is fetched once the loop is over.
    fonte->Parar();
    // A group given by the caller is the caller's to close.
    if (!proprio) return;
    if (QThread::currentThread()->isInterruptionRequested())
        grupo.Abandonar();
    else
        grupo.Fechar(r);
}

std::unique_ptr<TFechadorLote> TLoteDownload::novoFechador(bool pMarcar)
{
    // Row by row every row is closed before the next one; and a statement of another session
    // never joins a transaction of the caller's: its marks then stay on the shared connection.
    if (m_op.linhasPorGrupo <= 1) return nullptr;
    const bool propria = pMarcar && m_con.Conn && m_con.Conn->Connected() && !m_con.Conn->EhSQLite() &&
                         !(m_con.Trans && m_con.Trans->Active());
    return std::make_unique<TFechadorLote>(propria ? &SessaoPropria(m_conMarca, *m_con.Conn) : nullptr);
}

bool TLoteDownload::marcar(const QString &pTabela, const QList<qint64> &pIds, QString &pErro)
{
    bool ok;
    if (pIds.size() == 1) {
        ok = MarcarRecebido(pTabela, pIds.first(), &m_con);
    } else {
        const QString sql = sqlMarcar(pTabela, pIds);
        ok = m_con.Conectar();
        if (ok && m_con.Trans->Active()) {
            // Inside a caller's transaction the mark keeps to it (a savepoint of its own).
            ok = m_con.ExeSQLQuery(sql);
        } else if (ok) {
            // Otherwise one statement is its own transaction: one round trip instead of begin,
            // update and commit.
            try {
                m_con.Conn->Executar(sql);
            } catch (const std::exception &e) {
                m_con.TrataMsgException(e, sql);
                ok = false;
            }
        }
    }
    if (!ok) pErro = m_con.Msg;
    return ok;
}

bool PrepararTabelaNotas(TConexao &pCon, const QString &pCnpj, QString &pErro)
{
    QString tabela;
    try {
        tabela = TabelaCliente(pCnpj);
    } catch (const ECnpjCliente &e) {
        pErro = e.Mensagem();
        return false;
    }
    if (!verificaTabelaExiste(pCon, tabela)) {
        pErro = pCon.Conn->Connected()
                    ? QStringLiteral("O cliente %1 não tem tabela de documentos no servidor.").arg(pCnpj)
                    : pCon.Msg;
        return false;
    }
    GarantirColunaNfId(pCon, tabela);
    return true;
}

TResultadoLote TLoteDownload::ExecutarCliente(const QString &pCnpjContador, const QString &pCnpjCliente,
                                              const QString &pCompetencia, bool pNovamente)
{
    TResultadoLote r;
    auto recusar = [&r](const QString &motivo) {
        r.erro = true;
        r.mensagem = motivo;
        return r;
    };
    // Only a client of this accountant, as the client search of the screens offers.
    TDataSet clientes;
    if (!TCtrClientes().BuscarListaClientes(pCnpjContador, pCnpjCliente, clientes, &m_con))
        return recusar(m_con.Msg);
    bool meu = false;
    const int col = clientes.FieldIndex(QStringLiteral("cnpj"));
    for (int j = 0; col >= 0 && j < clientes.RecordCount(); ++j)
        meu = meu || clientes.ValorEm(j, col).toString() == pCnpjCliente;
    if (!meu)
        return recusar(QStringLiteral("Cliente %1 não encontrado para este contador.").arg(pCnpjCliente));
    QString erro;
    if (!PrepararTabelaNotas(m_con, pCnpjCliente, erro)) return recusar(erro);
    CriaPastasCliente(pCnpjCliente);
    TPesquisa p;
    p.competencia = pCompetencia;
    TDataSet lista;
    if (!TCtrNotas(pCnpjCliente).BuscarListaNotasPendentes(lista, p, &m_con, pNovamente))
        return recusar(m_con.Msg);
    r = Executar(pCnpjCliente, lista);
    r.clientes = 1;
    return r;
}

TResultadoLote TLoteDownload::ExecutarTodosClientes(const QString &pCnpjContador, const QString &pCompetencia)
{
    TResultadoLote r;
    TDataSet clientes;
    TCtrClientes ctrCli;
    if (!ctrCli.BuscarListaClientes(pCnpjContador, QString(), clientes, &m_con)) {
        r.erro = true;
        r.mensagem = m_con.Msg;
        m_parar = false;
        return r;
    }
    const int n = clientes.RecordCount();
    const int colId = clientes.FieldIndex(QStringLiteral("id"));
    const int colRazao = clientes.FieldIndex(QStringLiteral("razao"));
    const int colCnpj = clientes.FieldIndex(QStringLiteral("cnpj"));
    // Which client tables exist and which have nf_id, for every client in one statement (a
    // client costs a few round trips, not one more per question). Asked client by client when
    // that statement fails.
    QStringList tabelas;
    for (int j = 0; colCnpj >= 0 && j < n; ++j) {
        const QString cnpj = clientes.ValorEm(j, colCnpj).toString();
        if (CnpjValidoParaTabela(cnpj)) tabelas << TabelaCliente(cnpj).toLower();
    }
    QHash<QString, bool> catalogo;
    const bool temCatalogo = TabelasComCampo(m_con, tabelas, QStringLiteral("nf_id"), catalogo);
    // The fast batch plans the run's fetching ahead (see planejarTodos).
    const bool sobrepor = temCatalogo && m_op.linhasPorBusca > 1 && m_con.Conn && m_con.Conn->Connected() &&
                          !m_con.Conn->EhSQLite();
    TPlanoTodos plano;
    if (sobrepor) {
        plano.clientes.resize(size_t(n));
        for (int c = 0; colCnpj >= 0 && c < n; ++c) {
            const QString cnpj = clientes.ValorEm(c, colCnpj).toString();
            if (!CnpjValidoParaTabela(cnpj)) continue;
            const QString tabela = TabelaCliente(cnpj);
            if (!catalogo.contains(tabela.toLower())) continue;
            // The lists read nf_id: the column is made before any list is asked for.
            if (!catalogo.value(tabela.toLower()))
                criarColuna(m_con, tabela, QStringLiteral("nf_id"), QStringLiteral("integer"), QString(),
                            QString());
        }
    }
    // The first client is listed alone (its first bytes come after one round trip, not after the
    // lists of a whole block); then kClientesPorLista clients per statement, each block's lists
    // asked for when its first client's turn comes.
    constexpr int kClientesPorLista = 64;
    int fimDoBloco = 0;
    const auto planejarBloco = [&](int pDe) {
        if (plano.antecipada) plano.antecipada->Parar();
        plano.antecipada.reset();
        fimDoBloco = qMin(n, pDe == 0 ? 1 : pDe + kClientesPorLista);
        planejarTodos(m_con, clientes, colId, colCnpj, catalogo, pCompetencia, m_op.linhasPorBusca, pDe,
                      fimDoBloco, plano);
        if (plano.sqls.isEmpty()) return;
        plano.antecipada =
            std::make_unique<TBuscaAntecipada>(SessaoPropria(m_conBusca, *m_con.Conn), plano.sqls, 3, true);
    };
    // The fast batch makes the files of small clients durable together (a flush per client would
    // cost more than their bytes); nothing is marked, and the run reports its files only once
    // they are durable.
    std::unique_ptr<TFechadorLote> fechador;
    std::optional<TGrupoLote> grupoDaCorrida;
    if (sobrepor) {
        fechador = novoFechador(false);
        grupoDaCorrida.emplace(m_op.antesDeGravar, TGrupoLote::TMarcador(), *m_prog, m_parar, fechador.get());
    }
    int j = 0;
    for (; j < n && !m_parar; ++j) {
        const QString cnpj = colCnpj < 0 ? QString() : clientes.ValorEm(j, colCnpj).toString();
        m_prog->Cliente(j, n, colRazao < 0 ? QString() : clientes.ValorEm(j, colRazao).toString(), cnpj);
        if (sobrepor && j >= fimDoBloco) planejarBloco(j);
        const QString razao = colRazao < 0 ? QString() : clientes.ValorEm(j, colRazao).toString();
        const auto ignorar = [&](const QString &motivo) {
            r.ignorados << QStringLiteral("%1 - %2: %3").arg(cnpj, razao, motivo);
            m_prog->FimCliente();
        };
        // One client that cannot be read never keeps the later ones from their documents.
        if (!CnpjValidoParaTabela(cnpj)) {
            ignorar(QStringLiteral("CNPJ inválido para uma tabela de documentos"));
            continue;
        }
        const QString tabela = TabelaCliente(cnpj);
        const bool existe =
            temCatalogo ? catalogo.contains(tabela.toLower()) : verificaTabelaExiste(m_con, tabela);
        if (!existe) {
            m_prog->FimCliente();
            continue;
        }
        ++r.clientes;
        if (sobrepor && plano.clientes[size_t(j)].listado) {
            TCtrNotas ctr(cnpj);
            TFonteTodos fonte(plano, j, ctr, m_con, m_op.linhasPorBusca);
            executarLinhas(cnpj, plano.clientes[size_t(j)].ids, nullptr, &fonte, &*grupoDaCorrida, r);
            m_prog->FimCliente();
            if (r.erro) break;
            continue;
        }
        // The pending list reads nf_id: a table without it would fail the list and the client's
        // documents would be left behind unseen.
        if (sobrepor) {
            // made before the run's lists
        } else if (!temCatalogo)
            GarantirColunaNfId(m_con, tabela);
        else if (!catalogo.value(tabela.toLower()))
            criarColuna(m_con, tabela, QStringLiteral("nf_id"), QStringLiteral("integer"), QString(),
                        QString());
        TCtrNotas ctr(cnpj);
        TPesquisa p;
        p.idCliente = colId < 0 ? 0 : clientes.ValorEm(j, colId).toInt();
        p.competencia = pCompetencia;
        TDataSet lista;
        if (!ctr.BuscarListaNotasPendentes(lista, p, &m_con, false)) {
            // A lost connection ends the run; a table the list cannot read is this client's alone.
            if (!m_con.Conn->Connected()) {
                r.erro = true;
                r.mensagem = m_con.Msg;
                m_prog->FimCliente();
                break;
            }
            ignorar(m_con.Msg);
            continue;
        }
        executarLista(cnpj, lista, r);
        m_prog->FimCliente();
        if (r.erro) break;
    }
    // Nothing more is fetched once the run is over (a statement in flight is cancelled).
    if (plano.antecipada) plano.antecipada->Parar();
    if (grupoDaCorrida) {
        if (QThread::currentThread()->isInterruptionRequested())
            grupoDaCorrida->Abandonar();
        else
            grupoDaCorrida->Fechar(r);
    }
    // Clients left unvisited by a stop request.
    if (j < n && !r.erro) r.interrompido = true;
    m_parar = false;
    return r;
}
