/*
 * Renders the DANFE of an NF-e or NFC-e into a PDF file. TDanfePdf::ImprimirPDF picks the layout
 * from the chosen model or from ide.mod, then hands GravarPdf a callback that draws into the
 * QPdfWriter it supplies. The A4 layout is TDanfeNFe: it measures every item row first, splits the
 * rows into pages and then draws them. The 80 mm roll layout is TDanfeNFCe: it runs once on a
 * scratch writer to measure its height, then draws on a page cut to that height. Both draw through
 * a TPintor, and all their coordinates are millimetres. ConfigurarDanfe applies the standard
 * settings, and GerarDanfeArquivo loads a file and prints its first document.
 */
#include "uDanfePdf.h"

#include "uArquivoComum.h"
#include "uPintorPdf.h"
#include "uSaidaSegura.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

using namespace ImpressaoPdf;

// ----- text forms of the printed values

QString NumeroNota(int n)
{
    // Pads the number to nine digits and groups them as 3.3.3, e.g. 1234 -> "000001234" ->
    // "000.001.234".
    const QString s = QStringLiteral("%1").arg(n, 9, 10, QLatin1Char('0'));
    return s.left(3) + QLatin1Char('.') + s.mid(3, 3) + QLatin1Char('.') + s.mid(6, 3);
}

// Label of a payment. A non-empty xPag always wins. Otherwise the code is looked up in the table,
// and an unknown code is printed as itself, e.g. tPag "14" -> "14".
QString DescricaoPagamento(const QString &tPag, const QString &xPag)
{
    // A function-local static, so the table is built once on first use; C++11 makes that
    // initialisation thread-safe.
    static const QHash<QString, QString> nomes{
        {QStringLiteral("01"), QStringLiteral("Dinheiro")},
        {QStringLiteral("02"), QStringLiteral("Cheque")},
        {QStringLiteral("03"), QStringLiteral("Cartão de Crédito")},
        {QStringLiteral("04"), QStringLiteral("Cartão de Débito")},
        {QStringLiteral("05"), QStringLiteral("Crédito Loja")},
        {QStringLiteral("10"), QStringLiteral("Vale Alimentação")},
        {QStringLiteral("11"), QStringLiteral("Vale Refeição")},
        {QStringLiteral("12"), QStringLiteral("Vale Presente")},
        {QStringLiteral("13"), QStringLiteral("Vale Combustível")},
        {QStringLiteral("15"), QStringLiteral("Boleto Bancário")},
        {QStringLiteral("16"), QStringLiteral("Depósito Bancário")},
        {QStringLiteral("17"), QStringLiteral("PIX")},
        {QStringLiteral("18"), QStringLiteral("Transferência bancária")},
        {QStringLiteral("19"), QStringLiteral("Programa de fidelidade")},
        {QStringLiteral("90"), QStringLiteral("Sem pagamento")},
        {QStringLiteral("99"), QStringLiteral("Outros")},
    };
    if (!xPag.isEmpty()) return xPag;
    return nomes.value(tPag, tPag);
}

// Text for the freight modality field. Any code not listed (5 to 8, negatives) leaves the field
// blank.
QString ModalidadeFrete(int m)
{
    switch (m) {
    case 0:
        return QStringLiteral("0-Por conta do Remet");
    case 1:
        return QStringLiteral("1-Por conta do Dest");
    case 2:
        return QStringLiteral("2-Por conta de Terceiros");
    case 3:
        return QStringLiteral("3-Próprio por conta do Remet");
    case 4:
        return QStringLiteral("4-Próprio por conta do Dest");
    case 9:
        return QStringLiteral("9-Sem Frete");
    default:
        return QString();
    }
}

// The origin code followed by CST for RegimeNormal issuers, or by CSOSN for every other CRT,
// joined as one string in the CST column.
QString CstDoItem(TNFeCRT crt, const TNFeItem &i)
{
    return TextoCodigo(i.orig) + (crt == TNFeCRT::RegimeNormal ? TextoCodigo(i.CST) : TextoCodigo(i.CSOSN));
}

// ----- NF-e DANFE (A4)

struct TColuna {
    // Column heading as UTF-8 bytes; Itens converts it with QString::fromUtf8.
    const char *titulo;
    // Relative width. It is multiplied by escalaColunas to give millimetres.
    double largura;
    // Horizontal alignment of the cell text. Itens ORs it with AlignTop and word wrap.
    Qt::Alignment alinhar;
};

// The widths add up to 196. With the 7 mm margins of ConfigurarDanfe, w is 210 - 14 = 196, so the
// scale is 1.0 and the numbers are millimetres. The order must match the valores array in Itens,
// and index 1 must stay the description, because Desenhar measures row heights with it.
constexpr TColuna kColunas[] = {
    {"CÓDIGO", 13, Qt::AlignLeft},       {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 43, Qt::AlignLeft},
    {"NCM/SH", 13, Qt::AlignCenter},     {"CST", 7, Qt::AlignCenter},
    {"CFOP", 7, Qt::AlignCenter},        {"UN", 7, Qt::AlignCenter},
    {"QUANT.", 13, Qt::AlignRight},      {"VALOR UNIT.", 14, Qt::AlignRight},
    {"VALOR TOTAL", 14, Qt::AlignRight}, {"VALOR DESC.", 11, Qt::AlignRight},
    {"B.CÁLC ICMS", 12, Qt::AlignRight}, {"VALOR ICMS", 11, Qt::AlignRight},
    {"VALOR IPI", 10, Qt::AlignRight},   {"ALÍQ. ICMS", 8.5, Qt::AlignRight},
    {"ALÍQ. IPI", 12.5, Qt::AlignRight},
};

// Multi-page A4 DANFE. Desenhar computes every row height and the page split, then draws each page
// from top to bottom. The references t and d must outlive the object.
class TDanfeNFe
{
public:
    // margem is indexed top, bottom, left, right, the same order SetMargens fills. w is the usable
    // width and yMax the lowest printable y.
    TDanfeNFe(TPintor &t, const TNFeDocumento &d, double largura, double altura, const double *margem,
              int casasQtd, int casasUnit, bool cancelada)
        : t(t), d(d), larguraPagina(largura), alturaPagina(altura), x0(margem[2]), y0(margem[0]),
          w(largura - margem[2] - margem[3]), yMax(altura - margem[1]), casasQtd(casasQtd),
          casasUnit(casasUnit), cancelada(cancelada)
    {
        // Scales the column units to the usable width. With zero margins, w = 210 and 210 / 196 ≈
        // 1.071, so every column widens by about 7%.
        double soma = 0;
        for (const auto &c : kColunas)
            soma += c.largura;
        escalaColunas = w / soma;
    }

    // Pages are counted before drawing, because the header of every page prints "FOLHA n/total".
    void Desenhar(QPdfWriter &pdf)
    {
        // Row heights first, so the pages can be counted before anything is drawn.
        const double wDesc = kColunas[1].largura * escalaColunas - 1.2;
        // Cleared so that a second call on the same object does not stack heights onto the old
        // ones.
        alturas.clear();
        for (const TNFeItem &i : d.itens) {
            QString desc = i.xProd;
            if (!i.infAdProd.isEmpty()) desc += QLatin1Char('\n') + i.infAdProd;
            // Each row is at least 3.2 mm tall. The extra 0.8 mm covers the 0.6 mm side and 0.4 mm
            // top insets that Itens gives the text.
            alturas.append(std::max(3.2, t.Altura(desc, wDesc, 6) + 0.8));
        }
        // With 7 mm margins the first page's items start at 7 + 19 + 50 + 78.5 + 3.5 = 158 mm and
        // end at 290 - 32 = 258 mm, so limite is 258 - 158 - 3.5 = 96.5 mm. On the other pages the
        // items start at 7 + 50 + 3.5 = 60.5 mm, so limite is 290 - 60.5 - 3.5 = 226 mm.
        const double inicioItensPrimeira = y0 + alturaCanhoto + alturaCabecalho + alturaBlocosPrimeira + 3.5;
        const double fimItensPrimeira = yMax - alturaAdicionais;
        const double inicioItensDemais = y0 + alturaCabecalho + 3.5;
        // Half-open ranges: {3, 7} holds items 3 to 6.
        QList<QPair<int, int>> paginas; // [first item, last item + 1]
        int i = 0;
        double limite = fimItensPrimeira - inicioItensPrimeira - 3.5;
        // A do-while, so a note without items still produces one page with the stub, the header,
        // the blocks and an empty item table.
        do {
            const int primeiro = i;
            double usado = 0;
            // Greedy fill: rows are taken in order while their summed height fits the space left
            // on the current page.
            while (i < alturas.size() && usado + alturas[i] <= limite) {
                usado += alturas[i];
                ++i;
            }
            // A row that fits on no page goes alone onto its own page, so the loop always
            // advances. Itens then clips that row at the bottom of the table.
            if (i == primeiro && i < alturas.size()) // one description taller than a page: cut it
                ++i;
            paginas.append({primeiro, i});
            // The larger limit applies from the second page on, because only page 1 carries the
            // stub, the blocks and the additional data.
            limite = yMax - inicioItensDemais - 3.5;
        } while (i < alturas.size());

        // Drawing order per page: the stub (page 1 only), the header (every page), the blocks
        // (page 1 only), the items, the additional data pinned to the bottom of page 1, and the
        // stamps last so they lie over everything else.
        for (int pg = 0; pg < paginas.size(); ++pg) {
            if (pg > 0) pdf.newPage();
            double y = y0;
            if (pg == 0) {
                Canhoto(y);
                y += alturaCanhoto;
            }
            Cabecalho(y, pg + 1, static_cast<int>(paginas.size()));
            y += alturaCabecalho;
            if (pg == 0) {
                Blocos(y);
                y += alturaBlocosPrimeira;
            }
            // Page 1's table stops where the additional data begins. The other pages run down to
            // the bottom margin.
            const double fim = pg == 0 ? fimItensPrimeira : yMax;
            Itens(y, fim, paginas[pg].first, paginas[pg].second);
            if (pg == 0) Adicionais(fimItensPrimeira);
            Carimbos();
        }
    }

private:
    // The painter wrapper and the note are held by reference and never copied.
    TPintor &t;
    const TNFeDocumento &d;
    double larguraPagina, alturaPagina, x0, y0, w, yMax;
    int casasQtd, casasUnit;
    bool cancelada;
    // Millimetres per column unit, set in the constructor.
    double escalaColunas = 1;
    // Height of each item row by item index. Desenhar fills it and Itens reads it, so Desenhar
    // must run first.
    QList<double> alturas;
    // These heights drive the page split and must match what the drawing methods use. The stub's
    // cut line sits at 17.5 of its 19 mm. The header draws 36 + 7 + 7 = 50 mm. The blocks reach 78
    // of their 78.5 mm.
    static constexpr double alturaCanhoto = 19;
    static constexpr double alturaCabecalho = 50;
    static constexpr double alturaBlocosPrimeira = 78.5;
    static constexpr double alturaAdicionais = 32;

    // Receipt stub: the receipt text and two blank signature fields on the left, a 38 mm box with
    // the number and series on the right, and a dashed cut line below.
    void Canhoto(double y)
    {
        const double wNum = 38;
        t.Retangulo(x0, y, w - wNum, 8);
        t.Texto(
            x0 + 1, y, w - wNum - 2, 8,
            QStringLiteral("RECEBEMOS DE %1 OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA "
                           "INDICADA AO LADO. EMISSÃO: %2 VALOR TOTAL: R$ %3 DESTINATÁRIO: %4")
                .arg(d.emitente.xNome, d.ide.dhEmi.TextoData(), Valor(d.total.vNF), d.dest.xNome),
            5.5, false, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        t.Campo(x0, y + 8, 40, 8, QStringLiteral("DATA DE RECEBIMENTO"), QString());
        t.Campo(x0 + 40, y + 8, w - wNum - 40, 8, QStringLiteral("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"),
                QString());
        // The number box spans both 8 mm rows of the stub.
        t.Retangulo(x0 + w - wNum, y, wNum, 16);
        t.Texto(x0 + w - wNum, y + 1, wNum, 5, QStringLiteral("NF-e"), 10, true, Qt::AlignCenter);
        t.Texto(x0 + w - wNum, y + 6, wNum, 4, QStringLiteral("Nº ") + NumeroNota(d.ide.nNF), 8, true,
                Qt::AlignCenter);
        t.Texto(x0 + w - wNum, y + 10.5, wNum, 4,
                QStringLiteral("SÉRIE %1").arg(d.ide.serie, 3, 10, QLatin1Char('0')), 8, true,
                Qt::AlignCenter);
        // dashed cut line
        t.p.setPen(QPen(Qt::black, 0.2 * t.dpmm, Qt::DashLine));
        // Raw QPainter calls take device units, so millimetres are multiplied by t.dpmm.
        t.p.drawLine(QPointF(x0 * t.dpmm, (y + 17.5) * t.dpmm),
                     QPointF((x0 + w) * t.dpmm, (y + 17.5) * t.dpmm));
    }

    // Three columns: the issuer (78 mm), the DANFE title (32 mm) and the key, which takes the rest
    // (86 mm when w is 196). Below them come the nature/protocol row and the registration row, 7
    // mm each.
    void Cabecalho(double y, int pagina, int paginas)
    {
        const double wEmit = 78, wDanfe = 32, wChave = w - wEmit - wDanfe;
        const double h = 36;
        // issuer
        t.Retangulo(x0, y, wEmit, h);
        t.Texto(x0 + 1, y + 1, wEmit - 2, 3, QStringLiteral("IDENTIFICAÇÃO DO EMITENTE"), 5);
        // The name is given at most 10 mm. The address text gets whatever remains of the 36 mm
        // box.
        const double hNome = std::min(10.0, t.Altura(d.emitente.xNome, wEmit - 4, 9, true) + 0.5);
        t.Texto(x0 + 2, y + 4.5, wEmit - 4, hNome, d.emitente.xNome, 9, true,
                Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap);
        const TNFeEndereco &e = d.emitente.ender;
        QString end = EnderecoLinha(e) + QLatin1Char('\n') + e.xBairro + QStringLiteral(" - CEP ") +
                      CepFormatado(e.CEP) + QLatin1Char('\n') + e.xMun + QStringLiteral(" - ") + e.UF;
        // The phone line is added only when a phone is present.
        if (!e.fone.isEmpty()) end += QStringLiteral("\nFone: ") + e.fone;
        t.Texto(x0 + 2, y + 5 + hNome, wEmit - 4, h - 6 - hNome, end, 7, false,
                Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
        // DANFE title
        const double xd = x0 + wEmit;
        t.Retangulo(xd, y, wDanfe, h);
        t.Texto(xd, y + 1, wDanfe, 5, QStringLiteral("DANFE"), 12, true, Qt::AlignCenter);
        t.Texto(xd + 1, y + 6, wDanfe - 2, 7, QStringLiteral("DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA"),
                5.5, false, Qt::AlignCenter | Qt::TextWordWrap);
        t.Texto(xd + 2, y + 13.5, 18, 6, QStringLiteral("0 - ENTRADA\n1 - SAÍDA"), 6, false,
                Qt::AlignLeft | Qt::AlignVCenter);
        t.Retangulo(xd + wDanfe - 9, y + 14, 6, 5);
        // A negative tpNF leaves the entry/exit box empty.
        t.Texto(xd + wDanfe - 9, y + 14, 6, 5, d.ide.tpNF >= 0 ? QString::number(d.ide.tpNF) : QString(), 10,
                true, Qt::AlignCenter);
        t.Texto(xd, y + 20.5, wDanfe, 4, QStringLiteral("Nº ") + NumeroNota(d.ide.nNF), 8, true,
                Qt::AlignCenter);
        t.Texto(xd, y + 24.5, wDanfe, 4, QStringLiteral("SÉRIE %1").arg(d.ide.serie, 3, 10, QLatin1Char('0')),
                8, true, Qt::AlignCenter);
        t.Texto(xd, y + 29, wDanfe, 4, QStringLiteral("FOLHA %1/%2").arg(pagina).arg(paginas), 7, false,
                Qt::AlignCenter);
        // key and barcode
        const double xc = xd + wDanfe;
        t.Retangulo(xc, y, wChave, 14);
        // The access key is encoded as Latin-1 bytes into a Code 128 barcode, inset 4 mm on each
        // side.
        t.CodigoBarras(TSimbologia::Code128, d.Chave().toLatin1(), xc + 4, y + 1.5, wChave - 8, 11);
        t.Campo(xc, y + 14, wChave, 8, QStringLiteral("CHAVE DE ACESSO"), ChaveEmGrupos(d.Chave()),
                Qt::AlignCenter, 6.5, true);
        // Box for the authenticity text, filling the 14 mm left under the key field.
        t.Retangulo(xc, y + 22, wChave, h - 22);
        t.Texto(xc + 1, y + 22, wChave - 2, h - 22,
                QStringLiteral(
                    "Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal "
                    "ou no site da Sefaz Autorizadora"),
                7, false, Qt::AlignCenter | Qt::TextWordWrap);
        // nature of operation and protocol
        const double y2 = y + h;
        t.Campo(x0, y2, wEmit + wDanfe, 7, QStringLiteral("NATUREZA DA OPERAÇÃO"), d.ide.natOp);
        QString protocolo = d.prot.nProt;
        // Protocol shown as "number - receipt date/time" when a receipt date exists, otherwise the
        // number alone.
        if (!d.prot.dhRecbto.Vazia()) protocolo += QStringLiteral(" - ") + d.prot.dhRecbto.Texto();
        // Only the field title changes when the note is cancelled; the stamp is drawn by Carimbos.
        t.Campo(xc, y2, wChave, 7,
                cancelada ? QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO (NF-e CANCELADA)")
                          : QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO"),
                protocolo, Qt::AlignCenter);
        const double y3 = y2 + 7;
        // Three equal columns. The last takes w - 2 * tercio so that rounding never leaves a gap
        // at the right edge.
        const double tercio = w / 3;
        t.Campo(x0, y3, tercio, 7, QStringLiteral("INSCRIÇÃO ESTADUAL"), d.emitente.IE);
        t.Campo(x0 + tercio, y3, tercio, 7, QStringLiteral("INSCRIÇÃO ESTADUAL DO SUBST. TRIBUT."),
                d.emitente.IEST);
        t.Campo(x0 + 2 * tercio, y3, w - 2 * tercio, 7, QStringLiteral("CNPJ / CPF"),
                CnpjCpfFormatado(d.emitente.CNPJCPF));
    }

    // Recipient, payment, tax and carrier blocks at fixed millimetre offsets. In most rows only
    // the last field follows w, e.g. 196 - 166 = 30 mm. The offsets total 78 mm, within
    // alturaBlocosPrimeira.
    void Blocos(double y)
    {
        // recipient
        y += 0.5;
        t.Secao(x0, y, QStringLiteral("DESTINATÁRIO / REMETENTE"));
        y += 3;
        const TNFeEndereco &e = d.dest.ender;
        t.Campo(x0, y, 118, 7, QStringLiteral("NOME / RAZÃO SOCIAL"), d.dest.xNome);
        t.Campo(x0 + 118, y, 48, 7, QStringLiteral("CNPJ / CPF"), CnpjCpfFormatado(d.dest.CNPJCPF),
                Qt::AlignCenter);
        t.Campo(x0 + 166, y, w - 166, 7, QStringLiteral("DATA DA EMISSÃO"), d.ide.dhEmi.TextoData(),
                Qt::AlignCenter);
        y += 7;
        t.Campo(x0, y, 98, 7, QStringLiteral("ENDEREÇO"), EnderecoLinha(e));
        t.Campo(x0 + 98, y, 45, 7, QStringLiteral("BAIRRO / DISTRITO"), e.xBairro);
        t.Campo(x0 + 143, y, 23, 7, QStringLiteral("CEP"), CepFormatado(e.CEP), Qt::AlignCenter);
        t.Campo(x0 + 166, y, w - 166, 7, QStringLiteral("DATA DA SAÍDA/ENTRADA"), d.ide.dhSaiEnt.TextoData(),
                Qt::AlignCenter);
        y += 7;
        t.Campo(x0, y, 78, 7, QStringLiteral("MUNICÍPIO"), e.xMun);
        t.Campo(x0 + 78, y, 35, 7, QStringLiteral("FONE / FAX"), e.fone);
        t.Campo(x0 + 113, y, 10, 7, QStringLiteral("UF"), e.UF, Qt::AlignCenter);
        t.Campo(x0 + 123, y, 43, 7, QStringLiteral("INSCRIÇÃO ESTADUAL"), d.dest.IE);
        // Blank when there is no exit date. Otherwise the time part of the text, from character 11
        // on.
        t.Campo(x0 + 166, y, w - 166, 7, QStringLiteral("HORA DA SAÍDA/ENTRADA"),
                d.ide.dhSaiEnt.Vazia() ? QString() : d.ide.dhSaiEnt.Texto().mid(11), Qt::AlignCenter);
        y += 7.5;

        // invoice / payments
        t.Secao(x0, y, QStringLiteral("FATURA / DUPLICATAS"));
        y += 3;
        // Duplicates are listed when there are any. Only when there are none are the payments
        // shown instead.
        QStringList partes;
        for (const TNFeDuplicata &dup : d.cobr.dup)
            partes << QStringLiteral("Nº %1  Venc. %2  R$ %3")
                          .arg(dup.nDup, dup.dVenc.TextoData(), Valor(dup.vDup));
        if (partes.isEmpty())
            for (const TNFePagamento &pg : d.pag)
                partes
                    << QStringLiteral("%1: R$ %2").arg(DescricaoPagamento(pg.tPag, pg.xPag), Valor(pg.vPag));
        t.Retangulo(x0, y, w, 8);
        // All the entries share one 8 mm box, separated by five spaces.
        t.Texto(x0 + 1, y, w - 2, 8, partes.join(QStringLiteral("     ")), 6.5, false,
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        y += 8.5;

        // tax totals
        t.Secao(x0, y, QStringLiteral("CÁLCULO DO IMPOSTO"));
        y += 3;
        const auto &tt = d.total;
        // Two rows of six totals, in screen order. linha1[k] and linha2[k] share column k.
        const QList<QPair<QString, TDecimal4>> linha1{{QStringLiteral("BASE DE CÁLC. DO ICMS"), tt.vBC},
                                                      {QStringLiteral("VALOR DO ICMS"), tt.vICMS},
                                                      {QStringLiteral("BASE DE CÁLC. ICMS S.T."), tt.vBCST},
                                                      {QStringLiteral("VALOR DO ICMS SUBST."), tt.vST},
                                                      {QStringLiteral("VALOR DO FCP"), tt.vFCP},
                                                      {QStringLiteral("V. TOTAL PRODUTOS"), tt.vProd}};
        const QList<QPair<QString, TDecimal4>> linha2{
            {QStringLiteral("VALOR DO FRETE"), tt.vFrete}, {QStringLiteral("VALOR DO SEGURO"), tt.vSeg},
            {QStringLiteral("DESCONTO"), tt.vDesc},        {QStringLiteral("OUTRAS DESPESAS"), tt.vOutro},
            {QStringLiteral("VALOR TOTAL IPI"), tt.vIPI},  {QStringLiteral("V. TOTAL DA NOTA"), tt.vNF}};
        // Six equal columns, about 32.67 mm each when w is 196.
        const double wc = w / 6;
        for (int k = 0; k < 6; ++k) {
            t.Campo(x0 + k * wc, y, wc, 7, linha1[k].first, Valor(linha1[k].second), Qt::AlignRight);
            // Only the last field of row 2, the note total (k == 5), gets the extra arguments 7.5
            // and true.
            t.Campo(x0 + k * wc, y + 7, wc, 7, linha2[k].first, Valor(linha2[k].second), Qt::AlignRight, 7.5,
                    k == 5);
        }
        y += 14.5;

        // carrier and volumes
        t.Secao(x0, y, QStringLiteral("TRANSPORTADOR / VOLUMES TRANSPORTADOS"));
        y += 3;
        const auto &tr = d.transp;
        t.Campo(x0, y, 70, 7, QStringLiteral("NOME / RAZÃO SOCIAL"), tr.xNome);
        t.Campo(x0 + 70, y, 32, 7, QStringLiteral("FRETE POR CONTA"), ModalidadeFrete(tr.modFrete));
        t.Campo(x0 + 102, y, 20, 7, QStringLiteral("CÓDIGO ANTT"), tr.RNTC);
        t.Campo(x0 + 122, y, 20, 7, QStringLiteral("PLACA DO VEÍCULO"), tr.placa);
        t.Campo(x0 + 142, y, 9, 7, QStringLiteral("UF"), tr.placaUF, Qt::AlignCenter);
        t.Campo(x0 + 151, y, w - 151, 7, QStringLiteral("CNPJ / CPF"), CnpjCpfFormatado(tr.CNPJCPF));
        y += 7;
        t.Campo(x0, y, 90, 7, QStringLiteral("ENDEREÇO"), tr.xEnder);
        t.Campo(x0 + 90, y, 52, 7, QStringLiteral("MUNICÍPIO"), tr.xMun);
        t.Campo(x0 + 142, y, 9, 7, QStringLiteral("UF"), tr.UF, Qt::AlignCenter);
        t.Campo(x0 + 151, y, w - 151, 7, QStringLiteral("INSCRIÇÃO ESTADUAL"), tr.IE);
        y += 7;
        const double wv = w / 6;
        t.Campo(x0, y, wv, 7, QStringLiteral("QUANTIDADE"), tr.qVol, Qt::AlignRight);
        t.Campo(x0 + wv, y, wv, 7, QStringLiteral("ESPÉCIE"), tr.esp);
        t.Campo(x0 + 2 * wv, y, wv, 7, QStringLiteral("MARCA"), tr.marca);
        t.Campo(x0 + 3 * wv, y, wv, 7, QStringLiteral("NUMERAÇÃO"), tr.nVol);
        // Weights are printed with three decimals; money uses the default of Valor.
        t.Campo(x0 + 4 * wv, y, wv, 7, QStringLiteral("PESO BRUTO"), Valor(tr.pesoB, 3), Qt::AlignRight);
        t.Campo(x0 + 5 * wv, y, w - 5 * wv, 7, QStringLiteral("PESO LÍQUIDO"), Valor(tr.pesoL, 3),
                Qt::AlignRight);
    }

    // Draws the item table from y down to fim: section title, outer box, column headings and
    // dividers, then the rows primeiro to ultimo - 1.
    void Itens(double y, double fim, int primeiro, int ultimo)
    {
        y += 0.5;
        t.Secao(x0, y, QStringLiteral("DADOS DOS PRODUTOS / SERVIÇOS"));
        y += 3;
        const double hCab = 5;
        // The outer box always reaches fim, so a short page still shows a full-height table.
        t.Retangulo(x0, y, w, fim - y);
        double x = x0;
        for (const auto &c : kColunas) {
            const double wc = c.largura * escalaColunas;
            t.Texto(x + 0.3, y, wc - 0.6, hCab, QString::fromUtf8(c.titulo), 4.8, false,
                    Qt::AlignCenter | Qt::TextWordWrap);
            // The first column gets no divider, because the left side of the rectangle already
            // draws that line.
            if (x > x0) t.Linha(x, y, x, fim, 0.15);
            x += wc;
        }
        t.Linha(x0, y + hCab, x0 + w, y + hCab);
        y += hCab;
        for (int k = primeiro; k < ultimo; ++k) {
            const TNFeItem &i = d.itens[k];
            QString desc = i.xProd;
            if (!i.infAdProd.isEmpty()) desc += QLatin1Char('\n') + i.infAdProd;
            // Must hold exactly one entry per kColunas column (15), in the same order. The loop
            // below indexes both arrays with the same c.
            const QString valores[] = {
                i.cProd,
                desc,
                i.NCM,
                CstDoItem(d.emitente.CRT, i),
                i.CFOP,
                i.uCom,
                Valor(i.qCom, casasQtd),
                ValorDouble(i.vUnCom, casasUnit),
                Valor(i.vProd),
                Valor(i.vDesc),
                Valor(i.vBC),
                Valor(i.vICMS),
                Valor(i.vIPI),
                Valor(AliquotaIcms(d.emitente.CRT, i)),
                Valor(i.pIPI),
            };
            // Clips a row that is taller than the space left. This only happens to the single
            // oversized row that Desenhar placed alone.
            const double h = std::min(alturas[k], fim - y);
            x = x0;
            for (size_t c = 0; c < std::size(kColunas); ++c) {
                const double wc = kColunas[c].largura * escalaColunas;
                t.Texto(x + 0.6, y + 0.4, wc - 1.2, h - 0.4, valores[c], 6, false,
                        static_cast<int>(kColunas[c].alinhar) | Qt::AlignTop | Qt::TextWordWrap);
                x += wc;
            }
            y += h;
            // A light grey dotted line under each row.
            t.p.setPen(QPen(QColor(200, 200, 200), 0.1 * t.dpmm, Qt::DotLine));
            t.p.drawLine(QPointF(x0 * t.dpmm, y * t.dpmm), QPointF((x0 + w) * t.dpmm, y * t.dpmm));
        }
    }

    // Fills the space from y down to the bottom margin. The left 65% holds the complementary
    // information, and the right box is titled but left empty.
    void Adicionais(double y)
    {
        y += 0.5;
        t.Secao(x0, y, QStringLiteral("DADOS ADICIONAIS"));
        y += 3;
        const double h = yMax - y;
        const double wInf = w * 0.65;
        QString inf;
        // Tax-authority information comes first, on its own line, before infCpl.
        if (!d.infAdFisco.isEmpty()) inf += QStringLiteral("Inf. fisco: ") + d.infAdFisco + QLatin1Char('\n');
        inf += d.infCpl;
        t.Retangulo(x0, y, wInf, h);
        t.Texto(x0 + 0.8, y + 0.3, wInf - 1.6, 2.6, QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), 5);
        t.Texto(x0 + 0.8, y + 3, wInf - 1.6, h - 3.3, inf, 6, false,
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        t.Retangulo(x0 + wInf, y, w - wInf, h);
        t.Texto(x0 + wInf + 0.8, y + 0.3, w - wInf - 1.6, 2.6, QStringLiteral("RESERVADO AO FISCO"), 5);
    }

    // Both stamps can apply. The cancellation stamp is drawn second, so it lies on top.
    void Carimbos()
    {
        if (d.ide.tpAmb == 2)
            t.Carimbo(larguraPagina, alturaPagina, QStringLiteral("SEM VALOR FISCAL"),
                      QColor(150, 150, 150, 110), 48);
        if (cancelada)
            t.Carimbo(larguraPagina, alturaPagina, QStringLiteral("NF-e CANCELADA"), QColor(220, 0, 0, 140),
                      60);
    }
};

// ----- NFC-e DANFE (80 mm roll)

class TDanfeNFCe
{
public:
    // The page is always 80 mm wide. w is what the side margins leave, e.g. 80 - 2 - 2 = 76 mm, or
    // 80 - 6 - 5.1 = 68.9 mm with the ConfigurarDanfe margins.
    TDanfeNFCe(TPintor &t, const TNFeDocumento &d, const double *margem, int casasQtd, int casasUnit,
               bool cancelada)
        : t(t), d(d), x0(margem[2]), w(80 - margem[2] - margem[3]), y0(margem[0]), margemInf(margem[1]),
          casasQtd(casasQtd), casasUnit(casasUnit), cancelada(cancelada)
    {
    }

    // Draws (or only measures, with medir) and returns the height used, in mm.
    double Desenhar(bool medir)
    {
        // Stored in a member so Bloco, Par and Separador skip drawing too. Every step must advance
        // y by the same amount in both modes, or the measured page height will not fit the
        // drawing.
        m = medir;
        double y = y0;
        const TNFeEndereco &e = d.emitente.ender;
        y += Bloco(y, d.emitente.xNome, 8, true, Qt::AlignHCenter);
        y += Bloco(
            y, QStringLiteral("CNPJ: %1  IE: %2").arg(CnpjCpfFormatado(d.emitente.CNPJCPF), d.emitente.IE), 6,
            false, Qt::AlignHCenter);
        y += Bloco(y,
                   EnderecoLinha(e) + QStringLiteral(", ") + e.xBairro + QStringLiteral(", ") + e.xMun +
                       QStringLiteral(" - ") + e.UF,
                   6, false, Qt::AlignHCenter);
        y += Separador(y);
        y += Bloco(y, QStringLiteral("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"), 6.5, true,
                   Qt::AlignHCenter);
        // The homologation notice is printed as a text line, not as a stamp as on the A4 layout.
        if (d.ide.tpAmb == 2)
            y += Bloco(y, QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"), 6.5, true,
                       Qt::AlignHCenter);
        if (cancelada)
            y += Bloco(y, QStringLiteral("NFC-e CANCELADA"), 10, true, Qt::AlignHCenter, QColor(220, 0, 0));
        y += Separador(y);

        // items
        const double cq = 9, cu = 6, cv = 12, ct = 13; // qty, unit, unit value, total
        // The description takes what the four fixed columns leave: 76 - 9 - 6 - 12 - 13 = 36 mm.
        const double cd = w - cq - cu - cv - ct;
        if (!m) {
            t.Texto(x0, y, cd, 3, QStringLiteral("# CÓDIGO DESCRIÇÃO"), 5.5, true);
            t.Texto(x0 + cd, y, cq, 3, QStringLiteral("QTDE"), 5.5, true, Qt::AlignRight | Qt::AlignVCenter);
            t.Texto(x0 + cd + cq, y, cu, 3, QStringLiteral("UN"), 5.5, true, Qt::AlignCenter);
            t.Texto(x0 + cd + cq + cu, y, cv, 3, QStringLiteral("VL UNIT"), 5.5, true,
                    Qt::AlignRight | Qt::AlignVCenter);
            t.Texto(x0 + w - ct, y, ct, 3, QStringLiteral("VL TOTAL"), 5.5, true,
                    Qt::AlignRight | Qt::AlignVCenter);
        }
        y += 3.2;
        int n = 0;
        for (const TNFeItem &i : d.itens) {
            ++n;
            // Item line: a three-digit sequence, the code and the name, e.g. "001 <cProd>
            // <xProd>".
            const QString desc =
                QStringLiteral("%1 %2 %3").arg(n, 3, 10, QLatin1Char('0')).arg(i.cProd, i.xProd);
            // Only the description wraps, so it alone sets the row height, with a minimum of 3 mm.
            // The other cells are one 3 mm line at the top of the row.
            const double h = std::max(3.0, t.Altura(desc, cd - 0.5, 6) + 0.3);
            if (!m) {
                t.Texto(x0, y, cd - 0.5, h, desc, 6, false, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
                t.Texto(x0 + cd, y, cq, 3, Valor(i.qCom, casasQtd), 6, false, Qt::AlignRight | Qt::AlignTop);
                t.Texto(x0 + cd + cq, y, cu, 3, i.uCom, 6, false, Qt::AlignHCenter | Qt::AlignTop);
                t.Texto(x0 + cd + cq + cu, y, cv, 3, ValorDouble(i.vUnCom, casasUnit), 6, false,
                        Qt::AlignRight | Qt::AlignTop);
                t.Texto(x0 + w - ct, y, ct, 3, Valor(i.vProd), 6, false, Qt::AlignRight | Qt::AlignTop);
            }
            y += h;
        }
        y += Separador(y);

        // totals and payment
        const TDecimal4 acrescimos = d.total.vFrete + d.total.vSeg + d.total.vOutro;
        y += Par(y, QStringLiteral("QTD. TOTAL DE ITENS"), QString::number(d.itens.size()));
        y += Par(y, QStringLiteral("VALOR TOTAL R$"), Valor(d.total.vProd));
        if (!d.total.vDesc.Zero()) y += Par(y, QStringLiteral("Descontos R$"), Valor(d.total.vDesc));
        if (!acrescimos.Zero()) y += Par(y, QStringLiteral("Acréscimos R$"), Valor(acrescimos));
        y += Par(y, QStringLiteral("VALOR A PAGAR R$"), Valor(d.total.vNF), true);
        // Both texts are column titles, printed bold, heading the payment lines that follow.
        y += Par(y, QStringLiteral("FORMA DE PAGAMENTO"), QStringLiteral("VALOR PAGO R$"), true);
        for (const TNFePagamento &p : d.pag)
            y += Par(y, DescricaoPagamento(p.tPag, p.xPag), Valor(p.vPag));
        if (!d.vTroco.Zero()) y += Par(y, QStringLiteral("Troco R$"), Valor(d.vTroco));
        y += Separador(y);

        // consultation and key
        y += Bloco(y, QStringLiteral("Consulte pela Chave de Acesso em"), 6, true, Qt::AlignHCenter);
        y += Bloco(y, d.supl.urlChave, 6, false, Qt::AlignHCenter);
        y += Bloco(y, ChaveEmGrupos(d.Chave()), 6.5, false, Qt::AlignHCenter);
        y += Separador(y);
        // An 11-digit document is labelled CPF and any other length CNPJ.
        if (d.dest.CNPJCPF.isEmpty())
            y += Bloco(y, QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO"), 6.5, true, Qt::AlignHCenter);
        else
            y += Bloco(y,
                       QStringLiteral("CONSUMIDOR - %1 %2 %3")
                           .arg(d.dest.CNPJCPF.size() == 11 ? QStringLiteral("CPF") : QStringLiteral("CNPJ"),
                                CnpjCpfFormatado(d.dest.CNPJCPF), d.dest.xNome),
                       6.5, true, Qt::AlignHCenter);
        y += Separador(y);
        y += Bloco(y,
                   QStringLiteral("NFC-e nº %1  Série %2  %3")
                       .arg(d.ide.nNF, 9, 10, QLatin1Char('0'))
                       .arg(d.ide.serie, 3, 10, QLatin1Char('0'))
                       .arg(d.ide.dhEmi.Texto()),
                   6.5, true, Qt::AlignHCenter);
        // Both authorisation lines are printed only when a protocol number exists.
        if (!d.prot.nProt.isEmpty()) {
            y += Bloco(y, QStringLiteral("Protocolo de autorização: ") + d.prot.nProt, 6, false,
                       Qt::AlignHCenter);
            y += Bloco(y, QStringLiteral("Data de autorização: ") + d.prot.dhRecbto.Texto(), 6, false,
                       Qt::AlignHCenter);
        }

        // QR code
        if (!d.supl.qrCode.isEmpty()) {
            // The QR side is 36 mm, or w - 10 on narrower rolls, and is centred. It has 1.5 mm of
            // space above and below.
            const double lado = std::min(36.0, w - 10);
            y += 1.5;
            if (!m)
                t.CodigoBarras(TSimbologia::QRCode, d.supl.qrCode.toUtf8(), x0 + (w - lado) / 2, y, lado,
                               lado);
            y += lado + 1.5;
        }
        if (!d.infCpl.isEmpty()) {
            y += Separador(y);
            y += Bloco(y, d.infCpl, 6, false, Qt::AlignLeft);
        }
        // Includes the bottom margin, so the result can serve directly as the page height.
        return y + margemInf;
    }

private:
    TPintor &t;
    const TNFeDocumento &d;
    double x0, w, y0, margemInf;
    int casasQtd, casasUnit;
    bool cancelada;
    bool m = false;

    // A full-width wrapped text line. Empty text takes no space; otherwise the height is the
    // measured height plus 0.4 mm.
    double Bloco(double y, const QString &texto, double pt, bool negrito, Qt::Alignment alinhar,
                 const QColor &cor = Qt::black)
    {
        if (texto.isEmpty()) return 0;
        const double h = t.Altura(texto, w, pt, negrito) + 0.4;
        if (!m) {
            // The colour is set only on the pen, and it is black unless cor says otherwise.
            t.p.setPen(cor);
            t.p.setFont(t.Fonte(pt, negrito));
            t.p.drawText(t.R(x0, y, w, h), static_cast<int>(alinhar) | Qt::AlignTop | Qt::TextWordWrap,
                         texto);
        }
        return h;
    }

    // Label on the left 65%, value right-aligned on the right 35%, always one 3.2 mm row.
    double Par(double y, const QString &esq, const QString &dir, bool negrito = false)
    {
        if (!m) {
            t.Texto(x0, y, w * 0.65, 3.2, esq, 6.5, negrito);
            t.Texto(x0 + w * 0.65, y, w * 0.35, 3.2, dir, 6.5, negrito, Qt::AlignRight | Qt::AlignVCenter);
        }
        return 3.2;
    }

    // A dashed line in the middle of a 2 mm band.
    double Separador(double y)
    {
        if (!m) {
            t.p.setPen(QPen(Qt::black, 0.15 * t.dpmm, Qt::DashLine));
            t.p.drawLine(QPointF(x0 * t.dpmm, (y + 1) * t.dpmm),
                         QPointF((x0 + w) * t.dpmm, (y + 1) * t.dpmm));
        }
        return 2;
    }
};

} // namespace

void TDanfePdf::SetPastaPDF(const QString &pasta)
{
    // Surrounding whitespace is dropped, so a folder made only of spaces counts as not set.
    m_pasta = pasta.trimmed();
}

QString TDanfePdf::PastaPDF() const
{
    // An empty folder stays empty, so callers can tell that no folder was set.
    if (m_pasta.isEmpty()) return m_pasta;
    // Appends the native separator unless the path already ends with '/' or with it, e.g.
    // "C:\dados" -> "C:\dados\" on Windows.
    return m_pasta.endsWith(QLatin1Char('/')) || m_pasta.endsWith(QDir::separator())
               ? m_pasta
               : m_pasta + QDir::separator();
}

void TDanfePdf::SetMargens(double superior, double inferior, double esquerda, double direita)
{
    // Each margin is clamped to 0–30 mm, e.g. -2 -> 0 and 45 -> 30.
    m_margem[0] = std::clamp(superior, 0.0, 30.0);
    m_margem[1] = std::clamp(inferior, 0.0, 30.0);
    m_margem[2] = std::clamp(esquerda, 0.0, 30.0);
    m_margem[3] = std::clamp(direita, 0.0, 30.0);
    // Marks the margins as chosen, so the NFC-e path no longer replaces them with its 2 mm
    // default.
    m_margensDefinidas = true;
}

void TDanfePdf::SetCasasDecimais(int quantidade, int valorUnitario)
{
    // 0–4 decimals for quantities, 0–10 for unit values.
    m_casasQtd = std::clamp(quantidade, 0, 4);
    m_casasUnit = std::clamp(valorUnitario, 0, 10);
}

QString TDanfePdf::NomeArquivo(const TNFeDocumento &doc)
{
    return doc.ChaveDigitos() + QStringLiteral("-nfe.pdf");
}

bool TDanfePdf::ImprimirPDF(const TNFeDocumento &doc, QString *arquivo)
{
    // Cleared first, so Erro() after a successful call is empty.
    m_erro.clear();
    // Without key digits there is no file name, so nothing is written.
    if (doc.ChaveDigitos().isEmpty()) {
        m_erro = QStringLiteral("A NF-e não tem chave de acesso (infNFe/@Id); o DANFE não foi gerado.");
        return false;
    }
    // An explicit NFCe model, or Automatico with mod 65, gives the roll layout. Every other case
    // gives A4.
    const bool nfce = m_modelo == TModelo::NFCe || (m_modelo == TModelo::Automatico && doc.ide.mod == 65);
    // The current path is read when the call is made, not when the folder was set.
    const QString pasta = PastaPDF().isEmpty() ? QDir::currentPath() : PastaPDF();
    // The callback draws into the QPdfWriter that GravarPdf supplies, and GravarPdf's result is
    // returned as is.
    return GravarPdf(
        pasta, NomeArquivo(doc), QStringLiteral("DANFE ") + doc.Chave(), m_erro, arquivo,
        [&](QPdfWriter &pdf) {
            // Works on a local copy, so the NFC-e default below never changes the stored margins.
            double margem[4];
            std::copy(std::begin(m_margem), std::end(m_margem), margem);
            if (nfce) {
                if (!m_margensDefinidas) std::fill(std::begin(margem), std::end(margem), 2.0);
                // Measured on a scratch painter first: the roll page is as long as its content.
                double altura = 0;
                {
                    // Measuring pass: an 80 × 200 mm writer at 600 dpi draws into an in-memory
                    // buffer that is then discarded. With medir set it draws nothing, but TPintor
                    // still needs a painter for font metrics.
                    QByteArray nada;
                    QBuffer buf(&nada);
                    buf.open(QIODevice::WriteOnly);
                    QPdfWriter medidor(&buf);
                    medidor.setResolution(600);
                    medidor.setPageMargins(QMarginsF(0, 0, 0, 0));
                    medidor.setPageSize(QPageSize(QSizeF(80, 200), QPageSize::Millimeter));
                    // The inner scope destroys the painter before the scratch writer and its
                    // buffer, in reverse order of declaration.
                    QPainter pm(&medidor);
                    TPintor tm{pm, medidor.resolution() / 25.4};
                    altura = TDanfeNFCe(tm, doc, margem, m_casasQtd, m_casasUnit, m_cancelada).Desenhar(true);
                }
                // A receipt shorter than 60 mm still gets a 60 mm page, and the length is capped
                // at 5000 mm.
                altura = std::clamp(altura, 60.0, 5000.0);
                pdf.setPageSize(
                    QPageSize(QSizeF(80, altura), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
                QPainter p(&pdf);
                TPintor t{p, pdf.resolution() / 25.4};
                TDanfeNFCe(t, doc, margem, m_casasQtd, m_casasUnit, m_cancelada).Desenhar(false);
            } else {
                // A4 portrait; TDanfeNFe gets the matching 210 × 297 mm.
                pdf.setPageSize(QPageSize(QPageSize::A4));
                QPainter p(&pdf);
                TPintor t{p, pdf.resolution() / 25.4};
                TDanfeNFe(t, doc, 210, 297, margem, m_casasQtd, m_casasUnit, m_cancelada).Desenhar(pdf);
            }
        });
}

void ConfigurarDanfe(TDanfePdf &danfe, const TNFeDocumento &doc)
{
    // The standard setup: mod 65 gives the roll layout with 8/8/6/5.1 mm margins, and anything
    // else gives A4 with 7 mm on every side. Two decimals for quantity and unit value, the
    // cancellation flag from NFeCancelada, and the "pdf" folder under the current directory.
    const bool nfce = doc.ide.mod == 65;
    danfe.SetModelo(nfce ? TDanfePdf::TModelo::NFCe : TDanfePdf::TModelo::NFe);
    if (nfce)
        danfe.SetMargens(8, 8, 6, 5.1);
    else
        danfe.SetMargens(7, 7, 7, 7);
    danfe.SetCasasDecimais(2, 2);
    danfe.SetCancelada(NFeCancelada(doc));
    // Resolved against the current directory at setup time, not at print time.
    danfe.SetPastaPDF(QDir::current().filePath(QStringLiteral("pdf")));
}

TDanfeArquivo GerarDanfeArquivo(const QString &arquivo, const QString &pasta)
{
    TDanfeArquivo r;
    const TNFeLeitura l = CarregarNFe(arquivo);
    // A file that cannot be read returns at once with the reader's error message.
    if (!l.ok) {
        r.erro = l.erro;
        return r;
    }
    // A file read without errors that holds no NF-e is reported as SemNFe, not as an error.
    if (l.documentos.isEmpty()) {
        r.situacao = TDanfeArquivo::TSituacao::SemNFe;
        return r;
    }
    // Only the first document of the file is printed.
    const TNFeDocumento &doc = l.documentos.first();
    TDanfePdf danfe;
    ConfigurarDanfe(danfe, doc);
    // A non-empty pasta overrides the standard "pdf" folder.
    if (!pasta.isEmpty()) danfe.SetPastaPDF(pasta);
    if (danfe.ImprimirPDF(doc, &r.pdf)) {
        r.situacao = TDanfeArquivo::TSituacao::Gerado;
    } else {
        r.situacao = TDanfeArquivo::TSituacao::NaoGerado;
        r.erro = danfe.Erro();
        // On failure the path is cleared, so a non-empty pdf always means a file was written.
        r.pdf.clear();
    }
    return r;
}
