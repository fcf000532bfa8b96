#pragma once
// Merge of the SPED Contribuições files of a head office (matriz) and its branches (filiais)
// into one file for the whole company. No widget here: the screen and the `zuvo` command
// both drive this module.
//
// Lines are handled as raw Windows-1252 bytes and copied untouched; only the identification
// of a file is decoded to text. Each input file is read once and its register lines are kept
// as views into that one buffer, so a merge of hundreds of megabytes copies each byte only
// when it is written out.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <vector>

namespace Sped
{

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

// A list of register lines, without line ends. Lines are views into the buffers the list
// keeps alive (input files) or into lines it made itself.
class TLinhasSped
{
public:
    void Adicionar(QByteArrayView linha)
    {
        vfLinhas.push_back(linha);
        ++vfPorBloco[uchar(LetraBloco(linha))];
    }
    void Adicionar(const TLinhasSped &outras);
    void AdicionarNova(QByteArray linha); // a line made by the merge
    void ManterBuffer(const QByteArray &buffer);

    qsizetype Quantidade() const { return qsizetype(vfLinhas.size()); }
    qsizetype QuantidadeDoBloco(char bloco) const { return vfPorBloco[uchar(bloco)]; }
    const std::vector<QByteArrayView> &Linhas() const { return vfLinhas; }
    bool Vazia() const { return vfLinhas.empty(); }
    void Limpar();

    // Whole text, every line ended by CR LF (Windows-1252, no byte-order mark).
    QByteArray Texto() const;

private:
    std::vector<QByteArrayView> vfLinhas;
    std::array<qsizetype, 256> vfPorBloco{};
    std::deque<QByteArray> vfProprias;
    std::vector<QByteArray> vfBuffers;
};

// One input file, read once. Only register lines are kept: lines that begin with '|', up to
// and including the file's own |9999| line (files signed by the validator carry a binary
// block after it), grouped by block letter in file order.
class TArquivoSped
{
public:
    // Reads the whole file; false with the reason in `erro` when it cannot be read.
    bool Carregar(const QString &caminho, QString *erro);
    // Same, from contents already in memory (byte-order mark honoured).
    void DefinirConteudo(const QByteArray &bruto, const QString &caminho = QString());

    const QString &Caminho() const { return vfCaminho; }
    const QByteArray &Dados() const { return vfDados; }
    const std::vector<QByteArrayView> &LinhasDoBloco(char bloco) const { return vfBlocos[uchar(bloco)]; }
    bool TemBloco(char bloco) const { return !vfBlocos[uchar(bloco)].empty(); }
    qsizetype QuantidadeLinhas() const { return vfQuantidade; }

    // First register-0140 line (empty view when the file has none) and its identification.
    QByteArrayView Registro0140() const;
    QString Identificacao() const;

private:
    QString vfCaminho;
    QByteArray vfDados;
    std::array<std::vector<QByteArrayView>, 256> vfBlocos;
    qsizetype vfQuantidade = 0;
};

// Reads a file only as far as its first register 0140 and gives its identification; empty
// identification (and true) when the file has none; false when it cannot be read.
bool LerIdentificacao(const QString &caminho, QString *identificacao, QString *erro);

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
    const TArquivoSped &vfArqMatriz;
    std::vector<const TArquivoSped *> vfFiliais;
    bool vfMatriz = false;
    TLinhasSped Z500;
};

// Reads the head office and the branches, in order, and merges them. False, with the reason
// in `erro` and `saida` left empty, when a file cannot be read.
bool UnificarArquivos(const QString &matriz, const QStringList &filiais, TLinhasSped &saida, QString *erro);

// Writes the lines under a temporary name in the destination folder and renames it into
// place; false with the reason when the file cannot be written (nothing left behind).
bool GravarArquivo(const TLinhasSped &linhas, const QString &caminho, QString *erro);

} // namespace Sped
