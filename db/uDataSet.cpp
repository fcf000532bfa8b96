/*
 * Keeps a table in memory, column by column, behind TDataSet: Armazem holds each field's null
 * flags and one typed container per column, 64-bit integers for most types, doubles for Float and
 * TTextos for String and Blob, which codes repeated texts through a dictionary or stores TArena
 * references, all in TVetorBlocos chunks. A Visao maps visible positions to stored rows when a
 * filter or index is set and is rebuilt lazily whenever its version differs from Armazem's, which
 * every change raises. A cursor and an edit buffer sit on top: Edit or Append fill the buffer,
 * TCampo reads and converts values through it, and Post stores the row, patching the view when it
 * was current. TLinha reads stored rows directly, and AppendRowTexto loads rows from the text a
 * database sends, turning unreadable values into NULL. Changes emit estruturaAlterada or
 * linhaAlterada, deferred while controls are disabled; CloneCursor shares the storage, CopyFrom
 * copies it and AssumirConteudo takes it over.
 */
#include "uDataSet.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// Storage: one column per field. Numbers, dates and flags go into 64-bit cells; texts and bytes
// into an arena per column, each row holding a one- or two-byte code of the column's dictionary
// while values repeat, else a packed reference (short texts live in the reference itself), so a
// list of a few hundred thousand rows costs less than its text as the server sends it.
// ---------------------------------------------------------------------------------------------

namespace
{
// Currency is kept as an exact integer count of ten-thousandths: 12.3456 is stored as 123456, and
// 3 as 30000.
constexpr qint64 kEscala = 10000; // Currency: 4 decimals

bool ehTexto(TTipoCampo t)
{
    return t == TTipoCampo::String || t == TTipoCampo::Blob;
}

qint64 julianoDe(const QDate &d)
{
    return d.toJulianDay();
}

// Time stamps are kept as wall-clock values (day number and milliseconds of the day): no
// time-zone conversion anywhere, and no system time-zone lookup while a long list loads.
constexpr qint64 kMsDia = 86400000;

qint64 msDe(const QDate &d, const QTime &t)
{
    // The day number times 86400000 plus the milliseconds of the day; midnight of day d is exactly
    // d * kMsDia, so comparing cells compares moments.
    return d.toJulianDay() * kMsDia + t.msecsSinceStartOfDay();
}

qint64 msDe(const QDateTime &dt)
{
    return msDe(dt.date(), dt.time());
}

QDateTime dtDe(qint64 ms)
{
    // Division rounded toward minus infinity for negative counts: ms = -1 gives day -1 and time
    // 86399999, the last millisecond of the day before day 0.
    const qint64 dia = ms >= 0 ? ms / kMsDia : (ms - kMsDia + 1) / kMsDia;
    return QDateTime(QDate::fromJulianDay(dia), QTime::fromMSecsSinceStartOfDay(int(ms - dia * kMsDia)));
}

QString textoDecimal4(qint64 v)
{
    const bool neg = v < 0;
    // The magnitude is taken without negating v itself, so the lowest qint64 still converts.
    const quint64 a = neg ? quint64(-(v + 1)) + 1 : quint64(v);
    // E.g. 123450 gives whole part "12" and fraction 3450, shown as "345", so "12", the decimal
    // point and "345"; 30000 gives just "3".
    QString s = QString::number(a / kEscala);
    quint64 frac = a % kEscala;
    if (frac) {
        // Padded to four digits before trailing zeros go: 10005 gives "1" and "0005".
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLocale().decimalPoint() + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}

QString textoFloat(double v)
{
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    // Up to 15 significant digits in 'g' form, with the locale's decimal point and no group
    // separators.
    return l.toString(v, 'g', 15);
}

// Parses numbers written with '.' or with the locale's ',' (no group separators).
bool lerDouble(const QString &texto, double &saida)
{
    QString t = texto.trimmed();
    if (t.isEmpty()) return false;
    if (t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    saida = t.toDouble(&ok);
    return ok;
}

bool lerDecimal4(const QString &texto, qint64 &saida)
{
    QString t = texto.trimmed();
    if (t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return false;
    bool neg = false;
    int i = 0;
    // One leading sign is allowed; "+" or "-" alone is rejected below for want of a digit.
    if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
        neg = t[0] == QLatin1Char('-');
        i = 1;
    }
    qint64 inteiro = 0, frac = 0;
    int casas = 0;
    bool viuDigito = false, ponto = false;
    int arred = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // Only the first point separates the decimals; a second one counts as a non-digit and
        // rejects the text.
        if (c == QLatin1Char('.') && !ponto) {
            ponto = true;
            continue;
        }
        if (!c.isDigit()) {
            // An exponent form is read as a double from the original text and rounded half away
            // from zero to four decimals.
            if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
                double d;
                if (!lerDouble(texto, d)) return false;
                saida = qint64(d * kEscala + (d < 0 ? -0.5 : 0.5));
                return true;
            }
            return false;
        }
        viuDigito = true;
        const int dig = c.digitValue();
        if (!ponto) {
            // Rejects a whole part too large to multiply by kEscala while still leaving room for
            // the decimals.
            if (inteiro > (std::numeric_limits<qint64>::max() / kEscala - 9) / 10) return false;
            inteiro = inteiro * 10 + dig;
        } else if (casas < 4) {
            frac = frac * 10 + dig;
            ++casas;
        } else if (casas == 4) {
            arred = dig >= 5 ? 1 : 0;
            ++casas;
        }
    }
    // "", "-" and "." have no digit and are rejected; "1." and ".5" are accepted.
    if (!viuDigito) return false;
    // Short fractions are padded to four places: "2.5" gives 2 * 10000 + 5000 = 25000.
    for (int c = std::min(casas, 4); c < 4; ++c)
        frac *= 10;
    qint64 v = inteiro * kEscala + frac + arred;
    saida = neg ? -v : v;
    return true;
}

bool lerData(const QString &texto, QDate &d)
{
    const QString t = texto.trimmed();
    if (t.isEmpty()) return false;
    // Only the first 10 characters are read, so a date followed by a time reads as the date alone;
    // dd/MM/yyyy is tried before yyyy-MM-dd.
    d = QDate::fromString(t.left(10), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid();
}

bool lerDataHora(const QString &texto, QDateTime &dt)
{
    const QString t = texto.trimmed();
    static const char *formatos[] = {"dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy hh:mm", "yyyy-MM-dd hh:mm:ss",
                                     "yyyy-MM-ddThh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz"};
    // Each format must match the whole trimmed text, and the first that does wins.
    for (const char *f : formatos) {
        dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) return true;
    }
    QDate d;
    // Text that is only a date becomes that date at midnight.
    if (lerData(t, d)) {
        dt = QDateTime(d, QTime(0, 0));
        return true;
    }
    return false;
}

// A value that does not convert to the field's type: the caller sees the offending text.
[[noreturn]] void falhaConversao(const QString &valor, const QString &oque)
{
    throw std::invalid_argument(QStringLiteral("'%1' não é %2").arg(valor, oque).toStdString());
}

// Fixed-width digit parse for the loader path.
inline int digitos(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        // The unsigned subtraction turns characters below '0' into large values, so one comparison
        // rejects anything outside 0 to 9.
        const unsigned c = unsigned(p[i]) - '0';
        // -1 is out of range for a month, a day or any time part, so a QDate or QTime built from
        // it fails isValid.
        if (c > 9) return -1;
        v = v * 10 + int(c);
    }
    return v;
}
} // namespace

// Text bytes of one column in blocks that never move: growing a long list costs no copies and
// no transient doubling of memory.
class TArena
{
    // Inline texts need the first bytes of the cell in memory to be its low bytes, leaving the top
    // byte for the marker.
    static_assert(std::endian::native == std::endian::little, "inline texts assume little-endian cells");

public:
    // The largest shared block; every text shorter than kLenGrande fits in one.
    static constexpr quint64 kBloco = 1u << 20; // 1 MiB
    // The all-ones length marks a text with a block of its own; a text of exactly this length goes
    // there too, since its length would read as the marker.
    static constexpr quint64 kLenGrande = 0xFFFFF;
    // Size of the first shared block; later ones double from it.
    static constexpr quint64 kPrimeiro = 4096;

    // Reference layout: inline texts of up to 7 bytes carry their bytes in the reference itself
    // (top byte 0x80 | length); others hold block (23 bits), offset (20 bits), length (20 bits;
    // all ones = a block of its own whose size is kept aside).
    quint64 guardar(const char *dados, qsizetype n)
    {
        if (n <= 7) {
            // Bit 63 set marks an inline text and the low three bits of the top byte hold its
            // length; block references leave bit 63 clear, as their block number uses bits 40 to
            // 62.
            quint64 ref = (0x80ull | quint64(n)) << 56;
            if (n) std::memcpy(&ref, dados, size_t(n)); // little-endian: low bytes, top byte untouched
            return ref;
        }
        if (quint64(n) >= kLenGrande) {
            // An outsized text gets a block of exactly its size, at offset 0; atual is left alone,
            // so the block being filled keeps taking short texts.
            blocos.emplace_back(new char[size_t(n)]);
            tamanhos.push_back(quint64(n));
            std::memcpy(blocos.back().get(), dados, size_t(n));
            return (quint64(blocos.size() - 1) << 40) | kLenGrande;
        }
        // When the current block has too little room left a new one is started, and the old
        // block's tail stays unused.
        if (atual < 0 || livre < quint64(n)) {
            // Blocks start small and double up to 1 MiB: a short list stays small.
            const quint64 tam = std::min(kBloco, std::max(proximo, quint64(n)));
            proximo = std::min(kBloco, tam * 2);
            blocos.emplace_back(new char[tam]);
            tamanhos.push_back(tam);
            atual = int(blocos.size() - 1);
            livre = tam;
        }
        // Texts are laid end to end, so the offset is the used part of the block; blocks hold at
        // most 1 MiB, so the offset fits in 20 bits.
        const quint64 off = tamanhos[size_t(atual)] - livre;
        std::memcpy(blocos[size_t(atual)].get() + off, dados, size_t(n));
        livre -= quint64(n);
        // Block number in bits 40 to 62, offset in bits 20 to 39, length in bits 0 to 19.
        return (quint64(atual) << 40) | (off << 20) | quint64(n);
    }

    QByteArray ler(quint64 ref) const
    {
        char buf[8];
        // A QByteArray copy of the bytes, which may be kept after buf is gone.
        return ver(ref, buf).toByteArray();
    }

    // The bytes without a copy: a short text is unpacked into buf, a longer one is seen where it
    // lies.
    QByteArrayView ver(quint64 ref, char (&buf)[8]) const
    {
        // For an inline text the returned view points into buf and lives no longer than it; block
        // texts stay valid until limpar, since blocks never move.
        if (ref >> 63) {
            const int n = int((ref >> 56) & 0x7);
            std::memcpy(buf, &ref, 8);
            return QByteArrayView(buf, n);
        }
        const quint64 bloco = ref >> 40;
        const quint64 off = (ref >> 20) & 0xFFFFF;
        quint64 len = ref & 0xFFFFF;
        // A block of its own holds only this text, so its kept size is the length.
        if (len == kLenGrande) len = tamanhos[bloco];
        return QByteArrayView(blocos[bloco].get() + off, qsizetype(len));
    }

    void limpar()
    {
        blocos.clear();
        // Frees every block; the next text starts again with a 4096-byte block.
        blocos.shrink_to_fit();
        tamanhos.clear();
        tamanhos.shrink_to_fit();
        livre = 0;
        atual = -1;
        proximo = kPrimeiro;
    }

    TArena() = default;
    // Every block is copied whole, so references made by the original read the same bytes from the
    // copy.
    TArena(const TArena &o) : tamanhos(o.tamanhos), livre(o.livre), atual(o.atual), proximo(o.proximo)
    {
        for (size_t i = 0; i < o.blocos.size(); ++i) {
            blocos.emplace_back(new char[o.tamanhos[i]]);
            std::memcpy(blocos.back().get(), o.blocos[i].get(), o.tamanhos[i]);
        }
    }
    TArena &operator=(const TArena &) = delete;

private:
    std::vector<std::unique_ptr<char[]>> blocos;
    std::vector<quint64> tamanhos;
    quint64 livre = 0;
    int atual = -1; // block being filled
    quint64 proximo = kPrimeiro;
};

// A vector in blocks that never move (64 elements, doubling up to 32768): appending to a long
// column never copies it, and freed rows of the database driver do not get split by small
// allocations in between.
template <typename T> class TVetorBlocos
{
public:
    TVetorBlocos() = default;
    TVetorBlocos(const TVetorBlocos &o) { *this = o; }
    TVetorBlocos &operator=(const TVetorBlocos &o)
    {
        if (this == &o) return *this;
        clear();
        for (size_t i = 0; i < o.m_n; ++i)
            push_back(o[i]);
        return *this;
    }

    T &operator[](size_t i)
    {
        size_t b, off;
        local(i, b, off);
        return m_blocos[b][off];
    }
    const T &operator[](size_t i) const
    {
        size_t b, off;
        local(i, b, off);
        return m_blocos[b][off];
    }
    size_t size() const { return m_n; }
    void push_back(T v)
    {
        size_t b, off;
        local(m_n, b, off);
        // Appends are sequential, so the block for m_n is either already allocated or the next one
        // to allocate.
        if (b == m_blocos.size()) m_blocos.emplace_back(new T[tamanhoBloco(b)]);
        m_blocos[b][off] = v;
        ++m_n;
    }
    void erase(size_t i)
    {
        // Every later element moves one place down: the cost grows with the rows after i, and no
        // block is freed.
        for (size_t j = i; j + 1 < m_n; ++j)
            (*this)[j] = (*this)[j + 1];
        --m_n;
    }
    void clear()
    {
        m_blocos.clear();
        m_blocos.shrink_to_fit();
        m_n = 0;
    }

private:
    // The first 9 blocks hold 64 << b elements, 64 + 128 + ... + 16384 = 32768 - 64 = 32704 in
    // all; every later block holds 32768.
    static constexpr size_t kPrimeiroBits = 6, kUltimoBits = 15;
    // Elements held by the growing blocks (64 + 128 + ... + 16384).
    static constexpr size_t kAteUltimo = (size_t(1) << kUltimoBits) - (size_t(1) << kPrimeiroBits);
    static size_t tamanhoBloco(size_t b)
    {
        // Block b holds 64 << b elements for b below 9, then 32768.
        return b < kUltimoBits - kPrimeiroBits ? size_t(1) << (b + kPrimeiroBits) : size_t(1) << kUltimoBits;
    }
    static void local(size_t i, size_t &b, size_t &off)
    {
        // Adding 64 makes the top bit of x name the block: i = 0 gives block 0, offset 0; i = 100
        // gives x = 164, p = 7, block 1, offset 36, since block 1 holds indices 64 to 191.
        if (i < kAteUltimo) {
            const size_t x = i + (size_t(1) << kPrimeiroBits);
            const size_t p = size_t(std::bit_width(x)) - 1;
            b = p - kPrimeiroBits;
            off = x - (size_t(1) << p);
        } else {
            // Past the growing blocks all have the same size: i = 32704 + 40000 gives r = 40000,
            // block 10, offset 7232.
            const size_t r = i - kAteUltimo;
            b = (kUltimoBits - kPrimeiroBits) + (r >> kUltimoBits);
            off = r & ((size_t(1) << kUltimoBits) - 1);
        }
    }

    std::vector<std::unique_ptr<T[]>> m_blocos;
    size_t m_n = 0;
};

// The texts of one column. While a few values repeat down the column (kinds, flags, periods,
// CFOPs, amounts of zero), each row holds a one- or two-byte code into a dictionary of the
// distinct values; a column where values rarely repeat (keys, names, numbers) goes over, at the
// first signs of it, to a packed arena reference per row. Either way the bytes are kept exactly.
class TTextos
{
public:
    // limpar also sets up the dictionary with the empty text as code 0.
    TTextos() { limpar(); }

    size_t size() const { return m_linhas; }

    // A new cell at the end, empty.
    void push_back()
    {
        // A new cell holds the empty text, as code 0 or the empty inline reference; whether the
        // cell is NULL is kept by the caller.
        switch (m_modo) {
        case Modo::Codigo8:
            m_c8.push_back(0);
            break;
        case Modo::Codigo16:
            m_c16.push_back(0);
            break;
        case Modo::Referencia:
            m_refs.push_back(kRefVazia);
            break;
        }
        ++m_linhas;
    }

    void definir(size_t linha, const char *dados, qsizetype n)
    {
        if (m_modo != Modo::Referencia) {
            // codigoDe may switch the mode itself, to 16-bit codes or to references, so m_modo is
            // checked again after it.
            const quint32 codigo = codigoDe(dados, n);
            if (codigo != kSemCodigo) {
                if (m_modo == Modo::Codigo8)
                    m_c8[linha] = quint8(codigo);
                else
                    m_c16[linha] = quint16(codigo);
                return;
            }
        }
        // Reached in reference mode, or when codigoDe has just switched to it and filled m_refs
        // for every row; each write adds new arena bytes, and an overwritten text's bytes stay in
        // the arena until limpar.
        m_refs[linha] = m_arena.guardar(dados, n);
    }

    // The bytes without a copy: a short text is unpacked into buf, a longer one is seen where it
    // lies.
    QByteArrayView ver(size_t linha, char (&buf)[8]) const
    {
        switch (m_modo) {
        case Modo::Codigo8:
            // Code, then the dictionary's reference, then the bytes.
            return m_arena.ver(m_dic[m_c8[linha]], buf);
        case Modo::Codigo16:
            return m_arena.ver(m_dic[m_c16[linha]], buf);
        case Modo::Referencia:
            break;
        }
        return m_arena.ver(m_refs[linha], buf);
    }

    QByteArray ler(size_t linha) const
    {
        char buf[8];
        return ver(linha, buf).toByteArray();
    }

    void erase(size_t linha)
    {
        switch (m_modo) {
        case Modo::Codigo8:
            // Values no longer used by any row stay in the dictionary.
            m_c8.erase(linha);
            break;
        case Modo::Codigo16:
            m_c16.erase(linha);
            break;
        case Modo::Referencia:
            m_refs.erase(linha);
            break;
        }
        --m_linhas;
    }

    void limpar()
    {
        m_c8.clear();
        m_c16.clear();
        m_refs.clear();
        m_arena.limpar();
        m_dic.clear();
        m_vagas.clear();
        m_vagas.shrink_to_fit();
        m_linhas = 0;
        m_modo = Modo::Codigo8;
        // Code 0 is the empty text: the value of a new cell.
        m_dic.push_back(kRefVazia);
        // 64 slots, with code 0 entered at the hash of the empty text and stored as code + 1.
        m_vagas.assign(64, 0);
        m_vagas[size_t(qHash(QByteArrayView()) & 63)] = 1;
    }

private:
    enum class Modo : quint8 { Codigo8, Codigo16, Referencia };
    static constexpr quint64 kRefVazia = 0x80ull << 56; // an inline text of no bytes
    // Returned once the column has gone over to references.
    static constexpr quint32 kSemCodigo = 0xFFFFFFFF;
    // A dictionary beyond this many values, or with more than one value in kPorValor rows, is
    // not paying for itself.
    static constexpr size_t kMaxValores = 65536;
    // Checked only when a new value arrives: at 65536 values the 16-bit codes are full, and from
    // 256 values on, more than one value per 4 rows switches, e.g. 300 values in 1000 rows, since
    // 1200 > 1000.
    static constexpr size_t kMinValores = 256;
    static constexpr size_t kPorValor = 4;

    // The code of the value, added to the dictionary when new; kSemCodigo after the column went
    // over to references.
    quint32 codigoDe(const char *dados, qsizetype n)
    {
        const QByteArrayView valor(dados, n);
        const size_t mascara = m_vagas.size() - 1;
        // Slot counts are powers of two, so the mask picks a slot; probing steps one slot at a
        // time and wraps.
        size_t i = size_t(qHash(valor)) & mascara;
        char buf[8];
        // The probe stops at the first free slot, which is also where a new value goes.
        for (; m_vagas[i]; i = (i + 1) & mascara) {
            const quint32 codigo = m_vagas[i] - 1;
            if (m_arena.ver(m_dic[codigo], buf) == valor) return codigo;
        }
        const size_t valores = m_dic.size();
        // m_linhas already counts the row being set, which is added before definir is called.
        if (valores >= kMaxValores || (valores >= kMinValores && valores * kPorValor > m_linhas)) {
            paraReferencias();
            return kSemCodigo;
        }
        const quint32 codigo = quint32(valores);
        m_dic.push_back(m_arena.guardar(dados, n));
        m_vagas[i] = codigo + 1;
        // The 257th value, code 256, no longer fits 8 bits: every row's code is copied to 16 bits
        // before the caller stores this one.
        if (codigo == 256) {
            for (size_t k = 0; k < m_linhas; ++k)
                m_c16.push_back(m_c8[k]);
            m_c8.clear();
            m_modo = Modo::Codigo16;
        }
        // The table is kept at most half full: the 33rd value in 64 slots doubles it to 128.
        if (m_dic.size() * 2 > m_vagas.size()) reespalhar();
        return codigo;
    }

    void reespalhar()
    {
        std::vector<quint32> novas(m_vagas.size() * 2, 0);
        const size_t mascara = novas.size() - 1;
        char buf[8];
        for (size_t codigo = 0; codigo < m_dic.size(); ++codigo) {
            // Every code is hashed again, since the wider mask moves most values to other slots.
            size_t i = size_t(qHash(m_arena.ver(m_dic[codigo], buf))) & mascara;
            while (novas[i])
                i = (i + 1) & mascara;
            novas[i] = quint32(codigo + 1);
        }
        m_vagas = std::move(novas);
    }

    // Every row takes its value's reference (the dictionary's bytes stay in the same arena).
    void paraReferencias()
    {
        // Each row takes a copy of its value's reference, so the bytes stay where they are in the
        // same arena.
        for (size_t k = 0; k < m_linhas; ++k)
            m_refs.push_back(m_dic[m_modo == Modo::Codigo8 ? m_c8[k] : m_c16[k]]);
        m_c8.clear();
        m_c16.clear();
        m_dic.clear();
        m_vagas.clear();
        m_vagas.shrink_to_fit();
        m_modo = Modo::Referencia;
    }

    Modo m_modo = Modo::Codigo8;
    TVetorBlocos<quint8> m_c8;
    TVetorBlocos<quint16> m_c16;
    TVetorBlocos<quint64> m_refs;
    TVetorBlocos<quint64> m_dic;  // the distinct values' references, by code
    std::vector<quint32> m_vagas; // open addressing over the dictionary: code + 1, 0 = free
    TArena m_arena;
    size_t m_linhas = 0;
};

struct TDataSet::Armazem {
    struct Coluna {
        TDefCampo def;
        // true marks NULL; the cell in the typed container then holds 0 or the empty text and is
        // not read.
        std::vector<bool> nulos;
        // Chunked containers: no reallocation copies while a list grows.
        TVetorBlocos<qint64>
            inteiros;               // Integer, LargeInt, Currency(x10^4), Date(julian), DateTime(ms), Boolean
        // Only the container matching the field's type gets one cell per row; the other two stay
        // empty.
        TVetorBlocos<double> reais; // Float
        TTextos textos;             // String, Blob
    };
    std::vector<Coluna> colunas;
    int linhas = 0;
    // Raised by every change to rows or fields, starting at 1; a view is current only while its
    // own number equals this one.
    quint64 versao = 1;
    bool ativo = false;

    void reservar(int n)
    {
        // Only the null flags can be reserved; the chunked containers grow without copying.
        for (Coluna &c : colunas)
            c.nulos.reserve(n);
    }

    static void guardarBytes(Coluna &c, int linha, const char *dados, qsizetype n)
    {
        c.textos.definir(size_t(linha), dados, n);
    }

    static QByteArray lerBytes(const Coluna &c, int linha) { return c.textos.ler(size_t(linha)); }

    // Appends a null cell to every column (the caller then sets values).
    void novaLinha()
    {
        // Each column grows in the container its type uses, the same choice apagarLinha and
        // AddField make, so every column keeps one cell per row.
        for (Coluna &c : colunas) {
            c.nulos.push_back(true);
            if (ehTexto(c.def.tipo))
                c.textos.push_back();
            else if (c.def.tipo == TTipoCampo::Float)
                c.reais.push_back(0);
            else
                c.inteiros.push_back(0);
        }
        ++linhas;
    }

    QVariant valor(int linha, int col) const
    {
        const Coluna &c = colunas[col];
        if (c.nulos[linha]) return QVariant();
        switch (c.def.tipo) {
        case TTipoCampo::String:
            return QString::fromUtf8(lerBytes(c, linha));
        case TTipoCampo::Blob:
            return lerBytes(c, linha);
        case TTipoCampo::Integer:
            return int(c.inteiros[linha]);
        case TTipoCampo::LargeInt:
            return qlonglong(c.inteiros[linha]);
        case TTipoCampo::Float:
            return c.reais[linha];
        case TTipoCampo::Currency:
            // Currency comes out as a double: 123456 gives 12.3456.
            return double(c.inteiros[linha]) / kEscala;
        case TTipoCampo::Date:
            return QDate::fromJulianDay(c.inteiros[linha]);
        case TTipoCampo::DateTime:
            return dtDe(c.inteiros[linha]);
        case TTipoCampo::Boolean:
            return c.inteiros[linha] != 0;
        }
        return QVariant();
    }

    // Converts and stores one value; throws std::invalid_argument when it does not convert.
    void definir(int linha, int col, const QVariant &v)
    {
        Coluna &c = colunas[col];
        // NULL only sets the flag; the old cell value stays but is no longer read.
        const bool nulo = !v.isValid() || v.isNull();
        if (nulo) {
            c.nulos[linha] = true;
            return;
        }
        // This text feeds the text conversions and the message of a failed one.
        const QString comoTexto = v.toString();
        auto falha = [&](const char *tipo) {
            falhaConversao(comoTexto, QStringLiteral("um valor %1 válido").arg(QLatin1String(tipo)));
        };
        switch (c.def.tipo) {
        case TTipoCampo::String: {
            QString s = comoTexto;
            // The limit counts UTF-16 characters of the QString, before the UTF-8 encoding.
            if (c.def.tamanho > 0 && s.size() > c.def.tamanho) s.truncate(c.def.tamanho);
            const QByteArray b = s.toUtf8();
            guardarBytes(c, linha, b.constData(), b.size());
            break;
        }
        case TTipoCampo::Blob: {
            // A QByteArray is kept as it is; any other value is stored as the UTF-8 of its text.
            const QByteArray b = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : comoTexto.toUtf8();
            guardarBytes(c, linha, b.constData(), b.size());
            break;
        }
        case TTipoCampo::Integer:
        case TTipoCampo::LargeInt: {
            bool ok = false;
            qint64 n = 0;
            if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                // A double is cut toward zero: 2.9 gives 2.
                n = qint64(v.toDouble());
                ok = true;
            } else if (v.typeId() == QMetaType::Bool) {
                n = v.toBool() ? 1 : 0;
                ok = true;
            } else {
                // Text is read as a base-10 integer after trimming, so "12.0" and "1,5" fail.
                n = comoTexto.trimmed().toLongLong(&ok);
            }
            if (!ok) falha("inteiro");
            if (c.def.tipo == TTipoCampo::Integer && (n > INT32_MAX || n < INT32_MIN)) falha("inteiro");
            c.inteiros[linha] = n;
            break;
        }
        case TTipoCampo::Float: {
            double d = 0;
            bool ok = true;
            // Texts go through lerDouble, so a comma decimal is accepted; other types use
            // QVariant's conversion.
            if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)
                ok = lerDouble(comoTexto, d);
            else
                d = v.toDouble(&ok);
            if (!ok) falha("numérico");
            c.reais[linha] = d;
            break;
        }
        case TTipoCampo::Currency: {
            qint64 n = 0;
            bool ok = true;
            if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                const double d = v.toDouble();
                // Rounded half away from zero at the fourth decimal.
                n = qint64(d * kEscala + (d < 0 ? -0.5 : 0.5));
            } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
                // Whole numbers scale exactly: 3 gives 30000.
                n = v.toLongLong() * kEscala;
            } else {
                // Text is read digit by digit with lerDecimal4, so no double rounding enters.
                ok = lerDecimal4(comoTexto, n);
            }
            if (!ok) falha("numérico");
            c.inteiros[linha] = n;
            break;
        }
        case TTipoCampo::Date: {
            QDate d;
            if (v.typeId() == QMetaType::QDate)
                d = v.toDate();
            else if (v.typeId() == QMetaType::QDateTime)
                d = v.toDateTime().date();
            else
                lerData(comoTexto, d);
            // lerData's result above is not needed: a failed read leaves d invalid and this
            // throws.
            if (!d.isValid()) falha("de data");
            c.inteiros[linha] = julianoDe(d);
            break;
        }
        case TTipoCampo::DateTime: {
            QDateTime dt;
            if (v.typeId() == QMetaType::QDateTime)
                dt = v.toDateTime();
            else if (v.typeId() == QMetaType::QDate)
                dt = QDateTime(v.toDate(), QTime(0, 0));
            else
                lerDataHora(comoTexto, dt);
            if (!dt.isValid()) falha("de data e hora");
            c.inteiros[linha] = msDe(dt);
            break;
        }
        case TTipoCampo::Boolean: {
            bool b = false; // set below, or falha() gives up on the value
            if (v.typeId() == QMetaType::Bool) {
                b = v.toBool();
            } else {
                const QString t = comoTexto.trimmed().toUpper();
                // Accepted case-insensitively after trimming; any other text, "yes" included,
                // throws.
                if (t == QLatin1String("S") || t == QLatin1String("T") || t == QLatin1String("TRUE") ||
                    t == QLatin1String("1"))
                    b = true;
                else if (t == QLatin1String("N") || t == QLatin1String("F") || t == QLatin1String("FALSE") ||
                         t == QLatin1String("0"))
                    b = false;
                else
                    falha("lógico");
            }
            c.inteiros[linha] = b ? 1 : 0;
            break;
        }
        }
        // Cleared only after a successful conversion; a throw leaves the flag and the cell as they
        // were.
        c.nulos[linha] = false;
    }

    // Loader path: text as the database sends it. Unreadable numbers are stored as NULL.
    void definirTexto(int linha, int col, const char *p, int n, bool blobCru = false)
    {
        Coluna &c = colunas[col];
        // A null pointer means NULL; otherwise p holds n bytes and need not end in a zero.
        if (!p) {
            c.nulos[linha] = true;
            return;
        }
        bool ok = true;
        switch (c.def.tipo) {
        case TTipoCampo::String: {
            // n bytes never hold more than n characters, so only text longer in bytes than the
            // limit is decoded to count its characters.
            if (c.def.tamanho > 0 && n > c.def.tamanho) {
                // Cut by characters, not bytes.
                QString s = QString::fromUtf8(p, n);
                // Multi-byte text can exceed the limit in bytes and still fit in characters; it is
                // then stored unchanged below.
                if (s.size() > c.def.tamanho) {
                    s.truncate(c.def.tamanho);
                    const QByteArray b = s.toUtf8();
                    guardarBytes(c, linha, b.constData(), b.size());
                    break;
                }
            }
            guardarBytes(c, linha, p, n);
            break;
        }
        case TTipoCampo::Blob: {
            // Unless blobCru, text starting with \x is read as hex, each pair of digits after it
            // giving one byte.
            if (!blobCru && n >= 2 && p[0] == '\\' && p[1] == 'x') {
                const QByteArray b = QByteArray::fromHex(QByteArray::fromRawData(p + 2, n - 2));
                guardarBytes(c, linha, b.constData(), b.size());
            } else {
                guardarBytes(c, linha, p, n);
            }
            break;
        }
        case TTipoCampo::Integer:
        case TTipoCampo::LargeInt: {
            qint64 v = 0;
            int i = 0;
            const bool neg = n > 0 && p[0] == '-';
            if (neg || (n > 0 && p[0] == '+')) i = 1;
            // Empty text or a lone sign has no digits and is stored as NULL.
            ok = i < n;
            for (; i < n && ok; ++i) {
                const unsigned d = unsigned(p[i]) - '0';
                // The first non-digit stops the loop and makes the cell NULL.
                if (d > 9)
                    ok = false;
                else
                    v = v * 10 + d;
            }
            c.inteiros[linha] = neg ? -v : v;
            break;
        }
        case TTipoCampo::Float: {
            c.reais[linha] = QByteArray::fromRawData(p, n).toDouble(&ok);
            break;
        }
        case TTipoCampo::Currency: {
            qint64 v = 0;
            ok = lerDecimal4(QString::fromLatin1(p, n), v);
            c.inteiros[linha] = v;
            break;
        }
        case TTipoCampo::Date: {
            // Fast path for yyyy-MM-dd at fixed positions; digitos gives -1 for a non-digit, and
            // the date is kept only when QDate accepts the numbers.
            if (n >= 10 && p[4] == '-') {
                const int a = digitos(p, 4), m = digitos(p + 5, 2), d = digitos(p + 8, 2);
                const QDate dt(a, m, d);
                ok = dt.isValid();
                c.inteiros[linha] = ok ? dt.toJulianDay() : 0;
            } else {
                QDate dt;
                ok = lerData(QString::fromLatin1(p, n), dt);
                c.inteiros[linha] = ok ? dt.toJulianDay() : 0;
            }
            break;
        }
        case TTipoCampo::DateTime: {
            if (n >= 19 && p[4] == '-' && p[10] == ' ') {
                const QDate dt(digitos(p, 4), digitos(p + 5, 2), digitos(p + 8, 2));
                int ms = 0;
                // Up to three fraction digits are read and fewer are scaled up: ".5" gives 500 ms,
                // ".123456" gives 123.
                if (n > 20 && p[19] == '.') {
                    int k = 20, casas = 0;
                    while (k < n && casas < 3 && p[k] >= '0' && p[k] <= '9') {
                        ms = ms * 10 + (p[k] - '0');
                        ++k;
                        ++casas;
                    }
                    while (casas++ < 3)
                        ms *= 10;
                }
                // Anything after the seconds and fraction, such as a zone offset, is not read.
                const QTime tm(digitos(p + 11, 2), digitos(p + 14, 2), digitos(p + 17, 2), ms);
                ok = dt.isValid() && tm.isValid();
                c.inteiros[linha] = ok ? msDe(dt, tm) : 0;
            } else {
                // Other shapes go through lerDataHora.
                QDateTime dt;
                ok = lerDataHora(QString::fromLatin1(p, n), dt);
                c.inteiros[linha] = ok ? msDe(dt) : 0;
            }
            break;
        }
        case TTipoCampo::Boolean:
            // Only the first byte counts: t, T, 1 or S is true and anything else false, so a
            // Boolean cell is never made NULL here.
            c.inteiros[linha] = (n > 0 && (p[0] == 't' || p[0] == '1' || p[0] == 'T' || p[0] == 'S')) ? 1 : 0;
            break;
        }
        // A failed conversion leaves the cell NULL instead of throwing.
        c.nulos[linha] = !ok;
    }

    void apagarLinha(int linha)
    {
        for (Coluna &c : colunas) {
            // Every column loses the row, so rows after it move down one stored number; its texts
            // stay in the arena.
            c.nulos.erase(c.nulos.begin() + linha);
            if (ehTexto(c.def.tipo))
                c.textos.erase(size_t(linha));
            else if (c.def.tipo == TTipoCampo::Float)
                c.reais.erase(size_t(linha));
            else
                c.inteiros.erase(size_t(linha));
        }
        --linhas;
    }

    void esvaziar()
    {
        // Field definitions stay; rows and their memory go, and text columns start again with
        // 8-bit codes.
        for (Coluna &c : colunas) {
            c.nulos.clear();
            c.inteiros.clear();
            c.reais.clear();
            c.textos.limpar();
            c.nulos.shrink_to_fit();
        }
        linhas = 0;
    }

    // Typed comparison of two stored cells (NULL first).
    int comparar(int col, int a, int b, bool semCaixa = true) const
    {
        const Coluna &c = colunas[col];
        const bool na = c.nulos[a], nb = c.nulos[b];
        // NULL sorts before any value and equals another NULL.
        if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
        switch (c.def.tipo) {
        case TTipoCampo::String: {
            const QString sa = QString::fromUtf8(lerBytes(c, a)), sb = QString::fromUtf8(lerBytes(c, b));
            // Case-insensitive first, then case-sensitive as a tiebreak, so "abc" and "ABC" still
            // get a fixed order.
            int r = semCaixa ? sa.compare(sb, Qt::CaseInsensitive) : 0;
            return r ? r : sa.compare(sb);
        }
        case TTipoCampo::Blob: {
            const QByteArray ba = lerBytes(c, a), bb = lerBytes(c, b);
            return ba < bb ? -1 : (bb < ba ? 1 : 0);
        }
        case TTipoCampo::Float:
            return c.reais[a] < c.reais[b] ? -1 : (c.reais[b] < c.reais[a] ? 1 : 0);
        default:
            // Integers, Currency, Date, DateTime and Boolean compare as their stored integers.
            return c.inteiros[a] < c.inteiros[b] ? -1 : (c.inteiros[b] < c.inteiros[a] ? 1 : 0);
        }
    }
};

struct TDataSet::Visao {
    // 0 never matches Armazem's number, which starts at 1 and only grows, so 0 forces a rebuild.
    quint64 versao = 0;
    std::vector<int> mapa; // visible -> stored; unused when identidade
    bool identidade = true;
};

// ---------------------------------------------------------------------------------------------

QVariant TLinha::valor(const QString &campo) const
{
    // Looked up by name on every call; an unknown name throws std::out_of_range.
    const int col = m_ds.FieldIndex(campo);
    if (col < 0)
        throw std::out_of_range(QStringLiteral("Campo '%1' não encontrado").arg(campo).toStdString());
    return valor(col);
}

QVariant TLinha::valor(int coluna) const
{
    // m_fisica is a stored row number, so the view's filter and order do not apply.
    return m_ds.ValorFisico(m_fisica, coluna);
}

QString TLinha::texto(const QString &campo) const
{
    const QVariant v = valor(campo);
    return v.isNull() ? QString() : v.toString();
}

bool TLinha::textoIgual(int coluna, QByteArrayView utf8) const
{
    return m_ds.TextoFisicoIgual(m_fisica, coluna, utf8);
}

// ---------------------------------------------------------------------------------------------

const TDefCampo &TCampo::def() const
{
    return m_ds->FieldDef(m_col);
}
bool TCampo::IsNull() const
{
    // Read through the cursor, so during an edit this reflects the edit buffer.
    return m_ds->valorCursor(m_col).isNull();
}
QVariant TCampo::Value() const
{
    return m_ds->valorCursor(m_col);
}

QString TCampo::AsString() const
{
    const QVariant v = m_ds->valorCursor(m_col);
    if (v.isNull()) return QString();
    switch (def().tipo) {
    case TTipoCampo::String:
        return v.toString();
    case TTipoCampo::Blob:
        return QString::fromUtf8(v.toByteArray());
    case TTipoCampo::Float:
        // The locale's decimal point and up to 15 significant digits.
        return textoFloat(v.toDouble());
    case TTipoCampo::Currency:
        // Through AsCurrency4, so a stored value keeps its four decimals exactly.
        return textoDecimal4(AsCurrency4());
    case TTipoCampo::Date:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case TTipoCampo::DateTime:
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    case TTipoCampo::Boolean:
        // S and N are among the words definir reads back.
        return v.toBool() ? QStringLiteral("S") : QStringLiteral("N");
    default:
        return v.toString();
    }
}

qint64 TCampo::AsInteger() const
{
    const QVariant v = m_ds->valorCursor(m_col);
    if (v.isNull()) return 0;
    // Text fields are parsed and throw on text that is not an integer; NULL gives 0.
    if (def().tipo == TTipoCampo::String) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (!ok) falhaConversao(v.toString(), QStringLiteral("um valor inteiro válido"));
        return n;
    }
    // Currency is cut toward zero: 12.9 gives 12.
    if (def().tipo == TTipoCampo::Currency) return qint64(v.toDouble());
    return v.toLongLong();
}

double TCampo::AsFloat() const
{
    const QVariant v = m_ds->valorCursor(m_col);
    if (v.isNull()) return 0;
    if (def().tipo == TTipoCampo::String) {
        double d = 0;
        if (!lerDouble(v.toString(), d))
            falhaConversao(v.toString(), QStringLiteral("um valor numérico válido"));
        return d;
    }
    return v.toDouble();
}

qint64 TCampo::AsCurrency4() const
{
    if (def().tipo == TTipoCampo::Currency) {
        // While inserting there is no stored row; while editing the value comes from the buffer
        // below.
        const int fisica = m_ds->State() == TEstadoDataSet::Inserindo ? -1 : m_ds->Fisica(m_ds->RecNo());
        // Browsing: the stored ten-thousandths are returned directly, 123456 for 12.3456, with no
        // double in between.
        if (m_ds->State() == TEstadoDataSet::Navegando && fisica >= 0) {
            const auto &c = m_ds->m_arm->colunas[m_col];
            return c.nulos[fisica] ? 0 : c.inteiros[fisica];
        }
        const QVariant v = m_ds->valorCursor(m_col);
        if (v.isNull()) return 0;
        qint64 n = 0;
        // The buffer holds a double; it is written with four decimals and read back: 12.3456 gives
        // "12.3456" and then 123456.
        lerDecimal4(QString::number(v.toDouble(), 'f', 4), n);
        return n;
    }
    const QVariant v = m_ds->valorCursor(m_col);
    if (v.isNull()) return 0;
    qint64 n = 0;
    // Other types are read from their QVariant text; a text lerDecimal4 rejects throws.
    if (!lerDecimal4(v.toString(), n))
        falhaConversao(v.toString(), QStringLiteral("um valor numérico válido"));
    return n;
}

QDate TCampo::AsDate() const
{
    const QVariant v = m_ds->valorCursor(m_col);
    if (v.isNull()) return QDate();
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
    // Other types are read from their text; one lerData rejects throws.
    QDate d;
    if (!lerData(v.toString(), d)) falhaConversao(v.toString(), QStringLiteral("uma data válida"));
    return d;
}

QDateTime TCampo::AsDateTime() const
{
    const QVariant v = m_ds->valorCursor(m_col);
    if (v.isNull()) return QDateTime();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    QDateTime dt;
    if (!lerDataHora(v.toString(), dt)) falhaConversao(v.toString(), QStringLiteral("uma data válida"));
    return dt;
}

bool TCampo::AsBoolean() const
{
    const QVariant v = m_ds->valorCursor(m_col);
    if (v.isNull()) return false;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // Unlike definir, an unknown text gives false instead of throwing.
    const QString t = v.toString().trimmed().toUpper();
    return t == QLatin1String("S") || t == QLatin1String("T") || t == QLatin1String("TRUE") ||
           t == QLatin1String("1");
}

QByteArray TCampo::AsBytes() const
{
    const QVariant v = m_ds->valorCursor(m_col);
    if (v.isNull()) return QByteArray();
    // Text is returned as its UTF-8 bytes.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

QString TCampo::DisplayText() const
{
    const TDefCampo &d = def();
    // The mask applies only to non-NULL numeric fields; everything else shows AsString.
    if (!d.formatoExibicao.isEmpty() && !IsNull() &&
        (d.tipo == TTipoCampo::Float || d.tipo == TTipoCampo::Currency || d.tipo == TTipoCampo::Integer ||
         d.tipo == TTipoCampo::LargeInt))
        return TDataSet::FormatarNumero(Value().toDouble(), d.formatoExibicao);
    return AsString();
}

void TCampo::SetValue(const QVariant &v) const
{
    // Through the cursor: a browsing dataset enters Edit, and the value is converted at once.
    m_ds->definirCursor(m_col, v);
}

// ---------------------------------------------------------------------------------------------

TDataSet::TDataSet(QObject *parent) : QObject(parent), m_arm(std::make_shared<Armazem>()), m_visao(new Visao)
{
}

TDataSet::~TDataSet() = default;

void TDataSet::AddField(const QString &nome, TTipoCampo tipo, int tamanho)
{
    TDefCampo def;
    def.nome = nome;
    def.tipo = tipo;
    def.tamanho = tamanho;
    Armazem::Coluna c;
    c.def = def;
    m_arm->colunas.push_back(std::move(c));
    // A field added to an open dataset starts as NULL in every row.
    for (int i = 0; i < m_arm->linhas; ++i) {
        auto &col = m_arm->colunas.back();
        col.nulos.push_back(true);
        if (ehTexto(tipo))
            col.textos.push_back();
        else if (tipo == TTipoCampo::Float)
            col.reais.push_back(0);
        else
            col.inteiros.push_back(0);
    }
    // No notification is sent; the version change only makes views rebuild.
    ++m_arm->versao;
}

void TDataSet::SetDisplayFormat(const QString &campo, const QString &formato)
{
    const int col = FieldIndex(campo);
    // An unknown field name is ignored.
    if (col >= 0) m_arm->colunas[col].def.formatoExibicao = formato;
}

void TDataSet::ClearFields()
{
    m_arm->colunas.clear();
    // Filter and index refer to fields, so they go with them; the dataset is left closed and
    // empty.
    m_filtro = nullptr;
    m_indice.clear();
    reiniciar(false);
}

void TDataSet::CreateDataSet()
{
    reiniciar(true);
}

void TDataSet::Close()
{
    reiniciar(false);
}

void TDataSet::EmptyDataSet()
{
    // Keeps the dataset open or closed as it was.
    reiniciar(Active());
}

// No rows, open or closed, cursor and edit buffer reset.
void TDataSet::reiniciar(bool ativo)
{
    m_arm->esvaziar();
    m_arm->ativo = ativo;
    ++m_arm->versao;
    // A pending edit or insert is dropped without being posted.
    m_estado = ativo ? TEstadoDataSet::Navegando : TEstadoDataSet::Inativo;
    m_buffer.clear();
    m_pos = -1;
    notificarReset();
}

bool TDataSet::Active() const
{
    return m_arm->ativo;
}
int TDataSet::FieldCount() const
{
    return int(m_arm->colunas.size());
}

int TDataSet::FieldIndex(const QString &nome) const
{
    // Case-insensitive, and of two equal names the first wins.
    for (int i = 0; i < int(m_arm->colunas.size()); ++i)
        if (m_arm->colunas[i].def.nome.compare(nome, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const TDefCampo &TDataSet::FieldDef(int coluna) const
{
    // at() throws std::out_of_range for a bad index.
    return m_arm->colunas.at(coluna).def;
}

QStringList TDataSet::FieldNames() const
{
    QStringList r;
    for (const auto &c : m_arm->colunas)
        r << c.def.nome;
    return r;
}

TCampo TDataSet::FieldByName(const QString &nome)
{
    const int col = FieldIndex(nome);
    if (col < 0) throw std::out_of_range(QStringLiteral("Campo '%1' não encontrado").arg(nome).toStdString());
    return TCampo(this, col);
}

// ---- view -----------------------------------------------------------------------------------

void TDataSet::invalidarVisao()
{
    m_visao->versao = 0;
}

void TDataSet::garantirVisao() const
{
    Visao &v = *m_visao;
    // Rebuilt lazily on first use after any change; m_visao is reached through a pointer, so this
    // const method can update it.
    if (v.versao == m_arm->versao) return;
    const int n = m_arm->linhas;
    // No filter and no index: visible and stored rows coincide and no map is kept.
    if (!m_filtro && m_indice.isEmpty()) {
        v.identidade = true;
        v.mapa.clear();
        v.mapa.shrink_to_fit();
    } else {
        v.identidade = false;
        v.mapa.clear();
        v.mapa.reserve(n);
        // The filter is called once per stored row in stored order, so the map starts ascending.
        for (int i = 0; i < n; ++i)
            if (!m_filtro || m_filtro(TLinha(*this, i))) v.mapa.push_back(i);
        if (!m_indice.isEmpty()) ordenarMapa(v.mapa);
    }
    v.versao = m_arm->versao;
}

void TDataSet::ordenarMapa(std::vector<int> &mapa) const
{
    struct Chave {
        int col;
        bool desc;
    };
    std::vector<Chave> chaves;
    for (const TCampoIndice &ci : m_indice) {
        const int col = FieldIndex(ci.campo);
        // Index fields that are not found are skipped; with none found the order stays as
        // filtered.
        if (col >= 0) chaves.push_back({col, ci.descendente});
    }
    if (chaves.empty()) return;
    // Texts of the first key decoded once: sorting a long list stays fast.
    std::vector<QString> textos;
    const auto &c0 = m_arm->colunas[chaves[0].col];
    const bool primeiraTexto = c0.def.tipo == TTipoCampo::String;
    if (primeiraTexto) {
        textos.resize(m_arm->linhas);
        // textos is indexed by stored row number; only visible, non-NULL rows are decoded.
        for (int f : mapa)
            if (!c0.nulos[f]) textos[f] = QString::fromUtf8(Armazem::lerBytes(c0, f));
    }
    // Stable, so rows with equal keys keep ascending stored order, which colocarNaVisaoMapa's
    // tiebreak also keeps.
    std::stable_sort(mapa.begin(), mapa.end(), [&](int a, int b) {
        for (size_t k = 0; k < chaves.size(); ++k) {
            int r;
            if (k == 0 && primeiraTexto) {
                const bool na = c0.nulos[a], nb = c0.nulos[b];
                // The same rule as Armazem::comparar: NULL first, then case-insensitive, then
                // case-sensitive.
                if (na || nb)
                    r = na == nb ? 0 : (na ? -1 : 1);
                else {
                    r = textos[a].compare(textos[b], Qt::CaseInsensitive);
                    if (!r) r = textos[a].compare(textos[b]);
                }
            } else {
                r = m_arm->comparar(chaves[k].col, a, b);
            }
            // A descending key flips the result, so NULLs then come last.
            if (r) return chaves[k].desc ? r > 0 : r < 0;
        }
        return false;
    });
}

int TDataSet::RecordCount() const
{
    garantirVisao();
    return m_visao->identidade ? m_arm->linhas : int(m_visao->mapa.size());
}

int TDataSet::Fisica(int linha) const
{
    garantirVisao();
    if (linha < 0 || linha >= RecordCount()) return -1;
    // Outside the view gives -1, which the stored-row accessors treat as out of range.
    return m_visao->identidade ? linha : m_visao->mapa[linha];
}

int TDataSet::FisicaCount() const
{
    // Every stored row, whatever the filter.
    return m_arm->linhas;
}

QVariant TDataSet::ValorFisico(int fisica, int coluna) const
{
    // Out of range gives an invalid QVariant, read as NULL.
    if (fisica < 0 || fisica >= m_arm->linhas || coluna < 0 || coluna >= FieldCount()) return QVariant();
    return m_arm->valor(fisica, coluna);
}

void TDataSet::DefinirValorFisico(int fisica, int coluna, const QVariant &valor)
{
    // Out of range is ignored silently.
    if (fisica < 0 || fisica >= m_arm->linhas || coluna < 0 || coluna >= FieldCount()) return;
    const bool visaoEmDia = m_visao->versao == m_arm->versao;
    // A value that does not convert throws here, before the version changes.
    m_arm->definir(fisica, coluna, valor);
    ++m_arm->versao;
    if (!m_filtro && m_indice.isEmpty()) {
        // Order and membership unchanged: only this row changed.
        if (visaoEmDia) m_visao->versao = m_arm->versao;
        // A view that was current stays current, and only this row's visible position is
        // signalled.
        notificarLinha(fisica);
    } else {
        // With a filter or index the row may move or leave the view; the version change makes it
        // rebuild on next use.
        notificarReset();
    }
}

bool TDataSet::TextoFisicoIgual(int fisica, int coluna, QByteArrayView utf8) const
{
    // Out of range and NULL count as equal only to empty bytes.
    if (fisica < 0 || fisica >= m_arm->linhas || coluna < 0 || coluna >= FieldCount()) return utf8.isEmpty();
    const Armazem::Coluna &c = m_arm->colunas[size_t(coluna)];
    if (c.nulos[fisica]) return utf8.isEmpty();
    if (c.def.tipo == TTipoCampo::String || c.def.tipo == TTipoCampo::Blob) {
        char buf[8];
        // Compares the stored bytes in place, building no QString.
        return c.textos.ver(size_t(fisica), buf) == utf8;
    }
    // Other types compare their QVariant text, so a Date compares as yyyy-MM-dd, not the
    // dd/MM/yyyy of TextoEm.
    return m_arm->valor(fisica, coluna).toString().toUtf8() == utf8;
}

QVariant TDataSet::ValorEm(int linha, int coluna) const
{
    return ValorFisico(Fisica(linha), coluna);
}

bool TDataSet::NuloFisico(int fisica, int coluna) const
{
    if (fisica < 0 || fisica >= m_arm->linhas || coluna < 0 || coluna >= FieldCount()) return true;
    return m_arm->colunas[coluna].nulos[fisica];
}

QByteArray TDataSet::BytesFisicos(int fisica, int coluna) const
{
    if (NuloFisico(fisica, coluna) || !ehTexto(m_arm->colunas[coluna].def.tipo)) return QByteArray();
    return Armazem::lerBytes(m_arm->colunas[coluna], fisica);
}

qint64 TDataSet::InteiroFisico(int fisica, int coluna) const
{
    // Currency gives ten-thousandths, Date its julian day and DateTime milliseconds, as stored;
    // text and Float give 0.
    if (NuloFisico(fisica, coluna)) return 0;
    const TTipoCampo t = m_arm->colunas[coluna].def.tipo;
    if (ehTexto(t) || t == TTipoCampo::Float) return 0;
    return m_arm->colunas[coluna].inteiros[fisica];
}

double TDataSet::RealFisico(int fisica, int coluna) const
{
    if (NuloFisico(fisica, coluna) || m_arm->colunas[coluna].def.tipo != TTipoCampo::Float) return 0;
    return m_arm->colunas[coluna].reais[fisica];
}

namespace
{
// Decimal digits of the whole part of |v| (at least one).
int digitosInteiros(double v)
{
    const double a = std::fabs(v);
    // Below 10, fractions and 0 included, counts one digit; e.g. 999.5 gives floor(2.9998) + 1 =
    // 3.
    return a < 10 ? 1 : int(std::floor(std::log10(a))) + 1;
}

int digitosInteiros(quint64 a)
{
    int n = 1;
    while (a >= 10) {
        a /= 10;
        ++n;
    }
    return n;
}

quint64 absoluto(qint64 v)
{
    // As in textoDecimal4, the magnitude is taken without negating the lowest qint64.
    return v < 0 ? quint64(-(v + 1)) + 1 : quint64(v);
}

int caracteresUtf8(QByteArrayView bytes)
{
    int n = 0;
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx): "ção" is 5 bytes and 3
    // characters.
    for (const char c : bytes)
        if ((uchar(c) & 0xC0) != 0x80) ++n;
    return n;
}
} // namespace

int TDataSet::LinhaMaisLonga(int coluna) const
{
    const int linhas = RecordCount();
    // -1 for an empty view or a bad column; otherwise a visible row number.
    if (linhas == 0 || coluna < 0 || coluna >= FieldCount()) return -1;
    const Armazem::Coluna &c = m_arm->colunas[size_t(coluna)];
    const TDefCampo &d = c.def;
    const bool formatado = !d.formatoExibicao.isEmpty();
    // Any comma in the mask turns on grouping, as in FormatarNumero.
    const bool agrupado = d.formatoExibicao.contains(QLatin1Char(','));
    // A formatted number: its whole part, its thousands separators and its sign (prefix and
    // decimals are the same for every row).
    const auto formatadoComprimento = [agrupado](double v) {
        const int digitos = digitosInteiros(v);
        // E.g. -1234567 grouped: 7 digits, 2 separators and a sign, 10 characters.
        return digitos + (agrupado ? (digitos - 1) / 3 : 0) + (v < 0 ? 1 : 0);
    };
    // The length of the text a stored cell shows, counted without making it where the type
    // allows (a formatted number's length grows with its whole part and its sign).
    const auto comprimento = [&](int linha) -> int {
        const int f = Fisica(linha);
        if (c.nulos[f]) return 0;
        switch (d.tipo) {
        case TTipoCampo::String: {
            char buf[8];
            return caracteresUtf8(c.textos.ver(size_t(f), buf));
        }
        case TTipoCampo::Blob: {
            char buf[8];
            // TextoEm shows a Blob as "(N bytes)", so only the digits of N vary.
            return digitosInteiros(quint64(c.textos.ver(size_t(f), buf).size()));
        }
        case TTipoCampo::Float:
            // The length of 'g' output depends on the value in ways not counted here, so the text
            // is built.
            if (!formatado) return int(TextoEm(linha, coluna).size());
            return formatadoComprimento(c.reais[f]);
        case TTipoCampo::Currency: {
            const qint64 v = c.inteiros[f];
            const quint64 a = absoluto(v);
            if (formatado) return formatadoComprimento(double(v) / kEscala);
            int casas = 0;
            // Counts the decimals left after trailing zeros: 3450 becomes 4500, 5000, then 0,
            // giving 3, as textoDecimal4 shows "345".
            for (quint64 frac = a % kEscala; frac; frac = (frac * 10) % kEscala)
                ++casas;
            // Plus one for the decimal point when there are decimals, and one for a minus sign.
            return digitosInteiros(a / kEscala) + (casas ? casas + 1 : 0) + (v < 0 ? 1 : 0);
        }
        case TTipoCampo::Integer:
        case TTipoCampo::LargeInt: {
            const qint64 v = c.inteiros[f];
            if (formatado) return formatadoComprimento(double(v));
            return digitosInteiros(absoluto(v)) + (v < 0 ? 1 : 0);
        }
        case TTipoCampo::Date:
        case TTipoCampo::DateTime:
        case TTipoCampo::Boolean:
            // Every non-NULL value shows the same length, so the first one found is enough, as the
            // break below uses.
            return 1; // one length for every value
        }
        return 0;
    };
    int melhor = 0, maior = -1;
    for (int i = 0; i < linhas; ++i) {
        const int n = comprimento(i);
        // Strictly greater, so among equal lengths the first row wins; an all-NULL column gives
        // row 0.
        if (n > maior) {
            maior = n;
            melhor = i;
        }
        if (d.tipo == TTipoCampo::Date || d.tipo == TTipoCampo::DateTime || d.tipo == TTipoCampo::Boolean)
            if (n > 0) break;
    }
    return melhor;
}

QString TDataSet::TextoEm(int linha, int coluna) const
{
    const QVariant v = ValorEm(linha, coluna);
    if (v.isNull()) return QString();
    const TDefCampo &d = FieldDef(coluna);
    switch (d.tipo) {
    case TTipoCampo::Float:
    case TTipoCampo::Currency:
    case TTipoCampo::Integer:
    case TTipoCampo::LargeInt:
        // A display mask wins for every numeric type.
        if (!d.formatoExibicao.isEmpty()) return FormatarNumero(v.toDouble(), d.formatoExibicao);
        if (d.tipo == TTipoCampo::Float) return textoFloat(v.toDouble());
        if (d.tipo == TTipoCampo::Currency)
            return textoDecimal4(m_arm->colunas[coluna].inteiros[Fisica(linha)]);
        return v.toString();
    case TTipoCampo::Date:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case TTipoCampo::DateTime:
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    case TTipoCampo::Boolean:
        return v.toBool() ? QStringLiteral("S") : QStringLiteral("N");
    case TTipoCampo::Blob:
        return QStringLiteral("(%1 bytes)").arg(v.toByteArray().size());
    default:
        return v.toString();
    }
}

// ---- cursor ---------------------------------------------------------------------------------

int TDataSet::RecNo() const
{
    const int n = RecordCount();
    if (n == 0) return -1;
    // m_pos is kept in range for reading: -1 reads as row 0, and one past the end as the last row.
    return std::clamp(m_pos, 0, n - 1);
}

bool TDataSet::Eof() const
{
    const int n = RecordCount();
    // Next stops at one past the last row, which is Eof.
    return n == 0 || m_pos >= n;
}

bool TDataSet::Bof() const
{
    return RecordCount() == 0 || m_pos < 0 || m_bof;
}

void TDataSet::First()
{
    sairEdicao();
    m_pos = RecordCount() ? 0 : -1;
    // m_bof is also set by a Prior tried at row 0.
    m_bof = true;
}

void TDataSet::Next()
{
    sairEdicao();
    const int n = RecordCount();
    m_bof = false;
    // m_pos never goes beyond RecordCount(), one past the last row.
    if (m_pos < n) ++m_pos;
}

void TDataSet::Prior()
{
    sairEdicao();
    if (m_pos > 0) {
        --m_pos;
        m_bof = false;
    } else {
        m_bof = true;
    }
}

void TDataSet::Last()
{
    sairEdicao();
    // -1 on an empty view.
    m_pos = RecordCount() - 1;
    m_bof = false;
}

bool TDataSet::MoveTo(int linha)
{
    sairEdicao();
    // A pending edit was already posted above even when the row is rejected and the cursor stays
    // put.
    if (linha < 0 || linha >= RecordCount()) return false;
    m_pos = linha;
    m_bof = false;
    return true;
}

// Moving away from a row being edited posts it, as users of grids expect.
void TDataSet::sairEdicao()
{
    if (m_estado == TEstadoDataSet::Editando || m_estado == TEstadoDataSet::Inserindo) Post();
}

QVariant TDataSet::valorCursor(int coluna) const
{
    if (coluna < 0 || coluna >= FieldCount()) return QVariant();
    // While editing, fields read the buffer, so unposted values are visible.
    if (m_estado == TEstadoDataSet::Editando || m_estado == TEstadoDataSet::Inserindo)
        return m_buffer.value(coluna);
    // Past the end the last visible row is still shown, as RecNo clamps to it.
    if (Eof() && m_pos >= RecordCount() && RecordCount() > 0)
        return m_arm->valor(Fisica(RecordCount() - 1), coluna);
    const int f = Fisica(RecNo());
    // No current row reads as NULL.
    return f < 0 ? QVariant() : m_arm->valor(f, coluna);
}

void TDataSet::definirCursor(int coluna, const QVariant &v)
{
    // Assigning while browsing starts an edit; a closed dataset throws below.
    if (m_estado == TEstadoDataSet::Navegando) Edit();
    if (m_estado != TEstadoDataSet::Editando && m_estado != TEstadoDataSet::Inserindo)
        throw std::logic_error("O conjunto de dados não está em edição");
    // Convert now so a bad value fails at the assignment, as users of the field expect.
    Armazem tmp;
    // A one-cell scratch store with the field's definition applies its length limit and parsing,
    // so the buffer holds what Post will store, such as Currency as a double; a bad value throws
    // before the buffer changes.
    Armazem::Coluna c;
    c.def = m_arm->colunas[coluna].def;
    tmp.colunas.push_back(std::move(c));
    tmp.novaLinha();
    tmp.definir(0, 0, v);
    m_buffer[coluna] = tmp.valor(0, 0);
}

// ---- editing --------------------------------------------------------------------------------

void TDataSet::Append()
{
    if (!Active()) throw std::logic_error("O conjunto de dados não está aberto");
    // A pending edit or insert is posted first.
    sairEdicao();
    m_buffer.clear();
    // The new row is all NULLs and exists only in the buffer until Post.
    for (int i = 0; i < FieldCount(); ++i)
        m_buffer << QVariant();
    m_estado = TEstadoDataSet::Inserindo;
}

void TDataSet::Edit()
{
    // Already editing: the buffer with its changes is kept.
    if (m_estado == TEstadoDataSet::Editando || m_estado == TEstadoDataSet::Inserindo) return;
    const int f = Fisica(RecNo());
    // No current row turns Edit into Append, which throws on a closed dataset.
    if (f < 0) {
        Append();
        return;
    }
    m_buffer.clear();
    for (int i = 0; i < FieldCount(); ++i)
        m_buffer << m_arm->valor(f, i);
    // Post writes to this stored row even if the view changes meanwhile.
    m_fisicaEditada = f;
    m_estado = TEstadoDataSet::Editando;
}

void TDataSet::Post()
{
    if (m_estado == TEstadoDataSet::Inserindo) {
        // Taken before the row is added, since adding raises the version.
        const bool visaoEmDia = m_visao->versao == m_arm->versao;
        m_arm->novaLinha();
        const int f = m_arm->linhas - 1;
        // The buffer values were converted when assigned, so they pass again here.
        for (int i = 0; i < FieldCount(); ++i)
            m_arm->definir(f, i, m_buffer.value(i));
        ++m_arm->versao;
        m_estado = TEstadoDataSet::Navegando;
        m_buffer.clear();
        colocarNaVisao(f, visaoEmDia);
        // The row count changed, so a full reset is signalled.
        notificarReset();
    } else if (m_estado == TEstadoDataSet::Editando) {
        const int f = m_fisicaEditada;
        const bool visaoEmDia = m_visao->versao == m_arm->versao;
        // Every field is written back, changed or not.
        for (int i = 0; i < FieldCount(); ++i)
            m_arm->definir(f, i, m_buffer.value(i));
        m_estado = TEstadoDataSet::Navegando;
        m_buffer.clear();
        if (!m_filtro && m_indice.isEmpty()) {
            // Order and membership unchanged: only this row changed.
            ++m_arm->versao;
            if (visaoEmDia) m_visao->versao = m_arm->versao;
            notificarLinha(f);
        } else {
            ++m_arm->versao;
            // A current view is patched: the row leaves the map and goes back in at its new sorted
            // place, or stays out if the filter now rejects it; a stale view rebuilds later.
            if (visaoEmDia) {
                auto &mapa = m_visao->mapa;
                mapa.erase(std::remove(mapa.begin(), mapa.end(), f), mapa.end());
                m_visao->versao = m_arm->versao;
                colocarNaVisaoMapa(f);
            }
            // The cursor follows the row; if the row left the view, the cursor is only kept in
            // range.
            seguir(f);
            notificarReset();
        }
    }
}

// After an append: keep the view current without rebuilding it, and put the cursor on the row.
void TDataSet::colocarNaVisao(int fisica, bool visaoEmDia)
{
    // A stale view is left to rebuild, and will include the row.
    if (visaoEmDia) {
        if (m_visao->identidade) {
            // Identity view: the appended row is simply the last, so the view stays valid.
            m_visao->versao = m_arm->versao;
        } else {
            m_visao->versao = m_arm->versao;
            colocarNaVisaoMapa(fisica);
        }
    }
    seguir(fisica);
}

void TDataSet::colocarNaVisaoMapa(int fisica)
{
    auto &mapa = m_visao->mapa;
    // Rows the filter rejects are not inserted.
    if (m_filtro && !m_filtro(TLinha(*this, fisica))) return;
    if (m_indice.isEmpty()) {
        // Without an index the map is in stored order, and an appended row has the largest number,
        // so it lands at the end.
        mapa.insert(std::upper_bound(mapa.begin(), mapa.end(), fisica), fisica);
        return;
    }
    // Binary search with the index's comparison; equal keys keep arrival order.
    std::vector<int> um{fisica};
    // The same key order as ordenarMapa, with the stored row number as the final tiebreak,
    // matching its stable sort over ascending stored rows.
    auto menor = [&](int a, int b) {
        for (const TCampoIndice &ci : m_indice) {
            const int col = FieldIndex(ci.campo);
            if (col < 0) continue;
            const int r = m_arm->comparar(col, a, b);
            if (r) return ci.descendente ? r > 0 : r < 0;
        }
        return a < b;
    };
    mapa.insert(std::lower_bound(mapa.begin(), mapa.end(), fisica, menor), fisica);
}

void TDataSet::seguir(int fisica)
{
    garantirVisao();
    if (m_visao->identidade) {
        m_pos = fisica;
    } else {
        // Linear search for the row's visible position.
        const auto it = std::find(m_visao->mapa.begin(), m_visao->mapa.end(), fisica);
        // When the row is not visible the cursor is only capped at the last visible row, -1 for an
        // empty view.
        if (it != m_visao->mapa.end())
            m_pos = int(it - m_visao->mapa.begin());
        else
            m_pos = std::min(m_pos, RecordCount() - 1);
    }
    m_bof = false;
}

void TDataSet::Cancel()
{
    // A closed dataset stays Inativo; the buffer goes, so an inserted row is never stored.
    if (m_estado == TEstadoDataSet::Editando || m_estado == TEstadoDataSet::Inserindo)
        m_estado = TEstadoDataSet::Navegando;
    m_buffer.clear();
}

void TDataSet::Delete()
{
    // Deleting an unsaved insert just drops it.
    if (m_estado == TEstadoDataSet::Inserindo) {
        Cancel();
        return;
    }
    // A pending edit of the current row is dropped before the row goes.
    Cancel();
    const int f = Fisica(RecNo());
    if (f < 0) return;
    const int pos = RecNo();
    // Stored rows after it move down one number; the version change rebuilds the view.
    m_arm->apagarLinha(f);
    ++m_arm->versao;
    // The cursor keeps its position, now on the next row, or on the last row when the last was
    // deleted; -1 when none are left.
    m_pos = std::min(pos, RecordCount() - 1);
    notificarReset();
}

void TDataSet::AppendRow(const QVariantList &valores)
{
    if (!Active()) throw std::logic_error("O conjunto de dados não está aberto");
    const bool visaoEmDia = m_visao->versao == m_arm->versao;
    m_arm->novaLinha();
    const int f = m_arm->linhas - 1;
    try {
        // Values beyond the field count are ignored; fields without a value stay NULL.
        for (int i = 0; i < FieldCount() && i < valores.size(); ++i)
            m_arm->definir(f, i, valores[i]);
    } catch (...) {
        // A value that does not convert removes the half-filled row and rethrows, leaving the rows
        // as before.
        m_arm->apagarLinha(f);
        throw;
    }
    ++m_arm->versao;
    // Only a view that was current is patched; unlike Post, the cursor does not move to the new
    // row.
    if (visaoEmDia) {
        m_visao->versao = m_arm->versao;
        if (!m_visao->identidade) colocarNaVisaoMapa(f);
    }
    notificarReset();
}

void TDataSet::AppendRowTexto(const char *const *valores, const int *tamanhos, bool pBlobsCrus)
{
    const bool visaoEmDia = m_visao->versao == m_arm->versao;
    m_arm->novaLinha();
    const int f = m_arm->linhas - 1;
    const int n = FieldCount();
    // valores and tamanhos need one entry per field; a null pointer gives NULL and a failed
    // conversion gives NULL instead of throwing.
    for (int i = 0; i < n; ++i)
        m_arm->definirTexto(f, i, valores[i], tamanhos[i], pBlobsCrus);
    ++m_arm->versao;
    if (visaoEmDia) {
        m_visao->versao = m_arm->versao;
        if (!m_visao->identidade) colocarNaVisaoMapa(f);
    }
    notificarReset();
}

void TDataSet::Reservar(int linhas)
{
    // Reserves only the null flags.
    m_arm->reservar(linhas);
}

// ---- locate, filter, index --------------------------------------------------------------------

bool TDataSet::Locate(const QStringList &campos, const QVariantList &valores, TOpcoesLocate opcoes)
{
    sairEdicao();
    std::vector<int> cols;
    for (const QString &c : campos) {
        const int col = FieldIndex(c);
        if (col < 0)
            throw std::out_of_range(QStringLiteral("Campo '%1' não encontrado").arg(c).toStdString());
        cols.push_back(col);
    }
    // The wanted values converted once to each field's type.
    Armazem alvo;
    for (int col : cols) {
        Armazem::Coluna c;
        c.def = m_arm->colunas[col].def;
        // No length limit, so a wanted text longer than the field is not cut down to a prefix that
        // could match.
        c.def.tamanho = 0;
        alvo.colunas.push_back(std::move(c));
    }
    alvo.novaLinha();
    for (size_t k = 0; k < cols.size(); ++k) {
        try {
            // A missing value is an invalid QVariant, which asks for NULL.
            alvo.definir(0, int(k), valores.value(int(k)));
        } catch (const std::invalid_argument &) {
            return false; // a value that cannot be of the field's type matches no row
        }
    }
    const Qt::CaseSensitivity cs = opcoes.semCaixa ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const int n = RecordCount();
    for (int linha = 0; linha < n; ++linha) {
        const int f = Fisica(linha);
        bool igual = true;
        for (size_t k = 0; k < cols.size() && igual; ++k) {
            const auto &c = m_arm->colunas[cols[k]];
            const bool nuloAlvo = alvo.colunas[k].nulos[0];
            // NULL matches only NULL.
            if (c.nulos[f] || nuloAlvo) {
                igual = c.nulos[f] && nuloAlvo;
                continue;
            }
            if (c.def.tipo == TTipoCampo::String) {
                const QString s = QString::fromUtf8(Armazem::lerBytes(c, f));
                const QString a = QString::fromUtf8(Armazem::lerBytes(alvo.colunas[k], 0));
                // chaveParcial applies to the last field only, as a prefix match.
                const bool parcial = opcoes.chaveParcial && k + 1 == cols.size();
                igual = parcial ? s.startsWith(a, cs) : s.compare(a, cs) == 0;
            } else if (c.def.tipo == TTipoCampo::Float) {
                // Float compares exactly; Currency, dates and integers compare their stored
                // integers below.
                igual = c.reais[f] == alvo.colunas[k].reais[0];
            } else if (c.def.tipo == TTipoCampo::Blob) {
                igual = Armazem::lerBytes(c, f) == Armazem::lerBytes(alvo.colunas[k], 0);
            } else {
                igual = c.inteiros[f] == alvo.colunas[k].inteiros[0];
            }
        }
        if (igual) {
            // The first match in view order becomes current; with no match the cursor stays where
            // it was.
            m_pos = linha;
            m_bof = false;
            return true;
        }
    }
    return false;
}

void TDataSet::SetFilter(std::function<bool(const TLinha &)> filtro)
{
    sairEdicao();
    // An empty function clears the filter, since Filtered tests it.
    m_filtro = std::move(filtro);
    invalidarVisao();
    // The cursor goes to the first visible row.
    m_pos = RecordCount() ? 0 : -1;
    notificarReset();
}

bool TDataSet::Filtered() const
{
    return bool(m_filtro);
}

void TDataSet::SetIndex(const QList<TCampoIndice> &campos)
{
    sairEdicao();
    // The current stored row is taken before the order changes, so the cursor can follow it.
    const int f = Fisica(RecNo());
    m_indice = campos;
    invalidarVisao();
    if (f >= 0) seguir(f);
    notificarReset();
}

QList<TCampoIndice> TDataSet::Index() const
{
    return m_indice;
}

std::unique_ptr<TDataSet> TDataSet::CloneCursor() const
{
    auto clone = std::make_unique<TDataSet>();
    // Rows, fields and version are shared; the clone has its own view, cursor and buffer, and no
    // filter or index. Changes through either are seen by both, but only the dataset that made a
    // change emits its signals.
    clone->m_arm = m_arm;
    clone->m_estado = m_arm->ativo ? TEstadoDataSet::Navegando : TEstadoDataSet::Inativo;
    clone->m_pos = clone->RecordCount() ? 0 : -1;
    return clone;
}

void TDataSet::CopyFrom(const TDataSet &origem)
{
    // A deep copy of arenas and chunked containers, so later changes on either side stay apart;
    // datasets that shared the old storage keep it.
    auto novo = std::make_shared<Armazem>(*origem.m_arm);
    // Above this dataset's previous number; the view is also invalidated below.
    novo->versao = m_arm->versao + 1;
    m_arm = std::move(novo);
    // Filter and index are kept and applied to the copied rows.
    m_estado = m_arm->ativo ? TEstadoDataSet::Navegando : TEstadoDataSet::Inativo;
    m_buffer.clear();
    invalidarVisao();
    m_pos = RecordCount() ? 0 : -1;
    notificarReset();
}

void TDataSet::AssumirConteudo(TDataSet &origem)
{
    // Above both numbers, so no view of either dataset can take the moved storage as current.
    const quint64 versao = std::max(m_arm->versao, origem.m_arm->versao) + 1;
    m_arm = std::move(origem.m_arm);
    m_arm->versao = versao;
    // The origin is left closed, without fields or rows; clones of the origin keep sharing the
    // storage this dataset now holds.
    origem.m_arm = std::make_shared<Armazem>();
    origem.Cancel();
    origem.m_estado = TEstadoDataSet::Inativo;
    origem.m_pos = -1;
    origem.invalidarVisao();
    m_estado = m_arm->ativo ? TEstadoDataSet::Navegando : TEstadoDataSet::Inativo;
    m_buffer.clear();
    invalidarVisao();
    m_pos = RecordCount() ? 0 : -1;
    notificarReset();
}

// ---- display updates ----------------------------------------------------------------------------

void TDataSet::DisableControls()
{
    // Nested calls count, and each needs its own EnableControls.
    ++m_controlesDesligados;
}

void TDataSet::EnableControls()
{
    // Only the call that brings the count to zero emits, and only if a change was deferred; an
    // Enable with nothing disabled is ignored.
    if (m_controlesDesligados > 0 && --m_controlesDesligados == 0 && m_pendenteReset) {
        m_pendenteReset = false;
        emit estruturaAlterada();
    }
}

bool TDataSet::ControlsDisabled() const
{
    return m_controlesDesligados > 0;
}

void TDataSet::notificarReset()
{
    if (m_controlesDesligados) {
        // One deferred notice stands for every change made while disabled.
        m_pendenteReset = true;
        return;
    }
    emit estruturaAlterada();
}

void TDataSet::notificarLinha(int fisica)
{
    if (m_controlesDesligados) {
        // A row change while disabled is deferred as a full structure notice.
        m_pendenteReset = true;
        return;
    }
    garantirVisao();
    int linha = fisica;
    if (!m_visao->identidade) {
        const auto it = std::find(m_visao->mapa.begin(), m_visao->mapa.end(), fisica);
        // A row outside the view sends nothing.
        if (it == m_visao->mapa.end()) return;
        linha = int(it - m_visao->mapa.begin());
    }
    emit linhaAlterada(linha);
}

// ---- number masks -------------------------------------------------------------------------------

QString TDataSet::FormatarNumero(double valor, const QString &formato)
{
    // Masks like "###,###,##0.00" and "R$ ###,###,##0.00": a prefix, grouping, N decimals.
    int inicio = 0;
    // The prefix is everything before the first '#' or '0': "R$ ###,##0.00" gives "R$ ".
    while (inicio < formato.size() && formato[inicio] != QLatin1Char('#') &&
           formato[inicio] != QLatin1Char('0'))
        ++inicio;
    const QString prefixo = formato.left(inicio);
    const int ponto = formato.indexOf(QLatin1Char('.'), inicio);
    int casas = 0;
    // Decimals are the '0' and '#' right after the point: "###,###,##0.00" gives 2.
    if (ponto >= 0)
        for (int i = ponto + 1;
             i < formato.size() && (formato[i] == QLatin1Char('0') || formato[i] == QLatin1Char('#')); ++i)
            ++casas;
    QLocale l;
    // Any comma turns on the locale's grouping, whose group size is the locale's, not the mask's.
    if (!formato.contains(QLatin1Char(','))) l.setNumberOptions(QLocale::OmitGroupSeparator);
    // The locale's decimal point; anything in the mask after the decimals is not output.
    return prefixo + l.toString(valor, 'f', casas);
}
