#include "uFrmClientesPesq.h"

#include "uLinkGridTela.h"
#include "uTrabalho.h"
#include "ui_uFrmClientesPesq.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLinkGrid.h"
#include "platform/uGerenciadorArquivos.h"
#include "repository/uArquivoLocal.h"
#include "repository/uContadores.h"
#include "sessao/uGlobal.h"
#include "uFuncTela.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QThread>
#include <QVBoxLayout>

namespace
{
// The CNPJ column shows the number as people write it; the list keeps the digits (pickers and
// the archive folder read them).
class TDelegateCnpj : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &valor, const QLocale &) const override
    {
        return FormataCpfCnpj(valor.toString());
    }
};

} // namespace

TfrmClientesPesq::TfrmClientesPesq(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmClientesPesq>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmClientesPesq"));

    vfCdsPesquisa = new TDataSet(this);
    vfLinkGridPesq = new TLinkGrid(vfCdsPesquisa,
                                   {{QStringLiteral("id"), QStringLiteral("ID"), 60},
                                    {QStringLiteral("razao"), QStringLiteral("Razão"), 260},
                                    {QStringLiteral("fantasia"), QStringLiteral("Nome Fantasia"), 200},
                                    {QStringLiteral("cnpj"), QStringLiteral("CNPJ"), 130}},
                                   this);
    vfLinkGridPesq->setObjectName(QStringLiteral("LinkGridPesqCli"));
    AnexarGrid(vfLinkGridPesq, ui->grdPesq);
    LigarOrdenacao(ui->grdPesq, vfLinkGridPesq);
    LigarEscolha(ui->grdPesq, vfLinkGridPesq, this);
    LigarMaiusculas(ui->edtPesquisa);
    LigarCaixaDePesquisa(ui->edtPesquisa, ui->grdPesq, vfLinkGridPesq, this, &m_pesquisada,
                         [this] { Pesquisar(); });
    ui->grdPesq->setItemDelegateForColumn(vfLinkGridPesq->ColunaDoCampo(QStringLiteral("cnpj")),
                                          new TDelegateCnpj(ui->grdPesq));

    static_cast<QVBoxLayout *>(ui->rctWait->layout())
        ->insertWidget(0, new TGiroEspera(ui->rctWait), 0, Qt::AlignHCenter);
    ui->rctWait->adjustSize();

    actLocalArq = NovaAcao(this, "actLocalArq", Qt::Key_F4);
    connect(actLocalArq, &QAction::triggered, this, &TfrmClientesPesq::abrirLocalArquivos);

    actSair = NovaAcao(this, "actSair", Qt::Key_Escape);
    connect(actSair, &QAction::triggered, this, &QDialog::reject);

    connect(ui->rctConsultar, &QPushButton::clicked, actLocalArq, &QAction::trigger);
    ExibePainel(this, ui->rctWait, false);
}

TfrmClientesPesq::~TfrmClientesPesq()
{
    AguardarTrabalho(vfThread);
}

void TfrmClientesPesq::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || m_mostrada) return;
    m_mostrada = true;
    // Only the first search shows the wait panel; those started by Enter run without it.
    ExibePainel(this, ui->rctWait, true);
    Pesquisar();
}

void TfrmClientesPesq::done(int r)
{
    // Closing does not wait for a slow server: the search is cancelled there.
    if (vfThread) {
        ExibePainel(this, ui->rctWait, true);
        CancelarTrabalho(vfThread);
        ExibePainel(this, ui->rctWait, false);
    }
    QDialog::done(r);
}

bool TfrmClientesPesq::Pesquisando() const
{
    return vfThread && !vfThread->isFinished();
}

void TfrmClientesPesq::Pesquisar()
{
    AguardarTrabalho(vfThread);
    HabilitaAcoes({actLocalArq}, false, 1);
    vfLinkGridPesq->SetAtivo(false);

    const QString vpCnpjContador = vgContador ? vgContador->Cnpj : QString();
    const QString vpPesquisa = ui->edtPesquisa->text().trimmed();
    m_pesquisada = vpPesquisa;
    TConexao *vpCon = vgConexao;
    IniciarTrabalho(vfThread, [this, vpCnpjContador, vpPesquisa, vpCon] {
        const bool ok = vfCtrClientes.BuscarListaClientes(vpCnpjContador, vpPesquisa, *vfCdsPesquisa, vpCon);
        const QString motivo = ok || !vpCon ? QString() : vpCon->Msg;
        Sincronizar(this, [this, ok, motivo] {
            // An unreachable server is not "no clients": the list is emptied and it is said.
            if (!ok && vfCdsPesquisa->Active()) vfCdsPesquisa->EmptyDataSet();
            if (!ok)
                AvisarFalhaServidor(this, QStringLiteral("Não foi possível consultar os clientes."), motivo);
            fimPesquisa();
        });
    });
}

void TfrmClientesPesq::fimPesquisa()
{
    vfLinkGridPesq->SetAtivo(true);
    if (vfLinkGridPesq->rowCount() > 0) ui->grdPesq->setCurrentIndex(vfLinkGridPesq->index(0, 0));
    ExibePainel(this, ui->rctWait, false);
    HabilitaAcoes({actLocalArq}, true, 1);
    // The box keeps the focus: another search is typed and run with Enter, which in the list
    // would choose the row and close the picker. Down goes to the list.
    ui->edtPesquisa->setFocus();
    emit pesquisaConcluida();
}

bool TfrmClientesPesq::linhaAtual() const
{
    if (!vfLinkGridPesq->Ativo() || !vfCdsPesquisa->Active() || vfCdsPesquisa->IsEmpty()) return false;
    const int linha = ui->grdPesq->currentIndex().row();
    vfCdsPesquisa->MoveTo(linha >= 0 ? linha : 0);
    return true;
}

QString TfrmClientesPesq::Escolhido(const QString &campo) const
{
    if (!linhaAtual()) return QString();
    return vfCdsPesquisa->FieldByName(campo).AsString();
}

void TfrmClientesPesq::abrirLocalArquivos()
{
    const QString cnpj = Escolhido(QStringLiteral("cnpj"));
    // The CNPJ names a folder under the archive: letters and digits only, so that no stored value
    // can lead outside it.
    static const QRegularExpression soLetrasDigitos(QStringLiteral("^[A-Za-z0-9]+$"));
    if (!soLetrasDigitos.match(cnpj).hasMatch()) return;
    const QString pasta = vgConfig.pathArq + QDir::separator() + cnpj;
    CriaPastasCliente(cnpj);
    if (QFileInfo(pasta).isDir()) AbrirOuDizerOnde(this, pasta);
}

void AbrirClientesPesq(QWidget *dono)
{
    TfrmClientesPesq tela(dono);
    tela.exec();
}
