#pragma once
// A printable report as PDF (A4, portrait or landscape): a title band, lines of text, labelled
// values, section titles and tables that run over as many pages as they need, repeating their
// header row; the page number and the moment of printing at the foot of each page. Drawn with
// QPdfWriter/QPainter (a QGuiApplication must exist: fonts) and written through TArquivoSaida,
// so a failed report leaves no half file under its name. No widgets.
//
//     TRelatorioPdf pdf(QStringLiteral("Relatório"));
//     if (!pdf.Abrir(caminho)) return falha(pdf.Erro());
//     pdf.Secao(QStringLiteral("Totais"));
//     pdf.Campos({{QStringLiteral("Notas"), QStringLiteral("12")}});
//     pdf.TabelaDe(TTabelaExportacao::DoDataSet(lista, colunas));
//     if (!pdf.Fechar()) return falha(pdf.Erro());
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct TTabelaExportacao;

struct TColunaPdf {
    QString titulo;
    double peso = 1; // share of the table's width (a grid's width in pixels does)
    bool direita = false;
};

class TRelatorioPdf
{
public:
    explicit TRelatorioPdf(const QString &titulo, bool paisagem = false);
    ~TRelatorioPdf();
    TRelatorioPdf(const TRelatorioPdf &) = delete;
    TRelatorioPdf &operator=(const TRelatorioPdf &) = delete;

    bool Abrir(const QString &caminho);
    // Ends the last page and puts the file in place; false (with Erro) when it could not be written.
    bool Fechar();
    QString Erro() const { return m_erro; }

    void Secao(const QString &titulo);
    void Texto(const QString &texto, bool negrito = false);
    // "label: value" lines, labels aligned.
    void Campos(const QList<QPair<QString, QString>> &campos);
    void Espaco(double mm = 2.5);
    // A table of n rows; linha(i) gives the texts of row i. Column widths follow the weights,
    // widened for headers and contents that would not fit; a text still too long is cut with "…".
    void Tabela(const QList<TColunaPdf> &colunas, qint64 n, const std::function<QStringList(qint64)> &linha);
    // The rows of a list as its grid shows them (display texts, numbers to the right).
    void TabelaDe(const TTabelaExportacao &tabela);

private:
    struct Estado;
    std::unique_ptr<Estado> m;
    QString m_titulo;
    bool m_paisagem;
    QString m_erro;
};
