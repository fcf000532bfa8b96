#include "uPinturaGrade.h"

#include <QLineEdit>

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
