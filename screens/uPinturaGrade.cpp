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
} // namespace

TPinturaGrade::TPinturaGrade(QTableView *grade, TEstilo estilo, QColor faixa, int tamFonte, int tamLinha)
    : QStyledItemDelegate(grade), m_grade(grade), m_estilo(std::move(estilo)), m_faixa(faixa),
      m_tamFonte(tamFonte)
{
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
    if (selecionada || focada)
        pintor->fillRect(r, kSelecao);
    else if (m_faixa.isValid() && indice.row() % 2 == 0)
        pintor->fillRect(r, m_faixa);
    else
        pintor->fillRect(r, Qt::white);
    if (e.fundo.isValid()) pintor->fillRect(r.adjusted(1, 1, -1, -1), e.fundo);

    QFont fonte = opcao.font;
    fonte.setPixelSize(m_tamFonte);
    fonte.setBold(e.negrito);
    pintor->setFont(fonte);
    pintor->setPen(e.texto);
    const QString texto = QString(e.espacosAntes, QLatin1Char(' ')) +
                          indice.data(Qt::DisplayRole).toString() +
                          QString(e.espacosDepois, QLatin1Char(' '));
    int bandeiras = int(e.alinhamento) | Qt::AlignVCenter;
    if (e.quebra) bandeiras |= Qt::TextWordWrap;
    pintor->setClipRect(r);
    pintor->drawText(r.adjusted(2, 0, -2 - e.margemDireita, 0), bandeiras, texto);
    pintor->restore();
}

QSize TPinturaGrade::sizeHint(const QStyleOptionViewItem &opcao, const QModelIndex &indice) const
{
    const TEstiloCelula e = m_estilo ? m_estilo(indice) : TEstiloCelula();
    QFont fonte = opcao.font;
    fonte.setPixelSize(m_tamFonte);
    fonte.setBold(e.negrito);
    const QString texto = QString(e.espacosAntes, QLatin1Char(' ')) +
                          indice.data(Qt::DisplayRole).toString() +
                          QString(e.espacosDepois, QLatin1Char(' '));
    return QSize(QFontMetrics(fonte).horizontalAdvance(texto) + 6 + e.margemDireita,
                 m_grade->verticalHeader()->defaultSectionSize());
}

void AjustarLarguras(QTableView *grade, int maxLinhas)
{
    QAbstractItemModel *m = grade->model();
    auto *pintura = dynamic_cast<TPinturaGrade *>(grade->itemDelegate());
    if (!m || !pintura) return;
    QStyleOptionViewItem opcao;
    opcao.initFrom(grade->viewport());
    const int linhas = std::min(m->rowCount(), maxLinhas);
    for (int c = 0; c < m->columnCount(); ++c) {
        int largura = grade->columnWidth(c);
        const int inicial = largura;
        for (int r = 0; r < linhas; ++r)
            largura = std::max(largura, pintura->sizeHint(opcao, m->index(r, c)).width());
        if (largura != inicial) grade->setColumnWidth(c, largura);
    }
}

QColor TPinturaNotas::CorTexto(const QString &titulo, const QString &texto)
{
    static const QColor verde(0xFF008000), vermelho(0xFFFF0000), preto(0xFF000000);
    const bool sim = texto == QLatin1String("SIM");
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
    if (auto *edt = qobject_cast<QLineEdit *>(editor)) edt->setReadOnly(true);
    return editor;
}

void TPinturaNotas::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // What the cell shows is only for copying.
}

void TPinturaCentralizada::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setBold(true);
    option->displayAlignment = Qt::AlignCenter;
    option->features |= QStyleOptionViewItem::WrapText;
    const QColor preto(0xFF000000);
    option->palette.setColor(QPalette::Text, preto);
    option->palette.setColor(QPalette::HighlightedText, preto);
}
