#pragma once
// Batch download for all clients: for one competência, the pending documents of every client of
// the logged-in accountant go into the local archive, one client after the other, with a bar for
// the whole run and one for the current client. Nothing is marked received on the server, so a
// stopped or failed run can simply be repeated. The run (TLoteDownload::ExecutarTodosClientes,
// grouped and fetched ahead) ends with a short summary: clients visited, documents written and
// the error that ended it, if any.
#include "repository/uLoteDownload.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

namespace Ui
{
class TfrmArquivosCliAll;
}
class QAction;
class QThread;

class TfrmArquivosCliAll : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmArquivosCliAll(QWidget *parent = nullptr);
    ~TfrmArquivosCliAll() override;

    QAction *actConsultarPendentes = nullptr; // F5
    QAction *actSair = nullptr;               // Esc

    bool Ocupada() const;
    // The result of the last run.
    const TResultadoLote &Resultado() const { return m_resultado; }

    // --- for tests and benchmarks ---------------------------------------------------------------
    // Called on the run's thread after each document (counter k of the client's M, from 1).
    std::function<void(int contador, int total)> ObservadorLote;
    // Options of the run (the fast grouped mode unless replaced).
    TOpcoesLote OpcoesLote = TOpcoesLote::TodosClientesLote(true);

signals:
    void loteConcluido();

public slots:
    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    void pendentes();
    void confirmacaoNao();
    void confirmacaoSim();
    void fimLote(const TResultadoLote &r);
    void habilitarTudo(bool habilitar);

    std::unique_ptr<Ui::TfrmArquivosCliAll> ui;
    QThread *vfThread = nullptr;
    std::atomic<bool> vfPararPend{false};
    TResultadoLote m_resultado;
    int m_totalCliente = 0; // pending rows of the client being walked
    bool m_fechando = false;
};

void AbrirArquivosCliAll(QWidget *dono);
