#pragma once
// Lists to spreadsheets, without widgets: the rows of a dataset in the order a grid shows them,
// with the grid's columns, to XLSX or to CSV. The screens, the command line and the benchmark all
// call this code.
//
// XLSX: numbers as numbers, dates as dates, each column with the number format of what the grid
// shows (money masks with two decimals, dates dd/mm/yyyy), a bold frozen header row and the
// grid's column widths; written in the library's constant-memory mode, a row at a time.
// CSV: UTF-8 with a byte-order mark, ';' between fields, decimal comma, dates dd/mm/yyyy, CRLF
// line ends (what the spreadsheet programs of a Brazilian office open directly).
// Texts are always texts: in a CSV, a text beginning with '=', '+', '-', '@', TAB or CR gets a
// leading apostrophe, so no spreadsheet reads it as a formula.
//
// Files go to disk through TArquivoSaida (temporary name, renamed when complete).
#include "uLinkGrid.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;

// One list to export: which rows, in which order, which columns.
struct TTabelaExportacao {
    QString nome;                          // sheet name in an XLSX
    std::shared_ptr<const TDataSet> dados; // a second cursor over the rows: keeps them alive
    std::vector<int> linhas;               // stored rows, in the order shown
    QList<TColunaGrid> colunas;            // field, header, width in pixels
    std::vector<int> campos;               // field of each column (-1: a column without a field)

    // The visible rows of ds (its filter and index applied), in their order, with these columns
    // (every field, 100 pixels wide, when none is given). Runs on the thread that owns ds; the
    // table may then be written on another thread while nothing changes the rows of ds.
    static TTabelaExportacao DoDataSet(const TDataSet &ds, const QList<TColunaGrid> &colunas = {},
                                       const QString &nome = QString());
    // What the grid of the link shows.
    static TTabelaExportacao DoLink(const TLinkGrid &link, const QString &nome = QString());

    qint64 Linhas() const { return qint64(linhas.size()); }
};

enum class TFormatoPlanilha { Xlsx, Csv };

class TExportador
{
public:
    // Called every few thousand rows with the rows written so far and the total of every table;
    // returning false stops the export (no file is left under the chosen name).
    std::function<bool(qint64 feitas, qint64 total)> Progresso;

    // One sheet per table, in order.
    bool Xlsx(const QList<TTabelaExportacao> &tabelas, const QString &caminho);
    bool Csv(const TTabelaExportacao &tabela, const QString &caminho);
    // Several lists in one CSV: each under a line with its name (TTabelaExportacao::nome) and its
    // header, a blank line between two lists.
    bool Csv(const QList<TTabelaExportacao> &tabelas, const QString &caminho);
    // The format by the file's suffix (".csv": CSV; anything else: XLSX).
    bool Exportar(const TTabelaExportacao &tabela, const QString &caminho);

    QString Erro() const { return m_erro; }
    bool Cancelada() const { return m_cancelada; }

    static TFormatoPlanilha FormatoDoArquivo(const QString &caminho);
    // The XLSX number format of a field as the grids show it ("" for texts and plain numbers).
    static QString FormatoXlsx(const TDefCampo &campo);

private:
    bool avancar(qint64 feitas, qint64 total);
    bool csv(const QList<TTabelaExportacao> &tabelas, const QString &caminho, bool comNomes);

    QString m_erro;
    bool m_cancelada = false;
};
