#pragma once
// Binds a dataset to a grid: the columns shown (field, header, width), switched off while a
// worker fills the dataset and on again when it is done. This is the model only; a screen shows it
// in a QTableView with AnexarGrid (screens/uLinkGridTela.h).
#include "uDataSet.h"

#include <QAbstractTableModel>

struct TColunaGrid {
    QString campo;
    QString titulo;
    int largura = 100;
};

class TLinkGrid : public QAbstractTableModel
{
    Q_OBJECT
public:
    TLinkGrid(TDataSet *dataSet, const QList<TColunaGrid> &colunas, QObject *parent = nullptr);

    // Switched on again, the link emits Religado (the grid sets its column widths again).
    void SetAtivo(bool ativo);
    bool Ativo() const { return m_ativo; }

    TDataSet *DataSet() const { return m_ds; }
    const QList<TColunaGrid> &Colunas() const { return m_colunas; }
    int CampoDaColuna(int coluna) const; // dataset field index, -1 when unknown
    int ColunaDoCampo(const QString &campo) const;
    // A column whose cells may be put into edit mode (to select and copy); nothing typed is kept.
    void SetColunaEditavel(int coluna) { m_colunaEditavel = coluna; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void Religado();

private:
    void aoMudarEstrutura();
    void aoMudarLinha(int linha);
    void mapearCampos();

    TDataSet *m_ds;
    QList<TColunaGrid> m_colunas;
    std::vector<int> m_campos;
    bool m_ativo = true;
    int m_colunaEditavel = -1;
};
