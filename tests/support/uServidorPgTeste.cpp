/*
 * Starts, reuses and stops a throwaway PostgreSQL cluster for the tests, and hands out one
 * database per test copied from a template. On first use, the process-wide ServidorPgTeste reads
 * the fixture's connection file and keeps that cluster when its superuser can log in; otherwise it
 * runs Iniciar (initdb, config, optional TLS through CriarAutoridade, pg_ctl start, role,
 * template, schema) and stops its own cluster with Parar at exit. SQL goes through libpq in
 * executarComo as the superuser, while server programs run through rodar, which forks and, as
 * root, switches to the postgres user. BancoPgTeste takes a database from NovoBanco when built and
 * drops it when destroyed.
 */
#include "uServidorPgTeste.h"

#include "db/uConexao.h"
#include "platform/uImplantacao.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <libpq-fe.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

bool souRoot()
{
    return ::geteuid() == 0;
}

// Runs a program and waits; output goes to a file (appended) or is dropped. As root, programs of
// the server run as the postgres user (initdb and postgres refuse to run as root).
int rodar(QStringList argumentos, const QString &saida, bool comoPostgres,
          const QList<QPair<QByteArray, QByteArray>> &ambiente = {})
{
    // runuser becomes argv[0] and the original program with its arguments follows after "--".
    if (comoPostgres && souRoot())
        argumentos = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                                 QStringLiteral("--")} +
                     argumentos;
    // The byte arrays must outlive argv, whose pointers point into them; execvp also needs the
    // terminating null pushed below.
    std::vector<QByteArray> bytes;
    for (const QString &a : argumentos)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // An empty saida means the output is discarded.
    const QByteArray destino = saida.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(saida);

    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // In the child, stdout and stderr both append to one file, so several runs sharing a log
        // (the openssl steps) pile up in order; if the open fails, the child keeps the parent's
        // descriptors.
        const int fd = ::open(destino.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        // stdin comes from /dev/null, so a program that asks for input sees end of file instead of
        // waiting forever.
        const int nulo = ::open("/dev/null", O_RDONLY);
        if (nulo >= 0) {
            ::dup2(nulo, 0);
            ::close(nulo);
        }
        // The extra variables are set only in the child, after fork, so the test process's own
        // environment never changes.
        for (const auto &par : ambiente)
            ::setenv(par.first.constData(), par.second.constData(), 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int estado = 0;
    // waitpid is retried when a signal interrupts it; any other error gives -1.
    while (::waitpid(pid, &estado, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A program killed by a signal also gives -1, so callers can treat any nonzero value as
    // failure.
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

QString binarios()
{
    // Tried in order: the fixed version 15 folder, then pg_config --bindir, then initdb on the
    // search path; a folder counts only when it holds an executable initdb, and the result is
    // empty when none does.
    const QString padrao = QStringLiteral("/usr/lib/postgresql/15/bin");
    if (QFileInfo(padrao + QStringLiteral("/initdb")).isExecutable()) return padrao;
    QProcess pgConfig;
    pgConfig.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (pgConfig.waitForFinished(10000) && pgConfig.exitCode() == 0) {
        const QString pasta = QString::fromLocal8Bit(pgConfig.readAllStandardOutput()).trimmed();
        if (QFileInfo(pasta + QStringLiteral("/initdb")).isExecutable()) return pasta;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

QString senhaAleatoria()
{
    // 18 random bytes encode to exactly 24 base64url characters, with no padding because 18 is a
    // multiple of 3.
    QByteArray b(18, '\0');
    for (char &c : b)
        c = char(QRandomGenerator::system()->bounded(256));
    // Letters, digits, "-" and "_": nothing that needs quoting anywhere.
    return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

int portaLivre()
{
    // Port 0 lets the system pick; the socket is closed before returning, so another process may
    // take the port first (Iniciar retries for this). Returns 0 when listen fails.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
    const int porta = s.serverPort();
    s.close();
    return porta;
}

bool darAoPostgres(const QString &caminho)
{
    // When not root, the files already belong to the user who runs initdb, so nothing changes; as
    // root it fails when there is no postgres user.
    if (!souRoot()) return true;
    const struct passwd *pw = ::getpwnam("postgres");
    if (!pw) return false;
    return ::chown(QFile::encodeName(caminho).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

QString lerArquivo(const QString &caminho)
{
    QFile f(caminho);
    // Only the last 4000 characters are kept, so an error message carries the tail of a long log;
    // an unreadable or empty path gives empty text.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).right(4000) : QString();
}

// Runs SQL through libpq; the error text, empty on success.
QString executarComo(const TDadosServidorPg &d, const QString &usuario, const QString &senha,
                     const QString &banco, const QString &sql)
{
    // The byte arrays stay alive as named locals for the pointers in valores; both arrays end in
    // null, connect_timeout is 10 seconds, and expand_dbname 0 takes the database name literally.
    const QByteArray host = d.host.toUtf8(), porta = QByteArray::number(d.porta), db = banco.toUtf8(),
                     user = usuario.toUtf8(), pass = senha.toUtf8();
    const char *chaves[] = {"host", "port", "dbname", "user", "password", "connect_timeout", nullptr};
    const char *valores[] = {host.constData(), porta.constData(), db.constData(),
                             user.constData(), pass.constData(),  "10",
                             nullptr};
    PGconn *c = PQconnectdbParams(chaves, valores, 0);
    QString erro;
    // PQfinish below runs on both paths, whether or not the connection succeeded.
    if (PQstatus(c) != CONNECTION_OK) {
        erro = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    } else {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        const ExecStatusType s = PQresultStatus(r);
        // An empty query counts as success. The error text starts with the five-character
        // SQLSTATE, so callers can match a code, as NovoBanco does with "55006".
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_EMPTY_QUERY) {
            const char *estado = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            erro = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            if (estado) erro = QString::fromLatin1(estado) + QLatin1Char(' ') + erro;
        }
        PQclear(r);
    }
    PQfinish(c);
    return erro;
}

// Doubles embedded quotes, e.g. ab"c becomes "ab""c".
QString aspasIdent(const QString &nome)
{
    QString n = nome;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Doubles single quotes, e.g. O'Neil becomes 'O''Neil'.
QString literal(const QString &texto)
{
    QString t = texto;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// Names the temporary cluster folders and is also the guard Parar checks before deleting anything.
const char *kPrefixoPasta = "zuvo-pg-";

} // namespace

// ---- connection data file ---------------------------------------------------------------------------

bool TDadosServidorPg::Ler(const QString &arquivo)
{
    // A missing file returns false and leaves the fields as they were. Absent keys keep the
    // current host, superusuario, usuario and modelo, while the others become empty or 0; success
    // means a positive port.
    if (arquivo.isEmpty() || !QFileInfo::exists(arquivo)) return false;
    QSettings ini(arquivo, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ServidorPg"));
    host = ini.value(QStringLiteral("host"), host).toString();
    porta = ini.value(QStringLiteral("porta")).toInt();
    superusuario = ini.value(QStringLiteral("superusuario"), superusuario).toString();
    senhaSuperusuario = ini.value(QStringLiteral("senha_superusuario")).toString();
    usuario = ini.value(QStringLiteral("usuario"), usuario).toString();
    senha = ini.value(QStringLiteral("senha")).toString();
    pasta = ini.value(QStringLiteral("pasta")).toString();
    binarios = ini.value(QStringLiteral("binarios")).toString();
    modelo = ini.value(QStringLiteral("modelo"), modelo).toString();
    raizSsl = ini.value(QStringLiteral("raiz_ssl")).toString();
    return porta > 0;
}

bool TDadosServidorPg::Gravar(const QString &arquivo) const
{
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    // The old file is removed and a new one created with owner-only permissions before QSettings
    // writes the passwords into it.
    QFile::remove(arquivo);
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QSettings ini(arquivo, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ServidorPg"));
    ini.setValue(QStringLiteral("host"), host);
    ini.setValue(QStringLiteral("porta"), porta);
    ini.setValue(QStringLiteral("superusuario"), superusuario);
    ini.setValue(QStringLiteral("senha_superusuario"), senhaSuperusuario);
    ini.setValue(QStringLiteral("usuario"), usuario);
    ini.setValue(QStringLiteral("senha"), senha);
    ini.setValue(QStringLiteral("pasta"), pasta);
    ini.setValue(QStringLiteral("binarios"), binarios);
    ini.setValue(QStringLiteral("modelo"), modelo);
    ini.setValue(QStringLiteral("raiz_ssl"), raizSsl);
    ini.endGroup();
    ini.sync();
    // The status is read after sync, so it reflects the write to disk.
    return ini.status() == QSettings::NoError;
}

QString ServidorPgTeste::ArquivoFixture()
{
    // ZUVO_PG_TESTE takes precedence over ZUVO_BUILD.
    const QByteArray explicito = qgetenv("ZUVO_PG_TESTE");
    if (!explicito.isEmpty()) return QString::fromLocal8Bit(explicito);
    const QByteArray build = qgetenv("ZUVO_BUILD");
    if (!build.isEmpty())
        return QString::fromLocal8Bit(build) + QStringLiteral("/tests/servidor_pg/conexao.ini");
    return QString();
}

QString ServidorPgTeste::ArquivoSchema()
{
    // The ZUVO_FONTE variable comes first, then the compile-time folder; with neither, the path
    // becomes "/server/schema.sql", which Iniciar loads only if it exists.
    QString fonte = QString::fromLocal8Bit(qgetenv("ZUVO_FONTE"));
#ifdef ZUVO_FONTE_DIR
    if (fonte.isEmpty()) fonte = QStringLiteral(ZUVO_FONTE_DIR);
#endif
    return fonte + QStringLiteral("/server/schema.sql");
}

bool ServidorPgTeste::CriarAutoridade(const QString &pPasta, const QString &pNome, const QString &pHostIp,
                                      QString &erro)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        erro = QStringLiteral("openssl não encontrado.");
        return false;
    }
    const QString log = pPasta + QLatin1Char('/') + pNome + QStringLiteral("-openssl.log");
    // Path stem of the CA: the key goes to pNome.key and the certificate to pNome.crt.
    const QString ca = pPasta + QLatin1Char('/') + pNome;
    // An unencrypted P-256 key (-nodes), so the server can read it without a passphrase.
    const QStringList chaveEc = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // A self-signed CA, valid for 3 days, marked CA:TRUE and allowed only to sign certificates and
    // CRLs.
    int rc = rodar(
        QStringList{openssl, QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new")} +
            chaveEc +
            QStringList{QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
                        ca + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("3"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=Zuvo teste ") + pNome,
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        log, false);
    // The server certificate is made only when the CA step worked and an address is given; its
    // subjectAltName is that IP, matching clients that connect by address. Its file names are
    // fixed as servidor.*, whatever pNome is.
    if (rc == 0 && !pHostIp.isEmpty()) {
        const QString srv = pPasta + QStringLiteral("/servidor");
        {
            QFile ext(srv + QStringLiteral(".ext"));
            if (!ext.open(QIODevice::WriteOnly)) {
                erro = QStringLiteral("Não foi possível gravar %1.").arg(ext.fileName());
                return false;
            }
            ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\nsubjectAltName=IP:" +
                      pHostIp.toLatin1() + "\n");
        }
        // A CSR first, then signed by the CA; -CAcreateserial writes a serial file next to the CA
        // certificate.
        rc = rodar(QStringList{openssl, QStringLiteral("req"), QStringLiteral("-new")} + chaveEc +
                       QStringList{QStringLiteral("-keyout"), srv + QStringLiteral(".key"),
                                   QStringLiteral("-out"), srv + QStringLiteral(".csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=") + pHostIp},
                   log, false);
        if (rc == 0)
            rc = rodar({openssl, QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        srv + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".crt"),
                        QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                        srv + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("3"),
                        QStringLiteral("-extfile"), srv + QStringLiteral(".ext")},
                       log, false);
    }
    // Any failing step leaves rc nonzero, and the error carries the tail of the log all three
    // steps share.
    if (rc != 0) {
        erro = QStringLiteral("openssl falhou:\n") + lerArquivo(log);
        return false;
    }
    return true;
}

// ---- cluster ----------------------------------------------------------------------------------------

int ServidorPgTeste::PortaLivre()
{
    return portaLivre();
}

bool ServidorPgTeste::Responde(const TDadosServidorPg &d)
{
    // A port of 0 returns false without trying to connect; the check logs into the postgres
    // database.
    return d.porta > 0 && executarComo(d, d.superusuario, d.senhaSuperusuario, QStringLiteral("postgres"),
                                       QStringLiteral("SELECT 1"))
                              .isEmpty();
}

bool ServidorPgTeste::Iniciar(TDadosServidorPg &d, QString &erro)
{
    d.binarios = binarios();
    if (d.binarios.isEmpty()) {
        erro = QStringLiteral("initdb do PostgreSQL não encontrado (pacote postgresql).");
        return false;
    }
    // mkdtemp replaces the XXXXXX in place, giving e.g. <temp>/zuvo-pg-a1B2c3, created with mode
    // 0700.
    QByteArray modeloPasta =
        QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kPrefixoPasta)) + "XXXXXX";
    if (!::mkdtemp(modeloPasta.data())) {
        erro = QStringLiteral("Não foi possível criar a pasta temporária do servidor.");
        return false;
    }
    d.pasta = QFile::decodeName(modeloPasta);
    // As root, the folder must belong to postgres so that initdb, run through runuser, can write
    // in it.
    if (!darAoPostgres(d.pasta)) {
        erro = QStringLiteral("Não foi possível dar a pasta %1 ao usuário postgres.").arg(d.pasta);
        QDir(d.pasta).removeRecursively();
        return false;
    }
    // Both roles get fresh passwords at every start.
    d.senhaSuperusuario = senhaAleatoria();
    d.senha = senhaAleatoria();
    const QString dados = d.pasta + QStringLiteral("/dados");
    const QString log = d.pasta + QStringLiteral("/servidor.log");
    const QString arquivoSenha = d.pasta + QStringLiteral("/senha");
    // Every later failure stops the cluster and removes the folder through Parar (d.pasta is
    // already set), adds the log tail, and returns false so callers can write return falhar(...).
    auto falhar = [&](const QString &texto, const QString &arquivoLog) {
        erro = texto + QStringLiteral("\n") + lerArquivo(arquivoLog);
        Parar(d);
        return false;
    };
    {
        // The superuser password reaches initdb only through this owner-only file, which is
        // removed right after initdb, whatever its result.
        QFile f(arquivoSenha);
        if (!f.open(QIODevice::WriteOnly))
            return falhar(QStringLiteral("Não foi possível gravar a senha do superusuário."), QString());
        f.write(d.senhaSuperusuario.toUtf8() + '\n');
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    darAoPostgres(arquivoSenha);
    const QString logInit = d.pasta + QStringLiteral("/initdb.log");
    // scram-sha-256 applies to every connection, so each login needs its password; the locale is
    // C.UTF-8 and the encoding UTF8.
    const int rcInit =
        rodar({d.binarios + QStringLiteral("/initdb"), QStringLiteral("-D"), dados, QStringLiteral("-U"),
               d.superusuario, QStringLiteral("--pwfile=") + arquivoSenha, QStringLiteral("-A"),
               QStringLiteral("scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
               QStringLiteral("--locale=C.UTF-8")},
              logInit, true);
    QFile::remove(arquivoSenha);
    if (rcInit != 0) return falhar(QStringLiteral("initdb falhou."), logInit);
    {
        // Loopback only, a socket inside the cluster folder, and no durability: the data lives as
        // long as the test run.
        QFile conf(dados + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Append))
            return falhar(QStringLiteral("postgresql.conf inacessível."), QString());
        // Settings appended at the end of postgresql.conf override earlier ones, since the last
        // occurrence wins.
        conf.write("\nlisten_addresses = '127.0.0.1'\n");
        conf.write("unix_socket_directories = '" + QFile::encodeName(d.pasta) + "'\n");
        conf.write("fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n");
        conf.write("max_connections = 200\n");
        // TLS with a CA of its own: every connection of the tests is encrypted (the library's
        // default "prefer"), and the TLS settings are tried against it. Without openssl the
        // server runs in the clear.
        QString erroSsl;
        // d.host is the IP in the server certificate. TLS is turned on only when every openssl
        // step succeeded; otherwise raizSsl stays empty.
        if (CriarAutoridade(d.pasta, QStringLiteral("ca"), d.host, erroSsl)) {
            const QString chave = d.pasta + QStringLiteral("/servidor.key");
            // The server refuses a key file that group or others can read, so it is made
            // owner-only before being given to postgres.
            QFile::setPermissions(chave, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            darAoPostgres(chave);
            darAoPostgres(d.pasta + QStringLiteral("/servidor.crt"));
            conf.write("ssl = on\nssl_cert_file = '" + QFile::encodeName(d.pasta) + "/servidor.crt'\n");
            conf.write("ssl_key_file = '" + QFile::encodeName(chave) + "'\n");
            d.raizSsl = d.pasta + QStringLiteral("/ca.crt");
        } else {
            std::fprintf(stderr, "servidor de teste sem TLS: %s\n", qPrintable(erroSsl));
        }
    }
    int rcStart = -1;
    // Up to 5 tries, each on a fresh port, because the port from portaLivre can be taken before
    // the server binds; -w -t 60 waits up to 60 seconds per start.
    for (int tentativa = 0; tentativa < 5 && rcStart != 0; ++tentativa) {
        d.porta = portaLivre();
        rcStart =
            rodar({d.binarios + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dados, QStringLiteral("-l"),
                   log, QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                   QStringLiteral("-o"), QStringLiteral("-p %1").arg(d.porta), QStringLiteral("start")},
                  d.pasta + QStringLiteral("/pg_ctl.log"), true);
    }
    if (rcStart != 0) return falhar(QStringLiteral("O servidor PostgreSQL de teste não iniciou."), log);

    // Both statements run as the superuser in the postgres database; the role gets CREATEDB and
    // owns the template.
    QString e = executarComo(d, d.superusuario, d.senhaSuperusuario, QStringLiteral("postgres"),
                             QStringLiteral("CREATE ROLE %1 LOGIN CREATEDB PASSWORD %2")
                                 .arg(aspasIdent(d.usuario), literal(d.senha)));
    if (e.isEmpty())
        e = executarComo(
            d, d.superusuario, d.senhaSuperusuario, QStringLiteral("postgres"),
            QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(aspasIdent(d.modelo), aspasIdent(d.usuario)));
    if (!e.isEmpty()) return falhar(QStringLiteral("Falha ao preparar o servidor de teste: ") + e, QString());

    const QString schema = ArquivoSchema();
    // A missing schema file is not an error: the template stays empty. psql runs as the owner
    // role, with the password in PGPASSWORD for the child only; -X skips psqlrc, and ON_ERROR_STOP
    // makes the first error end psql with a nonzero code.
    if (QFileInfo::exists(schema)) {
        const QString logSchema = d.pasta + QStringLiteral("/schema.log");
        const int rc =
            rodar({d.binarios + QStringLiteral("/psql"), QStringLiteral("-X"), QStringLiteral("-q"),
                   QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), d.host,
                   QStringLiteral("-p"), QString::number(d.porta), QStringLiteral("-U"), d.usuario,
                   QStringLiteral("-d"), d.modelo, QStringLiteral("-f"), schema},
                  logSchema, false, {{"PGPASSWORD", d.senha.toUtf8()}});
        if (rc != 0)
            return falhar(QStringLiteral("server/schema.sql não carregou no banco modelo."), logSchema);
    }
    return true;
}

void ServidorPgTeste::Parar(const TDadosServidorPg &d)
{
    // Nothing to stop when no folder is known, e.g. for a reused fixture cluster.
    if (d.pasta.isEmpty()) return;
    // Only folders this harness made are ever removed.
    const QFileInfo info(d.pasta);
    // The folder must sit directly in the temp folder and carry the prefix; otherwise nothing is
    // stopped or removed.
    if (!info.fileName().startsWith(QLatin1String(kPrefixoPasta)) ||
        QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(QDir::tempPath()))
        return;
    const QString dados = d.pasta + QStringLiteral("/dados");
    // pg_ctl stop runs only when postmaster.pid exists; fast mode ends open sessions. The folder
    // is removed either way.
    if (!d.binarios.isEmpty() && QFileInfo::exists(dados + QStringLiteral("/postmaster.pid")))
        rodar({d.binarios + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dados, QStringLiteral("-m"),
               QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
               QStringLiteral("stop")},
              QString(), true);
    QDir(d.pasta).removeRecursively();
}

// ---- per process --------------------------------------------------------------------------------------

ServidorPgTeste &ServidorPgTeste::Instancia()
{
    // A function-local static, built on the first call and destroyed at normal exit.
    static ServidorPgTeste instancia;
    return instancia;
}

ServidorPgTeste::ServidorPgTeste()
{
    const QString arquivo = ArquivoFixture();
    // A fixture cluster is kept only when its file reads and its superuser answers; m_proprio then
    // stays false, so the destructor leaves it running.
    if (!arquivo.isEmpty() && m_dados.Ler(arquivo)) {
        if (Responde(m_dados)) {
            m_ok = true;
            return;
        }
        std::fprintf(stderr, "servidor de teste em %s não responde; iniciando um próprio\n",
                     qPrintable(arquivo));
    }
    // Reset to defaults so values read from a dead fixture's file do not carry into the new
    // cluster.
    m_dados = TDadosServidorPg();
    m_ok = Iniciar(m_dados, m_erro);
    m_proprio = m_ok;
    if (!m_ok) std::fprintf(stderr, "%s\n", qPrintable(m_erro));
}

ServidorPgTeste::~ServidorPgTeste()
{
    if (m_proprio) Parar(m_dados);
}

QString ServidorPgTeste::Executar(const QString &banco, const QString &sql) const
{
    // When the server is unavailable the result is never empty, so callers that treat empty as
    // success see a failure.
    if (!m_ok) return m_erro.isEmpty() ? QStringLiteral("servidor de teste indisponível") : m_erro;
    return executarComo(m_dados, m_dados.superusuario, m_dados.senhaSuperusuario, banco, sql);
}

QString ServidorPgTeste::NovoBanco(const QString &prefixo)
{
    if (!m_ok) {
        return QString();
    }
    // The process id plus this counter keeps names unique within a process and among processes
    // sharing one cluster.
    static std::atomic<int> contador{0};
    // E.g. "Notas-Fiscais" becomes "notasfiscais" and the name "notasfiscais_12345_1"; an empty
    // result becomes "teste", and anything over 30 characters is cut to 30.
    QString base = prefixo.toLower();
    base.remove(QRegularExpression(QStringLiteral("[^a-z0-9_]")));
    if (base.isEmpty() || base.size() > 30)
        base = base.left(30).isEmpty() ? QStringLiteral("teste") : base.left(30);
    const QString nome =
        QStringLiteral("%1_%2_%3").arg(base).arg(QCoreApplication::applicationPid()).arg(++contador);
    const QString sql = QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 OWNER %3")
                            .arg(aspasIdent(nome), aspasIdent(m_dados.modelo), aspasIdent(m_dados.usuario));
    // Another test program may be copying the template at this moment (55006: in use).
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        const QString e = Executar(QStringLiteral("postgres"), sql);
        if (e.isEmpty()) return nome;
        // Any other error is kept in m_erro; 55006 is retried up to 100 times, 100 ms apart.
        if (!e.startsWith(QLatin1String("55006"))) {
            m_erro = e;
            return QString();
        }
        QThread::msleep(100);
    }
    m_erro = QStringLiteral("o banco modelo ficou ocupado por tempo demais");
    return QString();
}

bool ServidorPgTeste::RemoverBanco(const QString &nome)
{
    // IF EXISTS makes dropping a missing database succeed; WITH (FORCE) ends sessions still
    // connected to it.
    return Executar(QStringLiteral("postgres"),
                    QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(aspasIdent(nome)))
        .isEmpty();
}

void ServidorPgTeste::ApontarImplantacao(const QString &banco) const
{
    // Overwrites the fields of the shared Implantacao() object, affecting every later reader in
    // the process.
    TImplantacao &imp = Implantacao();
    imp.servidorHost = m_dados.host;
    imp.servidorPorta = QString::number(m_dados.porta);
    imp.servidorBanco = banco;
    imp.servidorUsuario = m_dados.usuario;
    imp.servidorSenha = m_dados.senha;
}

void ServidorPgTeste::ApontarConexao(TConexao &con, const QString &banco) const
{
    // Any open connection is dropped before its parameters are replaced.
    con.DesConectar();
    con.TipoCon = QStringLiteral("DEFAULT");
    con.DriverId = QStringLiteral("PG");
    con.HostName = m_dados.host;
    con.Port = QString::number(m_dados.porta);
    con.DBName = banco;
    con.UserName = m_dados.usuario;
    con.Password = m_dados.senha;
    con.AtualizarParametros();
}

// ---- BancoPgTeste -------------------------------------------------------------------------------------

BancoPgTeste::BancoPgTeste(const QString &prefixo)
{
    // The first BancoPgTeste of a process is what starts or finds the cluster. When the server is
    // unavailable, NovoBanco leaves m_erro alone, so Erro() holds the start error.
    ServidorPgTeste &s = ServidorPgTeste::Instancia();
    m_nome = s.NovoBanco(prefixo);
    if (m_nome.isEmpty()) m_erro = s.Erro();
}

BancoPgTeste::~BancoPgTeste()
{
    // Dropped only when it was created.
    if (!m_nome.isEmpty()) ServidorPgTeste::Instancia().RemoverBanco(m_nome);
}
