#pragma once
// TConexao: the one connection wrapper of the system. It opens the repository server
// (PostgreSQL, directly or through the local encrypting tunnel) or the scratch SQLite file, runs
// every statement inside its explicit transaction, and turns every failure into a false result,
// a status text in Msg and, for unexpected errors, a report block in logErroConexao.txt.
// Built on it as free functions: SQL literals (uLiterais.h), statements from dataset records
// (uCopiaRegistro.h), and catalog queries and the backup (uCatalogo.h).
#include "uConn.h"
#include "uDataSet.h"
#include "uQuery.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class TConexao : public QObject
{
    Q_OBJECT
public:
    // Prepares the PostgreSQL settings (LerDadosConn("")); never fails outward.
    explicit TConexao(QObject *AOwner = nullptr);
    ~TConexao() override;

    // ---- settings (plain values, like the rest of the system's records) ----------------------
    QString HostNameZBD;   // local tunnel endpoint, "127.0.0.1"
    QString HostName;      // database server host
    QString HostNameSlave; // second server (settings file only)
    QString PortZBD;       // local tunnel port
    QString Port;          // database server port
    QString PortSlave;     // settings file only
    QString PortSlaveZBD;  // settings file only
    QString DBName;        // database name; for SQLite the full path of the file
    QString DriverId;      // "PG" or "SQLite"
    QString UserName;
    QString UserNameSlave; // settings file only
    QString Password;      // plain text in memory only
    QString PasswordSlave; // settings file only
    QString Schema;        // first schema of the session's search path (then public)
    QString SslModo;       // libpq sslmode ("disable"... "verify-full"); empty: the library's default
    QString SslRaiz;       // CA file that signs the server's certificate (sslrootcert); empty: none

    TConn *Conn = nullptr;       // owned
    TTransacao *Trans = nullptr; // owned, bound to Conn
    TDataSet *RetCDS = nullptr;  // owned (child of the wrapper); free for callers
    TQuery *RetQRY = nullptr;    // owned (child of the wrapper), bound to Conn and Trans; free for callers

    QString Msg;              // last progress or error text
    QString TipoCon;          // "DEFAULT", "ZEBEDEE" (tunnel) or "SQLite"
    QString Compartilhamento; // shared folder on the server host (settings file only)

    // ---- connection ----------------------------------------------------------------------------
    // "SQLite" for the scratch file dados.db in the working directory, anything else for the
    // server. With Config.ini in the program folder the server's built-in values (Implantacao())
    // are switched on; no key of the file is read.
    void LerDadosConn(const QString &pDriverID);
    // Rebuilds the driver parameter list from the settings above (the last step of LerDadosConn).
    void AtualizarParametros();
    bool Conectar();
    bool DesConectar();
    // Writes the settings to Config.ini in the program folder, owner-only, with the password keys
    // left empty.
    void GravaINI();
    void DefineSchemaPadrao();
    static bool PortTCP_IsOpen(quint16 dwPort, const QByteArray &ipAddressStr);

    // ---- statements ----------------------------------------------------------------------------
    // Rows into vpCDS, replacing its fields and rows.
    bool ExeSQLProvider(const QString &vpScript, TDataSet &vpCDS);
    // The same for one statement whose values $1, $2... go apart from its text (a password's
    // hash, say): they reach neither the server's statement log nor logErroConexao.txt.
    bool ExeSQLProvider(const QString &vpScript, const QStringList &vpParametros, TDataSet &vpCDS);
    // Write path: runs and commits; rows are dropped.
    bool ExeSQLQuery(const QString &vpScript);
    bool ExeSQLQuery(const QString &vpScript, const QStringList &vpParametros);
    // Rows left on the caller's query (statements with "$$" or without rows are executed and
    // committed). The query's Params go with the text.
    bool ExeSQLQuery(const QString &vpScript, TQuery &vpQRY);
    bool ExeSQLQueryRollBack();

    // Sets Msg from the error and, for unexpected errors, writes a report block to the log.
    void TrataMsgException(const std::exception &pErro, const QString &pSQL);
    // Writes a report block for the opening that just failed (Msg, with the server and port):
    // opening failures are not logged by themselves, but one that keeps a user out (the login)
    // is.
    void GravaFalhaConexao();

    // ---- helpers -------------------------------------------------------------------------------
    // The rows test: the upper-cased text holds "RETURNING" or "SELECT".
    static bool RetornaLinhas(const QString &sql);

    // Appends one line to logErroConexao.txt in the program's data folder, rotating it above
    // 4,000,000 bytes; false when it could not be written.
    static bool GravaLog(const QString &linha);

    // Texts that must never reach the log (passwords). MascararSegredos replaces them, and every
    // md5('...') or PASSWORD '...' literal, by "****".
    static void RegistrarSegredo(const QString &segredo);
    static QString MascararSegredos(const QString &texto);

private:
    bool conectarInterno();
    void abrirConn();
    QString textoConectado() const;
    void desfazer(TTransacao *trans);
    static void gravarBloco(const QString &mensagem, const QString &pSQL);
    static QString programaTunel();
    static QString arquivoClienteTunel();
    static QString nomeProcessoTunel();
};
