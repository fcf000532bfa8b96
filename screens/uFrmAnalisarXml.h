#pragma once
// Analysis of a folder of NF-e XML files ("Analisar Arquivos Xml"): pick a folder (F3), analyse it
// (F4) while the counters and value totals grow, choose a client to filter by (F5), read the
// PIS/COFINS and ICMS pairs by NCM with their errors, drill into the notes of a pair, list every
// analysed note with its status and a search box, see the summaries by ICMS situation, PIS CST
// and CFOP, and for one note open its XML, print its DANFE, show its folder or open its detail.
// The files that could not be read, the repeated ones, the ones not analysed (an event, another
// kind of document, a note of another client...) and the ones read with a warning are counted in
// a tile that opens their list with each file's reason.
//
// The run itself is TAnalise (analysis/uAnalise.h) on the screen's worker vfThAnalisar; the
// counters reach the screen a few times a second (TAnalise::andamento), never one call per
// file, and the pair grids are filled once, at the end. Starting a new run while one goes on, or
// closing the screen, stops the running one after the file in hand (what it finished stays in
// the store). The lists and summaries are read back from the store (TArmazemAnalise) on workers of
// their own (uTrabalho.h). Esc steps back one level: the options of a note, the open panel,
// then asks before leaving. Enter on a grid does what its double click does.
#include <QDialog>
#include <QElapsedTimer>

#include <memory>

namespace Ui
{
class TfrmAnalisarXml;
}
class QAction;
class QLabel;
class QThread;
class TAnalise;
class TDataSet;
class TLinkGrid;
struct TTotaisAnalise;

class TfrmAnalisarXml : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAnalisarXml(QWidget *parent = nullptr);
    ~TfrmAnalisarXml() override;

    QAction *actAbrirDir = nullptr; // F3
    QAction *actAnalisar = nullptr; // F4
    QAction *actPesqCli = nullptr;  // F5
    QAction *actSair = nullptr;     // Esc

    // Whether a worker of the screen (run, list, summaries, search) is still going.
    bool Trabalhando() const;
    bool Analisando() const;

signals:
    // On the UI thread, once the step's result is on the screen.
    void analiseConcluida();
    void notasCarregadas();
    void resumoCarregado();
    void impressaoConcluida(); // a note's DANFE was drawn (and shown, or its failure said)

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    // panels
    void exibirAguarde(bool valor);
    void exibirRctNotas(bool valor);
    void exibirRctResumo(bool valor);
    void exibirRctOcorrencias(bool valor);
    void exibirOpcoesNota(bool valor);
    bool painelAberto(QWidget *painel) const;
    void sair();
    // grids
    void montarGrids();
    void montarGridsNcm();
    void montarGridNotas();
    void montarGridNotasTotal();
    void formatarNotasTotal();
    void formatarResumo();
    // commands
    void abrirDiretorio();
    void analisarNotas();
    void fimAnalise();
    void atualizarContadores(const TTotaisAnalise &totais);
    void selecionarCliente();
    void detalharPar(bool pis);
    void exibirNotas();
    void abrirRctNotas(const QString &pTipo, const QString &pNcm, const QString &pCst);
    void abrirRctResumo();
    void abrirOcorrencias();
    void filtrarNotas(const QString &pValue);
    // the note on the list shown; false when there is none or it is a voided range (comDocumento)
    bool notaAtual(QString &caminho, bool comDocumento) const;
    void abrirXml();
    void imprimir();
    void abrirPasta();
    void detalhe();
    QList<QAction *> acoesPrincipais() const;

    std::unique_ptr<Ui::TfrmAnalisarXml> ui;
    TAnalise *m_analise = nullptr; // a child of the screen ("analise")
    QThread *vfThAnalisar = nullptr, *vfThNotas = nullptr, *vfThResumo = nullptr, *vfThFiltrarNotas = nullptr;
    QThread *m_thImprimir = nullptr; // the DANFE of a note, drawn off the UI thread
    TDataSet *vfCdsNCM_PIS = nullptr, *vfCdsNCM_ICMS = nullptr;
    TDataSet *vfCdsNotas = nullptr, *vfCdsNotasTotal = nullptr;
    TDataSet *vfCdsResumoIcms = nullptr, *vfCdsResumoPis = nullptr, *vfCdsResumoCfop = nullptr;
    TDataSet *m_cdsOcorrencias = nullptr;
    TLinkGrid *vfLinkGridPIS = nullptr, *vfLinkGridICMS = nullptr;
    TLinkGrid *vfLinkGridNotas = nullptr, *vfLinkGridNotasTotal = nullptr;
    TLinkGrid *vfLinkGridResIcms = nullptr, *vfLinkGridResPis = nullptr, *vfLinkGridResCfop = nullptr;
    TLinkGrid *m_linkGridOcorrencias = nullptr;
    QString vfLastDir;
    qint32 vfIDContador = 0;
    qint32 vfIDCliente = 0;
    QString vfCnpjCliente;
    QString vfTipoBuscarNotas; // "ALL", "pis", "icms"; empty until a list is opened
    QElapsedTimer m_tempo;
    bool m_mostrada = false;
    bool m_comResultado = false; // a run has ended and its pairs are on the grids
};

// Opens the screen from the home screen.
void AbrirAnalisarXml(QWidget *dono);
