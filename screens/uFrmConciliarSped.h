#pragma once
// "Conciliar XML x SPED": the NF-e/NFC-e of a folder against the C100 registers of a SPED Fiscal
// or SPED Contribuições file (TConciliacaoSped, analysis/uConciliacaoSped.h). One grid row per
// difference with its kind, the totals per kind under it, and apart the files and lines that took
// no part. Both grids export to XLSX/CSV (context menu, Ctrl+E).
//
// Worker: see uTrabalho.h. The files are read on the worker (its progress in the wait panel);
// closing the screen stops it.
#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmConciliarSped;
}
class QAction;
class QThread;
class TConciliacaoSped;
class TDataSet;
class TLinkGrid;

class TfrmConciliarSped : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConciliarSped(QWidget *parent = nullptr);
    ~TfrmConciliarSped() override;

    // Differences: tipo (code), tipo_desc, chave, arquivo, linha_sped, valor_xml, valor_sped,
    // data_xml, data_sped, detalhe. Apart: arquivo, linha_sped, motivo.
    TDataSet *m_cdsDiferencas = nullptr;
    TDataSet *m_cdsAParte = nullptr;

    // Runs the reconciliation of the folder and file typed, on the screen's worker. A refused
    // input is said in a message and the lists stay as they were.
    void Conciliar();
    bool Conciliando() const;

    QAction *actConciliar = nullptr; // F5
    QAction *actSair = nullptr;      // Esc

signals:
    void conciliacaoConcluida(); // on the UI thread, once the grids show the result

public slots:
    void done(int r) override;

private:
    enum class TEscolha { PastaXml, ArquivoSped };
    void escolher(TEscolha escolha);
    void fimConciliacao(bool ok, const QString &erro, const QString &resumo, const QString &totais);

    std::unique_ptr<Ui::TfrmConciliarSped> ui;
    TLinkGrid *m_linkGridDiferencas = nullptr;
    TLinkGrid *m_linkGridAParte = nullptr;
    QThread *vfThread = nullptr;
};

// Opens the screen from the home screen ("Compliance" > "Conciliar XML x SPED").
void AbrirConciliarSped(QWidget *dono);
