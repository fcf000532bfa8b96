#pragma once
// Fast write path of the scratch SQLite store: the rows of one batch go in one transaction
// through prepared statements kept for the life of the batch object, each prepared once per
// statement shape and reused. Values are bound as texts, which the store's column affinities turn
// into exactly what the same value written as an SQL literal would give: a number written
// unquoted is bound as its text and a quoted text as itself.
//
// A long run stores many small groups of rows (one per analysed file) as parts of a longer
// transaction: each part is a savepoint, so a part can be dropped alone, and the transaction is
// committed every PartesPorTransacao parts and by Concluir (a stopped run keeps every finished
// part).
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

// A value as UTF-8 bytes that outlive the statement's step, or a whole number (inteiro: bound as
// an integer, which every column affinity of the store takes exactly as its unquoted text). tipo
// tells how the value is written in a statement text (Nulo: NULL).
struct TTextoUtf8 {
    const char *p = nullptr;
    int n = 0;
    TValorSQL::Tipo tipo = TValorSQL::Tipo::Nulo;
    bool inteiro = false;
    qint64 valor = 0;

    TValorSQL Valor() const { return {tipo, inteiro ? QString::number(valor) : QString::fromUtf8(p, n)}; }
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

    // Parts of a longer transaction (begun when none is open): the rows between IniciarParte and
    // ConcluirParte go in together; DesfazerParte drops them and keeps the earlier parts.
    int PartesPorTransacao = 200;
    bool IniciarParte();
    bool ConcluirParte();
    void DesfazerParte();

    // Runs one INSERT of the batch (outside a batch: in a transaction of its own).
    bool Executar(const TInsertSQL &ins);
    // Same with the values as UTF-8 bytes (cabeca as TInsertSQL::cabeca). The bytes are bound in
    // place, without a copy or a conversion.
    bool Executar(const QString &cabeca, const TTextoUtf8 *valores, int n);

private:
    sqlite3_stmt *preparado(const QString &cabeca, size_t valores, QString &erro);
    sqlite3_stmt *fixo(sqlite3_stmt *&st, const char *sql);
    bool passo(sqlite3_stmt *&st, const char *sql);
    void finalizarTodos();

    TConexao &m_con;
    struct Preparado {
        QString cabeca;
        size_t valores = 0;
        sqlite3_stmt *st = nullptr;
    };
    std::vector<Preparado> m_cache; // a handful of statement shapes: a plain search is fastest
    bool m_ativo = false;
    bool m_parte = false;
    int m_partes = 0; // parts finished in the open transaction
    sqlite3_stmt *m_savepoint = nullptr, *m_release = nullptr, *m_rollbackTo = nullptr;
};
