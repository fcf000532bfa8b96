/*
 * Writes INSERT statements into a SQLite database, either one at a time or in batches. Outside a
 * batch, each insert is sent as statement text. Between Iniciar and Concluir, inserts run in one
 * transaction through statements prepared once for each head and value count, cached, and bound to
 * their values. Parts are savepoints inside that transaction: a part that fails or is left open is
 * rolled back without losing the parts already released, and after PartesPorTransacao released
 * parts the transaction is committed. The destructor commits an open batch and then finalizes
 * every cached and savepoint statement.
 */
#include "uLoteSQLite.h"

#include "uConexao.h"
#include "uConn.h"
#include "uLiterais.h"

#include <sqlite3.h>

QString TValorSQL::Literal() const
{
    // A text is quoted with its inner quotes doubled, a number is written as it stands, and a null
    // falls through to "null".
    switch (tipo) {
    case Tipo::Texto:
        return QuotedStr(texto);
    case Tipo::Numero:
        return texto;
    case Tipo::Nulo:
        break;
    }
    return QStringLiteral("null");
}

QString TInsertSQL::Texto() const
{
    // cabeca holds everything up to the values, their opening parenthesis included, since only the
    // closing one is appended.
    QString s = cabeca;
    for (size_t i = 0; i < valores.size(); ++i) {
        if (i) s += QStringLiteral(", ");
        s += valores[i].Literal();
    }
    s += QLatin1Char(')');
    return s;
}

TLoteSQLite::TLoteSQLite(TConexao &con) : m_con(con) {}

TLoteSQLite::~TLoteSQLite()
{
    // An open batch is committed before its statements are finalized; Concluir first rolls back a
    // part that is still open.
    if (m_ativo) Concluir();
    finalizarTodos();
}

void TLoteSQLite::finalizarTodos()
{
    for (const Preparado &p : m_cache)
        sqlite3_finalize(p.st);
    m_cache.clear();
    // The savepoint statements are prepared only on first use, so any of them may still be null
    // here; finalizing a null statement does nothing in SQLite.
    for (sqlite3_stmt **st : {&m_savepoint, &m_release, &m_rollbackTo}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
}

bool TLoteSQLite::ConfigurarRascunho(TConexao &con)
{
    if (!con.Conectar() || !con.Conn->HandleSQLite()) return false;
    try {
        con.Conn->Executar(QStringLiteral("PRAGMA synchronous = OFF"));
        con.Conn->Executar(QStringLiteral("PRAGMA journal_mode = MEMORY"));
        con.Conn->Executar(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        // Emptying the tables of the previous run need not overwrite every freed page with
        // zeros: the file holds nothing but this program's scratch rows and is deleted when the
        // program starts and ends.
        con.Conn->Executar(QStringLiteral("PRAGMA secure_delete = OFF"));
        return true;
    } catch (const std::exception &e) {
        con.TrataMsgException(e,
                              QStringLiteral("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; "
                                             "PRAGMA locking_mode = EXCLUSIVE; PRAGMA secure_delete = OFF"));
        return false;
    }
}

bool TLoteSQLite::Iniciar()
{
    // Calling Iniciar on a batch that is already running changes nothing.
    if (m_ativo) return true;
    if (!m_con.Conectar() || !m_con.Conn->HandleSQLite()) return false;
    try {
        m_con.Trans->StartTransaction();
        m_ativo = true;
        return true;
    } catch (const std::exception &e) {
        m_con.TrataMsgException(e, QStringLiteral("BEGIN"));
        return false;
    }
}

bool TLoteSQLite::Concluir()
{
    // A part left open did not finish: its rows do not go in.
    if (m_parte) DesfazerParte();
    // m_partes counts the parts released in the current transaction, so it restarts at zero with
    // each new transaction.
    m_partes = 0;
    if (!m_ativo) return true;
    // The batch is marked closed before the commit, so a failed commit never leaves it marked as
    // running.
    m_ativo = false;
    try {
        m_con.Trans->Commit();
        return true;
    } catch (const std::exception &e) {
        m_con.TrataMsgException(e, QStringLiteral("COMMIT"));
        try {
            // The commit error has already been reported, so a failed rollback is ignored.
            m_con.Trans->Rollback();
        } catch (const std::exception &) {
        }
        return false;
    }
}

void TLoteSQLite::Desfazer()
{
    m_parte = false;
    m_partes = 0;
    if (!m_ativo) return;
    m_ativo = false;
    try {
        m_con.Trans->Rollback();
    } catch (const std::exception &) {
        // nothing more can be done for a batch that is being dropped
    }
}

sqlite3_stmt *TLoteSQLite::fixo(sqlite3_stmt *&st, const char *sql)
{
    // The statement is prepared on first use and kept. If preparing fails, it stays null, so the
    // next call tries again.
    if (!st && sqlite3_prepare_v2(m_con.Conn->HandleSQLite(), sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
    }
    return st;
}

// Steps a statement without values of the batch's own (savepoints), prepared once.
bool TLoteSQLite::passo(sqlite3_stmt *&st, const char *sql)
{
    QString erro;
    if (fixo(st, sql)) {
        const int rc = sqlite3_step(st);
        // The statement is reset so the cached one can be stepped again.
        sqlite3_reset(st);
        if (rc == SQLITE_DONE) return true;
    }
    erro = QString::fromUtf8(sqlite3_errmsg(m_con.Conn->HandleSQLite()));
    m_con.TrataMsgException(EErroBanco(TTipoErroBanco::Driver, erro), QString::fromLatin1(sql));
    return false;
}

bool TLoteSQLite::IniciarParte()
{
    if (m_parte) return true;
    if (!Iniciar()) return false;
    // The savepoint has a fixed name, so parts cannot nest; the m_parte test above keeps a second
    // one from opening.
    if (!passo(m_savepoint, "SAVEPOINT zuvo_parte")) return false;
    m_parte = true;
    return true;
}

bool TLoteSQLite::ConcluirParte()
{
    if (!m_parte) return true;
    m_parte = false;
    if (!passo(m_release, "RELEASE zuvo_parte")) return false;
    // The part that brings the count to PartesPorTransacao commits the transaction; the next
    // IniciarParte starts a new one through Iniciar.
    if (++m_partes >= PartesPorTransacao) return Concluir();
    return true;
}

void TLoteSQLite::DesfazerParte()
{
    if (!m_parte) return;
    m_parte = false;
    // ROLLBACK TO leaves the savepoint open, so a RELEASE has to follow to remove it; if the
    // rollback fails, the RELEASE is skipped.
    if (!passo(m_rollbackTo, "ROLLBACK TO zuvo_parte")) return;
    passo(m_release, "RELEASE zuvo_parte");
}

sqlite3_stmt *TLoteSQLite::preparado(const QString &cabeca, size_t valores, QString &erro)
{
    for (const Preparado &p : m_cache)
        // the heads are mostly the same shared text: the pointer test spares the comparison
        if (p.valores == valores && (p.cabeca.constData() == cabeca.constData() || p.cabeca == cabeca))
            return p.st;
    // The cache key is the head plus the value count. For example, a head ending in "values ("
    // with two values is prepared as "values (?, ?)".
    QString sql = cabeca;
    for (size_t i = 0; i < valores; ++i)
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
    sql += QLatin1Char(')');
    const QByteArray texto = sql.toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_con.Conn->HandleSQLite(), texto.constData(), int(texto.size()), &st, nullptr) !=
        SQLITE_OK) {
        erro = QString::fromUtf8(sqlite3_errmsg(m_con.Conn->HandleSQLite()));
        sqlite3_finalize(st);
        return nullptr;
    }
    m_cache.push_back({cabeca, valores, st});
    return st;
}

bool TLoteSQLite::Executar(const TInsertSQL &ins)
{
    if (!m_ativo) return m_con.ExeSQLQuery(ins.Texto());
    QString erro;
    sqlite3_stmt *st = preparado(ins.cabeca, ins.valores.size(), erro);
    if (st) {
        // The values outlive the step: they are bound in place, as UTF-16.
        for (size_t i = 0; i < ins.valores.size(); ++i) {
            const TValorSQL &v = ins.valores[i];
            const int n = int(i) + 1;
            if (v.tipo == TValorSQL::Tipo::Nulo)
                sqlite3_bind_null(st, n);
            else
                sqlite3_bind_text16(st, n,
                                    v.texto.isNull() ? static_cast<const void *>(u"")
                                                     : static_cast<const void *>(v.texto.utf16()),
                                    int(v.texto.size() * 2), SQLITE_STATIC);
        }
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) erro = QString::fromUtf8(sqlite3_errmsg(m_con.Conn->HandleSQLite()));
        sqlite3_reset(st);
        // The bindings are cleared after each row, so no pointer into this row's texts stays bound
        // to the cached statement.
        sqlite3_clear_bindings(st);
        if (rc == SQLITE_DONE) return true;
    }
    m_con.TrataMsgException(EErroBanco(TTipoErroBanco::Driver, erro), ins.Texto());
    return false;
}

bool TLoteSQLite::Executar(const QString &cabeca, const TTextoUtf8 *valores, int n)
{
    if (m_ativo) {
        QString erro;
        if (sqlite3_stmt *st = preparado(cabeca, size_t(n), erro)) {
            // Every parameter is bound anew for each row, so no clearing is needed between rows.
            for (int i = 0; i < n; ++i) {
                const TTextoUtf8 &v = valores[i];
                if (v.tipo == TValorSQL::Tipo::Nulo)
                    sqlite3_bind_null(st, i + 1);
                else if (v.inteiro)
                    sqlite3_bind_int64(st, i + 1, v.valor);
                else
                    sqlite3_bind_text(st, i + 1, v.p ? v.p : "", v.n, SQLITE_STATIC);
            }
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_DONE) erro = QString::fromUtf8(sqlite3_errmsg(m_con.Conn->HandleSQLite()));
            sqlite3_reset(st);
            if (rc == SQLITE_DONE) return true;
        }
        // On failure, the statement text is rebuilt from the values so the error message shows the
        // row that failed.
        TInsertSQL ins;
        ins.cabeca = cabeca;
        for (int i = 0; i < n; ++i)
            ins.valores.push_back(valores[i].Valor());
        m_con.TrataMsgException(EErroBanco(TTipoErroBanco::Driver, erro), ins.Texto());
        return false;
    }
    // Outside a batch: the statement text, in a transaction of its own.
    TInsertSQL ins;
    ins.cabeca = cabeca;
    for (int i = 0; i < n; ++i)
        ins.valores.push_back(valores[i].Valor());
    return Executar(ins);
}
