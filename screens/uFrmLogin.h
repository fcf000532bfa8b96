#pragma once
// Login window: the first window of every run. Checks the settings, offers the remembered login,
// checks the credentials on the server and, on success, opens the home screen and hides itself
// (it comes back when the home screen asks to change user).
//
// The name field takes digits only: 11 or more digits is an accountant's CPF or CNPJ, a shorter
// number a staff user's id. The check runs on a worker, with the wait panel up; closing the
// window (X, Esc) meanwhile gives the attempt up on the server and opens nothing.
#include <QWidget>

#include <memory>

namespace Ui
{
class TfrmLogin;
}
class QAction;
class QThread;
class TfrmHome;

class TfrmLogin : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget *parent = nullptr);
    ~TfrmLogin() override;

    QAction *actLogin = nullptr;
    QAction *actFechar = nullptr; // Esc

    // The home screen opened by a successful login (owned here, so it lives until the run ends
    // and is freed with the first window); null before.
    TfrmHome *Home() const { return m_home.get(); }
    // True after the settings check failed and the run was told to end.
    bool Encerrada() const { return m_encerrada; }
    // True while a login attempt waits on the server.
    bool Entrando() const;

    // Settings check of the start: reads Config.ini and, when the archive folder is missing,
    // sends the user to the settings screen. Runs once, right after the window is first shown.
    void ValidarConfiguracao();

    // Back to the login without ending the run ("Trocar usuário" of the home screen): the session
    // starts afresh, the login window shows again with the remembered login, and the home screen
    // closes.
    void TrocarUsuario();

signals:
    void loginConcluido(); // on the UI thread, after an attempt ended (whatever the result)

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void login();
    void lblLostPassClick() {}
    void exibirEspera(bool exibir);
    bool pedirNovaSenha(QString *senha);

    std::unique_ptr<Ui::TfrmLogin> ui;
    std::unique_ptr<TfrmHome> m_home;
    QThread *vfThread = nullptr; // the login attempt
    bool m_validada = false;
    bool m_encerrada = false;
    bool m_fechando = false;    // closed during an attempt: its end opens nothing
    bool m_ultimoPasso = false; // the attempt's last UI step runs (it closes this window)
};
