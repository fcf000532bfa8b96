#pragma once
// In-memory dataset: typed fields, rows kept column by column (compact enough for a few hundred
// thousand rows of a document list), a cursor with append/edit/post/cancel, locate, filters,
// sort indexes and second cursors sharing the same rows.
//
// Not thread-safe: a worker may fill a dataset only while no grid shows it (grid link off).
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

enum class TTipoCampo {
    String,   // text; a size > 0 cuts longer texts
    Integer,  // 32-bit
    LargeInt, // 64-bit
    Float,    // double
    Currency, // fixed point, 4 decimals (stored as a scaled 64-bit integer)
    Date,
    DateTime,
    Boolean,
    Blob // raw bytes
};

struct TDefCampo {
    QString nome;
    TTipoCampo tipo = TTipoCampo::String;
    int tamanho = 0;         // String: the most characters kept (0 = no limit)
    QString formatoExibicao; // money masks "###,###,##0.00" / "R$ ###,###,##0.00" for the grids
};

struct TCampoIndice {
    QString campo;
    bool descendente = false;
};

struct TOpcoesLocate {
    bool semCaixa = false;     // compare texts without regard to case
    bool chaveParcial = false; // the last key value matches as a prefix
};

class TDataSet;

// Read access to one stored row, handed to filters.
class TLinha
{
public:
    TLinha(const TDataSet &ds, int fisica) : m_ds(ds), m_fisica(fisica) {}
    QVariant valor(const QString &campo) const;
    QVariant valor(int coluna) const;
    QString texto(const QString &campo) const;
    // The column's text is exactly these UTF-8 bytes (a NULL reads as empty); no text is made.
    bool textoIgual(int coluna, QByteArrayView utf8) const;
    int fisica() const { return m_fisica; }

private:
    const TDataSet &m_ds;
    int m_fisica;
};

// Accessor of one field at the dataset's cursor (FieldByName).
class TCampo
{
public:
    TCampo(TDataSet *ds, int coluna) : m_ds(ds), m_col(coluna) {}
    const TDefCampo &def() const;
    QString nome() const { return def().nome; }
    bool IsNull() const;
    QVariant Value() const;
    QString AsString() const; // numbers with the locale's decimal separator, dates dd/MM/yyyy
    qint64 AsInteger() const;
    double AsFloat() const;
    qint64 AsCurrency4() const; // Currency scaled by 10,000
    QDate AsDate() const;
    QDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    QString DisplayText() const; // as the grid shows it (display format applied)

    void SetValue(const QVariant &v) const;
    void SetAsString(const QString &v) const { SetValue(v); }
    void Clear() const { SetValue(QVariant()); }

private:
    TDataSet *m_ds;
    int m_col;
};

enum class TEstadoDataSet { Inativo, Navegando, Editando, Inserindo };

class TDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TDataSet(QObject *parent = nullptr);
    ~TDataSet() override;

    // ---- structure -----------------------------------------------------------------------
    void AddField(const QString &nome, TTipoCampo tipo, int tamanho = 0);
    void SetDisplayFormat(const QString &campo, const QString &formato);
    void ClearFields();   // closes and forgets every field
    void CreateDataSet(); // opens empty with the fields defined
    void Close();         // drops rows and fields' data, keeps definitions
    void EmptyDataSet();  // drops rows, stays open
    bool Active() const;
    int FieldCount() const;
    int FieldIndex(const QString &nome) const; // -1 when absent; names compared without case
    const TDefCampo &FieldDef(int coluna) const;
    QStringList FieldNames() const;
    TCampo FieldByName(const QString &nome); // throws std::out_of_range for an unknown field
    TCampo Field(int coluna) { return TCampo(this, coluna); }

    // ---- cursor (over the visible rows: filter and index applied) --------------------------
    int RecordCount() const;
    int RecNo() const; // 0-based visible position, -1 when empty
    bool Eof() const;
    bool Bof() const;
    void First();
    void Next();
    void Prior();
    void Last();
    bool MoveTo(int linha);
    bool IsEmpty() const { return RecordCount() == 0; }
    TEstadoDataSet State() const { return m_estado; }

    // ---- editing ---------------------------------------------------------------------------
    void Append(); // a new row at the end, held until Post
    void Edit();
    void Post();
    void Cancel();
    void Delete(); // the row at the cursor
    // Appends a whole row in storage order, without cursor moves (fast path for loaders).
    void AppendRow(const QVariantList &valores);
    // Fastest loader path: one text value per field as the database sends it in text form
    // (nullptr = NULL; numbers with '.', dates "yyyy-mm-dd", time stamps "yyyy-mm-dd hh:mm:ss",
    // booleans "t"/"f", bytea as "\\x" + hex). pBlobsCrus: bytea values are the bytes themselves
    // (a result in binary format).
    void AppendRowTexto(const char *const *valores, const int *tamanhos, bool pBlobsCrus = false);

    // ---- search, filters, indexes -------------------------------------------------------------
    bool Locate(const QStringList &campos, const QVariantList &valores, TOpcoesLocate opcoes = {});
    void SetFilter(std::function<bool(const TLinha &)> filtro); // empty function = no filter
    bool Filtered() const;
    void SetIndex(const QList<TCampoIndice> &campos); // empty list = order of arrival
    QList<TCampoIndice> Index() const;

    // A second cursor over the same rows, with its own position, filter and index.
    std::unique_ptr<TDataSet> CloneCursor() const;
    // Copies structure and rows into this dataset (replacing its content).
    void CopyFrom(const TDataSet &origem);
    // Takes over the structure and rows of origem without copying them (origem is left closed
    // and empty): a list fetched aside replaces the shown one at no memory cost.
    void AssumirConteudo(TDataSet &origem);

    // ---- display updates ------------------------------------------------------------------------
    void DisableControls();
    void EnableControls(); // when the count returns to zero, listeners get one reset
    bool ControlsDisabled() const;

    // ---- direct access by visible row (the grid model) ------------------------------------------
    QVariant ValorEm(int linha, int coluna) const;
    QString TextoEm(int linha, int coluna) const; // display text
    // The visible row whose display text has the most characters in that column (-1 when the
    // list is empty): told from the stored values, so a grid can size a column for a long list
    // without making every row's text. Ties go to the first such row.
    int LinhaMaisLonga(int coluna) const;
    int Fisica(int linha) const; // visible row -> stored row
    QVariant ValorFisico(int fisica, int coluna) const;
    // The stored row's text in that column is exactly these UTF-8 bytes (NULL reads as empty).
    bool TextoFisicoIgual(int fisica, int coluna, QByteArrayView utf8) const;
    // Sets one value of a stored row without the cursor (the other values are left as they are);
    // listeners hear of the row, or of a reset when a filter or an index may move it. Throws like
    // a post when the value does not convert.
    void DefinirValorFisico(int fisica, int coluna, const QVariant &valor);
    int FisicaCount() const;
    // Stored cells as kept, for writers that stream a whole list out without a QVariant per cell:
    // texts and bytes as UTF-8; Integer, LargeInt and Boolean as their value, Currency scaled by
    // 10,000, Date as its Julian day, DateTime as milliseconds since Julian day 0 (wall clock).
    bool NuloFisico(int fisica, int coluna) const;
    QByteArray BytesFisicos(int fisica, int coluna) const;
    qint64 InteiroFisico(int fisica, int coluna) const;
    double RealFisico(int fisica, int coluna) const;

    // Helpers for loaders: storage capacity hint and raw value set without a cursor.
    void Reservar(int linhas);

    static QString FormatarNumero(double valor, const QString &formato);

signals:
    void estruturaAlterada(); // rows or fields replaced wholesale: listeners reset
    void linhaAlterada(int linha);

private:
    friend class TCampo;
    friend class TLinha;
    struct Armazem;
    struct Visao;

    QVariant valorCursor(int coluna) const;
    void definirCursor(int coluna, const QVariant &v);
    void reiniciar(bool ativo);
    void invalidarVisao();
    void garantirVisao() const;
    void ordenarMapa(std::vector<int> &mapa) const;
    void sairEdicao();
    void colocarNaVisao(int fisica, bool visaoEmDia);
    void colocarNaVisaoMapa(int fisica);
    void seguir(int fisica);
    void notificarReset();
    void notificarLinha(int fisica);

    std::shared_ptr<Armazem> m_arm;
    mutable std::unique_ptr<Visao> m_visao;
    std::function<bool(const TLinha &)> m_filtro;
    QList<TCampoIndice> m_indice;
    int m_pos = -1;
    bool m_bof = true;
    int m_fisicaEditada = -1;
    TEstadoDataSet m_estado = TEstadoDataSet::Inativo;
    QVariantList m_buffer; // row being edited or inserted
    int m_controlesDesligados = 0;
    bool m_pendenteReset = false;
};
