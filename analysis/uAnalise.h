#pragma once
// TAnalise: the analysis run over one folder of NF-e XML files, without any screen.
//
// It lists the folder's *.xml files (letter case ignored, sub-folders not searched, by name),
// reads them (in parallel reader threads; results are consumed strictly in list order), writes
// the scratch store (notas, notas_tipo, itens_notas; each file's rows go in together, as a part
// of a transaction committed every few hundred files and when the run ends or stops), keeps the two
// pair datasets (PIS/COFINS and ICMS by NCM and code, with the number of notes holding the pair in
// any item, the value sum and the single-phase check; the store gets one notas_tipo row per note
// and pair) and the counters and value totals. Every change is announced by a
// signal emitted on the thread that runs Executar; a screen connects with
// Qt::BlockingQueuedConnection to paint it, as the run's worker waits for the paint.
//
// A file that cannot be read, or whose values do not convert, is counted among the files and
// reported (arquivoIlegivel); the run goes on. So is a file holding several NF-e (a batch: the run
// reads one note per file). A file read well that holds no note to analyse (an event, a CT-e, a
// request...), an event file that is not a recognised cancellation ("evento não reconhecido") or
// a note of another client is reported with its reason (arquivoNaoAnalisado), so that the files
// listed are the analysed, cancelled and voided ones plus the repeated, unreadable and not
// analysed ones; a file whose name is not UTF-8 is listed too. A second file holding a note already analysed
// (same infNFe/@Id) is counted among the files, reported (arquivoDuplicado) and takes no other
// part. A file holding a code this reader does not know (a newer layout) is analysed with the
// code as written and reported (arquivoComAviso).
//
// A cancellation event that passes CancelamentoValido (homologated, with its protocol number,
// asked by the key's issuer, of the note's environment) for a note of the run cancels it, wherever the event
// file stands in the listing: met before its note, the note is counted and stored as cancelled; met after it,
// the note's part is taken back when the listing ends (totals, pairs, rows). Events are also taken from the
// archive's events folder of the same month when the folder is one of the archive's own NF-e or NFC-e folders
// (<archive>/<CNPJ>/NFE/YYYY-MM -> <archive>/<CNPJ>/EVENTOS/YYYY-MM); nothing else there is read.
//
// What is kept for each file is a few dozen bytes (its name, and a hash of its note's identity),
// so a year of a busy store's files fits in little memory. For a screen, andamento carries the
// counters and totals at most a few times a second (the per-file signals are for whoever needs
// each step). Runs of one object never overlap: Executar waits for a run in progress to end, and each
// run builds new pair datasets, so the datasets of an earlier run stay valid for whoever holds
// them.
#include "uDecimal4.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TDataSet;
struct TArquivoLido;

struct TTotaisAnalise {
    int arquivos = 0;                         // files listed
    int processados = 0;                      // files gone through so far
    int analisadas = 0;                       // notes analysed (summed, paired, stored)
    int canceladas = 0;                       // cancelled notes stored
    int inutilizadas = 0;                     // homologated voiding files stored
    int ilegiveis = 0, duplicadas = 0;        // files left out: unreadable, a note already seen
    int naoAnalisados = 0;                    // files left out for another reason (TArquivoNaoAnalisado)
    int comAviso = 0;                         // files analysed with a code this version does not know
    TDecimal4 valorBC, valorTotal, valorDesc; // ICMSTot vBC, vProd, vDesc of the analysed notes
    TDecimal4 ValorLiquido() const { return valorTotal - valorDesc; }
};

// One pair record as it stands after a change.
struct TParNcm {
    QString tipo;                // "pis" or "icms"
    int linha = -1;              // row of the pair in its dataset (order of arrival)
    QString ncm, cst, cstCofins; // cst: PIS CST or ICMS situation code; cstCofins for "pis" only
    int ocorrencia = 0;          // notes holding the pair in any item
    TDecimal4 valor;
    bool erro = false;
    QString erroMsg;
};

struct TArquivoIlegivel {
    QString arquivo, motivo;
};

struct TArquivoDuplicado {
    QString arquivo, repete;
};

// A file read well that the run did not analyse, and why: an event, another kind of document (CT-e,
// NFS-e, a summary), a request or answer of a service, a voiding not homologated, a note of another
// client, a file not reached because the run was stopped. With the analysed, cancelled and voided
// notes, the repeated and the unreadable files, every listed file is accounted for.
struct TArquivoNaoAnalisado {
    QString arquivo, motivo;
};

// A file analysed in full that holds something this reader does not know yet (a code of a newer
// layout): it counts like any other, and the user is told.
struct TArquivoAviso {
    QString arquivo, aviso;
};

// A note of the run cancelled by a homologated cancellation event found in another file (of the
// folder, or of the archive's events folder when the folder is one of its own-document folders).
struct TCanceladaPorEvento {
    QString arquivo, evento;
};

// The files of a folder, kept compactly: the folder once and the names as UTF-8 in one buffer (a
// run over a hundred thousand files keeps a few dozen bytes for each).
class TListaArquivos
{
public:
    // Every file of the folder itself whose name matches *.xml, letter case ignored (sub-folders
    // are not searched), by name.
    static TListaArquivos Listar(const QString &pasta);
    int Quantidade() const { return int(m_ini.size()); }
    QString Caminho(int i) const; // full path, with the platform's separators
    QStringList Caminhos() const;
    // A name that is not UTF-8 (a Latin-1 name from a zip made on Windows) reaches the toolkit
    // with its odd bytes replaced, so the path listed opens nothing: such a file is listed with
    // this reason instead of being read.
    static bool NomeIlegivel(const QString &caminho);
    static QString MotivoNomeIlegivel();

private:
    QString m_pasta; // with the separator at its end
    std::string m_nomes;
    std::vector<uint32_t> m_ini; // where each name begins in m_nomes (by name)
};

Q_DECLARE_METATYPE(TTotaisAnalise)
Q_DECLARE_METATYPE(TParNcm)

class TAnalise : public QObject
{
    Q_OBJECT
public:
    explicit TAnalise(QObject *parent = nullptr);
    ~TAnalise() override;

    // ---- settings, read when a run starts ----------------------------------------------------
    QString Pasta;
    // Store file; empty: dados.db in the working directory (LerDadosConn("SQLite")).
    QString ArquivoBanco;
    // Single-phase NCM list; unset: the `ncm` values of vgMonofasicos, read at the run's start.
    std::optional<QStringList> Monofasicos;
    // Reader threads; 0: one per processor.
    int Leitores = 0;
    // Least time between two andamento signals.
    int IntervaloAndamentoMs = 250;

    // Client filter (empty: none). May change during a run: it is read once per file.
    void DefinirCnpjCliente(const QString &cnpj);
    QString CnpjCliente() const;

    // ---- the run -------------------------------------------------------------------------------
    // Runs on the calling thread and returns when done. False when the folder is not an existing
    // folder (Erro() holds "Diretório inválido ou não encontrado.") or the store cannot be opened
    // there (Erro() says why: TBaseAnalise::AbrirBase); nothing else changes then.
    bool Executar();
    // Asks the run to stop after the file in hand (thread-safe). The rows of the files finished
    // stay in the store.
    void Parar();
    bool Executando() const { return m_executando.load(); }
    bool ParadaPedida() const { return m_parar.load(); }
    bool Interrompida() const { return m_interrompida.load(); }
    QString Erro() const;

    // ---- results of the last run (read them after concluida / Executar) ----------------------
    // Fields: ncm, cst_pis, cst_cofins, ocorrencia, valor, erro, erro_msg.
    std::shared_ptr<TDataSet> NcmPis() const;
    // Fields: ncm, cst_icms, ocorrencia, valor.
    std::shared_ptr<TDataSet> NcmIcms() const;
    TTotaisAnalise Totais() const;
    QStringList Arquivos() const;
    QList<TArquivoIlegivel> Ilegiveis() const;
    QList<TArquivoDuplicado> Duplicadas() const;
    QList<TArquivoNaoAnalisado> NaoAnalisados() const;
    QList<TArquivoAviso> Avisos() const;
    QList<TCanceladaPorEvento> CanceladasPorEvento() const; // by the note's file
    qint64 TempoDecorridoMs() const;

    // Listing of a folder as the run does it: full paths, by name.
    static QStringList ListarArquivos(const QString &pasta);
    // The archive's events folder of an own-document folder (<CNPJ>/NFE/YYYY-MM or NFCE/YYYY-MM);
    // empty for any other folder.
    static QString PastaEventos(const QString &pasta);
    // The files of that events folder (none for any other folder): the analysis and the SPED
    // reconciliation take the cancellations of a folder from the same place.
    static QStringList ArquivosDeEventos(const QString &pasta);
    // The reason an event file that is not a recognised cancellation is left out with.
    static QString MotivoEventoNaoReconhecido();

signals:
    void iniciada(); // pair datasets replaced by new empty ones
    void arquivosListados(int total);
    void inutilizadaContada(const TTotaisAnalise &totais);
    void canceladaContada(const TTotaisAnalise &totais);
    void notaAnalisada(const TTotaisAnalise &totais); // counters and value totals
    void parAlterado(const TParNcm &par);
    void arquivoIlegivel(const QString &arquivo, const QString &motivo);
    void arquivoDuplicado(const QString &arquivo, const QString &repete);
    void arquivoNaoAnalisado(const QString &arquivo, const QString &motivo);
    void arquivoComAviso(const QString &arquivo, const QString &aviso);
    void progresso(int processados, int total);
    // The counters and totals as they stand, at most every IntervaloAndamentoMs and once more
    // when the run ends (before concluida).
    void andamento(const TTotaisAnalise &totais);
    void concluida(const TTotaisAnalise &totais, bool interrompida);

private:
    struct Execucao;
    void processar(Execucao &ex);
    void analisarNota(Execucao &ex, const TArquivoLido &l);
    // contados: the rows of the pairs of this kind the note has counted so far.
    void registrarPar(Execucao &ex, bool pis, const TArquivoLido &l, size_t item, std::vector<int> &contados);
    int32_t repetida(Execucao &ex, const QString &id); // the file of a note met before, else -1
    void eventosDaPasta(Execucao &ex, const QString &pasta);
    void naoAnalisado(Execucao &ex, const QString &arquivo, const QString &motivo);
    void eventoNaoReconhecido(Execucao &ex, const QString &arquivo);
    void avisoDeEvento(Execucao &ex, const QString &arquivo, const QString &motivo);
    void cancelarAnalisadas(Execucao &ex); // notes analysed before their event was met
    void registrarCancelada(const QString &arquivo, const QString &evento);

    mutable std::mutex m_dados; // results and settings shared with other threads
    std::mutex m_execucao;      // one run at a time
    std::atomic<bool> m_executando{false};
    std::atomic<bool> m_parar{false};
    std::atomic<bool> m_interrompida{false};
    QString m_cnpjCliente;
    QString m_erro;
    std::shared_ptr<TDataSet> m_pis, m_icms;
    TTotaisAnalise m_totais;
    std::shared_ptr<const TListaArquivos> m_arquivos;
    QList<TArquivoIlegivel> m_ilegiveis;
    QList<TArquivoDuplicado> m_duplicadas;
    QList<TArquivoNaoAnalisado> m_naoAnalisados;
    QList<TArquivoAviso> m_avisos;
    QList<TCanceladaPorEvento> m_canceladasEvento;
    qint64 m_tempoMs = 0;
};
