// libFuzzer target: the SPED reader and the merge. The input is split at its first form feed into
// a head-office file and a branch file; both are indexed, their headers read and checked, and the
// merge runs whether or not the check passed, so a malformed file can reach every step.
#include "uSpedUnificacao.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    const QByteArray tudo(reinterpret_cast<const char *>(dados), qsizetype(tamanho));
    const qsizetype corte = tudo.indexOf('\f');
    const QByteArray matriz = corte < 0 ? tudo : tudo.left(corte);
    const QByteArray filial = corte < 0 ? QByteArray() : tudo.mid(corte + 1);

    Sped::TArquivoSped m, f;
    m.DefinirConteudo(matriz, QStringLiteral("matriz.txt"));
    f.DefinirConteudo(filial, QStringLiteral("filial.txt"));
    (void)m.Identificacao();
    Sped::TCabecalhoSped cabecalho;
    QString erro;
    if (Sped::CabecalhoDoArquivo(m, &cabecalho, &erro)) (void)cabecalho.Periodo();
    (void)Sped::VerificarArquivos(m, {&f}, &erro);

    Sped::TLinhasSped saida;
    Sped::TUnificadorSped(m, {&f}).Unificar(saida);
    const QByteArray texto = saida.Texto();
    for (const QByteArray &linha : saida.Linhas())
        (void)Sped::IdentificacaoRegistro0140(QString::fromLatin1(linha));
    (void)texto;
    return 0;
}
