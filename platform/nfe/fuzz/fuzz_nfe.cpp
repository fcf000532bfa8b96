// libFuzzer target: the NF-e and CT-e loaders (with the voiding reader), the field texts and
// derived item values of every document found, the DANFE and DACTE drawn from each, the tree's
// fast pass against the DOM parser, and the number and date readers on the raw bytes.
#include "uArvoreXml.h"
#include "uCTe.h"
#include "uDactePdf.h"
#include "uDanfePdf.h"
#include "uNFe.h"
#include "uNFeCampos.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <vector>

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
            CamposItem(d, i, TArredondamentoCredito::Armazenamento);
            CamposItem(d, i, TArredondamentoCredito::Tela);
            CamposItem(d, i, TNFeCRT::RegimeNormal, TArredondamentoCredito::Tela);
        }
        if (pastaPdf && pastaPdf->isValid()) {
            TDanfePdf danfe;
            ConfigurarDanfe(danfe, d);
            danfe.SetPastaPDF(pastaPdf->path());
            QString arquivo;
            if (danfe.ImprimirPDF(d, &arquivo)) QFile::remove(arquivo);
        }
    }
    CamposInutilizacao(l.inutilizacao);

    // The CT-e reader, its fields and the DACTE of every CT-e found.
    const TCTeLeitura ct = CarregarCTeTexto(texto, tamanho);
    for (const TCTeDocumento &d : ct.documentos) {
        CamposCTe(d);
        if (pastaPdf && pastaPdf->isValid()) {
            TDactePdf dacte;
            ConfigurarDacte(dacte, d);
            dacte.SetPastaPDF(pastaPdf->path());
            QString arquivo;
            if (dacte.ImprimirPDF(d, &arquivo)) QFile::remove(arquivo);
        }
    }

    // The tree's own pass and the DOM parser agree on every text the pass takes.
    {
        std::vector<char> a(texto, texto + tamanho), b(texto, texto + tamanho);
        TArvoreXml rapida, dom;
        QString erro;
        if (rapida.Ler(a.data(), a.size(), pugi::encoding_auto, erro) && !rapida.PeloDom()) {
            if (!dom.Ler(b.data(), b.size(), pugi::encoding_utf8, erro) ||
                dom.Quantidade() != rapida.Quantidade())
                std::abort();
            for (int32_t i = 0; i < rapida.Quantidade(); ++i) {
                const TNoXml x = rapida.No(i), y = dom.No(i);
                if (x.Nome() != y.Nome() || x.Valor() != y.Valor() || x.Pai().Indice() != y.Pai().Indice() ||
                    x.FimSubarvore() != y.FimSubarvore() || x.Atributo("Id") != y.Atributo("Id"))
                    std::abort();
            }
        }
    }

    const std::string_view bruto(texto, tamanho < 64 ? tamanho : 64);
    TDecimal4 v;
    if (v.Ler(bruto)) (void)v.Texto();
    TNFeDataHora dh;
    if (TNFeDataHora::Ler(bruto, dh)) (void)dh.Texto();
    return 0;
}
