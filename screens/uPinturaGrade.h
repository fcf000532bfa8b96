#pragma once
// Cell painting of the document grids: every cell in bold; under the headers "Baixado" and
// "Escriturado" the text is green when it reads "SIM" and red otherwise; under "Contingência" it
// is red when it reads "SIM" and black otherwise; every other column is black.
//
// A cell that is put into edit mode (the access key, to select and copy it) gets a read-only
// editor, and nothing of an edit ever goes back to the model.
#include <QColor>
#include <QStyledItemDelegate>

class TPinturaNotas : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text colour of a cell of the column headed titulo that shows texto.
    static QColor CorTexto(const QString &titulo, const QString &texto);

    // Public so that the painting can be checked without drawing.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};
