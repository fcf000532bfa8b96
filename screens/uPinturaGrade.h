#pragma once
// Cell painting of the grids.
//
// TPinturaGrade: the grids that draw their own cells: the value's text with the alignment,
// margins, colours and font of its column, row banding, and the fill of a cell the screen marks.
// The grid still shows its model (a TLinkGrid); only the drawing is ours. The columns are sized to
// the texts by AnexarGrid (uLinkGridTela.h), through sizeHint.
//
// TPinturaNotas: the document grids: every cell in bold; under the headers "Baixado" and
// "Escriturado" the text is green when it reads "SIM" and red otherwise; under "Contingência" it
// is red when it reads "SIM" and black otherwise; every other column is black. A cell that is put
// into edit mode (the access key, to select and copy it) gets a read-only editor, and nothing of
// an edit ever goes back to the model.
#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

class QTableView;

struct TEstiloCelula {
    Qt::Alignment alinhamento = Qt::AlignCenter;
    int espacosAntes = 0;  // blanks written before the text
    int espacosDepois = 0; // blanks written after it
    int margemDireita = 0; // pixels kept free at the right edge
    QColor fundo;          // a fill of the cell (inset by one pixel); invalid: none
    QColor texto = Qt::black;
    bool negrito = false;
    bool quebra = false; // word wrap
};

class TPinturaGrade : public QStyledItemDelegate
{
public:
    using TEstilo = std::function<TEstiloCelula(const QModelIndex &indice)>;

    // faixa: the fill of the rows with an even index (the first, third... row), except the
    // focused cell; invalid: no banding. Rows tamLinha pixels high, text of tamFonte pixels.
    TPinturaGrade(QTableView *grade, TEstilo estilo, QColor faixa, int tamFonte, int tamLinha);

    void paint(QPainter *pintor, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const override;
    // The room the painted text takes (font, blanks and margins included).
    QSize sizeHint(const QStyleOptionViewItem &opcao, const QModelIndex &indice) const override;
    // The text painted in a cell largura pixels wide: whole when it fits (or wraps), else cut at
    // its end with "…", never silently.
    QString TextoPintado(const QStyleOptionViewItem &opcao, const QModelIndex &indice, int largura) const;

private:
    QTableView *m_grade;
    TEstilo m_estilo;
    QColor m_faixa;
    int m_tamFonte;
};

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

// Cell painting of the pending-files list: every cell bold, black, centred both ways, its text
// wrapped onto more lines when it does not fit.
class TPinturaCentralizada : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Public so that the painting can be checked without drawing.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
