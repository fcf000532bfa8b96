#pragma once
// CT-e reading layer: the document model of a CT-e (model 57, layouts 3.00 and 4.00) and of a
// CT-e OS (model 67), the loader and the cancelled test.
//
//     TCTeLeitura l = CarregarCTe(caminho);           // every CTe / CTeOS of the file
//     if (!l.documentos.isEmpty()) {
//         const TCTeDocumento &ct = l.documentos.first();
//         if (CTeCancelado(ct)) ...
//         ct.Tomador();                                // the party that pays for the service
//     }
//
// Fields keep the names of their XML tags; dates, addresses and amounts use the NF-e types.
// Absent fields are empty texts, zero numbers and empty dates. Signatures are never checked.
#include "uNFe.h"
#include "uNFeCampos.h"

#include <QList>
#include <QString>

// A party of the transport (emit, rem, exped, receb, dest, the tomador): CNPJ or CPF and address.
struct TCTeParte {
    bool presente = false;
    QString CNPJCPF; // CNPJ, or CPF when there is no CNPJ
    QString IE, xNome, xFant, fone, email;
    TNFeEndereco ender; // enderEmit, enderReme, enderExped, enderReceb, enderDest or enderToma
};

// Who pays for the service: the code of ide/toma3/toma or ide/toma4/toma (toma03 / toma04 in
// older files) of a CT-e; the tomador group of the root of a CT-e OS.
enum class TCTeFormaTomador {
    Indefinido = -1,
    Remetente = 0,
    Expedidor = 1,
    Recebedor = 2,
    Destinatario = 3,
    Outros = 4, // toma4: the tomador's own identification and address
    TomadorOS,  // CT-e OS: the toma group of infCte
};

struct TCTeComponente {
    QString xNome;
    TDecimal4 vComp;
};

struct TCTeQuantidade {
    QString cUnid, tpMed; // cUnid: "00" m3, "01" kg, "02" ton, "03" unidade, "04" litros, "05" MMBTU
    TDecimal4 qCarga;
};

struct TCTeDocumento {
    QString Id;     // infCte/@Id: "CTe" + the 44-digit access key
    QString versao; // infCte/@versao
    struct {
        int cUF = 0, mod = 0, serie = 0, nCT = 0;
        int tpImp = 0, tpEmis = 0, tpAmb = 0;
        int tpCTe = -1;  // 0 normal, 1 complemento, 2 anulação, 3 substituto; -1 absent
        int tpServ = -1; // CT-e: 0 normal .. 4 multimodal; CT-e OS: 6 pessoas, 7 valores, 8 bagagem
        int indIEToma = 0;
        QString CFOP, natOp, modal; // modal as written ("01" rodoviário ... "06" multimodal)
        QString cMunEnv, xMunEnv, UFEnv, cMunIni, xMunIni, UFIni, cMunFim, xMunFim, UFFim;
        TNFeDataHora dhEmi;
    } ide;
    TCTeParte emitente; // emit (the word itself is a Qt keyword)
    QString emitenteCRT;
    TCTeParte rem, exped, receb, dest;
    TCTeFormaTomador formaTomador = TCTeFormaTomador::Indefinido;
    TCTeParte toma; // toma4 of a CT-e, toma of a CT-e OS (the other forms name a party above)
    struct {
        TDecimal4 vTPrest, vRec;
        QList<TCTeComponente> Comp;
    } vPrest;
    // imp/ICMS: the one group present, by its name. Its values are read into the common fields:
    // ICMS60's vBCSTRet, pICMSSTRet and vICMSSTRet into vBC, pICMS and vICMS; ICMSOutraUF's
    // pRedBCOutraUF, vBCOutraUF, pICMSOutraUF and vICMSOutraUF into pRedBC, vBC, pICMS and vICMS.
    struct {
        QString grupo; // "ICMS00", "ICMS20", "ICMS45", "ICMS60", "ICMS90", "ICMSOutraUF", "ICMSSN"
        QString CST;
        TDecimal4 pRedBC, vBC, pICMS, vICMS, vCred;
        int indSN = 0; // ICMSSN/indSN
        TDecimal4 vTotTrib;
        QString infAdFisco;
    } imp;
    struct {
        TDecimal4 vCarga;
        QString proPred, xOutCat;
        QList<TCTeQuantidade> infQ;
    } carga; // infCTeNorm/infCarga (CT-e)
    struct {
        QString xDescServ;
        TDecimal4 qCarga;
    } servico;             // infCTeNorm/infServico (CT-e OS)
    QStringList chavesNFe; // infCTeNorm/infDoc/infNFe/chave
    struct {
        QString versaoModal;         // infModal/@versaoModal
        QString RNTRC;               // rodo/RNTRC
        QString TAF, NroRegEstadual; // rodoOS
    } infModal;
    QString xObs; // compl/xObs
    struct {
        QString qrCodCTe; // infCTeSupl
    } supl;
    struct {
        int cStat = 0; // 0 when the file has no protocol
        QString xMotivo, verAplic, digVal, nProt, chCTe;
        TNFeDataHora dhRecbto;
    } prot; // protCTe/infProt
    // A cancellation event (procEventoCTe, tpEvento 110111) homologated and appended to the
    // cteProc / cteOSProc: valid by the rule of the NF-e (CancelamentoValido), its cStat, xMotivo
    // and dhRegEvento then replace those of prot, so CTeCancelado sees it.
    struct {
        bool presente = false;
        int cStatProtocolo = 0;
        QString nProt;
    } cancelamento;

    bool OS() const { return ide.mod == 67; }
    QString Chave() const;        // Id from its 4th character on
    QString ChaveDigitos() const; // the digits of Id only
    // The party that pays for the service, by formaTomador (an empty party when undefined).
    const TCTeParte &Tomador() const;
};

// Result of a load: as TNFeLeitura (ok false with erro when the file cannot be read or is not
// well-formed; a well-formed file without CT-e is ok with an empty list).
struct TCTeLeitura {
    bool ok = false;
    QString erro;
    QList<TCTeDocumento> documentos; // one per CTe / CTeOS element, in file order
    QStringList avisos;              // values that did not convert (read as zero / empty)
};

// Loads every CT-e and CT-e OS of a file (inside cteProc / cteOSProc or bare; any namespace or
// none), with the encodings and the size bound of CarregarNFe.
TCTeLeitura CarregarCTe(const QString &caminho);
TCTeLeitura CarregarCTeTexto(const char *dados, size_t tamanho);
inline TCTeLeitura CarregarCTeTexto(const QByteArray &dados)
{
    return CarregarCTeTexto(dados.constData(), static_cast<size_t>(dados.size()));
}

// The cancelled rule of the NF-e on the CT-e protocol: cStat 101, 135, 151 or 155.
bool CTeCancelado(const TCTeDocumento &doc);

// Texts of the codes, as the DACTE prints them.
QString TextoFormaTomador(TCTeFormaTomador forma); // "REMETENTE", "OUTROS"...
QString TextoModal(const QString &modal);          // "RODOVIÁRIO"...
QString TextoTipoCTe(int tpCTe);                   // "NORMAL"...
QString TextoTipoServico(int tpServ);              // "NORMAL", "TRANSPORTE DE PESSOAS"...

// The fields of a CT-e as (tag path, text form) pairs in a fixed order, in the text forms of
// CamposDocumento: "infCte/@Id", "ide/mod", ..., "rem/CNPJ", ..., "toma", ..., "vPrest/vTPrest",
// "imp/ICMS", ..., "protCTe/infProt/cStat". A party's document is under "CNPJ" whether a CNPJ
// or a CPF; "toma" is the tomador form (TextoFormaTomador) and "toma/..." the tomador itself.
TNFeCampos CamposCTe(const TCTeDocumento &doc);
