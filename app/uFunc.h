#pragma once
// Helpers shared by screens and controllers: document state texts, archive folders, password
// scrambling, elapsed time, panels, grid sorting, actions, accent-aware upper case, settings.
#include "uGlobal.h"

#include <QList>
#include <QString>

#include <stdexcept>

class QAction;
class QThread;
class QWidget;
class TLinkGrid;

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

// 100 "Autorizada", 101 "Cancelada", ...; a code that is not a whole number throws
// std::invalid_argument.
QString DescricaoStatus(const QString &codigo);

// Asks the worker to stop, waits for it and frees it; null is allowed. The pointer is cleared.
void FinalizaThread(QThread *&thread);

// Kind folder of the archive: "TERCEIROS" for origin "T", "NFE", "NFCE", "CTE", "EVENTOS",
// "COMPLAINCE", "NFSE" for origin "P" and kinds 1, 2, 3, 4, 5, 7; empty otherwise.
QString PastaTipoDocumento(const QString &pTipo, const QString &pEmissao);

// Creates the client's folder and its seven kind folders under vgConfig.pathArq.
void CriaPastasCliente(const QString &pasta);

// Creates one directory level when missing; failures are silent.
void CriaDiretorio(const QString &caminho);

// Reversible scrambling ("C" scrambles, "D" unscrambles); see TConexao::Crypt.
QString Crypt(const QString &Action, const QString &Src);

// "hh:mm:ss:zz" from milliseconds.
QString FormataTempo(qint32 milissegundos);

// Shows (centred, raised, animation running) or hides (off the form, animation stopped) an
// overlay panel of a form. The panel's animations are the QAbstractAnimation children it owns.
void ExibePainel(QWidget *form, QWidget *painel, bool exibir);

// Sorts the grid's dataset by the clicked column: ascending, then descending on a second click.
void OrdenaGrid(TLinkGrid *link, int coluna);

// Mode 0: enable/disable every action; mode 1: suspend/resume the whole list (a resumed action
// gets back the enabled state it had when suspended); other modes do nothing.
void HabilitaAcoes(const QList<QAction *> &acoes, bool habilitar, int modo);

// Upper case of a-z and á â ã ç é ê í ó ô õ ú; everything else unchanged.
QString MaiusculaAcentos(const QString &texto);

// Settings file Config.ini in the program folder (PastaPrograma()).
QString ArquivoConfig();
// Reads section Config into vgConfig; throws EErroConfig ("Erro ao ler arquivo de
// configuração. " + reason).
void LerConfig();
// Writes section Config from cfg; true when written; throws EErroConfig ("Erro ao gravar
// arquivo de configuração. " + reason).
bool GravaConfig(TConfig cfg);
