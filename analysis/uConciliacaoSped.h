#pragma once
// TConciliacaoSped: the NF-e and NFC-e of a folder against the C100 registers of a SPED Fiscal or
// SPED Contribuições file, matched by access key. No screen here: the screen and `zuvo conciliar`
// both drive it.
//
// The notes compared are those whose issuer or recipient is one of the file's establishments (the
// 0000 CNPJ, and every 0140 CNPJ in SPED Contribuições); every NF-e of a file counts (a batch,
// enviNFe, holds several). A note is cancelled when its own file says so or when a cancellation
// event that passes CancelamentoValido is in the folder or in the archive's events folder of the
// same month (TAnalise::ArquivosDeEventos, as the analysis reads it). The differences, each
// reported once per note (or per C100 line) and kind:
//   ausente_no_sped  a compared note without a C100
//   ausente_no_xml   a C100 whose key no note of the folder has
//   valor            VL_DOC differs from vNF
//   data             DT_DOC differs from the issue date
//   operacao         IND_OPER differs from the note's direction for the establishment: tpNF for
//                    its own note, entry for a note it received
//   situacao         COD_SIT against the note: 02/03 for a cancelled note, 04 for a denied one,
//                    neither (nor 05) for an authorised one
//   duplicada        a C100 whose key an earlier C100 of the file already declared (under the same
//                    establishment or another); that line is compared no further
// The empty dates the layout asks for a cancelled, denied or voided document (COD_SIT 02 to 05)
// are no difference; its empty value neither, unless it hides the value of an authorised note
// declared denied or voided (COD_SIT 04 or 05). Files of the folder that take no part (not an
// NF-e, unreadable, a second file of a note, a note of other companies, an event of a note not in
// the folder, an event that is not a recognised cancellation, a name that is not UTF-8) and
// unreadable C100 lines are listed apart.
//
// The folder is listed as the analysis lists it (*.xml, sub-folders not searched); files are read
// in parallel reader threads while the SPED file is read on the calling thread.
#include "uDecimal4.h"

#include "sped/uSpedC100.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

enum class TTipoDiferencaSped { AusenteNoSped, AusenteNoXml, Valor, Data, Operacao, Situacao, Duplicada };
constexpr int kTiposDiferencaSped = 7;

// "ausente_no_sped", "ausente_no_xml", "valor", "data", "operacao", "situacao", "duplicada".
QString CodigoDiferencaSped(TTipoDiferencaSped tipo);
// "Ausente no SPED", "Ausente nos XML", "Valor", "Data", "Operação", "Situação", "Duplicada".
QString DescricaoDiferencaSped(TTipoDiferencaSped tipo);

struct TDiferencaSped {
    TTipoDiferencaSped tipo = TTipoDiferencaSped::AusenteNoSped;
    QString chave;
    QString arquivo;                              // the note's XML file; empty without one
    qint64 linhaSped = 0;                         // the C100's line; 0 without one
    std::optional<TDecimal4> valorXml, valorSped; // vNF, VL_DOC (empty in the file: none)
    QDate dataXml, dataSped;                      // issue date, DT_DOC (invalid: none)
    QString detalhe;                              // what differs, in words
};

// A file of the folder, or a line of the SPED file, that took no part in the comparison.
struct TItemAParte {
    QString arquivo;      // the XML file, or the SPED file for a line
    qint64 linhaSped = 0; // an unreadable C100 line; 0 for a file of the folder
    QString motivo;
};

class TConciliacaoSped
{
public:
    QString PastaXml;
    QString ArquivoSped;
    int Leitores = 0; // reader threads; 0: one per processor
    // Files read so far and their total (called on the thread of Executar, at most every 100 ms).
    std::function<void(int feitos, int total)> Progresso;
    // Asked on the thread of Executar while it waits; true stops the run (Interrompida()).
    std::function<bool()> Cancelado;

    // Runs on the calling thread. False when an input is refused (Erro() says why): the folder is
    // not a folder, or the SPED file cannot be read, is not SPED or is of another layout.
    bool Executar();
    QString Erro() const { return m_erro; }
    bool Interrompida() const { return m_interrompida; }

    const Sped::TEscrituracaoC100 &Escrituracao() const { return m_escrituracao; }
    // In kind order, then by key and line.
    const std::vector<TDiferencaSped> &Diferencas() const { return m_diferencas; }
    const std::vector<TItemAParte> &AParte() const { return m_aParte; }
    std::array<int, kTiposDiferencaSped> Totais() const;
    int ArquivosXml() const { return m_arquivos; }
    int NotasComparadas() const { return m_comparadas; }
    // What was compared, in one sentence for the screen and the command line: the bookkeeping's
    // layout, company, CNPJ and period, its C100 lines and the notes compared of the files read.
    QString Resumo() const;

private:
    QString m_erro;
    bool m_interrompida = false;
    Sped::TEscrituracaoC100 m_escrituracao;
    std::vector<TDiferencaSped> m_diferencas;
    std::vector<TItemAParte> m_aParte;
    int m_arquivos = 0;
    int m_comparadas = 0;
};
