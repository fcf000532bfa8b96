#pragma once
// Reversible scrambling of short texts (the connection passwords written to Config.ini, and the
// remembered login password where no credential store runs). The key is Implantacao().chaveCrypt: a text
// scrambled with one key reads back only with the same key.
#include <QString>

// Action "C" scrambles: two upper-case hexadecimal digits of a random start value, then two per
// character, so two calls on the same text differ. "D" unscrambles (hexadecimal digits in either
// case) and throws std::invalid_argument for a malformed text. An empty Src, or any other Action,
// gives an empty text.
QString Crypt(const QString &Action, const QString &Src);

// The remembered password's form in Config.ini where no credential store runs: the prefix
// kPrefixoSenha, then Crypt "C" of the Base64 of its UTF-8 bytes, so every character comes back
// (Crypt alone keeps only 8 bits of each character).
inline constexpr char16_t kPrefixoSenha[] = u"Z2:";
QString EmbaralharSenha(const QString &pSenha);
// Reads that form and also the older one (Crypt "C" of the characters themselves, no prefix);
// throws std::invalid_argument for a malformed text.
QString DesembaralharSenha(const QString &pGuardada);
