#pragma once
// The settings file Config.ini in the program folder (section Config). The remembered password
// goes to the system's credential store (platform/uCofreSenhas.h) and the file keeps only the user
// name; where no store runs, the file keeps it scrambled (EmbaralharSenha, platform/uCrypt.h). A
// password found in the file is moved to the store as soon as one answers.
#include "uGlobal.h"

#include <QString>

#include <stdexcept>

// Raised by the settings-file routines; Mensagem() is the text the user reads.
class EErroConfig : public std::runtime_error
{
public:
    explicit EErroConfig(const QString &mensagem)
        : std::runtime_error(mensagem.toStdString()), m_mensagem(mensagem)
    {
    }
    QString Mensagem() const { return m_mensagem; }

private:
    QString m_mensagem;
};

// Settings file Config.ini in the program folder (PastaPrograma()).
QString ArquivoConfig();
// Reads section Config into vgConfig; throws EErroConfig ("Erro ao ler arquivo de
// configuração. " + reason).
void LerConfig();
// Writes section Config from cfg; true when written; throws EErroConfig ("Erro ao gravar
// arquivo de configuração. " + reason).
bool GravaConfig(TConfig cfg);
