/*
 * Lists running processes for each platform into Processo records and matches them by name to test
 * for or terminate a program: a Toolhelp snapshot of names on Windows, and the /proc directories
 * with name and executable path on Linux. Open strips the quotes from the program, splits its
 * parameters and starts it detached, telling the test observer first. PortaTcpAberta accepts only
 * a four-part numeric IPv4 text before it tries one connection.
 */
#include "uShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTcpSocket>

#include <vector>

#if defined(Q_OS_WIN)
// windows.h first: tlhelp32.h uses its types without including it.
#include <windows.h>

#include <tlhelp32.h>
#elif defined(Q_OS_LINUX)
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace
{

// Open and DefinirObservadorOpen take this mutex, so the observer is never replaced while it runs.
QMutex travaObservador;
TShell::ObservadorOpen observadorOpen;

struct Processo {
    qint64 pid = 0;
    QString nome;    // executable file name, no folder
    QString caminho; // full executable path, when known
};

bool confere(const Processo &p, const QString &procurado)
{
    // An empty name matches nothing; otherwise the name, the full path or the path's file name
    // must equal it, ignoring case, so "ZEBEDEE.EXE" matches "zebedee.exe".
    if (procurado.isEmpty()) return false;
    if (p.nome.compare(procurado, Qt::CaseInsensitive) == 0) return true;
    if (!p.caminho.isEmpty()) {
        if (p.caminho.compare(procurado, Qt::CaseInsensitive) == 0) return true;
        if (QFileInfo(p.caminho).fileName().compare(procurado, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

std::vector<Processo> listarProcessos()
{
    std::vector<Processo> lista;
#if defined(Q_OS_WIN)
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return lista;
    PROCESSENTRY32W e;
    e.dwSize = sizeof(e);
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
        Processo p;
        p.pid = e.th32ProcessID;
        // The snapshot carries no path, so caminho stays empty and only nome is compared.
        p.nome = QString::fromWCharArray(e.szExeFile);
        lista.push_back(p);
    }
    CloseHandle(snap);
#elif defined(Q_OS_LINUX)
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &nome : pids) {
        bool numero = false;
        const qint64 pid = nome.toLongLong(&numero);
        if (!numero) continue;
        // A process that has ended but was not reaped yet (state Z or X) runs no more.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray linha = stat.readAll();
            // The state follows the last ')', since the name in parentheses may hold spaces or
            // ')': in "42 (a) b) Z 1" it finds the second ')' and reads the 'Z' two places on.
            const qsizetype fecha = linha.lastIndexOf(')');
            if (fecha > 0 && fecha + 2 < linha.size() && (linha[fecha + 2] == 'Z' || linha[fecha + 2] == 'X'))
                continue;
        }
        Processo p;
        p.pid = pid;
        // comm holds at most 15 characters of the name; exe gives the whole path when readable.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly)) p.nome = QString::fromLocal8Bit(comm.readAll()).trimmed();
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        // The link gains " (deleted)", ten characters, when the file was removed after the start;
        // chop(10) leaves the path itself.
        if (exe.endsWith(QLatin1String(" (deleted)"))) exe.chop(10);
        p.caminho = exe;
        if (!p.caminho.isEmpty()) {
            const QString arquivo = QFileInfo(p.caminho).fileName();
            // The comm name is cut: prefer the real file name when it starts the same way.
            if (arquivo.startsWith(p.nome)) p.nome = arquivo;
        }
        // A process whose name and path both could not be read is left out.
        if (!p.nome.isEmpty() || !p.caminho.isEmpty()) lista.push_back(p);
    }
#endif
    return lista;
}

qint64 meuPid()
{
    return QCoreApplication::applicationPid();
}

} // namespace

void TShell::DefinirObservadorOpen(ObservadorOpen observador)
{
    QMutexLocker l(&travaObservador);
    observadorOpen = std::move(observador);
}

void TShell::Open(const QString &sCommand, const QString &Params)
{
    QString programa = sCommand.trimmed();
    // Only a pair of quotes enclosing the whole text is dropped; a single quote character, or one
    // at one end only, stays.
    if (programa.size() >= 2 && programa.startsWith(QLatin1Char('"')) && programa.endsWith(QLatin1Char('"')))
        programa = programa.mid(1, programa.size() - 2);
    const QStringList argumentos = QProcess::splitCommand(Params);
    {
        QMutexLocker l(&travaObservador);
        // The observer hears even an empty program, which then starts nothing.
        if (observadorOpen) observadorOpen(programa, argumentos);
    }
    if (programa.isEmpty()) return;
    QProcess::startDetached(QDir::toNativeSeparators(programa), argumentos);
}

bool TShell::isProcessRunning(const QString &exeFileName)
{
    for (const Processo &p : listarProcessos())
        if (confere(p, exeFileName)) return true;
    return false;
}

int TShell::killtask(const QString &ExeFileName)
{
    int resultado = 0;
    for (const Processo &p : listarProcessos()) {
        // This process is skipped even when its own name matches.
        if (p.pid == meuPid() || !confere(p, ExeFileName)) continue;
#if defined(Q_OS_WIN)
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(p.pid));
        if (h) {
            resultado = TerminateProcess(h, 0) ? 1 : 0;
            CloseHandle(h);
        } else {
            resultado = 0;
        }
#elif defined(Q_OS_LINUX)
        // SIGKILL cannot be caught; 1 means only that the signal was sent.
        resultado = ::kill(pid_t(p.pid), SIGKILL) == 0 ? 1 : 0;
#endif
    }
    return resultado;
}

QString NomeExecutavel(const QString &nome)
{
#if defined(Q_OS_WIN)
    return nome + QStringLiteral(".exe");
#else
    return nome;
#endif
}

bool PortaTcpAberta(quint16 porta, const QString &ipv4, int timeoutMs)
{
    QHostAddress endereco;
    const QString texto = ipv4.trimmed();
    // Only a dotted numeric IPv4 address: four parts, each a number.
    const QStringList partes = texto.split(QLatin1Char('.'));
    if (partes.size() != 4) return false;
    for (const QString &parte : partes) {
        bool ok = false;
        const int v = parte.toInt(&ok);
        if (!ok || v < 0 || v > 255 || parte.isEmpty()) return false;
    }
    if (!endereco.setAddress(texto) || endereco.protocol() != QAbstractSocket::IPv4Protocol) return false;
    QTcpSocket socket;
    socket.connectToHost(endereco, porta);
    const bool aberta = socket.waitForConnected(timeoutMs);
    // abort drops the connection at once rather than waiting for an orderly close.
    socket.abort();
    return aberta;
}
