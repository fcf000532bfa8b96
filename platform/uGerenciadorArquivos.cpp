#include "uGerenciadorArquivos.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#if defined(Q_OS_WIN)
#include <QProcess>
#elif !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#define ZUVO_GERENCIADOR_DBUS
#endif

namespace
{

QMutex travaObservador;
TObservadorDesktop observadorDesktop;

// Tells the observer; true when there is one (and the desktop is then left alone).
bool observado(TAcaoDesktop acao, const QString &caminho)
{
    QMutexLocker l(&travaObservador);
    if (!observadorDesktop) return false;
    observadorDesktop(acao, caminho);
    return true;
}

QString absoluto(const QString &caminho)
{
    return QDir::cleanPath(QFileInfo(caminho).absoluteFilePath());
}

#if defined(ZUVO_GERENCIADOR_DBUS)
// The freedesktop.org file manager interface, offered by the common Linux file managers (and
// started on demand by the bus when installed but not running).
const QString kServico = QStringLiteral("org.freedesktop.FileManager1");

bool SelecionarPorDBus(const QString &caminho)
{
    // A connection of its own for each call: the bus named by the environment at that moment.
    const QString nome = QStringLiteral("zuvo-gerenciador-arquivos");
    bool mostrado = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, nome);
        if (bus.isConnected() && bus.interface()) {
            const bool presente = bus.interface()->isServiceRegistered(kServico).value() ||
                                  bus.interface()->activatableServiceNames().value().contains(kServico);
            if (presente) {
                QDBusMessage chamada =
                    QDBusMessage::createMethodCall(kServico, QStringLiteral("/org/freedesktop/FileManager1"),
                                                   kServico, QStringLiteral("ShowItems"));
                chamada << QStringList{QUrl::fromLocalFile(caminho).toString(QUrl::FullyEncoded)}
                        << QString();
                observado(TAcaoDesktop::Selecionar, caminho);
                // A file manager started on demand takes a moment; a hung one is given up on.
                const QDBusMessage resposta = bus.call(chamada, QDBus::Block, 5000);
                mostrado = resposta.type() == QDBusMessage::ReplyMessage;
            }
        }
    }
    QDBusConnection::disconnectFromBus(nome);
    return mostrado;
}
#endif

} // namespace

void DefinirObservadorDesktop(TObservadorDesktop observador)
{
    QMutexLocker l(&travaObservador);
    observadorDesktop = std::move(observador);
}

bool AbrirNoDesktop(const QString &caminho)
{
    if (caminho.isEmpty()) return false;
    const QString alvo = absoluto(caminho);
    if (observado(TAcaoDesktop::Abrir, alvo)) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(alvo));
}

bool MostrarNoGerenciador(const QString &caminho)
{
    if (caminho.isEmpty()) return false;
    const QString alvo = absoluto(caminho);
#if defined(Q_OS_WIN)
    if (observado(TAcaoDesktop::Selecionar, alvo)) return true;
    // "/select," and the path as two arguments: Explorer takes them so even when the path has
    // blanks and gets quoted.
    if (QProcess::startDetached(QStringLiteral("explorer"),
                                {QStringLiteral("/select,"), QDir::toNativeSeparators(alvo)}))
        return true;
#elif defined(ZUVO_GERENCIADOR_DBUS)
    if (SelecionarPorDBus(alvo)) return true;
#endif
    return AbrirNoDesktop(QFileInfo(alvo).absolutePath());
}

bool AbrirEndereco(const QString &endereco)
{
    const QUrl url(endereco, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    if (observado(TAcaoDesktop::Endereco, endereco)) return true;
    return QDesktopServices::openUrl(url);
}
