#pragma once
// TArvoreXml: the elements of an XML text as one array in document order, walked with inline
// calls only. Each element keeps its name (the hash of its local name, without the namespace
// prefix, for a quick dispatch), its first text (PCDATA or CDATA), its attributes, its parent,
// its first child, its next sibling and the end of its subtree (so a subtree is a range).
//
// Ler fills it from a UTF-8 text in one pass of its own, without an allocation per element, and
// resolves entities and line ends in place as pugixml does (parse_default). Whatever that pass
// does not take whole (another encoding, a DOCTYPE, an unknown entity, a malformed or cut text)
// goes through pugixml instead, which reads every encoding it knows and reports what is wrong;
// the tree is then built from its DOM. Both ways give the same tree for a text both take.
//
// The tree points into the text (or into the DOM): both must outlive it. One tree per thread.
#include <pugixml.hpp>

#include <QString>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Dispatch key of a local name: its length and its first, second and last bytes. Readers switch
// on it (case ChaveNomeXml("xNome"): ...) and then confirm the name; two names of one switch
// with the same key would not compile.
constexpr uint32_t ChaveNomeXml(std::string_view s)
{
    if (s.empty()) return 0;
    return uint32_t(s.size() & 0xFF) | uint32_t(static_cast<unsigned char>(s[0])) << 8 |
           uint32_t(static_cast<unsigned char>(s.size() > 1 ? s[1] : 0)) << 16 |
           uint32_t(static_cast<unsigned char>(s.back())) << 24;
}

// The same text as a literal, compared inline (the length is known at compile time).
template <size_t N> inline bool IgualLiteral(std::string_view a, const char (&b)[N])
{
    return a.size() == N - 1 && std::memcmp(a.data(), b, N - 1) == 0;
}

class TArvoreXml;

// The encoding to read a document text in: pugixml finds UTF-8/UTF-16 by the byte-order mark and
// ISO-8859-1 by the XML declaration; windows-1252 is read as ISO-8859-1.
pugi::xml_encoding CodificacaoXml(const char *dados, size_t tamanho);

// One element of a tree (an empty handle when the element does not exist).
class TNoXml
{
public:
    TNoXml() = default;
    TNoXml(const TArvoreXml *arvore, int32_t indice) : m_a(arvore), m_i(indice) {}

    explicit operator bool() const { return m_i >= 0; }
    friend bool operator==(const TNoXml &a, const TNoXml &b) { return a.m_i == b.m_i && a.m_a == b.m_a; }

    int32_t Indice() const { return m_i; }
    inline TNoXml PrimeiroFilho() const;
    inline TNoXml Proximo() const;
    inline TNoXml Pai() const; // empty for an element at the document level
    // The first child whose local name is nome (empty when none).
    template <size_t N> TNoXml Filho(const char (&nome)[N]) const
    {
        for (TNoXml n = PrimeiroFilho(); n; n = n.Proximo())
            if (n.Nome(nome)) return n;
        return {};
    }
    inline std::string_view Nome() const; // local name, without the namespace prefix
    inline uint32_t Chave() const;        // ChaveNomeXml(Nome())
    template <size_t N> bool Nome(const char (&nome)[N]) const
    {
        return m_i >= 0 && Chave() == ChaveNomeXml(std::string_view(nome, N - 1)) &&
               IgualLiteral(Nome(), nome);
    }
    // The first text of the element ("" when none).
    inline std::string_view Valor() const;
    // The value of the attribute of that exact name ("" when none).
    std::string_view Atributo(std::string_view nome) const;
    // Elements of the subtree (the element itself excluded) are the indexes after Indice() and
    // before FimSubarvore().
    inline int32_t FimSubarvore() const;

private:
    const TArvoreXml *m_a = nullptr;
    int32_t m_i = -1;
};

class TArvoreXml
{
public:
    // Reads the text in place (the buffer is changed: entities and line ends resolved). False
    // when the text is not well-formed XML; erro then holds the parser's message.
    bool Ler(char *dados, size_t tamanho, pugi::xml_encoding codificacao, QString &erro);

    int32_t Quantidade() const { return m_n; }
    TNoXml No(int32_t i) const { return TNoXml(this, i); }
    // The first element at the document level.
    TNoXml Raiz() const { return TNoXml(this, m_n > 0 ? 0 : -1); }
    // Lets go of the room a big text took (the tree is then empty).
    void Aparar();
    // Whether the last Ler went through pugixml (for the tests).
    bool PeloDom() const { return m_peloDom; }

private:
    friend class TNoXml;
    // In document order the first child of an element is the next element, when its subtree is
    // not empty, and its next sibling is the end of its subtree, when that is still inside the
    // parent's: the parent and the end of the subtree are all a walk needs.
    struct Elemento {
        const char *nome;
        const char *texto; // null: no text
        uint32_t nNome, nTexto;
        uint32_t chave;
        uint32_t local; // where the local name begins in nome
        int32_t pai, fim;
        uint32_t atributo, nAtributos;
    };
    struct Atributo {
        const char *nome = nullptr, *valor = nullptr;
        uint32_t nNome = 0, nValor = 0;
    };
    // A value whose entities or line ends are resolved once the whole text was taken.
    struct Pendente {
        uint32_t indice;
        bool atributo; // an attribute value, else an element's text
        bool entidades;
    };

    bool lerRapido(char *dados, size_t tamanho);
    void lerDom(const pugi::xml_document &doc);

    Elemento &novo(); // the next element of the array (made room for)

    std::vector<Elemento> m_nos; // its first m_n elements are the tree's (the rest is room)
    int32_t m_n = 0;
    std::vector<Atributo> m_atributos;
    std::vector<Pendente> m_pendentes;
    pugi::xml_document m_doc; // the DOM, when the text went through pugixml
    bool m_peloDom = false;
};

inline TNoXml TNoXml::PrimeiroFilho() const
{
    if (m_i < 0) return {};
    return TNoXml(m_a, m_a->m_nos[size_t(m_i)].fim > m_i + 1 ? m_i + 1 : -1);
}

inline TNoXml TNoXml::Proximo() const
{
    if (m_i < 0) return {};
    const auto &e = m_a->m_nos[size_t(m_i)];
    const int32_t limite = e.pai >= 0 ? m_a->m_nos[size_t(e.pai)].fim : m_a->m_n;
    return TNoXml(m_a, e.fim < limite ? e.fim : -1);
}

inline TNoXml TNoXml::Pai() const
{
    return TNoXml(m_a, m_i < 0 ? -1 : m_a->m_nos[size_t(m_i)].pai);
}

inline std::string_view TNoXml::Nome() const
{
    if (m_i < 0) return {};
    const auto &e = m_a->m_nos[size_t(m_i)];
    return std::string_view(e.nome + e.local, e.nNome - e.local);
}

inline uint32_t TNoXml::Chave() const
{
    return m_i < 0 ? 0 : m_a->m_nos[size_t(m_i)].chave;
}

inline std::string_view TNoXml::Valor() const
{
    if (m_i < 0) return {};
    const auto &e = m_a->m_nos[size_t(m_i)];
    return e.texto ? std::string_view(e.texto, e.nTexto) : std::string_view();
}

inline int32_t TNoXml::FimSubarvore() const
{
    return m_i < 0 ? -1 : m_a->m_nos[size_t(m_i)].fim;
}
