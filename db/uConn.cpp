/*
 * Opens and runs one database session, PostgreSQL through libpq or a SQLite file, chosen by the
 * DriverID entry of its Params list. Open connects, for PostgreSQL without blocking under a
 * 10-second limit it enforces itself, then sets the session's search path; executar sends
 * statements and reads every result into a TDataSet as text rows, turning binary integers and
 * booleans into text first. A process-wide registry under one mutex lists sessions, stopped
 * threads and server waits, so InterromperThread can cancel what another thread runs until
 * LiberarThread clears the mark. TTransacao maps nested starts to numbered savepoints.
 */
#include "uConn.h"

#include "uDataSet.h"

#include "platform/uEsperaSocket.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

// Keeps the kind, the message and the SQLSTATE; what() gives the message as the std::string that
// std::runtime_error stores.
EErroBanco::EErroBanco(TTipoErroBanco tipo, const QString &mensagem, const QString &sqlState)
    : std::runtime_error(mensagem.toStdString()), m_tipo(tipo), m_mensagem(mensagem), m_sqlState(sqlState)
{
}

namespace
{

using ResultadoPG = std::unique_ptr<PGresult, decltype(&PQclear)>;

// PostgreSQL type codes (pg_type.oid) that map to something other than text.
enum : Oid {
    OidBool = 16,
    OidBytea = 17,
    OidChar = 18,
    OidName = 19,
    OidText = 25,
    OidDesconhecido = 705,
    OidInt8 = 20,
    OidInt2 = 21,
    OidInt4 = 23,
    OidFloat4 = 700,
    OidFloat8 = 701,
    OidBpchar = 1042,
    OidVarchar = 1043,
    OidDate = 1082,
    OidTimestamp = 1114,
    OidTimestamptz = 1184,
    OidNumeric = 1700,
};

// Maps a result column's type OID to a field type. numeric(p,s) stores typmod ((p << 16) | s) + 4,
// so numeric(15,2) gives scale 2 and a Currency field, numeric(10,6) a Float, and a numeric with
// typmod -1 a Float.
TDefCampo campoPG(const PGresult *r, int col)
{
    TDefCampo d;
    d.nome = QString::fromUtf8(PQfname(r, col));
    const int mod = PQfmod(r, col);
    switch (PQftype(r, col)) {
    case OidInt2:
    case OidInt4:
        d.tipo = TTipoCampo::Integer;
        break;
    case OidInt8:
        d.tipo = TTipoCampo::LargeInt;
        break;
    case OidNumeric:
        // numeric(p,s) keeps its scale in the low 16 bits of typmod - 4; a numeric without a
        // declared scale (sums, casts) may carry any number of decimals, so it stays a double.
        d.tipo = (mod >= 4 && ((mod - 4) & 0xffff) <= 4) ? TTipoCampo::Currency : TTipoCampo::Float;
        break;
    case OidFloat4:
    case OidFloat8:
        d.tipo = TTipoCampo::Float;
        break;
    case OidBool:
        d.tipo = TTipoCampo::Boolean;
        break;
    case OidDate:
        d.tipo = TTipoCampo::Date;
        break;
    case OidTimestamp:
    case OidTimestamptz:
        d.tipo = TTipoCampo::DateTime;
        break;
    case OidBytea:
        d.tipo = TTipoCampo::Blob;
        break;
    case OidVarchar:
    case OidBpchar:
        d.tipo = TTipoCampo::String;
        // varchar(50) has typmod 54, so tamanho is 50; without a declared length typmod is -1 and
        // tamanho is 0.
        d.tamanho = mod >= 4 ? mod - 4 : 0;
        break;
    default:
        d.tipo = TTipoCampo::String;
        break;
    }
    return d;
}

// The values of a row in binary format turned into what the text loader reads: whole numbers and
// booleans written out, text and bytea as they came (the loader takes bytea raw).
class TLeitorBinario
{
public:
    // The columns of a row set; throws for a type whose binary form is not read here.
    void Preparar(const PGresult *r)
    {
        // Integers and booleans are decoded, the text-like types and bytea pass unchanged; any
        // other type (numeric, float, date...) throws before a row is read.
        const int n = PQnfields(r);
        m_tipos.assign(size_t(n), 0);
        // One 24-byte buffer per column: a qint64 written out needs at most 20 characters with its
        // sign.
        m_textos.assign(size_t(n), std::array<char, 24>{});
        for (int i = 0; i < n; ++i) {
            const Oid t = PQftype(r, i);
            switch (t) {
            case OidBool:
            case OidInt2:
            case OidInt4:
            case OidInt8:
            case OidBytea:
            case OidBpchar:
            case OidVarchar:
            case OidText:
            case OidName:
            case OidChar:
            case OidDesconhecido:
                m_tipos[size_t(i)] = t;
                break;
            default:
                throw EErroBanco(TTipoErroBanco::Driver,
                                 QStringLiteral("Coluna %1 de tipo %2 não lida em formato binário.")
                                     .arg(QString::fromUtf8(PQfname(r, i)))
                                     .arg(t));
            }
        }
    }

    // Rewrites the row's value pointers and lengths in place: a NULL stays null, a boolean becomes
    // "t" or "f", and int4 bytes 00 00 01 2C become the text "300" of length 3. The text lives in
    // this column's buffer, so it is valid only until the next row is converted.
    void ComoTexto(const char **valores, int *tamanhos)
    {
        for (size_t i = 0; i < m_tipos.size(); ++i) {
            const char *p = valores[i];
            if (!p) continue;
            const int n = tamanhos[i];
            qint64 v;
            switch (m_tipos[i]) {
            case OidBool:
                exigir(n == 1);
                valores[i] = p[0] ? "t" : "f";
                tamanhos[i] = 1;
                continue;
            case OidInt2:
                exigir(n == 2);
                v = qint16(qFromBigEndian<quint16>(p));
                break;
            case OidInt4:
                exigir(n == 4);
                v = qint32(qFromBigEndian<quint32>(p));
                break;
            case OidInt8:
                exigir(n == 8);
                v = qint64(qFromBigEndian<quint64>(p));
                break;
            default:
                continue;
            }
            char *texto = m_textos[i].data();
            // No terminating zero is written; the length in tamanhos bounds the text.
            const auto fim = std::to_chars(texto, texto + m_textos[i].size(), v).ptr;
            valores[i] = texto;
            tamanhos[i] = int(fim - texto);
        }
    }

private:
    static void exigir(bool pCerto)
    {
        if (!pCerto)
            throw EErroBanco(TTipoErroBanco::Driver, QStringLiteral("Valor binário com tamanho inesperado."));
    }

    std::vector<Oid> m_tipos;
    std::vector<std::array<char, 24>> m_textos; // the written-out numbers of the row in hand
};

// SQLite keeps the declared type of a column as written; the affinity words decide the field.
TDefCampo campoSQLite(sqlite3_stmt *st, int col)
{
    TDefCampo d;
    d.nome = QString::fromUtf8(sqlite3_column_name(st, col));
    const char *decl = sqlite3_column_decltype(st, col);
    // No declared type means the column is an expression.
    if (!decl) {
        // An expression: take the kind of the value in hand (the first row, when there is one).
        // A number may be whole in the first row and not in the next (a sum per group), so any
        // number is a Float: whole values still read and show as whole numbers.
        switch (sqlite3_column_type(st, col)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            d.tipo = TTipoCampo::Float;
            break;
        case SQLITE_BLOB:
            d.tipo = TTipoCampo::Blob;
            break;
        default:
            d.tipo = TTipoCampo::String;
            break;
        }
        return d;
    }
    // The tests run in this order, which settles overlaps: "VARCHAR (100)" is a String of size 100
    // before INT is tried, "BIGINT" is a LargeInt, DATETIME is tested before DATE because DATE is
    // its prefix, and "NUMERIC(15,2)" is a Currency while a bare NUMERIC, with no scale, is a
    // Float.
    const QString t = QString::fromUtf8(decl).trimmed().toUpper();
    // Returns the indice-th comma-separated number inside the first parentheses, or -1 without
    // parentheses or without that part: "DECIMAL(10, 3)" gives 10 for 0 and 3 for 1.
    auto tamanhoEntreParenteses = [&t](int indice) {
        const int a = t.indexOf(QLatin1Char('('));
        const int b = t.indexOf(QLatin1Char(')'), a);
        if (a < 0 || b < 0) return -1;
        const QStringList partes = t.mid(a + 1, b - a - 1).split(QLatin1Char(','));
        return partes.size() > indice ? partes[indice].trimmed().toInt() : -1;
    };
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) ||
        t.contains(QLatin1String("TEXT"))) {
        d.tipo = TTipoCampo::String;
        d.tamanho = qMax(0, tamanhoEntreParenteses(0));
    } else if (t.contains(QLatin1String("INT"))) {
        d.tipo = TTipoCampo::LargeInt;
    } else if (t.startsWith(QLatin1String("BOOL"))) {
        d.tipo = TTipoCampo::Boolean;
    } else if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BYTEA"))) {
        d.tipo = TTipoCampo::Blob;
    } else if (t.startsWith(QLatin1String("DATETIME")) || t.startsWith(QLatin1String("TIMESTAMP"))) {
        d.tipo = TTipoCampo::DateTime;
    } else if (t.startsWith(QLatin1String("DATE"))) {
        d.tipo = TTipoCampo::Date;
    } else if (t.startsWith(QLatin1String("CURRENCY")) || t.startsWith(QLatin1String("MONEY"))) {
        d.tipo = TTipoCampo::Currency;
    } else if (t.startsWith(QLatin1String("NUMERIC")) || t.startsWith(QLatin1String("DECIMAL"))) {
        const int escala = tamanhoEntreParenteses(1);
        d.tipo = (escala >= 0 && escala <= 4) ? TTipoCampo::Currency : TTipoCampo::Float;
    } else if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
               t.contains(QLatin1String("DOUB"))) {
        d.tipo = TTipoCampo::Float;
    } else {
        d.tipo = TTipoCampo::String;
    }
    return d;
}

// Defines the destination's fields; repeated names get a suffix so every field stays reachable.
void definirCampos(TDataSet *destino, const std::vector<TDefCampo> &defs)
{
    // Names are compared case-insensitively and a repeat takes the first free _n suffix: columns
    // id, ID and id_1 become id, ID_1 and id_1_1.
    destino->ClearFields();
    QHash<QString, int> usados;
    for (const TDefCampo &d : defs) {
        QString nome = d.nome;
        const QString chave = nome.toLower();
        int &n = usados[chave];
        if (n > 0) {
            QString candidato;
            do {
                candidato = QStringLiteral("%1_%2").arg(d.nome).arg(n++);
            } while (usados.contains(candidato.toLower()));
            usados[candidato.toLower()] = 1;
            nome = candidato;
        } else {
            n = 1;
        }
        destino->AddField(nome, d.tipo, d.tamanho);
    }
    destino->CreateDataSet();
}

// Keeps a dataset's listeners quiet while it is being filled.
class ControlesDesligados
{
public:
    // Restores the listeners on every exit from the filling scope, exceptions included; a null
    // dataset is allowed.
    explicit ControlesDesligados(TDataSet *ds) : m_ds(ds)
    {
        if (m_ds) m_ds->DisableControls();
    }
    ~ControlesDesligados()
    {
        if (m_ds) m_ds->EnableControls();
    }

private:
    TDataSet *m_ds;
};

QString textoUtf8(const char *p)
{
    return p ? QString::fromUtf8(p).trimmed() : QString();
}

// Builds the error from the server's primary message and its detail, joined by a line break;
// without them the result's message, then the connection's, is used. The SQLSTATE goes along when
// the result has one.
EErroBanco erroPG(const PGresult *r, PGconn *conn)
{
    const char *primaria = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString msg;
    if (primaria) {
        msg = QString::fromUtf8(primaria);
        const char *detalhe = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
        if (detalhe) msg += QLatin1Char('\n') + QString::fromUtf8(detalhe);
    } else {
        msg = r ? textoUtf8(PQresultErrorMessage(r)) : QString();
        if (msg.isEmpty()) msg = textoUtf8(PQerrorMessage(conn));
    }
    const char *estado = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return EErroBanco(TTipoErroBanco::Driver, msg, estado ? QString::fromLatin1(estado) : QString());
}

// Every live session, the threads whose work was stopped (InterromperThread) and the waits on the
// server in course (TEsperaServidor).
struct TRegistroSessoes {
    // One mutex guards all three lists and each session's m_interrompidaPor.
    std::mutex trava;
    std::vector<TConn *> sessoes;
    std::vector<QThread *> interrompidas;
    struct TEspera {
        const void *id;
        QThread *thread;
        std::chrono::steady_clock::time_point desde;
    };
    std::vector<TEspera> esperas;
};

TRegistroSessoes &registro()
{
    // Created on first use, so sessions made on any thread share the same registry.
    static TRegistroSessoes r;
    return r;
}

// The SQLSTATE PostgreSQL gives a statement canceled by request, so a stop of the session's own
// and a server cancel carry the same code.
const QString kSqlStateCancelada = QStringLiteral("57014");

EErroBanco erroCancelada()
{
    return EErroBanco(TTipoErroBanco::Cancelada, QStringLiteral("Operação cancelada."), kSqlStateCancelada);
}

// Seconds the server gets to answer an opening.
constexpr int kPrazoConexaoSegundos = 10;

// The file errors of SQLite worded in Portuguese, its own text after them; any other error (a
// statement's) keeps SQLite's text alone.
QString textoErroSQLite(int codigo, const QString &mensagem)
{
    const char *texto = nullptr;
    // Extended codes are reduced to their primary code first: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF is 10, SQLITE_IOERR.
    switch (codigo & 0xFF) {
    case SQLITE_CANTOPEN:
        texto = "não foi possível abrir ou criar o arquivo da base";
        break;
    case SQLITE_NOTADB:
        texto = "o arquivo não é uma base SQLite";
        break;
    case SQLITE_CORRUPT:
        texto = "o arquivo da base está corrompido";
        break;
    case SQLITE_PERM:
    case SQLITE_READONLY:
        texto = "sem permissão de gravação no arquivo da base";
        break;
    case SQLITE_FULL:
        texto = "não há espaço livre no disco";
        break;
    case SQLITE_IOERR:
        texto = "erro de entrada e saída no disco";
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        texto = "a base está em uso por outro programa";
        break;
    default:
        return mensagem;
    }
    return QString::fromUtf8(texto) + QStringLiteral(" (") + mensagem + QLatin1Char(')');
}

} // namespace

// Marks a session as used by the calling thread while it opens or runs a statement; a thread
// whose work was stopped gets the cancel error at once instead.
class TUsoSessao
{
public:
    // Saves the thread that was using the session, so a nested use on the same thread puts it back
    // when it ends.
    explicit TUsoSessao(TConn *conn) : m_conn(conn), m_anterior(conn->m_threadUso.load())
    {
        // Every statement is a wait on the server.
        QThread *atual = QThread::currentThread();
        m_conn->m_threadUso = atual;
        // Marked first, checked after (both under the registry's lock on the other side): a stop
        // either finds this session in use and cancels it, or is seen here.
        TRegistroSessoes &r = registro();
        std::lock_guard trava(r.trava);
        if (std::find(r.interrompidas.begin(), r.interrompidas.end(), atual) != r.interrompidas.end()) {
            // A throwing constructor runs no destructor, so the mark is undone by hand; m_espera,
            // already built, still leaves the registry.
            m_conn->m_threadUso = m_anterior;
            throw erroCancelada();
        }
    }
    ~TUsoSessao() { m_conn->m_threadUso = m_anterior; }

    // The session's work was stopped by InterromperThread.
    static bool Interrompida(const TConn *conn)
    {
        TRegistroSessoes &r = registro();
        std::lock_guard trava(r.trava);
        return conn->m_interrompidaPor != nullptr;
    }
    TUsoSessao(const TUsoSessao &) = delete;
    TUsoSessao &operator=(const TUsoSessao &) = delete;

private:
    // Declared first, so the wait is registered before the thread mark is set and removed only
    // after the destructor has restored it.
    TConn::TEsperaServidor m_espera;
    TConn *m_conn;
    QThread *m_anterior;
};

// Records this object's address as its key, with the calling thread and the moment the wait began.
TConn::TEsperaServidor::TEsperaServidor()
{
    TRegistroSessoes &r = registro();
    std::lock_guard trava(r.trava);
    r.esperas.push_back({this, QThread::currentThread(), std::chrono::steady_clock::now()});
}

TConn::TEsperaServidor::~TEsperaServidor()
{
    TRegistroSessoes &r = registro();
    std::lock_guard trava(r.trava);
    r.esperas.erase(std::remove_if(r.esperas.begin(), r.esperas.end(),
                                   [this](const TRegistroSessoes::TEspera &e) { return e.id == this; }),
                    r.esperas.end());
}

// True when the thread has a wait older than pMs: with pMs 2000, a wait started 2500 ms ago counts
// and one started 1500 ms ago does not.
bool TConn::AguardaServidor(QThread *thread, int pMs)
{
    TRegistroSessoes &r = registro();
    std::lock_guard trava(r.trava);
    const auto agora = std::chrono::steady_clock::now();
    for (const TRegistroSessoes::TEspera &e : r.esperas)
        if (e.thread == thread && agora - e.desde >= std::chrono::milliseconds(pMs)) return true;
    return false;
}

// ---- TConn ----------------------------------------------------------------------------------------

TConn::TConn()
{
    // Every session is listed so that InterromperThread can find the ones a thread is using.
    TRegistroSessoes &r = registro();
    std::lock_guard trava(r.trava);
    r.sessoes.push_back(this);
}

TConn::~TConn()
{
    {
        // Removed from the registry before closing, so a stop running on another thread no longer
        // reaches a session being destroyed.
        TRegistroSessoes &r = registro();
        std::lock_guard trava(r.trava);
        r.sessoes.erase(std::remove(r.sessoes.begin(), r.sessoes.end(), this), r.sessoes.end());
    }
    Close();
}

// The thread stays marked until LiberarThread, so every later statement or opening it starts fails
// at once with the cancel error; the sessions it is using now get a cancel request and remember
// which thread stopped them.
void TConn::InterromperThread(QThread *thread)
{
    if (!thread) return;
    TRegistroSessoes &r = registro();
    std::lock_guard trava(r.trava);
    if (std::find(r.interrompidas.begin(), r.interrompidas.end(), thread) == r.interrompidas.end())
        r.interrompidas.push_back(thread);
    for (TConn *s : r.sessoes) {
        if (s->m_threadUso.load() != thread) continue;
        s->m_interrompidaPor = thread;
        s->Cancelar();
    }
}

// Clears the mark and closes each session stopped for this thread, so none keeps a canceled
// statement's state; such a session has to be opened again.
void TConn::LiberarThread(QThread *thread)
{
    if (!thread) return;
    TRegistroSessoes &r = registro();
    std::lock_guard trava(r.trava);
    r.interrompidas.erase(std::remove(r.interrompidas.begin(), r.interrompidas.end(), thread),
                          r.interrompidas.end());
    for (TConn *s : r.sessoes) {
        if (s->m_interrompidaPor != thread) continue;
        s->m_interrompidaPor = nullptr;
        s->Close();
    }
}

// Params holds key=value lines; the key matches case-insensitively and the first matching line
// wins. A missing key gives a null QString.
QString TConn::Param(const QString &chave) const
{
    const QString prefixo = chave + QLatin1Char('=');
    for (const QString &linha : Params)
        if (linha.startsWith(prefixo, Qt::CaseInsensitive)) return linha.mid(prefixo.size());
    return QString();
}

// Replaces the first matching line, or appends a new one when none matches.
void TConn::SetParam(const QString &chave, const QString &valor)
{
    const QString prefixo = chave + QLatin1Char('=');
    for (QString &linha : Params) {
        if (linha.startsWith(prefixo, Qt::CaseInsensitive)) {
            linha = prefixo + valor;
            return;
        }
    }
    Params << prefixo + valor;
}

bool TConn::EhSQLite() const
{
    // The value comparison is case-sensitive: only the exact text SQLite picks the file driver.
    return Param(QStringLiteral("DriverID")).compare(QLatin1String("SQLite")) == 0;
}

void TConn::Open()
{
    // Close first drops a PostgreSQL handle whose connection went bad: Connected is false for it,
    // but the handle is still held.
    if (Connected()) return;
    Close();
    // The opening counts as a use of the session, so InterromperThread can abandon it.
    TUsoSessao uso(this);
    if (EhSQLite()) {
        abrirSQLite();
        return;
    }
    abrirPG();
    // The cancel handle is taken only once the connection is up, under the same lock that Cancelar
    // and Close use.
    std::lock_guard trava(m_travaCancelar);
    m_cancelar = PQgetCancel(m_pg);
}

void TConn::abrirPG()
{
    const QString servidor = Param(QStringLiteral("Server")).trimmed();
    // libpq would take an empty host as "the local socket"; the wrapper always names its server.
    if (servidor.isEmpty())
        throw EErroBanco(TTipoErroBanco::Motor, QStringLiteral("Endereço do servidor não informado."));

    // The byte arrays live until the function ends, because the key and value arrays point into
    // them.
    const QByteArray host = servidor.toUtf8();
    const QByteArray porta = Param(QStringLiteral("Port")).trimmed().toUtf8();
    const QByteArray banco = Param(QStringLiteral("Database")).toUtf8();
    const QByteArray usuario = Param(QStringLiteral("User_name")).toUtf8();
    const QByteArray senha = Param(QStringLiteral("Password")).toUtf8();
    const QByteArray modoSsl = Param(QStringLiteral("SslMode")).trimmed().toUtf8();
    const QByteArray raizSsl = Param(QStringLiteral("SslRootCert")).trimmed().toUtf8();
    std::vector<const char *> chaves = {"host",
                                        "port",
                                        "dbname",
                                        "user",
                                        "password",
                                        "client_encoding",
                                        "options",
                                        "connect_timeout",
                                        "application_name"};
    // Values pair with the keys by position; an empty port is passed as null so libpq uses its
    // default. The options entry makes the server write dates in ISO form and read
    // day-before-month input.
    std::vector<const char *> valores = {
        host.constData(),         porta.isEmpty() ? nullptr : porta.constData(),
        banco.constData(),        usuario.constData(),
        senha.constData(),        "UTF8",
        "-c DateStyle=ISO,DMY",   "10",
        "Interface Zuvo Contador"};
    // TLS only when set: otherwise the library's default (and the PGSSLMODE of the environment).
    if (!modoSsl.isEmpty()) {
        chaves.push_back("sslmode");
        valores.push_back(modoSsl.constData());
    }
    if (!raizSsl.isEmpty()) {
        chaves.push_back("sslrootcert");
        valores.push_back(raizSsl.constData());
    }
    // libpq stops at the first null key, so the optional pairs must come before this end mark.
    chaves.push_back(nullptr);
    valores.push_back(nullptr);
    // Opened without blocking, so that Cancelar can give the attempt up between two short waits
    // (the blocking form cannot be interrupted: a server that accepts and never answers holds it
    // for the whole connect_timeout). The time limit is ours then: libpq leaves it to the caller.
    m_abandonar = false;
    // While m_abrindo is set, Cancelar raises m_abandonar instead of using a cancel handle that
    // does not exist yet; TFimAbertura clears it on every exit, throws included.
    m_abrindo = true;
    struct TFimAbertura {
        std::atomic<bool> &abrindo;
        ~TFimAbertura() { abrindo = false; }
    } fimAbertura{m_abrindo};
    PGconn *c = PQconnectStartParams(chaves.data(), valores.data(), 0);
    if (!c)
        throw EErroBanco(TTipoErroBanco::Motor, QStringLiteral("Memória insuficiente para abrir a conexão."));
    // Frees the half-opened handle, then throws; it never returns.
    const auto falhar = [c](EErroBanco erro) {
        PQfinish(c);
        throw erro;
    };
    const QDeadlineTimer prazo(qint64(kPrazoConexaoSegundos) * 1000);
    // Before the first poll the socket is waited on as for writing (the connect in progress).
    PostgresPollingStatusType estado =
        PQstatus(c) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (estado != PGRES_POLLING_OK) {
        if (estado == PGRES_POLLING_FAILED)
            falhar(EErroBanco(TTipoErroBanco::Motor, textoUtf8(PQerrorMessage(c))));
        if (m_abandonar) falhar(erroCancelada());
        if (prazo.hasExpired())
            falhar(EErroBanco(TTipoErroBanco::Motor,
                              QStringLiteral("Tempo esgotado: o servidor %1 não respondeu em %2 segundos.")
                                  .arg(servidor)
                                  .arg(kPrazoConexaoSegundos)));
        // Waits at most 50 ms at a time, less when the deadline is nearer, so a cancel or an
        // expired deadline is seen within about 50 ms; a wait that finds nothing ready goes back
        // to the checks without polling.
        const int pronto = EsperarSocket(PQsocket(c), estado == PGRES_POLLING_WRITING,
                                         int(qMin<qint64>(50, prazo.remainingTime())));
        if (pronto == 0) continue;
        estado = PQconnectPoll(c); // also when the socket is gone: libpq says why
    }
    // Every literal of the system is written with doubled single quotes only; a server that
    // still treats backslashes as escapes would read them differently.
    const char *scs = PQparameterStatus(c, "standard_conforming_strings");
    if (!scs || std::strcmp(scs, "on") != 0) {
        PQfinish(c);
        throw EErroBanco(TTipoErroBanco::Motor,
                         QStringLiteral("O servidor não está com standard_conforming_strings ligado; "
                                        "a conexão foi recusada."));
    }
    m_pg = c;
    const QString schema = Param(QStringLiteral("Schema")).trimmed();
    // The search path is the escaped schema, then public: Schema loja gives "loja", public; with
    // no schema, or a failed escape, it is public alone.
    QByteArray caminho = "public";
    if (!schema.isEmpty()) {
        const QByteArray s = schema.toUtf8();
        char *ident = PQescapeIdentifier(c, s.constData(), size_t(s.size()));
        if (ident) {
            caminho = QByteArray(ident) + ", public";
            PQfreemem(ident);
        }
    }
    // Single quotes are doubled inside the literal; set_config with false keeps the path for the
    // whole session, not for one transaction only.
    const QByteArray sql =
        "SELECT pg_catalog.set_config('search_path', '" + caminho.replace('\'', "''") + "', false)";
    ResultadoPG r(PQexec(c, sql.constData()), &PQclear);
    // A failure here closes the new connection and leaves the session closed.
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        const QString msg = textoUtf8(PQresultErrorMessage(r.get()));
        PQfinish(c);
        m_pg = nullptr;
        throw EErroBanco(TTipoErroBanco::Motor, msg);
    }
}

void TConn::abrirSQLite()
{
    // The Database entry is the file path; the CREATE flag makes a missing file.
    const QByteArray arquivo = Param(QStringLiteral("Database")).toUtf8();
    sqlite3 *db = nullptr;
    // A wrapper is used by one thread at a time, so SQLite's own per-call locking only costs.
    const int rc = sqlite3_open_v2(arquivo.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still return a handle that carries the message; without one, the
        // code's generic text is used. The handle is closed either way.
        const QString msg = textoErroSQLite(rc, db ? QString::fromUtf8(sqlite3_errmsg(db))
                                                   : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close(db);
        throw EErroBanco(TTipoErroBanco::Motor, msg);
    }
    // The analysis workers each open their own connection on the same file.
    sqlite3_busy_timeout(db, 5000);
    // Set under the lock Cancelar takes, so a cancel never sees a half-set handle.
    std::lock_guard trava(m_travaCancelar);
    m_lite = db;
}

void TConn::Close()
{
    // Every handle is freed under the lock, so a Cancelar on another thread cannot use one being
    // freed; the cancel handle goes before the connection it belongs to.
    std::lock_guard trava(m_travaCancelar);
    if (m_cancelar) {
        PQfreeCancel(m_cancelar);
        m_cancelar = nullptr;
    }
    if (m_pg) {
        PQfinish(m_pg);
        m_pg = nullptr;
    }
    if (m_lite) {
        sqlite3_close_v2(m_lite);
        m_lite = nullptr;
    }
}

// Creates the session on first use. When the model's Params differ, the session is closed and
// takes them, so the next Open uses the model's settings; equal Params keep an open session as it
// is.
TConn &SessaoPropria(std::unique_ptr<TConn> &pSessao, const TConn &pModelo)
{
    if (!pSessao) pSessao = std::make_unique<TConn>();
    if (pSessao->Params != pModelo.Params) {
        pSessao->Close();
        pSessao->Params = pModelo.Params;
    }
    return *pSessao;
}

bool TConn::Connected() const
{
    // A PostgreSQL handle counts only while its status is OK; a SQLite handle counts while it is
    // held.
    if (m_pg) return PQstatus(m_pg) == CONNECTION_OK;
    return m_lite != nullptr;
}

bool TConn::Cancelar()
{
    // During an opening only the flag is raised; abrirPG sees it within one wait.
    if (m_abrindo) {
        m_abandonar = true;
        return true;
    }
    std::lock_guard trava(m_travaCancelar);
    if (m_cancelar) {
        char erro[256];
        // Sends the cancel request over its own connection; true means the request was sent, not
        // that the statement stopped.
        return PQcancel(m_cancelar, erro, int(sizeof erro)) != 0;
    }
    // sqlite3_interrupt makes the running step return SQLITE_INTERRUPT.
    if (m_lite) {
        sqlite3_interrupt(m_lite);
        return true;
    }
    return false;
}

bool TConn::EmTransacao() const
{
    if (m_pg) {
        const PGTransactionStatusType s = PQtransactionStatus(m_pg);
        // ACTIVE, a command in progress, counts as being in a transaction too.
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
    }
    // SQLite leaves autocommit off only between BEGIN and the end of that transaction.
    if (m_lite) return sqlite3_get_autocommit(m_lite) == 0;
    return false;
}

qint64 TConn::Executar(const QString &sql, TDataSet *destino)
{
    return Executar(sql, QStringList(), destino);
}

qint64 TConn::Executar(const QString &sql, const QStringList &parametros, TDataSet *destino)
{
    return executar(sql, parametros, destino, false);
}

qint64 TConn::ExecutarBinario(const QString &sql, TDataSet *destino)
{
    return executar(sql, QStringList(), destino, true);
}

qint64 TConn::executar(const QString &sql, const QStringList &parametros, TDataSet *destino, bool binario)
{
    // The use mark covers the whole statement, so a stop lands on it.
    TUsoSessao uso(this);
    try {
        if (m_pg) return executarPG(sql, parametros, destino, binario);
        if (m_lite) return executarSQLite(sql, parametros, destino);
    } catch (const EErroBanco &e) {
        // The server's cancel error, when the cancel was ours: not an error to report.
        if (e.Tipo() == TTipoErroBanco::Driver && TUsoSessao::Interrompida(this)) throw erroCancelada();
        throw;
    }
    // Neither handle is open: the session was never opened or has been closed.
    throw EErroBanco(TTipoErroBanco::Driver,
                     QStringLiteral("A conexão com o banco de dados não está aberta."));
}

void TConn::ExecutarEmSequencia(const QStringList &sqls, bool pBinario,
                                const std::function<TDataSet *(int)> &pDestino)
{
    // Runs each statement with its rows going into the dataset pDestino returns for its index; a
    // null destination ends the run early. On PostgreSQL the statements go in pipeline mode:
    // statement j+1 is sent before the rows of j are read, so the server works while the rows are
    // loaded.
    const int n = int(sqls.size());
    // Without PostgreSQL the statements simply run one by one.
    if (!m_pg) {
        for (int j = 0; j < n; ++j) {
            TDataSet *destino = pDestino(j);
            if (!destino) return;
            pBinario ? ExecutarBinario(sqls[j], destino) : Executar(sqls[j], destino);
        }
        return;
    }
    if (n == 0) return;
    TUsoSessao uso(this);
    const auto falha = [this] { return EErroBanco(TTipoErroBanco::Driver, textoUtf8(PQerrorMessage(m_pg))); };
    const auto enviar = [&](int j) {
        const QByteArray texto = sqls[j].toUtf8();
        // Each statement goes through the extended protocol, which pipeline mode requires, with
        // results in binary or text as pBinario asks.
        if (!PQsendQueryParams(m_pg, texto.constData(), 0, nullptr, nullptr, nullptr, nullptr,
                               pBinario ? 1 : 0))
            throw falha();
        // The last statement closes the pipeline; each other one asks for its rows at once.
        if (!(j + 1 == n ? PQpipelineSync(m_pg) : PQsendFlushRequest(m_pg)) || PQflush(m_pg) != 0)
            throw falha();
    };
    bool completo = false;
    try {
        if (!PQenterPipelineMode(m_pg)) throw falha();
        // The first statement is sent before the loop, so inside it the next statement is in
        // flight while the current one is read.
        enviar(0);
        for (int j = 0; j < n; ++j) {
            if (j + 1 < n) enviar(j + 1);
            TDataSet *destino = pDestino(j);
            if (!destino) break;
            lerResultadosPG(destino, pBinario);
            // completo turns true only after the last statement's rows have been read.
            completo = j + 1 == n;
        }
        if (completo) {
            // The sync result ends the pipeline; anything else means results are left over, and it
            // is treated as a failure.
            const ResultadoPG sincronia(PQgetResult(m_pg), &PQclear);
            if (!sincronia || PQresultStatus(sincronia.get()) != PGRES_PIPELINE_SYNC ||
                !PQexitPipelineMode(m_pg))
                throw falha();
        }
    } catch (const EErroBanco &e) {
        const bool nossa = e.Tipo() == TTipoErroBanco::Driver && TUsoSessao::Interrompida(this);
        // The session is closed on any error, since a pipeline broken half-way cannot be resumed.
        Close();
        if (nossa) throw erroCancelada();
        throw;
    }
    // Stopped early by a null destination: the unread results are dropped by closing the session.
    if (!completo) Close();
}

qint64 TConn::executarPG(const QString &sql, const QStringList &parametros, TDataSet *destino, bool binario)
{
    const QByteArray texto = sql.toUtf8();
    int enviado = 0;
    // Binary results carry no parameters. Text parameters use the extended protocol, which takes a
    // single statement, while PQsendQuery may carry several separated by semicolons.
    if (binario) {
        enviado = PQsendQueryParams(m_pg, texto.constData(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    } else if (parametros.isEmpty()) {
        enviado = PQsendQuery(m_pg, texto.constData());
    } else {
        // Text values, types inferred by the server from where each $N stands.
        std::vector<QByteArray> bytes;
        std::vector<const char *> valores;
        // Reserved up front so the vector never reallocates while pointers into its elements are
        // taken.
        bytes.reserve(size_t(parametros.size()));
        for (const QString &p : parametros) {
            bytes.push_back(p.toUtf8());
            // A null QString is sent as SQL NULL, an empty one as an empty text.
            valores.push_back(p.isNull() ? nullptr : bytes.back().constData());
        }
        enviado = PQsendQueryParams(m_pg, texto.constData(), int(valores.size()), nullptr, valores.data(),
                                    nullptr, nullptr, 0);
    }
    if (!enviado) throw EErroBanco(TTipoErroBanco::Driver, textoUtf8(PQerrorMessage(m_pg)));
    return lerResultadosPG(destino, binario);
}

// Reads results until libpq has none left, so the connection is free for the next command even
// after an error; the first error is kept and thrown only at the end. Each row set redefines the
// destination's fields, so with several row sets the last one stays, and the count returned is
// that of the last command.
qint64 TConn::lerResultadosPG(TDataSet *destino, bool binario)
{
    // One row per result: memory stays near the size of the rows kept in the dataset.
    PQsetSingleRowMode(m_pg);

    ControlesDesligados quietos(destino);
    std::unique_ptr<EErroBanco> erro;
    qint64 afetadas = 0;
    bool conjuntoAberto = false; // the fields of the current row set are defined
    bool tocado = false;         // the destination was changed
    std::vector<const char *> valores;
    std::vector<int> tamanhos;
    TLeitorBinario leitor;
    while (PGresult *bruto = PQgetResult(m_pg)) {
        ResultadoPG r(bruto, &PQclear);
        switch (PQresultStatus(bruto)) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK: {
            // A row set: in single-row mode one row per SINGLE_TUPLE and a closing TUPLES_OK
            // without rows; a session that refused the mode sends every row in the TUPLES_OK.
            const bool fim = PQresultStatus(bruto) == PGRES_TUPLES_OK;
            // For a row set PQcmdTuples gives the row count; an empty text turns into 0.
            if (fim) afetadas = std::atoll(PQcmdTuples(bruto));
            if (!erro && destino) {
                const int n = PQnfields(bruto);
                // Fields are defined at the first result of a row set, so a set with no rows still
                // leaves its columns defined.
                if (!conjuntoAberto) {
                    try {
                        // A type not read in binary leaves the destination as it was.
                        if (binario) leitor.Preparar(bruto);
                        std::vector<TDefCampo> defs;
                        defs.reserve(size_t(n));
                        for (int i = 0; i < n; ++i)
                            defs.push_back(campoPG(bruto, i));
                        tocado = true;
                        definirCampos(destino, defs);
                        valores.resize(size_t(n));
                        tamanhos.resize(size_t(n));
                        conjuntoAberto = true;
                    } catch (const EErroBanco &e) {
                        erro = std::make_unique<EErroBanco>(e);
                    } catch (const std::exception &e) {
                        erro =
                            std::make_unique<EErroBanco>(TTipoErroBanco::Driver, QString::fromUtf8(e.what()));
                    }
                }
                // Once an error is kept, the remaining rows are still taken from libpq but no
                // longer appended.
                for (int linha = 0; !erro && conjuntoAberto && linha < PQntuples(bruto); ++linha) {
                    for (int i = 0; i < n; ++i) {
                        valores[size_t(i)] =
                            PQgetisnull(bruto, linha, i) ? nullptr : PQgetvalue(bruto, linha, i);
                        tamanhos[size_t(i)] = PQgetlength(bruto, linha, i);
                    }
                    try {
                        if (binario) leitor.ComoTexto(valores.data(), tamanhos.data());
                        destino->AppendRowTexto(valores.data(), tamanhos.data(), binario);
                    } catch (const EErroBanco &e) {
                        erro = std::make_unique<EErroBanco>(e);
                    }
                }
            }
            // The closing TUPLES_OK ends this row set; a following statement's rows define their
            // own fields.
            if (fim) conjuntoAberto = false;
            break;
        }
        case PGRES_COMMAND_OK:
            afetadas = std::atoll(PQcmdTuples(bruto));
            break;
        case PGRES_EMPTY_QUERY:
        case PGRES_NONFATAL_ERROR:
            break;
        case PGRES_COPY_IN:
            // Ends the server's COPY with an error text, which makes it fail; its error result
            // then arrives in this loop.
            PQputCopyEnd(m_pg, "COPY não é suportado por esta conexão");
            break;
        case PGRES_COPY_OUT: {
            char *buffer = nullptr;
            // Copy data is read and dropped so the session reaches its next result.
            while (PQgetCopyData(m_pg, &buffer, 0) > 0)
                PQfreemem(buffer);
            if (!erro)
                erro = std::make_unique<EErroBanco>(TTipoErroBanco::Driver,
                                                    QStringLiteral("COPY não é suportado por esta conexão."));
            break;
        }
        default: // PGRES_FATAL_ERROR, PGRES_BAD_RESPONSE and anything unexpected
            if (!erro) erro = std::make_unique<EErroBanco>(erroPG(bruto, m_pg));
            break;
        }
    }
    if (erro) {
        // Never leave half of a result in the caller's dataset; one not reached stays as it was.
        if (tocado && destino->Active()) destino->EmptyDataSet();
        throw *erro;
    }
    return afetadas;
}

namespace
{
// Binds the values of $1, $2... (by the number after the mark; "?" marks take them in order).
void ligarParametros(sqlite3_stmt *st, const QStringList &parametros)
{
    // "$2" binds parametros[1] and "?3" the third value; a plain "?" or a mark of another form
    // binds by its own position. A mark with no matching value stays unbound, which SQLite reads
    // as NULL; a null QString binds NULL explicitly.
    const int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
        const char *nome = sqlite3_bind_parameter_name(st, i);
        int indice = i;
        if (nome && (nome[0] == '$' || nome[0] == '?') && nome[1]) indice = std::atoi(nome + 1);
        if (indice < 1 || indice > parametros.size()) continue; // left NULL
        const QString &valor = parametros[indice - 1];
        if (valor.isNull()) {
            sqlite3_bind_null(st, i);
            continue;
        }
        const QByteArray b = valor.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since b is gone at the end of the
        // iteration.
        sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
}
} // namespace

qint64 TConn::executarSQLite(const QString &sql, const QStringList &parametros, TDataSet *destino)
{
    // Runs each statement of the text in turn, preparing from where the previous one ended. Every
    // statement with columns redefines the destination's fields, so the last one's rows remain,
    // and the count returned is sqlite3_changes after the last statement.
    const QByteArray texto = sql.toUtf8();
    const char *p = texto.constData();
    const char *fim = p + texto.size();
    ControlesDesligados quietos(destino);
    qint64 afetadas = 0;
    std::vector<const char *> valores;
    std::vector<int> tamanhos;
    std::vector<QByteArray> temporarios;
    bool tocado = false;
    // Builds the error from SQLite's current message and empties the destination if it was already
    // changed, so no partial rows remain.
    auto falha = [this, destino, &tocado]() {
        const QString msg =
            textoErroSQLite(sqlite3_errcode(m_lite), QString::fromUtf8(sqlite3_errmsg(m_lite)));
        if (tocado && destino->Active()) destino->EmptyDataSet();
        return EErroBanco(TTipoErroBanco::Driver, msg, QString::number(sqlite3_extended_errcode(m_lite)));
    };
    while (p < fim) {
        sqlite3_stmt *bruto = nullptr;
        const char *resto = nullptr;
        if (sqlite3_prepare_v2(m_lite, p, int(fim - p), &bruto, &resto) != SQLITE_OK) throw falha();
        p = resto;
        if (!bruto) continue; // only blanks or comments
        // Finalized on every exit from this iteration, throws included.
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> st(bruto, &sqlite3_finalize);
        if (!parametros.isEmpty()) ligarParametros(bruto, parametros);
        const int n = sqlite3_column_count(bruto);
        std::vector<TDefCampo> defs;
        bool definido = false;
        int rc;
        while ((rc = sqlite3_step(bruto)) == SQLITE_ROW) {
            // Without a destination the rows are stepped through and dropped.
            if (!destino) continue;
            if (!definido) {
                // Fields are defined at the first row, so a column with no declared type takes its
                // kind from this row's value.
                for (int i = 0; i < n; ++i)
                    defs.push_back(campoSQLite(bruto, i));
                tocado = true;
                definirCampos(destino, defs);
                valores.resize(size_t(n));
                tamanhos.resize(size_t(n));
                temporarios.resize(size_t(n));
                definido = true;
            }
            for (int i = 0; i < n; ++i) {
                const size_t k = size_t(i);
                const int tipo = sqlite3_column_type(bruto, i);
                if (tipo == SQLITE_NULL) {
                    valores[k] = nullptr;
                    tamanhos[k] = 0;
                } else if (defs[k].tipo == TTipoCampo::Blob) {
                    const char *b = static_cast<const char *>(sqlite3_column_blob(bruto, i));
                    const int len = sqlite3_column_bytes(bruto, i);
                    // Blobs are written in PostgreSQL's bytea hex text form, "\x" then two digits
                    // per byte, so bytes 01 AB become "\x01ab".
                    temporarios[k] = "\\x" + QByteArray::fromRawData(b ? b : "", len).toHex();
                    valores[k] = temporarios[k].constData();
                    tamanhos[k] = int(temporarios[k].size());
                } else if (defs[k].tipo == TTipoCampo::Boolean && tipo == SQLITE_INTEGER) {
                    // Booleans stored as integers become "t" or "f", as PostgreSQL writes them in
                    // text.
                    valores[k] = sqlite3_column_int64(bruto, i) != 0 ? "t" : "f";
                    tamanhos[k] = 1;
                } else {
                    // The text pointer stays valid until the next step, which comes after
                    // AppendRowTexto has taken the row.
                    valores[k] = reinterpret_cast<const char *>(sqlite3_column_text(bruto, i));
                    tamanhos[k] = sqlite3_column_bytes(bruto, i);
                }
            }
            destino->AppendRowTexto(valores.data(), tamanhos.data());
        }
        if (rc != SQLITE_DONE) throw falha();
        // A statement with columns and no rows still leaves its fields defined, with no rows.
        if (n > 0 && destino && !definido) {
            for (int i = 0; i < n; ++i)
                defs.push_back(campoSQLite(bruto, i));
            tocado = true;
            definirCampos(destino, defs);
        }
        afetadas = sqlite3_changes(m_lite);
    }
    return afetadas;
}

// ---- TTransacao ----------------------------------------------------------------------------------

bool TTransacao::Active() const
{
    // Follows the connection's own state, not m_nivel, so a transaction ended on the server shows
    // as inactive here.
    return m_conn && m_conn->EmTransacao();
}

void TTransacao::StartTransaction()
{
    // An outer start sends BEGIN and resets the level; each nested start sets the next savepoint:
    // the second call sends SAVEPOINT zuvo_nivel_1 and leaves m_nivel at 1, and a third sends
    // zuvo_nivel_2.
    if (!m_conn || !m_conn->Connected())
        throw EErroBanco(TTipoErroBanco::Driver,
                         QStringLiteral("A conexão com o banco de dados não está aberta."));
    if (!Active()) {
        m_nivel = 0;
        m_conn->Executar(QStringLiteral("BEGIN"));
        return;
    }
    m_conn->Executar(QStringLiteral("SAVEPOINT zuvo_nivel_%1").arg(m_nivel + 1));
    ++m_nivel;
}

void TTransacao::Commit()
{
    // With no open transaction there is nothing to end, and the level is reset.
    if (!Active()) {
        m_nivel = 0;
        return;
    }
    // A nested commit releases only the innermost savepoint, keeping its work inside the outer
    // transaction.
    if (m_nivel > 0) {
        m_conn->Executar(QStringLiteral("RELEASE SAVEPOINT zuvo_nivel_%1").arg(m_nivel));
        --m_nivel;
        return;
    }
    // In a failed PostgreSQL transaction, COMMIT would roll back without an error; the explicit
    // ROLLBACK and the thrown error make the caller see the loss. A failure of the ROLLBACK itself
    // is swallowed, so this error is the one thrown.
    if (PGconn *pg = m_conn->HandlePG(); pg && PQtransactionStatus(pg) == PQTRANS_INERROR) {
        // The server answers COMMIT of a failed transaction with a rollback; say so.
        try {
            m_conn->Executar(QStringLiteral("ROLLBACK"));
        } catch (const EErroBanco &) {
        }
        throw EErroBanco(TTipoErroBanco::Driver,
                         QStringLiteral("A transação foi abortada por um erro anterior e foi desfeita."));
    }
    m_conn->Executar(QStringLiteral("COMMIT"));
}

void TTransacao::Rollback()
{
    if (!Active()) {
        m_nivel = 0;
        return;
    }
    if (m_nivel > 0) {
        // The name is taken before the level drops; rolling back to it undoes the nested work, and
        // releasing it removes the savepoint so the same name can be set again.
        const QString nome = QStringLiteral("zuvo_nivel_%1").arg(m_nivel);
        --m_nivel;
        m_conn->Executar(QStringLiteral("ROLLBACK TO SAVEPOINT ") + nome);
        m_conn->Executar(QStringLiteral("RELEASE SAVEPOINT ") + nome);
        return;
    }
    m_conn->Executar(QStringLiteral("ROLLBACK"));
}
