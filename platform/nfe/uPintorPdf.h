#pragma once
// The drawing primitives and printed text forms shared by the fiscal document PDFs (DANFE,
// DACTE): a painter in millimetres over a device of any resolution, labelled field boxes,
// barcodes drawn from zint's vector form and the diagonal stamps.
#include "uNFe.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

#include <functional>

class QPdfWriter;

namespace ImpressaoPdf
{

// Amount with thousands grouping and a fixed number of decimals, rounded half away from zero on
// the exact value ("7.423,66").
QString Valor(TDecimal4 v, int casas = 2);
QString ValorDouble(double v, int casas);
QString ChaveEmGrupos(const QString &chave);  // "3524 0512 ..."
QString CnpjCpfFormatado(const QString &t);   // "12.345.678/0001-95", "123.456.789-09"
QString CepFormatado(const QString &t);       // "01001-000"
QString EnderecoLinha(const TNFeEndereco &e); // "xLgr, nro - xCpl"

enum class TSimbologia {
    Code128, // all-digit data is encoded in set C (two digits a symbol)
    QRCode   // error correction level M
};

struct TPintor {
    QPainter &p;
    double dpmm; // device units per millimetre
    QString familia = QStringLiteral("DejaVu Sans");

    QRectF R(double x, double y, double w, double h) const
    {
        return QRectF(x * dpmm, y * dpmm, w * dpmm, h * dpmm);
    }
    QFont Fonte(double pt, bool negrito = false) const;
    void Linha(double x1, double y1, double x2, double y2, double espessura = 0.2);
    void Retangulo(double x, double y, double w, double h, double espessura = 0.2);
    void Texto(double x, double y, double w, double h, const QString &t, double pt, bool negrito = false,
               int flags = Qt::AlignLeft | Qt::AlignVCenter);
    // Height in mm of a text wrapped in a width.
    double Altura(const QString &t, double w, double pt, bool negrito = false) const;
    // Labelled field box: small caption at the top, value below.
    void Campo(double x, double y, double w, double h, const QString &rotulo, const QString &valor,
               Qt::Alignment alinhar = Qt::AlignLeft, double pt = 7.5, bool negrito = false);
    void Secao(double x, double y, const QString &titulo);
    // A barcode stretched over the rectangle (a QR code keeps its square, w wide).
    bool CodigoBarras(TSimbologia simbologia, const QByteArray &dados, double x, double y, double w,
                      double h);
    // Diagonal stamp across the page (cancelled document, no fiscal value).
    void Carimbo(double largura, double altura, const QString &texto, const QColor &cor, double pt);
};

// Writes a PDF: into pasta (created when missing) as nome, through a temporary file renamed into
// place, so a failure never leaves a half file under that name; a folder, a device or a FIFO under
// that name is never replaced. desenhar draws the pages on a writer at 600 dpi without margins.
// False with erro when the file could not be written; *arquivo receives its full path.
bool GravarPdf(const QString &pasta, const QString &nome, const QString &titulo, QString &erro,
               QString *arquivo, const std::function<void(QPdfWriter &)> &desenhar);

} // namespace ImpressaoPdf
