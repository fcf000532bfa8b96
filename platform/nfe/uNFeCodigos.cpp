/*
 * Converts each NF-e code enumeration to and from its code text, using one table per enumeration
 * whose index is the enumerator's value. TextoCodigo indexes the table, and LerCodigo trims the
 * text and searches it. Each table must match its enumeration in the header entry for entry.
 * Inserting a code in one but not the other shifts every later code.
 */
#include "uNFeCodigos.h"

#include <array>

namespace
{

// Code texts in enumeration order, index 0 being Vazio.
constexpr std::array<std::string_view, 5> kCrt{"", "1", "2", "3", "4"};
constexpr std::array<std::string_view, 10> kOrigem{"", "0", "1", "2", "3", "4", "5", "6", "7", "8"};
// The order here is not numeric: "02", "15", "53", "61" and "SN" follow "90" because the
// enumeration lists them there.
constexpr std::array<std::string_view, 20> kCstIcms{"",   "00", "10", "20", "30", "40", "41",
                                                    "45", "50", "51", "60", "70", "80", "81",
                                                    "90", "02", "15", "53", "61", "SN"};
constexpr std::array<std::string_view, 11> kCsosn{"",    "101", "102", "103", "201", "202",
                                                  "203", "300", "400", "500", "900"};
constexpr std::array<std::string_view, 34> kCstPisCofins{
    "",   "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53", "54", "55",
    "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"};

// For example, TNFeCsosn::C102 is index 2, giving "102". An index past the table, reachable only
// by a cast, gives a null QString.
template <typename E, size_t N> QString Texto(const std::array<std::string_view, N> &tabela, E v)
{
    const auto i = static_cast<size_t>(v);
    if (i >= N) return QString();
    // A string_view carries no terminator, so its length is passed explicitly.
    return QString::fromLatin1(tabela[i].data(), static_cast<qsizetype>(tabela[i].size()));
}

template <typename E, size_t N>
bool Ler(const std::array<std::string_view, N> &tabela, std::string_view t, E &v)
{
    // Only space, tab, CR and LF are trimmed, so any other blank makes the lookup fail.
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    // The search starts at 1, so an empty or all-blank text never matches Vazio's "" and is
    // reported as false. For example, "  41\n" trims to "41", found at index 6, giving C41.
    for (size_t i = 1; i < N; ++i) {
        if (tabela[i] == t) {
            v = static_cast<E>(i);
            return true;
        }
    }
    // On failure the caller's previous value is overwritten with Vazio.
    v = E::Vazio;
    return false;
}

} // namespace

QString TextoCodigo(TNFeCRT v)
{
    return Texto(kCrt, v);
}
QString TextoCodigo(TNFeOrigem v)
{
    return Texto(kOrigem, v);
}
QString TextoCodigo(TNFeCstIcms v)
{
    return Texto(kCstIcms, v);
}
QString TextoCodigo(TNFeCsosn v)
{
    return Texto(kCsosn, v);
}
QString TextoCodigo(TNFeCstPisCofins v)
{
    return Texto(kCstPisCofins, v);
}

bool LerCodigo(std::string_view t, TNFeCRT &v)
{
    return Ler(kCrt, t, v);
}
bool LerCodigo(std::string_view t, TNFeOrigem &v)
{
    return Ler(kOrigem, t, v);
}
bool LerCodigo(std::string_view t, TNFeCstIcms &v)
{
    return Ler(kCstIcms, t, v);
}
bool LerCodigo(std::string_view t, TNFeCsosn &v)
{
    return Ler(kCsosn, t, v);
}
bool LerCodigo(std::string_view t, TNFeCstPisCofins &v)
{
    return Ler(kCstPisCofins, t, v);
}
