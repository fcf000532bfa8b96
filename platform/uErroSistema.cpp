/*
 * Turns a system error code, or the system's error text that Qt file classes report, into a
 * Portuguese phrase for the common file errors, followed by the system's own words in parentheses.
 * One table per platform pairs each code with its phrase: GetLastError codes on Windows, errno
 * values elsewhere. TextoErroSistema looks the code up directly. TextoErroArquivo has only text,
 * so it asks qt_error_string for each table code's text and searches for it inside the given
 * message. Both end in formar, which adds the parentheses only when there is a system text.
 */
#include "uErroSistema.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#endif

namespace
{

// texto is read with QString::fromUtf8, so its accented letters must be UTF-8.
struct TErroConhecido {
    int codigo;
    const char *texto;
};

#if defined(Q_OS_WIN)
// Several codes share one phrase. For text matching, the first entry whose system text appears in
// the message wins, so the order of entries matters.
const TErroConhecido conhecidos[] = {
    {ERROR_FILE_NOT_FOUND, "arquivo não encontrado"},
    {ERROR_PATH_NOT_FOUND, "pasta não encontrada"},
    {ERROR_ACCESS_DENIED, "sem permissão de acesso"},
    {ERROR_SHARING_VIOLATION, "o arquivo está em uso por outro programa"},
    {ERROR_LOCK_VIOLATION, "o arquivo está bloqueado por outro programa"},
    {ERROR_DISK_FULL, "não há espaço livre no disco"},
    {ERROR_HANDLE_DISK_FULL, "não há espaço livre no disco"},
    {ERROR_WRITE_PROTECT, "o disco está protegido contra gravação"},
    {ERROR_INVALID_NAME, "nome de arquivo inválido"},
    {ERROR_FILENAME_EXCED_RANGE, "nome de arquivo longo demais"},
    {ERROR_DIRECTORY, "o caminho não é uma pasta"},
    {ERROR_FILE_EXISTS, "o arquivo já existe"},
    {ERROR_ALREADY_EXISTS, "o arquivo já existe"},
    {ERROR_TOO_MANY_OPEN_FILES, "arquivos abertos demais"},
    {ERROR_NOT_ENOUGH_MEMORY, "memória insuficiente"},
    {ERROR_OUTOFMEMORY, "memória insuficiente"},
    {ERROR_READ_FAULT, "erro de leitura no disco"},
    {ERROR_WRITE_FAULT, "erro de gravação no disco"},
    {ERROR_CRC, "erro de leitura no disco"},
    {ERROR_NOT_READY, "o disco não está pronto"},
    {ERROR_BAD_NETPATH, "caminho de rede não encontrado"},
    {ERROR_NETWORK_ACCESS_DENIED, "sem permissão de acesso na rede"},
};
#else
const TErroConhecido conhecidos[] = {
    {ENOENT, "arquivo ou pasta não encontrado"},
    {ENOTDIR, "parte do caminho não é uma pasta"},
    {EISDIR, "o caminho indicado é uma pasta"},
    {EACCES, "sem permissão de acesso"},
    {EPERM, "operação não permitida"},
    {EEXIST, "o arquivo já existe"},
    {ENOSPC, "não há espaço livre no disco"},
    {EDQUOT, "a cota de disco foi excedida"},
    {EROFS, "o disco é somente de leitura"},
    {EIO, "erro de entrada e saída no disco"},
    {EFAULT, "endereço inválido na leitura ou gravação"},
    {EFBIG, "arquivo grande demais"},
    {ENAMETOOLONG, "nome de arquivo longo demais"},
    {ELOOP, "ligações simbólicas demais no caminho"},
    {EMFILE, "arquivos abertos demais"},
    {ENFILE, "arquivos abertos demais no sistema"},
    {ENOMEM, "memória insuficiente"},
    {EBUSY, "o arquivo está em uso"},
    {ETXTBSY, "o arquivo está em uso"},
    {EINVAL, "operação inválida para este arquivo"},
    {ENXIO, "dispositivo não disponível"},
    {ENODEV, "dispositivo não disponível"},
    {EAGAIN, "o arquivo não está pronto para leitura"},
    {ESTALE, "o arquivo de rede não está mais disponível"},
    {EXDEV, "o arquivo está em outro disco"},
};
#endif

QString formar(const char *portugues, const QString &sistema)
{
    const QString t = QString::fromUtf8(portugues);
    // With an empty sistema only the phrase is returned. Otherwise it is "phrase (sistema)", for
    // example "memória insuficiente (" + sistema + ")".
    return sistema.isEmpty() ? t : t + QStringLiteral(" (") + sistema + QLatin1Char(')');
}

} // namespace

QString TextoErroSistema(int codigo)
{
    // The system text is fetched before the lookup, so a code missing from the table still shows
    // its own words after "erro do sistema".
    const QString sistema = qt_error_string(codigo);
    for (const TErroConhecido &e : conhecidos)
        if (e.codigo == codigo) return formar(e.texto, sistema);
    return formar("erro do sistema", sistema);
}

QString TextoErroArquivo(const QString &textoSistema)
{
    // Qt's file classes give the system's text of the failing call (strerror, FormatMessage),
    // sometimes inside a longer sentence: the code is found by that text, in whatever language
    // the system speaks.
    if (textoSistema.isEmpty()) return QStringLiteral("erro do sistema");
    // Costs one qt_error_string call per table entry on every call. The entries are tried in table
    // order and the first containment found is used.
    for (const TErroConhecido &e : conhecidos) {
        const QString sistema = qt_error_string(e.codigo);
        // Empty system texts are skipped because QString::contains of an empty string is true, so
        // such an entry would match every message.
        if (!sistema.isEmpty() && textoSistema.contains(sistema, Qt::CaseInsensitive))
            return formar(e.texto, textoSistema);
    }
    // The whole given message is kept in the parentheses, not only the part that was recognised.
    return formar("erro do sistema", textoSistema);
}
