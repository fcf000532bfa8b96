#pragma once
// Throwaway PostgreSQL 15 cluster for the tests, on a free loopback port.
//
// Under CTest the fixture tests servidor_pg_iniciar / servidor_pg_parar (tests/servidor.cmake)
// start one cluster for the whole run and leave its connection data in
// $ZUVO_BUILD/tests/servidor_pg/conexao.ini (or the file named by $ZUVO_PG_TESTE). A test program
// run by hand, without that file, starts a cluster of its own and stops it when it exits.
//
// Every suite takes a database of its own, copied from the template "zuvo_modelo" into which
// server/schema.sql was loaded once:
//
//     BancoPgTeste banco("notas");              // CREATE DATABASE ... TEMPLATE zuvo_modelo
//     ASSERT_TRUE(banco.Ok()) << banco.Erro();
//     TConexao con;
//     banco.ApontarConexao(con);                // direct connection to it (TipoCon DEFAULT)
//     // or: banco.ApontarImplantacao();        // Implantacao() values -> LerDadosConn with Config.ini
//     banco.Executar("insert into ...");        // fixtures, as the superuser
#include <QString>
#include <QStringList>

class TConexao;

struct TDadosServidorPg {
    QString host = QStringLiteral("127.0.0.1");
    int porta = 0;
    QString superusuario = QStringLiteral("postgres");
    QString senhaSuperusuario;
    QString usuario = QStringLiteral("zuvo"); // owner of the test databases, has a password
    QString senha;
    QString pasta;    // cluster folder, removed when stopped
    QString binarios; // folder of initdb, pg_ctl, psql
    QString modelo = QStringLiteral("zuvo_modelo");
    // The server speaks TLS with a certificate for 127.0.0.1 signed by a CA made when it started;
    // this is that CA's certificate (empty when openssl was not found: no TLS then).
    QString raizSsl;

    bool Ler(const QString &arquivo);
    bool Gravar(const QString &arquivo) const; // readable by the owner only
};

class ServidorPgTeste
{
public:
    // The cluster of this process (see the header comment); started on first use.
    static ServidorPgTeste &Instancia();

    bool Disponivel() const { return m_ok; }
    QString Erro() const { return m_erro; }
    const TDadosServidorPg &Dados() const { return m_dados; }

    // A new, uniquely named database copied from the template; empty on failure (see Erro()).
    QString NovoBanco(const QString &prefixo = QStringLiteral("teste"));
    bool RemoverBanco(const QString &nome);
    // Runs a statement text as the superuser in a database; the error text, empty on success.
    QString Executar(const QString &banco, const QString &sql) const;

    // Points Implantacao() (host, port, database, user, password) at a database, so that a
    // TConexao built with Config.ini in the program folder reaches it. The schema is kept.
    void ApontarImplantacao(const QString &banco) const;
    // Sets a wrapper's host, port, database, user and password for a direct connection
    // (TipoCon "DEFAULT") and rebuilds its driver parameters. The schema is kept.
    void ApontarConexao(TConexao &con, const QString &banco) const;

    // ---- cluster control (the fixture program uses these) -------------------------------------
    // initdb into a new temporary folder, start on a free loopback port, create the password
    // role and the template loaded with server/schema.sql (when the file exists).
    static bool Iniciar(TDadosServidorPg &dados, QString &erro);
    static void Parar(const TDadosServidorPg &dados);
    // True when the superuser can log in.
    static bool Responde(const TDadosServidorPg &dados);
    // A loopback port nothing listens on (a moment ago).
    static int PortaLivre();
    // The fixture's connection file: $ZUVO_PG_TESTE, else $ZUVO_BUILD/tests/servidor_pg/conexao.ini;
    // empty when neither variable is set.
    static QString ArquivoFixture();
    static QString ArquivoSchema();
    // A CA of its own (openssl), its certificate and key in pPasta as pNome.crt / pNome.key; with
    // pHostIp, also a server certificate for that address (servidor.crt, servidor.key) signed by
    // it. False with erro when openssl failed or is missing.
    static bool CriarAutoridade(const QString &pPasta, const QString &pNome, const QString &pHostIp,
                                QString &erro);

private:
    ServidorPgTeste();
    ~ServidorPgTeste();

    TDadosServidorPg m_dados;
    bool m_ok = false;
    bool m_proprio = false; // started by this process: stopped at exit
    QString m_erro;
};

// One database for a suite or a test, dropped when the object goes.
class BancoPgTeste
{
public:
    explicit BancoPgTeste(const QString &prefixo = QStringLiteral("teste"));
    ~BancoPgTeste();
    BancoPgTeste(const BancoPgTeste &) = delete;
    BancoPgTeste &operator=(const BancoPgTeste &) = delete;

    bool Ok() const { return !m_nome.isEmpty(); }
    QString Erro() const { return m_erro; }
    QString Nome() const { return m_nome; }
    const TDadosServidorPg &Dados() const { return ServidorPgTeste::Instancia().Dados(); }

    QString Executar(const QString &sql) const { return ServidorPgTeste::Instancia().Executar(m_nome, sql); }
    void ApontarImplantacao() const { ServidorPgTeste::Instancia().ApontarImplantacao(m_nome); }
    void ApontarConexao(TConexao &con) const { ServidorPgTeste::Instancia().ApontarConexao(con, m_nome); }

private:
    QString m_nome;
    QString m_erro;
};
