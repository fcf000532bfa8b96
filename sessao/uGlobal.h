#pragma once
// Session state shared by every screen for the length of one run. The logged-in accountant and
// staff user (vgContador, vgUsuario) are records of the repository: repository/uContadores.h and
// repository/uUsuarios.h.
#include "db/uDataSet.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>

class TConexao;

enum class TTipoAcesso : std::uint8_t { tpContador = 0, tpUsuario = 1, tpAnaliseArq = 2 };

struct TConfig {
    QString pathArq;      // archive root, no trailing separator once saved
    QString lembrarLogin; // "S" or "N"
    QString user;
    QString senha; // plain text in memory only
    QString pathServidor;
    TTipoAcesso tipoAcesso = TTipoAcesso::tpContador;
};

struct TVersaoSistema {
    std::int32_t versao = 0;
    std::int32_t subversao = 0;
    QString data;
};

// Stopwatch for long operations (shown through FormataTempo).
class TCronometro
{
public:
    void Reset();
    void Start();
    void Stop();
    bool IsRunning() const { return m_rodando; }
    qint64 ElapsedMilliseconds() const;

private:
    QElapsedTimer m_relogio;
    qint64 m_acumulado = 0;
    bool m_rodando = false;
};

extern TConfig vgConfig;
extern TConexao *vgConexao;
extern TCronometro *vgCronometro;
extern TVersaoSistema vgVersao;
extern TDataSet *vgMonofasicos;

// Puts the session state back to how it is at process start (the program does it once; tests
// use it between cases). State that other layers keep for the session (the logged-in records)
// registers its own reset with RegistrarInicioSessao, and is reset here too.
void InicializarSessao();
void RegistrarInicioSessao(void (*reiniciar)());

// "hh:mm:ss:zz" from milliseconds (the stopwatch's text).
QString FormataTempo(qint32 milissegundos);

// The scratch analysis store dados.db in the working directory, and its removal at the start and
// end of a run (any failure is ignored).
QString CaminhoBancoTemporario();
void RemoverBancoTemporario();
