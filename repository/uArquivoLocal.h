#pragma once
// Rules of the local archive: the kind folder of a document, the client's folders, the name a file
// is written under and the text of a document's state code.
#include <QByteArray>
#include <QHash>
#include <QString>

// 100 "Autorizada", 101 "Cancelada", ...; a code that is not a whole number throws
// std::invalid_argument.
QString DescricaoStatus(const QString &codigo);

// Kind folder of the archive: "TERCEIROS" for origin "T", "NFE", "NFCE", "CTE", "EVENTOS",
// "COMPLAINCE", "NFSE" for origin "P" and kinds 1, 2, 3, 4, 5, 7; empty otherwise.
QString PastaTipoDocumento(const QString &pTipo, const QString &pEmissao);

// Creates the client's folder and its seven kind folders under vgConfig.pathArq.
void CriaPastasCliente(const QString &pasta);

// Creates one directory level when missing; failures are silent.
void CriaDiretorio(const QString &caminho);

// The names written in one run of saves (a single save, a batch) with a digest of each content:
// two different files of one name never overwrite each other.
class TNomesGravados
{
public:
    // The path pConteudo is written under: pCaminho when no other content holds it, neither
    // written in this run nor on disk (the same bytes are simply written again, so a download
    // repeated makes no new file); otherwise the first such "nome-2.ext", "nome-3.ext"... The
    // path chosen counts as written in this run.
    QString Escolher(const QString &pCaminho, const QByteArray &pConteudo);

    // Makes the folder pPasta (one level) when missing, once per run. A folder this run made
    // holds only what the run writes into it: its names are not looked up on disk again.
    void CriarPasta(const QString &pPasta);

private:
    QHash<QString, QByteArray> m_resumos; // path -> digest of its content
    QHash<QString, bool> m_pastas;        // folder -> made by this run
};
