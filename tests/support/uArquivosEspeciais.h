#pragma once
// Special files made by a test inside its own folder: a FIFO (any user) and a character device
// with the numbers of /dev/null (root only, and only where the system lets a container make
// one). Empty path when it cannot be made, so the test skips that case and says why.
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>

inline QString CriarFifo(const QString &caminho)
{
    return ::mkfifo(QFile::encodeName(caminho).constData(), 0600) == 0 ? caminho : QString();
}

inline QString CriarDispositivo(const QString &caminho)
{
    return ::mknod(QFile::encodeName(caminho).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? caminho
                                                                                               : QString();
}

// What the path is now: 'f' FIFO, 'c' character device, 'r' regular file, 'd' folder, '-' nothing.
inline char TipoArquivo(const QString &caminho)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(caminho).constData(), &st) != 0) return '-';
    if (S_ISFIFO(st.st_mode)) return 'f';
    if (S_ISCHR(st.st_mode)) return 'c';
    if (S_ISDIR(st.st_mode)) return 'd';
    return S_ISREG(st.st_mode) ? 'r' : '?';
}
