/*
 * Defines the session globals and the stopwatch. InicializarSessao creates each heap record only
 * once and on later calls resets its contents, so pointers taken from these globals stay valid
 * across resets.
 */
#include "uGlobal.h"

#include "platform/uImplantacao.h"

TConfig vgConfig;
TContadores *vgContador = nullptr;
TUsuarios *vgUsuario = nullptr;
TConexao *vgConexao = nullptr;
TCronometro *vgCronometro = nullptr;
TVersaoSistema vgVersao;
TDataSet *vgMonofasicos = nullptr;

void TCronometro::Reset()
{
    m_acumulado = 0;
    m_rodando = false;
    m_relogio.invalidate();
}

void TCronometro::Start()
{
    if (m_rodando)
        return;
    m_relogio.start();
    m_rodando = true;
}

void TCronometro::Stop()
{
    if (!m_rodando)
        return;
    // Stop adds the running span to the total, and Start while running is ignored. Running 2 s,
    // stopping, then running 1 s more gives 3000.
    m_acumulado += m_relogio.elapsed();
    m_rodando = false;
}

qint64 TCronometro::ElapsedMilliseconds() const
{
    return m_acumulado + (m_rodando ? m_relogio.elapsed() : 0);
}

void InicializarSessao()
{
    // The records live until the process ends; a reset only clears them.
    if (!vgContador)
        vgContador = new TContadores;
    *vgContador = TContadores();
    vgContador->Analise_sem_cliente = QStringLiteral("N");

    if (!vgUsuario)
        vgUsuario = new TUsuarios;
    *vgUsuario = TUsuarios();

    vgConfig = TConfig();
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    // This reads the deployment settings, so they must be loaded before this call.
    vgConfig.pathServidor = Implantacao().servidorHost;

    if (!vgCronometro)
        vgCronometro = new TCronometro;
    vgCronometro->Reset();

    vgVersao.versao = 1;
    vgVersao.subversao = 0;
    vgVersao.data = QStringLiteral("06/12/2023");

    if (!vgMonofasicos)
        vgMonofasicos = new TDataSet;
    // The monofásicos dataset is rebuilt with one field, ncm, of size 20.
    vgMonofasicos->ClearFields();
    vgMonofasicos->AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
    vgMonofasicos->CreateDataSet();
}
