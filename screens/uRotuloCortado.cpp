/*
 * Paints the label's text cut with an ellipsis on the right to fit its contents rectangle, and
 * offers the whole text as a tooltip only while it is cut.
 */
#include "uRotuloCortado.h"

#include <QPainter>
#include <QStyle>

TRotuloCortado::TRotuloCortado(QWidget *parent) : QLabel(parent) {}

QSize TRotuloCortado::minimumSizeHint() const
{
    QSize s = QLabel::minimumSizeHint();
    // The width is one ellipsis plus the side margins, so a layout may shrink the label almost to
    // nothing.
    s.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("…")) + contentsMargins().left() +
               contentsMargins().right());
    return s;
}

void TRotuloCortado::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = contentsRect();
    const QString visto = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    m_cortado = visto != text();
    // The whole text on hover, only when it was cut.
    const QString dica = m_cortado ? text() : QString();
    if (toolTip() != dica) setToolTip(dica);
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), visto, foregroundRole());
}
