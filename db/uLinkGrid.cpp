/*
 * Serves a dataset's rows to Qt views as a table model. Each column is tied to a dataset field
 * index by mapearCampos, and each cell's text is read by row and field through TextoEm. When the
 * dataset's structure changes, the model resets and the fields are mapped again; when a row
 * changes, that whole row is repainted. While switched off, the model shows no rows and no cell
 * data, and switching it back on maps the fields again and emits Religado.
 */
#include "uLinkGrid.h"

TLinkGrid::TLinkGrid(TDataSet *dataSet, const QList<TColunaGrid> &colunas, QObject *parent)
    : QAbstractTableModel(parent), m_ds(dataSet), m_colunas(colunas)
{
    mapearCampos();
    connect(m_ds, &TDataSet::estruturaAlterada, this, &TLinkGrid::aoMudarEstrutura);
    connect(m_ds, &TDataSet::linhaAlterada, this, &TLinkGrid::aoMudarLinha);
}

void TLinkGrid::mapearCampos()
{
    // m_campos runs parallel to m_colunas, so a column number indexes both lists; it is rebuilt
    // from scratch on every call.
    m_campos.clear();
    for (const TColunaGrid &c : m_colunas)
        m_campos.push_back(m_ds->FieldIndex(c.campo));
}

void TLinkGrid::SetAtivo(bool ativo)
{
    if (ativo == m_ativo) return;
    // The reset wraps the change of m_ativo so views ask rowCount again and get 0 while the link
    // is off.
    beginResetModel();
    m_ativo = ativo;
    if (ativo) mapearCampos(); // the fields may have been redefined while it was off
    endResetModel();
    // Emitted after endResetModel, so the widths are applied to a view that already holds the new
    // columns.
    if (ativo) emit Religado();
}

int TLinkGrid::CampoDaColuna(int coluna) const
{
    return coluna >= 0 && coluna < int(m_campos.size()) ? m_campos[coluna] : -1;
}

int TLinkGrid::ColunaDoCampo(const QString &campo) const
{
    for (int i = 0; i < m_colunas.size(); ++i)
        if (m_colunas[i].campo.compare(campo, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TLinkGrid::rowCount(const QModelIndex &parent) const
{
    // The model shows no rows when the link is off or the dataset is closed, so views never read a
    // dataset that is being filled.
    if (parent.isValid() || !m_ativo || !m_ds->Active()) return 0;
    return m_ds->RecordCount();
}

int TLinkGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_colunas.size());
}

QVariant TLinkGrid::data(const QModelIndex &index, int role) const
{
    if (!m_ativo || !index.isValid()) return QVariant();
    const int campo = CampoDaColuna(index.column());
    if (campo < 0) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_ds->TextoEm(index.row(), campo);
    case Qt::TextAlignmentRole: {
        const TTipoCampo t = m_ds->FieldDef(campo).tipo;
        // The integer, large integer, float and currency types are aligned right; every other
        // type, dates included, is aligned left.
        const bool numero = t == TTipoCampo::Integer || t == TTipoCampo::LargeInt || t == TTipoCampo::Float ||
                            t == TTipoCampo::Currency;
        return QVariant::fromValue(Qt::AlignVCenter | (numero ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return QVariant();
    }
}

QVariant TLinkGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_colunas.size())
        return m_colunas[section].titulo;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TLinkGrid::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the column set by SetColunaEditavel is editable; the default of -1 matches no column.
    if (index.isValid() && index.column() == m_colunaEditavel) f |= Qt::ItemIsEditable;
    return f;
}

bool TLinkGrid::setData(const QModelIndex &, const QVariant &, int)
{
    return false; // what is typed in a cell never reaches the data
}

void TLinkGrid::aoMudarEstrutura()
{
    if (!m_ativo) return;
    beginResetModel();
    mapearCampos();
    endResetModel();
}

void TLinkGrid::aoMudarLinha(int linha)
{
    if (!m_ativo) return;
    // The whole row is repainted, from column 0 to the last column, because the signal does not
    // say which field changed.
    emit dataChanged(index(linha, 0), index(linha, columnCount() - 1));
}
