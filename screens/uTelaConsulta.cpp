#include "uTelaConsulta.h"

#include "uFrmClientesPesq.h"
#include "uFuncTela.h"
#include "uTrabalho.h"

#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "repository/uRepositorio.h"
#include "sessao/uGlobal.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

QAction *NovaAcao(QWidget *tela, const char *nome, const QKeySequence &tecla)
{
    auto *a = new QAction(QLatin1String(nome), tela);
    a->setObjectName(QLatin1String(nome));
    a->setShortcut(tecla);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tela->addAction(a);
    return a;
}

QString CodigoLista(const QComboBox *cbb)
{
    return cbb->currentIndex() < 0 ? QString() : cbb->currentText().left(1);
}

bool EhContador()
{
    return vgConfig.tipoAcesso == TTipoAcesso::tpContador;
}

QString MesCompetencia(QLineEdit *edtMes)
{
    const QString mes = edtMes->text();
    if (mes.size() == 1) edtMes->setText(QLatin1Char('0') + mes);
    return edtMes->text();
}

namespace
{
bool recusar(QWidget *tela, const QString &texto, QLineEdit *foco)
{
    Mensagens::Exibir(texto, tela);
    foco->setFocus();
    return false;
}
const QString kFaltaMes = QStringLiteral("O mês de competência deve ser informado");
const QString kFaltaAno = QStringLiteral("O ano de competência deve ser informado");
} // namespace

bool CompetenciaValida(QWidget *tela, QLineEdit *edtMes, QLineEdit *edtAno)
{
    const bool mes = !edtMes->text().isEmpty(), ano = !edtAno->text().isEmpty();
    if (ano && !mes) return recusar(tela, kFaltaMes, edtMes);
    if (mes && !ano) return recusar(tela, kFaltaAno, edtAno);
    return true;
}

bool CompetenciaCompleta(QWidget *tela, QLineEdit *edtMes, QLineEdit *edtAno)
{
    if (edtMes->text().isEmpty()) return recusar(tela, kFaltaMes, edtMes);
    if (edtAno->text().isEmpty()) return recusar(tela, kFaltaAno, edtAno);
    return true;
}

QString PeriodoParaNome(const TPesquisa &pPesquisa)
{
    if (!pPesquisa.competencia.isEmpty())
        return QString(pPesquisa.competencia).replace(QLatin1Char('/'), '-');
    if (!pPesquisa.dataIni.isEmpty() && !pPesquisa.dataFim.isEmpty())
        return QString(pPesquisa.dataIni).replace(QLatin1Char('/'), '-') + QStringLiteral(" a ") +
               QString(pPesquisa.dataFim).replace(QLatin1Char('/'), '-');
    return QStringLiteral("todos os períodos");
}

void MarcarBaixadas(TDataSet &pLista, const QList<int> &pLinhas)
{
    if (!EhContador()) return;
    const int col = pLista.FieldIndex(QStringLiteral("xx_baixado"));
    if (col < 0) return;
    for (int linha : pLinhas)
        pLista.DefinirValorFisico(linha, col, QStringLiteral("SIM"));
}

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

void TProgressoTela::Inicio(int total)
{
    m_estado->ultimo = -1;
    m_relogio.invalidate();
    if (m_ret.inicio) Sincronizar(m_tela, [this, total] { m_ret.inicio(total); });
}

void TProgressoTela::Linha(int contador, int total)
{
    if (m_ret.observador) m_ret.observador(contador, total);
    m_estado->ultimo = contador;
    if (!m_ret.mostrar) return;
    // A few updates a second are all the eye takes in; the last one comes with the end.
    if (m_relogio.isValid() && m_relogio.elapsed() < 40) return;
    if (m_estado->pendente.exchange(true)) return;
    m_relogio.start();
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
    if (m_ret.marcar) Sincronizar(m_tela, [this, &linhas] { m_ret.marcar(linhas); });
}

void TProgressoTela::Cliente(int indice, int total, const QString &razao, const QString &cnpj)
{
    Q_UNUSED(cnpj);
    m_estado->ultimo = -1;
    if (m_ret.cliente)
        Sincronizar(m_tela, [this, indice, total, &razao] { m_ret.cliente(indice, total, razao); });
}

void TProgressoTela::FimCliente()
{
    const int ultimo = m_estado->ultimo;
    if (m_ret.fimCliente) Sincronizar(m_tela, [this, ultimo] { m_ret.fimCliente(ultimo); });
}

// ---- the batch of one client's list ------------------------------------------------------------------

void TPainelProgresso::Mostrar(int contador, int total) const
{
    lblProgresso->setText(QStringLiteral("Processando ") + QString::number(contador) +
                          QStringLiteral(" de ") + QString::number(total));
    pgbProgesso->setValue(qBound(0, contador, pgbProgesso->maximum()));
}

void IniciarLoteCliente(QThread *&vfThreadPend, const TPainelProgresso &pPainel, TConexao *pCon,
                        const TOpcoesLote &pOpcoes, std::atomic<bool> &pParar, const QString &pCnpj,
                        TDataSet &pLista, int pTotal, std::function<void(int, int)> pObservador,
                        std::function<void()> fim)
{
    pPainel.pgbProgesso->setMaximum(qMax(pTotal, 1));
    pPainel.pgbProgesso->setValue(0);
    pPainel.lblProgresso->setText(QStringLiteral("Processando 0 de ") + QString::number(pTotal));
    ExibePainel(pPainel.tela, pPainel.rctProgresso, true);
    pLista.DisableControls();

    TDataSet *lista = &pLista;
    std::atomic<bool> *parar = &pParar;
    IniciarTrabalho(vfThreadPend, [pPainel, pCon, pOpcoes, parar, pCnpj, lista, pTotal, pObservador, fim] {
        TProgressoTela::TRetornos retornos;
        retornos.observador = pObservador;
        retornos.mostrar = [pPainel](int k, int m) { pPainel.Mostrar(k, m); };
        retornos.marcar = [lista](const QList<int> &linhas) { MarcarBaixadas(*lista, linhas); };
        TProgressoTela progresso(pPainel.tela, retornos);
        if (pCon && lista->Active()) {
            TLoteDownload lote(*pCon, pOpcoes, *parar, &progresso);
            lote.Executar(pCnpj, *lista);
        }
        const int ultimo = progresso.Ultimo();
        Sincronizar(pPainel.tela, [pPainel, lista, ultimo, pTotal, fim] {
            if (ultimo >= 0) pPainel.Mostrar(ultimo, pTotal);
            pPainel.pgbProgesso->setValue(0);
            ExibePainel(pPainel.tela, pPainel.rctProgresso, false);
            fim();
            lista->EnableControls();
        });
    });
}

void EncerrarTrabalhosConsulta(std::atomic<bool> &pParar, QThread *&vfThread, QThread *&vfThreadPend,
                               QThread *&vfThreadSalvar)
{
    pParar = true;
    CancelarTrabalho(vfThread);
    AguardarTrabalho(vfThreadPend);
    AguardarTrabalho(vfThreadSalvar);
}

// ---- what the query screens do alike with their list ----------------------------------------------

void SoDigitos(const QList<QLineEdit *> &caixas)
{
    const QRegularExpression soDigitos(QStringLiteral("[0-9]*"));
    for (QLineEdit *edt : caixas)
        edt->setValidator(new QRegularExpressionValidator(soDigitos, edt));
}

void PrepararPaineis(QWidget *rctWait, QWidget *rctConfirmacao, QProgressBar *pgbProgesso)
{
    static_cast<QVBoxLayout *>(rctWait->layout())
        ->insertWidget(0, new TGiroEspera(rctWait), 0, Qt::AlignHCenter);
    rctConfirmacao->setFocusPolicy(Qt::StrongFocus);
    pgbProgesso->setValue(0);
}

int MostrarContador(QLabel *lblContador)
{
    if (!EhContador() || !vgContador) {
        lblContador->setText(QStringLiteral("CONTADOR NÃO INFORMADO"));
        return 0;
    }
    lblContador->setText(QString::number(vgContador->Id) + QStringLiteral(" - ") + vgContador->Razao);
    return vgContador->Id;
}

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

void TListaConsulta::MostrarPrimeira() const
{
    link->SetAtivo(true);
    if (link->rowCount() > 0) grdPesq->setCurrentIndex(link->index(0, 0));
}

void TListaConsulta::MostrarTotal() const
{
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
    if (TeclaConfirmacao(event, rctConfirmacao, sim, nao)) return true;
    if (event->key() != Qt::Key_Escape) return false;
    event->accept();
    return true;
}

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

void TListaConsulta::BuscarPendentes(QThread *&vfThread, std::function<void()> buscar, const bool &fechando,
                                     std::function<void()> iniciar) const
{
    const bool *vpFechando = &fechando;
    IniciarTrabalho(vfThread, [this, buscar, vpFechando, iniciar] {
        if (lista->Active()) lista->EmptyDataSet();
        buscar();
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
                                 std::function<void(int, int)> pObservador, std::function<void()> fim) const
{
    link->SetAtivo(false);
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
    if (!link->Ativo() || !lista->Active() || lista->IsEmpty()) return false;
    const int linha = grdPesq->currentIndex().row();
    return lista->MoveTo(linha >= 0 ? linha : 0);
}

QString TListaConsulta::Campo(const QString &nome) const
{
    return Repositorio::TextoCampo(*lista, nome);
}
