#pragma once
// What the accountant and client entry screens share: F10 confirms, Esc closes, and the save
// runs on a worker (uTrabalho.h).
//
// The screen checks its boxes on the UI thread (Recusar names the fault and focuses its box),
// copies the values and hands Salvar a function that takes the connection captured on the UI
// thread and returns how the save ended. Meanwhile the confirmation is suspended and Ocupada()
// is true; at the end, on the UI thread, the message is shown, the screen closes on success or
// the box named is focused, and salvamentoConcluido() is emitted. Closing while saving cancels
// the worker's statement on the server and shows nothing.
#include <QDialog>

#include <functional>

class QAction;
class QAbstractButton;
class QThread;
class TConexao;

class TTelaCadastro : public QDialog
{
    Q_OBJECT
public:
    ~TTelaCadastro() override;

    // True from a confirmation until its message has been shown.
    bool Ocupada() const { return m_salvando; }

    QAction *actConfirmar = nullptr; // F10
    QAction *actSair = nullptr;      // Esc

signals:
    void salvamentoConcluido(); // on the UI thread, after the save's message

public slots:
    void done(int r) override;

protected:
    explicit TTelaCadastro(QWidget *parent);
    // After setupUi: the "F10 - Confirmar" button triggers actConfirmar, which runs confirmar().
    void LigarConfirmacao(QAbstractButton *pConfirmar);

    // How a save ended: the message, whether the screen closes, else the box to focus (may be
    // null) and what the screen does next (on the UI thread, after the message; may be empty).
    struct TFimSalvamento {
        QString mensagem;
        bool fechar = false;
        QWidget *foco = nullptr;
        std::function<void()> depois = nullptr;
    };
    // The function runs on the worker: it reads no widget and no member of the screen, only what
    // it captured by value.
    void Salvar(std::function<TFimSalvamento(TConexao *vpCon)> fn);
    // A box at fault: its message, and the focus there.
    void Recusar(const QString &mensagem, QWidget *foco);

    virtual void confirmar() = 0;

private:
    QThread *vfThreadSalvar = nullptr;
    bool m_salvando = false;
    bool m_terminando = false; // the worker's last step is running on the UI thread
};
