/*
 * Delegates that control how the grids' cells look. TPinturaGrade takes over the whole painting of
 * a table: it installs itself as the item delegate, fixes the row height, hides the row header and
 * draws each cell from a TEstiloCelula looked up per index through the style callback, or a
 * default one when there is none. Its paint, TextoPintado and sizeHint build the same font and
 * padded text, so what is measured matches what is drawn. TPinturaNotas and TPinturaCentralizada
 * keep Qt's standard painting and only adjust the style option. TPinturaNotas also colours values
 * by column title and keeps its editors from writing back.
 */
#include "uPinturaGrade.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>

#include <algorithm>

namespace
{
// A light selection, so the black text stays readable on it.
const QColor kSelecao(0xCD, 0xE3, 0xF7);

QFont fonteDaCelula(const QStyleOptionViewItem &opcao, const TEstiloCelula &e, int tamFonte)
{
    QFont fonte = opcao.font;
    fonte.setPixelSize(tamFonte);
    fonte.setBold(e.negrito);
    return fonte;
}

QString textoDaCelula(const QModelIndex &indice, const TEstiloCelula &e)
{
    return QString(e.espacosAntes, QLatin1Char(' ')) + indice.data(Qt::DisplayRole).toString() +
           QString(e.espacosDepois, QLatin1Char(' '));
}
} // namespace

TPinturaGrade::TPinturaGrade(QTableView *grade, TEstilo estilo, QColor faixa, int tamFonte, int tamLinha)
    : QStyledItemDelegate(grade), m_grade(grade), m_estilo(std::move(estilo)), m_faixa(faixa),
      m_tamFonte(tamFonte)
{
    // The delegate is parented to the grid and is freed with it. tamLinha is both the default and
    // the minimum row height, so rows cannot be dragged smaller.
    grade->setItemDelegate(this);
    grade->verticalHeader()->setDefaultSectionSize(tamLinha);
    grade->verticalHeader()->setMinimumSectionSize(tamLinha);
    grade->verticalHeader()->hide();
}

void TPinturaGrade::paint(QPainter *pintor, const QStyleOptionViewItem &opcao,
                          const QModelIndex &indice) const
{
    const TEstiloCelula e = m_estilo ? m_estilo(indice) : TEstiloCelula();
    pintor->save();
    const QRect r = opcao.rect;
    const bool selecionada = opcao.state & QStyle::State_Selected;
    const bool focada = m_grade->currentIndex() == indice;
    // Background precedence: a selected row or the current cell takes the light blue. Otherwise
    // even rows (0, 2, …) take the band colour when one is valid, and the rest are white.
    if (selecionada || focada)
        pintor->fillRect(r, kSelecao);
    else if (m_faixa.isValid() && indice.row() % 2 == 0)
        pintor->fillRect(r, m_faixa);
    else
        pintor->fillRect(r, Qt::white);
    // The cell's own background is drawn inset by one pixel, so the row colour underneath stays as
    // a thin border.
    if (e.fundo.isValid()) pintor->fillRect(r.adjusted(1, 1, -1, -1), e.fundo);

    pintor->setFont(fonteDaCelula(opcao, e, m_tamFonte));
    pintor->setPen(e.texto);
    int bandeiras = int(e.alinhamento) | Qt::AlignVCenter;
    if (e.quebra) bandeiras |= Qt::TextWordWrap;
    // The clip keeps wrapped or long text from spilling into neighbouring cells.
    pintor->setClipRect(r);
    // The text area loses 2 pixels on the left and 2 plus margemDireita on the right. TextoPintado
    // receives the full width and subtracts the same 4 plus margin.
    pintor->drawText(r.adjusted(2, 0, -2 - e.margemDireita, 0), bandeiras,
                     TextoPintado(opcao, indice, r.width()));
    pintor->restore();
}

QString TPinturaGrade::TextoPintado(const QStyleOptionViewItem &opcao, const QModelIndex &indice,
                                    int largura) const
{
    const TEstiloCelula e = m_estilo ? m_estilo(indice) : TEstiloCelula();
    const QString texto = textoDaCelula(indice, e);
    // Wrapped text is returned whole, and drawText breaks it over lines through TextWordWrap.
    if (e.quebra) return texto;
    // The same room paint gives the text: two pixels each side and the right margin.
    const int livre = largura - 4 - e.margemDireita;
    const QFontMetrics fm(fonteDaCelula(opcao, e, m_tamFonte));
    // Example: width 100 and margemDireita 6 leave livre = 90. A text 120 pixels wide is cut to
    // fit 90 and ends in "…". max keeps a very narrow column from passing a negative width.
    if (fm.horizontalAdvance(texto) <= livre) return texto;
    return fm.elidedText(texto, Qt::ElideRight, std::max(livre, 0));
}

QSize TPinturaGrade::sizeHint(const QStyleOptionViewItem &opcao, const QModelIndex &indice) const
{
    const TEstiloCelula e = m_estilo ? m_estilo(indice) : TEstiloCelula();
    // Width is the padded text's advance plus 6 plus the right margin. Height is always the
    // default row height, even for wrapped cells.
    return QSize(
        QFontMetrics(fonteDaCelula(opcao, e, m_tamFonte)).horizontalAdvance(textoDaCelula(indice, e)) + 6 +
            e.margemDireita,
        m_grade->verticalHeader()->defaultSectionSize());
}

QColor TPinturaNotas::CorTexto(const QString &titulo, const QString &texto)
{
    static const QColor verde(0xFF008000), vermelho(0xFFFF0000), preto(0xFF000000);
    // The match is exact and case-sensitive: "Sim" or " SIM" counts as not SIM.
    const bool sim = texto == QLatin1String("SIM");
    // Baixado and Escriturado are green on SIM and red otherwise. Contingência is the reverse, red
    // on SIM and black otherwise. Every other column is black.
    if (titulo == QLatin1String("Baixado") || titulo == QLatin1String("Escriturado"))
        return sim ? verde : vermelho;
    if (titulo == QStringLiteral("Contingência")) return sim ? vermelho : preto;
    return preto;
}

void TPinturaNotas::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setBold(true);
    const QString titulo = index.model()->headerData(index.column(), Qt::Horizontal).toString();
    const QColor cor = CorTexto(titulo, option->text);
    // The colour stays on a selected row too: the mark is what the user looks for.
    option->palette.setColor(QPalette::Text, cor);
    option->palette.setColor(QPalette::HighlightedText, cor);
}

QWidget *TPinturaNotas::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // A line-edit editor opens read-only, so its text can be selected but not changed.
    if (auto *edt = qobject_cast<QLineEdit *>(editor)) edt->setReadOnly(true);
    return editor;
}

// Left empty, so no editor type ever writes a value into the model.
void TPinturaNotas::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // What the cell shows is only for copying.
}

void TPinturaCentralizada::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setBold(true);
    // Centred and wrapping, in black on both normal and selected rows.
    option->displayAlignment = Qt::AlignCenter;
    option->features |= QStyleOptionViewItem::WrapText;
    const QColor preto(0xFF000000);
    option->palette.setColor(QPalette::Text, preto);
    option->palette.setColor(QPalette::HighlightedText, preto);
}
