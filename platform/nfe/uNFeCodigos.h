#pragma once
// Code enumerations of the NF-e layout that the system reads, with their code texts.
// Every enumeration has a "Vazio" value: the tag is absent or holds a code outside the list
// (its code text is then empty). In a loaded document a code is a TCodigoNFe, which also keeps
// the text of a code outside the list.
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

// emit/CRT: "1", "2", "3", "4" (individual micro-entrepreneur, MEI).
enum class TNFeCRT : uint8_t {
    Vazio,
    SimplesNacional,
    SimplesExcessoSublimite,
    RegimeNormal,
    SimplesNacionalMEI
};

// ICMS origin of the goods: "0" to "8".
enum class TNFeOrigem : uint8_t { Vazio, O0, O1, O2, O3, O4, O5, O6, O7, O8 };

// ICMS CST ("00" ... "90", "02", "15", "53", "61", "SN").
enum class TNFeCstIcms : uint8_t {
    Vazio,
    C00,
    C10,
    C20,
    C30,
    C40,
    C41,
    C45,
    C50,
    C51,
    C60,
    C70,
    C80,
    C81,
    C90,
    C02,
    C15,
    C53,
    C61,
    CSN
};

// ICMS CSOSN of the Simples Nacional ("101" ... "900").
enum class TNFeCsosn : uint8_t { Vazio, C101, C102, C103, C201, C202, C203, C300, C400, C500, C900 };

// PIS and COFINS CST ("01" to "09", "49", "50" to "56", "60" to "67", "70" to "75", "98", "99").
enum class TNFeCstPisCofins : uint8_t {
    Vazio,
    C01,
    C02,
    C03,
    C04,
    C05,
    C06,
    C07,
    C08,
    C09,
    C49,
    C50,
    C51,
    C52,
    C53,
    C54,
    C55,
    C56,
    C60,
    C61,
    C62,
    C63,
    C64,
    C65,
    C66,
    C67,
    C70,
    C71,
    C72,
    C73,
    C74,
    C75,
    C98,
    C99
};

// Code text of each value ("" for Vazio).
QString TextoCodigo(TNFeCRT v);
QString TextoCodigo(TNFeOrigem v);
QString TextoCodigo(TNFeCstIcms v);
QString TextoCodigo(TNFeCsosn v);
QString TextoCodigo(TNFeCstPisCofins v);

// Code text (surrounding blanks ignored) to value; false and Vazio for a text outside the list.
bool LerCodigo(std::string_view texto, TNFeCRT &v);
bool LerCodigo(std::string_view texto, TNFeOrigem &v);
bool LerCodigo(std::string_view texto, TNFeCstIcms &v);
bool LerCodigo(std::string_view texto, TNFeCsosn &v);
bool LerCodigo(std::string_view texto, TNFeCstPisCofins &v);

// A code as read from a file: its value, or, for a code outside the list (a layout newer than
// this reader), Vazio together with the text as written, so the note is still read and the code
// still shown. Converts to the enumeration (an unknown code to Vazio).
template <typename E> class TCodigoNFe
{
public:
    constexpr TCodigoNFe() = default;
    constexpr TCodigoNFe(E v) : m_v(v) {}
    constexpr operator E() const { return m_v; }
    friend constexpr bool operator==(TCodigoNFe a, E b) { return a.m_v == b; }

    // A code outside the list (its text is kept).
    bool Desconhecido() const { return m_n > 0; }
    std::string_view TextoDesconhecido() const { return std::string_view(m_texto.data(), m_n); }
    // Reads a code text (surrounding blanks ignored). False for a text outside the list: the
    // value is Vazio and the text (its first 10 bytes) is kept.
    bool Ler(std::string_view texto)
    {
        m_n = 0;
        if (LerCodigo(texto, m_v)) return true;
        while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t' || texto.front() == '\r' ||
                                  texto.front() == '\n'))
            texto.remove_prefix(1);
        while (!texto.empty() &&
               (texto.back() == ' ' || texto.back() == '\t' || texto.back() == '\r' || texto.back() == '\n'))
            texto.remove_suffix(1);
        m_n = uint8_t(std::min(texto.size(), m_texto.size()));
        for (size_t i = 0; i < m_n; ++i)
            m_texto[i] = texto[i];
        return false;
    }

private:
    E m_v = E::Vazio;
    uint8_t m_n = 0;
    std::array<char, 10> m_texto{};
};

// The code text: the list's text, or the text of an unknown code as written.
template <typename E> QString TextoCodigo(const TCodigoNFe<E> &c)
{
    if (!c.Desconhecido()) return TextoCodigo(static_cast<E>(c));
    const std::string_view t = c.TextoDesconhecido();
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}
