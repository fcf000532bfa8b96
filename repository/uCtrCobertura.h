#pragma once
// TCtrCobertura: the coverage of an office's portfolio. For every client and period with
// documents on the server: how many there are, how many the office received, how many are still
// pending, the jumps in the client's own numbering (with the first missing numbers), how many are
// cancelled and the issue date of the newest one.
//
// The documents counted are those the document query lists for the period by default (every kind
// but other files, '6' and NFS-e), and a jump is what the gap check of that screen reports
// (TCtrNotas::VerificarSaltoNum): one per jump in the numbers of the own-issued documents of a
// model and series, whatever its width. Everything is counted on the server, a block of client
// tables per statement (one hashed grouping, then each group's numbers in order): besides one
// round trip per block, three in all (the client list, the statements' own memory and compiler
// settings, the settings put back).
#include <QList>
#include <QString>

class TConexao;
class TDataSet;

struct TFiltroCobertura {
    QString de;  // first period, "AAAA/MM"; empty: from the first one
    QString ate; // last period, "AAAA/MM"; empty: up to the last one
};

// A client whose document table is counted.
struct TClienteCobertura {
    int id = 0;
    QString cnpj, razao, fantasia;
};

// A client left out of the coverage, and why.
struct TClienteIgnorado {
    QString cnpj, razao, motivo;
};

class TCtrCobertura
{
public:
    // Clients counted by one statement: every table a statement reads stays locked until it ends,
    // and a stock server's lock table holds a few thousand locks for all sessions together.
    static inline int ClientesPorBloco = 100;

    // The coverage of the clients of pCnpjContador (an accountant sees only his own clients; a
    // staff user, every client) in the periods of pFiltro, ordered by razao, cnpj and competencia.
    // Fields: id (the client's), cnpj, razao, fantasia, competencia ("AAAA/MM"), total, recebidos, pendentes,
    // lacunas (jumps in the own numbering), faltantes (numbers missing: a jump from 4 to 8 misses
    // three), primeiros_faltantes (up to 10 numbers, "4,10,27", by model, series and number),
    // canceladas, ultimo_documento (date). Clients without a document table (named exactly
    // "arquivos_xml_" + CNPJ) are left out; so are, listed in Ignorados with the reason, clients
    // whose CNPJ cannot name a table and tables that cannot be counted (a column missing), the
    // others counted all the same. False (LastErro says why; pLista keeps what it had) when a
    // period is not "AAAA/MM", the first comes after the last, or the server cannot be read.
    bool BuscarCobertura(const QString &pCnpjContador, const TFiltroCobertura &pFiltro, TDataSet &pLista,
                         TConexao *pCon = nullptr);

    // The statements BuscarCobertura runs: the clients with a document table (and the session's
    // work_mem and jit, put back after the coverage), and the coverage of
    // the given clients (a typed empty list for none).
    static QString SqlClientes(const QString &pCnpjContador);
    static QString SqlCobertura(const QList<TClienteCobertura> &pClientes, const TFiltroCobertura &pFiltro);

    // "AAAA/MM" with a month from 01 to 12.
    static bool CompetenciaValida(const QString &pCompetencia);

    QString LastErro;
    QList<TClienteIgnorado> Ignorados;

private:
    bool contarEmBlocos(TConexao &pCon, const QList<TClienteCobertura> &pClientes,
                        const TFiltroCobertura &pFiltro, TDataSet &pLista);
};
