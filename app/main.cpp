// Interface Zuvo Contador: the desktop program's entry. It takes no arguments.
#include "app/uInicio.h"
#include "app/uInspecaoTelas.h"
#include "app/uTelasHome.h"
#include "platform/uImplantacao.h"
#include "screens/uCaixasMensagem.h"
#include "screens/uFrmLogin.h"
#include "sessao/uGlobal.h"

#include <QApplication>
#include <QDir>
#include <QLocale>

int main(int argc, char **argv)
{
    // No on-screen keyboard popping up by itself.
    qputenv("QT_IM_MODULE", QByteArray());
    // The input-method variable is set before QApplication is built, since Qt reads it during
    // construction.
    QApplication app(argc, argv);
    const QString titulo = QStringLiteral("Interface Zuvo Contador");
    QApplication::setApplicationName(titulo);
    QApplication::setApplicationDisplayName(titulo);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    CarregarTraducoes();

    // The deployment settings are loaded before the session because InicializarSessao copies
    // Implantacao().servidorHost into vgConfig.pathServidor.
    CarregarImplantacao(QDir(PastaPrograma()).filePath(QStringLiteral("Config.ini")));
    InicializarSessao();
    InstalarCaixasMensagem();
    RegistrarTelasHome();
    IniciarInspecaoTelas();

    // The login form is passed as a lambda, so it is only built when that lambda is called, after
    // all the setup above.
    return ExecutarPrograma(titulo,
                            []() -> std::unique_ptr<QWidget> { return std::make_unique<TfrmLogin>(); });
}
