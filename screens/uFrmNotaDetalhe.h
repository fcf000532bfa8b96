#pragma once
// The detail of one NF-e read from its XML file ("Nota Detalhe"): identification, parties, totals
// and protocol in labels, every item with its taxes, and the items summed by ICMS code and by
// CFOP (both summaries add up to the same total). It only reads; nothing is changed.
//
// The caller sets vfCaminho and shows the screen modally. The file is read on the worker
// vfThNota (uTrabalho.h) while the three grids are off; a file that cannot be read as an NF-e
// shows a message and leaves the screen empty. Closing the screen while the load runs waits for
// it, so nothing is left touching a freed screen. Esc closes.
#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmNotaDetalhe;
}
class QAction;
class QThread;
class TDataSet;
class TLinkGrid;
struct TNFeDocumento;

class TfrmNotaDetalhe : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNotaDetalhe(QWidget *parent = nullptr);
    ~TfrmNotaDetalhe() override;

    QString vfCaminho; // full path of the NF-e XML file, set before showing

    QAction *actSair = nullptr; // Esc
    bool Carregando() const;

signals:
    void cargaConcluida(); // on the UI thread, once the note is on the screen (or the failure shown)

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void carregar();
    void concluir(const TNFeDocumento &d);
    void falhar(const QString &motivo);

    std::unique_ptr<Ui::TfrmNotaDetalhe> ui;
    TDataSet *vfCdsItens = nullptr, *vfCdsResumoAliq = nullptr, *vfCdsResumoCfop = nullptr;
    TLinkGrid *vfLinkGridDetalhe = nullptr, *vfLinkGridResAliq = nullptr, *vfLinkGridResCfop = nullptr;
    QThread *vfThNota = nullptr;
    bool m_mostrada = false;
};
