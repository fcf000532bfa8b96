/*
 * Shows a check result as a list of differences and can repair the period on a worker. The
 * constructor builds a three-column dataset, hooks up sorting, the export name and the F7/F8/Esc
 * actions, then calls mostrar, which refills the list, the title and the totals from m_resultado.
 * reparar hands copies of the result, the connection, the CNPJ and the period to a worker that
 * runs Reparar and then a fresh ConferirClienteEscolhido, and sends both outcomes back to the UI
 * thread through Sincronizar. m_reparando blocks a second repair while one runs, and done and the
 * destructor cancel the worker.
 */
#include "uFrmConferencia.h"

#include "ui_uFrmConferencia.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uMensagens.h"
#include "sessao/uGlobal.h"
#include "uFuncTela.h"
#include "uLinkGridTela.h"
#include "uTrabalho.h"

#include <QAction>
#include <QDir>
#include <QPushButton>

namespace
{

// The kind as the list shows it.
QString textoTipo(TTipoDiferenca pTipo)
{
    // Each of the four kinds has its label; any other value falls through to the empty string
    // below.
    switch (pTipo) {
    case TTipoDiferenca::Ausente:
        return QStringLiteral("Ausente");
    case TTipoDiferenca::Diferente:
        return QStringLiteral("Diferente");
    case TTipoDiferenca::EventoNovo:
        return QStringLiteral("Evento novo");
    case TTipoDiferenca::Sobrando:
        return QStringLiteral("Sobrando");
    }
    return QString();
}

} // namespace

TfrmConferencia::TfrmConferencia(QWidget *parent, const TResultadoConferencia &pResultado,
                                 const QString &pCnpj, const QString &pCompetencia)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmConferencia>()), m_resultado(pResultado), m_cnpj(pCnpj),
      m_competencia(pCompetencia)
{
    ui->setupUi(this);
    m_lista = new TDataSet(this);
    m_lista->AddField(QStringLiteral("xx_tipo"), TTipoCampo::String, 20);
    m_lista->AddField(QStringLiteral("xx_arquivo"), TTipoCampo::String, 1000);
    // The id is a text column so that a row without a positive id can show an empty cell instead
    // of 0 (see mostrar).
    m_lista->AddField(QStringLiteral("id_primario"), TTipoCampo::String, 20);
    m_lista->CreateDataSet();
    m_link = new TLinkGrid(m_lista,
                           {{QStringLiteral("xx_tipo"), QStringLiteral("Tipo"), 110},
                            {QStringLiteral("xx_arquivo"), QStringLiteral("Arquivo"), 620},
                            {QStringLiteral("id_primario"), QStringLiteral("Id"), 90}},
                           this);
    m_link->setObjectName(QStringLiteral("LinkGridConferencia"));
    AnexarGrid(m_link, ui->grdConferencia);
    LigarOrdenacao(ui->grdConferencia, m_link);
    // Slashes in the period become hyphens in the export name, so the name carries no path
    // separator from the period.
    DefinirNomeExportacao(
        ui->grdConferencia,
        QStringLiteral("Conferência %1 %2")
            .arg(m_cnpj, QString(m_competencia).replace(QLatin1Char('/'), QLatin1Char('-'))));

    actExportar = NovaAcao(this, "actExportar", Qt::Key_F7);
    actReparar = NovaAcao(this, "actReparar", Qt::Key_F8);
    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actExportar, &QAction::triggered, this, [this] { ExportarGrid(ui->grdConferencia); });
    connect(actReparar, &QAction::triggered, this, &TfrmConferencia::reparar);
    connect(actSair, &QAction::triggered, this, &QDialog::reject);
    // The buttons fire the actions, so a click and its key run the same code.
    connect(ui->rctExportar, &QPushButton::clicked, actExportar, &QAction::trigger);
    connect(ui->rctReparar, &QPushButton::clicked, actReparar, &QAction::trigger);
    connect(ui->rctFechar, &QPushButton::clicked, actSair, &QAction::trigger);
    // The list is filled before the grid takes the focus.
    mostrar();
    ui->grdConferencia->setFocus();
}

TfrmConferencia::~TfrmConferencia()
{
    CancelarTrabalho(vfThread);
}

void TfrmConferencia::done(int r)
{
    // Closing while the repair runs: what it waits for on the server is cancelled; the files it
    // already made durable stay, the others are dropped with their temporary names.
    CancelarTrabalho(vfThread);
    QDialog::done(r);
}

void TfrmConferencia::mostrar()
{
    m_link->SetAtivo(false);
    m_lista->EmptyDataSet();
    // The root uses forward slashes, so it can match only paths written with forward slashes.
    const QString raiz = QDir::fromNativeSeparators(vgConfig.pathArq) + QLatin1Char('/');
    for (const TDiferenca &d : std::as_const(m_resultado.diferencas)) {
        // A file under the archive folder is shown relative to it. With root "C:/arq/" and
        // "C:/arq/a/x.xml", the row shows "a\x.xml" on Windows. A file outside the root is shown
        // whole.
        const QString arquivo = d.arquivo.startsWith(raiz) ? d.arquivo.mid(raiz.size()) : d.arquivo;
        // An id of 0 or below leaves the Id cell empty.
        m_lista->AppendRow({textoTipo(d.tipo), QDir::toNativeSeparators(arquivo),
                            d.idPrimario > 0 ? QString::number(d.idPrimario) : QString()});
    }
    m_link->SetAtivo(true);
    const TResultadoConferencia &r = m_resultado;
    // Zero differences gives the "confere" title. Otherwise the count goes into the title.
    ui->lblTitulo->setText(
        r.diferencas.isEmpty()
            ? QStringLiteral("Cliente %1, competência %2: o arquivo confere com o servidor.")
                  .arg(m_cnpj, m_competencia)
            : QStringLiteral("Cliente %1, competência %2: %3 diferença(s) entre o arquivo e o servidor.")
                  .arg(m_cnpj, m_competencia)
                  .arg(r.diferencas.size()));
    ui->lblTotais->setText(
        QStringLiteral("Documentos conferidos: %1   Arquivos: %2   Ausentes: %3   Diferentes: %4"
                       "   Eventos novos: %5   Sobrando: %6")
            .arg(r.linhas)
            .arg(r.arquivos)
            .arg(r.Total(TTipoDiferenca::Ausente))
            .arg(r.Total(TTipoDiferenca::Diferente))
            .arg(r.Total(TTipoDiferenca::EventoNovo))
            .arg(r.Total(TTipoDiferenca::Sobrando)));
    // reparar disables both actions, and mostrar is also the end of each finished repair, so this
    // is where they come back on.
    actReparar->setEnabled(true);
    actExportar->setEnabled(true);
}

void TfrmConferencia::reparar()
{
    // A repair is already running, so a second F8 does nothing.
    if (m_reparando) return;
    const int n = m_resultado.Reparaveis();
    // With nothing repairable, the message depends on whether any difference exists at all.
    // Differences that are all surplus files get the second text.
    if (n == 0) {
        Mensagens::Exibir(m_resultado.diferencas.isEmpty()
                              ? QStringLiteral("O arquivo confere com o servidor: nada a reparar.")
                              : QStringLiteral("Nada a reparar: os arquivos sobrando não são alterados."),
                          this);
        return;
    }
    if (!Mensagens::Pergunta(
            QStringLiteral("Gravar de novo %1 arquivo(s) com o conteúdo do servidor? Os arquivos "
                           "sobrando não serão alterados.")
                .arg(n),
            this))
        return;
    // From here until the worker answers, the actions are off, the grid link is inactive and the
    // totals line shows the progress.
    m_reparando = true;
    actReparar->setEnabled(false);
    actExportar->setEnabled(false);
    m_link->SetAtivo(false);
    ui->lblTotais->setText(QStringLiteral("Reparando %1 arquivo(s)...").arg(n));
    // The worker gets its own copies of the result, CNPJ and period, plus the connection pointer
    // as it is now, and it does not read the screen's members.
    TConexao *vpCon = vgConexao;
    const TResultadoConferencia vpResultado = m_resultado;
    const QString vpCnpj = m_cnpj, vpCompetencia = m_competencia;
    IniciarTrabalho(vfThread, [this, vpCon, vpResultado, vpCnpj, vpCompetencia] {
        TResultadoConferencia feito = vpResultado;
        TResultadoConferencia novo;
        // Without a connection nothing is repaired or checked, and ok stays false.
        bool ok = vpCon != nullptr;
        if (ok) {
            TConferenciaArquivo conferencia(*vpCon);
            // Reparar fills feito, whose gravados list and mensagem are shown afterwards. The new
            // check runs only after a successful repair.
            ok = conferencia.Reparar(feito);
            // What is left after the repair, as a new check sees it.
            if (ok) novo = conferencia.ConferirClienteEscolhido(vpCnpj, vpCompetencia);
        }
        Sincronizar(this, [this, ok, feito, novo] {
            // The flag is cleared before the cancel check, so a cancelled run does not leave it
            // set.
            m_reparando = false;
            // The screen is closing, so nothing on it is touched.
            if (TrabalhoCancelado()) return;
            QString texto = QStringLiteral("%1 arquivo(s) gravado(s):").arg(feito.gravados.size());
            const QString raiz = QDir::fromNativeSeparators(vgConfig.pathArq) + QLatin1Char('/');
            // At most 20 written paths are listed, each with the root's length cut from its start.
            // With 25 files, 20 lines follow and then "e mais 5.".
            for (qsizetype i = 0; i < feito.gravados.size() && i < 20; ++i)
                texto += QLatin1Char('\n') +
                         QDir::toNativeSeparators(QString(feito.gravados[i]).remove(0, raiz.size()));
            if (feito.gravados.size() > 20)
                texto += QStringLiteral("\ne mais %1.").arg(feito.gravados.size() - 20);
            // On any failure m_resultado is kept: mostrar redraws the old list and turns the
            // actions back on. The reason comes from the repair when it failed, else from the new
            // check.
            if (!ok || novo.erro || novo.recusado) {
                mostrar();
                Mensagens::Exibir(texto + QStringLiteral("\n\nNão foi possível concluir o reparo: ") +
                                      (!ok ? feito.mensagem : novo.mensagem),
                                  this);
            } else {
                // On success the new check replaces the result, so the list shows only what is
                // still different.
                m_resultado = novo;
                mostrar();
                Mensagens::Exibir(texto, this);
            }
            // Emitted on both outcomes, but not after a cancel.
            emit reparoConcluido();
        });
    });
}
