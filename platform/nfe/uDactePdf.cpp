/*
 * Draws the DACTE, the printed form of a CT-e or CT-e OS, as one A4 PDF page. TDacte stacks blocks
 * from the top: each block method takes the top y in millimetres and returns the y just below what
 * it drew, and TPintor turns millimetres into device units through dpmm. TDactePdf::ImprimirPDF
 * checks the access key, picks the folder and hands a drawing callback to GravarPdf. The cancelled
 * flag is set on TDactePdf before printing, for example by ConfigurarDacte, and passed into TDacte
 * apart from the protocol test in Autorizado. GerarDocumentoAuxiliarArquivo tries the NF-e DANFE
 * first and turns to the CT-e only when the file holds no NF-e.
 */
#include "uDactePdf.h"

#include "uPintorPdf.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace
{

using namespace ImpressaoPdf;

// Pads the number with zeros to nine digits and groups them by three with dots, for example 12345
// becomes "000012345" and prints as "000.012.345".
QString NumeroCTe(int n)
{
    const QString s = QStringLiteral("%1").arg(n, 9, 10, QLatin1Char('0'));
    return s.left(3) + QLatin1Char('.') + s.mid(3, 3) + QLatin1Char('.') + s.mid(6, 3);
}

// Joins town and UF with " - " and falls back to whichever one is present; both empty give an
// empty text.
QString Municipio(const QString &xMun, const QString &UF)
{
    if (xMun.isEmpty()) return UF;
    return UF.isEmpty() ? xMun : xMun + QStringLiteral(" - ") + UF;
}

// Maps the unit code through toInt into the table, so "01" gives 1 and prints "KG". Text that is
// not numeric or falls outside 0..5 is printed as written, and an empty code stays empty.
QString UnidadeCarga(const QString &cUnid)
{
    static const char *const nomes[] = {"M3", "KG", "TON", "UNIDADE", "LITROS", "MMBTU"};
    bool ok = false;
    const int u = cUnid.toInt(&ok);
    return ok && u >= 0 && u <= 5 ? QString::fromLatin1(nomes[u]) : cUnid;
}

// The tax situation as printed: the CST and its meaning.
QString SituacaoTributaria(const TCTeDocumento &d)
{
    const QString &g = d.imp.grupo;
    if (g == QLatin1String("ICMS00")) return QStringLiteral("00 - TRIBUTAÇÃO NORMAL");
    if (g == QLatin1String("ICMS20")) return QStringLiteral("20 - COM REDUÇÃO DE BC");
    // ICMS45 covers more than one CST, so here the CST picks the text, and any CST other than 40
    // or 41 (for example 51) reads as deferred. A group not listed falls through to the bare CST.
    if (g == QLatin1String("ICMS45")) {
        if (d.imp.CST == QLatin1String("40")) return QStringLiteral("40 - ISENTO");
        if (d.imp.CST == QLatin1String("41")) return QStringLiteral("41 - NÃO TRIBUTADO");
        return d.imp.CST + QStringLiteral(" - DIFERIDO");
    }
    if (g == QLatin1String("ICMS60")) return QStringLiteral("60 - ICMS COBRADO POR SUBSTITUIÇÃO TRIBUTÁRIA");
    if (g == QLatin1String("ICMS90")) return QStringLiteral("90 - OUTROS");
    if (g == QLatin1String("ICMSOutraUF")) return QStringLiteral("90 - ICMS DEVIDO À UF DE ORIGEM");
    if (g == QLatin1String("ICMSSN")) return QStringLiteral("SIMPLES NACIONAL");
    return d.imp.CST;
}

// Authorised use: a protocol with its number that authorised the CT-e (100, or 150 out of time)
// or cancelled it afterwards; a rejection, a denial or no protocol at all prints without value.
bool Autorizado(const TCTeDocumento &d)
{
    // The protocol number is tested first, so a cancellation cStat without an nProt still counts
    // as not authorised.
    return !d.prot.nProt.isEmpty() && (d.prot.cStat == 100 || d.prot.cStat == 150 || CTeCancelado(d));
}

// Holds references to the painter and the document, so it must not outlive them; ImprimirPDF
// builds it as a temporary inside the drawing callback.
class TDacte
{
public:
    TDacte(TPintor &t, const TCTeDocumento &d, bool cancelado) : t(t), d(d), cancelado(cancelado) {}

    // The order matters because each block starts where the previous one ended. The receipt stub
    // and the originating documents are left out of a CT-e OS, Reservado fills whatever height is
    // left down to yMax, and Carimbos comes last so the stamps lie over the content.
    void Desenhar()
    {
        double y = y0;
        if (!d.OS()) y = Canhoto(y);
        y = Cabecalho(y);
        y = Prestacao(y);
        y = Partes(y);
        y = Carga(y);
        y = Componentes(y);
        y = Imposto(y);
        if (!d.OS()) y = Documentos(y);
        y = Observacoes(y);
        y = Modal(y);
        Reservado(y);
        Carimbos();
    }

private:
    TPintor &t;
    const TCTeDocumento &d;
    bool cancelado;
    // Page sizes in millimetres: A4 is 210 x 297, a 7 mm margin leaves a width of 196 (210 - 2 *
    // 7), and content ends at 290 (297 - 7).
    static constexpr double larguraPagina = 210, alturaPagina = 297;
    static constexpr double x0 = 7, y0 = 7, w = 196, yMax = 290;

    QString Titulo() const { return d.OS() ? QStringLiteral("CT-e OS") : QStringLiteral("CT-e"); }

    // Draws the receipt stub, 17 mm in all: a 5 mm declaration, a 9 mm row of five fields plus the
    // number box, and a dashed cut line at 15.5 mm. With wNum 34 each field is (196 - 34) / 5 =
    // 32.4 mm wide.
    double Canhoto(double y)
    {
        t.Retangulo(x0, y, w, 5);
        t.Texto(x0 + 1, y, w - 2, 5,
                QStringLiteral(
                    "DECLARO QUE RECEBI OS VOLUMES DESTE CONHECIMENTO EM PERFEITO ESTADO PELO QUE DOU POR "
                    "CUMPRIDO O PRESENTE CONTRATO DE TRANSPORTE"),
                5.5, false, Qt::AlignCenter);
        const double wNum = 34, h = 9;
        const double wCampo = (w - wNum) / 5;
        const char *const rotulos[] = {"NOME", "RG", "ASSINATURA / CARIMBO",
                                       "TÉRMINO DA PRESTAÇÃO - DATA/HORA", "INÍCIO DA PRESTAÇÃO - DATA/HORA"};
        for (int i = 0; i < 5; ++i)
            t.Campo(x0 + i * wCampo, y + 5, wCampo, h, QString::fromUtf8(rotulos[i]), QString());
        t.Retangulo(x0 + w - wNum, y + 5, wNum, h);
        t.Texto(x0 + w - wNum, y + 5.3, wNum, 4, QStringLiteral("CT-e Nº ") + NumeroCTe(d.ide.nCT), 7, true,
                Qt::AlignCenter);
        t.Texto(x0 + w - wNum, y + 9.3, wNum, 4, QStringLiteral("SÉRIE %1").arg(d.ide.serie), 7, true,
                Qt::AlignCenter);
        // Draws through the QPainter directly, so the pen width and the points are converted to
        // device units with dpmm by hand.
        t.p.setPen(QPen(Qt::black, 0.2 * t.dpmm, Qt::DashLine));
        t.p.drawLine(QPointF(x0 * t.dpmm, (y + 15.5) * t.dpmm),
                     QPointF((x0 + w) * t.dpmm, (y + 15.5) * t.dpmm));
        return y + 17;
    }

    // Draws the header: a 33 mm row (issuer, title and numbering, optional QR code) and then a 32
    // mm block (types, situation, barcode, key, protocol), 65 mm in all.
    double Cabecalho(double y)
    {
        const bool qr = !d.supl.qrCodCTe.isEmpty();
        // The middle column takes what the issuer box and the QR code leave: 196 - 80 - 34 = 82 mm
        // with a QR code, 116 mm without one.
        const double wEmit = 80, wQr = qr ? 34 : 0, wMeio = w - wEmit - wQr;
        const double h = 33;
        // issuer
        t.Retangulo(x0, y, wEmit, h);
        const TCTeParte &e = d.emitente;
        // The name height is the measured wrapped height plus 0.5, capped at 9 mm, so a long name
        // cannot push the address out of the box; the address then gets h - 3 - hNome.
        const double hNome = std::min(9.0, t.Altura(e.xNome, wEmit - 4, 9, true) + 0.5);
        t.Texto(x0 + 2, y + 1.5, wEmit - 4, hNome, e.xNome, 9, true,
                Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap);
        QString end = EnderecoLinha(e.ender) + QLatin1Char('\n') + e.ender.xBairro;
        if (!e.ender.CEP.isEmpty()) end += QStringLiteral(" - CEP ") + CepFormatado(e.ender.CEP);
        end += QLatin1Char('\n') + Municipio(e.ender.xMun, e.ender.UF);
        end += QStringLiteral("\nCNPJ/CPF: ") + CnpjCpfFormatado(e.CNPJCPF) + QStringLiteral("  IE: ") + e.IE;
        if (!e.fone.isEmpty()) end += QStringLiteral("\nFone: ") + e.fone;
        t.Texto(x0 + 2, y + 2 + hNome, wEmit - 4, h - 3 - hNome, end, 6.5, false,
                Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
        // title, modal and numbering
        const double xm = x0 + wEmit;
        t.Retangulo(xm, y, wMeio, 13);
        t.Texto(xm, y + 0.8, wMeio, 6, d.OS() ? QStringLiteral("DACTE OS") : QStringLiteral("DACTE"), 12,
                true, Qt::AlignCenter);
        t.Texto(xm + 1, y + 6.5, wMeio - 2, 6,
                d.OS() ? QStringLiteral("Documento Auxiliar do Conhecimento de Transporte Eletrônico para "
                                        "Outros Serviços")
                       : QStringLiteral("Documento Auxiliar do Conhecimento de Transporte Eletrônico"),
                6, false, Qt::AlignCenter | Qt::TextWordWrap);
        t.Campo(xm, y + 13, wMeio, 8, QStringLiteral("MODAL"), TextoModal(d.ide.modal), Qt::AlignCenter, 8,
                true);
        // The four fields take 12 + 11 + 22 + 8 = 53 mm, and the emission date takes the rest of
        // the middle column, for example 82 - 53 = 29 mm with a QR code.
        const double wc[] = {12, 11, 22, 8};
        const QString valores[] = {QString::number(d.ide.mod), QString::number(d.ide.serie),
                                   NumeroCTe(d.ide.nCT), QStringLiteral("1/1")};
        const char *const rotulos[] = {"MODELO", "SÉRIE", "NÚMERO", "FL"};
        double x = xm;
        for (int i = 0; i < 4; ++i) {
            t.Campo(x, y + 21, wc[i], 12, QString::fromUtf8(rotulos[i]), valores[i], Qt::AlignCenter, 7);
            x += wc[i];
        }
        t.Campo(x, y + 21, xm + wMeio - x, 12, QStringLiteral("DATA E HORA DE EMISSÃO"), d.ide.dhEmi.Texto(),
                Qt::AlignCenter, 7);
        if (qr) {
            const double xq = x0 + w - wQr;
            t.Retangulo(xq, y, wQr, h);
            const double lado = 30;
            // The 30 mm square is centred in the 34 mm column, leaving 2 mm on each side and 1.5
            // mm above and below in the 33 mm row.
            t.CodigoBarras(TSimbologia::QRCode, d.supl.qrCodCTe.toUtf8(), xq + (wQr - lado) / 2,
                           y + (h - lado) / 2, lado, lado);
        }
        y += h;

        // type of document and service | barcode, key and protocol
        const double wEsq = 86, wDir = w - wEsq;
        const double hBloco = 32;
        t.Campo(x0, y, wEsq / 2, 8, QStringLiteral("TIPO DO ") + Titulo(), TextoTipoCTe(d.ide.tpCTe),
                Qt::AlignCenter, 7);
        t.Campo(x0 + wEsq / 2, y, wEsq / 2, 8, QStringLiteral("TIPO DO SERVIÇO"),
                TextoTipoServico(d.ide.tpServ), Qt::AlignCenter, 7);
        t.Campo(x0, y + 8, wEsq / 2, 8, QStringLiteral("TOMADOR DO SERVIÇO"),
                TextoFormaTomador(d.formaTomador), Qt::AlignCenter, 7);
        t.Campo(x0 + wEsq / 2, y + 8, wEsq / 2, 8, QStringLiteral("INDICADOR DO TOMADOR"),
                d.ide.indIEToma == 1   ? QStringLiteral("CONTRIBUINTE")
                : d.ide.indIEToma == 2 ? QStringLiteral("ISENTO")
                : d.ide.indIEToma == 9 ? QStringLiteral("NÃO CONTRIBUINTE")
                                       : QString(),
                Qt::AlignCenter, 7);
        t.Retangulo(x0, y + 16, wEsq, hBloco - 16);
        t.Texto(x0 + 0.8, y + 16.3, wEsq - 1.6, 2.6, QStringLiteral("SITUAÇÃO DO DOCUMENTO"), 5);
        QString situacao;
        // The cancelled flag takes precedence over the protocol test, and the homologation note is
        // added whatever the situation is.
        if (cancelado)
            situacao = Titulo() + QStringLiteral(" CANCELADO");
        else if (!Autorizado(d))
            situacao = QStringLiteral("SEM AUTORIZAÇÃO DE USO");
        else
            situacao = QStringLiteral("AUTORIZADO");
        if (d.ide.tpAmb == 2) situacao += QStringLiteral("\nAMBIENTE DE HOMOLOGAÇÃO");
        t.Texto(x0 + 1, y + 19, wEsq - 2, hBloco - 19.5, situacao, 8, true,
                Qt::AlignCenter | Qt::TextWordWrap);

        const double xd = x0 + wEsq;
        t.Retangulo(xd, y, wDir, 13);
        t.Texto(xd + 0.8, y + 0.3, wDir - 1.6, 2.6, QStringLiteral("CONTROLE DO FISCO"), 5);
        // The Code128 barcode encodes only the digits of the key, the same text that ChaveEmGrupos
        // splits for reading below it.
        t.CodigoBarras(TSimbologia::Code128, d.ChaveDigitos().toLatin1(), xd + 4, y + 2.5, wDir - 8, 10);
        t.Campo(xd, y + 13, wDir, 7, QStringLiteral("CHAVE DE ACESSO"), ChaveEmGrupos(d.ChaveDigitos()),
                Qt::AlignCenter, 8, true);
        t.Retangulo(xd, y + 20, wDir, 5);
        t.Texto(xd + 1, y + 20, wDir - 2, 5,
                QStringLiteral(
                    "Consulta de autenticidade no portal nacional do CT-e, no site da Sefaz Autorizadora, "
                    "ou em http://www.cte.fazenda.gov.br/portal"),
                5, false, Qt::AlignCenter | Qt::TextWordWrap);
        QString protocolo;
        if (!d.prot.nProt.isEmpty()) {
            protocolo = d.prot.nProt;
            // When a cancellation was read, prot.dhRecbto holds the event's date, so the date is
            // left out here and the printed date cannot be mistaken for the authorisation's;
            // prot.nProt still prints. That date appears in the observations instead.
            const TNFeDataHora &dh = d.cancelamento.presente ? TNFeDataHora() : d.prot.dhRecbto;
            if (!dh.Vazia()) protocolo += QStringLiteral(" - ") + dh.Texto();
        }
        t.Campo(xd, y + 25, wDir, 7, QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO"), protocolo,
                Qt::AlignCenter, 7.5, true);
        return y + hBloco;
    }

    // Draws the CFOP line and the start and end towns, 15 mm in all.
    double Prestacao(double y)
    {
        t.Campo(x0, y, w, 7.5, QStringLiteral("CFOP - NATUREZA DA PRESTAÇÃO"),
                d.ide.CFOP + QStringLiteral(" - ") + d.ide.natOp);
        t.Campo(x0, y + 7.5, w / 2, 7.5, QStringLiteral("INÍCIO DA PRESTAÇÃO"),
                Municipio(d.ide.xMunIni, d.ide.UFIni));
        t.Campo(x0 + w / 2, y + 7.5, w / 2, 7.5, QStringLiteral("TÉRMINO DA PRESTAÇÃO"),
                Municipio(d.ide.xMunFim, d.ide.UFFim));
        return y + 15;
    }

    // A party's box: caption, name, address, town, document and phone.
    void Parte(double x, double y, double wp, double h, const QString &titulo, const TCTeParte &p)
    {
        // The caption is always drawn, so an absent party still leaves an empty captioned box.
        t.Retangulo(x, y, wp, h);
        t.Texto(x + 0.8, y + 0.3, wp - 1.6, 2.6, titulo, 5, true);
        if (!p.presente) return;
        // Five lines of 3 mm starting at y + 3 end at y + 18, inside the 19 mm boxes that Partes
        // uses.
        const double lin = 3;
        double yl = y + 3;
        const double wr = 17; // captions
        auto linha = [&](const QString &rotulo, const QString &valor) {
            t.Texto(x + 0.8, yl, wr, lin, rotulo, 5.5);
            t.Texto(x + 0.8 + wr, yl, wp - wr - 1.6, lin, valor, 6.5);
            yl += lin;
        };
        linha(QStringLiteral("NOME"), p.xNome);
        linha(QStringLiteral("ENDEREÇO"),
              EnderecoLinha(p.ender) +
                  (p.ender.xBairro.isEmpty() ? QString() : QStringLiteral(" - ") + p.ender.xBairro));
        linha(
            QStringLiteral("MUNICÍPIO"),
            Municipio(p.ender.xMun, p.ender.UF) +
                (p.ender.CEP.isEmpty() ? QString() : QStringLiteral("   CEP ") + CepFormatado(p.ender.CEP)));
        linha(QStringLiteral("CNPJ/CPF"), CnpjCpfFormatado(p.CNPJCPF) + QStringLiteral("   IE: ") + p.IE);
        linha(QStringLiteral("FONE"), p.fone);
    }

    // A CT-e gets two rows of two half-width parties and then the full-width tomador (57 mm); a
    // CT-e OS gets only the tomador (19 mm). When the tomador form is undefined, Tomador() gives
    // an empty party and the box stays blank.
    double Partes(double y)
    {
        const double h = 19;
        if (!d.OS()) {
            Parte(x0, y, w / 2, h, QStringLiteral("REMETENTE"), d.rem);
            Parte(x0 + w / 2, y, w / 2, h, QStringLiteral("DESTINATÁRIO"), d.dest);
            y += h;
            Parte(x0, y, w / 2, h, QStringLiteral("EXPEDIDOR"), d.exped);
            Parte(x0 + w / 2, y, w / 2, h, QStringLiteral("RECEBEDOR"), d.receb);
            y += h;
        }
        Parte(x0, y, w, h, QStringLiteral("TOMADOR DO SERVIÇO"), d.Tomador());
        return y + h;
    }

    // A CT-e OS prints the service description and its quantity in one 8 mm row. A CT-e prints the
    // product row (86 + 64 + 46 mm) and then five quantity slots of 39.2 mm; infQ entries past the
    // fifth are not printed, and unused slots keep the generic caption.
    double Carga(double y)
    {
        if (d.OS()) {
            t.Campo(x0, y, w * 0.75, 8, QStringLiteral("DESCRIÇÃO DO SERVIÇO PRESTADO"), d.servico.xDescServ);
            t.Campo(x0 + w * 0.75, y, w * 0.25, 8, QStringLiteral("QUANTIDADE"), Valor(d.servico.qCarga, 4),
                    Qt::AlignRight);
            return y + 8;
        }
        t.Campo(x0, y, 86, 8, QStringLiteral("PRODUTO PREDOMINANTE"), d.carga.proPred);
        t.Campo(x0 + 86, y, 64, 8, QStringLiteral("OUTRAS CARACTERÍSTICAS DA CARGA"), d.carga.xOutCat);
        t.Campo(x0 + 150, y, w - 150, 8, QStringLiteral("VALOR TOTAL DA CARGA"), Valor(d.carga.vCarga),
                Qt::AlignRight);
        y += 8;
        // quantities: up to five side by side
        const int n = 5;
        const double wq = w / n;
        for (int i = 0; i < n; ++i) {
            QString rotulo = QStringLiteral("TP MED./UN."), valor;
            if (i < d.carga.infQ.size()) {
                const TCTeQuantidade &q = d.carga.infQ[i];
                rotulo = q.tpMed + QStringLiteral(" / ") + UnidadeCarga(q.cUnid);
                valor = Valor(q.qCarga, 4);
            }
            t.Campo(x0 + i * wq, y, wq, 8, rotulo, valor, Qt::AlignRight);
        }
        return y + 8;
    }

    double Componentes(double y)
    {
        t.Retangulo(x0, y, w, 4);
        t.Texto(x0, y, w, 4, QStringLiteral("COMPONENTES DO VALOR DA PRESTAÇÃO DO SERVIÇO"), 6, true,
                Qt::AlignCenter);
        y += 4;
        const double wTot = 46, wGrade = w - wTot;
        const int colunas = 3;
        // Rows are the component count divided by three, rounded up and clamped to 3..5. Seven
        // components give (7 + 2) / 3 = 3 rows and fourteen give 5; sixteen would need 6 and are
        // clamped to 5, so at most fifteen components print.
        const int linhas = std::clamp(int((d.vPrest.Comp.size() + colunas - 1) / colunas), 3, 5);
        const double lin = 3.2, h = 3.5 + linhas * lin;
        const double wc = wGrade / colunas;
        for (int c = 0; c < colunas; ++c) {
            const double x = x0 + c * wc;
            t.Retangulo(x, y, wc, h);
            t.Texto(x + 0.8, y + 0.3, wc * 0.6, 3, QStringLiteral("NOME"), 5);
            t.Texto(x + wc * 0.6, y + 0.3, wc * 0.4 - 0.8, 3, QStringLiteral("VALOR"), 5, false,
                    Qt::AlignRight | Qt::AlignVCenter);
            for (int l = 0; l < linhas; ++l) {
                // Fills column by column: with 3 rows, component 4 lands in column 1, row 1.
                const int i = c * linhas + l;
                if (i >= d.vPrest.Comp.size()) break;
                const TCTeComponente &k = d.vPrest.Comp[i];
                t.Texto(x + 0.8, y + 3.5 + l * lin, wc * 0.6, lin, k.xNome, 6);
                t.Texto(x + wc * 0.6, y + 3.5 + l * lin, wc * 0.4 - 0.8, lin, Valor(k.vComp), 6, false,
                        Qt::AlignRight | Qt::AlignVCenter);
            }
        }
        // The totals column is split in two halves of the grid height, for example 13.1 / 2 mm
        // with three rows (3.5 + 3 * 3.2).
        t.Campo(x0 + wGrade, y, wTot, h / 2, QStringLiteral("VALOR TOTAL DO SERVIÇO"),
                Valor(d.vPrest.vTPrest), Qt::AlignRight, 8, true);
        t.Campo(x0 + wGrade, y + h / 2, wTot, h / 2, QStringLiteral("VALOR A RECEBER"), Valor(d.vPrest.vRec),
                Qt::AlignRight, 8, true);
        return y + h;
    }

    double Imposto(double y)
    {
        t.Retangulo(x0, y, w, 4);
        t.Texto(x0, y, w, 4, QStringLiteral("INFORMAÇÕES RELATIVAS AO IMPOSTO"), 6, true, Qt::AlignCenter);
        y += 4;
        // For ICMS60 the loader puts the retained ST value in vICMS, so it is shown under ICMS ST
        // and VALOR ICMS shows zero; every other group shows vICMS and a zero ST.
        const bool st = d.imp.grupo == QLatin1String("ICMS60");
        // Five value columns share what the situation leaves: (196 - 66) / 5 = 26 mm each.
        const double wSit = 66, wc = (w - wSit) / 5;
        t.Campo(x0, y, wSit, 8, QStringLiteral("SITUAÇÃO TRIBUTÁRIA"), SituacaoTributaria(d), Qt::AlignLeft,
                6.5);
        const QString rotulos[] = {QStringLiteral("BASE DE CÁLCULO"), QStringLiteral("ALÍQ ICMS"),
                                   QStringLiteral("VALOR ICMS"), QStringLiteral("% RED. BC ICMS"),
                                   QStringLiteral("ICMS ST")};
        const QString valores[] = {Valor(d.imp.vBC), Valor(d.imp.pICMS),
                                   st ? Valor(TDecimal4()) : Valor(d.imp.vICMS), Valor(d.imp.pRedBC),
                                   st ? Valor(d.imp.vICMS) : Valor(TDecimal4())};
        for (int i = 0; i < 5; ++i)
            t.Campo(x0 + wSit + i * wc, y, wc, 8, rotulos[i], valores[i], Qt::AlignRight);
        return y + 8;
    }

    double Documentos(double y)
    {
        t.Retangulo(x0, y, w, 4);
        t.Texto(x0, y, w, 4, QStringLiteral("DOCUMENTOS ORIGINÁRIOS"), 6, true, Qt::AlignCenter);
        y += 4;
        const int linhas = 4; // two columns of four keys
        const double lin = 3, h = 3.3 + linhas * lin;
        const double wc = w / 2;
        // Eight slots, two columns of four, filled column by column.
        const qsizetype cabem = 2 * linhas;
        for (int c = 0; c < 2; ++c) {
            const double x = x0 + c * wc;
            t.Retangulo(x, y, wc, h);
            t.Texto(x + 0.8, y + 0.3, 10, 3, QStringLiteral("TIPO DOC"), 5);
            t.Texto(x + 11, y + 0.3, 68, 3, QStringLiteral("CHAVE DE ACESSO"), 5);
            t.Texto(x + 79, y + 0.3, wc - 79.8, 3, QStringLiteral("SÉRIE/NRO. DOC."), 5);
            for (int l = 0; l < linhas; ++l) {
                const qsizetype i = c * linhas + l;
                if (i >= d.chavesNFe.size()) break;
                const QString &k = d.chavesNFe[i];
                const double yl = y + 3.3 + l * lin;
                // With more keys than slots, the last slot counts the rest: eleven keys print keys
                // 0 to 6, and slot 7 reads "... e mais 4 documentos" (11 - 8 + 1).
                if (i == cabem - 1 && d.chavesNFe.size() > cabem) {
                    t.Texto(x + 0.8, yl, wc - 1.6, lin,
                            QStringLiteral("... e mais %1 documentos").arg(d.chavesNFe.size() - cabem + 1),
                            6);
                    break;
                }
                t.Texto(x + 0.8, yl, 10, lin, QStringLiteral("NF-e"), 6);
                t.Texto(x + 11, yl, 68, lin, ChaveEmGrupos(k), 6);
                // Series and number come from positions 22 to 24 and 25 to 33 of a 44-digit key;
                // toInt drops the leading zeros. Keys of any other length print without them.
                if (k.size() == 44)
                    t.Texto(x + 79, yl, wc - 79.8, lin,
                            QStringLiteral("%1/%2").arg(k.mid(22, 3).toInt()).arg(k.mid(25, 9).toInt()), 6);
            }
        }
        return y + h;
    }

    double Observacoes(double y)
    {
        // Joins xObs, infAdFisco and the cancellation line, with a line break only between
        // non-empty parts. The cancellation date is prot.dhRecbto, which the loader replaced with
        // the event's dhRegEvento.
        QString obs = d.xObs;
        if (!d.imp.infAdFisco.isEmpty())
            obs += (obs.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("Inf. fisco: ") +
                   d.imp.infAdFisco;
        if (d.cancelamento.presente)
            obs += (obs.isEmpty() ? QString() : QStringLiteral("\n")) +
                   QStringLiteral("Cancelamento homologado: protocolo %1 em %2")
                       .arg(d.cancelamento.nProt, d.prot.dhRecbto.Texto());
        const double h = 14;
        t.Retangulo(x0, y, w, h);
        t.Texto(x0 + 0.8, y + 0.3, w - 1.6, 2.6, QStringLiteral("OBSERVAÇÕES"), 5, true);
        t.Texto(x0 + 0.8, y + 3, w - 1.6, h - 3.3, obs, 6, false,
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        return y + h;
    }

    double Modal(double y)
    {
        // Only the road modal "01" gets this block; for any other modal no height is used.
        if (d.ide.modal != QLatin1String("01")) return y;
        t.Retangulo(x0, y, w, 4);
        t.Texto(x0, y, w, 4, QStringLiteral("DADOS ESPECÍFICOS DO MODAL RODOVIÁRIO"), 6, true,
                Qt::AlignCenter);
        y += 4;
        // A CT-e OS prints the chartering authorisation and the state registration; a CT-e prints
        // the RNTRC and the legislation statement.
        if (d.OS()) {
            t.Campo(x0, y, w / 2, 8, QStringLiteral("TERMO DE AUTORIZAÇÃO DE FRETAMENTO"), d.infModal.TAF);
            t.Campo(x0 + w / 2, y, w / 2, 8, QStringLiteral("Nº DE REGISTRO ESTADUAL"),
                    d.infModal.NroRegEstadual);
        } else {
            t.Campo(x0, y, w / 2, 8, QStringLiteral("RNTRC DA EMPRESA"), d.infModal.RNTRC);
            t.Campo(x0 + w / 2, y, w / 2, 8,
                    QStringLiteral("ESTE CONHECIMENTO DE TRANSPORTE ATENDE À LEGISLAÇÃO"),
                    QStringLiteral("DE TRANSPORTE RODOVIÁRIO EM VIGOR"), Qt::AlignLeft, 6);
        }
        return y + 8;
    }

    void Reservado(double y)
    {
        // Fills the space from y down to yMax only when at least 4 mm are left, split 60 / 40
        // between the issuer's and the fiscal areas.
        if (y >= yMax - 4) return;
        const double h = yMax - y;
        t.Retangulo(x0, y, w * 0.6, h);
        t.Texto(x0 + 0.8, y + 0.3, w * 0.6 - 1.6, 2.6,
                QStringLiteral("USO EXCLUSIVO DO EMISSOR DO ") + Titulo(), 5);
        t.Retangulo(x0 + w * 0.6, y, w * 0.4, h);
        t.Texto(x0 + w * 0.6 + 0.8, y + 0.3, w * 0.4 - 1.6, 2.6, QStringLiteral("RESERVADO AO FISCO"), 5);
    }

    void Carimbos()
    {
        // The two stamps are independent, so a cancelled document issued in homologation gets
        // both. A stamp is sized on the whole page, not on the content area.
        if (!Autorizado(d) || d.ide.tpAmb == 2)
            t.Carimbo(larguraPagina, alturaPagina, QStringLiteral("SEM VALOR FISCAL"),
                      QColor(150, 150, 150, 110), 48);
        if (cancelado)
            t.Carimbo(larguraPagina, alturaPagina, QStringLiteral("CANCELADO"), QColor(220, 0, 0, 140), 72);
    }
};

} // namespace

void TDactePdf::SetPastaPDF(const QString &pasta)
{
    // Stored trimmed; PastaPDF adds the separator when the path is read.
    m_pasta = pasta.trimmed();
}

QString TDactePdf::PastaPDF() const
{
    // An empty folder stays empty, so ImprimirPDF can fall back to the current directory;
    // otherwise a separator is added unless the path already ends with '/' or the native
    // separator.
    if (m_pasta.isEmpty()) return m_pasta;
    return m_pasta.endsWith(QLatin1Char('/')) || m_pasta.endsWith(QDir::separator())
               ? m_pasta
               : m_pasta + QDir::separator();
}

QString TDactePdf::NomeArquivo(const TCTeDocumento &doc)
{
    // The file is named by the key digits, for example the 44 digits followed by "-cte.pdf".
    return doc.ChaveDigitos() + QStringLiteral("-cte.pdf");
}

bool TDactePdf::ImprimirPDF(const TCTeDocumento &doc, QString *arquivo)
{
    // The error is cleared first, so Erro() reflects only this call.
    m_erro.clear();
    // Without a key there would be neither a file name nor a barcode, so nothing is written.
    if (doc.ChaveDigitos().isEmpty()) {
        m_erro = QStringLiteral("O CT-e não tem chave de acesso (infCte/@Id); o DACTE não foi gerado.");
        return false;
    }
    const QString pasta = PastaPDF().isEmpty() ? QDir::currentPath() : PastaPDF();
    return GravarPdf(pasta, NomeArquivo(doc), QStringLiteral("DACTE ") + doc.Chave(), m_erro, arquivo,
                     [&](QPdfWriter &pdf) {
                         pdf.setPageSize(QPageSize(QPageSize::A4));
                         QPainter p(&pdf);
                         // dpmm is dots per millimetre: the writer's resolution in dots per inch
                         // divided by 25.4.
                         TPintor t{p, pdf.resolution() / 25.4};
                         TDacte(t, doc, m_cancelado).Desenhar();
                     });
}

// The cancelled flag comes from the protocol test, and the folder defaults to "pdf" under the
// current directory.
void ConfigurarDacte(TDactePdf &dacte, const TCTeDocumento &doc)
{
    dacte.SetCancelado(CTeCancelado(doc));
    dacte.SetPastaPDF(QDir::current().filePath(QStringLiteral("pdf")));
}

TDanfeArquivo GerarDocumentoAuxiliarArquivo(const QString &arquivo, const QString &pasta)
{
    TDanfeArquivo r = GerarDanfeArquivo(arquivo, pasta);
    // Any result other than "no NF-e" (generated, or failed on an NF-e) is returned as it is.
    if (r.situacao != TDanfeArquivo::TSituacao::SemNFe) return r;
    const TCTeLeitura l = CarregarCTe(arquivo);
    if (!l.ok || l.documentos.isEmpty()) return r; // read a moment ago: no CT-e either
    // Only the first CT-e of the file is printed.
    const TCTeDocumento &doc = l.documentos.first();
    TDactePdf dacte;
    ConfigurarDacte(dacte, doc);
    // A non-empty folder given by the caller replaces the default that ConfigurarDacte set.
    if (!pasta.isEmpty()) dacte.SetPastaPDF(pasta);
    if (dacte.ImprimirPDF(doc, &r.pdf)) {
        r.situacao = TDanfeArquivo::TSituacao::Gerado;
    } else {
        // On failure the path is cleared and the printer's error is passed on, so a caller never
        // sees a path of a file that was not written.
        r.situacao = TDanfeArquivo::TSituacao::NaoGerado;
        r.erro = dacte.Erro();
        r.pdf.clear();
    }
    return r;
}
