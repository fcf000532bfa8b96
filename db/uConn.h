#pragma once
// Driver level of the database access: one PostgreSQL (libpq) or SQLite session opened from a
// list of "key=value" parameters, the statement runner that streams rows into a TDataSet, the
// explicit transaction, and the error type used inside the layer.
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class QThread;
class TDataSet;
struct pg_conn;
struct pg_cancel;
struct sqlite3;

// Kinds of database failure. TConexao::TrataMsgException decides by kind what the user reads and
// whether the error log gets a report block:
//   Motor   - the engine could not open a connection (wrong password, unknown host, missing
//             database, server down): translated into a short text, never logged;
//   Driver  - the server or SQLite refused a statement: "Erro de sistema: ..." and logged with
//             the statement;
//   Arquivo - the settings file could not be written or read: a fixed text, never logged;
//   Cancelada - the program itself stopped the statement or the opening (a screen was closed
//             while its worker waited on the server): a fixed text, never logged.
enum class TTipoErroBanco { Motor, Driver, Arquivo, Cancelada };

class EErroBanco : public std::runtime_error
{
public:
    EErroBanco(TTipoErroBanco tipo, const QString &mensagem, const QString &sqlState = QString());
    TTipoErroBanco Tipo() const { return m_tipo; }
    QString Mensagem() const { return m_mensagem; }
    QString SqlState() const { return m_sqlState; } // PostgreSQL error code, when the server sent one

private:
    TTipoErroBanco m_tipo;
    QString m_mensagem;
    QString m_sqlState;
};

class TConn
{
public:
    TConn();
    ~TConn();
    TConn(const TConn &) = delete;
    TConn &operator=(const TConn &) = delete;

    // Driver parameters, one "key=value" line each. PostgreSQL: DriverID=PG, Server, Port,
    // Database, CharacterSet, User_name, Password, Schema, and when set SslMode and SslRootCert.
    // SQLite: DriverID=SQLite, Database, CharacterSet. Holds the password: never log or show it.
    QStringList Params;
    QString Param(const QString &chave) const;
    void SetParam(const QString &chave, const QString &valor);

    bool EhSQLite() const;
    // Opens with the parameters as they stand; throws EErroBanco (Motor) on failure. The server
    // gets 10 seconds to answer; meanwhile Cancelar (from another thread) gives the attempt up at
    // once (EErroBanco Cancelada).
    void Open();
    void Close();
    // False also after the server dropped the session.
    bool Connected() const;

    // Runs a statement text (PostgreSQL: one or more statements; SQLite: every statement of the
    // text in turn). When destino is given, the rows of the last statement that returns rows
    // replace its fields and content, streamed row by row; otherwise rows are read and dropped.
    // Returns the rows affected by the last command. Throws EErroBanco (Driver) on failure.
    qint64 Executar(const QString &sql, TDataSet *destino = nullptr);
    // One statement whose values $1, $2... travel apart from its text (a null QString is NULL):
    // they never become part of the statement the server parses or writes to its log. SQLite
    // takes the same $N marks.
    qint64 Executar(const QString &sql, const QStringList &parametros, TDataSet *destino = nullptr);
    // One statement whose rows come in the server's binary format: a bytea value arrives as its
    // own bytes (half the bytes of its text form, nothing to decode). Only columns of text,
    // whole-number, boolean and bytea types; any other fails the statement (EErroBanco Driver),
    // and the caller may then run it as text. SQLite runs it as Executar.
    qint64 ExecutarBinario(const QString &sql, TDataSet *destino);
    // Row-returning statements in turn, each sent before the rows of the one before it are read
    // (PostgreSQL pipeline): on a slow link the next answer is already on its way, and a run of
    // statements costs one round trip instead of one each. pDestino(j) gives statement j's
    // dataset when its rows are about to be read; it may wait, and null stops the run (the
    // statement already sent is given up with the session, which is closed). pBinario: rows as in
    // ExecutarBinario. Throws EErroBanco on the first failure, the session then closed. SQLite:
    // each statement run in turn.
    void ExecutarEmSequencia(const QStringList &sqls, bool pBinario,
                             const std::function<TDataSet *(int)> &pDestino);

    bool EmTransacao() const;

    // Asks the server to stop the statement now running on this session; safe to call from
    // another thread while Executar runs, and a no-op on a closed session. True when the request
    // was delivered: the running statement then fails in Executar with the server's cancel error
    // (one that had just ended is not undone). SQLite: the running statement is interrupted.
    // While the session is still being opened, the opening is given up instead.
    bool Cancelar();

    // ---- stopping the work of a thread -------------------------------------------------------
    // A screen that closes while its worker waits on the server does not know which sessions the
    // worker uses (a controller may open one of its own for the call): it stops them by thread.
    //
    // InterromperThread: every session now opening or running a statement on that thread is
    // cancelled (as by Cancelar), and from now on every Open and Executar on that thread fails at
    // once (EErroBanco Cancelada), so the worker runs to its end without waiting on the server
    // again. It may be called again while the worker is still running (a cancel that reached the
    // server just before the statement did is sent again).
    // LiberarThread, once that thread's work has ended: the thread may use sessions again, and
    // the sessions that were cancelled are closed, so that a late cancel can never reach a later
    // statement; they are opened again on their next use.
    static void InterromperThread(QThread *thread);
    static void LiberarThread(QThread *thread);

    // A wait of the calling thread on the server, for as long as the object lives. A statement
    // (or an opening) on any session counts by itself; a thread that waits for a statement another
    // thread runs for it (a fetch ahead) says so with one of these.
    class TEsperaServidor
    {
    public:
        TEsperaServidor();
        ~TEsperaServidor();
        TEsperaServidor(const TEsperaServidor &) = delete;
        TEsperaServidor &operator=(const TEsperaServidor &) = delete;
    };
    // True when thread has been waiting on the server for at least pMs in one go: a screen that
    // closes lets a worker finish what it does by itself, and cancels what is held up on the server.
    static bool AguardaServidor(QThread *thread, int pMs);

    pg_conn *HandlePG() const { return m_pg; }
    sqlite3 *HandleSQLite() const { return m_lite; }

private:
    qint64 executar(const QString &sql, const QStringList &parametros, TDataSet *destino, bool binario);
    qint64 executarPG(const QString &sql, const QStringList &parametros, TDataSet *destino, bool binario);
    // The results of the statement sent last (or next in a pipeline) into destino.
    qint64 lerResultadosPG(TDataSet *destino, bool binario);
    qint64 executarSQLite(const QString &sql, const QStringList &parametros, TDataSet *destino);
    void abrirPG();
    void abrirSQLite();
    friend class TUsoSessao;

    pg_conn *m_pg = nullptr;
    sqlite3 *m_lite = nullptr;
    // What Cancelar needs, kept apart from the session so that another thread may use it; the
    // lock keeps Close from freeing it (or the SQLite handle) under a Cancelar.
    std::mutex m_travaCancelar;
    pg_cancel *m_cancelar = nullptr;
    std::atomic<bool> m_abrindo{false};          // Open is waiting on the server
    std::atomic<bool> m_abandonar{false};        // ... and was asked to give up
    std::atomic<QThread *> m_threadUso{nullptr}; // the thread now opening or running a statement
    QThread *m_interrompidaPor = nullptr;        // InterromperThread cancelled it (registry lock)
};

// A session of the caller's own with pModelo's parameters: made when missing, closed and given the
// new parameters when they changed (it then opens again on its next use).
TConn &SessaoPropria(std::unique_ptr<TConn> &pSessao, const TConn &pModelo);

// The explicit transaction of a connection; every begin and end is asked for by the caller.
// A begin inside an open transaction opens a savepoint instead, and the matching commit or
// rollback ends only that savepoint: an operation run while a caller holds a transaction (a batch
// of inserts, say) neither commits nor undoes the caller's work.
class TTransacao
{
public:
    explicit TTransacao(TConn *conn) : m_conn(conn) {}
    TConn *Connection() const { return m_conn; }
    bool Active() const;
    void StartTransaction(); // throws EErroBanco
    // Throws EErroBanco, also when the server had already aborted the transaction (the commit
    // would only have rolled it back).
    void Commit();
    void Rollback();                      // does nothing when no transaction is open
    int Nivel() const { return m_nivel; } // open savepoints

private:
    TConn *m_conn;
    int m_nivel = 0;
};
