#pragma once
// TConferenciaArquivo: the check of the local archive of a client's period against the server,
// shared by the document screen ("Conferir arquivo") and `zuvo conferir`. UI-free.
//
// The server is never asked for the payloads to check them: one statement per client (on
// PostgreSQL split in two halves run at once on two sessions) returns, for every row of the
// period, what names its files (nome, chave, kind, origin, period folder) and, for the rows marked
// received (data_contador) of the document kinds, the md5 of the decoded document and of the
// decoded last event. The files on disk are hashed here, on several threads, while the server
// computes its digests.
//
// What a row claims is what the batch download writes for it (Repositorio::GravarArquivosDaLinha):
// the document under its name (or "<chave>-nfe.xml") in the folder of its kind, the last event as
// "<nome>-event.xml" (or "<chave>-event.xml") in the events folder of its origin. A name the batch
// had to number ("nome-2.xml", another content holding the name) is found among the numbered
// names of the folder.
//
// Differences: "ausente" (the row's file is not there), "diferente" (other bytes), "evento_novo"
// (the server holds an event the archive lacks or holds other bytes of), "sobrando" (a file in the
// period's folders of the rows' kinds that no row of the period claims; the temporary files of the
// durable writes are not counted). Reparar rewrites exactly the first three, durably, fetching
// only their rows' payloads; a file no row claims is never touched.
#include "db/uConexao.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

enum class TTipoDiferenca { Ausente, Diferente, EventoNovo, Sobrando };

// "ausente", "diferente", "evento_novo", "sobrando": the names of the JSON and of the screen.
QString NomeTipoDiferenca(TTipoDiferenca pTipo);

struct TDiferenca {
    TTipoDiferenca tipo = TTipoDiferenca::Ausente;
    QString cnpj;
    QString competencia;   // "AAAA/MM"
    QString arquivo;       // the file's path (for a repair: the path it is written to)
    qint64 idPrimario = 0; // 0 for "sobrando"
};

struct TResultadoConferencia {
    QList<TDiferenca> diferencas;
    int clientes = 0;      // clients whose table was checked
    int linhas = 0;        // rows marked received compared
    int arquivos = 0;      // files the rows claim
    int consultas = 0;     // statements sent to the server
    QStringList gravados;  // files written by Reparar
    QStringList ignorados; // all clients: "CNPJ - razão: motivo" of a client left out
    bool recusado = false; // refused before any check (a client not of this accountant, no table)
    bool erro = false;     // the server or a write failed
    QString mensagem;      // the reason of a refusal or an error

    int Total(TTipoDiferenca pTipo) const;
    // Differences Reparar rewrites (every kind but "sobrando").
    int Reparaveis() const;
};

class TConferenciaArquivo
{
public:
    explicit TConferenciaArquivo(TConexao &pCon);
    ~TConferenciaArquivo();

    // The period pCompetencia ("AAAA/MM") of the client pCnpjCliente, who must be one of the
    // accountant pCnpjContador's and have a document table; otherwise recusado with the reason.
    TResultadoConferencia ConferirCliente(const QString &pCnpjContador, const QString &pCnpjCliente,
                                          const QString &pCompetencia);
    // The period of a client already chosen on a screen (which answers for the user being allowed
    // to see it): recusado when its CNPJ is refused or it has no document table.
    TResultadoConferencia ConferirClienteEscolhido(const QString &pCnpjCliente, const QString &pCompetencia);
    // Every client of the accountant with a document table, one after another.
    TResultadoConferencia ConferirTodos(const QString &pCnpjContador, const QString &pCompetencia);

    // Rewrites the "ausente", "diferente" and "evento_novo" files of pResultado with the server's
    // payloads (fetched a few hundred rows per statement), each group made durable together. The
    // paths written go to pResultado.gravados; false with pResultado.erro and its reason when a
    // fetch or a write failed (the files made durable before it stay).
    bool Reparar(TResultadoConferencia &pResultado);

    // Rows whose payloads one repair statement fetches.
    static constexpr int kLinhasPorBusca = 200;

private:
    // One client's table (its CNPJ already made safe); false after setting r.erro.
    bool conferirTabela(const QString &pCnpj, const QString &pCompetencia, TResultadoConferencia &r);

    TConexao &m_con;
    // A connection of the check's own (opened on first use with the shared one's settings, kept
    // from one client to the next): the server computes half of the digests on it.
    std::unique_ptr<TConn> m_conMetade;
};
