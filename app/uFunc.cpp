/*
 * Helpers shared by the screens: texts for document status codes, archive folder names, creation
 * of a client's folders under vgConfig.pathArq, elapsed-time text, overlay panels, grid sorting,
 * suspending actions, and reading and writing section Config of Config.ini. LerConfig fills
 * vgConfig, while GravaConfig writes a copy it is given, so the caller decides whether vgConfig
 * changes too. The password goes to the file through Crypt "C" and comes back through "D", and
 * only when lembrarLogin is "S". Both settings routines turn any std::exception into EErroConfig.
 */
#include "uFunc.h"

#include "db/uConexao.h"
#include "db/uLinkGrid.h"
#include "platform/uImplantacao.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QWidget>

QString DescricaoStatus(const QString &codigo)
{
    bool ok = false;
    // The code is trimmed first, so " 101 " gives "Cancelada". A whole number that is not listed,
    // such as 999, gives "Não definido" rather than throwing.
    const int valor = codigo.trimmed().toInt(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("'%1' não é um valor inteiro válido").arg(codigo).toStdString());
    switch (valor) {
    case 100:
        return QStringLiteral("Autorizada");
    case 101:
        return QStringLiteral("Cancelada");
    case 102:
        return QStringLiteral("Inutilizada");
    case 105:
        return QStringLiteral("Em processamento");
    case 110:
        return QStringLiteral("Uso Denegado");
    case 150:
        return QStringLiteral("Aut. fora do prazo");
    default:
        return QStringLiteral("Não definido");
    }
}

void FinalizaThread(QThread *&thread)
{
    if (!thread)
        return;
    // A worker that polls isInterruptionRequested stops its loop, and one running exec() leaves
    // it. wait() blocks until run() has returned, so delete never frees a running thread. The
    // pointer is cleared, so a second call does nothing.
    thread->requestInterruption();
    thread->quit(); // a thread running its own event loop leaves it
    thread->wait();
    delete thread;
    thread = nullptr;
}

QString PastaTipoDocumento(const QString &pTipo, const QString &pEmissao)
{
    // Origin "T" wins whatever the kind is. Kind 6 and any other code give an empty name.
    if (pEmissao == QLatin1String("T"))
        return QStringLiteral("TERCEIROS");
    if (pEmissao != QLatin1String("P"))
        return QString();
    if (pTipo == QLatin1String("1"))
        return QStringLiteral("NFE");
    if (pTipo == QLatin1String("2"))
        return QStringLiteral("NFCE");
    if (pTipo == QLatin1String("3"))
        return QStringLiteral("CTE");
    if (pTipo == QLatin1String("4"))
        return QStringLiteral("EVENTOS");
    if (pTipo == QLatin1String("5"))
        return QStringLiteral("COMPLAINCE");
    if (pTipo == QLatin1String("7"))
        return QStringLiteral("NFSE");
    return QString();
}

void CriaDiretorio(const QString &caminho)
{
    if (caminho.isEmpty() || QFileInfo(caminho).isDir())
        return;
    // mkdir creates only the last level, so the parent must already exist.
    QDir().mkdir(caminho); // one level only; a failure is not reported
}

void CriaPastasCliente(const QString &pasta)
{
    // These names are the ones PastaTipoDocumento returns, so each kind it maps has its folder.
    static const char *const kPastas[] = {"TERCEIROS", "NFE", "NFCE", "CTE", "EVENTOS", "COMPLAINCE", "NFSE"};
    const QString cliente = vgConfig.pathArq + QDir::separator() + pasta;
    if (!QFileInfo(cliente).isDir() && !QDir().mkdir(cliente))
        return; // missing archive root (or no permission): nothing is created
    // Kind folders that already exist fail mkdir quietly, so a repeated call only adds the missing
    // ones.
    for (const char *nome : kPastas)
        QDir().mkdir(cliente + QDir::separator() + QLatin1String(nome));
}

QString Crypt(const QString &Action, const QString &Src) { return TConexao::Crypt(Action, Src); }

QString FormataTempo(qint32 milissegundos)
{
    // Each part is taken as a 16-bit unsigned value, as the stored texts always were.
    const quint16 horas = quint16(milissegundos / 3600000);
    // Example: 3723456 ms gives 1 hour, 123456 ms left, so 2 minutes, then 3 seconds and 456,
    // which makes "01:02:03:456". %.2d pads to at least two digits and never cuts, so milliseconds
    // show three digits.
    const quint16 minutos = quint16((milissegundos % 3600000) / 60000);
    const quint16 segundos = quint16((milissegundos % 60000) / 1000);
    const quint16 milesimos = quint16(milissegundos % 1000);
    return QString::asprintf("%.2d:%.2d:%.2d:%.2d", int(horas), int(minutos), int(segundos), int(milesimos));
}

void ExibePainel(QWidget *form, QWidget *painel, bool exibir)
{
    if (!painel)
        return;
    // findChildren searches recursively by default, so animations of nested widgets are started
    // and stopped too.
    const auto animacoes = painel->findChildren<QAbstractAnimation *>();
    if (exibir) {
        painel->setVisible(true);
        if (QWidget *pai = painel->parentWidget())
            painel->move((pai->width() - painel->width()) / 2, (pai->height() - painel->height()) / 2);
        for (QAbstractAnimation *a : animacoes)
            if (a->state() != QAbstractAnimation::Running)
                a->start();
        painel->raise();
    } else {
        painel->setVisible(false);
        // A hidden panel is parked 100 px past the form's right edge, keeping its y. With no form
        // it goes to x = 100.
        painel->move((form ? form->width() : 0) + 100, painel->y());
        for (QAbstractAnimation *a : animacoes)
            a->stop();
    }
}

void OrdenaGrid(TLinkGrid *link, int coluna)
{
    if (!link || !link->DataSet() || coluna < 0 || coluna >= link->Colunas().size())
        return;
    TDataSet *ds = link->DataSet();
    if (!ds->Active() || ds->RecordCount() == 0)
        return;
    const QString campo = link->Colunas().at(coluna).campo.trimmed();
    if (campo.isEmpty())
        return;
    const QList<TCampoIndice> atual = ds->Index();
    bool descendente = false;
    // The order only reverses when the current index is exactly this one field, compared
    // case-insensitively. A new column or a multi-field index starts ascending, so clicks go
    // ascending, descending, ascending.
    if (atual.size() == 1 && atual.first().campo.compare(campo, Qt::CaseInsensitive) == 0)
        descendente = !atual.first().descendente; // the same column again: reverse the order
    ds->SetIndex({TCampoIndice{campo, descendente}});
    // The cursor ends on the first row of the new order.
    ds->Last();
    ds->First();
}

void HabilitaAcoes(const QList<QAction *> &acoes, bool habilitar, int modo)
{
    static const char *const kSuspensa = "zuvoSuspensa";
    static const char *const kHabilitadaAntes = "zuvoHabilitadaAntes";
    if (modo == 0) {
        for (QAction *a : acoes)
            if (a)
                a->setEnabled(habilitar);
    } else if (modo == 1) {
        for (QAction *a : acoes) {
            if (!a)
                continue;
            // The suspended flag and the earlier enabled state are kept as dynamic properties on
            // each action. Suspending twice keeps the first saved state, and resuming an action
            // that is not suspended leaves it alone. An action that was disabled before the
            // suspend stays disabled after the resume.
            const bool suspensa = a->property(kSuspensa).toBool();
            if (!habilitar && !suspensa) {
                a->setProperty(kHabilitadaAntes, a->isEnabled());
                a->setProperty(kSuspensa, true);
                a->setEnabled(false);
            } else if (habilitar && suspensa) {
                a->setProperty(kSuspensa, false);
                a->setEnabled(a->property(kHabilitadaAntes).toBool());
            }
        }
    }
}

QString MaiusculaAcentos(const QString &texto)
{
    static const QString acentuadas = QStringLiteral("áâãçéêíóôõú");
    QString r = texto;
    for (QChar &c : r) {
        const char16_t u = c.unicode();
        // Latin-1 lower-case letters, accented or not, sit 32 code points above their capitals (á
        // U+00E1 becomes Á U+00C1). Letters not listed, such as à or ü, stay as they are.
        if ((u >= u'a' && u <= u'z') || acentuadas.contains(c))
            c = QChar(char16_t(u - 32));
    }
    return r;
}

// ---- settings file --------------------------------------------------------------------------------

QString ArquivoConfig() { return QDir(PastaPrograma()).filePath(QStringLiteral("Config.ini")); }

void LerConfig()
{
    const QString arquivo = ArquivoConfig();
    // With no file, vgConfig keeps its current values and no error is raised.
    if (!QFileInfo::exists(arquivo))
        return;
    try {
        QSettings ini(arquivo, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw std::runtime_error(QStringLiteral("Não foi possível ler %1").arg(arquivo).toStdString());
        ini.beginGroup(QStringLiteral("Config"));
        vgConfig.pathArq = ini.value(QStringLiteral("pathArq"), QString()).toString();
        vgConfig.lembrarLogin = ini.value(QStringLiteral("lembrarLogin"), QStringLiteral("N")).toString();
        // When the flag is not "S", vgConfig.user and senha keep whatever they held.
        if (vgConfig.lembrarLogin == QLatin1String("S")) {
            vgConfig.user = ini.value(QStringLiteral("user"), QString()).toString();
            vgConfig.senha = Crypt(QStringLiteral("D"), ini.value(QStringLiteral("senha"), QString()).toString());
        }
        ini.endGroup();
    } catch (const std::exception &e) {
        throw EErroConfig(QStringLiteral("Erro ao ler arquivo de configuração. ") + QString::fromUtf8(e.what()));
    }
}

bool GravaConfig(TConfig cfg)
{
    // Dropping one trailing separator; a bare root ("/") stays as it is.
    if (cfg.pathArq.size() > 1 && (cfg.pathArq.endsWith(QLatin1Char('/')) || cfg.pathArq.endsWith(QDir::separator())))
        cfg.pathArq.chop(1);
    try {
        QSettings ini(ArquivoConfig(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Config"));
        ini.setValue(QStringLiteral("pathArq"), cfg.pathArq);
        ini.setValue(QStringLiteral("lembrarLogin"), cfg.lembrarLogin);
        if (cfg.lembrarLogin == QLatin1String("S")) {
            ini.setValue(QStringLiteral("user"), cfg.user);
            ini.setValue(QStringLiteral("senha"), Crypt(QStringLiteral("C"), cfg.senha));
        } else {
            // Without "S", the stored user and password are blanked so none stay in the file.
            ini.setValue(QStringLiteral("user"), QString());
            ini.setValue(QStringLiteral("senha"), QString());
        }
        ini.endGroup();
        // sync() runs before status() so that a failed write is reported here.
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw std::runtime_error(
                QStringLiteral("Não foi possível gravar %1").arg(ArquivoConfig()).toStdString());
    } catch (const std::exception &e) {
        throw EErroConfig(QStringLiteral("Erro ao gravar arquivo de configuração. ") + QString::fromUtf8(e.what()));
    }
    // Failures never reach this line, since they throw, so the result is always true.
    return true;
}
