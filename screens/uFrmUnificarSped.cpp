#include "uFrmUnificarSped.h"

#include "ui_uFrmUnificarSped.h"

#include "platform/uMensagens.h"
#include "sped/uSpedUnificacao.h"
#include "uDialogosArquivo.h"
#include "uFuncTela.h"
#include "uTrabalho.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace
{

const QString mensagemDuplicado = QStringLiteral("Arquivo já está na lista!");

} // namespace

TfrmUnificarSped::TfrmUnificarSped(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmUnificarSped>())
{
    ui->setupUi(this);
    qobject_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    connect(ui->btnMatriz, &QPushButton::clicked, this, &TfrmUnificarSped::btnMatrizClick);
    connect(ui->btnFiliais, &QPushButton::clicked, this, &TfrmUnificarSped::btnFiliaisClick);
    connect(ui->btnSped, &QPushButton::clicked, this, &TfrmUnificarSped::btnSpedClick);
    // A path typed into the box counts as a chosen one once the box is left (or Enter).
    connect(ui->edtArquivo, &QLineEdit::editingFinished, this, [this] {
        const QString caminho = ui->edtArquivo->text().trimmed();
        if (!caminho.isEmpty() && caminho != m_caminhoMatriz && !Unificando()) DefinirMatriz(caminho);
    });
    // A branch added by mistake goes with Delete or the list's context menu.
    auto *remover = new QAction(QStringLiteral("Remover filial"), ui->memoFiliais);
    remover->setObjectName(QStringLiteral("actRemoverFilial"));
    remover->setShortcut(QKeySequence::Delete);
    remover->setShortcutContext(Qt::WidgetShortcut);
    ui->memoFiliais->addAction(remover);
    connect(remover, &QAction::triggered, this, [this] { RemoverFilial(ui->memoFiliais->currentRow()); });
    FormShow();
}

TfrmUnificarSped::~TfrmUnificarSped()
{
    // Freed without being closed: the worker still uses the screen's controls at its end.
    m_fechando = true;
    AguardarTrabalho(vfThread);
    // The dialog's own destructor hides it after our members are gone, and the box losing its
    // focus then finishes its editing: that must no longer reach the freed form.
    disconnect(ui->edtArquivo, nullptr, this, nullptr);
}

bool TfrmUnificarSped::Unificando() const
{
    return vfThread && !vfThread->isFinished();
}

void TfrmUnificarSped::done(int r)
{
    if (!m_ultimoPasso) {
        m_fechando = true;
        AguardarTrabalho(vfThread);
        m_fechando = false;
        if (m_gravado) r = QDialog::Accepted;
    }
    QDialog::done(r);
}

void TfrmUnificarSped::showEvent(QShowEvent *evento)
{
    QDialog::showEvent(evento);
    FormShow();
}

void TfrmUnificarSped::resizeEvent(QResizeEvent *evento)
{
    QDialog::resizeEvent(evento);
    if (ui->rctWait->isVisible()) ExibePainel(this, ui->rctWait, true); // centred again
}

void TfrmUnificarSped::FormShow()
{
    if (!Unificando()) ExibePainel(this, ui->rctWait, false);
    ui->memoFiliaisHide->hide();
    ui->memoFiliaisHide->setEnabled(false);
}

// The dialogs start in the head office's folder: without a name, a file to open; with one, the
// merged file to save under that name.
QString TfrmUnificarSped::EscolherArquivo(const QString &nomeSugerido)
{
    const QString pasta =
        ui->edtArquivo->text().isEmpty() ? QString() : QFileInfo(ui->edtArquivo->text()).path();
    const QString filtro = QStringLiteral("*.*");
    if (!nomeSugerido.isEmpty())
        return DialogosArquivo::SalvarArquivo(this, QStringLiteral("Salvar arquivo Unificado"),
                                              QDir(pasta).filePath(nomeSugerido), filtro);
    return DialogosArquivo::AbrirArquivo(this, QStringLiteral("Abrir Arquivo"), pasta, filtro);
}

// Company, period and identification of a chosen file; false (after saying why) when it cannot be
// read or is no SPED Contribuições file.
bool TfrmUnificarSped::Identificar(const QString &caminho, Sped::TCabecalhoSped *cabecalho)
{
    QString erro;
    if (!Sped::LerCabecalho(caminho, cabecalho, &erro)) {
        Mensagens::Exibir(erro, this);
        return false;
    }
    return true;
}

bool TfrmUnificarSped::DefinirMatriz(const QString &caminho)
{
    Sped::TCabecalhoSped cab;
    bool ok = Identificar(caminho, &cab);
    // The branches already listed stay in the merge, so they still count as chosen: the same
    // establishment must not come in twice, and they must stay of the same company and period.
    if (ok && m_identFiliais.contains(cab.identificacao)) {
        Mensagens::Exibir(mensagemDuplicado, this);
        ok = false;
    }
    for (qsizetype i = 0; ok && i < m_cabFiliais.size(); ++i) {
        QString erro;
        if (!Sped::VerificarFilial(cab, m_cabFiliais[i], m_caminhosFiliais[i], &erro)) {
            Mensagens::Exibir(erro, this);
            ok = false;
        }
    }
    if (!ok) {
        // A typed path that is refused leaves no head office behind; a chosen one changes nothing.
        if (ui->edtArquivo->text().trimmed() == caminho) {
            m_caminhoMatriz.clear();
            lstAdicionados.clear();
            ui->lblIdentMatriz->setText(QStringLiteral("Identificação Matriz"));
        }
        return false;
    }
    ui->edtArquivo->setText(caminho);
    m_caminhoMatriz = caminho;
    m_cabMatriz = cab;
    lstAdicionados = QStringList{cab.identificacao} + m_identFiliais;
    ui->lblIdentMatriz->setText(cab.identificacao);
    return true;
}

void TfrmUnificarSped::btnMatrizClick()
{
    // Cancelled: the head office chosen before stays.
    const QString caminho = EscolherArquivo();
    if (caminho.isEmpty()) return;
    DefinirMatriz(caminho);
}

void TfrmUnificarSped::btnFiliaisClick()
{
    const QString digitado = ui->edtArquivo->text().trimmed();
    if (digitado.isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Escolha primeiro o arquivo da matriz."), this);
        return;
    }
    if (digitado != m_caminhoMatriz && !DefinirMatriz(digitado)) return;
    const QString caminho = EscolherArquivo();
    if (caminho.isEmpty()) return;
    Sped::TCabecalhoSped cab;
    if (!Identificar(caminho, &cab)) return;
    if (lstAdicionados.contains(cab.identificacao)) {
        Mensagens::Exibir(mensagemDuplicado, this);
        return;
    }
    QString erro;
    if (!Sped::VerificarFilial(m_cabMatriz, cab, caminho, &erro)) {
        Mensagens::Exibir(erro, this);
        return;
    }
    m_caminhosFiliais << caminho;
    m_identFiliais << cab.identificacao;
    m_cabFiliais << cab;
    lstAdicionados << cab.identificacao;
    AtualizarListas();
}

void TfrmUnificarSped::RemoverFilial(int linha)
{
    if (Unificando() || linha < 0 || linha >= m_caminhosFiliais.size()) return;
    lstAdicionados.removeOne(m_identFiliais[linha]);
    m_caminhosFiliais.removeAt(linha);
    m_identFiliais.removeAt(linha);
    m_cabFiliais.removeAt(linha);
    AtualizarListas();
    ui->memoFiliais->setCurrentRow(qMin(linha, int(m_identFiliais.size()) - 1));
}

void TfrmUnificarSped::AtualizarListas()
{
    ui->memoFiliais->clear();
    ui->memoFiliais->addItems(m_identFiliais);
    ui->memoFiliaisHide->setPlainText(m_caminhosFiliais.join(QLatin1Char('\n')));
}

void TfrmUnificarSped::ExibirEspera(bool exibir)
{
    ui->btnMatriz->setEnabled(!exibir);
    ui->btnFiliais->setEnabled(!exibir);
    ui->btnSped->setEnabled(!exibir);
    ui->edtArquivo->setReadOnly(exibir);
    ui->prgUnificacao->setValue(0);
    ExibePainel(this, ui->rctWait, exibir);
}

void TfrmUnificarSped::Progresso(qint64 feito, qint64 total)
{
    ui->prgUnificacao->setValue(total > 0 ? int(feito * 100 / total) : 0);
}

void TfrmUnificarSped::btnSpedClick()
{
    if (Unificando()) return;
    const QString digitado = ui->edtArquivo->text().trimmed();
    if (digitado.isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Escolha o arquivo da matriz."), this);
        return;
    }
    if (digitado != m_caminhoMatriz && !DefinirMatriz(digitado)) return;
    if (m_caminhosFiliais.isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Adicione ao menos um arquivo de filial."), this);
        return;
    }
    ExibirEspera(true);
    m_gravado = false;

    // A merge of hundreds of megabytes takes a while: it runs on the worker, which asks the UI
    // thread only for the destination and for the end, and posts its progress (a percentage,
    // only when it changes) without waiting.
    const QString vpMatriz = m_caminhoMatriz;
    const QStringList vpFiliais = m_caminhosFiliais;
    IniciarTrabalho(vfThread, [this, vpMatriz, vpFiliais] {
        int ultimo = -1;
        const Sped::TProgresso progresso = [this, &ultimo](qint64 feito, qint64 total) {
            const int pct = total > 0 ? int(feito * 100 / total) : 0;
            if (pct == ultimo) return;
            ultimo = pct;
            QMetaObject::invokeMethod(
                this, [this, feito, total] { Progresso(feito, total); }, Qt::QueuedConnection);
        };
        Sped::TLinhasSped saida;
        QString erro;
        if (!Sped::UnificarArquivos(vpMatriz, vpFiliais, saida, &erro, progresso)) {
            Sincronizar(this, [&] { FimUnificacao(m_fechando ? QString() : erro, false); });
            return;
        }
        QString destino;
        Sincronizar(this, [&] {
            // Closing the screen before the destination was chosen drops the merge.
            if (!m_fechando) destino = EscolherArquivo(QStringLiteral("SPED Unificado.txt"));
        });
        if (destino.isEmpty()) {
            // Cancelled: nothing written, the lists stay for another run.
            Sincronizar(this, [&] { FimUnificacao(QString(), false); });
            return;
        }
        ultimo = -1;
        // Once a destination is chosen the file is finished, even when the screen is closing.
        const bool gravado = Sped::GravarArquivo(saida, destino, &erro, progresso);
        Sincronizar(this, [&] {
            FimUnificacao(gravado ? QStringLiteral("Arquivo gerado com sucesso.") : erro, gravado);
        });
    });
}

void TfrmUnificarSped::FimUnificacao(const QString &mensagem, bool gravado)
{
    ExibirEspera(false);
    m_gravado = gravado;
    if (!mensagem.isEmpty()) Mensagens::Exibir(mensagem, this);
    if (gravado && !m_fechando) {
        m_ultimoPasso = true;
        accept();
        m_ultimoPasso = false;
    }
}

void AbrirUnificarSped(QWidget *pai)
{
    auto *tela = new TfrmUnificarSped(pai);
    tela->exec();
    delete tela;
}
