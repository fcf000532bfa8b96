#pragma once
// Other-files query screen: one client's Sintegra and SPED files, spreadsheets and binaries, by
// competência and kind; saves one of them (F7), shows it in the file manager (F10) and downloads
// the competência's files in a stoppable batch (F5 pending ones, F6 all of them again).
//
// Opened modally with nothing filled, it asks for the client with the client search and closes
// itself when none is chosen. The pending-files screen fills vfCnpjCliente and the competência
// before showing it: then no search screen opens and the list is searched at once.
//
// Workers (uTrabalho.h) on the shared connection, one statement at a time, as in the document
// query screen: vfThread (client lookup, search, pending list), vfThreadPend (the batch,
// TLoteDownload over the list, which carries the contents), vfThreadSalvar (F7). Closing the
// screen cancels a search, stops a batch at its next check point and waits for it.
#include "uTelaConsulta.h"

#include "repository/uNotas.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

namespace Ui
{
class TfrmArquivosConsultar;
}
class QAction;
class QThread;
class TCtrArquivos;
class TDataSet;
class TLinkGrid;

class TfrmArquivosConsultar : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmArquivosConsultar(QWidget *parent = nullptr);
    ~TfrmArquivosConsultar() override;

    // Filled by the opener before the screen is shown (all four, or none).
    QString vfCnpjCliente;
    QString vfCnpjContador; // carried only
    QString vfCompetencia_mes;
    QString vfCompetencia_ano;

    TDataSet *vfCdsPesquisa = nullptr; // the list shown in grdPesq; owned by the screen

    bool ClientePronto() const { return m_clientePronto; }
    bool Ocupada() const;

    QAction *actConsultar = nullptr;          // F4
    QAction *actConsultarPendentes = nullptr; // F5
    QAction *actBaixarNovamente = nullptr;    // F6
    QAction *actSalvar = nullptr;             // F7
    QAction *actAbrirLocalArquivo = nullptr;  // F10
    QAction *actSair = nullptr;               // Esc

    // --- for tests ------------------------------------------------------------------------------
    // Called on the batch's thread after each row is handled (counter k of M).
    std::function<void(int contador, int total)> ObservadorLote;

signals:
    void clientePreparado();
    void pesquisaConcluida();
    void loteConcluido();
    void acaoConcluida(); // a single save has ended

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    void iniciar();
    void prepararCliente(const QString &cnpj, int id, const QString &rotulo, bool pesquisar);
    void fecharDepois();

    void consultar();
    void fimPesquisa();
    TPesquisa filtros();

    void abrirOpcoes(bool desligarFiltros);
    void sair();

    bool competenciaDoLote();
    void pendentes();
    void baixarNovamente();
    void confirmacaoNao();
    void confirmacaoSim();
    void iniciarDownload();
    void fimDownload();

    void salvar();
    void abrirLocal();
    void marcarLinha(qint64 idPrimario);

    QList<QAction *> acoes() const;
    void habilitarTudo(bool habilitar);

    std::unique_ptr<Ui::TfrmArquivosConsultar> ui;

    int vfIDContador = 0;
    int vfIDCliente = 0;
    std::unique_ptr<TCtrArquivos> vfCtrArquivos;
    QThread *vfThread = nullptr;
    QThread *vfThreadPend = nullptr;
    QThread *vfThreadSalvar = nullptr;
    bool vfBaixarNovamente = false;
    std::atomic<bool> vfPararPend{false};
    TLinkGrid *vfLinkGridPesq = nullptr; // "LinkGridPesqCont"; also grdPesq's model
    TListaConsulta m_lista;

    bool m_mostrada = false;
    bool m_clientePronto = false;
    bool m_fechando = false;
    bool m_pesquisaPendente = false; // the search of a screen opened for a client, about to start
};

// Opens the screen from the home screen's menu (the client is picked on show).
void AbrirArquivosConsultar(QWidget *dono);
