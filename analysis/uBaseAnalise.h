#pragma once
// TBaseAnalise: the scratch analysis store dados.db. Owns its three tables (notas, notas_tipo,
// itens_notas: their columns, declared types, the check that creates the missing ones and the
// emptying), the rows a loaded file gives them and the statements that write and read them.
//
// Every operation takes a connection set up for SQLite and owned by the caller; TArmazemAnalise
// (below) is the one way to get such a connection on the store's file. A file's rows are built once, as UTF-8
// values in one buffer (LinhasNota: the analysis builds them in its reader threads, off the writing thread),
// and stored by binding those values.
#include "db/uLoteSQLite.h"

#include "db/uConexao.h"

#include <QDir>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TDataSet;
struct TNFeLeitura;

class TBaseAnalise
{
public:
    // ---- tables -------------------------------------------------------------------------------
    // Opens the connection and creates the tables that are missing, stopping after the first
    // table found (the first run after the program starts creates all three). True only when the
    // last check made its table.
    static bool verificaTabelasSQLite(TConexao &pCon);
    // Each probes its table and creates it when the probe fails; true only when created.
    static bool verificarNotasSQLite(TConexao &pCon);
    static bool verificarNotasTipoSQLite(TConexao &pCon);
    static bool verificarItensNotasSQLite(TConexao &pCon);
    // Empties notas, notas_tipo and itens_notas, in this order, stopping at the first failure.
    bool LimparRegistrosSQLite(TConexao &pCon);

    // Whether pArquivo may hold the store, before anything is written: false, with why, when its
    // folder does not exist, when it exists and is not a regular file (a folder, a device), or
    // when it is a file of something else (not SQLite). A missing or empty file is fine.
    static bool VerificarArquivoBase(const QString &pArquivo, QString *pErro);
    // The store of a run, on pCon (set up for SQLite, DBName the file): checked as above, opened,
    // refused when it holds tables of another program, its tables made and emptied. False, with
    // why, when any of it fails; a file that is not our store is left as it was.
    static bool AbrirBase(TConexao &pCon, QString *pErro);
    // The checks of AbrirBase alone, changing nothing: the path may hold a store, and a file
    // already there is a store of this program (read, then closed).
    static bool ConferirBase(TConexao &pCon, QString *pErro);

private:
    // Opens the file and refuses one with tables of another program.
    static bool lerTabelasDaBase(TConexao &pCon, QString *pErro);

public:
    // ---- rows of a loaded file ------------------------------------------------------------------
    // The store rows of a loaded file as UTF-8 values in one buffer: the notas row of its first
    // NF-e or of its voided range, for an authorised note (cStat 100) its item rows, and the
    // note's own values of its notas_tipo rows.
    struct TLinhasNota {
        struct Valor {
            uint32_t ini = 0, n = 0;
            TValorSQL::Tipo tipo = TValorSQL::Tipo::Texto;
            bool inteiro = false; // a whole amount: its 8 bytes in the buffer
        };
        bool valido = false; // the file holds an NF-e or a homologated voiding
        bool inutilizacao = false;
        bool comItens = false;
        int itens = 0;
        std::string bytes;
        std::vector<Valor> valores; // notas row, then 25 per item, then the notas_tipo values
        // The UTF-8 bytes of a text kept in the buffer (for a code or NCM of a notas_tipo row).
        uint32_t Guardar(const QString &texto);
        TTextoUtf8 Texto(uint32_t ini, uint32_t n) const
        {
            return {bytes.data() + ini, int(n), TValorSQL::Tipo::Texto};
        }
        TTextoUtf8 ValorUtf8(size_t i) const
        {
            const Valor &v = valores[i];
            TTextoUtf8 r{bytes.data() + v.ini, int(v.n), v.tipo};
            if (v.inteiro) {
                r.inteiro = true;
                std::memcpy(&r.valor, bytes.data() + v.ini, sizeof r.valor);
            }
            return r;
        }
    };
    // pNFe: its first document, or its voiding response when the file is a voiding file.
    static TLinhasNota LinhasNota(const TNFeLeitura &pNFe, const QString &pCaminho);

    // ---- inserts --------------------------------------------------------------------------------
    // The notas row then, for an authorised note, its items. True only when the items of an
    // authorised note were all stored (a voided range, a cancelled note and one authorised out of
    // time give false after their row is written).
    bool InserirNotasSQLite(const TLinhasNota &pLinhas, TConexao &pCon);
    // The itens_notas rows held by pLinhas (an authorised note's); a failing row does not keep the
    // next ones out. True when every row was stored.
    bool InserirItensNotasSQLite(const TLinhasNota &pLinhas, TConexao &pCon);
    // One notas_tipo row of the note; pTipo ("pis" or "icms"), pNCM and pCST are UTF-8 texts.
    bool InserirNotasTipoSQLite(const TLinhasNota &pLinhas, TTextoUtf8 pTipo, TTextoUtf8 pNCM,
                                TTextoUtf8 pCST, TConexao &pCon);
    // Turns a note stored as analysed into a cancelled one, outside a batch: its notas_tipo rows,
    // its item rows (an item row names no note: one row equal to each of its items goes, which
    // leaves every sum as if the note had never been analysed) and its notas row give way to
    // pCancelada's notas row. pAnalisada: the rows it was stored with.
    bool CancelarNotaSQLite(const QString &pCaminho, const TLinhasNota &pAnalisada,
                            const TLinhasNota &pCancelada, TConexao &pCon);

    // When set, the inserts go through this batch (the batch's transaction or the part of it in
    // hand, prepared statements); unset, each insert is a statement of its own with its own
    // commit. Not owned.
    TLoteSQLite *Lote = nullptr;

    // ---- lists ------------------------------------------------------------------------------------
    // Every notas row; the rows matching a search text (issuer name prefix without regard to
    // ASCII case, CNPJ or number equal to it); the notas_tipo rows of a kind, NCM and code; item
    // sums grouped by one column of itens_notas (false for any other name).
    bool buscarNotasSQLite(TDataSet &pCsd, TConexao &pCon);
    bool filtrarNotasSQLite(TDataSet &pCsd, const QString &pValue, TConexao &pCon);
    bool buscarNotasTipoSQLite(TDataSet &pCsd, const QString &pTipo, const QString &pNCM, const QString &pCST,
                               TConexao &pCon);
    bool buscarResumoSQLite(TDataSet &pCsd, const QString &pTipo, TConexao &pCon);

private:
    // Probes "select * from <pTabela> limit 1"; when the probe fails, runs pCreate. True only
    // when it created the table.
    static bool verificaTabelaSQLite(TConexao &pCon, const QString &pTabela, const QString &pCreate);
    bool executar(TConexao &pCon, const QString &pCabeca, const TTextoUtf8 *pValores, int pN);
};

// The analysis store of one file, on a connection of its own: the run, the analysis screen, the
// audit report and `zuvo analisar` all reach the store through it, so the file they read is the
// file the run wrote. Each thread makes its own (a connection is used by one thread at a time);
// the connection closes when the object goes.
class TArmazemAnalise
{
public:
    // pArquivo: the store's file; empty: dados.db in the working directory.
    explicit TArmazemAnalise(const QString &pArquivo = QString());
    ~TArmazemAnalise();
    TArmazemAnalise(const TArmazemAnalise &) = delete;
    TArmazemAnalise &operator=(const TArmazemAnalise &) = delete;

    // The file, as an absolute path with the platform's separators.
    QString Arquivo() const { return QDir::toNativeSeparators(m_arquivo); }
    // For a new run: checked, opened, its tables made and emptied (TBaseAnalise::AbrirBase).
    // The new store is made under a temporary name beside the file, which keeps the previous
    // analysis until Concluir puts the new one in its place: a run killed half-way leaves the
    // last complete analysis, never a cut one.
    bool Preparar(QString *pErro);
    // Puts the store of the run in place of the file (and reads from the file again); false with
    // the reason, the file then as it was.
    bool Concluir(QString *pErro);
    TConexao &Conexao() { return m_con; }
    TBaseAnalise &Base() { return m_base; }
    // The connection's last status text (why a list could not be read).
    QString Msg() const { return m_con.Msg; }

    // ---- lists (false when the store cannot be read) ------------------------------------------
    bool Notas(TDataSet &pCsd);
    bool FiltrarNotas(TDataSet &pCsd, const QString &pValor);
    // The notes behind one pair: pTipo "pis" or "icms", its NCM and code.
    bool NotasDoPar(TDataSet &pCsd, const QString &pTipo, const QString &pNcm, const QString &pCst);
    // Every notas_tipo row, by kind, NCM, code and number.
    bool NotasDosPares(TDataSet &pCsd);
    // Item sums grouped by one column of itens_notas ("cst", "cstpis", "cfop").
    bool Resumo(TDataSet &pCsd, const QString &pColuna);

private:
    void apontar(const QString &pArquivo);

    TConexao m_con;
    TBaseAnalise m_base;
    QString m_arquivo;    // the store's file, absolute
    QString m_temporario; // the run's store until Concluir
};
