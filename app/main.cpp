// Interface Zuvo Contador: the desktop program's entry. It takes no arguments.
#include "app/uGlobal.h"
#include "app/uInicio.h"
#include "platform/uImplantacao.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMainWindow>

int main(int argc, char **argv)
{
    // No on-screen keyboard popping up by itself.
    qputenv("QT_IM_MODULE", QByteArray());
    QApplication app(argc, argv);
    const QString titulo = QStringLiteral("Interface Zuvo Contador");
    QApplication::setApplicationName(titulo);
    QApplication::setApplicationDisplayName(titulo);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    CarregarImplantacao(QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("Config.ini")));
    InicializarSessao();

    return ExecutarPrograma(titulo, [&titulo]() -> std::unique_ptr<QWidget> {
        auto janela = std::make_unique<QMainWindow>();
        janela->setObjectName(QStringLiteral("frmPrincipal"));
        janela->setWindowTitle(titulo);
        janela->resize(800, 600);
        return janela;
    });
}
