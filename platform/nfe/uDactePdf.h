#pragma once
// DACTE to PDF: the auxiliary document of a CT-e (model 57) or CT-e OS (model 67), one A4 portrait
// page drawn with the primitives the DANFE uses: the access key as a Code 128 (set C) barcode and
// in text, the QR code of infCTeSupl (layout 4.00), the "CANCELADO" stamp and, without an
// authorisation protocol or in homologation, "SEM VALOR FISCAL".
//
//     TDactePdf dacte;
//     ConfigurarDacte(dacte, ct);           // cancelled stamp by CTeCancelado, "pdf" folder
//     if (!dacte.ImprimirPDF(ct, &pdf)) Mensagens::Exibir(dacte.Erro());
//
// The file is PastaPDF() + the access key digits + "-cte.pdf", written as the DANFE is.
// One object per thread; a QGuiApplication must exist (fonts).
#include "uCTe.h"
#include "uDanfePdf.h"

#include <QString>

class TDactePdf
{
public:
    void SetPastaPDF(const QString &pasta);
    QString PastaPDF() const; // with a trailing separator; "" when not set (the working folder)

    void SetCancelado(bool cancelado) { m_cancelado = cancelado; }
    bool Cancelado() const { return m_cancelado; }

    // False with Erro() when it cannot (no access key, folder or file not writable).
    bool ImprimirPDF(const TCTeDocumento &doc, QString *arquivo = nullptr);
    QString Erro() const { return m_erro; }

    static QString NomeArquivo(const TCTeDocumento &doc); // key digits + "-cte.pdf"

private:
    QString m_pasta;
    QString m_erro;
    bool m_cancelado = false;
};

// The DACTE as every print of the system sets it up: the cancelled stamp exactly when CTeCancelado
// says so, the PDFs into "pdf" under the working folder.
void ConfigurarDacte(TDactePdf &dacte, const TCTeDocumento &doc);

// The auxiliary document of a file: the DANFE of its first NF-e (GerarDanfeArquivo) or, for a
// file without NF-e, the DACTE of its first CT-e / CT-e OS. SemNFe: neither is in the file.
TDanfeArquivo GerarDocumentoAuxiliarArquivo(const QString &arquivo, const QString &pasta = QString());
