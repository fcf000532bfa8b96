#pragma once
// Files the user names, read and written with care:
// - TLeituraArquivo reads a whole regular file. A folder, a FIFO, a device or a socket is refused
//   at once (opening never waits for a writer, nothing endless is read), a file above a given
//   size is refused, and a file that changes while it is read (cut short, grown or rewritten by
//   another program) is reported instead of handing over a mix of old and new bytes.
// - VerificarCaminhoSaida tells whether a path may receive a file: a path that exists and is not
//   a regular file (a folder, a device, a FIFO, a dangling link) is never replaced.
// - MesmoArquivo tells whether two paths name the same file (links, "./", hard links).
// Messages in Portuguese, with the system's words after them (uErroSistema.h).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Memory for the whole of a large file. On Linux it is anonymous memory that asks for huge pages:
// a file of a hundred megabytes in 4 KB pages costs tens of thousands of page faults and a TLB
// miss every few lines on each pass over it, which on a virtual machine cost more than reading
// it. Elsewhere, plain memory.
class TMemoriaArquivo
{
public:
    TMemoriaArquivo() = default;
    ~TMemoriaArquivo();
    TMemoriaArquivo(TMemoriaArquivo &&pOutra) noexcept;
    TMemoriaArquivo &operator=(TMemoriaArquivo &&pOutra) noexcept;
    TMemoriaArquivo(const TMemoriaArquivo &) = delete;
    TMemoriaArquivo &operator=(const TMemoriaArquivo &) = delete;

    // Room for pTamanho bytes (their contents undefined), the earlier ones dropped; false when
    // the memory cannot be had.
    bool Alocar(qint64 pTamanho);
    void Liberar();
    // The bytes in use: Alocar's size, or less after Encurtar.
    char *Dados() { return m_dados; }
    const char *Dados() const { return m_dados; }
    qint64 Tamanho() const { return m_tamanho; }
    void Encurtar(qint64 pTamanho);

private:
    char *m_dados = nullptr;
    qint64 m_tamanho = 0;
    size_t m_reservado = 0; // the size of the mapping (0: plain memory)
};

class TLeituraArquivo
{
public:
    TLeituraArquivo();
    ~TLeituraArquivo();
    TLeituraArquivo(const TLeituraArquivo &) = delete;
    TLeituraArquivo &operator=(const TLeituraArquivo &) = delete;

    // Opens pCaminho; false with Erro() when it cannot be opened, is not a regular file, or is
    // larger than pLimite bytes (0: no bound).
    bool Abrir(const QString &pCaminho, qint64 pLimite = 0);
    qint64 Tamanho() const { return m_tamanho; }

    // Progress of a long read: bytes read and the file's size.
    using TProgresso = std::function<void(qint64 lidos, qint64 total)>;
    // The whole file, then closed. False with Erro() on a read error or when the file changed
    // while it was read; the content is then left empty.
    bool Ler(QByteArray &pConteudo, const TProgresso &pProgresso = {});
    bool Ler(std::vector<char> &pConteudo);
    bool Ler(TMemoriaArquivo &pConteudo, const TProgresso &pProgresso = {});

    QString Erro() const { return m_erro; }
    void Fechar();

private:
    bool lerEm(char *pDestino, qint64 pCapacidade, qint64 &pLidos, const TProgresso &pProgresso);

    struct TEstado;
    std::unique_ptr<TEstado> m_estado;
    QString m_caminho;
    QString m_erro;
    qint64 m_tamanho = 0;
};

// One call: the whole regular file pCaminho into pConteudo; false with the reason in pErro.
bool LerArquivoComum(const QString &pCaminho, QByteArray &pConteudo, QString &pErro, qint64 pLimite = 0);

// Empty when pCaminho may receive a file (it does not exist yet, or is a regular file or a link
// to one, inside an existing folder); otherwise why not, naming the path.
QString VerificarCaminhoSaida(const QString &pCaminho);

// True when both paths name one and the same existing file: the same canonical path, or the same
// device and file number (a hard link).
bool MesmoArquivo(const QString &pA, const QString &pB);

// Starts writing pTamanho bytes of the file open on pDescritor, from pInicio, to the disk without
// waiting for them (Linux; elsewhere nothing): a writer of a large file that syncs it at the end
// then waits only for its last part, the rest having gone out while it wrote.
void AdiantarGravacao(int pDescritor, qint64 pInicio, qint64 pTamanho);

// The program's own data folder (its error log): ZUVO_PASTA_DADOS when set, else
// "zuvo-contador" under the user's data folder (created, for the user only). Not the current
// folder, which is wherever the command line was started.
QString PastaDadosPrograma();

// Appends pTexto to the log file pCaminho, created for the user only. A symbolic link there is
// refused (false), never followed: a log must not write into a file someone else chose.
bool AcrescentarAoLog(const QString &pCaminho, const QByteArray &pTexto);

// The files of a folder (itself, not its sub-folders) whose names are not UTF-8, such as a
// Latin-1 name from a zip made on Windows: the toolkit's listing never shows them. Each name as
// UTF-8 text with the odd bytes replaced (U+FFFD), so it can be shown and told apart; such a path
// opens nothing. Always empty on Windows, whose names are UTF-16.
QStringList NomesNaoUtf8(const QString &pasta);

// Leaves pCaminho readable and writable by its owner only (0600), creating it empty when it is
// missing: a settings writer that rewrites the file afterwards (through a temporary file) keeps
// that mode, so the file is never readable by other users, not even for a moment. False when the
// file cannot be created or changed (a folder under that name, say). On Windows the file keeps
// the rights of its folder and this only creates it.
bool ReservarAoDono(const QString &pCaminho);

#if defined(Q_OS_WIN)
// The wide path for the Windows file API, absolute and clean; a long one gets the "\\?\" prefix
// ("\\?\UNC\" for a share), which also turns off the API's own path rewriting.
std::wstring CaminhoWindows(const QString &caminho);
#endif
