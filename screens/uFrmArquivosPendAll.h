#pragma once
// Pending files of all clients: for the logged-in accountant, one row per client and competência
// with other files not yet received (the server function zvp_arq_pendente). Enter or a double
// click on a row opens the other-files screen set to that client and competência.
#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmArquivosPendAll;
}
class QAction;
class QThread;
class TDataSet;
class TLinkGrid;

class TfrmArquivosPendAll : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmArquivosPendAll(QWidget *parent = nullptr);
    ~TfrmArquivosPendAll() override;

    TDataSet *vfCdsPesquisa = nullptr; // the list; owned by the screen

    QAction *actSelecionar = nullptr; // Enter / double click on the grid
    QAction *actClose = nullptr;      // Esc

    bool Ocupada() const;

signals:
    void listaCarregada();

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    void buscar();
    void selecionar();
    // Waits for the worker to end by itself, then frees it.
    static void aguardaThread(QThread *&pThread);

    std::unique_ptr<Ui::TfrmArquivosPendAll> ui;
    QThread *vfThread = nullptr;
    TLinkGrid *vfLinkGridPesq = nullptr; // "LinkGridPesq"
    bool m_mostrada = false;
};

void AbrirArquivosPendAll(QWidget *dono);
