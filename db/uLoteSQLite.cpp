#include "uLoteSQLite.h"

#include "uConexao.h"
#include "uConn.h"

#include <sqlite3.h>

QString TValorSQL::Literal() const
{
    switch (tipo) {
    case Tipo::Texto:
        return TConexao::QuotedStr(texto);
    case Tipo::Numero:
        return texto;
    case Tipo::Nulo:
        break;
    }
    return QStringLiteral("null");
}

QString TInsertSQL::Texto() const
{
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
    if (m_ativo) Concluir();
    finalizarTodos();
}

void TLoteSQLite::finalizarTodos()
{
    for (const Preparado &p : m_cache)
        sqlite3_finalize(p.st);
    m_cache.clear();
}

bool TLoteSQLite::ConfigurarRascunho(TConexao &con)
{
    if (!con.Conectar() || !con.Conn->HandleSQLite()) return false;
    try {
        con.Conn->Executar(QStringLiteral("PRAGMA synchronous = OFF"));
        con.Conn->Executar(QStringLiteral("PRAGMA journal_mode = MEMORY"));
        con.Conn->Executar(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        return true;
    } catch (const std::exception &e) {
        con.TrataMsgException(e, QStringLiteral("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY"));
        return false;
    }
}

bool TLoteSQLite::Iniciar()
{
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
    if (!m_ativo) return true;
    m_ativo = false;
    try {
        m_con.Trans->Commit();
        return true;
    } catch (const std::exception &e) {
        m_con.TrataMsgException(e, QStringLiteral("COMMIT"));
        try {
            m_con.Trans->Rollback();
        } catch (const std::exception &) {
        }
        return false;
    }
}

void TLoteSQLite::Desfazer()
{
    if (!m_ativo) return;
    m_ativo = false;
    try {
        m_con.Trans->Rollback();
    } catch (const std::exception &) {
        // nothing more can be done for a batch that is being dropped
    }
}

sqlite3_stmt *TLoteSQLite::preparado(const TInsertSQL &ins, QString &erro)
{
    for (const Preparado &p : m_cache)
        if (p.valores == ins.valores.size() && p.cabeca == ins.cabeca) return p.st;
    QString sql = ins.cabeca;
    for (size_t i = 0; i < ins.valores.size(); ++i)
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
    m_cache.push_back({ins.cabeca, ins.valores.size(), st});
    return st;
}

bool TLoteSQLite::Executar(const TInsertSQL &ins)
{
    if (!m_ativo) return m_con.ExeSQLQuery(ins.Texto());
    QString erro;
    sqlite3_stmt *st = preparado(ins, erro);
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
        sqlite3_clear_bindings(st);
        if (rc == SQLITE_DONE) return true;
    }
    m_con.TrataMsgException(EErroBanco(TTipoErroBanco::Driver, erro), ins.Texto());
    return false;
}
