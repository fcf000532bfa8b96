// libFuzzer target: the decoding of a stored password (both forms) over any text, and the
// fallback form's round trip of the same bytes read as a password.
#include "uCrypt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    const QString texto = QString::fromUtf8(reinterpret_cast<const char *>(dados), qsizetype(tamanho));
    try {
        (void)DesembaralharSenha(texto);
    } catch (const std::invalid_argument &) {
        // malformed: refused, as the settings reader expects
    }
    if (DesembaralharSenha(EmbaralharSenha(texto)) != texto) std::abort();
    return 0;
}
