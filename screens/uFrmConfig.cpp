#include "uFrmConfig.h"

#include "uFuncTela.h"
#include "ui_uFrmConfig.h"

#include "platform/uMensagens.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uDialogosArquivo.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>

TfrmConfig::TfrmConfig(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmConfig>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmConfig"));

    actSalvar = NovaAcao(this, "actSalvar", Qt::Key_F10);
    connect(actSalvar, &QAction::triggered, this, &TfrmConfig::salvar);

    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actSair, &QAction::triggered, this, &QDialog::reject);

    connect(ui->rctConfirmar, &QPushButton::clicked, actSalvar, &QAction::trigger);
    connect(ui->rctOpenPathArq, &QPushButton::clicked, this, &TfrmConfig::escolherPasta);
}

TfrmConfig::~TfrmConfig() = default;

void TfrmConfig::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    try {
        LerConfig();
    } catch (const EErroConfig &e) {
        Mensagens::Exibir(e.Mensagem(), this);
    }
    ui->edtPathArq->setText(vgConfig.pathArq);
    // Unchecked only for an explicit "N": with no settings file yet the box starts checked.
    ui->chkLembrarLogin->setChecked(vgConfig.lembrarLogin != QLatin1String("N"));
    ui->edtPathArq->setFocus();
}

void TfrmConfig::escolherPasta()
{
    const QString pasta =
        DialogosArquivo::EscolherPasta(this, QStringLiteral("Selecione o diretório"), QDir::rootPath());
    if (!pasta.isEmpty()) ui->edtPathArq->setText(QDir::toNativeSeparators(pasta));
}

void TfrmConfig::salvar()
{
    const QString caminho = ui->edtPathArq->text().trimmed();
    if (caminho.isEmpty()) {
        Mensagens::Exibir(QStringLiteral("Insira o caminho para salvar os arquivos."), this);
        ui->edtPathArq->setFocus();
        return;
    }
    if (!QFileInfo(caminho).isDir()) {
        if (!Mensagens::Pergunta(QStringLiteral("Diretório não encontrado! Deseja criar agora?"), this)) {
            ui->edtPathArq->setFocus();
            return;
        }
        // The folder created is the one that will be saved (the trimmed text), with every level
        // missing above it. One that cannot be created is not saved: the next start would only
        // send the user back here.
        if (!QDir().mkpath(caminho) || !QFileInfo(caminho).isDir()) {
            Mensagens::Exibir(QStringLiteral("Diretório não pode ser criado, verifique!"), this);
            ui->edtPathArq->setFocus();
            return;
        }
    }

    TConfig cfg = vgConfig;
    cfg.pathArq = caminho;
    cfg.lembrarLogin = ui->chkLembrarLogin->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
    bool gravou = false;
    try {
        QString aviso;
        gravou = GravaConfig(cfg, &aviso);
        if (!aviso.isEmpty()) Mensagens::Exibir(aviso, this);
    } catch (const EErroConfig &e) {
        Mensagens::Exibir(e.Mensagem(), this);
    }
    // What was saved applies at once: the next save or batch writes into the new folder.
    if (gravou) {
        vgConfig.pathArq = QDir::cleanPath(caminho);
        vgConfig.lembrarLogin = cfg.lembrarLogin;
    }
    if (isModal())
        done(gravou ? QDialog::Accepted : QDialog::Rejected);
    else
        close();
}
