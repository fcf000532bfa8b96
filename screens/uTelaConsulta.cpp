/*
 * Holds the helpers and the base class shared by the query screens: competência checks, the batch
 * progress relay from worker to UI, the TListaConsulta bundle of grid, list and panels, and
 * TTelaConsulta itself. Once shown, a screen picks or receives a client (iniciar, then
 * prepararCliente on vfThread). It then either searches (Consultar on vfThread, ending in
 * fimPesquisa) or runs a batch (ConfirmacaoSim, BuscarPendentes on vfThread, then
 * IniciarLoteCliente on vfThreadPend). Row saves go on vfThreadSalvar. Each worker hands its end
 * back to the UI thread through Sincronizar. Closing sets m_fechando and vfPararPend and ends all
 * three workers.
 */
#include "uTelaConsulta.h"

#include "uFrmClientesPesq.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uPinturaGrade.h"
#include "uTrabalho.h"

#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uMensagens.h"
#include "repository/uArquivoLocal.h"
#include "repository/uClientes.h"
#include "repository/uContadores.h"
#include "repository/uCtrClientes.h"
#include "repository/uRepositorio.h"
#include "sessao/uGlobal.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

// Gives the first character of the chosen item, so an item "A - x" gives "A". With no selection it
// gives an empty string.
QString CodigoLista(const QComboBox *cbb)
{
    return cbb->currentIndex() < 0 ? QString() : cbb->currentText().left(1);
}

// Rows are marked as downloaded only in an accountant's session.
bool EhContador()
{
    return vgConfig.tipoAcesso == TTipoAcesso::tpContador;
}

QString MesCompetencia(QLineEdit *edtMes)
{
    const QString mes = edtMes->text();
    // A one-digit month is padded in the box itself, so "3" becomes "03" both on screen and in the
    // returned text.
    if (mes.size() == 1) edtMes->setText(QLatin1Char('0') + mes);
    return edtMes->text();
}

namespace
{
// Shows the message, focuses the faulty box and returns false, so a check can end with return
// recusar(...).
bool recusar(QWidget *tela, const QString &texto, QLineEdit *foco)
{
    Mensagens::Exibir(texto, tela);
    foco->setFocus();
    return false;
}
const QString kFaltaMes = QStringLiteral("O mês de competência deve ser informado");
const QString kFaltaAno = QStringLiteral("O ano de competência deve ser informado");

// A month typed is 1 to 12: "13" would find nothing and look like an empty period.
bool mesValido(QWidget *tela, QLineEdit *edtMes)
{
    // toInt gives 0 for text that is not a number, so anything outside 1 to 12 is refused. An
    // empty box passes here and is judged by the callers.
    const int mes = edtMes->text().toInt();
    if (edtMes->text().isEmpty() || (mes >= 1 && mes <= 12)) return true;
    return recusar(tela, QStringLiteral("Mês inválido"), edtMes);
}
} // namespace

// For an optional period, both boxes empty or both filled passes. One filled without the other is
// refused, with focus on the empty one; then the month range is checked.
bool CompetenciaValida(QWidget *tela, QLineEdit *edtMes, QLineEdit *edtAno)
{
    const bool mes = !edtMes->text().isEmpty(), ano = !edtAno->text().isEmpty();
    if (ano && !mes) return recusar(tela, kFaltaMes, edtMes);
    if (mes && !ano) return recusar(tela, kFaltaAno, edtAno);
    return mesValido(tela, edtMes);
}

// For a required period, the month box must be filled, then the year box; then the month range is
// checked.
bool CompetenciaCompleta(QWidget *tela, QLineEdit *edtMes, QLineEdit *edtAno)
{
    if (edtMes->text().isEmpty()) return recusar(tela, kFaltaMes, edtMes);
    if (edtAno->text().isEmpty()) return recusar(tela, kFaltaAno, edtAno);
    return mesValido(tela, edtMes);
}

// A competência wins over a date range, and a range needs both ends, else the name says all
// periods. Slashes become dashes because the result goes into a file name.
QString PeriodoParaNome(const TPesquisa &pPesquisa)
{
    if (!pPesquisa.competencia.isEmpty())
        return QString(pPesquisa.competencia).replace(QLatin1Char('/'), '-');
    if (!pPesquisa.dataIni.isEmpty() && !pPesquisa.dataFim.isEmpty())
        return QString(pPesquisa.dataIni).replace(QLatin1Char('/'), '-') + QStringLiteral(" a ") +
               QString(pPesquisa.dataFim).replace(QLatin1Char('/'), '-');
    return QStringLiteral("todos os períodos");
}

// Writes "SIM" into xx_baixado of the given rows through DefinirValorFisico. In a client session,
// or in a list without that column, nothing changes.
void MarcarBaixadas(TDataSet &pLista, const QList<int> &pLinhas)
{
    if (!EhContador()) return;
    const int col = pLista.FieldIndex(QStringLiteral("xx_baixado"));
    if (col < 0) return;
    for (int linha : pLinhas)
        pLista.DefinirValorFisico(linha, col, QStringLiteral("SIM"));
}

// Answers S/s or N/n only while the confirmation panel is visible. It returns whether the key was
// used, so every other key goes on to normal handling.
bool TeclaConfirmacao(QKeyEvent *event, QWidget *rctConfirmacao, const std::function<void()> &sim,
                      const std::function<void()> &nao)
{
    if (!rctConfirmacao->isVisible()) return false;
    const QString t = event->text();
    if (t == QLatin1String("S") || t == QLatin1String("s")) {
        sim();
        return true;
    }
    if (t == QLatin1String("N") || t == QLatin1String("n")) {
        nao();
        return true;
    }
    return false;
}

// ---- progress ----------------------------------------------------------------------------------------

TProgressoTela::TProgressoTela(QObject *tela, TRetornos retornos)
    : m_tela(tela), m_ret(std::move(retornos)), m_estado(std::make_shared<Estado>())
{
}

// Resets the last row to -1 (nothing to show) and invalidates the throttle clock, then posts the
// start to the screen's thread.
void TProgressoTela::Inicio(int total)
{
    m_estado->ultimo = -1;
    m_relogio.invalidate();
    if (m_ret.inicio) aoFundo([inicio = m_ret.inicio, total] { inicio(total); });
}

// Runs on the batch worker. The observer is called directly for every row. The display is posted
// at most once per 40 ms, and never while an earlier post is still queued.
void TProgressoTela::Linha(int contador, int total)
{
    if (m_ret.observador) m_ret.observador(contador, total);
    m_estado->ultimo = contador;
    if (!m_ret.mostrar) return;
    // A few updates a second are all the eye takes in; the last one comes with the end.
    if (m_relogio.isValid() && m_relogio.elapsed() < 40) return;
    // exchange returns the old flag. If a post is already queued, only ultimo is updated here and
    // that queued post will show it.
    if (m_estado->pendente.exchange(true)) return;
    m_relogio.start();
    // The post reads estado->ultimo when it runs, not contador, so a late post shows the newest
    // row. The copied shared_ptr keeps the state alive even if this object is gone by then.
    QMetaObject::invokeMethod(
        m_tela,
        [estado = m_estado, mostrar = m_ret.mostrar, total] {
            estado->pendente = false;
            // A list that has just started has nothing to show yet.
            if (estado->ultimo >= 0) mostrar(estado->ultimo, total);
        },
        Qt::QueuedConnection);
}

void TProgressoTela::Marcadas(const QList<int> &linhas)
{
    // Marking writes into the list, so it goes through Sincronizar on the screen's thread instead
    // of running on the worker.
    if (m_ret.marcar) Sincronizar(m_tela, [this, &linhas] { m_ret.marcar(linhas); });
}

void TProgressoTela::Cliente(int indice, int total, const QString &razao, const QString &cnpj)
{
    Q_UNUSED(cnpj);
    // A new client starts with nothing to show: ultimo stays at -1 until its first row.
    m_estado->ultimo = -1;
    if (m_ret.cliente)
        aoFundo([cliente = m_ret.cliente, indice, total, razao] { cliente(indice, total, razao); });
}

void TProgressoTela::FimCliente()
{
    // Read now on the worker, so the posted step reports this client's last row even after the
    // next client has reset ultimo.
    const int ultimo = m_estado->ultimo;
    if (m_ret.fimCliente) aoFundo([fimCliente = m_ret.fimCliente, ultimo] { fimCliente(ultimo); });
}

void TProgressoTela::aoFundo(std::function<void()> fn)
{
    // Always queued, so the callback runs later on m_tela's thread even when the call comes from
    // that same thread.
    QMetaObject::invokeMethod(m_tela, std::move(fn), Qt::QueuedConnection);
}

// ---- the batch of one client's list ------------------------------------------------------------------

void TPainelProgresso::Mostrar(int contador, int total) const
{
    lblProgresso->setText(QStringLiteral("Processando ") + QString::number(contador) +
                          QStringLiteral(" de ") + QString::number(total));
    // The value is clamped to 0..maximum, so a count past the total set at the start stays within
    // the bar.
    pgbProgesso->setValue(qBound(0, contador, pgbProgesso->maximum()));
}

void IniciarLoteCliente(QThread *&vfThreadPend, const TPainelProgresso &pPainel, TConexao *pCon,
                        const TOpcoesLote &pOpcoes, std::atomic<bool> &pParar, const QString &pCnpj,
                        TDataSet &pLista, int pTotal, std::function<void(int, int)> pObservador,
                        std::function<void(const TResultadoLote &)> fim)
{
    // The maximum is at least 1: with a total of 0 the bar would be 0..0, which Qt draws as a busy
    // indicator.
    pPainel.pgbProgesso->setMaximum(qMax(pTotal, 1));
    pPainel.pgbProgesso->setValue(0);
    pPainel.lblProgresso->setText(QStringLiteral("Processando 0 de ") + QString::number(pTotal));
    ExibePainel(pPainel.tela, pPainel.rctProgresso, true);
    // The list's controls stay off while the worker writes into it; EnableControls in the end step
    // turns them back on.
    pLista.DisableControls();

    // The list and the stop flag go in as pointers, so the worker lambda copies only their
    // addresses. Both must outlive the worker.
    TDataSet *lista = &pLista;
    std::atomic<bool> *parar = &pParar;
    // On vfThreadPend the progress relay is built and the batch runs, but only with a connection
    // and an open list. Otherwise an empty result goes to fim.
    IniciarTrabalho(vfThreadPend, [pPainel, pCon, pOpcoes, parar, pCnpj, lista, pTotal, pObservador, fim] {
        TProgressoTela::TRetornos retornos;
        retornos.observador = pObservador;
        retornos.mostrar = [pPainel](int k, int m) { pPainel.Mostrar(k, m); };
        retornos.marcar = [lista](const QList<int> &linhas) { MarcarBaixadas(*lista, linhas); };
        TProgressoTela progresso(pPainel.tela, retornos);
        TResultadoLote r;
        if (pCon && lista->Active()) {
            TLoteDownload lote(*pCon, pOpcoes, *parar, &progresso);
            r = lote.Executar(pCnpj, *lista);
        }
        // The final count travels with the end step, because the throttled display may have
        // skipped the last rows.
        const int ultimo = progresso.Ultimo();
        // On the UI thread, in order: show the last count, reset the bar, hide the panel, run fim,
        // and only then re-enable the list's controls.
        Sincronizar(pPainel.tela, [pPainel, lista, ultimo, pTotal, fim, r] {
            if (ultimo >= 0) pPainel.Mostrar(ultimo, pTotal);
            pPainel.pgbProgesso->setValue(0);
            ExibePainel(pPainel.tela, pPainel.rctProgresso, false);
            fim(r);
            lista->EnableControls();
        });
    });
}

namespace
{
// A closing screen waits for its batch to reach its check point by itself (the group in hand is
// then written and marked), unless the batch has been held up on the server this long in one go.
constexpr int kPrazoEncerrarMs = 300;
} // namespace

void EncerrarTrabalhosConsulta(std::atomic<bool> &pParar, QThread *&vfThread, QThread *&vfThreadPend,
                               QThread *&vfThreadSalvar)
{
    // The stop flag is set first, so the batch sees it at its next check point. The search worker
    // is cancelled at once; the batch and save workers get kPrazoEncerrarMs to end by themselves.
    pParar = true;
    CancelarTrabalho(vfThread);
    EncerrarTrabalho(vfThreadPend, kPrazoEncerrarMs);
    EncerrarTrabalho(vfThreadSalvar, kPrazoEncerrarMs);
}

// ---- what the query screens do alike with their list ----------------------------------------------

void SoDigitos(const QList<QLineEdit *> &caixas)
{
    // An empty text also matches, so a box can still be cleared.
    const QRegularExpression soDigitos(QStringLiteral("[0-9]*"));
    for (QLineEdit *edt : caixas)
        edt->setValidator(new QRegularExpressionValidator(soDigitos, edt));
}

void PrepararPaineis(QWidget *rctWait, QWidget *rctConfirmacao, QProgressBar *pgbProgesso)
{
    // rctWait must have a QVBoxLayout; the spinner is inserted on top and centred horizontally.
    static_cast<QVBoxLayout *>(rctWait->layout())
        ->insertWidget(0, new TGiroEspera(rctWait), 0, Qt::AlignHCenter);
    // StrongFocus lets MostrarConfirmacao give the panel the focus while the rest of the screen is
    // disabled.
    rctConfirmacao->setFocusPolicy(Qt::StrongFocus);
    pgbProgesso->setValue(0);
}

int MostrarContador(QLabel *lblContador)
{
    // With no accountant session or no accountant loaded, the header shows the warning text and
    // the id returned is 0.
    if (!EhContador() || !vgContador) {
        lblContador->setText(QStringLiteral("CONTADOR NÃO INFORMADO"));
        return 0;
    }
    lblContador->setText(QString::number(vgContador->Id) + QStringLiteral(" - ") + vgContador->Razao);
    return vgContador->Id;
}

// Runs the client search modally. It returns false when the search is cancelled or finds no rows,
// with a message in the latter case. On true, the three out values come from the chosen row.
bool EscolherCliente(QWidget *tela, QString &cnpj, QString &razao, int &id)
{
    TfrmClientesPesq pesq(tela);
    if (pesq.exec() != QDialog::Accepted) return false;
    if (!pesq.vfCdsPesquisa->Active() || pesq.vfCdsPesquisa->IsEmpty()) {
        Mensagens::Exibir(QStringLiteral("Nenhum cliente definido para este contador."), tela);
        return false;
    }
    cnpj = pesq.Escolhido(QStringLiteral("cnpj"));
    razao = pesq.Escolhido(QStringLiteral("razao"));
    id = pesq.Escolhido(QStringLiteral("id")).toInt();
    return true;
}

// Restarts the shared stopwatch and disables the middle panel and every action. It hides the given
// panels and shows the wait panel, turning the link off while a worker refills the list.
void TListaConsulta::IniciarEspera(const QList<QWidget *> &esconder) const
{
    vgCronometro->Reset();
    vgCronometro->Start();
    rctMid->setEnabled(false);
    for (QWidget *painel : esconder)
        ExibePainel(tela, painel, false);
    ExibePainel(tela, rctWait, true);
    link->SetAtivo(false);
    habilitarTudo(false);
}

// Turns the link back on and puts the cursor on the first row, when there is one.
void TListaConsulta::MostrarPrimeira() const
{
    link->SetAtivo(true);
    if (link->rowCount() > 0) grdPesq->setCurrentIndex(link->index(0, 0));
}

void TListaConsulta::MostrarTotal() const
{
    // A closed list counts as zero rows.
    lblTotRegistros->setText(QString::number(lista->Active() ? lista->RecordCount() : 0));
}

void TListaConsulta::PararCronometro() const
{
    vgCronometro->Stop();
    lblTempoDecorrido->setText(FormataTempo(qint32(vgCronometro->ElapsedMilliseconds())));
}

void TListaConsulta::Retomar() const
{
    habilitarTudo(true);
    rctMid->setEnabled(true);
}

void TListaConsulta::MostrarConfirmacao() const
{
    rctMid->setEnabled(false);
    habilitarTudo(false);
    ExibePainel(tela, rctConfirmacao, true);
    rctConfirmacao->setFocus();
}

void TListaConsulta::ConfirmacaoNao() const
{
    ExibePainel(tela, rctConfirmacao, false);
    Retomar();
}

bool TListaConsulta::Tecla(QKeyEvent *event, const std::function<void()> &sim,
                           const std::function<void()> &nao) const
{
    // After the S/N keys, Esc is accepted and reported as handled, so QDialog's own Esc handling
    // never runs. Every other key returns false.
    if (TeclaConfirmacao(event, rctConfirmacao, sim, nao)) return true;
    if (event->key() != Qt::Key_Escape) return false;
    event->accept();
    return true;
}

// Hides the confirmation, then requires the configured download directory to exist and the
// screen's own check to pass. Either failure re-enables the screen and returns false.
bool TListaConsulta::ConfirmarLote(const std::function<bool()> &valido) const
{
    ExibePainel(tela, rctConfirmacao, false);
    rctMid->setEnabled(true);
    if (!QFileInfo(vgConfig.pathArq).isDir()) {
        Mensagens::Exibir(QStringLiteral("Diretório para salvar os arquivos inválido."), tela);
        Retomar();
        return false;
    }
    if (!valido()) {
        Retomar();
        return false;
    }
    return true;
}

void TListaConsulta::BuscarPendentes(QThread *&vfThread, std::function<bool(QString &)> buscar,
                                     const bool &fechando, std::function<void()> iniciar,
                                     std::function<void(const QString &)> falha) const
{
    // fechando is read through a pointer when the end step runs, so a close that began during the
    // search stops the download from starting.
    const bool *vpFechando = &fechando;
    IniciarTrabalho(vfThread, [this, buscar, vpFechando, iniciar, falha] {
        // The old rows are cleared on the worker before the search refills the list.
        if (lista->Active()) lista->EmptyDataSet();
        QString motivo;
        if (!buscar(motivo)) {
            // On failure, the list is emptied, the stopwatch stopped, and falha receives the
            // reason the search gave.
            Sincronizar(tela, [this, falha, motivo] {
                Esvaziar();
                PararCronometro();
                falha(motivo);
            });
            return;
        }
        Sincronizar(tela, [this, vpFechando, iniciar] {
            link->SetAtivo(true);
            MostrarTotal();
            ExibePainel(tela, rctWait, false);
            grdPesq->setFocus();
            // A screen that is closing starts no download.
            if (*vpFechando)
                Retomar();
            else
                iniciar();
        });
    });
}

void TListaConsulta::IniciarLote(QThread *&vfThreadPend, const TPainelProgresso &pPainel,
                                 const TOpcoesLote &pOpcoes, std::atomic<bool> &pParar, const QString &pCnpj,
                                 std::function<void(int, int)> pObservador,
                                 std::function<void(const TResultadoLote &)> fim) const
{
    // The link goes off again while the batch writes rows; FimLote turns it back on through
    // MostrarPrimeira.
    link->SetAtivo(false);
    // The total is read from the row-count label, which MostrarTotal set when the pending search
    // ended.
    IniciarLoteCliente(vfThreadPend, pPainel, vgConexao, pOpcoes, pParar, pCnpj, *lista,
                       lblTotRegistros->text().toInt(), std::move(pObservador), std::move(fim));
}

void TListaConsulta::FimLote() const
{
    MostrarPrimeira();
    grdPesq->setFocus();
    PararCronometro();
    Retomar();
}

bool TListaConsulta::LinhaAtual() const
{
    // Returns false when the link is off or the list is closed or empty. Otherwise it moves the
    // list to the grid's current row, or to the first row when none is current.
    if (!link->Ativo() || !lista->Active() || lista->IsEmpty()) return false;
    const int linha = grdPesq->currentIndex().row();
    return lista->MoveTo(linha >= 0 ? linha : 0);
}

QString TListaConsulta::Campo(const QString &nome) const
{
    return Repositorio::TextoCampo(*lista, nome);
}

void TListaConsulta::Esvaziar() const
{
    if (lista->Active()) lista->EmptyDataSet();
    link->SetAtivo(true);
    MostrarTotal();
    ExibePainel(tela, rctWait, false);
    Retomar();
    grdPesq->viewport()->update();
}

// ---- the base of the query screens -------------------------------------------------------------

TTelaConsulta::TTelaConsulta(QWidget *parent) : QDialog(parent) {}

TTelaConsulta::~TTelaConsulta()
{
    // The workers are stopped even when the screen is destroyed without going through done().
    EncerrarTrabalhos();
}

void TTelaConsulta::EncerrarTrabalhos()
{
    // m_fechando is set before the workers are ended, so their end steps and later calls see the
    // screen as closing.
    m_fechando = true;
    EncerrarTrabalhosConsulta(vfPararPend, vfThread, vfThreadPend, vfThreadSalvar);
}

void TTelaConsulta::MontarConsulta(const QList<TColunaGrid> &pColunas)
{
    // The widgets are looked up by object name, so each screen's design must contain every name
    // used here.
    auto *rctMid = findChild<QWidget *>(QStringLiteral("rctMid"));
    auto *rctWait = findChild<QWidget *>(QStringLiteral("rctWait"));
    auto *rctConfirmacao = findChild<QWidget *>(QStringLiteral("rctConfirmacao"));
    auto *grdPesq = findChild<QTableView *>(QStringLiteral("grdPesq"));
    rctOpcoes = findChild<QWidget *>(QStringLiteral("rctOpcoes"));
    edtCompMes = findChild<QLineEdit *>(QStringLiteral("edtCompMes"));
    edtCompAno = findChild<QLineEdit *>(QStringLiteral("edtCompAno"));
    lblClientes = findChild<QLabel *>(QStringLiteral("lblClientes"));
    auto *pgbProgesso = findChild<QProgressBar *>(QStringLiteral("pgbProgesso"));
    m_progresso = {this, findChild<QWidget *>(QStringLiteral("rctProgresso")),
                   findChild<QLabel *>(QStringLiteral("lblProgresso")), pgbProgesso};

    SoDigitos({edtCompMes, edtCompAno});
    vfCdsPesquisa = new TDataSet(this);
    vfLinkGridPesq = new TLinkGrid(vfCdsPesquisa, pColunas, this);
    vfLinkGridPesq->setObjectName(QStringLiteral("LinkGridPesqCont"));
    // The link stays off until a result is shown.
    vfLinkGridPesq->SetAtivo(false);
    AnexarGrid(vfLinkGridPesq, grdPesq);
    LigarOrdenacao(grdPesq, vfLinkGridPesq);
    grdPesq->setItemDelegate(new TPinturaNotas(grdPesq));
    // The filter sends Enter pressed on the grid itself to AbrirOpcoes.
    grdPesq->installEventFilter(this);

    m_lista = {this,
               rctMid,
               rctWait,
               rctConfirmacao,
               grdPesq,
               vfLinkGridPesq,
               vfCdsPesquisa,
               findChild<QLabel *>(QStringLiteral("lblTotRegistros")),
               findChild<QLabel *>(QStringLiteral("lblTempoDecorrido")),
               [this](bool habilitar) { HabilitarTudo(habilitar); }};
    PrepararPaineis(rctWait, rctConfirmacao, pgbProgesso);

    actConsultar = NovaAcao(this, "actConsultar", Qt::Key_F4);
    actConsultarPendentes = NovaAcao(this, "actConsultarPendentes", Qt::Key_F5);
    actBaixarNovamente = NovaAcao(this, "actBaixarNovamente", Qt::Key_F6);
    actSalvar = NovaAcao(this, "actSalvar", Qt::Key_F7);
    actAbrirLocalArquivo = NovaAcao(this, "actAbrirLocalArquivo", Qt::Key_F10);
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actConsultar, &QAction::triggered, this, &TTelaConsulta::Consultar);
    connect(actConsultarPendentes, &QAction::triggered, this, [this] { PedirLote(false); });
    connect(actBaixarNovamente, &QAction::triggered, this, [this] { PedirLote(true); });
    connect(actSalvar, &QAction::triggered, this, [this] { Salvar(); });
    connect(actAbrirLocalArquivo, &QAction::triggered, this, &TTelaConsulta::AbrirLocal);
    connect(actSair, &QAction::triggered, this, [this] { Sair(); });

    auto botao = [this](const char *nome) { return findChild<QAbstractButton *>(QLatin1String(nome)); };
    connect(botao("rctConsultar"), &QAbstractButton::clicked, actConsultar, &QAction::trigger);
    // The pending and download-again buttons go through BotaoLote instead of straight to the
    // actions.
    connect(botao("rctBuscarPendentes"), &QAbstractButton::clicked, this, [this] { BotaoLote(false); });
    connect(botao("rctBaixarNovamente"), &QAbstractButton::clicked, this, [this] { BotaoLote(true); });
    connect(botao("rctSalvar"), &QAbstractButton::clicked, actSalvar, &QAction::trigger);
    connect(botao("rctAbrirLocal"), &QAbstractButton::clicked, actAbrirLocalArquivo, &QAction::trigger);
    connect(botao("rctFecharOpcoes"), &QAbstractButton::clicked, actSair, &QAction::trigger);
    connect(botao("rctSim"), &QAbstractButton::clicked, this, &TTelaConsulta::ConfirmacaoSim);
    connect(botao("rctNao"), &QAbstractButton::clicked, this, &TTelaConsulta::ConfirmacaoNao);
    // The batch stops at its next check point.
    connect(botao("rctCancelar"), &QAbstractButton::clicked, this, [this] { vfPararPend = true; });

    // All four panels start hidden; each is shown only by the step that needs it.
    for (QWidget *painel : {rctWait, rctOpcoes, m_progresso.rctProgresso, rctConfirmacao})
        ExibePainel(this, painel, false);
}

QList<QAction *> TTelaConsulta::Acoes() const
{
    return {actConsultar, actConsultarPendentes, actBaixarNovamente,
            actSalvar,    actAbrirLocalArquivo,  actSair};
}

void TTelaConsulta::HabilitarTudo(bool habilitar)
{
    HabilitaAcoes(Acoes(), habilitar, 0);
}

void TTelaConsulta::SuspenderAcoes(bool suspender)
{
    HabilitaAcoes(Acoes(), !suspender, 1);
}

bool TTelaConsulta::Ocupada() const
{
    // Busy while a search queued by prepararCliente has not run yet, or while any of the three
    // workers exists and has not finished.
    if (m_pesquisaPendente) return true;
    for (QThread *t : {vfThread, vfThreadPend, vfThreadSalvar})
        if (t && !t->isFinished()) return true;
    return false;
}

void TTelaConsulta::done(int r)
{
    // Only the first close ends the workers; a second done() finds m_fechando already set.
    if (!m_fechando) EncerrarTrabalhos();
    QDialog::done(r);
}

void TTelaConsulta::fecharDepois()
{
    // Queued, so the reject happens after the current handler returns instead of inside it.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TTelaConsulta::AvisarFalhaServidor(const QString &pOQue, const QString &pMotivo)
{
    // A screen that is closing shows no server failure.
    if (!m_fechando) ::AvisarFalhaServidor(this, pOQue, pMotivo);
}

// ---- client ----------------------------------------------------------------------------------------

void TTelaConsulta::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore from the window system, and every show after the first
    // do nothing here.
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    // The client search opens once this screen is up; a client given beforehand is prepared
    // instead.
    QTimer::singleShot(0, this, &TTelaConsulta::iniciar);
}

void TTelaConsulta::DefinirCliente(const QString &pCnpj, const QString &pRazao, int pId,
                                   const QString &pCompetencia)
{
    // Read by iniciar when the screen is first shown, so it must be set before that.
    m_predefinido = {pCnpj, pRazao, pId, pCompetencia};
}

void TTelaConsulta::iniciar()
{
    // Closed before it got here: nothing to ask for.
    if (m_fechando || !isVisible()) return;
    MostrarContador(findChild<QLabel *>(QStringLiteral("lblContador")));
    // A client given beforehand skips the client search dialog.
    if (!m_predefinido.cnpj.isEmpty()) {
        prepararCliente(m_predefinido.cnpj, m_predefinido.razao, m_predefinido.id);
        return;
    }
    QString cnpj, razao;
    int id = 0;
    // Cancelling the client search closes the screen.
    if (EscolherCliente(this, cnpj, razao, id))
        prepararCliente(cnpj, razao, id);
    else
        fecharDepois();
}

void TTelaConsulta::prepararCliente(const QString &cnpj, const QString &razao, int id)
{
    try {
        // An ECnpjCliente thrown for this CNPJ is shown to the user, and the screen closes.
        CriarControlador(cnpj);
    } catch (const ECnpjCliente &e) {
        Mensagens::Exibir(e.Mensagem(), this);
        fecharDepois();
        return;
    }
    vfCnpjCliente = cnpj;
    vfIDCliente = id;

    // The screen stays disabled behind the wait panel until the worker's end step.
    ExibePainel(this, m_lista.rctWait, true);
    m_lista.rctMid->setEnabled(false);
    HabilitarTudo(false);
    TConexao *vpCon = vgConexao;
    IniciarTrabalho(vfThread, [this, cnpj, razao, id, vpCon] {
        // A client given by its CNPJ alone is looked up for the header (and its id); one not in
        // the clients table keeps the header as designed and is still searched.
        TClientes cli;
        cli.Cnpj = cnpj;
        cli.Razao = razao;
        cli.Id = id;
        bool conhecido = !razao.isEmpty();
        if (vpCon && !conhecido) conhecido = TCtrClientes().VerificaExiste(cli, vpCon);
        if (vpCon) PrepararNoServidor(vpCon);
        Sincronizar(this, [this, cli, conhecido] {
            // A cancelled worker leaves the screen as it is, and the client is never marked ready.
            if (TrabalhoCancelado()) return;
            if (conhecido) {
                vfIDCliente = cli.Id;
                lblClientes->setText(QString::number(cli.Id) + QStringLiteral(" - ") + cli.Razao +
                                     QStringLiteral(" - ") + cli.Cnpj);
            }
            // Runs for known and unknown clients alike; only the header depends on conhecido.
            CriaPastasCliente(vfCnpjCliente);
            ExibePainel(this, m_lista.rctWait, false);
            m_lista.rctMid->setEnabled(true);
            HabilitarTudo(true);
            edtCompMes->setFocus();
            m_clientePronto = true;
            emit clientePreparado();
            // A competência given with the client is searched at once, once this worker has ended.
            const QString comp = m_predefinido.competencia;
            // Only a competência in the form YYYY/MM is used: seven characters with '/' at index
            // 4. The year is the first four characters and the month the two after the slash.
            if (comp.size() == 7 && comp.at(4) == QLatin1Char('/')) {
                edtCompAno->setText(comp.left(4));
                edtCompMes->setText(comp.mid(5, 2));
                // m_pesquisaPendente keeps Ocupada() true until the queued Consultar runs.
                m_pesquisaPendente = true;
                QMetaObject::invokeMethod(this, &TTelaConsulta::Consultar, Qt::QueuedConnection);
            }
        });
    });
}

// ---- search ----------------------------------------------------------------------------------------

void TTelaConsulta::Consultar()
{
    // The pending flag is cleared first, so a search refused below does not leave the screen
    // looking busy.
    m_pesquisaPendente = false;
    if (vfCnpjCliente.isEmpty() || m_fechando) return;
    if (!PesquisaValida()) return;

    m_lista.IniciarEspera(PaineisDaPesquisa());
    AoIniciarEspera();
    const TPesquisa vpPesquisa = Filtros();
    // The filters of this search are kept on the UI thread before the worker starts.
    m_pesquisaMostrada = vpPesquisa;
    nomearExportacao(vpPesquisa);
    TConexao *vpCon = vgConexao;
    // A single save still finishing keeps the shared connection: the search comes after it.
    AguardarTrabalho(vfThreadSalvar);
    IniciarTrabalho(vfThread, [this, vpPesquisa, vpCon] {
        const bool ok = vpCon && BuscarLista(vpPesquisa, vpCon);
        // The reason is read on the worker right after the failure. With no connection there is no
        // reason to read.
        const QString motivo = ok || !vpCon ? QString() : vpCon->Msg;
        if (ok) {
            // The rows are shown as soon as they are here; the wait panel stays and the actions
            // stay off until the screen's own work on them (AposBusca) is done.
            Sincronizar(this, [this] {
                m_lista.MostrarPrimeira();
                m_lista.MostrarTotal();
            });
            // AposBusca runs on the worker after the rows have been handed to the UI, and before
            // fimPesquisa.
            AposBusca();
        }
        Sincronizar(this, [this, ok, motivo] { fimPesquisa(ok, motivo); });
    });
}

void TTelaConsulta::nomearExportacao(const TPesquisa &pPesquisa)
{
    DefinirNomeExportacao(m_lista.grdPesq, PrefixoExportacao() + QLatin1Char(' ') + vfCnpjCliente +
                                               QLatin1Char(' ') + PeriodoParaNome(pPesquisa));
}

void TTelaConsulta::fimPesquisa(bool ok, const QString &motivo)
{
    // On failure the list is emptied, the stopwatch stopped and the server warning shown.
    // pesquisaConcluida is still emitted.
    if (!ok) {
        m_lista.Esvaziar();
        m_lista.PararCronometro();
        AvisarFalhaServidor(QStringLiteral("Não foi possível consultar o servidor; a lista está vazia."),
                            motivo);
        emit pesquisaConcluida();
        return;
    }
    // On success the wait panel goes, the screen's warnings are shown and every action comes back.
    ExibePainel(this, m_lista.rctWait, false);
    m_lista.rctMid->setEnabled(true);
    MostrarAvisos();
    m_lista.grdPesq->setFocus();
    m_lista.PararCronometro();
    m_lista.grdPesq->viewport()->update();
    HabilitarTudo(true);
    emit pesquisaConcluida();
}

// ---- grid and keys -----------------------------------------------------------------------------------

bool TTelaConsulta::eventFilter(QObject *obj, QEvent *event)
{
    // Enter on a cell being edited belongs to its editor; Enter on the grid itself opens the
    // row's options.
    if (obj == m_lista.grdPesq && event->type() == QEvent::KeyPress &&
        QApplication::focusWidget() == m_lista.grdPesq) {
        const int tecla = static_cast<QKeyEvent *>(event)->key();
        // Both the main Return key and the keypad Enter open the options. The event is consumed,
        // so the grid never sees it.
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            AbrirOpcoes();
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void TTelaConsulta::keyPressEvent(QKeyEvent *event)
{
    // Esc belongs to actSair, whose answer depends on the panels shown.
    if (m_lista.Tecla(
            event, [this] { ConfirmacaoSim(); }, [this] { ConfirmacaoNao(); }))
        return;
    QDialog::keyPressEvent(event);
}

// ---- batch -----------------------------------------------------------------------------------------

void TTelaConsulta::PedirLote(bool pNovamente)
{
    // Needs a prepared client and the screen's permission for this kind of batch.
    // vfBaixarNovamente holds the kind until the user answers.
    if (vfCnpjCliente.isEmpty() || !LotePermitido(pNovamente)) return;
    vfBaixarNovamente = pNovamente;
    m_lista.MostrarConfirmacao();
}

void TTelaConsulta::ConfirmacaoNao()
{
    m_lista.ConfirmacaoNao();
    // A declined confirmation forgets the kind of batch.
    vfBaixarNovamente = false;
}

void TTelaConsulta::ConfirmacaoSim()
{
    // A refused batch leaves nothing behind for a later F5.
    if (!m_lista.ConfirmarLote([this] { return LoteValido(); })) {
        vfBaixarNovamente = false;
        return;
    }

    // The stop flag is cleared, else a Cancel from an earlier batch would stop this one at once.
    vfPararPend = false;
    m_lista.IniciarEspera(PaineisDoLote());
    AoIniciarEspera();
    // Any save, search or earlier batch still running is waited for before this batch begins.
    AguardarTrabalho(vfThreadSalvar);
    AguardarTrabalho(vfThread);
    AguardarTrabalho(vfThreadPend);

    const TPesquisa vpPesquisa = FiltrosLote();
    nomearExportacao(vpPesquisa);
    // Taken by this batch: every action stays off until it ends.
    const bool vpNovamente = std::exchange(vfBaixarNovamente, false);
    TConexao *vpCon = vgConexao;
    m_lista.BuscarPendentes(
        vfThread,
        [this, vpPesquisa, vpNovamente, vpCon](QString &motivo) {
            if (vpCon && BuscarPendentes(vpPesquisa, vpCon, vpNovamente)) return true;
            // motivo carries the reason from the worker to falha.
            if (vpCon) motivo = vpCon->Msg;
            return false;
        },
        m_fechando, [this] { iniciarDownload(); },
        [this](const QString &motivo) {
            AvisarFalhaServidor(
                QStringLiteral("Não foi possível buscar os pendentes no servidor; nada foi baixado."),
                motivo);
            emit loteConcluido();
        });
}

void TTelaConsulta::iniciarDownload()
{
    // ObservadorLote is passed on to the progress relay, which calls it from the batch worker for
    // every row.
    m_lista.IniciarLote(vfThreadPend, m_progresso, OpcoesLote(), vfPararPend, vfCnpjCliente, ObservadorLote,
                        [this](const TResultadoLote &r) { fimDownload(r); });
}

void TTelaConsulta::fimDownload(const TResultadoLote &r)
{
    vfBaixarNovamente = false;
    m_lista.FimLote();
    // A batch that a lost connection or a disk error ended must not look like a complete one.
    if (r.erro && !m_fechando && !TrabalhoCancelado())
        Mensagens::Exibir(
            QStringLiteral("Lote encerrado por erro: ") + r.mensagem +
                QStringLiteral("\nDocumentos gravados: ") + QString::number(r.linhasGravadas) +
                QStringLiteral("\nOs demais continuam pendentes; rode o lote de novo para continuar."),
            this);
    // Emitted at the end of every batch, whether it failed or not.
    emit loteConcluido();
}

// ---- row actions -----------------------------------------------------------------------------------

void TTelaConsulta::marcarLinha(qint64 idPrimario)
{
    // Only an accountant's open list that has an id_primario column is marked.
    if (!EhContador() || !vfCdsPesquisa->Active()) return;
    const int colId = vfCdsPesquisa->FieldIndex(QStringLiteral("id_primario"));
    if (colId < 0) return;
    const int atual = m_lista.grdPesq->currentIndex().row();
    const int coluna = m_lista.grdPesq->currentIndex().column();
    // i walks the rows as ValorEm indexes them; Fisica(i) converts to the physical index that
    // MarcarBaixadas needs. Only the first match is marked.
    for (int i = 0; i < vfCdsPesquisa->RecordCount(); ++i)
        if (vfCdsPesquisa->ValorEm(i, colId).toLongLong() == idPrimario) {
            MarcarBaixadas(*vfCdsPesquisa, {vfCdsPesquisa->Fisica(i)});
            break;
        }
    // A sorted list is shown again from scratch after the change: the grid keeps its row.
    if (atual >= 0 && atual < vfLinkGridPesq->rowCount())
        m_lista.grdPesq->setCurrentIndex(vfLinkGridPesq->index(atual, qMax(coluna, 0)));
    m_lista.grdPesq->viewport()->update();
}

void TTelaConsulta::Salvar()
{
    // Needs a client and a current row. The save runs on vfThreadSalvar, with nothing shown after
    // it.
    if (vfCnpjCliente.isEmpty() || !LinhaAtual()) return;
    SalvarLinha(vfThreadSalvar, nullptr);
}

void TTelaConsulta::SalvarLinha(QThread *&thread, std::function<std::function<void()>()> aposSalvar,
                                bool pSalvar)
{
    // The id is read on the UI thread, from the list's current row, before the worker starts.
    const qint64 vpId = Campo(QStringLiteral("id_primario")).toLongLong();
    TConexao *vpCon = vgConexao;
    ExibePainel(this, m_lista.rctWait, true);
    // A save still running is waited for first; thread may be vfThreadSalvar itself or another
    // worker.
    AguardarTrabalho(vfThreadSalvar);
    SuspenderAcoes(true);
    IniciarTrabalho(thread, [this, vpId, vpCon, aposSalvar, pSalvar] {
        QString erro;
        // With pSalvar false the file save is skipped and counts as success, so only aposSalvar
        // runs.
        const bool ok = !pSalvar || SalvarArquivo(vpId, vpCon, erro);
        // aposSalvar is called on the worker, and only after a successful save. It returns what
        // the UI thread runs next.
        const std::function<void()> mostrar = ok && aposSalvar ? aposSalvar() : nullptr;
        Sincronizar(this, [this, ok, vpId, mostrar, erro, pSalvar] {
            if (ok) {
                // Saved (and, for the accountant, marked on the server) whatever follows does.
                if (pSalvar) marcarLinha(vpId);
                // A screen that is closing opens nothing and shows nothing.
                if (mostrar && !TrabalhoCancelado()) mostrar();
            }
            // The wait panel and the actions come back whether or not the save worked.
            ExibePainel(this, m_lista.rctWait, false);
            SuspenderAcoes(false);
            if (!ok && !m_fechando && !TrabalhoCancelado())
                Mensagens::Exibir(QStringLiteral("Não foi possível salvar o arquivo: ") + erro, this);
            emit acaoConcluida();
        });
    });
}

void TTelaConsulta::AbrirLocal()
{
    if (!LinhaAtual()) return;
    const QString arquivo = ArquivoDaLinha();
    // The file is opened only when it exists as a regular file; otherwise the user is told to
    // download it again.
    if (!arquivo.isEmpty() && QFileInfo(arquivo).isFile())
        MostrarOuDizerOnde(this, arquivo);
    else
        Mensagens::Exibir(QStringLiteral("Arquivo não encontrado, baixe novamente."), this);
}
