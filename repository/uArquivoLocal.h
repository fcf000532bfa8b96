#pragma once
// Rules of the local archive: the kind folder of a document, the client's folders and the text of
// a document's state code.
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
