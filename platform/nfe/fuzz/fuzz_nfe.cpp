// libFuzzer target: the loader (with the voiding reader it fills), the field texts and derived
// item values of every document found, the DANFE drawn from each, and the number and date readers
// on the raw bytes.
#include "uDanfePdf.h"
#include "uNFe.h"
#include "uNFeCampos.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{
QTemporaryDir *pastaPdf = nullptr;
}

// The DANFE needs fonts, so a GUI application (offscreen) lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    static QTemporaryDir pasta;
    pastaPdf = &pasta;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    const auto *texto = reinterpret_cast<const char *>(dados);
    const TNFeLeitura l = CarregarNFeTexto(texto, tamanho);
    for (const TNFeDocumento &d : l.documentos) {
        CamposDocumento(d);
        (void)NFeCancelada(d);
        (void)d.ChaveDigitos();
        for (const TNFeItem &i : d.itens) {
            CamposItem(d.emitente.CRT, i, TArredondamentoCredito::Armazenamento);
            CamposItem(d.emitente.CRT, i, TArredondamentoCredito::Tela);
            CamposItem(TNFeCRT::RegimeNormal, i, TArredondamentoCredito::Tela);
        }
        if (pastaPdf && pastaPdf->isValid()) {
            TDanfePdf danfe;
            danfe.SetPastaPDF(pastaPdf->path());
            danfe.SetCancelada(NFeCancelada(d));
            QString arquivo;
            if (danfe.ImprimirPDF(d, &arquivo)) QFile::remove(arquivo);
        }
    }
    CamposInutilizacao(l.inutilizacao);

    const std::string_view bruto(texto, tamanho < 64 ? tamanho : 64);
    TDecimal4 v;
    if (v.Ler(bruto)) (void)v.Texto();
    TNFeDataHora dh;
    if (TNFeDataHora::Ler(bruto, dh)) (void)dh.Texto();
    return 0;
}
