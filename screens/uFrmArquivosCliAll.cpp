/*
 * Runs the batch download of one competência's pending documents for every client of the logged-in
 * accountant on a worker thread, behind a yes/no confirmation panel. F5 or the download button
 * checks the competência and shows the panel. Yes checks the archive folder, resets bars and
 * labels, and starts TLoteDownload::ExecutarTodosClientes with values copied on the UI thread,
 * whose callbacks drive the two bars. The result reaches fimLote through Sincronizar, which turns
 * the screen back on and shows a summary. vfPararPend is shared with the worker: Cancel, done and
 * the destructor set it, and confirmacaoSim and fimLote clear it.
 */
#include "uFrmArquivosCliAll.h"

#include "uFuncTela.h"
#include "uTelaConsulta.h"
#include "uTrabalho.h"
#include "ui_uFrmArquivosCliAll.h"

#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QWindow>

namespace
{
// This batch only writes files: the documents stay pending on the server, and the clerk is told.
const QString kNaoMarcados =
    QStringLiteral("\nNenhum documento foi marcado como recebido: este lote só grava os arquivos.");
} // namespace

TfrmArquivosCliAll::TfrmArquivosCliAll(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmArquivosCliAll>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmArquivosCliAll"));
    // Only digits can be typed in the month and year boxes; each validator is parented to its box.
    const QRegularExpression soDigitos(QStringLiteral("[0-9]*"));
    for (QLineEdit *edt : {ui->edtCompMes, ui->edtCompAno})
        edt->setValidator(new QRegularExpressionValidator(soDigitos, edt));
    ui->pgbParcial->setValue(0);
    ui->pgbProgesso->setValue(0);
    // Cancel is enabled only while a run goes: confirmacaoSim turns it on and fimLote (or a
    // rejected folder) turns it off again.
    ui->rctCancelar->setEnabled(false);
    ui->rctConfirmacao->setFocusPolicy(Qt::StrongFocus);
    // The confirmation panel starts hidden; pendentes shows it and both answers hide it.
    ExibePainel(this, ui->rctConfirmacao, false);
    ui->rctTop->installEventFilter(this);
    ui->edtCompMes->setFocus();

    actConsultarPendentes = NovaAcao(this, "actConsultarPendentes", Qt::Key_F5);
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actConsultarPendentes, &QAction::triggered, this, &TfrmArquivosCliAll::pendentes);
    connect(actSair, &QAction::triggered, this, &QDialog::reject);
    // The button takes the same path as F5, so both check the competência before the panel
    // appears.
    connect(ui->rctBaixar, &QPushButton::clicked, actConsultarPendentes, &QAction::trigger);
    connect(ui->rctSim, &QPushButton::clicked, this, &TfrmArquivosCliAll::confirmacaoSim);
    connect(ui->rctNao, &QPushButton::clicked, this, &TfrmArquivosCliAll::confirmacaoNao);
    // The current client's loop ends at its next check point and no further client is visited.
    connect(ui->rctCancelar, &QPushButton::clicked, this, [this] { vfPararPend = true; });
}

TfrmArquivosCliAll::~TfrmArquivosCliAll()
{
    // Set first so that fimLote, if it still runs, shows no message box on a closing screen.
    m_fechando = true;
    vfPararPend = true;
    // The worker lambda captures this and uses ui, so it is ended here before the members it
    // touches are destroyed.
    EncerrarTrabalho(vfThread, 300);
}

bool TfrmArquivosCliAll::Ocupada() const
{
    // False before the first run and once the worker has finished.
    return vfThread && !vfThread->isFinished();
}

void TfrmArquivosCliAll::habilitarTudo(bool habilitar)
{
    // F5 and Esc are switched together, so neither can start a second run or reject the screen
    // while the panel waits or a run goes.
    HabilitaAcoes({actConsultarPendentes, actSair}, habilitar, 0);
}

void TfrmArquivosCliAll::done(int r)
{
    // A run is asked to stop at its next check point and is waited for while it works by itself;
    // what holds it up on the server is cancelled, so the screen goes at once (this batch marks
    // nothing, and a file is only ever renamed into place whole).
    if (!m_fechando) {
        // m_fechando keeps done from stopping and waiting twice; the destructor repeats both
        // unconditionally.
        m_fechando = true;
        vfPararPend = true;
        EncerrarTrabalho(vfThread, 300);
    }
    QDialog::done(r);
}

bool TfrmArquivosCliAll::eventFilter(QObject *obj, QEvent *event)
{
    // The title bar moves the window.
    if (obj == ui->rctTop && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && windowHandle()) {
        // The drag is handed to the window system; returning true keeps the press from reaching
        // the title widget.
        windowHandle()->startSystemMove();
        return true;
    }
    return QDialog::eventFilter(obj, event);
}

void TfrmArquivosCliAll::keyPressEvent(QKeyEvent *event)
{
    // TeclaConfirmacao looks at the key first, with the yes and no handlers; when it reports the
    // key handled, nothing else sees it.
    if (TeclaConfirmacao(
            event, ui->rctConfirmacao, [this] { confirmacaoSim(); }, [this] { confirmacaoNao(); }))
        return;
    // Escape is swallowed so QDialog does not reject by itself; closing by Esc goes through
    // actSair, which habilitarTudo can switch off.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmArquivosCliAll::pendentes()
{
    // An incomplete competência stops here with nothing disabled.
    if (!CompetenciaCompleta(this, ui->edtCompMes, ui->edtCompAno)) return;
    // Filters and actions stay off while the panel waits; confirmacaoNao or fimLote turns them
    // back on.
    ui->rctMid->setEnabled(false);
    habilitarTudo(false);
    ExibePainel(this, ui->rctConfirmacao, true);
    ui->rctConfirmacao->setFocus();
}

void TfrmArquivosCliAll::confirmacaoNao()
{
    ui->rctMid->setEnabled(true);
    habilitarTudo(true);
    ExibePainel(this, ui->rctConfirmacao, false);
}

void TfrmArquivosCliAll::confirmacaoSim()
{
    ui->rctCancelar->setEnabled(true);
    ExibePainel(this, ui->rctConfirmacao, false);
    // The folder is checked before bars and labels are reset, so a refused start undoes what
    // pendentes disabled and keeps the last run's display.
    if (!QFileInfo(vgConfig.pathArq).isDir()) {
        Mensagens::Exibir(QStringLiteral("Diretório para salvar os arquivos inválido."), this);
        ui->rctMid->setEnabled(true);
        habilitarTudo(true);
        ui->rctCancelar->setEnabled(false);
        return;
    }
    ui->rctBaixar->setEnabled(false);
    ui->pgbParcial->setValue(0);
    ui->pgbProgesso->setValue(0);
    ui->lblCliente->clear();
    ui->lblProgresso->clear();
    habilitarTudo(false);
    // Any earlier worker is waited for so vfThread can be reused.
    AguardarTrabalho(vfThread);
    // Cleared only after that wait, so the new run does not begin already stopped.
    vfPararPend = false;

    // Year, a slash, then the month as MesCompetencia gives it.
    const QString vpCompetencia = ui->edtCompAno->text() + QLatin1Char('/') + MesCompetencia(ui->edtCompMes);
    // Read here on the UI thread and captured by value, so the worker never reads the boxes or
    // globals; with no accountant logged in an empty CNPJ is passed.
    const QString vpCnpjContador = vgContador ? vgContador->Cnpj : QString();
    TConexao *vpCon = vgConexao;
    const auto vpObservador = ObservadorLote;
    const TOpcoesLote vpOpcoes = OpcoesLote;
    IniciarTrabalho(vfThread, [this, vpCompetencia, vpCnpjContador, vpCon, vpObservador, vpOpcoes] {
        // The value is clamped into the bar's range; k 3 of M 12 shows "Arquivo 3 de 12".
        auto mostrar = [this](int k, int m) {
            ui->pgbParcial->setValue(qBound(0, k, ui->pgbParcial->maximum()));
            ui->lblProgresso->setText(QStringLiteral("Arquivo ") + QString::number(k) +
                                      QStringLiteral(" de ") + QString::number(m));
        };
        TProgressoTela::TRetornos retornos;
        retornos.observador = vpObservador;
        retornos.cliente = [this](int indice, int total, const QString &razao) {
            // The overall bar's maximum is set once, at the first client, and is at least 1: total
            // 0 gives maximum 1.
            if (indice == 0) ui->pgbProgesso->setMaximum(qMax(total, 1));
            ui->lblCliente->setText(razao);
            // A client without a document table shows no document progress.
            ui->pgbParcial->setValue(0);
            ui->lblProgresso->clear();
        };
        retornos.inicio = [this, mostrar](int total) {
            // Kept for fimCliente. Total 12 gives a bar maximum of 12 and "Arquivo 1 de 12"; total
            // 0 gives maximum 1 and "Arquivo 0 de 0".
            m_totalCliente = total;
            ui->pgbParcial->setMaximum(qMax(total, 1));
            mostrar(total > 0 ? 1 : 0, total);
        };
        retornos.mostrar = mostrar;
        retornos.fimCliente = [this, mostrar](int ultimo) {
            // A negative ultimo leaves the document bar as it is; the overall bar moves one step
            // per finished client.
            if (ultimo >= 0) mostrar(ultimo, m_totalCliente);
            ui->pgbProgesso->setValue(ui->pgbProgesso->value() + 1);
        };
        TProgressoTela progresso(this, retornos);
        TResultadoLote r;
        // Without a connection the run ends as an error with an empty message and zero counts.
        if (vpCon) {
            TLoteDownload lote(*vpCon, vpOpcoes, vfPararPend, &progresso);
            r = lote.ExecutarTodosClientes(vpCnpjContador, vpCompetencia);
        } else {
            r.erro = true;
        }
        // fimLote receives a copy of the result through Sincronizar.
        Sincronizar(this, [this, r] { fimLote(r); });
    });
}

void TfrmArquivosCliAll::fimLote(const TResultadoLote &r)
{
    // Stored before the summary so Resultado() reflects this run.
    m_resultado = r;
    vfPararPend = false;
    habilitarTudo(true);
    ui->rctCancelar->setEnabled(false);
    ui->rctMid->setEnabled(true);
    ui->rctBaixar->setEnabled(true);
    // A closing screen skips the summary but still re-enables controls and emits the signal.
    if (!m_fechando) {
        // A run that ended early says so: a disk or server error must not look like a complete run.
        QString texto = r.erro           ? QStringLiteral("Lote encerrado por erro: ") + r.mensagem
                        : r.interrompido ? QStringLiteral("Lote interrompido.")
                                         : QStringLiteral("Lote concluído.");
        // Every summary ends with kNaoMarcados, whatever the outcome.
        texto += QStringLiteral("\nClientes visitados: ") + QString::number(r.clientes) +
                 QStringLiteral("\nDocumentos gravados: ") + QString::number(r.linhasGravadas) + kNaoMarcados;
        if (!r.ignorados.isEmpty()) {
            // Named, so the office can mend those clients; a long list is cut to its first ones.
            constexpr int kMostrados = 10;
            texto += QStringLiteral("\nClientes ignorados: ") + QString::number(r.ignorados.size());
            // With 13 ignored clients the text gives the count 13, the first 10 names, then an
            // ellipsis line.
            for (const QString &c : r.ignorados.mid(0, kMostrados))
                texto += QStringLiteral("\n  ") + c;
            if (r.ignorados.size() > kMostrados) texto += QStringLiteral("\n  …");
        }
        Mensagens::Exibir(texto, this);
    }
    // Emitted on every run end, including failures and closing.
    emit loteConcluido();
}

void AbrirArquivosCliAll(QWidget *dono)
{
    // The screen lives on the stack and exec blocks until it closes.
    TfrmArquivosCliAll tela(dono);
    tela.exec();
}
