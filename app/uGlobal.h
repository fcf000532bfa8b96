#pragma once
// Session state shared by every screen for the length of one run.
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

// One row of `contadores`; the logged-in accountant is vgContador.
class TContadores
{
public:
    QString Cnpj;
    QString Fantasia;
    std::int32_t Id = 0;
    QString Senha;
    QString Contato;
    QString Razao;
    QString ResetSenha;
    QString Analise_sem_cliente;
};

// One row of `usuarios`; the logged-in staff user is vgUsuario.
class TUsuarios
{
public:
    std::int32_t Id = 0;
    QString Nome;
    QString Senha;
    QString Gerente;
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
extern TContadores *vgContador;
extern TUsuarios *vgUsuario;
extern TConexao *vgConexao;
extern TCronometro *vgCronometro;
extern TVersaoSistema vgVersao;
extern TDataSet *vgMonofasicos;

// Puts the session state back to how it is at process start (the program does it once; tests
// use it between cases).
void InicializarSessao();
