/*
 * Lists what is visible on screen and, when an environment variable names a file, mirrors that
 * list into the file on a timer. The list is rebuilt every 150 ms, but the file is rewritten only
 * when the text differs from the last text written successfully.
 */
#include "uInspecaoTelas.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <memory>

QStringList TelasVisiveis()
{
    QStringList linhas;
    const auto janelas = QApplication::topLevelWidgets();
    for (QWidget *janela : janelas) {
        if (!janela->isVisible()) continue;
        const QString nome = janela->objectName();
        linhas << QStringLiteral("janela ") + (nome.isEmpty() ? QStringLiteral("?") : nome);
        const auto partes = janela->findChildren<QWidget *>();
        for (QWidget *parte : partes) {
            const QString n = parte->objectName();
            // Widgets with no name, with Qt's internal "qt_" names, or hidden are skipped.
            if (n.isEmpty() || n.startsWith(QLatin1String("qt_")) || !parte->isVisible()) continue;
            // A window of its own (a dialog parented to this one) and what is inside it are
            // listed under that window.
            if (parte->window() != janela) continue;
            linhas << (parte->isEnabled() ? n : n + QStringLiteral(" desligado"));
        }
    }
    return linhas;
}

void IniciarInspecaoTelas()
{
    const QString arquivo = qEnvironmentVariable("ZUVO_INSPECAO_TELAS");
    if (arquivo.isEmpty()) return;
    auto *relogio = new QTimer(qApp);
    // The shared pointer lets every call of the copied lambda compare against and update the same
    // last-written text.
    auto ultimo = std::make_shared<QByteArray>();
    QObject::connect(relogio, &QTimer::timeout, relogio, [arquivo, ultimo] {
        const QByteArray agora = TelasVisiveis().join(QLatin1Char('\n')).toUtf8() + '\n';
        if (agora == *ultimo) return;
        QSaveFile saida(arquivo);
        // ultimo changes only after a full write and commit, so a failed write is tried again on
        // the next tick.
        if (saida.open(QIODevice::WriteOnly) && saida.write(agora) == agora.size() && saida.commit())
            *ultimo = agora;
    });
    relogio->start(150);
}
