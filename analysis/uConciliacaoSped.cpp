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

// What the comparison needs of one file of the folder.
struct TNotaLida {
    enum class Tipo { Ilegivel, Nota, Outro } tipo = Tipo::Outro;
    QString erro;
    QString chave, emitente, destinatario;
    int tpNF = -1;
    TNFeDataHora emissao;
    TDecimal4 vNF;
    bool cancelada = false;
    QStringList cancelamentos; // keys of the cancellation events of the file
};

TNotaLida LerArquivo(const QString &caminho)
{
    TNotaLida r;
    const TNFeLeitura l = CarregarNFe(caminho, TNFeConteudo::Campos);
    if (!l.ok) {
        r.tipo = TNotaLida::Tipo::Ilegivel;
        r.erro = l.erro;
        return r;
    }
    for (const TNFeCancelamento &c : l.cancelamentos)
        r.cancelamentos << c.chave;
    if (l.documentos.isEmpty()) return r;
    const TNFeDocumento &d = l.documentos.first();
    r.tipo = TNotaLida::Tipo::Nota;
    r.chave = d.Chave();
    r.emitente = d.emitente.CNPJCPF;
    r.destinatario = d.dest.CNPJCPF;
    r.tpNF = d.ide.tpNF;
    r.emissao = d.ide.dhEmi;
    r.vNF = d.total.vNF;
    r.cancelada = NFeCancelada(d);
    return r;
}

QString Moeda(TDecimal4 v)
{
    return QStringLiteral("R$ ") + QLocale().toString(v.ParaDouble(), 'f', 2);
}

QString Data(const QDate &d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("vazia");
}

QString Direcao(int operacao)
{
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
    }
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
    }
    return {};
}

std::array<int, kTiposDiferencaSped> TConciliacaoSped::Totais() const
{
    std::array<int, kTiposDiferencaSped> t{};
    for (const TDiferencaSped &d : m_diferencas)
        ++t[size_t(d.tipo)];
    return t;
}

bool TConciliacaoSped::Executar()
{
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
    const QStringList arquivos = TAnalise::ListarArquivos(pasta.absoluteFilePath());
    m_arquivos = int(arquivos.size());

    // The notes are read by the readers while this thread reads the SPED file. Every note is kept
    // to the end, so the readers never wait for this thread.
    const int total = int(arquivos.size());
    std::vector<TNotaLida> lidas(static_cast<size_t>(total));
    TLeituraParalela<TNotaLida> leitura(total, Leitores > 0 ? Leitores : QThread::idealThreadCount(), 0,
                                        [&arquivos](int k) {
                                            TNotaLida l;
                                            try {
                                                l = LerArquivo(arquivos.at(k));
                                            } catch (const std::exception &e) {
                                                l = TNotaLida();
                                                l.tipo = TNotaLida::Tipo::Ilegivel;
                                                l.erro = QString::fromUtf8(e.what());
                                            }
                                            return l;
                                        });

    QString erroSped;
    if (!Sped::LerEscrituracaoC100(ArquivoSped, m_escrituracao, &erroSped)) {
        m_erro = erroSped;
        return false;
    }
    // The notes in list order. The wait for one ends when it is read, or after the progress
    // interval, to ask about a cancel and to tell the progress.
    const std::chrono::milliseconds intervalo(100);
    QElapsedTimer relogio;
    relogio.start();
    for (int i = 0; i < total;) {
        if (Cancelado && Cancelado()) {
            m_interrompida = true;
            return true;
        }
        if (leitura.Tomar(i, lidas[size_t(i)], intervalo)) ++i;
        if (Progresso && relogio.elapsed() >= intervalo.count()) {
            relogio.restart();
            Progresso(leitura.Lidos(), total);
        }
    }
    if (Progresso) Progresso(int(arquivos.size()), int(arquivos.size()));

    // The notes by key (the first file of a key counts; a second one is listed apart), and the
    // cancellation events of the folder.
    QHash<QString, int> porChave;
    porChave.reserve(int(lidas.size()));
    QHash<QString, int> eventos; // key -> file of its cancellation event
    for (int i = 0; i < int(lidas.size()); ++i) {
        const TNotaLida &l = lidas[size_t(i)];
        if (l.tipo == TNotaLida::Tipo::Nota) {
            const auto it = porChave.constFind(l.chave);
            if (it == porChave.constEnd())
                porChave.insert(l.chave, i);
            else
                m_aParte.push_back({arquivos.at(i), 0,
                                    QStringLiteral("repete a nota do arquivo %1")
                                        .arg(QDir::toNativeSeparators(arquivos.at(*it)))});
        } else if (l.tipo == TNotaLida::Tipo::Ilegivel) {
            m_aParte.push_back({arquivos.at(i), 0, QStringLiteral("arquivo ilegível: ") + l.erro});
        } else if (l.cancelamentos.isEmpty()) {
            m_aParte.push_back(
                {arquivos.at(i), 0, QStringLiteral("não é uma NF-e nem um evento de cancelamento")});
        }
        for (const QString &chave : l.cancelamentos)
            if (!eventos.contains(chave)) eventos.insert(chave, i);
    }
    for (auto it = eventos.constBegin(); it != eventos.constEnd(); ++it) {
        const int nota = porChave.value(it.key(), -1);
        if (nota >= 0)
            lidas[size_t(nota)].cancelada = true;
        else if (lidas[size_t(it.value())].tipo != TNotaLida::Tipo::Nota)
            m_aParte.push_back(
                {arquivos.at(it.value()), 0,
                 QStringLiteral("cancelamento da chave %1, cuja nota não está na pasta").arg(it.key())});
    }

    const QSet<QString> estabelecimentos(m_escrituracao.estabelecimentos.cbegin(),
                                         m_escrituracao.estabelecimentos.cend());
    const auto doEstabelecimento = [&](const TNotaLida &l) {
        return estabelecimentos.contains(l.emitente) || estabelecimentos.contains(l.destinatario);
    };
    // The note's direction for an establishment: its own note by tpNF, one it received is an
    // entry; -1 when the note is not one of the establishment's.
    const auto direcao = [&](const TNotaLida &l, const QString &estab) {
        if (!l.emitente.isEmpty() && l.emitente == estab) return l.tpNF == 0 || l.tpNF == 1 ? l.tpNF : -1;
        if (!l.destinatario.isEmpty() && l.destinatario == estab) return 0;
        if (estabelecimentos.contains(l.emitente)) return l.tpNF == 0 || l.tpNF == 1 ? l.tpNF : -1;
        if (estabelecimentos.contains(l.destinatario)) return 0;
        return -1;
    };

    std::vector<bool> declarada(lidas.size(), false);
    const QString sped = QFileInfo(ArquivoSped).absoluteFilePath();
    for (const Sped::TRegistroC100 &r : m_escrituracao.registros) {
        TDiferencaSped base;
        base.chave = r.chave;
        base.linhaSped = r.linha;
        if (r.temValor) base.valorSped = TDecimal4::DeUnidades(r.vlDocCentavos * 100);
        base.dataSped = r.dtDoc;
        const int i = porChave.value(r.chave, -1);
        if (i < 0) {
            base.tipo = TTipoDiferencaSped::AusenteNoXml;
            base.detalhe =
                QStringLiteral("C100 da nota %1, série %2 sem arquivo XML na pasta").arg(r.numero, r.serie);
            m_diferencas.push_back(base);
            continue;
        }
        const TNotaLida &l = lidas[size_t(i)];
        declarada[size_t(i)] = true;
        base.arquivo = arquivos.at(i);
        base.valorXml = l.vNF;
        base.dataXml = l.emissao.Data();
        const auto diferenca = [&](TTipoDiferencaSped tipo, const QString &detalhe) {
            TDiferencaSped d = base;
            d.tipo = tipo;
            d.detalhe = detalhe;
            m_diferencas.push_back(std::move(d));
        };
        const bool vazioPermitido = r.SemValores();
        if (!(vazioPermitido && !r.temValor) && (!r.temValor || *base.valorSped != l.vNF))
            diferenca(TTipoDiferencaSped::Valor,
                      QStringLiteral("XML: %1; SPED: %2")
                          .arg(Moeda(l.vNF), r.temValor ? Moeda(*base.valorSped) : QStringLiteral("vazio")));
        if (!(vazioPermitido && !r.dtDoc.isValid()) && r.dtDoc != base.dataXml)
            diferenca(TTipoDiferencaSped::Data,
                      QStringLiteral("XML: %1; SPED: %2").arg(Data(base.dataXml), Data(r.dtDoc)));
        const int operacao = direcao(l, r.estabelecimento);
        if (operacao >= 0 && operacao != r.indOper)
            diferenca(TTipoDiferencaSped::Operacao, QStringLiteral("XML: %1; SPED: %2 (IND_OPER %3)")
                                                        .arg(Direcao(operacao), Direcao(r.indOper))
                                                        .arg(r.indOper));
        if (l.cancelada != r.Cancelado())
            diferenca(TTipoDiferencaSped::Situacao,
                      l.cancelada
                          ? QStringLiteral("XML: cancelada; SPED: COD_SIT %1").arg(r.codSit)
                          : QStringLiteral("XML: autorizada; SPED: COD_SIT %1 (cancelada)").arg(r.codSit));
    }
    for (int i = 0; i < int(lidas.size()); ++i) {
        const TNotaLida &l = lidas[size_t(i)];
        if (l.tipo != TNotaLida::Tipo::Nota || porChave.value(l.chave) != i) continue;
        if (!doEstabelecimento(l)) {
            if (!declarada[size_t(i)])
                m_aParte.push_back(
                    {arquivos.at(i), 0,
                     QStringLiteral("nem o emitente (%1) nem o destinatário (%2) é estabelecimento do "
                                    "arquivo SPED")
                         .arg(l.emitente,
                              l.destinatario.isEmpty() ? QStringLiteral("sem CNPJ") : l.destinatario)});
            continue;
        }
        ++m_comparadas;
        if (declarada[size_t(i)]) continue;
        TDiferencaSped d;
        d.tipo = TTipoDiferencaSped::AusenteNoSped;
        d.chave = l.chave;
        d.arquivo = arquivos.at(i);
        d.valorXml = l.vNF;
        d.dataXml = l.emissao.Data();
        d.detalhe = l.cancelada ? QStringLiteral("nota cancelada sem C100 no SPED")
                                : QStringLiteral("nota sem C100 no SPED");
        m_diferencas.push_back(std::move(d));
    }
    for (const Sped::TLinhaIlegivel &il : m_escrituracao.ilegiveis)
        m_aParte.push_back({sped, il.linha, QStringLiteral("linha ilegível: ") + il.motivo});

    std::stable_sort(m_diferencas.begin(), m_diferencas.end(),
                     [](const TDiferencaSped &a, const TDiferencaSped &b) {
                         if (a.tipo != b.tipo) return a.tipo < b.tipo;
                         if (a.chave != b.chave) return a.chave < b.chave;
                         return a.linhaSped < b.linhaSped;
                     });
    return true;
}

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
