#pragma once
// Home screen: the main window after a login. It owns the shared server connection vgConexao,
// loads the single-phase list, saves the settings and leads to every tool through six buttons and
// their pop-up menus. Closing it ends the run.
//
// Opening a tool: each menu entry (a QAction named as the entry, e.g. "popCli_Consultar") runs
// the opener registered for that name, which creates the screen with the home window as owner,
// shows it modally and frees it. An entry without an opener stays hidden. The program entry fills the
// registry (app/uTelasHome.cpp, one line per screen).
#include <QMainWindow>

#include <functional>
#include <memory>

namespace Ui
{
class TfrmHome;
}
class QAction;
class QLabel;
class QMenu;

using TAbridorTela = std::function<void(QWidget *dono)>;

class TfrmHome : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmHome(QWidget *parent = nullptr);
    ~TfrmHome() override;

    // Registry of the tools' openers by menu entry name (objectName of the entry's QAction).
    static void RegistrarTela(const QString &entrada, TAbridorTela abridor);
    static bool TelaRegistrada(const QString &entrada);

    // Runs the opener of an entry with this window as owner; false when none is registered.
    bool AbrirTela(const QString &entrada);

    QMenu *popClientes = nullptr;
    QMenu *popCompliance = nullptr;
    QMenu *popArquivos = nullptr;
    QMenu *popContador = nullptr;
    QAction *actSair = nullptr;          // Esc
    QAction *actTrocarUsuario = nullptr; // Ctrl+T, and the button of the status bar

    QLabel *lblPathServidor = nullptr;
    QLabel *lblVersao = nullptr;
    QLabel *lblUsuarioLogado = nullptr; // who is logged in: name and kind

signals:
    // "Trocar usuário": back to the login without ending the run (the login window answers).
    void trocarUsuario();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    QMenu *criarMenu(const QString &nome, const QList<QPair<QString, QString>> &entradas);
    // A click opens the menu at the mouse; a key (Space, Enter) on the focused button, under it.
    void popup(QMenu *menu, QWidget *botao);
    void aoMostrar();
    void abrirConfig();

    std::unique_ptr<Ui::TfrmHome> ui;
    bool m_mostrada = false;
    bool m_porTeclado = false; // the button being clicked was pressed by a key
};
