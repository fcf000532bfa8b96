#pragma once
// DANFE to PDF: the NF-e DANFE (A4 portrait, items continued on further pages with the header
// repeated) and the NFC-e DANFE (80 mm roll with the QR code of infNFeSupl), drawn with
// QPdfWriter/QPainter; the access key as a Code 128 barcode.
//
//     TDanfePdf danfe;
//     ConfigurarDanfe(danfe, nota);      // layout by model, cancelled stamp, "pdf" folder
//     QString pdf;
//     if (!danfe.ImprimirPDF(nota, &pdf)) Mensagens::Exibir(danfe.Erro());
//
// or, from a file: GerarDanfeArquivo(caminho) loads it and writes the DANFE of its first NF-e.
//
// The file is PastaPDF() + the access key digits + "-nfe.pdf" (NomeArquivo), written under a
// temporary name and renamed into place, so a failure never leaves a half file under that name.
// One object per thread; a QGuiApplication must exist (fonts).
#include "uNFe.h"

#include <QString>

class TDanfePdf
{
public:
    enum class TModelo {
        Automatico, // NFC-e layout for model 65, NF-e layout otherwise
        NFe,
        NFCe
    };

    // Folder of the PDFs (created when missing). Read back as given, with a trailing separator.
    void SetPastaPDF(const QString &pasta);
    QString PastaPDF() const;

    void SetCancelada(bool cancelada) { m_cancelada = cancelada; }
    bool Cancelada() const { return m_cancelada; }

    void SetModelo(TModelo modelo) { m_modelo = modelo; }
    TModelo Modelo() const { return m_modelo; }

    // Margins in millimetres (default 7 mm on every side for the NF-e, 2 mm for the NFC-e roll).
    void SetMargens(double superior, double inferior, double esquerda, double direita);
    // Decimal places of quantities and unit values in the item lists (default 2 and 2).
    void SetCasasDecimais(int quantidade, int valorUnitario);

    // Writes the DANFE of the document; false with Erro() when it cannot (no access key, folder
    // or file not writable). *arquivo receives the full path of the PDF.
    bool ImprimirPDF(const TNFeDocumento &doc, QString *arquivo = nullptr);
    QString Erro() const { return m_erro; }

    // Access key digits + "-nfe.pdf".
    static QString NomeArquivo(const TNFeDocumento &doc);

private:
    QString m_pasta;
    QString m_erro;
    bool m_cancelada = false;
    bool m_margensDefinidas = false;
    TModelo m_modelo = TModelo::Automatico;
    double m_margem[4] = {7, 7, 7, 7}; // top, bottom, left, right
    int m_casasQtd = 2;
    int m_casasUnit = 2;
};

// The DANFE as every print of the system sets it up: the NFC-e roll for model 65 (margins 8, 8, 6
// and 5.1 mm), the NF-e page otherwise (7 mm), two decimals for quantities and unit values, the
// cancelled stamp exactly when NFeCancelada says so, and the PDFs into "pdf" under the working
// folder.
void ConfigurarDanfe(TDanfePdf &danfe, const TNFeDocumento &doc);

// Result of GerarDanfeArquivo.
struct TDanfeArquivo {
    enum class TSituacao {
        Gerado,   // pdf holds the full path of the PDF written
        Ilegivel, // the file could not be read (erro says why)
        SemNFe,   // a readable file that holds no NF-e
        NaoGerado // the PDF could not be written (erro says why)
    };
    TSituacao situacao = TSituacao::Ilegivel;
    QString pdf;
    QString erro;
};

// Loads the XML file arquivo and writes the DANFE of its first NF-e as ConfigurarDanfe sets it
// up; pasta, when given, is the folder of the PDF instead of "pdf" under the working folder.
TDanfeArquivo GerarDanfeArquivo(const QString &arquivo, const QString &pasta = QString());
