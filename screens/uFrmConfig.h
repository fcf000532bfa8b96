#pragma once
// Settings screen: the archive folder and the remember-login choice, saved to Config.ini.
#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmConfig;
}
class QAction;

class TfrmConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConfig(QWidget *parent = nullptr);
    ~TfrmConfig() override;

    QAction *actSalvar = nullptr; // F10
    QAction *actSair = nullptr;   // Esc

protected:
    void showEvent(QShowEvent *event) override;

private:
    void salvar();
    void escolherPasta();

    std::unique_ptr<Ui::TfrmConfig> ui;
};
