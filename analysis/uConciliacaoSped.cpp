/*
 * Compares a folder of NF-e XML files with the C100 records of a SPED bookkeeping file and lists
 * where they differ. Executar has reader threads run LerArquivo over the folder's files and the
 * archive's events folder while this thread reads the SPED file. It then takes the results in list
 * order, indexes the notes by key (the first of a key counts) and applies the cancellation events
 * to them. Next it checks each C100 for duplicates, a missing XML, and mismatched value, date,
 * direction and situation, then flags establishment notes that no C100 declared. Files and SPED
 * lines that cannot take part are listed apart with a reason, and the differences end sorted by
 * kind, key and SPED line.
 */
#include "uConciliacaoSped.h"

#include "uAnalise.h"
#include "uLeituraParalela.h"
#include "uNFe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace
{

// What the comparison needs of one note.
struct TNotaConc {
    QString chave, emitente, destinatario;
    // Stays -1 unless the document gives it; the direction lambda in Executar takes only 0 or 1 as
    // a direction and treats anything else as unknown.
    int tpNF = -1;
    // Passed to CancelamentoValido, so an event of the other environment cancels nothing.
    int tpAmb = 0;
    TNFeDataHora emissao;
    TDecimal4 vNF;
    // Set from the note's own file here, and later in Executar by a valid cancellation event found
    // in any file.
    bool cancelada = false;
    bool denegada = false;
};

// What the comparison needs of one file of the folder (or of the archive's events folder).
struct TArquivoConc {
    // Outro stays as the default for a readable file with neither documents nor events (LerArquivo
    // returns early without changing it).
    enum class Tipo { Ilegivel, Notas, Eventos, EventoNaoReconhecido, Outro } tipo = Tipo::Outro;
    QString erro;
    std::vector<TNotaConc> notas;                // every NF-e of the file, in file order
    // In a notes file only those CancelamentoReconhecido accepts; in an events file all of them,
    // once EventosReconhecidos has accepted the file.
    std::vector<TNFeCancelamento> cancelamentos; // the recognised cancellations of the file
};

// Use denied: the tax office kept the number but authorised nothing.
bool Denegada(int cStat)
{
    // Checked against the note's protocol status (prot.cStat) to mark a denied note.
    return cStat == 110 || cStat == 301 || cStat == 302 || cStat == 303;
}

// Runs on the reader threads, so it touches only its own result; a bad name or a failed read gives
// Ilegivel with the reason.
TArquivoConc LerArquivo(const QString &caminho)
{
    TArquivoConc r;
    if (TListaArquivos::NomeIlegivel(caminho)) {
        r.tipo = TArquivoConc::Tipo::Ilegivel;
        r.erro = TListaArquivos::MotivoNomeIlegivel();
        return r;
    }
    // Reads only the fields the comparison needs (TNFeConteudo::Campos).
    const TNFeLeitura l = CarregarNFe(caminho, TNFeConteudo::Campos);
    if (!l.ok) {
        r.tipo = TArquivoConc::Tipo::Ilegivel;
        r.erro = l.erro;
        return r;
    }
    if (l.documentos.isEmpty()) {
        // No documents and no events: the file stays Outro.
        if (l.eventos == 0) return r;
        if (!EventosReconhecidos(l)) {
            r.tipo = TArquivoConc::Tipo::EventoNaoReconhecido;
            return r;
        }
        r.tipo = TArquivoConc::Tipo::Eventos;
        r.cancelamentos.assign(l.cancelamentos.cbegin(), l.cancelamentos.cend());
        return r;
    }
    r.tipo = TArquivoConc::Tipo::Notas;
    // The cancellations a notes file carries are kept only when recognised; unrecognised ones are
    // dropped silently.
    for (const TNFeCancelamento &c : l.cancelamentos)
        if (CancelamentoReconhecido(c)) r.cancelamentos.push_back(c);
    r.notas.reserve(size_t(l.documentos.size()));
    for (const TNFeDocumento &d : l.documentos) {
        TNotaConc n;
        n.chave = d.Chave();
        n.emitente = d.emitente.CNPJCPF;
        n.destinatario = d.dest.CNPJCPF;
        n.tpNF = d.ide.tpNF;
        n.tpAmb = d.ide.tpAmb;
        n.emissao = d.ide.dhEmi;
        n.vNF = d.total.vNF;
        n.cancelada = NFeCancelada(d);
        n.denegada = Denegada(d.prot.cStat);
        r.notas.push_back(std::move(n));
    }
    return r;
}

// What COD_SIT says of the document, for the situation's detail.
QString SituacaoDoCodigo(const QString &codSit)
{
    // Any other code gives an empty text, so the Situacao detail ends with the bare code.
    if (codSit == QLatin1String("02") || codSit == QLatin1String("03")) return QStringLiteral(" (cancelada)");
    if (codSit == QLatin1String("04")) return QStringLiteral(" (denegada)");
    if (codSit == QLatin1String("05")) return QStringLiteral(" (inutilizada)");
    return QString();
}

QString Moeda(TDecimal4 v)
{
    // Formatted with the default QLocale, two decimals, after converting the amount to double.
    return QStringLiteral("R$ ") + QLocale().toString(v.ParaDouble(), 'f', 2);
}

QString Data(const QDate &d)
{
    // An invalid date (a C100 or note without one) prints as "vazia".
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("vazia");
}

QString Direcao(int operacao)
{
    // Only 0 is an entry; any other value, not just 1, prints as an exit.
    return operacao == 0 ? QStringLiteral("entrada") : QStringLiteral("saída");
}

} // namespace

QString CodigoDiferencaSped(TTipoDiferencaSped tipo)
{
    switch (tipo) {
    case TTipoDiferencaSped::AusenteNoSped:
        return QStringLiteral("ausente_no_sped");
    case TTipoDiferencaSped::AusenteNoXml:
        return QStringLiteral("ausente_no_xml");
    case TTipoDiferencaSped::Valor:
        return QStringLiteral("valor");
    case TTipoDiferencaSped::Data:
        return QStringLiteral("data");
    case TTipoDiferencaSped::Operacao:
        return QStringLiteral("operacao");
    case TTipoDiferencaSped::Situacao:
        return QStringLiteral("situacao");
    case TTipoDiferencaSped::Duplicada:
        return QStringLiteral("duplicada");
    }
    // Reached only for a value outside the enumerators; the caller gets an empty text.
    return {};
}

QString DescricaoDiferencaSped(TTipoDiferencaSped tipo)
{
    switch (tipo) {
    case TTipoDiferencaSped::AusenteNoSped:
        return QStringLiteral("Ausente no SPED");
    case TTipoDiferencaSped::AusenteNoXml:
        return QStringLiteral("Ausente nos XML");
    case TTipoDiferencaSped::Valor:
        return QStringLiteral("Valor");
    case TTipoDiferencaSped::Data:
        return QStringLiteral("Data");
    case TTipoDiferencaSped::Operacao:
        return QStringLiteral("Operação");
    case TTipoDiferencaSped::Situacao:
        return QStringLiteral("Situação");
    case TTipoDiferencaSped::Duplicada:
        return QStringLiteral("Duplicada");
    }
    return {};
}

std::array<int, kTiposDiferencaSped> TConciliacaoSped::Totais() const
{
    // Indexes by the enumerator's value, so kTiposDiferencaSped must cover every
    // TTipoDiferencaSped.
    std::array<int, kTiposDiferencaSped> t{};
    for (const TDiferencaSped &d : m_diferencas)
        ++t[size_t(d.tipo)];
    return t;
}

bool TConciliacaoSped::Executar()
{
    // Every result is reset first, so a second call never mixes in the previous run's differences
    // or counts.
    m_erro.clear();
    m_interrompida = false;
    m_escrituracao = Sped::TEscrituracaoC100();
    m_diferencas.clear();
    m_aParte.clear();
    m_arquivos = m_comparadas = 0;

    const QFileInfo pasta(PastaXml);
    if (PastaXml.trimmed().isEmpty() || !pasta.isDir()) {
        m_erro = QStringLiteral("Diretório inválido ou não encontrado.");
        return false;
    }
    if (ArquivoSped.trimmed().isEmpty()) {
        m_erro = QStringLiteral("Informe o arquivo do SPED.");
        return false;
    }
    // The folder's files, then those of the archive's events folder of the same month (only their
    // cancellations are taken).
    QStringList arquivos = TAnalise::ListarArquivos(pasta.absoluteFilePath());
    // Counts only the folder's own files; daPasta marks the boundary, and indexes from it on
    // belong to the events folder.
    m_arquivos = int(arquivos.size());
    const int daPasta = m_arquivos;
    arquivos += TAnalise::ArquivosDeEventos(pasta.absoluteFilePath());

    // The files are read by the readers while this thread reads the SPED file. Every file is kept
    // to the end, so the readers never wait for this thread.
    const int total = int(arquivos.size());
    std::vector<TArquivoConc> lidas(static_cast<size_t>(total));
    // Uses Leitores readers, or the machine's ideal thread count when Leitores is zero or less.
    TLeituraParalela<TArquivoConc> leitura(total, Leitores > 0 ? Leitores : QThread::idealThreadCount(), 0,
                                           [&arquivos](int k) {
                                               TArquivoConc l;
                                               // An exception while reading one file turns it into
                                               // an unreadable file carrying the message, so the
                                               // other files still get compared.
                                               try {
                                                   l = LerArquivo(arquivos.at(k));
                                               } catch (const std::exception &e) {
                                                   l = TArquivoConc();
                                                   l.tipo = TArquivoConc::Tipo::Ilegivel;
                                                   l.erro = QString::fromUtf8(e.what());
                                               }
                                               return l;
                                           });

    QString erroSped;
    // A SPED file that cannot be read ends the run with its reason before any read file is taken.
    if (!Sped::LerEscrituracaoC100(ArquivoSped, m_escrituracao, &erroSped)) {
        m_erro = erroSped;
        return false;
    }
    // The files in list order. The wait for one ends when it is read, or after the progress
    // interval, to ask about a cancel and to tell the progress.
    const std::chrono::milliseconds intervalo(100);
    QElapsedTimer relogio;
    relogio.start();
    // i advances only when Tomar delivers file i. A cancel returns true with m_interrompida set
    // and no differences yet.
    for (int i = 0; i < total;) {
        if (Cancelado && Cancelado()) {
            m_interrompida = true;
            return true;
        }
        if (leitura.Tomar(i, lidas[size_t(i)], intervalo)) ++i;
        // Progress is reported at most once per interval, counting what the readers finished, not
        // what this thread took.
        if (Progresso && relogio.elapsed() >= intervalo.count()) {
            relogio.restart();
            Progresso(leitura.Lidos(), total);
        }
    }
    // A final report so the progress always ends at total of total.
    if (Progresso) Progresso(total, total);

    // The notes by key (the first one of a key counts; a file whose note was seen before is listed
    // apart), and the cancellation events.
    struct TNotaDaPasta {
        int arquivo;
        TNotaConc nota;
    };
    std::vector<TNotaDaPasta> notas;
    // Holds only the first note of each key; later notes with the same key are dropped.
    QHash<QString, int> porChave; // key -> index in notas
    struct TEvento {
        int arquivo;
        TNFeCancelamento cancelamento;
    };
    // The first cancellation of a key across all files wins; later events of that key are ignored.
    QHash<QString, TEvento> eventos; // key -> its first cancellation
    QSet<int> naoReconhecidos;
    // Lists a file at most once, since both the file loop and the event checks below can name the
    // same file.
    const auto naoReconhecido = [&](int arquivo) {
        if (naoReconhecidos.contains(arquivo)) return;
        naoReconhecidos.insert(arquivo);
        m_aParte.push_back({arquivos.at(arquivo), 0, TAnalise::MotivoEventoNaoReconhecido()});
    };
    for (int i = 0; i < total; ++i) {
        TArquivoConc &l = lidas[size_t(i)];
        const bool daPastaEventos = i >= daPasta;
        if (daPastaEventos) {
            // Only the event files count there: a note kept among the events is not the folder's.
            if (l.tipo == TArquivoConc::Tipo::EventoNaoReconhecido) naoReconhecido(i);
            // In the events folder only Eventos files go on to give cancellations; notes and other
            // files there are skipped without being listed.
            if (l.tipo != TArquivoConc::Tipo::Eventos) continue;
        } else if (l.tipo == TArquivoConc::Tipo::Notas) {
            QString repete;
            // A repeated key skips just that note; the file's other new notes still count. repete
            // keeps the last earlier file found, so the file is listed apart once, naming one
            // file.
            for (TNotaConc &n : l.notas) {
                const auto it = porChave.constFind(n.chave);
                if (it != porChave.constEnd()) {
                    repete = arquivos.at(notas[size_t(*it)].arquivo);
                    continue;
                }
                porChave.insert(n.chave, int(notas.size()));
                notas.push_back({i, std::move(n)});
            }
            if (!repete.isEmpty())
                m_aParte.push_back(
                    {arquivos.at(i), 0,
                     QStringLiteral("repete a nota do arquivo %1").arg(QDir::toNativeSeparators(repete))});
        } else if (l.tipo == TArquivoConc::Tipo::Ilegivel) {
            m_aParte.push_back({arquivos.at(i), 0, QStringLiteral("arquivo ilegível: ") + l.erro});
        } else if (l.tipo == TArquivoConc::Tipo::EventoNaoReconhecido) {
            naoReconhecido(i);
        } else if (l.tipo == TArquivoConc::Tipo::Outro) {
            m_aParte.push_back(
                {arquivos.at(i), 0, QStringLiteral("não é uma NF-e nem um evento de cancelamento")});
        }
        // Cancellations come from notes files as well as event files; unreadable and Outro files
        // carry none.
        for (const TNFeCancelamento &c : l.cancelamentos)
            if (!eventos.contains(c.chave)) eventos.insert(c.chave, {i, c});
    }
    // For a note in the folder, a valid event cancels it, while an invalid one in another file
    // lists that file as unrecognised. An invalid event in the note's own file is ignored. An
    // event with no note is listed apart only when it comes from an event file of the folder
    // itself.
    for (auto it = eventos.constBegin(); it != eventos.constEnd(); ++it) {
        const int nota = porChave.value(it.key(), -1);
        const TEvento &ev = it.value();
        if (nota >= 0) {
            TNotaConc &n = notas[size_t(nota)].nota;
            // The rule the note's own file and the analysis follow; an event of the other
            // environment cancels nothing.
            if (CancelamentoValido(ev.cancelamento, n.chave, n.tpAmb))
                n.cancelada = true;
            else if (ev.arquivo != notas[size_t(nota)].arquivo)
                naoReconhecido(ev.arquivo);
        } else if (ev.arquivo < daPasta && lidas[size_t(ev.arquivo)].tipo != TArquivoConc::Tipo::Notas) {
            m_aParte.push_back(
                {arquivos.at(ev.arquivo), 0,
                 QStringLiteral("cancelamento da chave %1, cuja nota não está na pasta").arg(it.key())});
        }
    }

    const QSet<QString> estabelecimentos(m_escrituracao.estabelecimentos.cbegin(),
                                         m_escrituracao.estabelecimentos.cend());
    // A note takes part when either party is one of the SPED file's establishments.
    const auto doEstabelecimento = [&](const TNotaConc &l) {
        return estabelecimentos.contains(l.emitente) || estabelecimentos.contains(l.destinatario);
    };
    // The note's direction for an establishment: its own note by tpNF, one it received is an
    // entry; -1 when the note is not one of the establishment's.
    const auto direcao = [&](const TNotaConc &l, const QString &estab) {
        // The C100's own establishment decides first: as issuer by tpNF, as receiver an entry.
        // Otherwise any establishment of the file is tried. Example: a note from establishment A
        // to B declared under B matches B as receiver and gives 0 (entry).
        if (!l.emitente.isEmpty() && l.emitente == estab) return l.tpNF == 0 || l.tpNF == 1 ? l.tpNF : -1;
        if (!l.destinatario.isEmpty() && l.destinatario == estab) return 0;
        if (estabelecimentos.contains(l.emitente)) return l.tpNF == 0 || l.tpNF == 1 ? l.tpNF : -1;
        if (estabelecimentos.contains(l.destinatario)) return 0;
        return -1;
    };

    // Marks the notes some C100 declared, for the pass after the C100 loop.
    std::vector<bool> declarada(notas.size(), false);
    QHash<QString, const Sped::TRegistroC100 *> declaradas; // key -> its first C100
    for (const Sped::TRegistroC100 &r : m_escrituracao.registros) {
        TDiferencaSped base;
        base.chave = r.chave;
        base.linhaSped = r.linha;
        // Cents times 100 gives the four-decimal units of TDecimal4: 123456 cents (1.234,56)
        // becomes 12345600 units.
        if (r.temValor) base.valorSped = TDecimal4::DeUnidades(r.vlDocCentavos * 100);
        base.dataSped = r.dtDoc;
        const int i = porChave.value(r.chave, -1);
        // The XML side is filled before the duplicate check, so a duplicate also names the file
        // and its values.
        if (i >= 0) {
            base.arquivo = arquivos.at(notas[size_t(i)].arquivo);
            base.valorXml = notas[size_t(i)].nota.vNF;
            base.dataXml = notas[size_t(i)].nota.emissao.Data();
        }
        // The same document twice would count its value twice in the bookkeeping.
        if (const Sped::TRegistroC100 *primeiro = declaradas.value(r.chave, nullptr)) {
            base.tipo = TTipoDiferencaSped::Duplicada;
            base.detalhe = primeiro->estabelecimento == r.estabelecimento
                               ? QStringLiteral("chave já declarada na linha %1").arg(primeiro->linha)
                               : QStringLiteral("chave já declarada na linha %1, no estabelecimento %2")
                                     .arg(primeiro->linha)
                                     .arg(primeiro->estabelecimento);
            m_diferencas.push_back(base);
            continue;
        }
        declaradas.insert(r.chave, &r);
        // A first C100 whose key has no note in the folder is reported as missing from the XML,
        // with its number and series.
        if (i < 0) {
            base.tipo = TTipoDiferencaSped::AusenteNoXml;
            base.detalhe =
                QStringLiteral("C100 da nota %1, série %2 sem arquivo XML na pasta").arg(r.numero, r.serie);
            m_diferencas.push_back(base);
            continue;
        }
        const TNotaConc &l = notas[size_t(i)].nota;
        declarada[size_t(i)] = true;
        const auto diferenca = [&](TTipoDiferencaSped tipo, const QString &detalhe) {
            TDiferencaSped d = base;
            d.tipo = tipo;
            d.detalhe = detalhe;
            m_diferencas.push_back(std::move(d));
        };
        const bool codNegado = r.codSit == QLatin1String("04"),
                   codInutilizado = r.codSit == QLatin1String("05");
        // A cancelled note needs a cancelled C100, and a denied one needs COD_SIT 04. An
        // authorised note needs a C100 that is neither cancelled, 04 nor 05.
        const bool situacaoConfere = l.cancelada  ? r.Cancelado()
                                     : l.denegada ? codNegado
                                                  : !r.Cancelado() && !codNegado && !codInutilizado;
        // An empty value is the layout's for a document without one; it hides the value of an
        // authorised note declared denied or voided.
        const bool vazioPermitido = r.SemValores() && (situacaoConfere || r.Cancelado());
        // A missing value is accepted only when vazioPermitido holds. Otherwise a missing value,
        // or one unequal to vNF, is a Valor difference; e.g. a regular C100 without a value reads
        // "SPED: vazio".
        if (!(vazioPermitido && !r.temValor) && (!r.temValor || *base.valorSped != l.vNF))
            diferenca(TTipoDiferencaSped::Valor,
                      QStringLiteral("XML: %1; SPED: %2")
                          .arg(Moeda(l.vNF), r.temValor ? Moeda(*base.valorSped) : QStringLiteral("vazio")));
        // The date is skipped only for a record without values that also has no date; any other
        // inequality, including an invalid date on either side, is reported.
        if (!(r.SemValores() && !r.dtDoc.isValid()) && r.dtDoc != base.dataXml)
            diferenca(TTipoDiferencaSped::Data,
                      QStringLiteral("XML: %1; SPED: %2").arg(Data(base.dataXml), Data(r.dtDoc)));
        // A direction of -1 (tpNF unknown, or no party of the file's establishments) skips the
        // operation check.
        const int operacao = direcao(l, r.estabelecimento);
        if (operacao >= 0 && operacao != r.indOper)
            diferenca(TTipoDiferencaSped::Operacao, QStringLiteral("XML: %1; SPED: %2 (IND_OPER %3)")
                                                        .arg(Direcao(operacao), Direcao(r.indOper))
                                                        .arg(r.indOper));
        if (!situacaoConfere)
            diferenca(TTipoDiferencaSped::Situacao, QStringLiteral("XML: %1; SPED: COD_SIT %2%3")
                                                        .arg(l.cancelada  ? QStringLiteral("cancelada")
                                                             : l.denegada ? QStringLiteral("denegada")
                                                                          : QStringLiteral("autorizada"),
                                                             r.codSit, SituacaoDoCodigo(r.codSit)));
    }
    // Notes of no establishment are listed apart only when no C100 declared them. The others count
    // as compared, and those left undeclared become AusenteNoSped.
    for (size_t k = 0; k < notas.size(); ++k) {
        const TNotaConc &l = notas[k].nota;
        const QString &arquivo = arquivos.at(notas[k].arquivo);
        if (!doEstabelecimento(l)) {
            if (!declarada[k])
                m_aParte.push_back(
                    {arquivo, 0,
                     QStringLiteral("nem o emitente (%1) nem o destinatário (%2) é estabelecimento do "
                                    "arquivo SPED")
                         .arg(l.emitente,
                              l.destinatario.isEmpty() ? QStringLiteral("sem CNPJ") : l.destinatario)});
            continue;
        }
        ++m_comparadas;
        if (declarada[k]) continue;
        TDiferencaSped d;
        d.tipo = TTipoDiferencaSped::AusenteNoSped;
        d.chave = l.chave;
        d.arquivo = arquivo;
        d.valorXml = l.vNF;
        d.dataXml = l.emissao.Data();
        d.detalhe = l.cancelada ? QStringLiteral("nota cancelada sem C100 no SPED")
                                : QStringLiteral("nota sem C100 no SPED");
        m_diferencas.push_back(std::move(d));
    }
    const QString sped = QFileInfo(ArquivoSped).absoluteFilePath();
    // Lines the SPED reader could not read are listed apart with their line numbers.
    for (const Sped::TLinhaIlegivel &il : m_escrituracao.ilegiveis)
        m_aParte.push_back({sped, il.linha, QStringLiteral("linha ilegível: ") + il.motivo});

    // Stable, so entries equal in kind, key and SPED line keep the order they were found in.
    std::stable_sort(m_diferencas.begin(), m_diferencas.end(),
                     [](const TDiferencaSped &a, const TDiferencaSped &b) {
                         if (a.tipo != b.tipo) return a.tipo < b.tipo;
                         if (a.chave != b.chave) return a.chave < b.chave;
                         return a.linhaSped < b.linhaSped;
                     });
    return true;
}

// Numbers use the default locale; the registro count is of every C100 read, duplicates included.
QString TConciliacaoSped::Resumo() const
{
    const QLocale l;
    const Sped::TEscrituracaoC100 &e = Escrituracao();
    return QStringLiteral(
               "%1 de %2 (CNPJ %3), %4: %5 registro(s) C100, %6 nota(s) comparada(s) de %7 arquivo(s).")
        .arg(Sped::NomeLeiaute(e.leiaute), e.nome, e.cnpj, e.Periodo(),
             l.toString(qulonglong(e.registros.size())), l.toString(NotasComparadas()),
             l.toString(ArquivosXml()));
}
