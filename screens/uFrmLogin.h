#pragma once
// Login window: the first window of every run. Checks the settings, offers the remembered login,
// checks the credentials on the server and, on success, opens the home screen and closes itself.
#include <QWidget>

#include <memory>

namespace Ui
{
class TfrmLogin;
}
class QAction;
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

    // Settings check of the start: reads Config.ini and, when the archive folder is missing,
    // sends the user to the settings screen. Runs once, right after the window is first shown.
    void ValidarConfiguracao();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void login();
    void lblLostPassClick() {}

    std::unique_ptr<Ui::TfrmLogin> ui;
    std::unique_ptr<TfrmHome> m_home;
    bool m_validada = false;
    bool m_encerrada = false;
};
