/*
 * Holds the session's global state and its reset. InicializarSessao rebuilds vgConfig, resets the
 * stopwatch, sets the version and recreates vgMonofasicos with its single ncm field, then calls,
 * in registration order, each reset that other layers registered through RegistrarInicioSessao.
 * TCronometro adds up running time across Start/Stop pairs.
 */
#include "uGlobal.h"

#include "platform/uImplantacao.h"

#include <QDir>
#include <QFile>
#include <QList>

TConfig vgConfig;
TConexao *vgConexao = nullptr;
TCronometro *vgCronometro = nullptr;
TVersaoSistema vgVersao;
TDataSet *vgMonofasicos = nullptr;

namespace
{
// Built on first call, so a registration made before any reset still finds the list.
QList<void (*)()> &reinicios()
{
    static QList<void (*)()> lista;
    return lista;
}
} // namespace

void TCronometro::Reset()
{
    m_acumulado = 0;
    m_rodando = false;
    m_relogio.invalidate();
}

void TCronometro::Start()
{
    // A second Start while running is ignored, so the running interval is not restarted and lost.
    if (m_rodando) return;
    m_relogio.start();
    m_rodando = true;
}

void TCronometro::Stop()
{
    if (!m_rodando) return;
    m_acumulado += m_relogio.elapsed();
    m_rodando = false;
}

qint64 TCronometro::ElapsedMilliseconds() const
{
    // For example, 1500 ms accumulated plus 200 ms of the current run gives 1700.
    return m_acumulado + (m_rodando ? m_relogio.elapsed() : 0);
}

void InicializarSessao()
{
    vgConfig = TConfig();
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    vgConfig.pathServidor = Implantacao().servidorHost;

    if (!vgCronometro) vgCronometro = new TCronometro;
    vgCronometro->Reset();

    vgVersao.versao = 1;
    vgVersao.subversao = 0;
    vgVersao.data = QStringLiteral("06/12/2023");

    if (!vgMonofasicos) vgMonofasicos = new TDataSet;
    vgMonofasicos->ClearFields();
    vgMonofasicos->AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
    vgMonofasicos->CreateDataSet();

    for (void (*reiniciar)() : reinicios())
        reiniciar();
}

void RegistrarInicioSessao(void (*reiniciar)())
{
    // A duplicate registration is ignored, so each reset runs once per InicializarSessao.
    if (!reinicios().contains(reiniciar)) reinicios().append(reiniciar);
}

QString FormataTempo(qint32 milissegundos)
{
    // Each part is taken as a 16-bit unsigned value, as the stored texts always were.
    const quint16 horas = quint16(milissegundos / 3600000);
    // For example, 3723004 ms gives 1 hour, 2 minutes, 3 seconds and 4 thousandths: "01:02:03:04".
    const quint16 minutos = quint16((milissegundos % 3600000) / 60000);
    const quint16 segundos = quint16((milissegundos % 60000) / 1000);
    const quint16 milesimos = quint16(milissegundos % 1000);
    return QString::asprintf("%.2d:%.2d:%.2d:%.2d", int(horas), int(minutos), int(segundos), int(milesimos));
}

QString CaminhoBancoTemporario()
{
    return QDir::current().filePath(QStringLiteral("dados.db"));
}

void RemoverBancoTemporario()
{
    // A locked or protected file must not stop the program: the failure is swallowed.
    const QString caminho = CaminhoBancoTemporario();
    // The result of remove is not checked.
    if (QFile::exists(caminho)) QFile::remove(caminho);
}
