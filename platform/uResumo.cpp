/*
 * Hashes a buffer with one OpenSSL EVP_Digest call into a 32-byte array.
 */
#include "uResumo.h"

#include <openssl/evp.h>

#include <stdexcept>

QByteArray ResumoSha256(const QByteArray &pDados)
{
    QByteArray resumo(32, Qt::Uninitialized);
    unsigned int tamanho = 0;
    // Any failure, or a length other than 32, throws instead of returning a wrong digest.
    if (EVP_Digest(pDados.constData(), size_t(pDados.size()),
                   reinterpret_cast<unsigned char *>(resumo.data()), &tamanho, EVP_sha256(), nullptr) != 1 ||
        tamanho != 32)
        throw std::runtime_error("SHA-256 indisponível na biblioteca de criptografia do sistema");
    return resumo;
}
