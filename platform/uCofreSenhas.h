#pragma once
// The system's credential store: Windows Credential Manager, the macOS Keychain, the Secret
// Service on the free desktops. A password kept there is protected by the user's own login
// instead of by a key built into the program. Each call waits for the store (a short local
// event loop) and gives up after a few seconds, so a store that never answers behaves like no
// store at all.
#include <QString>

enum class TResultadoCofre {
    Ok,
    NaoEncontrado, // the store runs but holds nothing under that name
    Indisponivel   // no store runs here, it refused access or did not answer; Erro says why
};

struct TCofreSenhas {
    // pServico names the program, pConta the user the password belongs to.
    static TResultadoCofre Gravar(const QString &pServico, const QString &pConta, const QString &pSenha,
                                  QString &pErro);
    static TResultadoCofre Ler(const QString &pServico, const QString &pConta, QString &pSenha,
                               QString &pErro);
    // Ok also when there was nothing to remove.
    static TResultadoCofre Apagar(const QString &pServico, const QString &pConta, QString &pErro);
};
