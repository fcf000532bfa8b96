/*
 * Writes files so that each is either fully present under its real name or left as it was, and is
 * on the disk when success is returned. Each write goes to a unique temporary file in the target
 * folder, named from the process id and a counter. The file is flushed, renamed over the target,
 * and then the folder is flushed; the helpers in the anonymous namespace do each step with Win32
 * or POSIX calls. TGrupoGravacaoDuravel defers the flushes: Gravar writes the temporaries, and
 * Confirmar flushes their data, renames them in order, flushes their folders and empties the
 * group. Leftover temporaries of dead processes are removed the first time a folder is used in a
 * process.
 */
#include "uGravacaoDuravel.h"

#include "uArquivoComum.h"
#include "uErroSistema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <atomic>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

// Temporary names never meet, also between groups of different threads: the process id and one
// counter of the whole process.
std::atomic<quint64> proximoTemporario{0};

QString nomeTemporario(const QString &pasta)
{
    // Built once per process and starts with '/' because it is appended to the folder path. With
    // pid 4321, the third name is "<pasta>/.zuvo-4321-3.tmp". LimparTemporariosOrfaos reads the
    // digits between ".zuvo-" and the next '-' as the pid.
    static const QString prefixo =
        QStringLiteral("/.zuvo-") + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
    return pasta + prefixo + QString::number(++proximoTemporario) + QStringLiteral(".tmp");
}

// Is a process of this machine still running under this number?
bool processoVivo(qint64 pid)
{
#if defined(Q_OS_WIN)
    // ERROR_ACCESS_DENIED means the process exists but belongs to another user, so it counts as
    // alive; any other failure to open counts as gone.
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD codigo = 0;
    const bool vivo = GetExitCodeProcess(h, &codigo) && codigo == STILL_ACTIVE;
    CloseHandle(h);
    return vivo;
#else
    // Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists
    // under another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

#if defined(Q_OS_WIN)

QString erroWindows()
{
    return TextoErroSistema(int(GetLastError()));
}

// The content under the temporary name. sincronizar: flushed and closed here; otherwise the open
// handle goes to *aberto, for the group to flush at once.
bool escreverTemporario(const QString &temporario, const QByteArray &conteudo, bool sincronizar,
                        qintptr *aberto, QString &erro)
{
    const std::wstring nome = CaminhoWindows(temporario);
    // CREATE_NEW fails when the name already exists, so no other file is overwritten. Share mode 0
    // keeps every other opener out while the file is written.
    HANDLE h =
        CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        erro = erroWindows();
        return false;
    }
    const char *p = conteudo.constData();
    qsizetype resta = conteudo.size();
    bool ok = true;
    while (ok && resta > 0) {
        // WriteFile takes a DWORD length, so the content is written in chunks of at most 2^30
        // bytes (1 GiB).
        const DWORD parte = DWORD(qMin<qsizetype>(resta, qsizetype(1) << 30));
        DWORD escritos = 0;
        // A write that reports zero bytes is treated as a failure, so the loop cannot spin
        // forever.
        if (!WriteFile(h, p, parte, &escritos, nullptr) || escritos == 0) {
            erro = erroWindows();
            ok = false;
            break;
        }
        p += escritos;
        resta -= qsizetype(escritos);
    }
    if (ok && sincronizar && !FlushFileBuffers(h)) {
        erro = erroWindows();
        ok = false;
    }
    // The handle is handed over still open. The group must later pass it to sincronizarAberto or
    // fecharAberto.
    if (ok && !sincronizar && aberto) {
        *aberto = reinterpret_cast<qintptr>(h);
        return true;
    }
    if (!CloseHandle(h) && ok) {
        erro = erroWindows();
        ok = false;
    }
    // On any failure the partial temporary file is deleted.
    if (!ok) DeleteFileW(nome.c_str());
    return ok;
}

bool sincronizarAberto(qintptr &aberto, QString &erro)
{
    HANDLE h = reinterpret_cast<HANDLE>(aberto);
    // Marked -1 before the flush, so a later descartar does not close the handle a second time,
    // even when the flush fails.
    aberto = -1;
    bool ok = FlushFileBuffers(h) != 0;
    if (!ok) erro = erroWindows();
    if (!CloseHandle(h) && ok) {
        erro = erroWindows();
        ok = false;
    }
    return ok;
}

void fecharAberto(qintptr &aberto)
{
    // -1 means no handle is held.
    if (aberto == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(aberto));
    aberto = -1;
}

// The move returns only when it is on the disk, folder entries included.
bool renomearPorCima(const QString &de, const QString &para, QString &erro)
{
    // MOVEFILE_REPLACE_EXISTING makes the move replace an existing target instead of failing.
    if (MoveFileExW(CaminhoWindows(de).c_str(), CaminhoWindows(para).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    erro = erroWindows();
    return false;
}

void apagar(const QString &caminho)
{
    DeleteFileW(CaminhoWindows(caminho).c_str());
}

// MOVEFILE_WRITE_THROUGH already wrote the folder's entries.
bool sincronizarPasta(const QString &, QString &)
{
    // Nothing left to flush on Windows.
    return true;
}

#else

QString erroPosix(int codigo)
{
    return TextoErroSistema(codigo);
}

// Linux flushes a whole file system in one call (syncfs): one call for a group of hundreds of
// files instead of one per file. Elsewhere each file is flushed as it is written.
#if defined(Q_OS_LINUX)
constexpr bool kPorSistemaDeArquivos = true;
#else
constexpr bool kPorSistemaDeArquivos = false;
#endif

bool escreverTemporario(const QString &temporario, const QByteArray &conteudo, bool sincronizar, qintptr *,
                        QString &erro)
{
    const QByteArray nome = QFile::encodeName(temporario);
    // O_EXCL, like CREATE_NEW, refuses an existing name. Mode 0666 is narrowed by the process
    // umask.
    const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        erro = erroPosix(errno);
        return false;
    }
    const char *p = conteudo.constData();
    qsizetype resta = conteudo.size();
    int codigo = 0;
    while (resta > 0) {
        const ssize_t n = ::write(fd, p, size_t(resta));
        // Interrupted before anything was written: the write is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 while bytes remain is reported as ENOSPC.
            codigo = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        resta -= n;
    }
    if (codigo == 0 && sincronizar && ::fsync(fd) != 0) codigo = errno;
    // EINTR from close is not counted as a failure.
    if (::close(fd) != 0 && codigo == 0 && errno != EINTR) codigo = errno;
    if (codigo != 0) {
        erro = erroPosix(codigo);
        ::unlink(nome.constData());
        return false;
    }
    return true;
}

bool renomearPorCima(const QString &de, const QString &para, QString &erro)
{
    // On POSIX, rename replaces an existing target in one step, so readers see either the old file
    // or the new one.
    if (std::rename(QFile::encodeName(de).constData(), QFile::encodeName(para).constData()) == 0) return true;
    erro = erroPosix(errno);
    return false;
}

void apagar(const QString &caminho)
{
    ::unlink(QFile::encodeName(caminho).constData());
}

// Runs a flush call (fsync, syncfs) on the folder opened read-only.
bool sincronizarComPasta(const QString &pasta, int (*sincronizar)(int), QString &erro)
{
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const int fd = ::open(QFile::encodeName(pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        erro = erroPosix(errno);
        return false;
    }
    const int rc = sincronizar(fd);
    // errno is saved before close, which may change it.
    const int codigo = errno;
    ::close(fd);
    if (rc != 0) {
        erro = erroPosix(codigo);
        return false;
    }
    return true;
}

// The folder's entries (the rename) on the disk.
bool sincronizarPasta(const QString &pasta, QString &erro)
{
    // fsync on the folder's descriptor puts its entries, and so the rename, on the disk.
    return sincronizarComPasta(pasta, &::fsync, erro);
}

#if defined(Q_OS_LINUX)
// Everything written on the file system that holds pasta, on the disk.
bool sincronizarSistema(const QString &pasta, QString &erro)
{
    return sincronizarComPasta(pasta, &::syncfs, erro);
}

// One syncfs per file system among the folders.
bool sincronizarSistemas(const QStringList &pastas, QString &erro)
{
    // Keyed by st_dev, so several folders on one file system cost a single syncfs. For example,
    // three folders on one disk and one on another give two calls.
    QSet<quint64> feitos;
    for (const QString &pasta : pastas) {
        struct stat st {
        };
        if (::stat(QFile::encodeName(pasta).constData(), &st) != 0) {
            erro = erroPosix(errno);
            return false;
        }
        if (feitos.contains(quint64(st.st_dev))) continue;
        feitos.insert(quint64(st.st_dev));
        if (!sincronizarSistema(pasta, erro)) return false;
    }
    return true;
}
#endif

#endif

} // namespace

void LimparTemporariosOrfaos(const QString &pPasta, const QString &pPrefixo, const QString &pSufixo)
{
    // These statics are shared by all threads and guarded by the mutex. The key joins prefix and
    // folder with a newline.
    static QMutex trava;
    static QSet<QString> vistas;
    {
        QMutexLocker l(&trava);
        const QString chave = pPrefixo + QLatin1Char('\n') + pPasta;
        if (vistas.contains(chave)) return;
        // The pair is recorded before the scan, so later calls return at once even while this
        // first scan is still running.
        vistas.insert(chave);
    }
    const qint64 proprio = QCoreApplication::applicationPid();
    const QDir dir(pPasta);
    const QStringList nomes =
        dir.entryList({pPrefixo + QLatin1Char('*') + pSufixo}, QDir::Files | QDir::Hidden | QDir::System);
    const qsizetype inicio = pPrefixo.size();
    for (const QString &nome : nomes) {
        // The pid runs from the end of the prefix to the next '-'; ".zuvo-4321-7.tmp" gives
        // "4321". A name with no '-' there, or nothing before it, is left alone.
        const qsizetype fim = nome.indexOf(QLatin1Char('-'), inicio);
        bool ok = false;
        const qint64 pid = fim > inicio ? nome.mid(inicio, fim - inicio).toLongLong(&ok) : 0;
        // This process's own files are skipped, so its writes in progress are kept.
        if (!ok || pid <= 0 || pid == proprio || processoVivo(pid)) continue;
        QFile::remove(dir.filePath(nome));
    }
}

bool ColocarNoLugarDuravel(const QString &pTemporario, const QString &pCaminho, QString &pErro)
{
    const QString pasta = QFileInfo(pCaminho).absolutePath();
#if defined(Q_OS_WIN)
    // FlushFileBuffers needs a handle opened for writing. With share mode 0, the open fails while
    // another handle on the file is still open.
    HANDLE h = CreateFileW(CaminhoWindows(pTemporario).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        pErro = erroWindows();
        return false;
    }
    const bool sincronizado = FlushFileBuffers(h) != 0;
    if (!sincronizado) pErro = erroWindows();
    CloseHandle(h);
    if (!sincronizado) return false;
#else
    // On POSIX a read-only descriptor is enough for fsync.
    const int fd = ::open(QFile::encodeName(pTemporario).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        pErro = erroPosix(errno);
        return false;
    }
    const int rc = ::fsync(fd);
    const int codigo = errno;
    ::close(fd);
    if (rc != 0) {
        pErro = erroPosix(codigo);
        return false;
    }
#endif
    // The folder is flushed only after the rename has succeeded.
    return renomearPorCima(pTemporario, pCaminho, pErro) && sincronizarPasta(pasta, pErro);
}

bool GravarArquivoDuravel(const QString &pCaminho, const QByteArray &pConteudo, QString &pErro)
{
    const QFileInfo info(pCaminho);
    const QString pasta = info.absolutePath();
    // Runs once per folder per process (see LimparTemporariosOrfaos).
    LimparTemporariosOrfaos(pasta, QStringLiteral(".zuvo-"), QStringLiteral(".tmp"));
    const QString temporario = nomeTemporario(pasta);
    // The data is flushed before the rename, so the real name never points at content that is not
    // yet on the disk.
    if (!escreverTemporario(temporario, pConteudo, true, nullptr, pErro)) return false;
    if (!renomearPorCima(temporario, info.absoluteFilePath(), pErro)) {
        // The failed temporary is removed; the real name keeps what it had.
        apagar(temporario);
        return false;
    }
    return sincronizarPasta(pasta, pErro);
}

// ---- group -------------------------------------------------------------------------------------------

TGrupoGravacaoDuravel::~TGrupoGravacaoDuravel()
{
    // Files still pending are deleted, so an unconfirmed group leaves no temporaries behind.
    Descartar();
}

bool TGrupoGravacaoDuravel::Gravar(const QString &pCaminho, const QByteArray &pConteudo, QString &pErro)
{
    const QFileInfo info(pCaminho);
    Pendente p;
    p.pasta = info.absolutePath();
    p.real = info.absoluteFilePath();
    LimparTemporariosOrfaos(p.pasta, QStringLiteral(".zuvo-"), QStringLiteral(".tmp"));
    p.temporario = nomeTemporario(p.pasta);
#if defined(Q_OS_WIN)
    // Windows keeps the handle open and flushes it in Confirmar. Linux defers to one syncfs per
    // file system. Other POSIX systems flush each file now.
    const bool sincronizarJa = false;
#else
    const bool sincronizarJa = !kPorSistemaDeArquivos;
#endif
    if (!escreverTemporario(p.temporario, pConteudo, sincronizarJa, &p.aberto, pErro)) return false;
    // Only files written successfully join the group; escreverTemporario has already removed any
    // that failed.
    m_pendentes.push_back(std::move(p));
    return true;
}

void TGrupoGravacaoDuravel::descartar(Pendente &p)
{
#if defined(Q_OS_WIN)
    // The handle is closed first: with share mode 0, an open handle would make the delete fail.
    fecharAberto(p.aberto);
#endif
    apagar(p.temporario);
}

void TGrupoGravacaoDuravel::Descartar(int pDesde)
{
    // A negative position counts as 0. Entries are dropped from the last one back to desde.
    const size_t desde = size_t(qMax(0, pDesde));
    for (size_t i = m_pendentes.size(); i > desde; --i)
        descartar(m_pendentes[i - 1]);
    // Only ever shrinks the list; a position at or past the end changes nothing.
    if (desde < m_pendentes.size()) m_pendentes.resize(desde);
}

bool TGrupoGravacaoDuravel::sincronizarDados(QString &pErro)
{
#if defined(Q_OS_WIN)
    // Entries whose handle is already -1 are skipped.
    for (Pendente &p : m_pendentes)
        if (p.aberto != -1 && !sincronizarAberto(p.aberto, pErro)) return false;
    return true;
#elif defined(Q_OS_LINUX)
    QStringList pastas;
    for (const Pendente &p : m_pendentes)
        pastas << p.pasta;
    // Only the folders are needed here: sincronizarSistemas reduces them to one syncfs per file
    // system.
    pastas.removeDuplicates();
    return sincronizarSistemas(pastas, pErro);
#else
    // Each file was flushed as it was written.
    Q_UNUSED(pErro);
    return true;
#endif
}

bool TGrupoGravacaoDuravel::renomear(size_t &pFeitos, QString &pErro)
{
    // pFeitos advances with each rename, so on failure it tells Confirmar how many files are
    // already in place.
    for (; pFeitos < m_pendentes.size(); ++pFeitos) {
        const Pendente &p = m_pendentes[pFeitos];
        if (!renomearPorCima(p.temporario, p.real, pErro)) return false;
    }
    return true;
}

bool TGrupoGravacaoDuravel::sincronizarPastas(QString &pErro)
{
    QStringList pastas;
    for (const Pendente &p : m_pendentes)
        pastas << p.pasta;
    pastas.removeDuplicates();
#if defined(Q_OS_LINUX)
    // On Linux, syncfs of each file system also writes the folders' entries.
    return sincronizarSistemas(pastas, pErro);
#else
    for (const QString &pasta : std::as_const(pastas))
        if (!sincronizarPasta(pasta, pErro)) return false;
    return true;
#endif
}

bool TGrupoGravacaoDuravel::Confirmar(QString &pErro)
{
    // An empty group succeeds without any system call.
    if (m_pendentes.empty()) return true;
    size_t renomeados = 0;
    // The data is flushed before any rename, and the folders after all renames. On failure,
    // renomeados tells how many files already reached their real names.
    const bool ok = sincronizarDados(pErro) && renomear(renomeados, pErro) && sincronizarPastas(pErro);
    if (!ok) {
        // Only the files not yet renamed are deleted; on Windows, descartar also closes any handle
        // still open. Renamed files stay under their real names.
        for (size_t i = renomeados; i < m_pendentes.size(); ++i)
            descartar(m_pendentes[i]);
    }
    // Cleared in both cases, so the object can take a new group.
    m_pendentes.clear();
    return ok;
}
