#pragma once
// The result of the archive check of a client's period ("Conferir arquivo" of the document
// screen): the differences (kind, file, row), their totals, "Exportar" (the grid's export) and
// "Reparar", which after a Yes writes the missing, different and new-event files again on a
// worker and checks the period once more. The check itself is repository/uConferencia's.
#include "repository/uConferencia.h"

#include <QDialog>

#include <memory>

namespace Ui
{
class TfrmConferencia;
}
class QAction;
class QThread;
class TDataSet;
class TLinkGrid;

class TfrmConferencia : public QDialog
{
    Q_OBJECT
public:
    TfrmConferencia(QWidget *parent, const TResultadoConferencia &pResultado, const QString &pCnpj,
                    const QString &pCompetencia);
    ~TfrmConferencia() override;

    const TResultadoConferencia &Resultado() const { return m_resultado; }
    // The repair's worker is running.
    bool Ocupada() const { return vfThread != nullptr && m_reparando; }

    QAction *actExportar = nullptr; // F7
    QAction *actReparar = nullptr;  // F8
    QAction *actSair = nullptr;     // Esc

signals:
    void reparoConcluido(); // the repair and the new check have ended (or failed, after the message)

public slots:
    void done(int r) override;

private:
    void mostrar();
    void reparar();

    std::unique_ptr<Ui::TfrmConferencia> ui;
    TResultadoConferencia m_resultado;
    QString m_cnpj, m_competencia;
    TDataSet *m_lista = nullptr;
    TLinkGrid *m_link = nullptr;
    QThread *vfThread = nullptr;
    bool m_reparando = false;
};
