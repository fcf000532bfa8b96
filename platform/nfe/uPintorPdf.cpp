/*
 * Provides the helpers shared by the fiscal PDFs. These are locale-aware number and identifier
 * formatting, TPintor's drawing calls, barcodes drawn from zint's vector output, and GravarPdf.
 * TPintor takes millimetres and multiplies them by dpmm before reaching the QPainter. GravarPdf
 * creates the folder, checks the target path, opens a TSaidaSegura, lets the caller draw on a
 * QPdfWriter and only then commits the file.
 */
#include "uPintorPdf.h"

#include "uArquivoComum.h"
#include "uSaidaSegura.h"

#include <QDir>
#include <QPdfWriter>

#include <QFontMetricsF>
#include <QLocale>

#include <zint.h>

#include <algorithm>
#include <memory>

namespace ImpressaoPdf
{

QString Valor(TDecimal4 v, int casas)
{
    casas = std::clamp(casas, 0, 4);
    int64_t u = v.Unidades();
    const bool neg = u < 0;
    // Computed as -(u+1)+1 so that the most negative int64 does not overflow when negated.
    uint64_t mag = neg ? static_cast<uint64_t>(-(u + 1)) + 1u : static_cast<uint64_t>(u);
    uint64_t div = 1;
    // div is 10^(4-casas). For example, 7423.6550 with casas 2: the units 74236550 plus 50,
    // divided by 100, give 742366. Rounding works on the magnitude, so halves go away from zero.
    for (int i = casas; i < 4; ++i)
        div *= 10;
    mag = (mag + div / 2) / div;
    uint64_t escala = 1;
    for (int i = 0; i < casas; ++i)
        escala *= 10;
    // The default locale supplies the grouping and the decimal point: "7.423,66" under pt-BR.
    const QLocale loc;
    QString s = loc.toString(static_cast<qulonglong>(mag / escala));
    if (casas > 0)
        s += loc.decimalPoint() + QStringLiteral("%1").arg(mag % escala, casas, 10, QLatin1Char('0'));
    // The sign is added only when something remains after rounding, so -0.001 at two places prints
    // "0,00", not "-0,00".
    if (neg && mag != 0) s.prepend(QLatin1Char('-'));
    return s;
}

QString ValorDouble(double v, int casas)
{
    return QLocale().toString(v, 'f', std::clamp(casas, 0, 10));
}

QString ChaveEmGrupos(const QString &chave)
{
    QString r;
    // Groups of four, where the last may be shorter. A 44-character key gives 11 groups.
    for (qsizetype i = 0; i < chave.size(); i += 4) {
        if (!r.isEmpty()) r += QLatin1Char(' ');
        r += chave.mid(i, 4);
    }
    return r;
}

QString CnpjCpfFormatado(const QString &t)
{
    // Only lengths 14 and 11 are formatted. Nothing checks that the characters are digits, and any
    // other length is returned as given.
    if (t.size() == 14)
        return t.left(2) + QLatin1Char('.') + t.mid(2, 3) + QLatin1Char('.') + t.mid(5, 3) +
               QLatin1Char('/') + t.mid(8, 4) + QLatin1Char('-') + t.mid(12, 2);
    if (t.size() == 11)
        return t.left(3) + QLatin1Char('.') + t.mid(3, 3) + QLatin1Char('.') + t.mid(6, 3) +
               QLatin1Char('-') + t.mid(9, 2);
    return t;
}

QString CepFormatado(const QString &t)
{
    return t.size() == 8 ? t.left(5) + QLatin1Char('-') + t.mid(5) : t;
}

QString EnderecoLinha(const TNFeEndereco &e)
{
    QString s = e.xLgr;
    if (!e.nro.isEmpty()) s += QStringLiteral(", ") + e.nro;
    if (!e.xCpl.isEmpty()) s += QStringLiteral(" - ") + e.xCpl;
    return s;
}

QFont TPintor::Fonte(double pt, bool negrito) const
{
    QFont f(familia);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pt);
    f.setBold(negrito);
    return f;
}

// Coordinates and thickness are in millimetres.
void TPintor::Linha(double x1, double y1, double x2, double y2, double espessura)
{
    p.setPen(QPen(Qt::black, espessura * dpmm));
    p.drawLine(QPointF(x1 * dpmm, y1 * dpmm), QPointF(x2 * dpmm, y2 * dpmm));
}

void TPintor::Retangulo(double x, double y, double w, double h, double espessura)
{
    p.setPen(QPen(Qt::black, espessura * dpmm));
    p.setBrush(Qt::NoBrush);
    p.drawRect(R(x, y, w, h));
}

void TPintor::Texto(double x, double y, double w, double h, const QString &t, double pt, bool negrito,
                    int flags)
{
    p.setPen(Qt::black);
    p.setFont(Fonte(pt, negrito));
    p.drawText(R(x, y, w, h), flags, t);
}

double TPintor::Altura(const QString &t, double w, double pt, bool negrito) const
{
    const QFontMetricsF fm(Fonte(pt, negrito), p.device());
    // The 1e7 height is practically unbounded, so only word wrapping in the given width decides
    // the height, which is converted back to mm.
    const QRectF r = fm.boundingRect(QRectF(0, 0, w * dpmm, 1e7), Qt::TextWordWrap | Qt::AlignLeft, t);
    return r.height() / dpmm;
}

void TPintor::Campo(double x, double y, double w, double h, const QString &rotulo, const QString &valor,
                    Qt::Alignment alinhar, double pt, bool negrito)
{
    Retangulo(x, y, w, h);
    // The caption is 5 pt in the top 2.6 mm band, inset 0.8 mm at each side. The value fills the
    // rest.
    Texto(x + 0.8, y + 0.3, w - 1.6, 2.6, rotulo, 5);
    // The caller's horizontal alignment is combined with vertical centring.
    Texto(x + 0.8, y + 2.6, w - 1.6, h - 2.8, valor, pt, negrito,
          static_cast<int>(alinhar) | Qt::AlignVCenter);
}

void TPintor::Secao(double x, double y, const QString &titulo)
{
    Texto(x, y, 150, 3, titulo, 6, true);
}

bool TPintor::CodigoBarras(TSimbologia simbologia, const QByteArray &dados, double x, double y, double w,
                           double h)
{
    // The deleter frees the zint symbol on every return path.
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), &ZBarcode_Delete);
    if (!s) return false;
    s->symbology = simbologia == TSimbologia::QRCode ? BARCODE_QRCODE : BARCODE_CODE128;
    s->show_hrt = 0;
    s->border_width = 0;
    s->whitespace_width = 0;
    s->input_mode = DATA_MODE;
    if (simbologia == TSimbologia::QRCode) s->option_1 = 2; // error correction level M
    const int r = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char *>(dados.constData()),
                                  static_cast<int>(dados.size()));
    // Results below ZINT_ERROR are warnings and are accepted.
    if (r >= ZINT_ERROR) return false;
    if (ZBarcode_Buffer_Vector(s.get(), 0) >= ZINT_ERROR || !s->vector || s->vector->width <= 0 ||
        s->vector->height <= 0)
        return false;
    const double ex = w / s->vector->width;
    // A QR code uses the horizontal scale for both axes, so h is ignored and the symbol stays in
    // proportion, w wide.
    const double ey = simbologia == TSimbologia::QRCode ? w / s->vector->width : h / s->vector->height;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The pen is off, so no outline widens the bars beyond their scaled size.
    for (zint_vector_rect *ret = s->vector->rectangles; ret; ret = ret->next)
        p.drawRect(R(x + ret->x * ex, y + ret->y * ey, ret->width * ex, ret->height * ey));
    p.setBrush(Qt::NoBrush);
    return true;
}

void TPintor::Carimbo(double largura, double altura, const QString &texto, const QColor &cor, double pt)
{
    // save/restore confine the rotation and translation to this stamp.
    p.save();
    p.translate(largura / 2 * dpmm, altura / 2 * dpmm);
    p.rotate(-35);
    QFont f = Fonte(pt, true);
    p.setFont(f);
    p.setPen(cor);
    const QFontMetricsF fm(f, p.device());
    const double w = fm.horizontalAdvance(texto);
    // Centred horizontally on the page centre. Half the ascent shifts the baseline so that the
    // text sits roughly centred vertically.
    p.drawText(QPointF(-w / 2, fm.ascent() / 2), texto);
    p.restore();
}

bool GravarPdf(const QString &pasta, const QString &nome, const QString &titulo, QString &erro,
               QString *arquivo, const std::function<void(QPdfWriter &)> &desenhar)
{
    erro.clear();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(pasta)) {
        erro = QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(QDir::toNativeSeparators(pasta));
        return false;
    }
    const QString caminho = QDir(pasta).filePath(nome);
    // A non-empty text from VerificarCaminhoSaida refuses the path before anything is opened.
    erro = VerificarCaminhoSaida(caminho);
    if (!erro.isEmpty()) return false;
    TSaidaSegura saida(caminho);
    if (!saida.Abrir()) {
        erro = saida.Erro();
        return false;
    }
    {
        // The writer lives in this scope so that it is destroyed before Confirmar runs on the
        // output it writes to.
        QPdfWriter pdf(&saida);
        pdf.setCreator(QStringLiteral("Interface Zuvo Contador"));
        pdf.setTitle(titulo);
        // At 600 dpi one millimetre is 600/25.4 ≈ 23.62 device units.
        pdf.setResolution(600);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        desenhar(pdf);
    }
    // Only a successful Confirmar puts the file in place under its name. On failure erro carries
    // its text.
    if (!saida.Confirmar()) {
        erro = saida.Erro();
        return false;
    }
    // arquivo is optional and is set only on success.
    if (arquivo) *arquivo = caminho;
    return true;
}

} // namespace ImpressaoPdf
