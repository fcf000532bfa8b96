#pragma once
// First access after a password reset: the new password typed twice ("Nova senha", "Confirme a
// nova senha"). Accepted only when both are filled and equal; Esc gives up (nothing changes).
#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmNovaSenha;
}
class QAction;

class TfrmNovaSenha : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNovaSenha(QWidget *parent = nullptr);
    ~TfrmNovaSenha() override;

    // The password chosen (valid after Accepted).
    QString NovaSenha() const;

    QAction *actConfirmar = nullptr; // Enter in the second box, or the button

private:
    void confirmar();

    std::unique_ptr<Ui::TfrmNovaSenha> ui;
};
