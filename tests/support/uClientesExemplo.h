#pragma once
// A small dataset shared by the dataset and grid tests: names and amounts of a few clients, in
// arrival order (mixed case, an empty amount and an empty date among them).
#include "db/uDataSet.h"

#include <QDate>
#include <QVariant>

inline void PreencherClientesExemplo(TDataSet &ds)
{
    ds.ClearFields();
    ds.AddField("id", TTipoCampo::Integer);
    ds.AddField("nome", TTipoCampo::String, 10);
    ds.AddField("valor", TTipoCampo::Currency);
    ds.AddField("emissao", TTipoCampo::Date);
    ds.CreateDataSet();
    ds.AppendRow({1, "carlos", "10.50", QDate(2023, 3, 1)});
    ds.AppendRow({2, "Ana", "2,25", QDate(2023, 1, 15)});
    ds.AppendRow({3, "bruno", QVariant(), QDate(2022, 12, 31)});
    ds.AppendRow({4, "ana", "100", QVariant()});
}
