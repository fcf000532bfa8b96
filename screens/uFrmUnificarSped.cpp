#include "uFrmUnificarSped.h"

#include "ui_uFrmUnificarSped.h"

#include "platform/uMensagens.h"
#include "sped/uSpedUnificacao.h"
#include "uFuncTela.h"
#include "uTrabalho.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace
{

const QString mensagemDuplicado = QStringLiteral("Arquivo já esta na lista!");

TfrmUnificarSped::TSeletorArquivo &Seletor()
{
    static TfrmUnificarSped::TSeletorArquivo seletor;
    return seletor;
}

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
    FormShow();
}

TfrmUnificarSped::~TfrmUnificarSped()
{
    // Freed without being closed: the worker still uses the screen's controls at its end.
    vfFechando = true;
    AguardarTrabalho(vfThread);
}

bool TfrmUnificarSped::Unificando() const
{
    return vfThread && !vfThread->isFinished();
}

void TfrmUnificarSped::done(int r)
{
    if (!vfUltimoPasso) {
        vfFechando = true;
        AguardarTrabalho(vfThread);
        vfFechando = false;
        if (vfGravado) r = QDialog::Accepted;
    }
    QDialog::done(r);
}

void TfrmUnificarSped::DefinirSeletorArquivo(TSeletorArquivo seletor)
{
    Seletor() = std::move(seletor);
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

QString TfrmUnificarSped::EscolherArquivo(TDialogoArquivo tipo, const QString &titulo,
                                          const QString &nomeSugerido)
{
    if (Seletor()) return Seletor()(this, tipo, titulo, nomeSugerido);
    const QFileDialog::Options opcoes = QFileDialog::DontUseNativeDialog;
    const QString pasta =
        ui->edtArquivo->text().isEmpty() ? QString() : QFileInfo(ui->edtArquivo->text()).path();
    if (tipo == TDialogoArquivo::Salvar)
        return QFileDialog::getSaveFileName(this, titulo, QDir(pasta).filePath(nomeSugerido),
                                            QStringLiteral("*.*"), nullptr, opcoes);
    return QFileDialog::getOpenFileName(this, titulo, pasta, QStringLiteral("*.*"), nullptr, opcoes);
}

// Identification of a chosen file; false (after saying why) when it cannot be read.
bool TfrmUnificarSped::Identificar(const QString &caminho, QString *identificacao)
{
    QString erro;
    if (!Sped::LerIdentificacao(caminho, identificacao, &erro)) {
        Mensagens::Exibir(erro, this);
        return false;
    }
    return true;
}

void TfrmUnificarSped::btnMatrizClick()
{
    lstAdicionados.clear();
    const QString caminho =
        EscolherArquivo(TDialogoArquivo::Abrir, QStringLiteral("Abrir Arquivo"), QString());
    if (caminho.isEmpty()) return;
    QString identificacao;
    if (!Identificar(caminho, &identificacao) || identificacao.isEmpty()) return;
    // The branches already listed stay in the merge, so they still count as chosen: the
    // same establishment must not come in twice.
    if (vfIdentFiliais.contains(identificacao)) {
        Mensagens::Exibir(mensagemDuplicado, this);
        return;
    }
    ui->edtArquivo->setText(caminho);
    lstAdicionados = QStringList{identificacao} + vfIdentFiliais;
    ui->lblIdentMatriz->setText(identificacao);
}

void TfrmUnificarSped::btnFiliaisClick()
{
    const QString caminho =
        EscolherArquivo(TDialogoArquivo::Abrir, QStringLiteral("Abrir Arquivo"), QString());
    if (caminho.isEmpty()) return;
    QString identificacao;
    if (!Identificar(caminho, &identificacao) || identificacao.isEmpty()) return;
    if (lstAdicionados.isEmpty()) return;
    if (lstAdicionados.contains(identificacao)) {
        Mensagens::Exibir(mensagemDuplicado, this);
        return;
    }
    vfCaminhosFiliais << caminho;
    vfIdentFiliais << identificacao;
    ui->memoFiliaisHide->appendPlainText(caminho);
    ui->memoFiliais->appendPlainText(identificacao);
    lstAdicionados << identificacao;
}

void TfrmUnificarSped::ExibirEspera(bool exibir)
{
    ui->btnMatriz->setEnabled(!exibir);
    ui->btnFiliais->setEnabled(!exibir);
    ui->btnSped->setEnabled(!exibir);
    ExibePainel(this, ui->rctWait, exibir);
}

void TfrmUnificarSped::btnSpedClick()
{
    if (ui->edtArquivo->text().isEmpty() || vfCaminhosFiliais.isEmpty() || Unificando()) return;
    ExibirEspera(true);
    vfGravado = false;

    // A merge of hundreds of megabytes takes a while: it runs on the worker, which asks the UI
    // thread only for the destination and for the end.
    const QString vpMatriz = ui->edtArquivo->text();
    const QStringList vpFiliais = vfCaminhosFiliais;
    IniciarTrabalho(vfThread, [this, vpMatriz, vpFiliais] {
        Sped::TLinhasSped saida;
        QString erro;
        if (!Sped::UnificarArquivos(vpMatriz, vpFiliais, saida, &erro)) {
            Sincronizar(this, [&] { FimUnificacao(vfFechando ? QString() : erro, false); });
            return;
        }
        QString destino;
        Sincronizar(this, [&] {
            // Closing the screen before the destination was chosen drops the merge.
            if (!vfFechando)
                destino = EscolherArquivo(TDialogoArquivo::Salvar, QStringLiteral("Salvar arquivo Unificado"),
                                          QStringLiteral("SPED Unificado.txt"));
        });
        if (destino.isEmpty()) {
            // Cancelled: nothing written, the lists stay for another run.
            Sincronizar(this, [&] { FimUnificacao(QString(), false); });
            return;
        }
        // Once a destination is chosen the file is finished, even when the screen is closing.
        const bool gravado = Sped::GravarArquivo(saida, destino, &erro);
        Sincronizar(this, [&] {
            FimUnificacao(gravado ? QStringLiteral("Arquivo gerado com sucesso.") : erro, gravado);
        });
    });
}

void TfrmUnificarSped::FimUnificacao(const QString &mensagem, bool gravado)
{
    ExibirEspera(false);
    vfGravado = gravado;
    if (!mensagem.isEmpty()) Mensagens::Exibir(mensagem, this);
    if (gravado && !vfFechando) {
        vfUltimoPasso = true;
        accept();
        vfUltimoPasso = false;
    }
}

void AbrirUnificarSped(QWidget *pai)
{
    auto *tela = new TfrmUnificarSped(pai);
    tela->exec();
    delete tela;
}
