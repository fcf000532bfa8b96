#pragma once
// Screen that merges the SPED Contribuições files of a head office and its branches.
#include "sped/uSpedUnificacao.h"

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui
{
class TfrmUnificarSped;
}

class QThread;

class TfrmUnificarSped : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmUnificarSped(QWidget *parent = nullptr);
    ~TfrmUnificarSped() override;

    // Identifications already chosen: the head office's first, then one per branch.
    const QStringList &Adicionados() const { return lstAdicionados; }
    // Paths of the branches, in the order of the list.
    const QStringList &CaminhosFiliais() const { return m_caminhosFiliais; }
    // Removes the branch at that row of the list (Delete, or the list's context menu).
    void RemoverFilial(int linha);

    // True while a merge (or the writing of its file) runs on the worker.
    bool Unificando() const;

    // Closing waits for a running merge: the file being written is finished, a merge not yet
    // saved is dropped without asking where to save it.
    void done(int r) override;

protected:
    void showEvent(QShowEvent *evento) override;
    void resizeEvent(QResizeEvent *evento) override;

private:
    void FormShow();
    void btnMatrizClick();
    void btnFiliaisClick();
    void btnSpedClick();

    QString EscolherArquivo(const QString &nomeSugerido = QString());
    bool Identificar(const QString &caminho, Sped::TCabecalhoSped *cabecalho);
    bool DefinirMatriz(const QString &caminho);
    void ExibirEspera(bool exibir);
    void FimUnificacao(const QString &mensagem, bool gravado);
    void Progresso(qint64 feito, qint64 total);
    void AtualizarListas();

    std::unique_ptr<Ui::TfrmUnificarSped> ui;
    QStringList lstAdicionados;
    QStringList m_caminhosFiliais; // same order as memoFiliaisHide
    QStringList m_identFiliais;    // same order as memoFiliais
    QString m_caminhoMatriz;       // the head office identified (edtArquivo may be typed over)
    Sped::TCabecalhoSped m_cabMatriz;
    QList<Sped::TCabecalhoSped> m_cabFiliais; // same order as memoFiliais
    QThread *vfThread = nullptr;              // the merge and the writing of its file
    bool m_fechando = false;                  // the screen waits for the worker to close
    bool m_ultimoPasso = false;               // the worker's last UI step runs (it touches nothing after)
    bool m_gravado = false;                   // the last merge was written
};

// Opens the screen modally over `pai` and frees it on close (the home screen's entry
// "Unificar SPED Contribuições").
void AbrirUnificarSped(QWidget *pai);
