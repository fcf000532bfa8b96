#pragma once
// The settings file Config.ini in the program folder (section Config), readable and writable by
// its owner only. The remembered password goes to the system's credential store
// (platform/uCofreSenhas.h) and the file keeps only the user name; where no store runs, the
// password is not remembered at all (a scrambled copy in the file would be read back by anyone
// with the program, which carries the key). A password an older version left in the file is
// offered once, moved to the store when one answers, and removed from the file.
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
// arquivo de configuração. " + reason). pAviso receives, the first time a password to remember
// finds no credential store, the text that tells the user so (empty otherwise).
bool GravaConfig(TConfig cfg, QString *pAviso = nullptr);
