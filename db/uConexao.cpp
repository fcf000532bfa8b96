/*
 * Holds one database connection, either to a PostgreSQL server (directly or through a local tunnel
 * program) or to a local SQLite file, and runs statements on it. The constructor sets defaults,
 * then LerDadosConn lays the deployment settings over them, and AtualizarParametros turns the
 * fields into the connection's parameter list. Each statement method calls Conectar before it
 * runs, and runs statements that bring no rows inside the shared transaction. Every failure goes
 * to TrataMsgException, which leaves a text in Msg; only system errors are also written as a block
 * to a rotating log file. The secrets registry and the log locks are shared by every instance in
 * the process.
 */
#include "uConexao.h"

#include "platform/uArquivoComum.h"
#include "uLiterais.h"

#include "platform/uArquivoComum.h"
#include "platform/uImplantacao.h"
#include "platform/uShell.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace
{

// Values of TipoCon: DEFAULT opens straight to the server, ZEBEDEE goes through the tunnel program
// first, SQLite opens the local file.
const QString kDefault = QStringLiteral("DEFAULT");
const QString kZebedee = QStringLiteral("ZEBEDEE");
const QString kSQLite = QStringLiteral("SQLite");

QMutex travaLog;      // one report block at a time, whole
QMutex travaSegredos; // registry of texts to mask
// Every password passed to RegistrarSegredo, longest first; MascararSegredos replaces each of them
// in any text before it is shown or logged.
QStringList segredos;

} // namespace

// ---- construction ---------------------------------------------------------------------------------

TConexao::TConexao(QObject *AOwner) : QObject(AOwner)
{
    try {
        // Conn must exist before the transaction built on it and before LerDadosConn, because
        // AtualizarParametros returns early when Conn is null.
        Conn = new TConn;
        Trans = new TTransacao(Conn);
        RetCDS = new TDataSet(this);
        RetQRY = new TQuery(this, this); // bound to this wrapper and owned by it
        // Defaults that stay only when Config.ini is absent; HostName, Port and the credentials
        // are not set here.
        TipoCon = kDefault;
        HostNameZBD = QStringLiteral("127.0.0.1");
        DBName = QStringLiteral("postgres");
        DriverId = QStringLiteral("PG");
        Schema = QStringLiteral("arquivos");
        // An empty driver id differs from SQLite, so the server branch reads the settings.
        LerDadosConn(QString());
        Msg = QStringLiteral("Criando componente de conexão");
    } catch (const std::exception &e) {
        // Nothing is shown from here: the caller reads Msg (the first operation fails anyway).
        TrataMsgException(e, QString());
        Msg = QStringLiteral("Erro ao criar a classe de conexão:") + QString::fromUtf8(e.what());
    }
}

TConexao::~TConexao()
{
    if (Conn && Conn->Connected()) Conn->Close();
    // The transaction is deleted before the connection it was built on, and the connection is
    // closed first when it is open.
    delete Trans;
    delete Conn;
}

// ---- settings -------------------------------------------------------------------------------------

void TConexao::LerDadosConn(const QString &pDriverID)
{
    // Any value but "SQLite" takes this branch, including the empty one the constructor passes.
    if (pDriverID != kSQLite) {
        try {
            // The file's presence alone switches the server's built-in values on.
            if (QFileInfo::exists(QDir(PastaPrograma()).filePath(QStringLiteral("Config.ini")))) {
                const TImplantacao &imp = Implantacao();
                DBName = imp.servidorBanco;
                DriverId = QStringLiteral("PG");
                Schema = imp.servidorSchema;
                HostName = imp.servidorHost;
                Port = imp.servidorPorta;
                UserName = imp.servidorUsuario;
                Password = imp.servidorSenha;
            }
            // The TLS settings hold whichever server is reached.
            SslModo = Implantacao().sslModo.trimmed();
            SslRaiz = Implantacao().sslRaiz.trimmed();
            // A relative root certificate path is resolved against the program folder:
            // "certs/raiz.crt" becomes <program folder>/certs/raiz.crt.
            if (!SslRaiz.isEmpty() && QDir::isRelativePath(SslRaiz))
                SslRaiz = QDir(PastaPrograma()).filePath(SslRaiz);
        } catch (const std::exception &e) {
            TrataMsgException(e, QString());
        }
    } else {
        TipoCon = kSQLite;
        // The SQLite file is looked for in the current directory, not in the program folder.
        DBName = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/dados.db"));
        DriverId = pDriverID;
    }
    // Runs on both branches, and also after a settings failure, so Conn->Params always matches the
    // fields as they now stand.
    AtualizarParametros();
}

void TConexao::AtualizarParametros()
{
    if (!Conn) return;
    // The list is rebuilt from nothing, so repeated calls never leave duplicate or stale entries.
    Conn->Params.clear();
    if (DriverId == kSQLite) {
        Conn->Params << QStringLiteral("DriverID=") + DriverId << QStringLiteral("Database=") + DBName
                     << QStringLiteral("CharacterSet=utf8");
    } else {
        Conn->Params << QStringLiteral("DriverID=") + DriverId << QStringLiteral("Server=") + HostName
                     << QStringLiteral("Port=") + Port << QStringLiteral("Database=") + DBName
                     << QStringLiteral("CharacterSet=utf8") << QStringLiteral("User_name=") + UserName
                     << QStringLiteral("Password=") + Password << QStringLiteral("Schema=") + Schema;
        // TLS lines only when set; without them the library's default applies.
        if (!SslModo.isEmpty()) Conn->Params << QStringLiteral("SslMode=") + SslModo;
        if (!SslRaiz.isEmpty()) Conn->Params << QStringLiteral("SslRootCert=") + SslRaiz;
        // From here on, the password is masked in Msg and in the log.
        RegistrarSegredo(Password);
    }
}

void TConexao::GravaINI()
{
    try {
        const QString arquivo = QDir(PastaPrograma()).filePath(QStringLiteral("Config.ini"));
        // The owner's alone, before and after the rewrite.
        ReservarAoDono(arquivo);
        QSettings ini(arquivo, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("ServidorMaster"));
        ini.setValue(QStringLiteral("HostZBD"), HostNameZBD);
        ini.setValue(QStringLiteral("PortZBD"), PortZBD);
        ini.setValue(QStringLiteral("Host"), HostName);
        ini.setValue(QStringLiteral("Port"), Port);
        ini.endGroup();
        ini.beginGroup(QStringLiteral("ServidorSlave"));
        ini.setValue(QStringLiteral("PortZBD"), PortSlaveZBD);
        ini.setValue(QStringLiteral("Host"), HostNameSlave);
        ini.setValue(QStringLiteral("Port"), PortSlave);
        ini.endGroup();
        ini.beginGroup(QStringLiteral("DataBase"));
        ini.setValue(QStringLiteral("Schema"), Schema);
        ini.setValue(QStringLiteral("User"), UserName);
        // The passwords stay out of the file: scrambled with the key every copy of the program
        // carries they would be anyone's to read, and nothing reads them back from here.
        ini.setValue(QStringLiteral("Pass"), QString());
        ini.endGroup();
        ini.beginGroup(QStringLiteral("DataBaseSlave"));
        ini.setValue(QStringLiteral("User"), UserNameSlave);
        ini.setValue(QStringLiteral("Pass"), QString());
        ini.endGroup();
        ini.beginGroup(QStringLiteral("Diretorio"));
        ini.setValue(QStringLiteral("Compartilhamento"),
                     QStringLiteral("\\\\") + HostName + QStringLiteral("\\") + Compartilhamento);
        ini.endGroup();
        ini.sync();
        ReservarAoDono(arquivo);
        // The exception thrown here is caught below, where the Arquivo type sets the
        // configuration-file message in Msg and nothing is logged.
        if (ini.status() != QSettings::NoError)
            throw EErroBanco(TTipoErroBanco::Arquivo, QStringLiteral("Falha ao gravar ") + arquivo);
    } catch (const std::exception &e) {
        TrataMsgException(e, QString());
    }
}

void TConexao::DefineSchemaPadrao()
{
    const QString sql = QStringLiteral("ALTER DATABASE \"NewOrvo\" SET search_path TO orvodados,public");
    // When Conectar answers false the statement never runs; Conectar can also throw when the
    // tunnel falls back to a server that does not answer.
    if (!Conectar()) return;
    TQuery qry(this);
    qry.SQL = sql;
    try {
        qry.ExecSQL();
    } catch (const std::exception &e) {
        TrataMsgException(e, sql);
        desfazer(Trans);
    }
}

bool TConexao::PortTCP_IsOpen(quint16 dwPort, const QByteArray &ipAddressStr)
{
    // The address bytes are read as Latin-1, one byte to one character.
    return PortaTcpAberta(dwPort, QString::fromLatin1(ipAddressStr));
}

// ---- opening --------------------------------------------------------------------------------------

QString TConexao::programaTunel()
{
    // The tunnel program lives in the Zebedee folder under the program folder, next to its client
    // file.
    return QDir::toNativeSeparators(
        QDir(PastaPrograma()).filePath(QStringLiteral("Zebedee/") + nomeProcessoTunel()));
}

QString TConexao::arquivoClienteTunel()
{
    return QDir::toNativeSeparators(QDir(PastaPrograma()).filePath(QStringLiteral("Zebedee/cliente.zbd")));
}

QString TConexao::nomeProcessoTunel()
{
    return NomeExecutavel(QStringLiteral("zebedee"));
}

QString TConexao::textoConectado() const
{
    return QStringLiteral("Conectado ao Servidor: ") + Conn->Param(QStringLiteral("Server")) +
           Conn->Param(QStringLiteral("Port"));
}

void TConexao::abrirConn()
{
    Conn->Open();
}

bool TConexao::conectarInterno()
{
    if (Conn->Connected()) return true;
    // Surrounding blanks in TipoCon are ignored for every comparison here.
    const QString tipo = TipoCon.trimmed();
    if (tipo == kZebedee) {
        Msg = QStringLiteral("Testando porta ZBD no servidor");
        // A port text that is not a number becomes 0.
        const quint16 portaTunelServidor = Implantacao().portaTunelServidor.toUShort();
        if (PortTCP_IsOpen(portaTunelServidor, HostName.toLatin1())) {
            Msg = QStringLiteral("Testando porta ZBD localhost");
            if (PortTCP_IsOpen(PortZBD.toUShort(), HostNameZBD.toLatin1())) {
                // The tunnel is already running.
                Msg = textoConectado();
                abrirConn();
                if (Conn->Connected()) TipoCon = kZebedee;
                return true;
            }
            // The server side answers but no local tunnel does, so any leftover tunnel process is
            // stopped before a fresh one is started.
            TShell::killtask(nomeProcessoTunel());
            Msg = QStringLiteral("Tentanto executar o ZBD");
            bool aberta = false;
            // At most three launches, each given 100 ms before the local port is tested again, so
            // the wait tops out at about 300 ms plus launch time.
            for (int tentativa = 0; tentativa < 3 && !aberta; ++tentativa) {
                TShell::Open(QLatin1Char('"') + programaTunel() + QLatin1Char('"'),
                             QStringLiteral(" -f \"") + arquivoClienteTunel() + QLatin1Char('"'));
                QThread::msleep(100);
                aberta = PortTCP_IsOpen(PortZBD.toUShort(), HostNameZBD.toLatin1());
            }
            if (aberta) {
                Msg = textoConectado();
                abrirConn();
                if (Conn->Connected()) TipoCon = kZebedee;
                return true;
            }
            // After a failed tunnel, TipoCon is still ZEBEDEE, so neither branch below runs and
            // the answer is false.
            TShell::killtask(nomeProcessoTunel());
        }
    }
    if (TipoCon.trimmed() == kDefault) {
        Msg = QStringLiteral("Testando porta PADRÃO no servidor");
        // Server and Port are set from the fields on each opening, overriding what the parameter
        // list held.
        Conn->SetParam(QStringLiteral("Port"), Port);
        Conn->SetParam(QStringLiteral("Server"), HostName);
        abrirConn();
        Msg = textoConectado();
        TipoCon = kDefault;
        return true;
    }
    if (TipoCon.trimmed() == kSQLite) {
        abrirConn();
        Msg = textoConectado();
        return true;
    }
    return false;
}

bool TConexao::Conectar()
{
    try {
        return conectarInterno();
    } catch (const std::exception &e) {
        TrataMsgException(e, QString());
    }
    // The fallback runs only after an exception, and only when TipoCon is exactly "ZEBEDEE" with
    // no surrounding blanks; a plain false from conectarInterno is returned as it is.
    if (TipoCon != kZebedee || Conn->Connected()) return false;
    // The tunnel failed: go straight to the server when its own port answers.
    Msg = QStringLiteral("Testando porta PADRÃO no servidor");
    // This exception is not caught here; the statement methods call Conectar outside their try, so
    // it reaches their callers.
    if (!PortTCP_IsOpen(Port.toUShort(), HostName.toLatin1()))
        throw EErroBanco(TTipoErroBanco::Motor, QStringLiteral("O Servidor remoto não está respondendo"));
    Conn->SetParam(QStringLiteral("Port"), Port);
    Conn->SetParam(QStringLiteral("Server"), HostName);
    // Later calls go straight to the server and skip the tunnel.
    TipoCon = kDefault;
    Msg = textoConectado();
    try {
        abrirConn();
        return true;
    } catch (const std::exception &e) {
        // A second failure is reported like the first, never raised.
        TrataMsgException(e, QString());
        return false;
    }
}

bool TConexao::DesConectar()
{
    // False means the connection was already closed, not that closing failed.
    if (!Conn->Connected()) return false;
    Conn->Close();
    return true;
}

// ---- statements -----------------------------------------------------------------------------------

bool TConexao::RetornaLinhas(const QString &sql)
{
    // A plain substring test on the upper-cased text, so the word anywhere counts; "UPDATE t SET x
    // = (SELECT 1)" is treated as returning rows.
    const QString u = sql.toUpper();
    return u.contains(QLatin1String("RETURNING")) || u.contains(QLatin1String("SELECT"));
}

void TConexao::desfazer(TTransacao *trans)
{
    // A null transaction is allowed and does nothing.
    if (!trans) return;
    try {
        trans->Rollback();
    } catch (const std::exception &) {
        // The statement already failed; a failed rollback changes nothing for the caller.
    }
}

bool TConexao::ExeSQLProvider(const QString &vpScript, TDataSet &vpCDS)
{
    return ExeSQLProvider(vpScript, QStringList(), vpCDS);
}

bool TConexao::ExeSQLProvider(const QString &vpScript, const QStringList &vpParametros, TDataSet &vpCDS)
{
    if (!Conectar()) return false;
    TQuery qry(this);
    qry.SQL = vpScript;
    try {
        if (RetornaLinhas(vpScript)) {
            // Rows go straight into the caller's dataset, one row at a time.
            Conn->Executar(qry.SQL, vpParametros, &vpCDS);
            // A statement that yields no rows still leaves the dataset active, so callers can read
            // it without checking.
            if (!vpCDS.Active()) vpCDS.CreateDataSet();
        } else {
            // Only statements without rows get an explicit transaction, committed after success
            // and rolled back by desfazer on an exception.
            Trans->StartTransaction();
            Conn->Executar(qry.SQL, vpParametros, nullptr);
            Trans->Commit();
            // The caller's dataset ends up empty with no fields, and its controls are disabled
            // while it is rebuilt.
            vpCDS.DisableControls();
            vpCDS.ClearFields();
            vpCDS.CreateDataSet();
            vpCDS.EnableControls();
        }
        return true;
    } catch (const std::exception &e) {
        TrataMsgException(e, qry.SQL);
        desfazer(Trans);
        return false;
    }
}

bool TConexao::ExeSQLQuery(const QString &vpScript)
{
    return ExeSQLQuery(vpScript, QStringList());
}

bool TConexao::ExeSQLQuery(const QString &vpScript, const QStringList &vpParametros)
{
    if (!Conectar()) return false;
    TQuery qry(this);
    qry.SQL = vpScript;
    qry.Params = vpParametros;
    try {
        Trans->StartTransaction();
        // Every statement here runs in the transaction, whether or not it returns rows.
        qry.ExecSQL(); // rows, if any, are read and dropped
        Trans->Commit();
        return true;
    } catch (const std::exception &e) {
        TrataMsgException(e, qry.SQL);
        desfazer(Trans);
        return false;
    }
}

bool TConexao::ExeSQLQuery(const QString &vpScript, TQuery &vpQRY)
{
    if (!Conectar()) return false;
    vpQRY.Bind(this);
    vpQRY.SQL = vpScript;
    try {
        // A $$ body, such as a DO block, is executed even when it contains SELECT, since it cannot
        // be opened as a row set.
        if (vpScript.toUpper().contains(QLatin1String("$$")) || !RetornaLinhas(vpScript)) {
            Trans->StartTransaction();
            vpQRY.ExecSQL();
            Trans->Commit();
        } else {
            vpQRY.Open();
        }
        return true;
    } catch (const std::exception &e) {
        TrataMsgException(e, vpQRY.SQL);
        // The rollback targets the transaction the bound query holds, not Trans directly.
        desfazer(vpQRY.Transaction);
        return false;
    }
}

bool TConexao::ExeSQLQueryRollBack()
{
    try {
        // For callers that need to undo the shared transaction themselves; false when the rollback
        // itself throws.
        Trans->Rollback();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- errors and the log ---------------------------------------------------------------------------

void TConexao::TrataMsgException(const std::exception &pErro, const QString &pSQL)
{
    // Only EErroBanco carries a type; any other std::exception falls through to the logged
    // system-error path at the end.
    const auto *erroBanco = dynamic_cast<const EErroBanco *>(&pErro);
    const QString mensagem = erroBanco ? erroBanco->Mensagem() : QString::fromUtf8(pErro.what());

    if (erroBanco && erroBanco->Tipo() == TTipoErroBanco::Motor) {
        // Opening failures: a short text for the user, nothing logged. The server may answer in
        // Portuguese or English, and libpq words a refused connection in more than one way.
        const auto tem = [&mensagem](const char *s) { return mensagem.contains(QLatin1String(s)); };
        // TLS first: a name tried on two addresses may also carry the words of a refused one.
        const QString recusada = QStringLiteral(" A conexão foi recusada.");
        if (tem("certificate verify failed"))
            Msg = QStringLiteral("O certificado do servidor não foi emitido pela autoridade certificadora "
                                 "configurada (SslRaiz).") +
                  recusada;
        else if (tem("does not match host name"))
            Msg = QStringLiteral("O certificado do servidor não corresponde ao nome do servidor (%1).")
                      .arg(Conn ? Conn->Param(QStringLiteral("Server")) : QString()) +
                  recusada;
        else if (tem("root certificate file"))
            Msg = QStringLiteral("O arquivo da autoridade certificadora (SslRaiz) não foi encontrado ou não "
                                 "pôde ser lido.") +
                  recusada;
        else if (tem("server does not support SSL"))
            Msg =
                QStringLiteral("O servidor não aceita conexão criptografada (SSL), exigida pela configuração "
                               "SslModo.") +
                recusada;
        else if (tem("invalid sslmode value"))
            Msg =
                QStringLiteral("Valor inválido em SslModo; use disable, allow, prefer, require, verify-ca ou "
                               "verify-full.");
        else if ((tem("postgres") && tem("password")) || tem("password authentication failed") ||
                 tem("no password supplied") ||
                 mensagem.contains(QStringLiteral("autenticação do tipo senha falhou")))
            Msg = QStringLiteral("Usuário / Senha Postgres Invalido");
        else if (tem("could not translate host name") || tem("Is the server running on host") ||
                 tem("Is the server running on that host"))
            Msg = QStringLiteral("HostName não encontrado") + QLatin1Char('\r') + QStringLiteral("Host: ") +
                  (Conn ? Conn->Param(QStringLiteral("Server")) : QString());
        else if ((tem("banco de dados") && tem("existe")) || (tem("database") && tem("does not exist")))
            Msg = QStringLiteral("DataBase Name não Existe");
        else
            Msg = QStringLiteral("Erro encontrado: ") + QLatin1Char('\r') + MascararSegredos(mensagem);
        // Opening failures are never logged here; GravaFalhaConexao writes the Msg left behind
        // when a record is wanted.
        return;
    }
    if (erroBanco && erroBanco->Tipo() == TTipoErroBanco::Cancelada) {
        // Stopped by the program itself (a screen closed while its worker waited): no error.
        Msg = QStringLiteral("Operação cancelada.");
        // Cancellations and configuration-file failures also return without logging.
        return;
    }
    if (erroBanco && erroBanco->Tipo() == TTipoErroBanco::Arquivo) {
        Msg =
            QStringLiteral("O arquivo de configuração não pode ser criado/acessado na pasta do aplicativo.");
        return;
    }

    // Masked once and used for both Msg and the log, so a password in a server message reaches
    // neither.
    const QString mascarada = MascararSegredos(mensagem);
    Msg = QStringLiteral("Erro de sistema: ") + mascarada;
    gravarBloco(mascarada, pSQL);
}

void TConexao::GravaFalhaConexao()
{
    const QString servidor =
        Conn ? Conn->Param(QStringLiteral("Server")) + QLatin1Char(':') + Conn->Param(QStringLiteral("Port"))
             : QString();
    // Line breaks in Msg become blanks, so a two-line message fits on one log line: "HostName não
    // encontrado\rHost: srv" becomes "HostName não encontrado Host: srv (servidor srv:5432)".
    gravarBloco(MascararSegredos(Msg).replace(QLatin1Char('\r'), QLatin1Char(' ')) +
                    QStringLiteral(" (servidor ") + servidor + QLatin1Char(')'),
                QString());
}

void TConexao::gravarBloco(const QString &mensagem, const QString &pSQL)
{
    // The log never breaks the operation that reports: a line that cannot be written is lost.
    QMutexLocker l(&travaLog);
    const QString traco =
        QStringLiteral("{ ========================================================================= }");
    // Each GravaLog call checks the size again, so a block can be split between a rotated file and
    // the current one.
    GravaLog(traco);
    GravaLog(QStringLiteral("  DATA DA OCORRENCIA : ") +
             QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    GravaLog(traco);
    GravaLog(QStringLiteral(" "));
    GravaLog(QStringLiteral("[1] Mensagem de erro: ") + mensagem);
    GravaLog(QStringLiteral(" "));
    // Blanks and control characters around the statement do not count.
    const bool semSql = std::all_of(pSQL.cbegin(), pSQL.cend(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control;
    });
    // An empty pSQL also leaves out the [2] line, since all_of is true on an empty range; the
    // statement is masked separately because only the message was masked before.
    if (!semSql) GravaLog(QStringLiteral("[2] SQL: ") + MascararSegredos(pSQL));
    GravaLog(QStringLiteral("{ _________________Fim do rastreamento da pilha de exceção_________________ }"));
    GravaLog(QStringLiteral(" "));
}

bool TConexao::GravaLog(const QString &linha)
{
    // A lock for each single line, apart from the block lock held by gravarBloco.
    static QMutex travaArquivo;
    QMutexLocker l(&travaArquivo);
    const QDir pasta(PastaDadosPrograma());
    const QString arquivo = pasta.filePath(QStringLiteral("logErroConexao.txt"));
    QString carimbo = QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyy-HH:mm:ss"));
#ifdef Q_OS_WIN
    carimbo.replace(QLatin1Char(':'), QLatin1Char('.')); // ":" cannot be part of a Windows file name
#endif
    const QFileInfo info(arquivo);
    // Once the file passes 4,000,000 bytes it is renamed with a timestamp, such as
    // logErroConexao<ddMMyyyy-HH.mm.ss>.txt on Windows, and the append below targets the original
    // name again; a symbolic link is never renamed.
    if (info.exists() && !info.isSymLink() && info.size() > 4000000)
        QFile::rename(arquivo, pasta.filePath(QStringLiteral("logErroConexao") + carimbo +
                                              QStringLiteral(".txt"))); // a failure is ignored
    return AcrescentarAoLog(arquivo, (linha + QLatin1Char('\n')).toUtf8());
}

void TConexao::RegistrarSegredo(const QString &segredo)
{
    // An empty secret would match everywhere, so it is not registered; a repeated one is added
    // only once.
    if (segredo.isEmpty()) return;
    QMutexLocker l(&travaSegredos);
    if (!segredos.contains(segredo)) {
        // With "abc" and "abcdef" both registered, the longer is replaced first, so "abcdef"
        // becomes "****" and not "****def".
        segredos << segredo;
        // Longer first, so that a secret inside another is not half masked.
        std::sort(segredos.begin(), segredos.end(),
                  [](const QString &a, const QString &b) { return a.size() > b.size(); });
    }
}

QString TConexao::MascararSegredos(const QString &texto)
{
    QString r = texto;
    {
        QMutexLocker l(&travaSegredos);
        for (const QString &s : std::as_const(segredos)) {
            r.replace(s, QStringLiteral("****"));
            // The form a secret takes inside an SQL literal, with each quote doubled ("o'k" as
            // "o''k"), is masked too.
            QString dobrado = s;
            dobrado.replace(QLatin1Char('\''), QStringLiteral("''"));
            if (dobrado != s) r.replace(dobrado, QStringLiteral("****"));
        }
    }
    // These patterns mask password literals in statements even when the password was never
    // registered; they run after the lock is released.
    static const QRegularExpression md5(QStringLiteral("md5\\s*\\(\\s*'(?:[^']|'')*'\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression senha(QStringLiteral("\\bPASSWORD\\s+'(?:[^']|'')*'"),
                                          QRegularExpression::CaseInsensitiveOption);
    r.replace(md5, QStringLiteral("md5('****')"));
    r.replace(senha, QStringLiteral("PASSWORD '****'"));
    return r;
}
