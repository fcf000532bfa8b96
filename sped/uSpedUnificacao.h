#pragma once
// Merge of the SPED Contribuições files of a head office (matriz) and its branches (filiais)
// into one file for the whole company. No widget here: the screen and the `zuvo` command
// both drive this module.
//
// Lines are handled as raw Windows-1252 bytes and copied untouched; only the identification
// of a file is decoded to text. Each input file is read once, with plain reads into one buffer
// (never mapped: a file cut short by another program must not take the program down), and its
// register lines are kept as runs over that buffer, so a merge of hundreds of megabytes touches
// no byte twice in memory and writes most of them straight from the input.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace Sped
{

// Progress of a long step: done and total, in bytes.
using TProgresso = std::function<void(qint64 feito, qint64 total)>;

// Field at the zero-based position `posicao`, counting only non-empty fields: the first
// apostrophe of the line is removed, items are cut at '|', CR and LF, leading blanks of an
// item are skipped, and an apostrophe or double quote protects a stretch up to the next
// identical quote. Empty text when there is no such field.
QString split(const QString &linha, int posicao);

// 11222333000144 -> 11.222.333/0001-44 (no validation).
QString FormataCNPJ(const QString &CNPJ);

// Identification "CNPJ formatado - NOME" of a register-0140 line. Name and CNPJ are taken
// from their own positions (|0140|COD_EST|NOME|CNPJ|...), so a filled establishment code
// does not shift them; the first apostrophe of the line is dropped, as `split` does.
QString IdentificacaoRegistro0140(const QString &linha);

// Register code (characters 2 to 5) and block letter (character 2) of a line.
inline QByteArrayView CodigoRegistro(QByteArrayView linha)
{
    return linha.size() > 1 ? linha.sliced(1, qMin<qsizetype>(4, linha.size() - 1)) : QByteArrayView();
}
inline char LetraBloco(QByteArrayView linha)
{
    return linha.size() > 1 ? linha[1] : '\0';
}

struct TDadosArquivo;

// Lines of one register code inside a run, in the order the codes first appear.
struct TContagemCodigo {
    quint64 chave = 0;
    QByteArrayView codigo;
    qsizetype quantidade = 0;
};

// A run of consecutive register lines of one file, all of one block and selected alike, or
// a single line. `inicio`..`fim` covers whole lines with their own line ends; when every one
// of them ends in CR LF (`crlf`) the run is written out as it stands, otherwise line by line
// with CR LF put back. `codigos` is null for a single line.
struct TTrecho {
    const char *inicio = nullptr;
    const char *fim = nullptr;
    qsizetype linhas = 0;
    char letra = '\0';
    bool crlf = false;
    const std::vector<TContagemCodigo> *codigos = nullptr;

    QByteArrayView Bytes() const { return QByteArrayView(inicio, fim - inicio); }
};

// Calls f(conteudo, linhaInteira, crlf) for each line of a run: the line without its end, the
// line with it, and whether it ended in CR LF.
template <typename F> void ParaCadaLinha(const TTrecho &t, F &&f)
{
    const char *p = t.inicio;
    while (p < t.fim) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(t.fim - p)));
        const char *prox = nl ? nl + 1 : t.fim;
        const bool crlf = nl && nl > p && nl[-1] == '\r';
        const char *e = nl ? (crlf ? nl - 1 : nl) : t.fim;
        f(QByteArrayView(p, e - p), QByteArrayView(p, prox - p), crlf);
        p = prox;
    }
}

// A list of register lines, kept as runs over the input files (kept alive by the list) and
// lines the merge made itself.
class TLinhasSped
{
public:
    void Adicionar(const TTrecho &trecho);
    void Adicionar(const TLinhasSped &outras);
    void AdicionarNova(QByteArray linha); // a line made by the merge, without line end
    void ManterArquivo(const std::shared_ptr<const TDadosArquivo> &dados);

    qsizetype Quantidade() const { return m_quantidade; }
    qsizetype QuantidadeDoBloco(char bloco) const { return m_porBloco[uchar(bloco)]; }
    const std::vector<TTrecho> &Trechos() const { return m_trechos; }
    bool Vazia() const { return m_quantidade == 0; }
    void Limpar();
    // Paths of the input files whose lines the list holds.
    QStringList Arquivos() const;

    // Every line as text without its end, in order (for small lists).
    std::vector<QByteArray> Linhas() const;
    // Whole text, every line ended by CR LF (Windows-1252, no byte-order mark).
    QByteArray Texto() const;

private:
    std::vector<TTrecho> m_trechos;
    std::array<qsizetype, 256> m_porBloco{};
    qsizetype m_quantidade = 0;
    std::deque<QByteArray> m_proprias;
    std::vector<std::shared_ptr<const TDadosArquivo>> m_arquivos;
};

// One input file, read once into memory. Only register lines are kept: lines that begin with '|', up to and
// including the file's own |9999| line (files signed by the validator carry a binary block after it), as runs
// in file order.
class TArquivoSped
{
public:
    TArquivoSped();

    // Reads the whole file; false with the reason in `erro` when it cannot be read, is not a
    // regular file or changed while it was read. The progress counts the bytes read.
    bool Carregar(const QString &caminho, QString *erro, const TProgresso &progresso = {});
    // Same, from contents already in memory (byte-order mark honoured).
    void DefinirConteudo(const QByteArray &bruto, const QString &caminho = QString());

    const QString &Caminho() const { return vfCaminho; }
    std::shared_ptr<const TDadosArquivo> Dados() const { return m_dados; }
    const std::vector<TTrecho> &Trechos() const;
    // The whole text the runs point into (Windows-1252 bytes; a Unicode file already converted).
    QByteArrayView Conteudo() const;
    bool TemBloco(char bloco) const;
    qsizetype QuantidadeLinhas() const;

    // First register-0140 line (empty view when the file has none) and its identification.
    QByteArrayView Registro0140() const;
    QString Identificacao() const;

private:
    void Indexar();

    QString vfCaminho;
    std::shared_ptr<TDadosArquivo> m_dados;
};

// A file is whole when it reaches its closing |9999| line with the line's end. False otherwise,
// with a message that names the file and says that it looks cut: a file cut by a copy or a
// download must never pass for a whole bookkeeping.
bool VerificarInteiro(const TArquivoSped &arquivo, QString *erro);

// Reads a file only as far as its first register 0140 and gives its identification; empty
// identification (and true) when the file has none; false when it cannot be read.
bool LerIdentificacao(const QString &caminho, QString *identificacao, QString *erro);

// Company and period of a SPED Contribuições file (its register 0000), and the identification of
// its first establishment (register 0140).
struct TCabecalhoSped {
    QString dataInicial; // DDMMAAAA, as in the file
    QString dataFinal;
    QString nome;
    QString cnpj;
    QString identificacao; // "11.222.333/0001-44 - NOME"

    QString RaizCnpj() const { return cnpj.left(8); } // the company: the first 8 digits
    QString Periodo() const;                          // "01/01/2024 a 31/01/2024"
};

// Reads the start of a file (as far as its first 0140) and checks that it is a SPED
// Contribuições file. False, with a message that names the file, when it cannot be read, is
// empty, is not text, is not SPED, is another SPED (Fiscal, ECD, ECF) or has no register 0140.
bool LerCabecalho(const QString &caminho, TCabecalhoSped *cabecalho, QString *erro);
// The same checks on a file already loaded, and that the whole file is there (VerificarInteiro).
bool CabecalhoDoArquivo(const TArquivoSped &arquivo, TCabecalhoSped *cabecalho, QString *erro);
// A branch is merged only into its own company's file (same CNPJ root) of the same period (same
// DT_INI and DT_FIN): otherwise false, with a message that names the branch's file and what
// differs.
bool VerificarFilial(const TCabecalhoSped &matriz, const TCabecalhoSped &filial, const QString &caminhoFilial,
                     QString *erro);
// Every file read and checked, then each branch against the head office: false with the first
// message. The command line and the screen both refuse with it.
bool VerificarArquivos(const TArquivoSped &matriz, const std::vector<const TArquivoSped *> &filiais,
                       QString *erro);

// The merge itself, with the operations it is made of. Call Unificar once per object.
class TUnificadorSped
{
public:
    TUnificadorSped(const TArquivoSped &matriz, std::vector<const TArquivoSped *> filiais);

    void IdentificacaoDaEmpresa(const TArquivoSped &arquivo, TLinhasSped &final);
    void LinhasBloco0(const TArquivoSped &arquivo, TLinhasSped &final);
    void LinhasBloco(char bloco, const TArquivoSped &arquivo, TLinhasSped &final);
    void LinhasBlocoInteiro(QByteArrayView bloco, const TArquivoSped &arquivo, TLinhasSped &final, int pPos);
    // One whole block with fresh opening and closing lines: the head office's lines, then
    // each branch's (only the head office's when `pSoMatriz`).
    void MontaBloco(char bloco, TLinhasSped &ArqFinal, bool pSoMatriz = false);
    void MontaBlocoInteiro(QByteArrayView bloco, TLinhasSped &ArqFinal, int pPos, bool pMatriz);
    void ContaLinhaBloco(char bloco, TLinhasSped &ArqFinal, bool pAberturaBloco);
    void TotalizaLinhas(TLinhasSped &ArqFinal);

    // Builds the merged file into `saida` (emptied first).
    void Unificar(TLinhasSped &saida);

private:
    const TArquivoSped &m_arqMatriz;
    std::vector<const TArquivoSped *> m_filiais;
    bool vfMatriz = false;
    TLinhasSped Z500;
};

// Reads every file of `caminhos` into `arquivos` (same order), two at a time when the machine has
// more than one processor. `erros` gets, for each file, why it could not be read (empty when it
// was); false when any could not. The progress counts the bytes read, told on the calling thread.
bool CarregarArquivos(const QStringList &caminhos, std::deque<TArquivoSped> &arquivos, QStringList &erros,
                      const TProgresso &progresso = {});

// Reads the head office and the branches, checks them (VerificarArquivos) and merges
// them. False, with the reason in `erro` and `saida` left empty, when a file cannot be read or
// is refused. The progress counts the bytes of the files read.
bool UnificarArquivos(const QString &matriz, const QStringList &filiais, TLinhasSped &saida, QString *erro,
                      const TProgresso &progresso = {});

// Whether `saida` may receive the merged file of `entradas`: false, with the reason, when it
// names one of the input files (by another path, a link or a hard link too), or something that
// exists and is not a regular file (a folder, a device), or lies in a folder that does not exist.
bool VerificarSaida(const QString &saida, const QStringList &entradas, QString *erro);

// Writes the lines under a temporary name in the destination folder and renames it into
// place; false with the reason when the file cannot be written (nothing left behind), and
// refused as VerificarSaida says against the files the lines came from. The progress counts the
// bytes written.
bool GravarArquivo(const TLinhasSped &linhas, const QString &caminho, QString *erro,
                   const TProgresso &progresso = {});

} // namespace Sped
