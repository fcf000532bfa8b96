/*
 * Turns an XML text into a flat, pre-order array of elements. Each element holds its name, the
 * offset of its local name, a key, its first text, its parent, the index just past its subtree
 * (fim), and a slice of a shared attribute array. Ler first tries a fast single pass over plain
 * UTF-8 held in the caller's buffer. The pass returns false on anything unusual, and the text then
 * goes to pugixml, whose document is walked by lerDom into the same arrays. The fast pass points
 * into the buffer and rewrites entities and line ends in place only after the whole text has been
 * accepted. The buffer must therefore outlive the tree, and a refused text reaches pugixml
 * unchanged.
 */
#include "uArvoreXml.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace
{

// Byte classes of the pass, one table lookup per byte.
enum : uint8_t {
    kInicioNome = 1,  // a-z A-Z _ :
    kNome = 2,        // those, digits, - and .
    kEspaco = 4,      // blank, tab, line feed, carriage return
    kTexto = 8,       // anything but a blank (a text that is more than blanks)
    kEntidade = 16,   // &
    kRetorno = 32,    // carriage return
    kMenor = 64,      // <
    kDoisPontos = 128 // :
};

// A blank replaces every other class (k = kEspaco), so blanks never carry kTexto. '&', '<' and ':'
// keep kTexto and add their own bit.
constexpr std::array<uint8_t, 256> kClasse = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        uint8_t k = kTexto;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':')
            k |= kInicioNome | kNome;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') k |= kNome;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') k = kEspaco;
        if (c == '\r') k |= kRetorno;
        if (c == '&') k |= kEntidade;
        if (c == '<') k |= kMenor;
        if (c == ':') k |= kDoisPontos;
        t[size_t(c)] = k;
    }
    return t;
}();

inline uint8_t classe(char c)
{
    // The cast keeps bytes 0x80 to 0xFF from indexing with a negative value.
    return kClasse[static_cast<unsigned char>(c)];
}

inline bool espaco(char c)
{
    return classe(c) & kEspaco;
}

// The classes found in [p, fim), together.
inline uint8_t classes(const char *p, const char *fim)
{
    // Classes are joined with OR, so one test afterwards tells whether any '&', '<' or carriage
    // return occurred.
    uint8_t k = 0;
    for (; p < fim; ++p)
        k |= classe(*p);
    return k;
}

const char *procurar(const char *p, const char *fim, std::string_view alvo)
{
    const auto r = std::search(p, fim, alvo.begin(), alvo.end());
    // Returns nullptr, not fim, when the target is absent.
    return r == fim ? nullptr : r;
}

// Bytes of a character reference "&#...;" or "&#x...;" starting at p (after "&#"); 0 when it is
// not one the pass takes (the DOM parser then decides).
size_t referencia(const char *p, const char *fim, char32_t &cp)
{
    // Example: for "&#x41;", p points at "x41;". hexa is set, v becomes 0x41, and 4 is returned,
    // the length of "x41;".
    const char *q = p;
    const bool hexa = q < fim && *q == 'x';
    if (hexa) ++q;
    const char *digitos = q;
    uint32_t v = 0;
    // At most 8 digits are read, which keeps v within 32 bits. A ninth digit leaves q not on ';',
    // so 0 is returned.
    while (q < fim && q - digitos < 8) {
        const char c = *q;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hexa && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hexa && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * (hexa ? 16 : 10) + uint32_t(d);
        ++q;
    }
    if (q == digitos || q >= fim || *q != ';') return 0;
    // Zero, values beyond U+10FFFF and surrogate values are not characters. They are left for the
    // DOM parser to judge.
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return size_t(q + 1 - p);
}

// Whether the entities of [p, fim) are all ones the pass resolves.
bool entidadesValidas(const char *p, const char *fim)
{
    // Each '&' must open one of the five named entities or a valid character reference, otherwise
    // the whole text is refused.
    while ((p = static_cast<const char *>(std::memchr(p, '&', size_t(fim - p))))) {
        ++p;
        const std::string_view r(p, size_t(fim - p));
        if (r.starts_with("lt;") || r.starts_with("gt;")) {
            p += 3;
        } else if (r.starts_with("amp;")) {
            p += 4;
        } else if (r.starts_with("apos;") || r.starts_with("quot;")) {
            p += 5;
        } else if (r.starts_with("#")) {
            char32_t cp;
            // referencia is given the text after "&#". The extra 1 skips the '#' itself.
            const size_t n = referencia(p + 1, fim, cp);
            if (n == 0) return false;
            p += 1 + n;
        } else {
            return false;
        }
    }
    return true;
}

char *utf8(char *o, char32_t c)
{
    // Standard UTF-8 encoding by range. For example, U+00E9 gives the bytes C3 A9.
    if (c < 0x80) {
        *o++ = char(c);
    } else if (c < 0x800) {
        *o++ = char(0xC0 | (c >> 6));
        *o++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = char(0xE0 | (c >> 12));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    } else {
        *o++ = char(0xF0 | (c >> 18));
        *o++ = char(0x80 | ((c >> 12) & 0x3F));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    }
    return o;
}

// Resolves in place: entities (when asked) and line ends ("\r\n" and a lone "\r" become "\n").
// The result is never longer than the text.
uint32_t resolver(char *ini, uint32_t n, bool entidades)
{
    // Reading p and writing o run over the same buffer. Each step writes no more bytes than it
    // reads (the shortest reference "&#1;" writes 1 byte from 4), so o never overtakes p.
    const char *p = ini, *fim = ini + n;
    char *o = ini;
    while (p < fim) {
        const char c = *p;
        if (c == '\r') {
            *o++ = '\n';
            // A "\r\n" pair becomes a single "\n" and consumes both bytes.
            p += (p + 1 < fim && p[1] == '\n') ? 2 : 1;
        } else if (c == '&' && entidades) {
            const std::string_view r(p + 1, size_t(fim - p - 1));
            if (r.starts_with("lt;")) {
                *o++ = '<';
                p += 4;
            } else if (r.starts_with("gt;")) {
                *o++ = '>';
                p += 4;
            } else if (r.starts_with("amp;")) {
                *o++ = '&';
                p += 5;
            } else if (r.starts_with("apos;")) {
                *o++ = '\'';
                p += 6;
            } else if (r.starts_with("quot;")) {
                *o++ = '"';
                p += 6;
            } else {
                char32_t cp = 0;
                // entidadesValidas already accepted this reference before the value was queued, so
                // k is not 0 here.
                const size_t k = referencia(p + 2, fim, cp); // checked while reading
                o = utf8(o, cp);
                // Skips "&#" plus the digits and ';' counted by referencia.
                p += 2 + k;
            }
        } else {
            *o++ = c;
            ++p;
        }
    }
    return uint32_t(o - ini);
}

// The XML declaration leaves the pass only UTF-8 (or no encoding named).
bool declaracaoUtf8(std::string_view decl)
{
    // Without an encoding pseudo-attribute the pass may read the text.
    const size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos) return true;
    std::string_view r = decl.substr(pos + 8);
    while (!r.empty() && espaco(r.front()))
        r.remove_prefix(1);
    if (r.empty() || r.front() != '=') return false;
    r.remove_prefix(1);
    while (!r.empty() && espaco(r.front()))
        r.remove_prefix(1);
    if (r.empty() || (r.front() != '"' && r.front() != '\'')) return false;
    const char aspas = r.front();
    r.remove_prefix(1);
    const size_t fim = r.find(aspas);
    if (fim == std::string_view::npos) return false;
    const std::string_view nome = r.substr(0, fim);
    auto igual = [&](std::string_view a) {
        if (a.size() != nome.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(nome[i])) != a[i]) return false;
        return true;
    };
    return igual("utf-8") || igual("utf8");
}

} // namespace

std::string_view TNoXml::Atributo(std::string_view nome) const
{
    // A node with a negative index is empty, and all its lookups return an empty view.
    if (m_i < 0) return {};
    const auto &e = m_a->m_nos[size_t(m_i)];
    // Linear search over the node's own slice of the shared attribute array.
    for (uint32_t k = 0; k < e.nAtributos; ++k) {
        const auto &a = m_a->m_atributos[e.atributo + k];
        if (std::string_view(a.nome, a.nNome) == nome) return std::string_view(a.valor, a.nValor);
    }
    return {};
}

TArvoreXml::Elemento &TArvoreXml::novo()
{
    // Storage grows to at least 64 slots and then doubles. A reference returned earlier becomes
    // invalid after a resize.
    if (size_t(m_n) == m_nos.size()) m_nos.resize(std::max<size_t>(64, m_nos.size() * 2));
    return m_nos[size_t(m_n++)];
}

void TArvoreXml::Aparar()
{
    m_n = 0;
    // Buffers that grew past 65536 entries are freed, so that one large document does not keep its
    // memory for later ones.
    if (m_nos.size() > 65536) std::vector<Elemento>().swap(m_nos);
    if (m_atributos.capacity() > 65536) std::vector<Atributo>().swap(m_atributos);
    if (m_pendentes.capacity() > 65536) std::vector<Pendente>().swap(m_pendentes);
    // The DOM is released only when the tree came from it, since fast-pass data lives in the
    // caller's buffer.
    if (m_peloDom) m_doc.reset();
    m_peloDom = false;
}

namespace
{

// The parser's reason in Portuguese; its own text follows it in the message.
QString DescricaoErroXml(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_out_of_memory:
        return QStringLiteral("memória insuficiente");
    case pugi::status_unrecognized_tag:
        return QStringLiteral("marcação não reconhecida");
    case pugi::status_bad_pi:
        return QStringLiteral("declaração ou instrução de processamento mal formada");
    case pugi::status_bad_comment:
        return QStringLiteral("comentário mal formado");
    case pugi::status_bad_cdata:
        return QStringLiteral("seção CDATA mal formada");
    case pugi::status_bad_doctype:
        return QStringLiteral("declaração de tipo de documento mal formada");
    case pugi::status_bad_pcdata:
        return QStringLiteral("texto mal formado");
    case pugi::status_bad_start_element:
        return QStringLiteral("abertura de elemento mal formada");
    case pugi::status_bad_attribute:
        return QStringLiteral("atributo mal formado");
    case pugi::status_bad_end_element:
        return QStringLiteral("fechamento de elemento mal formado");
    case pugi::status_end_element_mismatch:
        return QStringLiteral("fechamento de elemento sem a abertura correspondente");
    case pugi::status_no_document_element:
        return QStringLiteral("o arquivo não tem elemento XML");
    default:
        // Any other status, including ok, gets the generic text.
        return QStringLiteral("o arquivo não é um XML válido");
    }
}

} // namespace

bool TArvoreXml::Ler(char *dados, size_t tamanho, pugi::xml_encoding codificacao, QString &erro)
{
    // The previous document is dropped first, because its nodes and attributes may point into it.
    if (m_peloDom) m_doc.reset();
    m_peloDom = false;
    // Only a caller that names no encoding gets the fast pass. A named encoding always goes to the
    // DOM parser.
    if (codificacao == pugi::encoding_auto && lerRapido(dados, tamanho)) return true;
    m_peloDom = true;
    m_n = 0;
    m_atributos.clear();
    const pugi::xml_parse_result res = m_doc.load_buffer_inplace(
        dados, tamanho, pugi::parse_default & ~pugi::parse_wconv_attribute, codificacao);
    if (!res) {
        // The message gives the reason, pugixml's own description and the byte offset of the
        // failure.
        erro = QStringLiteral("XML inválido: %1 (%2, posição %3).")
                   .arg(DescricaoErroXml(res.status), QString::fromUtf8(res.description()))
                   .arg(res.offset);
        return false;
    }
    // lerDom is reached only after a successful parse; on failure the arrays stay empty, since m_n
    // was reset.
    lerDom(m_doc);
    return true;
}

bool TArvoreXml::lerRapido(char *dados, size_t tamanho)
{
    // Earlier results are cleared before anything is checked, so a refusal leaves no partial tree
    // behind.
    m_n = 0;
    m_atributos.clear();
    m_pendentes.clear();
    // A NUL ends the text for the DOM parser; such a text is left to it.
    if (tamanho == 0 || std::memchr(dados, 0, tamanho)) return false;
    const char *p = dados;
    const char *const fim = dados + tamanho;
    // A leading UTF-8 byte-order mark is skipped. The opening check that follows then refuses any
    // other mark.
    if (tamanho >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    // Another byte-order mark, or a text that does not open with markup: not plain UTF-8.
    const char *const abertura = p;
    {
        const char *q = p;
        while (q < fim && espaco(*q))
            ++q;
        if (q == fim || *q != '<') return false;
        if (fim - q >= 5 && std::memcmp(q, "<?xml", 5) == 0) {
            if (q != p) return false; // a declaration after blanks is left to the DOM parser
            const char *f = procurar(q, fim, "?>");
            if (!f || !declaracaoUtf8(std::string_view(q, size_t(f - q)))) return false;
        }
    }
    // Room for the elements grows with the text (a hundredth of its bytes is a fair guess).
    if (m_nos.size() < tamanho / 100 + 16) m_nos.resize(tamanho / 100 + 16);
    Elemento *nos = m_nos.data();
    // The tree is filled through a raw pointer with its own count, so cabe and nos must be
    // refreshed after every resize.
    auto cabe = int32_t(m_nos.size());
    int32_t n = 0;
    int32_t atual = -1; // the innermost open element

    while (p < fim) {
        // The text up to the next tag, in one pass: where it ends and what it holds.
        if (*p != '<') {
            const char *q = p;
            uint8_t k = 0;
            for (;;) {
                if (q == fim) break;
                const uint8_t c = classe(*q);
                if (c & kMenor) break;
                k |= c;
                ++q;
            }
            // A run of only blanks is skipped. Only text with some non-blank byte becomes an
            // element's text.
            if (k & kTexto) {
                // Text outside the root element is refused.
                if (atual < 0) return false;
                Elemento &e = nos[atual];
                // Only the first text run of an element is kept, like lerDom, which takes the
                // first text or CDATA child.
                if (!e.texto) {
                    if ((k & kEntidade) && !entidadesValidas(p, q)) return false;
                    e.texto = p;
                    e.nTexto = uint32_t(q - p);
                    // Texts holding entities or carriage returns are queued, to be rewritten only
                    // once the whole text is accepted.
                    if (k & (kEntidade | kRetorno))
                        m_pendentes.push_back({uint32_t(atual), false, (k & kEntidade) != 0});
                }
            }
            p = q;
            if (p == fim) break;
        }
        // A '<' in the last byte cannot open any tag.
        if (fim - p < 2) return false;
        const char c1 = p[1];
        // A closing tag must name the innermost open element, which checks nesting without a stack
        // of names.
        if (c1 == '/') {
            if (atual < 0) return false;
            Elemento &e = nos[atual];
            const char *q = p + 2;
            const uint32_t nn = e.nNome;
            // There must be room for the name plus at least one more byte, which is read below as
            // '>' or a blank.
            if (size_t(fim - q) <= nn) return false;
            if (nn <= 8 && fim - e.nome >= 8 && fim - q >= 8) {
                uint64_t a, b;
                std::memcpy(&a, q, 8);
                std::memcpy(&b, e.nome, 8);
                // The mask keeps nn bytes of each 8-byte load, for example 0xFFFFFF when nn is 3.
                const uint64_t mascara = nn == 8 ? ~uint64_t(0) : (uint64_t(1) << (nn * 8)) - 1;
                if ((a ^ b) & mascara) return false;
            } else {
                for (uint32_t k = 0; k < nn; ++k)
                    if (q[k] != e.nome[k]) return false;
            }
            q += nn;
            if (*q != '>') {
                // A longer name is refused. For example, "</ab>" does not close an open "a",
                // because 'b' is a name byte.
                if (classe(*q) & kNome) return false;
                while (q < fim && espaco(*q))
                    ++q;
                if (q == fim || *q != '>') return false;
            }
            // fim is one past the last element of the subtree: n elements exist once the subtree
            // is closed.
            e.fim = n;
            atual = e.pai;
            p = q + 1;
        } else if (classe(c1) & kInicioNome) {
            const char *ini = p + 1;
            const char *q = ini + 1;
            uint8_t juntas = 0;
            while (q < fim) {
                const uint8_t k = classe(*q);
                if (!(k & kNome)) break;
                juntas |= k;
                ++q;
            }
            if (q == fim) return false;
            // Growth doubles the storage and moves it, so the element pointer is taken again.
            if (n == cabe) {
                m_nos.resize(m_nos.size() * 2);
                nos = m_nos.data();
                cabe = int32_t(m_nos.size());
            }
            const int32_t i = n++;
            Elemento &e = nos[i];
            e.nome = ini;
            e.nNome = uint32_t(q - ini);
            e.local = 0;
            // local is the offset just after the last ':'. For example, "nfe:infNFe" gives 4, so
            // the key comes from "infNFe".
            if (juntas & kDoisPontos)
                for (uint32_t k = e.nNome; k > 0; --k)
                    if (ini[k - 1] == ':') {
                        e.local = k;
                        break;
                    }
            e.chave = ChaveNomeXml(std::string_view(ini + e.local, e.nNome - e.local));
            e.texto = nullptr;
            e.nTexto = 0;
            e.pai = atual;
            e.atributo = uint32_t(m_atributos.size());
            e.nAtributos = 0;
            if (*q != '>' && *q != '/') {
                // attributes, each after a blank
                for (;;) {
                    const char *antes = q;
                    while (q < fim && espaco(*q))
                        ++q;
                    if (q == fim) return false;
                    if (*q == '>' || *q == '/') break;
                    // Every attribute must follow a blank, so a="1"b="2" is refused.
                    if (q == antes || !(classe(*q) & kInicioNome)) return false;
                    Atributo a;
                    a.nome = q;
                    while (q < fim && (classe(*q) & kNome))
                        ++q;
                    a.nNome = uint32_t(q - a.nome);
                    while (q < fim && espaco(*q))
                        ++q;
                    if (q == fim || *q != '=') return false;
                    ++q;
                    while (q < fim && espaco(*q))
                        ++q;
                    if (q == fim || (*q != '"' && *q != '\'')) return false;
                    const char aspas = *q++;
                    const char *f = static_cast<const char *>(std::memchr(q, aspas, size_t(fim - q)));
                    if (!f) return false;
                    const uint8_t k = classes(q, f);
                    // A raw '<' in a value is not well formed. The quote search stops at the first
                    // matching quote, as XML requires.
                    if (k & kMenor) return false;
                    if ((k & kEntidade) && !entidadesValidas(q, f)) return false;
                    a.valor = q;
                    a.nValor = uint32_t(f - q);
                    if (k & (kEntidade | kRetorno))
                        m_pendentes.push_back({uint32_t(m_atributos.size()), true, (k & kEntidade) != 0});
                    m_atributos.push_back(a);
                    ++e.nAtributos;
                    q = f + 1;
                }
            }
            if (*q == '/') {
                if (q + 1 == fim || q[1] != '>') return false;
                // A self-closing element has no descendants, so its subtree ends at the next
                // index.
                e.fim = i + 1;
                p = q + 2;
            } else {
                atual = i;
                p = q + 1;
            }
        } else if (c1 == '?') {
            // a declaration anywhere but at the opening is left to the DOM parser
            if (p != abertura && fim - p > 5 && std::memcmp(p, "<?xml", 5) == 0 &&
                (espaco(p[5]) || p[5] == '?'))
                return false;
            // An instruction whose target does not open as a name is not well formed: the DOM
            // parser refuses it (a non-ASCII start is its to judge too).
            if (fim - p < 3 || !(classe(p[2]) & kInicioNome)) return false;
            const char *f = procurar(p + 2, fim, "?>");
            if (!f) return false;
            p = f + 2;
        } else if (fim - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            const char *f = procurar(p + 4, fim, "-->");
            if (!f) return false;
            p = f + 3;
        } else if (fim - p >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
            const char *ini = p + 9;
            const char *f = procurar(ini, fim, "]]>");
            // CDATA outside any element is refused. Its bytes are taken raw, so no entity is
            // resolved in it, and only carriage returns are queued.
            if (!f || atual < 0) return false;
            Elemento &e = nos[atual];
            if (!e.texto) {
                e.texto = ini;
                e.nTexto = uint32_t(f - ini);
                if (std::memchr(ini, '\r', size_t(f - ini)))
                    m_pendentes.push_back({uint32_t(atual), false, false});
            }
            p = f + 3;
        } else {
            return false; // a DOCTYPE or anything else: the DOM parser decides
        }
    }
    // An element left open, or a text without any element, is refused.
    if (atual >= 0 || n == 0) return false;
    m_n = n;
    // The whole text was taken: now the values are changed in place.
    for (const Pendente &pe : m_pendentes) {
        if (pe.atributo) {
            Atributo &a = m_atributos[pe.indice];
            a.nValor = resolver(const_cast<char *>(a.valor), a.nValor, pe.entidades);
        } else {
            Elemento &e = nos[pe.indice];
            e.nTexto = resolver(const_cast<char *>(e.texto), e.nTexto, pe.entidades);
        }
    }
    return true;
}

void TArvoreXml::lerDom(const pugi::xml_document &doc)
{
    // Pre-order walk without recursion (a deep text must not exhaust the stack).
    std::vector<std::pair<pugi::xml_node, int32_t>> pilha; // DOM node, its element in the tree
    // m_n and m_atributos were cleared by Ler, and novo appends each element in visit order.
    pugi::xml_node n = doc.first_child();
    for (;;) {
        // Declarations, comments, instructions and text between elements are skipped; only
        // elements become nodes.
        while (n && n.type() != pugi::node_element)
            n = n.next_sibling();
        if (n) {
            const int32_t i = m_n;
            Elemento e{};
            e.nome = n.name();
            e.nNome = uint32_t(std::strlen(e.nome));
            for (uint32_t k = e.nNome; k > 0; --k)
                if (e.nome[k - 1] == ':') {
                    e.local = k;
                    break;
                }
            e.chave = ChaveNomeXml(std::string_view(e.nome + e.local, e.nNome - e.local));
            // The element on top of the stack is the nearest open ancestor, or none for the root.
            e.pai = pilha.empty() ? -1 : pilha.back().second;
            // Only the first text or CDATA child is kept, matching the fast pass.
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                    e.texto = c.value();
                    e.nTexto = uint32_t(std::strlen(e.texto));
                    break;
                }
            }
            e.atributo = uint32_t(m_atributos.size());
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                Atributo at;
                at.nome = a.name();
                at.nNome = uint32_t(std::strlen(at.nome));
                at.valor = a.value();
                at.nValor = uint32_t(std::strlen(at.valor));
                m_atributos.push_back(at);
                ++e.nAtributos;
            }
            // The element is copied in whole only after its attributes are counted, so
            // e.nAtributos is final.
            novo() = e;
            pilha.push_back({n, i});
            n = n.first_child();
            continue;
        }
        if (pilha.empty()) break;
        // When an element's children are done, everything added since it belongs to its subtree,
        // so fim is m_n.
        m_nos[size_t(pilha.back().second)].fim = m_n;
        n = pilha.back().first.next_sibling();
        pilha.pop_back();
    }
}

// pugixml finds UTF-8/UTF-16 by the byte-order mark and ISO-8859-1 by the XML declaration;
// windows-1252 (seen in files from older issuing programs) is read as ISO-8859-1, which it only
// differs from in rarely used punctuation.
pugi::xml_encoding CodificacaoXml(const char *dados, size_t tamanho)
{
    // Only the XML declaration is looked at (it must open the text, after an optional BOM).
    std::string_view t(dados, std::min<size_t>(tamanho, 200));
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    // Without a declaration at the start, pugixml detects the encoding itself.
    if (t.substr(0, 5) != "<?xml") return pugi::encoding_auto;
    const size_t fim = t.find("?>");
    if (fim == std::string_view::npos) return pugi::encoding_auto;
    std::string decl(t.substr(0, fim));
    for (char &ch : decl)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (decl.find("windows-1252") != std::string::npos || decl.find("cp1252") != std::string::npos)
        return pugi::encoding_latin1;
    return pugi::encoding_auto;
}
