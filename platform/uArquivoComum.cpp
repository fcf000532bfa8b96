/*
 * Reads whole regular files with checks before and after the read, and gathers other path and file
 * helpers. TLeituraArquivo::Abrir refuses folders, special files and files over the limit, then
 * keeps an open handle or descriptor and a mark of the file's size and modification time in the
 * platform's TEstado. A Ler overload sizes a buffer one byte past that size, lerEm fills it and
 * compares a fresh mark with the first, and Fechar closes. Error text comes from the helpers in
 * the anonymous namespace and stays in m_erro until the next Abrir.
 */
#include "uArquivoComum.h"

#include "uErroSistema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <cstdlib>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

QString nomeNativo(const QString &caminho)
{
    return QDir::toNativeSeparators(caminho);
}

QString erroAbrir(const QString &caminho, const QString &motivo)
{
    return QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2.").arg(nomeNativo(caminho), motivo);
}

QString erroLer(const QString &caminho, const QString &motivo)
{
    return QStringLiteral("Não foi possível ler o arquivo \"%1\": %2.").arg(nomeNativo(caminho), motivo);
}

QString erroPasta(const QString &caminho)
{
    return QStringLiteral("O caminho \"%1\" é uma pasta, não um arquivo.").arg(nomeNativo(caminho));
}

QString erroEspecial(const QString &caminho)
{
    return QStringLiteral("\"%1\" não é um arquivo comum (é um dispositivo, uma fila FIFO ou um soquete); "
                          "só arquivos comuns podem ser lidos.")
        .arg(nomeNativo(caminho));
}

// Sizes are shown in mebibytes (bytes over 1024²) with the default locale, whole when exact and
// with one decimal otherwise: 5242880 bytes gives 5, and 1572864 bytes gives 1.5 with the locale's
// decimal separator.
QString erroGrande(const QString &caminho, qint64 tamanho, qint64 limite)
{
    const QLocale l;
    const auto mb = [&l](qint64 b) {
        const double v = double(b) / (1024.0 * 1024.0);
        return l.toString(v, 'f', v == double(qint64(v)) ? 0 : 1);
    };
    return QStringLiteral("O arquivo \"%1\" tem %2 MB, acima do limite de %3 MB para este tipo de arquivo.")
        .arg(nomeNativo(caminho), mb(tamanho), mb(limite));
}

QString erroAlterado(const QString &caminho)
{
    return QStringLiteral(
               "O arquivo \"%1\" foi alterado enquanto era lido (outro programa o gravou, cortou ou "
               "aumentou). Tente de novo com o arquivo completo.")
        .arg(nomeNativo(caminho));
}

} // namespace

#if defined(Q_OS_WIN)

std::wstring CaminhoWindows(const QString &caminho)
{
    QString n = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(caminho).absoluteFilePath()));
    if (n.size() >= MAX_PATH - 12 && !n.startsWith(QLatin1String("\\\\?\\"))) {
        if (n.startsWith(QLatin1String("\\\\")))
            n = QStringLiteral("\\\\?\\UNC\\") + n.mid(2);
        else
            n = QStringLiteral("\\\\?\\") + n;
    }
    return n.toStdWString();
}

namespace
{

// Size and last write of an open handle, the marks of a file that changes.
struct TMarca {
    qint64 tamanho = 0;
    quint64 escrita = 0;
    bool operator==(const TMarca &o) const { return tamanho == o.tamanho && escrita == o.escrita; }
};

// Joins the 32-bit halves of the size and of the last-write FILETIME; on false, GetLastError still
// holds the reason for the caller's message.
bool marca(HANDLE h, TMarca &m)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    m.tamanho = (qint64(info.nFileSizeHigh) << 32) | qint64(info.nFileSizeLow);
    m.escrita = (quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return true;
}

} // namespace

// Owns the read handle: an early return in Abrir drops the unique_ptr still holding it, which
// closes the handle.
struct TLeituraArquivo::TEstado {
    HANDLE h = INVALID_HANDLE_VALUE;
    TMarca inicio;
    ~TEstado()
    {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Path, error and size are reset first, and m_estado is set only on success, so Ler can tell a
// failed Abrir and keep its message. Folders are caught through QFileInfo before CreateFileW. The
// sharing flags let other programs keep writing, renaming or deleting the file; lerEm catches such
// changes by comparing marks. GetFileType refuses anything not on disk, such as pipes and
// consoles.
bool TLeituraArquivo::Abrir(const QString &pCaminho, qint64 pLimite)
{
    Fechar();
    m_caminho = pCaminho;
    m_erro.clear();
    m_tamanho = 0;
    if (QFileInfo(pCaminho).isDir()) {
        m_erro = erroPasta(pCaminho);
        return false;
    }
    auto e = std::make_unique<TEstado>();
    e->h = CreateFileW(CaminhoWindows(pCaminho).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (e->h == INVALID_HANDLE_VALUE) {
        m_erro = erroAbrir(pCaminho, TextoErroSistema(int(GetLastError())));
        return false;
    }
    if (GetFileType(e->h) != FILE_TYPE_DISK) {
        m_erro = erroEspecial(pCaminho);
        return false;
    }
    if (!marca(e->h, e->inicio)) {
        m_erro = erroAbrir(pCaminho, TextoErroSistema(int(GetLastError())));
        return false;
    }
    if (pLimite > 0 && e->inicio.tamanho > pLimite) {
        m_erro = erroGrande(pCaminho, e->inicio.tamanho, pLimite);
        return false;
    }
    m_tamanho = e->inicio.tamanho;
    m_estado = std::move(e);
    return true;
}

// Reads pieces of at most 16 MiB (1<<24), because ReadFile takes a DWORD count, until the buffer
// is full or a read returns nothing. Callers pass the size plus one. For a 100-byte file the
// capacity is 101: an unchanged file gives 100 bytes and then 0, while a file grown by 5 bytes
// fills all 101, so pLidos differs from m_tamanho. Progress is clamped so the extra byte never
// shows more than the whole.
bool TLeituraArquivo::lerEm(char *pDestino, qint64 pCapacidade, qint64 &pLidos, const TProgresso &pProgresso)
{
    pLidos = 0;
    while (pLidos < pCapacidade) {
        const DWORD pedido = DWORD(qMin<qint64>(pCapacidade - pLidos, qint64(1) << 24));
        DWORD n = 0;
        if (!ReadFile(m_estado->h, pDestino + pLidos, pedido, &n, nullptr)) {
            m_erro = erroLer(m_caminho, TextoErroSistema(int(GetLastError())));
            return false;
        }
        if (n == 0) break;
        pLidos += n;
        if (pProgresso) pProgresso(qMin(pLidos, m_tamanho), m_tamanho);
    }
    TMarca fim;
    if (!marca(m_estado->h, fim) || !(fim == m_estado->inicio) || pLidos != m_tamanho) {
        m_erro = erroAlterado(m_caminho);
        return false;
    }
    return true;
}

// A missing path has an empty canonical path and never matches. Canonical paths are compared
// without case. Otherwise each path is opened with no access rights, only to query its identity;
// FILE_FLAG_BACKUP_SEMANTICS lets folders open too. Two hard links share a volume serial and a
// file index.
bool MesmoArquivo(const QString &pA, const QString &pB)
{
    const QString ca = QFileInfo(pA).canonicalFilePath(), cb = QFileInfo(pB).canonicalFilePath();
    if (ca.isEmpty() || cb.isEmpty()) return false;
    if (ca.compare(cb, Qt::CaseInsensitive) == 0) return true;
    const auto identidade = [](const QString &c, BY_HANDLE_FILE_INFORMATION &info) {
        HANDLE h =
            CreateFileW(CaminhoWindows(c).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION a, b;
    if (!identidade(ca, a) || !identidade(cb, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

#else

namespace
{

// Device and inode show a file put in its place; size and nanosecond modification time show a
// rewrite in place.
bool mesmaMarca(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

struct TLeituraArquivo::TEstado {
    int fd = -1;
    struct stat inicio {
    };
    ~TEstado()
    {
        if (fd >= 0) ::close(fd);
    }
};

// The type is checked on the path with stat and again with fstat on the open descriptor, because
// the path may name another object between the two calls. Only the fstat result is kept as the
// starting mark. O_NOCTTY keeps an opened terminal from becoming the controlling terminal.
bool TLeituraArquivo::Abrir(const QString &pCaminho, qint64 pLimite)
{
    Fechar();
    m_caminho = pCaminho;
    m_erro.clear();
    m_tamanho = 0;
    const QByteArray nome = QFile::encodeName(pCaminho);
    // Looked at before opening: opening a device can act on it, opening a FIFO waits for a writer.
    struct stat antes {
    };
    if (::stat(nome.constData(), &antes) != 0) {
        m_erro = erroAbrir(pCaminho, TextoErroSistema(errno));
        return false;
    }
    if (S_ISDIR(antes.st_mode)) {
        m_erro = erroPasta(pCaminho);
        return false;
    }
    if (!S_ISREG(antes.st_mode)) {
        m_erro = erroEspecial(pCaminho);
        return false;
    }
    auto e = std::make_unique<TEstado>();
    // Non-blocking, should the path have become a FIFO in between.
    e->fd = ::open(nome.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (e->fd < 0) {
        m_erro = erroAbrir(pCaminho, TextoErroSistema(errno));
        return false;
    }
    if (::fstat(e->fd, &e->inicio) != 0) {
        m_erro = erroAbrir(pCaminho, TextoErroSistema(errno));
        return false;
    }
    if (!S_ISREG(e->inicio.st_mode)) {
        m_erro = S_ISDIR(e->inicio.st_mode) ? erroPasta(pCaminho) : erroEspecial(pCaminho);
        return false;
    }
    if (pLimite > 0 && qint64(e->inicio.st_size) > pLimite) {
        m_erro = erroGrande(pCaminho, qint64(e->inicio.st_size), pLimite);
        return false;
    }
    m_tamanho = qint64(e->inicio.st_size);
    m_estado = std::move(e);
    return true;
}

bool TLeituraArquivo::lerEm(char *pDestino, qint64 pCapacidade, qint64 &pLidos, const TProgresso &pProgresso)
{
    pLidos = 0;
    while (pLidos < pCapacidade) {
        // With a 100-byte file and capacity 101, the first read asks for 101 and gets 100, so the
        // short-read exit below ends the loop without a read that would return 0.
        const size_t pedido = size_t(qMin<qint64>(pCapacidade - pLidos, qint64(1) << 24));
        const ssize_t n = ::read(m_estado->fd, pDestino + pLidos, pedido);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_erro = erroLer(m_caminho, TextoErroSistema(errno));
            return false;
        }
        if (n == 0) break;
        pLidos += n;
        if (pProgresso) pProgresso(qMin(pLidos, m_tamanho), m_tamanho);
        // The whole size in, by a read that gave less than asked: the end of the file, with no
        // extra read to learn it (a file that grows meanwhile shows in its size below).
        if (pLidos >= m_tamanho && size_t(n) < pedido) break;
    }
    // Cut short (fewer bytes than the size), grown (the extra byte of the buffer came in) or
    // rewritten in place (a new modification time): not the file that was opened.
    struct stat fim {
    };
    if (::fstat(m_estado->fd, &fim) != 0 || !mesmaMarca(fim, m_estado->inicio) || pLidos != m_tamanho) {
        m_erro = erroAlterado(m_caminho);
        return false;
    }
    return true;
}

bool MesmoArquivo(const QString &pA, const QString &pB)
{
    const QString ca = QFileInfo(pA).canonicalFilePath(), cb = QFileInfo(pB).canonicalFilePath();
    if (ca.isEmpty() || cb.isEmpty()) return false;
    // Here the comparison keeps case. A match by device and inode then also covers hard links and
    // paths spelled differently on a case-insensitive file system.
    if (ca == cb) return true;
    struct stat a {
    }, b{};
    if (::stat(QFile::encodeName(ca).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(cb).constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif

TLeituraArquivo::TLeituraArquivo() = default;

// Defaulted here, where TEstado is complete, because destroying the unique_ptr needs its full
// type.
TLeituraArquivo::~TLeituraArquivo() = default;

// Closes only the handle or descriptor; path, error and size stay readable afterwards.
void TLeituraArquivo::Fechar()
{
    m_estado.reset();
}

// Each Ler closes after a single attempt. A second call without a new Abrir therefore fails: after
// a success it gets the not-opened message, and after a failure the earlier message stays.
bool TLeituraArquivo::Ler(QByteArray &pConteudo, const TProgresso &pProgresso)
{
    pConteudo.clear();
    if (!m_estado) {
        if (m_erro.isEmpty()) m_erro = erroLer(m_caminho, QStringLiteral("o arquivo não foi aberto"));
        return false;
    }
    // One byte more than the size: it only comes in when the file grew.
    pConteudo.resize(qsizetype(m_tamanho + 1));
    qint64 lidos = 0;
    const bool ok = lerEm(pConteudo.data(), m_tamanho + 1, lidos, pProgresso);
    Fechar();
    if (!ok) {
        pConteudo = QByteArray();
        return false;
    }
    pConteudo.resize(qsizetype(lidos));
    return true;
}

bool TLeituraArquivo::Ler(std::vector<char> &pConteudo)
{
    pConteudo.clear();
    if (!m_estado) {
        if (m_erro.isEmpty()) m_erro = erroLer(m_caminho, QStringLiteral("o arquivo não foi aberto"));
        return false;
    }
    pConteudo.resize(size_t(m_tamanho) + 1);
    qint64 lidos = 0;
    const bool ok = lerEm(pConteudo.data(), m_tamanho + 1, lidos, {});
    Fechar();
    // On failure the vector is emptied to size 0, as the other overloads do.
    pConteudo.resize(ok ? size_t(lidos) : 0);
    return ok;
}

bool TLeituraArquivo::Ler(TMemoriaArquivo &pConteudo, const TProgresso &pProgresso)
{
    pConteudo.Liberar();
    if (!m_estado) {
        if (m_erro.isEmpty()) m_erro = erroLer(m_caminho, QStringLiteral("o arquivo não foi aberto"));
        return false;
    }
    // An allocation failure still closes the file, keeping the one-attempt rule; Encurtar later
    // trims the extra byte without giving memory back.
    if (!pConteudo.Alocar(m_tamanho + 1)) {
        m_erro = erroLer(m_caminho, QStringLiteral("memória insuficiente"));
        Fechar();
        return false;
    }
    qint64 lidos = 0;
    const bool ok = lerEm(pConteudo.Dados(), m_tamanho + 1, lidos, pProgresso);
    Fechar();
    if (!ok) {
        pConteudo.Liberar();
        return false;
    }
    pConteudo.Encurtar(lidos);
    return true;
}

TMemoriaArquivo::~TMemoriaArquivo()
{
    Liberar();
}

TMemoriaArquivo::TMemoriaArquivo(TMemoriaArquivo &&pOutra) noexcept
    : m_dados(pOutra.m_dados), m_tamanho(pOutra.m_tamanho), m_reservado(pOutra.m_reservado)
{
    pOutra.m_dados = nullptr;
    pOutra.m_tamanho = 0;
    pOutra.m_reservado = 0;
}

TMemoriaArquivo &TMemoriaArquivo::operator=(TMemoriaArquivo &&pOutra) noexcept
{
    if (this != &pOutra) {
        // Freed first, so the swap hands the source only empty fields and its destructor frees
        // nothing.
        Liberar();
        std::swap(m_dados, pOutra.m_dados);
        std::swap(m_tamanho, pOutra.m_tamanho);
        std::swap(m_reservado, pOutra.m_reservado);
    }
    return *this;
}

// Any earlier memory is dropped first, and a size of zero or less succeeds with Dados null. On
// Linux, from 8 MiB (four 2 MiB pages) up, the mapping is rounded up to whole huge pages: 9 MiB
// plus one byte reserves 10 MiB, and m_reservado keeps that size for munmap. Below the threshold,
// off Linux, or when mmap fails, malloc is used and m_reservado stays 0.
bool TMemoriaArquivo::Alocar(qint64 pTamanho)
{
    Liberar();
    if (pTamanho <= 0) return true;
#if defined(Q_OS_LINUX)
    // Huge pages pay off from a few of them on; a small file takes plain memory.
    constexpr size_t paginaGrande = size_t(2) << 20;
    if (size_t(pTamanho) >= 4 * paginaGrande) {
        const size_t reservado = (size_t(pTamanho) + paginaGrande - 1) / paginaGrande * paginaGrande;
        void *p = ::mmap(nullptr, reservado, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            ::madvise(p, reservado, MADV_HUGEPAGE); // a hint: refused, the pages are plain ones
            m_dados = static_cast<char *>(p);
            m_tamanho = pTamanho;
            m_reservado = reservado;
            return true;
        }
    }
#endif
    m_dados = static_cast<char *>(std::malloc(size_t(pTamanho)));
    if (!m_dados) return false;
    m_tamanho = pTamanho;
    return true;
}

void TMemoriaArquivo::Liberar()
{
    if (!m_dados) return;
#if defined(Q_OS_LINUX)
    // The choice between munmap and free follows m_reservado, matching how Alocar got the memory.
    if (m_reservado > 0)
        ::munmap(m_dados, m_reservado);
    else
#endif
        std::free(m_dados);
    m_dados = nullptr;
    m_tamanho = 0;
    m_reservado = 0;
}

void TMemoriaArquivo::Encurtar(qint64 pTamanho)
{
    // Only shrinks; a negative size or one not below the current one is ignored.
    if (pTamanho >= 0 && pTamanho < m_tamanho) m_tamanho = pTamanho;
}

void AdiantarGravacao(int pDescritor, qint64 pInicio, qint64 pTamanho)
{
#if defined(Q_OS_LINUX)
    // Starts writeback without waiting for it; the call's result is ignored.
    if (pDescritor >= 0 && pTamanho > 0)
        ::sync_file_range(pDescritor, off_t(pInicio), off_t(pTamanho), SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(pDescritor);
    Q_UNUSED(pInicio);
    Q_UNUSED(pTamanho);
#endif
}

bool LerArquivoComum(const QString &pCaminho, QByteArray &pConteudo, QString &pErro, qint64 pLimite)
{
    pConteudo.clear();
    TLeituraArquivo l;
    if (!l.Abrir(pCaminho, pLimite) || !l.Ler(pConteudo)) {
        pErro = l.Erro();
        return false;
    }
    return true;
}

QString VerificarCaminhoSaida(const QString &pCaminho)
{
    // A path of only spaces counts as no path.
    if (pCaminho.trimmed().isEmpty()) return QStringLiteral("Nenhum arquivo informado.");
    const QFileInfo info(pCaminho);
    const QString nativo = nomeNativo(pCaminho);
    // exists() follows links: a link to a regular file is written through, a dangling one is not.
    // isFile() is false for folders, devices, FIFOs and sockets.
    if ((info.exists() && !info.isFile()) || (info.isSymLink() && !info.exists()))
        return QStringLiteral("\"%1\" já existe e não é um arquivo comum.").arg(nativo);
    // The target's folder must exist as a folder.
    if (!QFileInfo(info.absolutePath()).isDir())
        return QStringLiteral("A pasta de \"%1\" não existe.").arg(nativo);
    return QString();
}

QString PastaDadosPrograma()
{
    // A set, non-empty ZUVO_PASTA_DADOS wins, and without a data location the home folder is the
    // base. Only a folder this call creates is limited to its owner, and the path is returned even
    // when creating it failed.
    QString pasta = qEnvironmentVariable("ZUVO_PASTA_DADOS");
    if (pasta.isEmpty()) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        pasta = (base.isEmpty() ? QDir::homePath() : base) + QStringLiteral("/zuvo-contador");
    }
    pasta = QDir(pasta).absolutePath();
    if (!QFileInfo(pasta).isDir() && QDir().mkpath(pasta))
        QFile::setPermissions(pasta,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return pasta;
}

bool AcrescentarAoLog(const QString &pCaminho, const QByteArray &pTexto)
{
#if defined(Q_OS_WIN)
    if (QFileInfo(pCaminho).isSymLink()) return false;
    QFile f(pCaminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
    const bool ok = f.write(pTexto) == pTexto.size();
    f.close();
    return ok && f.error() == QFileDevice::NoError;
#else
    // O_NOFOLLOW makes open fail on a symbolic link, and 0600 applies only when the file is
    // created. The loop resumes after partial writes and EINTR; a write of 0 bytes ends it as a
    // failure instead of looping, and a failed close also counts.
    const int fd = ::open(QFile::encodeName(pCaminho).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char *p = pTexto.constData();
    qsizetype resta = pTexto.size();
    bool ok = true;
    while (ok && resta > 0) {
        const ssize_t n = ::write(fd, p, size_t(resta));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            resta -= n;
        }
    }
    return ::close(fd) == 0 && ok;
#endif
}

QStringList NomesNaoUtf8(const QString &pasta)
{
    QStringList r;
#if !defined(Q_OS_WIN)
    DIR *d = ::opendir(QFile::encodeName(pasta).constData());
    if (!d) return r;
    const QByteArray prefixo = QFile::encodeName(pasta) + '/';
    while (const dirent *e = ::readdir(d)) {
        // A name is UTF-8 exactly when decoding it and encoding it again gives back the same
        // bytes; these, . and .. among them, are skipped.
        const QByteArray nome(e->d_name);
        const QString texto = QString::fromUtf8(nome);
        if (texto.toUtf8() == nome) continue; // UTF-8: the toolkit lists it
        struct stat st {
        };
        // lstat leaves out symbolic links and anything that is not a regular file.
        if (::lstat((prefixo + nome).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        r << texto;
    }
    ::closedir(d);
#else
    Q_UNUSED(pasta);
#endif
    return r;
}

bool ReservarAoDono(const QString &pCaminho)
{
#if defined(Q_OS_WIN)
    QFile f(pCaminho);
    if (f.exists()) return QFileInfo(pCaminho).isFile();
    return f.open(QIODevice::WriteOnly | QIODevice::Append);
#else
    // Created with the owner's bits alone (never 0644 first); an existing file loses the others.
    const int fd =
        ::open(QFile::encodeName(pCaminho).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
#endif
}
