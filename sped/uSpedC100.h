#pragma once
// The NF-e and NFC-e a SPED file declares: the C100 registers of a SPED Fiscal (EFD ICMS/IPI) or
// SPED Contribuições (EFD-Contribuições) file, each with its line number and the establishment it
// belongs to, read with the merge's line reader (TArquivoSped: one pass, the file mapped into
// memory). Fields are read by their position in the layout, never guessed: a C100 line with fewer
// fields than the layout, or a field used here that does not convert, is listed as unreadable.
#include "uSpedUnificacao.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace Sped
{

enum class TLeiauteSped { Fiscal, Contribuicoes };

// "SPED Fiscal (EFD ICMS/IPI)" or "SPED Contribuições (EFD-Contribuições)".
QString NomeLeiaute(TLeiauteSped leiaute);

// Fields of C100 in both layouts, REG included.
constexpr int kCamposC100 = 29;

// A C100 of an NF-e (model 55) or NFC-e (model 65).
struct TRegistroC100 {
    qint64 linha = 0;        // line of the file, from 1
    QString estabelecimento; // CNPJ of the establishment: the C010 above it, else the 0000
    int indOper = -1;        // IND_OPER: 0 entry, 1 exit
    int indEmit = -1;        // IND_EMIT: 0 own issue, 1 third party
    QString codMod, codSit, serie, numero, chave;
    QDate dtDoc;            // DT_DOC; invalid when empty
    bool temValor = false;  // VL_DOC filled
    qint64 vlDocCentavos{}; // VL_DOC in cents

    // COD_SIT 02 or 03: a cancelled document.
    bool Cancelado() const;
    // COD_SIT 02 to 05: the layout leaves value and dates empty.
    bool SemValores() const;
};

struct TLinhaIlegivel {
    qint64 linha = 0;
    QString motivo;
};

struct TEscrituracaoC100 {
    TLeiauteSped leiaute = TLeiauteSped::Fiscal;
    QString cnpj, nome;             // register 0000
    QString dataInicial, dataFinal; // DDMMAAAA, as in the file
    // The file's establishments: the 0000 CNPJ and, in SPED Contribuições, every 0140 CNPJ.
    QStringList estabelecimentos;
    std::vector<TRegistroC100> registros; // in line order
    std::vector<TLinhaIlegivel> ilegiveis;
    qint64 linhas = 0; // register lines of the file

    QString Periodo() const; // "01/01/2024 a 31/01/2024"
};

// Reads the file. False, with a message that names the file, when it cannot be read, is empty, is
// not text, is not SPED, is a SPED of another layout (ECD, ECF, or a 0000 of neither layout) or
// looks cut (VerificarInteiro). Lines may end in CR LF, LF or a lone CR.
// C100 lines of other models (01, 1B, 04...) and voided numbers without a key (COD_SIT 05) carry
// no NF-e and are skipped. Every other C100 is a register or an unreadable line, never left out
// unseen: a line of another field count than the layout's, a code written in lower case or after
// blanks, a COD_MOD, IND_OPER, IND_EMIT or COD_SIT outside the layout, a key that is not 44 digits
// or whose check digit is wrong, or whose model, series or number differ from COD_MOD, SER and
// NUM_DOC.
bool LerEscrituracaoC100(const QString &caminho, TEscrituracaoC100 &escrituracao, QString *erro);
bool LerEscrituracaoC100(const TArquivoSped &arquivo, TEscrituracaoC100 &escrituracao, QString *erro);

} // namespace Sped
