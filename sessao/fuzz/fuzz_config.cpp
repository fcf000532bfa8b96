// libFuzzer target: the settings reader over any Config.ini content. No application object runs
// here, so the credential store is never reached and a remembered password stays in the file.
#include "platform/uImplantacao.h"
#include "uConfig.h"
#include "uGlobal.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    static QTemporaryDir pasta;
    if (!pasta.isValid()) return 0;
    Implantacao().pastaPrograma = pasta.path();
    InicializarSessao();
    {
        QFile f(ArquivoConfig());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char *>(dados), qint64(tamanho));
    }
    try {
        LerConfig();
        TConfig cfg = vgConfig;
        GravaConfig(cfg);
        LerConfig();
    } catch (const EErroConfig &) {
        // a malformed file is refused with a message: the expected outcome
    }
    return 0;
}
