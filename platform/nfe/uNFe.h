#pragma once
// NF-e reading layer: the document model of an NF-e / NFC-e (models 55 and 65), the loader, the
// number-voiding (inutilização) reader, the cancelled test and the text conversions and derived
// item values that every reader of a note applies.
//
// Typical use (each call works on values of its own: safe to run on any thread, one file per call):
//
//     TNFeLeitura l = CarregarNFe(caminho);          // every NF-e of the file, in file order
//     if (l.documentos.isEmpty()) {                   // no NF-e: maybe a voiding file
//         TInutilizacao inut = LerInutilizacao(caminho);
//         if (inut.resposta.cStat == 102) ...
//     } else {
//         const TNFeDocumento &nota = l.documentos.first();  // only the first one is used
//         if (NFeCancelada(nota)) ...
//         for (const TNFeItem &item : nota.itens)
//             SituacaoIcms(nota.emitente.CRT, item), AliquotaIcms(...), CreditoIcms(...);
//     }
//
// Fields keep the names of their XML tags. Amounts are TDecimal4 (exact, 4 decimals), except
// prod/vUnCom and prod/vUnTrib, which are double. Absent fields are empty texts, zero numbers,
// Vazio codes and empty dates. Signatures are never checked. The XML is read by TArvoreXml.
#include "uDecimal4.h"
#include "uNFeCodigos.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

// Date and time exactly as written in the file (the time-zone offset is ignored, never applied).
struct TNFeDataHora {
    int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;

    bool Vazia() const { return ano == 0; }
    QString Texto() const;           // "dd/mm/yyyy hh:mm:ss", "" when empty
    QString TextoData() const;       // "dd/mm/yyyy", "" when empty
    QDate Data() const;              // invalid when empty
    QDateTime ParaQDateTime() const; // local time, invalid when empty
    // Reads "yyyy-mm-dd", "yyyy-mm-ddThh:mm[:ss[.fff]]" with an optional offset ("-03:00", "Z").
    static bool Ler(std::string_view texto, TNFeDataHora &d);
    friend bool operator==(const TNFeDataHora &, const TNFeDataHora &) = default;
};

struct TNFeEndereco {
    QString xLgr, nro, xCpl, xBairro, cMun, xMun, UF, CEP, fone;
};

// A text of a document as UTF-8: where it lies in the document's texts (TNFeDocumento::Utf8).
struct TFatiaNFe {
    uint32_t ini = 0, n = 0;
};

struct TNFeItem {
    int nItem = 0;
    // prod. With TNFeConteudo::Campos the texts are not made QStrings (the fields stay empty):
    // the UTF-8 forms below, which both contents fill, are what the bulk readers use.
    QString cProd, cEAN, xProd, NCM, CEST, CFOP, uCom, uTrib, infAdProd;
    struct {
        TFatiaNFe cProd, cEAN, xProd, NCM, CFOP, uCom;
    } utf8;
    TDecimal4 qCom, vProd, vDesc, vFrete, vSeg, vOutro, qTrib;
    double vUnCom = 0.0;
    double vUnTrib = 0.0;
    int cProdANP = 0; // prod/comb/cProdANP, 0 without fuel group
    // imposto/ICMS (the one ICMS group of the item, whatever its name)
    TCodigoNFe<TNFeOrigem> orig;
    TCodigoNFe<TNFeCstIcms> CST;
    TCodigoNFe<TNFeCsosn> CSOSN;
    TDecimal4 vBC, pICMS, vICMS, vBCST, vICMSST, pCredSN;
    // imposto/IPI
    TDecimal4 pIPI, vIPI;
    // imposto/PIS and imposto/COFINS
    TCodigoNFe<TNFeCstPisCofins> cstPIS;
    TCodigoNFe<TNFeCstPisCofins> cstCOFINS;
};

struct TNFePagamento {
    QString tPag, xPag; // tPag as its code text ("01" money, "17" PIX...)
    TDecimal4 vPag;
};

struct TNFeDuplicata {
    QString nDup;
    TNFeDataHora dVenc;
    TDecimal4 vDup;
};

struct TNFeDocumento {
    QString Id;     // infNFe/@Id: "NFe" + the 44-digit access key
    QString versao; // infNFe/@versao
    struct {
        int cUF = 0, mod = 0, serie = 0, nNF = 0;
        int tpNF = -1; // 0 entry, 1 exit, -1 absent
        int tpAmb = 0; // 1 production, 2 homologation
        int tpEmis = 0;
        QString natOp;
        TNFeDataHora dhEmi;    // ide/dhEmi, or ide/dEmi in the layouts that carry it
        TNFeDataHora dhSaiEnt; // ide/dhSaiEnt or ide/dSaiEnt (+ hSaiEnt)
    } ide;
    struct {
        QString CNPJCPF; // emit/CNPJ, or emit/CPF when there is no CNPJ
        QString xNome, xFant, IE, IEST, IM;
        TNFeEndereco ender;
        TCodigoNFe<TNFeCRT> CRT;
    } emitente; // emit (the word itself is a Qt keyword)
    struct {
        QString CNPJCPF; // dest/CNPJ, dest/CPF, or dest/idEstrangeiro
        QString xNome, IE, email;
        TNFeEndereco ender;
    } dest;
    struct {
        TDecimal4 vBC, vICMS, vBCST, vST, vProd, vFrete, vSeg, vDesc, vII, vIPI, vPIS, vCOFINS, vOutro, vNF,
            vTotTrib, vFCP, vFCPST;
    } total; // total/ICMSTot
    struct {
        int modFrete = -1;
        QString CNPJCPF, xNome, IE, xEnder, xMun, UF;
        QString placa, placaUF, RNTC;
        QString qVol, esp, marca, nVol; // first vol
        TDecimal4 pesoL, pesoB;
    } transp;
    struct {
        QString nFat;
        TDecimal4 vOrig, vDesc, vLiq;
        QList<TNFeDuplicata> dup;
    } cobr;
    QList<TNFePagamento> pag; // pag/detPag (or the older pag groups themselves)
    TDecimal4 vTroco;
    QString infAdFisco, infCpl; // infAdic
    struct {
        QString qrCode, urlChave; // infNFeSupl of the NFC-e
    } supl;
    struct {
        int cStat = 0; // 0 when the file has no protocol
        QString xMotivo, verAplic, digVal, nProt, chNFe;
        TNFeDataHora dhRecbto;
    } prot; // protNFe/infProt
    // A cancellation event (tpEvento 110111 or 110112) homologated with cStat 135 or 155 and
    // appended to the nfeProc. When present its cStat, xMotivo and dhRegEvento replace those of
    // prot (the authorisation protocol still says 100 in such files), so NFeCancelada sees it.
    struct {
        bool presente = false;
        int cStatProtocolo = 0; // prot.cStat as written in protNFe before the replacement
        QString nProt;
    } cancelamento;
    QList<TNFeItem> itens; // det, in document order

    QString Chave() const;        // the access key: Id from its 4th character on
    QString ChaveDigitos() const; // the digits of Id only (the base of the PDF file names)

    // The UTF-8 texts of the items (TNFeItem::utf8), one buffer per document.
    std::string textos;
    std::string_view Utf8(TFatiaNFe f) const { return std::string_view(textos).substr(f.ini, f.n); }
    QString Texto(TFatiaNFe f) const
    {
        const std::string_view v = Utf8(f);
        return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
    }
};

// Number-voiding (inutilização) file: request (inutNFe/infInut) and response (retInutNFe/infInut).
struct TInutilizacao {
    struct {
        int tpAmb = 0, cUF = 0, ano = 0, mod = 0, serie = 0, nNFIni = 0, nNFFin = 0;
        QString Id, CNPJ, xJust;
    } pedido;
    struct {
        int tpAmb = 0, cStat = 0, cUF = 0, ano = 0, mod = 0, serie = 0, nNFIni = 0, nNFFin = 0;
        QString verAplic, xMotivo, CNPJ, nProt;
        TNFeDataHora dhRecbto;
    } resposta; // cStat stays 0 when the file has no retInutNFe/infInut
};

// A homologated cancellation event of a note (tpEvento 110111 or 110112 with cStat 135 or 155), as
// a procEventoNFe file or an envelope carries it. Whether it really cancels a note is for
// CancelamentoValido to say: the answer alone is easy to forge.
struct TNFeCancelamento {
    QString chave; // chNFe: the access key of the note cancelled
    int tpEvento = 0;
    int cStat = 0;
    int tpAmb = 0; // retEvento/infEvento/tpAmb; 0 when the request beside it says another one
    QString nProt;
    // CNPJ or CPF of the request (evento/infEvento) answered; empty for an answer without its
    // request
    QString autor;
    TNFeDataHora dhRegEvento;
};

// Result of a load. ok is false when the file cannot be read or is not well-formed XML
// (erro says why; the lists are then empty). A well-formed file that holds no NF-e is ok with an
// empty list. avisos lists values that did not convert (they read as zero / empty); codigosNovos
// the codes outside the known lists (a newer layout), which are read as written.
struct TNFeLeitura {
    bool ok = false;
    QString erro;
    QList<TNFeDocumento> documentos; // one per NFe element, in file order
    TInutilizacao inutilizacao;      // filled when the file is a voiding file
    bool temInutilizacao = false;    // an inutNFe or retInutNFe group was found
    // Every homologated cancellation event of the file outside a note, in file order: a
    // procEventoNFe file holds one; an envelope that also holds the note holds it as well (the
    // note then reads as cancelled too, see TNFeDocumento::cancelamento).
    QList<TNFeCancelamento> cancelamentos;
    // Event answers (retEvento) and requests (evento) of the file, of any kind: a file with
    // some and no document is an event file.
    int eventos = 0;
    QStringList avisos;
    QStringList codigosNovos;
};

enum class TNFeConteudo {
    Completo, // every field of the model (detail screen, DANFE)
    Campos    // only the fields of CamposDocumento / CamposItem (the analysis of many files):
              // addresses, xFant, email, CEST, uTrib, qTrib, infAdProd, transp, cobr, pag,
              // infAdic/infAdFisco and infNFeSupl stay empty
};

// Largest NF-e, event or voiding file read: far above any real document (a note with the
// 990 items the layout allows stays below 2 MB); a larger file is refused with a message.
constexpr qint64 kTamanhoMaximoNFe = qint64(64) << 20;

// Loads every NF-e of a file (any NFe element, inside nfeProc, enviNFe or bare; any namespace
// or none). UTF-8 with or without BOM, UTF-16 with BOM and ISO-8859-1 (declared) are read. Only
// a regular file of at most kTamanhoMaximoNFe bytes is read (ok false and erro say why not).
TNFeLeitura CarregarNFe(const QString &caminho, TNFeConteudo conteudo = TNFeConteudo::Completo);
TNFeLeitura CarregarNFeTexto(const char *dados, size_t tamanho,
                             TNFeConteudo conteudo = TNFeConteudo::Completo);
inline TNFeLeitura CarregarNFeTexto(const QByteArray &dados, TNFeConteudo conteudo = TNFeConteudo::Completo)
{
    return CarregarNFeTexto(dados.constData(), static_cast<size_t>(dados.size()), conteudo);
}

// Reads a voiding file (root procInutNFe, ProcInutNFe, or a bare inutNFe / retInutNFe).
// A file without those groups, or one that cannot be read, leaves every field at zero / empty.
TInutilizacao LerInutilizacao(const QString &caminho, QString *erro = nullptr);

// Owned list of documents with the load/clear/count operations callers expect of a
// component instance. Not shared between threads: one instance per file, print or screen.
class TNFeCarregador
{
public:
    void Limpar();
    bool CarregarArquivo(const QString &caminho); // clears first; false when unreadable
    int Quantidade() const { return static_cast<int>(m_leitura.documentos.size()); }
    const TNFeDocumento &Documento(int i) const { return m_leitura.documentos.at(i); }
    const QList<TNFeDocumento> &Documentos() const { return m_leitura.documentos; }
    const TNFeLeitura &Leitura() const { return m_leitura; }
    QString Erro() const { return m_leitura.erro; }

private:
    TNFeLeitura m_leitura;
};

// ----- cancelled test

// True exactly for cStat 101, 135, 151 and 155.
bool NFeStatusCancelada(int cStat);
bool NFeCancelada(const TNFeDocumento &doc);

// The one rule for a cancellation event, wherever it is found (in the note's envelope, in a file
// of its own, in the archive's events folder): homologated, with its protocol number, asked by
// the key's issuer (the CNPJ, or "000" and the CPF, in positions 7 to 20 of the key).
bool CancelamentoReconhecido(const TNFeCancelamento &c);
// ... and of the note's key and environment (ide/tpAmb): only then does it cancel the note.
bool CancelamentoValido(const TNFeCancelamento &c, const QString &chave, int tpAmb);
// Whether every event of a file is a recognised cancellation (false for a file without events).
bool EventosReconhecidos(const TNFeLeitura &l);

// ----- text forms

QString TextoInteiro(qint64 v); // plain decimal digits
// Money text: shortest decimal text with the decimal separator of the default QLocale
// ("1234,5", "10", "0" under pt-BR).
QString TextoMoeda(TDecimal4 v);
// vUnCom: rounded to 4 decimals (ties to even), then money text ("10,1235" from 10.12345678).
QString TextoMoeda(double v);

// ----- derived item values (crt is emit/CRT of the document)

// CRT "3": the item's ICMS CST code text; any other CRT: its CSOSN code text.
QString SituacaoIcms(TNFeCRT crt, const TNFeItem &item);
// CRT "3": pICMS; any other CRT: pCredSN.
TDecimal4 AliquotaIcms(TNFeCRT crt, const TNFeItem &item);

enum class TArredondamentoCredito {
    Armazenamento, // the analysis store: the share is rounded to 4 decimals (ties to even) first
    Tela           // the detail screen: the share is used as computed
};
// ICMS credit share, a text ending in "%": "0%" for a CRT other than "3". For CRT "3",
// vICMSST / (qCom x vUnTrib) x 100, truncated toward zero to 2 decimals, shortest form with the
// locale's separator ("33,33%", "9%").
QString CreditoIcms(TNFeCRT crt, const TNFeItem &item, TArredondamentoCredito modo);
// The share as a number (before the text form); 0 when qCom x vUnTrib is zero.
double CreditoIcmsValor(TNFeCRT crt, const TNFeItem &item, TArredondamentoCredito modo);
