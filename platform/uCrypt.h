#pragma once
// Reversible scrambling of short texts (the remembered login password and the connection
// passwords written to Config.ini). The key is Implantacao().chaveCrypt: a text scrambled with
// one key reads back only with the same key.
#include <QString>

// Action "C" scrambles: two upper-case hexadecimal digits of a random start value, then two per
// character, so two calls on the same text differ. "D" unscrambles (hexadecimal digits in either
// case) and throws std::invalid_argument for a malformed text. An empty Src, or any other Action,
// gives an empty text.
QString Crypt(const QString &Action, const QString &Src);
