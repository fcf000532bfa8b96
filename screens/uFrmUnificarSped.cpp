#include "uFrmUnificarSped.h"

#include "ui_uFrmUnificarSped.h"

#include "platform/uMensagens.h"
#include "sped/uSpedUnificacao.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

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
    connect(ui->btnMatriz, &QPushButton::clicked, this, &TfrmUnificarSped::btnMatrizClick);
    connect(ui->btnFiliais, &QPushButton::clicked, this, &TfrmUnificarSped::btnFiliaisClick);
    connect(ui->btnSped, &QPushButton::clicked, this, &TfrmUnificarSped::btnSpedClick);
    FormShow();
}

TfrmUnificarSped::~TfrmUnificarSped() = default;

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
    CentralizarEspera();
}

void TfrmUnificarSped::CentralizarEspera()
{
    ui->rctWait->move((width() - ui->rctWait->width()) / 2, (height() - ui->rctWait->height()) / 2);
}

void TfrmUnificarSped::FormShow()
{
    ui->rctWait->hide();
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
    if (exibir) {
        CentralizarEspera();
        ui->rctWait->raise();
        ui->rctWait->show();
        repaint();
    } else {
        ui->rctWait->hide();
    }
}

void TfrmUnificarSped::btnSpedClick()
{
    if (ui->edtArquivo->text().isEmpty() || vfCaminhosFiliais.isEmpty()) return;
    ExibirEspera(true);

    Sped::TLinhasSped saida;
    QString erro;
    if (!Sped::UnificarArquivos(ui->edtArquivo->text(), vfCaminhosFiliais, saida, &erro)) {
        ExibirEspera(false);
        Mensagens::Exibir(erro, this);
        return;
    }
    const QString destino =
        EscolherArquivo(TDialogoArquivo::Salvar, QStringLiteral("Salvar arquivo Unificado"),
                        QStringLiteral("SPED Unificado.txt"));
    if (destino.isEmpty()) {
        ExibirEspera(false); // cancelled: nothing written, the lists stay for another run
        return;
    }
    const bool gravado = Sped::GravarArquivo(saida, destino, &erro);
    ExibirEspera(false);
    if (!gravado) {
        Mensagens::Exibir(erro, this);
        return;
    }
    Mensagens::Exibir(QStringLiteral("Arquivo gerado com sucesso."), this);
    accept();
}

void AbrirUnificarSped(QWidget *pai)
{
    auto *tela = new TfrmUnificarSped(pai);
    tela->exec();
    delete tela;
}
