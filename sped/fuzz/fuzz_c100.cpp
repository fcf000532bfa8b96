// libFuzzer target: the C100 reader of the SPED reconciliation. The input is a SPED file as it
// comes, any line ends; whatever it holds, the reader refuses it or gives registers and unreadable
// lines whose line numbers lie inside the file.
#include "uSpedC100.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    Sped::TArquivoSped arquivo;
    arquivo.DefinirConteudo(QByteArray(reinterpret_cast<const char *>(dados), qsizetype(tamanho)),
                            QStringLiteral("sped.txt"));
    Sped::TEscrituracaoC100 e;
    QString erro;
    if (!Sped::LerEscrituracaoC100(arquivo, e, &erro)) {
        if (erro.isEmpty() || !e.registros.empty()) std::abort();
        return 0;
    }
    (void)e.Periodo();
    (void)Sped::NomeLeiaute(e.leiaute);
    const qint64 linhas = qint64(tamanho) + 1;
    for (const Sped::TRegistroC100 &r : e.registros) {
        if (r.linha < 1 || r.linha > linhas || r.chave.size() != 44) std::abort();
        (void)r.Cancelado();
        (void)r.SemValores();
    }
    for (const Sped::TLinhaIlegivel &l : e.ilegiveis)
        if (l.linha < 1 || l.linha > linhas || l.motivo.isEmpty()) std::abort();
    return 0;
}
