/*
 * Draws a report on A4 pages through a QPainter over a QPdfWriter that writes into a
 * TArquivoSaida, which puts the file in place only on Confirmar. The hidden Estado holds the page
 * size and fonts and the vertical cursor y in millimetres; every drawing call converts millimetres
 * to dots with mm() and asks caber() for room first. caber() starts a new page when the next block
 * would cross the footer zone, and iniciarPagina() writes the previous page's footer before moving
 * on. Abrir must come first; every drawing call does nothing until it has succeeded, and Fechar
 * writes the last footer and confirms the file.
 */
#include "uRelatorioPdf.h"

#include "uArquivoSaida.h"
#include "uDataSet.h"
#include "uExportar.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace
{
// Positions are all in millimetres from the page's top left corner. The PDF margins are set to
// zero, so these margins are the only ones.
constexpr double kMargem = 10;  // mm on every side
constexpr double kRodape = 6;   // mm kept at the foot for the page line
constexpr int kResolucao = 300; // dots per inch
// Only the first kAmostra rows are measured, so a wider value further down is cut with an ellipsis
// instead of widening its column.
constexpr int kAmostra = 300;   // rows measured to widen a table's columns
const QColor kFaixa(0xF2, 0xF2, 0xF2);
const QColor kLinhaCabecalho(0xD9, 0xD9, 0xD9);
} // namespace

struct TRelatorioPdf::Estado {
    TArquivoSaida saida;
    std::unique_ptr<QPdfWriter> pdf; // made once the output is open
    QPainter p;
    // At 300 dpi this is 300 / 25.4, about 11.81 dots per mm, so mm(10) is about 118 dots.
    double k = kResolucao / 25.4;   // dots per mm
    double largura = 0, altura = 0; // page, mm
    double y = 0;                   // mm from the top
    int pagina = 0;
    QString titulo;
    QDateTime momento = QDateTime::currentDateTime();
    QFont fonte, negrito, secao, tituloFonte, pequena, pequenaNegrito;

    explicit Estado(const QString &caminho) : saida(caminho) {}

    double mm(double v) const { return v * k; }
    // Printable width: 210 - 2*10 = 190 mm in portrait and 277 mm in landscape.
    double util() const { return largura - 2 * kMargem; }
    // The lowest y a block may reach. In portrait this is 297 - 10 - 6 = 281 mm, which keeps the
    // footer's 6 mm free.
    double fim() const { return altura - kMargem - kRodape; }

    // Measured against the PDF device so that the height matches its resolution, then divided by k
    // to give millimetres.
    double alturaLinha(const QFont &f) const { return QFontMetricsF(f, pdf.get()).height() / k; }

    void texto(double x, double w, double h, const QString &t, const QFont &f, Qt::Alignment a)
    {
        p.setFont(f);
        // The text is elided to the box width in dots, so an overlong value ends in an ellipsis
        // and never spills into the next column.
        const QString cabe = QFontMetricsF(f, pdf.get()).elidedText(t, Qt::ElideRight, mm(w));
        p.drawText(QRectF(mm(x), mm(y), mm(w), mm(h)), int(a | Qt::AlignVCenter), cabe);
    }

    void rodape()
    {
        p.setFont(pequena);
        p.setPen(Qt::darkGray);
        // The footer box starts 1 mm below fim(), and the title and page number share it, aligned
        // to opposite sides.
        const QRectF r(mm(kMargem), mm(altura - kMargem - kRodape + 1), mm(util()), mm(kRodape - 1));
        p.drawText(r, int(Qt::AlignLeft | Qt::AlignBottom),
                   titulo + QStringLiteral(" - emitido em ") +
                       momento.toString(QStringLiteral("dd/MM/yyyy hh:mm")));
        p.drawText(r, int(Qt::AlignRight | Qt::AlignBottom), QStringLiteral("Página %1").arg(pagina));
        p.setPen(Qt::black);
    }

    void iniciarPagina()
    {
        // The first page has no earlier page to close. Every later page first gets the footer of
        // the page it ends.
        if (pagina > 0) {
            rodape();
            pdf->newPage();
        }
        ++pagina;
        y = kMargem;
        // The title band is one title line plus 1 mm, followed by a rule and 2 mm of space before
        // the content.
        const double h = alturaLinha(tituloFonte) + 1;
        texto(kMargem, util(), h, titulo, tituloFonte, Qt::AlignLeft);
        y += h;
        p.drawLine(QPointF(mm(kMargem), mm(y)), QPointF(mm(largura - kMargem), mm(y)));
        y += 2;
    }

    // Room for h mm more on this page; a new page otherwise. True when a page was started.
    bool caber(double h)
    {
        // Touching fim() exactly still fits.
        if (y + h <= fim()) return false;
        iniciarPagina();
        return true;
    }
};

TRelatorioPdf::TRelatorioPdf(const QString &titulo, bool paisagem) : m_titulo(titulo), m_paisagem(paisagem) {}

TRelatorioPdf::~TRelatorioPdf()
{
    // The painter is ended only if it was begun; a report that is never closed does not reach
    // Confirmar.
    if (m && m->p.isActive()) m->p.end();
}

bool TRelatorioPdf::Abrir(const QString &caminho)
{
    m_erro.clear();
    // Each Abrir starts from a fresh state, which drops any earlier one.
    m = std::make_unique<Estado>(caminho);
    if (!m->saida.Abrir()) {
        m_erro = m->saida.Erro();
        m.reset();
        return false;
    }
    m->pdf = std::make_unique<QPdfWriter>(m->saida.Dispositivo());
    m->pdf->setCreator(QStringLiteral("Interface Zuvo Contador"));
    m->pdf->setTitle(m_titulo);
    m->pdf->setResolution(kResolucao);
    m->pdf->setPageSize(QPageSize(QPageSize::A4));
    m->pdf->setPageOrientation(m_paisagem ? QPageLayout::Landscape : QPageLayout::Portrait);
    m->pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
    // The page size in millimetres is set by hand to match A4 and the orientation, because all
    // layout works in millimetres.
    m->largura = m_paisagem ? 297 : 210;
    m->altura = m_paisagem ? 210 : 297;
    m->titulo = m_titulo;
    m->fonte = QFont(QStringLiteral("DejaVu Sans"));
    m->fonte.setPointSizeF(8);
    m->negrito = m->fonte;
    m->negrito.setBold(true);
    m->secao = m->negrito;
    m->secao.setPointSizeF(10);
    m->tituloFonte = m->negrito;
    m->tituloFonte.setPointSizeF(13);
    m->pequena = m->fonte;
    m->pequena.setPointSizeF(6.5);
    m->pequenaNegrito = m->pequena;
    m->pequenaNegrito.setBold(true);
    // If begin fails, the state is dropped without Confirmar, so no file is left under the name.
    if (!m->p.begin(m->pdf.get())) {
        m_erro = QStringLiteral("Não foi possível iniciar o PDF.");
        m.reset();
        return false;
    }
    // The first page and its title band are drawn at once, so every drawing call can assume that a
    // page is open.
    m->iniciarPagina();
    return true;
}

bool TRelatorioPdf::Fechar()
{
    // The message from a failed Abrir is kept. The generic message is used only when nothing was
    // reported.
    if (!m) {
        if (m_erro.isEmpty()) m_erro = QStringLiteral("O relatório não foi aberto.");
        return false;
    }
    // The last page gets its footer here, because iniciarPagina writes it only when another page
    // follows.
    m->rodape();
    m->p.end();
    const bool ok = m->saida.Confirmar();
    if (!ok) m_erro = m->saida.Erro();
    m.reset();
    return ok;
}

void TRelatorioPdf::Espaco(double mm)
{
    if (m) m->y += mm;
}

void TRelatorioPdf::Secao(const QString &titulo)
{
    if (!m) return;
    // The section line height is its font height plus 1 mm. Another 1.5 mm above it and 0.5 mm
    // below it separate it from the text around it.
    const double h = m->alturaLinha(m->secao) + 1;
    // A section title never ends a page alone.
    m->caber(h + 3 * m->alturaLinha(m->fonte));
    m->y += 1.5;
    m->texto(kMargem, m->util(), h, titulo, m->secao, Qt::AlignLeft);
    m->y += h + 0.5;
}

void TRelatorioPdf::Texto(const QString &texto, bool negrito)
{
    if (!m) return;
    const QFont &f = negrito ? m->negrito : m->fonte;
    const double h = m->alturaLinha(f);
    m->caber(h);
    m->texto(kMargem, m->util(), h, texto, f, Qt::AlignLeft);
    m->y += h;
}

void TRelatorioPdf::Campos(const QList<QPair<QString, QString>> &campos)
{
    if (!m) return;
    const QFontMetricsF fm(m->negrito, m->pdf.get());
    double rotulo = 0;
    for (const auto &c : campos)
        rotulo = std::max(rotulo, fm.horizontalAdvance(c.first + QStringLiteral(": ")) / m->k);
    // The label column is the widest bold "label: " plus 1 mm, capped at half the printable width.
    // Labels wider than that are elided.
    rotulo = std::min(rotulo + 1, m->util() / 2);
    const double h = m->alturaLinha(m->fonte);
    for (const auto &c : campos) {
        m->caber(h);
        m->texto(kMargem, rotulo, h, c.first + QLatin1Char(':'), m->negrito, Qt::AlignLeft);
        m->texto(kMargem + rotulo, m->util() - rotulo, h, c.second, m->fonte, Qt::AlignLeft);
        m->y += h;
    }
}

void TRelatorioPdf::Tabela(const QList<TColunaPdf> &colunas, qint64 n,
                           const std::function<QStringList(qint64)> &linha)
{
    if (!m || colunas.isEmpty()) return;
    const QFont &f = m->pequena, &fc = m->pequenaNegrito;
    const QFontMetricsF fm(f, m->pdf.get()), fmc(fc, m->pdf.get());
    const double folga = 1.6; // mm of padding in a cell

    // Widths: by weight, but no narrower than a header word or what the first rows hold.
    double pesos = 0;
    for (const TColunaPdf &c : colunas)
        pesos += std::max(c.peso, 0.0);
    // If no column has a positive weight, each counts as 1.
    if (pesos <= 0) pesos = colunas.size();
    QList<double> natural, largura;
    for (const TColunaPdf &c : colunas) {
        double w = 0;
        // Headers wrap at spaces, so a header needs only the width of its longest word.
        for (const QString &palavra : c.titulo.split(QLatin1Char(' ')))
            w = std::max(w, fmc.horizontalAdvance(palavra));
        natural << w / m->k + folga;
    }
    for (qint64 i = 0; i < std::min<qint64>(n, kAmostra); ++i) {
        const QStringList t = linha(i);
        for (int c = 0; c < colunas.size() && c < t.size(); ++c)
            natural[c] = std::max(natural[c], fm.horizontalAdvance(t[c]) / m->k + folga);
    }
    // Each column gets what it needs (a column may need at most 45% of the width); what is left
    // over goes by weight. Only when the needs pass the page are all of them narrowed.
    double precisa = 0;
    for (int c = 0; c < colunas.size(); ++c) {
        // No column may claim more than 45% of the width, which is 85.5 mm of 190 in portrait.
        natural[c] = std::min(natural[c], m->util() * 0.45);
        precisa += natural[c];
    }
    const double sobra = std::max(0.0, m->util() - precisa);
    for (int c = 0; c < colunas.size(); ++c) {
        // A column without a positive weight takes the average weight.
        const double peso = colunas[c].peso > 0 ? colunas[c].peso : pesos / colunas.size();
        // Example at 190 mm: needs of 30, 40 and 50 mm with weights 1, 1 and 2 leave 70 mm, giving
        // widths of 47.5, 57.5 and 85 mm. If the capped needs were 85.5, 85.5 and 50 (221 mm),
        // each would be scaled by 190/221, giving about 73.5, 73.5 and 43 mm.
        largura << (precisa > m->util() ? natural[c] * m->util() / precisa
                                        : natural[c] + sobra * peso / pesos);
    }

    const double hLinha = m->alturaLinha(f) + 0.8;
    const auto cabecalho = [&] {
        // The header may wrap to two lines.
        const double h = 2 * m->alturaLinha(fc) + 0.8;
        m->p.fillRect(QRectF(m->mm(kMargem), m->mm(m->y), m->mm(m->util()), m->mm(h)), kLinhaCabecalho);
        double x = kMargem;
        m->p.setFont(fc);
        for (int c = 0; c < colunas.size(); ++c) {
            m->p.drawText(QRectF(m->mm(x + folga / 2), m->mm(m->y), m->mm(largura[c] - folga), m->mm(h)),
                          int((colunas[c].direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter |
                              Qt::TextWordWrap),
                          colunas[c].titulo);
            x += largura[c];
        }
        m->y += h;
    };
    // Room is asked for the header plus two rows, so a header is never left alone at the foot of a
    // page.
    m->caber(2 * m->alturaLinha(fc) + 0.8 + 2 * hLinha);
    cabecalho();
    for (qint64 i = 0; i < n; ++i) {
        // A row that starts a new page repeats the header on that page.
        if (m->caber(hLinha)) cabecalho();
        // Odd rows get a light band under their text.
        if (i % 2)
            m->p.fillRect(QRectF(m->mm(kMargem), m->mm(m->y), m->mm(m->util()), m->mm(hLinha)), kFaixa);
        const QStringList t = linha(i);
        double x = kMargem;
        for (int c = 0; c < colunas.size(); ++c) {
            // t.value(c) gives an empty text when a row has fewer texts than there are columns.
            m->texto(x + folga / 2, largura[c] - folga, hLinha, t.value(c), f,
                     colunas[c].direita ? Qt::AlignRight : Qt::AlignLeft);
            x += largura[c];
        }
        m->y += hLinha;
    }
    m->y += 1;
}

void TRelatorioPdf::TabelaDe(const TTabelaExportacao &tabela)
{
    if (!tabela.dados) return;
    QList<TColunaPdf> colunas;
    for (int c = 0; c < tabela.colunas.size(); ++c) {
        const int campo = tabela.campos[size_t(c)];
        // A column with no field (campo < 0) is treated as text and stays left aligned.
        const TTipoCampo t = campo >= 0 ? tabela.dados->FieldDef(campo).tipo : TTipoCampo::String;
        const bool numero = t == TTipoCampo::Integer || t == TTipoCampo::LargeInt || t == TTipoCampo::Float ||
                            t == TTipoCampo::Currency;
        colunas << TColunaPdf{tabela.colunas[c].titulo, double(tabela.colunas[c].largura), numero};
    }
    // The table's cursor keeps storage order: a stored row is also its row number there.
    Tabela(colunas, tabela.Linhas(), [&tabela](qint64 i) {
        QStringList r;
        // The table's i-th row maps to a stored row, and the texts are read from there in column
        // order.
        const int fisica = tabela.linhas[size_t(i)];
        for (const int campo : tabela.campos)
            r << (campo >= 0 ? tabela.dados->TextoEm(fisica, campo) : QString());
        return r;
    });
}
