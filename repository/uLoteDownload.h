#pragma once
// TLoteDownload: the batch download of pending rows into the local archive, shared by the
// document query screen (pending or every document of a period), the other-files screen and the
// all-clients batch, and by `zuvo baixar`. UI-free: progress goes to a TProgressoLote, the stop
// request is an atomic flag read only at the check points.
//
// Loop rules (the same for every variant): a row counter k starts at `contadorInicial`, the check
// point c at `primeiroPonto`; before each row, when k == c the loop ends if the stop flag is set,
// otherwise c grows by 5. A row with nothing to write sets the stop flag and is not left (it is
// handled again, with k growing, until the next check point ends the loop). A write error ends
// the loop at once. After each row handled, Linha(k, total) is reported and k grows by 1.
//
// Nothing lost: files go to a temporary name in their folder; a group of rows is made durable
// together (data flushed, renamed into place, renames flushed) and only then are the group's
// rows marked received, in one statement. With `linhasPorGrupo` = 1 every row is fetched alone,
// written, flushed and marked before the next one, and a failed mark leaves the row not left.
// Larger groups are closed on a thread of the batch's own while the next rows are written, their
// rows marked on a connection of that thread's own (on the shared one inside a transaction of the
// caller's, or when the own one fails); the loop takes each closed group in as it goes on, and
// waits for all of them at its end. A failed mark is known when the group is taken in: the loop
// then stops at its next check point and the group's rows stay pending (their files are on disk).
// A group that could not be made durable ends the loop: nothing written after it is kept.
//
// When several rows share a fetch (`linhasPorBusca` > 1) the payloads are fetched ahead on a
// connection of the batch's own, opened with the shared connection's settings, while the rows in
// hand are written. The shared connection still runs one statement at a time, and takes the
// fetching over if the own connection fails.
#include "db/uConexao.h"
#include "db/uDataSet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TFechadorLote;
class TFonteLinhas;
class TGrupoLote;

enum class TVarianteLote {
    Notas,         // documents of one client, payload fetched per row by id, marked when accountant
    Arquivos,      // other files of one client, payload carried in the list, marked when accountant
    TodosClientes, // documents of every client, payload fetched per row, never marked
};

struct TOpcoesLote {
    TVarianteLote variante = TVarianteLote::Notas;
    int contadorInicial = 0; // first value of the row counter
    int primeiroPonto = 3;   // first check point
    // Rows made durable (and marked) together; 1 = the row-by-row loop.
    int linhasPorGrupo = 1;
    // Rows whose payloads one statement fetches (Notas, TodosClientes); 1 = the one-row fetch.
    int linhasPorBusca = 1;
    // Before each file is written: a text refuses the write with that reason (tests inject
    // disk failures through it). Empty function: no check.
    std::function<QString(const QString &caminho)> antesDeGravar;

    // The three screens' settings with the fast grouping used by the command line.
    static TOpcoesLote ConsultaNotas(bool rapido = false);
    static TOpcoesLote ConsultaArquivos(bool rapido = false);
    static TOpcoesLote TodosClientesLote(bool rapido = false);
};

// Progress of a batch. Called on the worker's thread; a screen hands the values to its UI
// thread. Every method has an empty default.
class TProgressoLote
{
public:
    virtual ~TProgressoLote() = default;
    // A client's list is about to be walked (total rows). For one-client batches: once.
    virtual void Inicio(int total) { Q_UNUSED(total); }
    // Row handled with counter k ("Processando k de M", "Arquivo k de M").
    virtual void Linha(int contador, int total)
    {
        Q_UNUSED(contador);
        Q_UNUSED(total);
    }
    // Rows of the list (0-based positions) now marked received on the server.
    virtual void Marcadas(const QList<int> &linhas) { Q_UNUSED(linhas); }
    // All-clients batch: client number indice (0-based) of total, about to start.
    virtual void Cliente(int indice, int total, const QString &razao, const QString &cnpj)
    {
        Q_UNUSED(indice);
        Q_UNUSED(total);
        Q_UNUSED(razao);
        Q_UNUSED(cnpj);
    }
    // All-clients batch: the client's turn is over (the overall bar grows by 1).
    virtual void FimCliente() {}
};

struct TResultadoLote {
    int clientes = 0;          // clients visited (whose table exists)
    int linhas = 0;            // rows in the lists walked
    int linhasGravadas = 0;    // distinct rows whose files are durable under their names
    int arquivos = 0;          // files made durable
    int marcadas = 0;          // rows marked received
    int semArquivo = 0;        // passes over a row with nothing to write
    bool interrompido = false; // ended by the stop flag (a request or a failed row)
    bool erro = false;         // ended by a write, fetch or mark error
    QString mensagem;          // reason of the error, for logs and the command line
    // All-clients run: clients left out and why ("CNPJ - razão: motivo"), the run going on with
    // the others (a CNPJ that cannot name a table, a table whose list cannot be read).
    QStringList ignorados;
    // Every row of every list written (and, where marks apply, marked).
    bool Completo() const { return !interrompido && !erro; }
};

// A client's document table made ready to be listed: false with the reason in pErro when it does
// not exist; nf_id is added when missing (tables made by the client-side systems may come without
// it, and the document lists read it). The document screen and the one-client batch both use it.
bool PrepararTabelaNotas(TConexao &pCon, const QString &pCnpj, QString &pErro);

class TLoteDownload
{
public:
    TLoteDownload(TConexao &pCon, TOpcoesLote pOpcoes, std::atomic<bool> &pParar,
                  TProgressoLote *pProgresso = nullptr);

    // One client's list already fetched (BuscarListaNotasPendentes for Notas,
    // BuscarListaArquivosPendentes for Arquivos). The list's own cursor is not moved.
    TResultadoLote Executar(const QString &pCnpj, TDataSet &pLista);

    // The one-client batch of a period as the document screen runs it, whole: the client must be
    // one of the accountant pCnpjContador's, its document table must exist (nf_id is added when
    // missing, see PrepararTabelaNotas), its archive folders are made, its pending rows of the
    // competência "YYYY/MM" (every row of it when pNovamente) are fetched and downloaded. A
    // refusal before any download is an error with its reason and clientes = 0.
    TResultadoLote ExecutarCliente(const QString &pCnpjContador, const QString &pCnpjCliente,
                                   const QString &pCompetencia, bool pNovamente);

    // All-clients batch of the accountant for the period "YYYY/MM" (as typed): every client of
    // BuscarListaClientes with a document table, pending rows only, nothing marked. The stop flag
    // is also looked at before each client, and is cleared at the end.
    //
    // The fast batch (`linhasPorBusca` > 1, on the server) overlaps the clients: the pending keys
    // of a block of clients come in one statement (the first client alone, then 64 at a time),
    // and the payloads of the block's rows are cut into statements that may span several small
    // clients and fetched ahead, on the batch's own connection, while the files of the client in
    // hand are written. A client whose keys
    // could not be read that way is listed at its turn as the row-by-row batch does it. The files
    // of several clients are made durable together (linhasPorGrupo rows, and at the end of the
    // run); the result counts them only once they are.
    TResultadoLote ExecutarTodosClientes(const QString &pCnpjContador, const QString &pCompetencia);

private:
    // One list walked by the loop rules above; r accumulates over the lists of a run.
    void executarLista(const QString &pCnpj, TDataSet &pLista, TResultadoLote &r);
    // The same for the keys pIds: pFonte (not owned) gives the rows; null = the source of the
    // variant, made for this list (pLista: its cursor). pGrupo: the caller's group of files,
    // closed by the caller at its end (the rows are still closed in groups of linhasPorGrupo);
    // null = a group of the list's own, closed with it.
    void executarLinhas(const QString &pCnpj, const QList<qint64> &pIds, TDataSet *pLista,
                        TFonteLinhas *pFonte, TGrupoLote *pGrupo, TResultadoLote &r);
    // Marks the rows received (one statement for all of them); false with the reason in pErro.
    bool marcar(const QString &pTabela, const QList<qint64> &pIds, QString &pErro);
    // The closer of the groups of a fast batch (null row by row); pMarcar: its rows are marked,
    // on the closer's own connection when not inside a transaction of the caller's.
    std::unique_ptr<TFechadorLote> novoFechador(bool pMarcar);

    TConexao &m_con;
    TOpcoesLote m_op;
    std::atomic<bool> &m_parar;
    TProgressoLote *m_prog;
    TProgressoLote m_semProgresso;
    // Fast batch: the connection of the batch's own that fetches payloads ahead (opened on first
    // use with the shared connection's settings, kept from one client to the next).
    std::unique_ptr<TConn> m_conBusca;
    // All-clients run: for the clients listed at their turn, while m_conBusca fetches the run's
    // payloads ahead.
    std::unique_ptr<TConn> m_conBuscaCliente;
    // Fast batch: the connection on which the closer of the groups marks their rows.
    std::unique_ptr<TConn> m_conMarca;
};
