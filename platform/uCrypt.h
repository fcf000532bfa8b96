#pragma once
// Reversible scrambling of short texts. The key is Implantacao().chaveCrypt, carried by every copy
// of the program: a scrambled text is no secret, so no password is written this way any more; the
// forms are kept to read back (and take out) what older versions left in Config.ini.
#include <QString>

// Action "C" scrambles: two upper-case hexadecimal digits of a random start value, then two per
// character, so two calls on the same text differ. "D" unscrambles (hexadecimal digits in either
// case) and throws std::invalid_argument for a malformed text. An empty Src, or any other Action,
// gives an empty text.
QString Crypt(const QString &Action, const QString &Src);

// The remembered password's form older versions wrote to Config.ini: the prefix
// kPrefixoSenha, then Crypt "C" of the Base64 of its UTF-8 bytes, so every character comes back
// (Crypt alone keeps only 8 bits of each character).
inline constexpr char16_t kPrefixoSenha[] = u"Z2:";
QString EmbaralharSenha(const QString &pSenha);
// Reads that form and also the older one (Crypt "C" of the characters themselves, no prefix);
// throws std::invalid_argument for a malformed text.
QString DesembaralharSenha(const QString &pGuardada);
