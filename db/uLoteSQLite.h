#pragma once
// Fast write path of the scratch SQLite store: the rows of one batch (one analysed file) go in
// one transaction through prepared statements kept for the life of the batch object, each
// prepared once per statement shape and reused. Values are bound as texts, which the store's
// column affinities turn into exactly what the same value written as an SQL literal would give:
// a number written unquoted is bound as its text and a quoted text as itself.
//
// Failures follow the connection's rules: a statement that fails is reported through
// TConexao::TrataMsgException (Msg and the error log, with the statement as literal text) and
// the batch goes on; nothing raises out of this class.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class TConexao;
struct sqlite3_stmt;

// One value of a statement: a quoted text, an unquoted number (its literal text) or NULL.
struct TValorSQL {
    enum class Tipo { Texto, Numero, Nulo };
    Tipo tipo = Tipo::Nulo;
    QString texto;

    static TValorSQL Texto(const QString &t) { return {Tipo::Texto, t}; }
    static TValorSQL Numero(const QString &t) { return {Tipo::Numero, t}; }
    // The value as it is written inside a statement text.
    QString Literal() const;
};

// An INSERT as its fixed head (" insert into t(a, b)  values(") and its values.
struct TInsertSQL {
    QString cabeca;
    std::vector<TValorSQL> valores;

    // Statement text: the head, the literals joined by ", ", then ")".
    QString Texto() const;
};

class TLoteSQLite
{
public:
    explicit TLoteSQLite(TConexao &con);
    ~TLoteSQLite(); // commits an open batch
    TLoteSQLite(const TLoteSQLite &) = delete;
    TLoteSQLite &operator=(const TLoteSQLite &) = delete;

    // Settings of a throw-away store: no sync to disk after each commit, journal in memory.
    // The rows of every committed batch are still complete in the file.
    static bool ConfigurarRascunho(TConexao &con);

    bool Iniciar();  // opens the connection when closed and begins the batch's transaction
    bool Concluir(); // commits; false (and rolled back) when the commit fails
    void Desfazer(); // rolls the batch back
    bool Ativo() const { return m_ativo; }

    // Runs one INSERT of the batch (outside a batch: in a transaction of its own).
    bool Executar(const TInsertSQL &ins);

private:
    sqlite3_stmt *preparado(const TInsertSQL &ins, QString &erro);
    void finalizarTodos();

    TConexao &m_con;
    struct Preparado {
        QString cabeca;
        size_t valores = 0;
        sqlite3_stmt *st = nullptr;
    };
    std::vector<Preparado> m_cache; // a handful of statement shapes: a plain search is fastest
    bool m_ativo = false;
};
