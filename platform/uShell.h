#pragma once
// Process helpers used to start and stop the local encrypting tunnel, and the TCP port probe.
#include <QString>
#include <QStringList>

#include <functional>

class TShell
{
public:
    TShell() = delete;

    // Starts a program detached from this process. sCommand may be enclosed in double quotes;
    // Params is one text split like a command line (double quotes group words). Reports nothing:
    // whoever needs to know learns it some other way (the tunnel learns it from its port).
    static void Open(const QString &sCommand, const QString &Params);

    // True when some running process has this executable name: the file name alone or the full
    // path, compared without regard to case.
    static bool isProcessRunning(const QString &exeFileName);

    // Terminates every running process with this executable name (never this process itself).
    // Returns the result of the last termination (non-zero for success), 0 when none matched.
    static int killtask(const QString &ExeFileName);

    // --- for tests -----------------------------------------------------------------------------
    // Called with the program and its split arguments on every Open, before the start.
    using ObservadorOpen = std::function<void(const QString &programa, const QStringList &argumentos)>;
    static void DefinirObservadorOpen(ObservadorOpen observador);
};

// A program's file name on this system: nome with the executable suffix of the platform
// ("zebedee" -> "zebedee.exe" on Windows, "zebedee" elsewhere).
QString NomeExecutavel(const QString &nome);

// One blocking TCP connect with a short timeout. The address must be a dotted IPv4 text: a host
// name never tests open.
bool PortaTcpAberta(quint16 porta, const QString &ipv4, int timeoutMs = 1500);
