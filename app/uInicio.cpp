/*
 * Runs one session of the desktop program and loads Qt's own translations. ExecutarPrograma stops
 * before doing anything when the single-instance guard refuses. Otherwise it clears the temporary
 * database on both sides of the event loop. CarregarTraducoes installs at most one translator for
 * the life of the application.
 */
#include "uInicio.h"

#include "platform/uInstanciaUnica.h"
#include "platform/uMensagens.h"
#include "sessao/uGlobal.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

int ExecutarPrograma(const QString &titulo,
                     const std::function<std::unique_ptr<QWidget>()> &criarPrimeiraJanela)
{
    TInstanciaUnica guarda(titulo);
    if (guarda.Resultado() == TResultadoInstancia::SemGuarda) return 0;
    if (guarda.Resultado() == TResultadoInstancia::JaExecutando) {
        Mensagens::Exibir(QStringLiteral("A aplicação já está em execução."));
        return 0;
    }

    RemoverBancoTemporario();
    int resultado = 0;
    {
        std::unique_ptr<QWidget> janela = criarPrimeiraJanela();
        // If the factory returns no window, the event loop is never entered and the exit code
        // stays 0.
        if (janela) {
            janela->show();
            resultado = QApplication::exec();
        }
    }
    RemoverBancoTemporario();
    return resultado;
}

bool CarregarTraducoes()
{
    // This holds the translator once it is installed, so later calls return true without loading
    // it again.
    static QTranslator *traducao = nullptr;
    if (traducao) return true;
    // The translator is parented to the application object, so an installed translator is freed
    // along with it.
    auto *t = new QTranslator(QCoreApplication::instance());
    const QStringList pastas = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString &pasta : pastas) {
        if (t->load(QStringLiteral("qtbase_pt_BR"), pasta)) {
            QCoreApplication::installTranslator(t);
            traducao = t;
            return true;
        }
    }
    // A translator that loaded nothing was never installed, so it is deleted here.
    delete t;
    return false;
}
