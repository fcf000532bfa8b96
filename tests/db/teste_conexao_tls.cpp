// TLS of the server connection against the test server, which speaks TLS with a certificate for
// 127.0.0.1 signed by a CA made when it started: verify-full connects with that CA and that name,
// and is refused, in Portuguese, for another CA, another name or a CA file that is not there.
#include "uAmbienteConexao.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace
{

class ConexaoTls : public AmbienteConexao
{
protected:
    void SetUp() override
    {
        AmbienteConexao::SetUp();
        raiz = banco->Dados().raizSsl;
        if (raiz.isEmpty()) {
            // Only a machine without openssl runs the server in the clear.
            ASSERT_TRUE(QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
                << "o servidor de teste deveria estar com TLS";
            GTEST_SKIP() << "openssl ausente: servidor de teste sem TLS";
        }
        ASSERT_TRUE(QFileInfo::exists(raiz)) << raiz.toStdString();
    }

    // Whether the session of con runs over TLS, as the server sees it.
    static QString sessaoCriptografada(TConexao &con)
    {
        TDataSet ds;
        if (!con.ExeSQLProvider(QStringLiteral("select ssl::text as ssl from pg_stat_ssl where pid = "
                                               "pg_backend_pid()"),
                                ds) ||
            ds.RecordCount() != 1)
            return QStringLiteral("<falhou: %1>").arg(con.Msg);
        ds.First();
        return ds.Field(0).AsString();
    }

    QString raiz;
};

TEST_F(ConexaoTls, VerifyFullConfereAutoridadeENome)
{
    QString erro;
    ASSERT_TRUE(ServidorPgTeste::CriarAutoridade(trabalho.path(), QStringLiteral("outra"), QString(), erro))
        << erro.toStdString();
    const QString outraRaiz = trabalho.filePath(QStringLiteral("outra.crt"));
    const struct {
        const char *host;
        QString raiz;
        const char *modo;
        const char *msg; // nullptr: connects
    } casos[] = {
        {"127.0.0.1", raiz, "verify-full", nullptr},
        {"127.0.0.1", raiz, "verify-ca", nullptr},
        {"127.0.0.1", outraRaiz, "verify-full",
         "O certificado do servidor não foi emitido pela autoridade certificadora configurada (SslRaiz). A "
         "conexão foi recusada."},
        {"localhost", raiz, "verify-full",
         "O certificado do servidor não corresponde ao nome do servidor (localhost). A conexão foi "
         "recusada."},
        {"127.0.0.1", trabalho.filePath(QStringLiteral("nao-existe.crt")), "verify-full",
         "O arquivo da autoridade certificadora (SslRaiz) não foi encontrado ou não pôde ser lido. A conexão "
         "foi recusada."},
        {"127.0.0.1", raiz, "total",
         "Valor inválido em SslModo; use disable, allow, prefer, require, verify-ca ou verify-full."},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.host) + " " + c.modo + " " + c.raiz.toStdString());
        TConexao con;
        banco->ApontarConexao(con);
        con.HostName = QString::fromLatin1(c.host);
        con.SslModo = QString::fromLatin1(c.modo);
        con.SslRaiz = c.raiz;
        con.AtualizarParametros();
        const bool conectou = con.Conectar();
        if (!c.msg) {
            ASSERT_TRUE(conectou) << con.Msg.toStdString();
            EXPECT_EQ(sessaoCriptografada(con), QStringLiteral("true"));
        } else {
            EXPECT_FALSE(conectou);
            EXPECT_EQ(con.Msg, QString::fromUtf8(c.msg));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(arquivoLog())) << "recusas de abertura não vão para o log";
}

// The settings reach the library: [Implantacao] of Config.ini (a CA path relative to the program
// folder), the environment over it.
TEST_F(ConexaoTls, ConfiguracaoEAmbienteChegamAConexao)
{
    ASSERT_TRUE(QFile::copy(raiz, programa.filePath(QStringLiteral("ca-servidor.crt"))));
    {
        QFile f(programa.filePath(QStringLiteral("Config.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Implantacao]\nSslModo=require\nSslRaiz=ca-servidor.crt\n");
    }
    qputenv("ZUVO_DB_SSLMODE", "verify-full");
    CarregarImplantacao(programa.filePath(QStringLiteral("Config.ini")));
    qunsetenv("ZUVO_DB_SSLMODE");
    EXPECT_EQ(Implantacao().sslModo, QStringLiteral("verify-full"));
    EXPECT_EQ(Implantacao().sslRaiz, QStringLiteral("ca-servidor.crt"));
    banco->ApontarImplantacao();
    TConexao con;
    EXPECT_EQ(con.SslModo, QStringLiteral("verify-full"));
    EXPECT_EQ(con.SslRaiz, programa.filePath(QStringLiteral("ca-servidor.crt")));
    EXPECT_EQ(con.Conn->Param(QStringLiteral("SslMode")), QStringLiteral("verify-full"));
    ASSERT_TRUE(con.Conectar()) << con.Msg.toStdString();
    EXPECT_EQ(sessaoCriptografada(con), QStringLiteral("true"));

    // The CA named by the environment, which then is not the server's: refused.
    QString erro;
    ASSERT_TRUE(ServidorPgTeste::CriarAutoridade(trabalho.path(), QStringLiteral("alheia"), QString(), erro))
        << erro.toStdString();
    qputenv("ZUVO_DB_SSLRAIZ", trabalho.filePath(QStringLiteral("alheia.crt")).toUtf8());
    CarregarImplantacao(programa.filePath(QStringLiteral("Config.ini")));
    qunsetenv("ZUVO_DB_SSLRAIZ");
    TConexao alheia;
    EXPECT_FALSE(alheia.Conectar());
    EXPECT_TRUE(alheia.Msg.startsWith(QStringLiteral("O certificado do servidor não foi emitido")))
        << alheia.Msg.toStdString();
}

} // namespace
