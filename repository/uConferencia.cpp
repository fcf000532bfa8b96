#include "uConferencia.h"

#include "db/uBuscaAntecipada.h"
#include "db/uBuscaPorIds.h"
#include "db/uCatalogo.h"
#include "db/uDataSet.h"
#include "db/uLiterais.h"
#include "platform/uGravacaoDuravel.h"
#include "uArquivoLocal.h"
#include "uCtrClientes.h"
#include "uRepositorio.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

using namespace Repositorio;

QString NomeTipoDiferenca(TTipoDiferenca pTipo)
{
    switch (pTipo) {
    case TTipoDiferenca::Ausente:
        return QStringLiteral("ausente");
    case TTipoDiferenca::Diferente:
        return QStringLiteral("diferente");
    case TTipoDiferenca::EventoNovo:
        return QStringLiteral("evento_novo");
    case TTipoDiferenca::Sobrando:
        return QStringLiteral("sobrando");
    }
    return QString();
}

int TResultadoConferencia::Total(TTipoDiferenca pTipo) const
{
    return int(std::count_if(diferencas.cbegin(), diferencas.cend(),
                             [pTipo](const TDiferenca &d) { return d.tipo == pTipo; }));
}

int TResultadoConferencia::Reparaveis() const
{
    return int(diferencas.size()) - Total(TTipoDiferenca::Sobrando);
}

namespace
{

// A file a row claims, with the digest the server gave for it.
struct TEsperado {
    QString caminho;
    QByteArray md5; // lower-case hexadecimal
    qint64 id = 0;
    bool evento = false;
    bool confere = false;
};

// "pasta/nome-N.ext", as the batch numbers a name another content holds.
QString comNumero(const QString &pCaminho, int pNumero)
{
    const qsizetype barra = pCaminho.lastIndexOf(QLatin1Char('/'));
    const qsizetype ponto = pCaminho.lastIndexOf(QLatin1Char('.'));
    const qsizetype corte = ponto > barra + 1 ? ponto : pCaminho.size();
    return pCaminho.left(corte) + QLatin1Char('-') + QString::number(pNumero) + pCaminho.mid(corte);
}

// The name without the batch's number ("nome-2.xml" -> "nome.xml"); the name itself otherwise.
QString semNumero(const QString &pNome)
{
    static const QRegularExpression numerado(QStringLiteral("^(.+)-[0-9]+(\\.[^.]*)?$"));
    const QRegularExpressionMatch m = numerado.match(pNome);
    return m.hasMatch() ? m.captured(1) + m.captured(2) : pNome;
}

QByteArray md5Arquivo(const QString &pCaminho, QByteArray &pBuffer)
{
    QFile f(pCaminho);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash h(QCryptographicHash::Md5);
    for (;;) {
        const qint64 lidos = f.read(pBuffer.data(), pBuffer.size());
        if (lidos < 0) return QByteArray();
        if (lidos == 0) break;
        h.addData(QByteArrayView(pBuffer.constData(), lidos));
    }
    return h.result().toHex();
}

// The md5 of each file, read in streams on a few threads (the archive's files are small: the
// time goes into opening and reading them, which the disk and the cache serve in parallel). An
// empty digest for a file that cannot be read.
std::vector<QByteArray> md5Arquivos(const QStringList &pCaminhos)
{
    const int total = int(pCaminhos.size());
    std::vector<QByteArray> resumos(static_cast<size_t>(total));
    std::atomic<int> proximo{0};
    auto trabalhar = [&] {
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (int i; (i = proximo.fetch_add(1)) < total;)
            resumos[size_t(i)] = md5Arquivo(pCaminhos[i], buffer);
    };
    const int threads = qBound(1, qMin(QThread::idealThreadCount(), 4), total / 64 + 1);
    std::vector<std::thread> outros;
    for (int t = 1; t < threads; ++t)
        outros.emplace_back(trabalhar);
    trabalhar();
    for (std::thread &t : outros)
        t.join();
    return resumos;
}

bool tipoDocumento(const QString &pTipo)
{
    return pTipo != QLatin1String("5") && pTipo != QLatin1String("6") && pTipo != QLatin1String("7");
}

} // namespace

TConferenciaArquivo::TConferenciaArquivo(TConexao &pCon) : m_con(pCon) {}

TConferenciaArquivo::~TConferenciaArquivo() = default;

TResultadoConferencia TConferenciaArquivo::ConferirCliente(const QString &pCnpjContador,
                                                           const QString &pCnpjCliente,
                                                           const QString &pCompetencia)
{
    TResultadoConferencia r;
    auto recusar = [&r](const QString &motivo) {
        r.recusado = true;
        r.mensagem = motivo;
        return r;
    };
    if (!CnpjValidoParaTabela(pCnpjCliente)) return recusar(QStringLiteral("CNPJ do cliente inválido."));
    // Only a client of this accountant, as the batch download takes it.
    TDataSet clientes;
    ++r.consultas;
    if (!TCtrClientes().BuscarListaClientes(pCnpjContador, pCnpjCliente, clientes, &m_con)) {
        r.erro = true;
        r.mensagem = m_con.Msg;
        return r;
    }
    bool meu = false;
    const int col = clientes.FieldIndex(QStringLiteral("cnpj"));
    for (int j = 0; col >= 0 && j < clientes.RecordCount(); ++j)
        meu = meu || clientes.ValorEm(j, col).toString() == pCnpjCliente;
    if (!meu)
        return recusar(QStringLiteral("Cliente %1 não encontrado para este contador.").arg(pCnpjCliente));
    const TResultadoConferencia daTabela = ConferirClienteEscolhido(pCnpjCliente, pCompetencia);
    const int consultas = r.consultas;
    r = daTabela;
    r.consultas += consultas;
    return r;
}

TResultadoConferencia TConferenciaArquivo::ConferirClienteEscolhido(const QString &pCnpjCliente,
                                                                    const QString &pCompetencia)
{
    TResultadoConferencia r;
    if (!CnpjValidoParaTabela(pCnpjCliente)) {
        r.recusado = true;
        r.mensagem = QStringLiteral("CNPJ do cliente inválido.");
        return r;
    }
    ++r.consultas;
    if (!verificaTabelaExiste(m_con, TabelaCliente(pCnpjCliente))) {
        if (!m_con.Conn || !m_con.Conn->Connected()) {
            r.erro = true;
            r.mensagem = m_con.Msg;
            return r;
        }
        r.recusado = true;
        r.mensagem =
            QStringLiteral("O cliente %1 não tem tabela de documentos no servidor.").arg(pCnpjCliente);
        return r;
    }
    if (conferirTabela(pCnpjCliente, pCompetencia, r)) r.clientes = 1;
    return r;
}

TResultadoConferencia TConferenciaArquivo::ConferirTodos(const QString &pCnpjContador,
                                                         const QString &pCompetencia)
{
    TResultadoConferencia r;
    TDataSet clientes;
    ++r.consultas;
    if (!TCtrClientes().BuscarListaClientes(pCnpjContador, QString(), clientes, &m_con)) {
        r.erro = true;
        r.mensagem = m_con.Msg;
        return r;
    }
    const int colCnpj = clientes.FieldIndex(QStringLiteral("cnpj"));
    const int colRazao = clientes.FieldIndex(QStringLiteral("razao"));
    for (int j = 0; colCnpj >= 0 && j < clientes.RecordCount(); ++j) {
        const QString cnpj = clientes.ValorEm(j, colCnpj).toString();
        const QString razao = colRazao < 0 ? QString() : clientes.ValorEm(j, colRazao).toString();
        if (!CnpjValidoParaTabela(cnpj)) {
            r.ignorados
                << QStringLiteral("%1 - %2: CNPJ inválido para uma tabela de documentos").arg(cnpj, razao);
            continue;
        }
        ++r.consultas;
        if (!verificaTabelaExiste(m_con, TabelaCliente(cnpj))) {
            if (!m_con.Conn || !m_con.Conn->Connected()) {
                r.erro = true;
                r.mensagem = m_con.Msg;
                return r;
            }
            continue; // no documents on the server: nothing to compare
        }
        if (!conferirTabela(cnpj, pCompetencia, r)) return r;
        ++r.clientes;
    }
    return r;
}

bool TConferenciaArquivo::conferirTabela(const QString &pCnpj, const QString &pCompetencia,
                                         TResultadoConferencia &r)
{
    // Every row of the period names files (so a file of a row not received, or of an other file,
    // is never taken for one left over); only the received rows of the document kinds get the
    // digests, computed on the server from the decoded payloads, which never travel. Whether a
    // payload is there is asked by octet_length, which a stored value answers from its header:
    // length would decompress it once more only to count its characters.
    const QString recebido = QStringLiteral("data_contador is not null and tipo not in ('5','6','7')");
    const QString sql =
        QStringLiteral("select id_primario, nome, tipo, emissao, chave,") + ColCompetencia() +
        QStringLiteral(", cast(case when ") + recebido +
        QStringLiteral(" then 'S' else 'N' end as char(1)) as xx_conferir,"
                       " case when ") +
        recebido +
        QStringLiteral(
            " and octet_length(arquivo) > 0 then md5(decode(arquivo, 'base64')) end as md5_arquivo,"
            " case when ") +
        recebido +
        QStringLiteral(
            " and octet_length(ultimo_evento) > 0 then md5(decode(ultimo_evento, 'base64')) end as "
            "md5_evento from ") +
        TabelaCliente(pCnpj) + QStringLiteral(" where competencia like ") +
        QuotedStr(pCompetencia + QLatin1Char('%'));
    // What is on disk, by name (no file is opened to list it); the temporary files of a write in
    // progress are nobody's.
    static const QRegularExpression temporario(QStringLiteral("^\\.zuvo-.*\\.tmp$"));
    QSet<QString> noDisco, listadas;
    QStringList aLerAntes;
    auto listar = [&](const QString &pasta) {
        if (listadas.contains(pasta)) return;
        listadas.insert(pasta);
        const QStringList nomes = QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &n : nomes)
            if (!temporario.match(n).hasMatch()) {
                noDisco.insert(pasta + n);
                aLerAntes << pasta + n;
            }
    };
    // While the server computes its digests, the files of the period's document folders are
    // hashed here: the two take about as long, and neither has to wait for the other.
    const QString periodoPedido = QString(pCompetencia.left(7)).replace(QLatin1Char('/'), QLatin1Char('-'));
    if (PastaPeriodoValida(periodoPedido)) {
        const QString um = QStringLiteral("1");
        const QString tipos[][2] = {{um, QStringLiteral("T")},
                                    {um, QStringLiteral("P")},
                                    {QStringLiteral("2"), QStringLiteral("P")},
                                    {QStringLiteral("3"), QStringLiteral("P")},
                                    {QStringLiteral("4"), QStringLiteral("P")}};
        for (const auto &t : tipos)
            listar(PastaArquivo(pCnpj, t[0], t[1], periodoPedido));
    }
    // The digests take the server longer than anything else here: on PostgreSQL half of the rows
    // go to a session of the check's own, so two server processes compute them at once.
    const bool emDuas = m_con.Conn && m_con.Conn->Connected() && !m_con.Conn->EhSQLite();
    const QString ordem = QStringLiteral(" order by id_primario");
    QStringList sqls;
    if (emDuas)
        sqls << sql + QStringLiteral(" and id_primario % 2 = 0") + ordem
             << sql + QStringLiteral(" and id_primario % 2 = 1") + ordem;
    else
        sqls << sql + ordem;
    std::vector<QByteArray> resumosAntes;
    TDataSet primeira;
    std::unique_ptr<TDataSet> segunda;
    r.consultas += int(sqls.size());
    bool buscou = false;
    {
        std::thread fundo([&aLerAntes, &resumosAntes] { resumosAntes = md5Arquivos(aLerAntes); });
        std::unique_ptr<TBuscaAntecipada> outra;
        if (emDuas) {
            outra = std::make_unique<TBuscaAntecipada>(SessaoPropria(m_conMetade, *m_con.Conn),
                                                       QStringList{sqls[1]}, 1);
        }
        buscou = BuscarEmDataSet(m_con, sqls[0], primeira);
        if (outra) {
            segunda = std::make_unique<TDataSet>();
            if (TDataSet *d = buscou ? outra->Obter(0) : nullptr)
                segunda->AssumirConteudo(*d);
            else if (buscou) // the own session failed: the shared one asks the rest itself
                buscou = BuscarEmDataSet(m_con, sqls[1], *segunda);
            outra->Parar();
        }
        fundo.join();
    }
    if (!buscou) {
        r.erro = true;
        r.mensagem = m_con.Msg;
        return false;
    }
    QHash<QString, QByteArray> resumos;
    resumos.reserve(aLerAntes.size());
    for (qsizetype i = 0; i < aLerAntes.size(); ++i)
        resumos.insert(aLerAntes[i], resumosAntes[size_t(i)]);
    const int cId = primeira.FieldIndex(QStringLiteral("id_primario")),
              cNome = primeira.FieldIndex(QStringLiteral("nome")),
              cTipo = primeira.FieldIndex(QStringLiteral("tipo")),
              cEmissao = primeira.FieldIndex(QStringLiteral("emissao")),
              cChave = primeira.FieldIndex(QStringLiteral("chave")),
              cPeriodo = primeira.FieldIndex(QStringLiteral("xx_comp_path")),
              cConferir = primeira.FieldIndex(QStringLiteral("xx_conferir")),
              cMd5Arq = primeira.FieldIndex(QStringLiteral("md5_arquivo")),
              cMd5Ev = primeira.FieldIndex(QStringLiteral("md5_evento"));

    // The folder of a kind, origin and period, made once for the rows that share it.
    QHash<QString, QString> pastasFeitas;
    auto pastaDe = [&](const QString &tipo, const QString &emissao, const QString &periodo) {
        const QString chave = tipo + QLatin1Char('|') + emissao + QLatin1Char('|') + periodo;
        auto it = pastasFeitas.constFind(chave);
        if (it == pastasFeitas.constEnd())
            it = pastasFeitas.insert(chave, PastaArquivo(pCnpj, tipo, emissao, periodo));
        return *it;
    };
    const QString eventos = QStringLiteral("4");
    QSet<QString> pastas;     // the period's folders of the rows' kinds
    QSet<QString> protegidos; // names of the rows that are not compared
    std::vector<TEsperado> esperados;
    QSet<QString> caminhosEsperados;
    // Both halves alike (the columns of the second are those of the first).
    for (TDataSet *parte : {&primeira, segunda.get()})
        for (int i = 0; parte && i < parte->RecordCount(); ++i) {
            TDataSet &ds = *parte;
            const QString tipo = ds.ValorEm(i, cTipo).toString().trimmed();
            const QString emissao = ds.ValorEm(i, cEmissao).toString().trimmed();
            const QString nome = ds.ValorEm(i, cNome).toString();
            const QString chave = ds.ValorEm(i, cChave).toString();
            const QString periodo = ds.ValorEm(i, cPeriodo).toString();
            const bool documento = tipoDocumento(tipo);
            // The names the batch gives the row's files.
            const QString nomeDoc = !nome.isEmpty()   ? nome
                                    : chave.isEmpty() ? QString()
                                                      : chave + QStringLiteral("-nfe.xml");
            QString nomeEvento = nome;
            nomeEvento.replace(QLatin1String(".xml"), QLatin1String("-event.xml"));
            if (nome.isEmpty() && !chave.isEmpty()) nomeEvento = chave + QStringLiteral("-event.xml");
            const bool pastaConhecida =
                !PastaTipoDocumento(tipo, emissao).isEmpty() && PastaPeriodoValida(periodo);
            if (documento && pastaConhecida) {
                pastas << pastaDe(tipo, emissao, periodo) << pastaDe(eventos, emissao, periodo);
            }
            if (ds.ValorEm(i, cConferir).toString() != QLatin1String("S") || !PastaPeriodoValida(periodo)) {
                for (const QString &n :
                     {nomeDoc, nomeEvento, nome.chopped(qMin(3, nome.size())) + QStringLiteral("pdf")})
                    if (!n.isEmpty()) protegidos << n;
                continue;
            }
            ++r.linhas;
            const qint64 id = ds.ValorEm(i, cId).toLongLong();
            const QByteArray md5Arq = ds.ValorEm(i, cMd5Arq).toString().toLatin1();
            const QByteArray md5Ev = ds.ValorEm(i, cMd5Ev).toString().toLatin1();
            if (!md5Arq.isEmpty() && NomeArquivoValido(nomeDoc))
                esperados.push_back({pastaDe(tipo, emissao, periodo) + nomeDoc, md5Arq, id, false});
            if (!md5Ev.isEmpty() && NomeArquivoValido(nomeEvento))
                esperados.push_back({pastaDe(eventos, emissao, periodo) + nomeEvento, md5Ev, id, true});
        }
    r.arquivos += int(esperados.size());

    // A folder of the rows' kinds outside the period asked for (a row whose period reads
    // otherwise) is listed now.
    for (const QString &pasta : std::as_const(pastas))
        listar(pasta);
    for (const TEsperado &e : esperados)
        caminhosEsperados.insert(e.caminho);
    // A row's folder outside the listed ones (a kind without a folder of its own) is asked alone.
    auto existe = [&noDisco](const QString &c) { return noDisco.contains(c) || QFileInfo(c).isFile(); };

    // The files the rows name that were not hashed yet, hashed together.
    QStringList aLer;
    for (const QString &c : std::as_const(caminhosEsperados))
        if (!resumos.contains(c) && existe(c)) aLer << c;
    const std::vector<QByteArray> lidos = md5Arquivos(aLer);
    for (qsizetype i = 0; i < aLer.size(); ++i)
        resumos.insert(aLer[i], lidos[size_t(i)]);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    auto resumo = [&](const QString &c) {
        auto it = resumos.constFind(c);
        if (it == resumos.constEnd()) it = resumos.insert(c, md5Arquivo(c, buffer));
        return *it;
    };

    // Whose bytes are where: first the files under their own names, then the numbered ones.
    QSet<QString> reclamados;
    for (TEsperado &e : esperados) {
        const auto it = resumos.constFind(e.caminho);
        if (it != resumos.constEnd() && *it == e.md5) {
            e.confere = true;
            reclamados.insert(e.caminho);
        }
    }
    for (TEsperado &e : esperados) {
        for (int n = 2; !e.confere; ++n) {
            const QString numerado = comNumero(e.caminho, n);
            if (!noDisco.contains(numerado)) break;
            if (resumo(numerado) == e.md5) {
                e.confere = true;
                reclamados.insert(numerado);
            }
        }
    }

    // What differs, each with the path a repair writes it to: its own name, unless that holds
    // another row's bytes already (then the first numbered name free, as the batch does).
    const QString competencia = pCompetencia.left(7);
    QHash<QString, QByteArray> alvos;
    for (const TEsperado &e : esperados) {
        if (e.confere) continue;
        // Never over a file that is not the row's own: another row's, or one no row claims.
        auto ocupado = [&](const QString &c) {
            return reclamados.contains(c) || (alvos.contains(c) && alvos.value(c) != e.md5) ||
                   (c != e.caminho && existe(c));
        };
        QString alvo = e.caminho;
        for (int n = 2; ocupado(alvo); ++n)
            alvo = comNumero(e.caminho, n);
        alvos.insert(alvo, e.md5);
        const TTipoDiferenca tipo = e.evento       ? TTipoDiferenca::EventoNovo
                                    : existe(alvo) ? TTipoDiferenca::Diferente
                                                   : TTipoDiferenca::Ausente;
        r.diferencas.append({tipo, pCnpj, competencia, alvo, e.id});
    }

    // Files no row of the period claims.
    QStringList sobrando;
    for (const QString &c : std::as_const(noDisco)) {
        if (reclamados.contains(c) || caminhosEsperados.contains(c) || alvos.contains(c)) continue;
        // Only the folders of the kinds the period's rows have.
        if (!pastas.contains(c.left(c.lastIndexOf(QLatin1Char('/')) + 1))) continue;
        const QString nome = c.mid(c.lastIndexOf(QLatin1Char('/')) + 1);
        if (protegidos.contains(nome) || protegidos.contains(semNumero(nome))) continue;
        sobrando << c;
    }
    std::sort(sobrando.begin(), sobrando.end());
    for (const QString &c : std::as_const(sobrando))
        r.diferencas.append({TTipoDiferenca::Sobrando, pCnpj, competencia, c, 0});
    return true;
}

bool TConferenciaArquivo::Reparar(TResultadoConferencia &pResultado)
{
    // The differences to write, by client, in the order found.
    QMap<QString, QList<int>> porCliente;
    for (int i = 0; i < int(pResultado.diferencas.size()); ++i)
        if (pResultado.diferencas[i].tipo != TTipoDiferenca::Sobrando)
            porCliente[pResultado.diferencas[i].cnpj] << i;
    auto falhar = [&pResultado](const QString &motivo) {
        pResultado.erro = true;
        pResultado.mensagem = motivo;
        return false;
    };
    for (auto cli = porCliente.cbegin(); cli != porCliente.cend(); ++cli) {
        if (!CnpjValidoParaTabela(cli.key())) return falhar(QStringLiteral("CNPJ do cliente inválido."));
        const TBuscaPorIds busca(TabelaCliente(cli.key()),
                                 QStringLiteral(" id_primario,") + ColArquivoDecodificado() +
                                     QLatin1Char(',') + ColEventoDecodificado(),
                                 QStringLiteral("id_primario"));
        const QList<int> &indices = cli.value();
        for (qsizetype inicio = 0; inicio < indices.size();) {
            // The differences of the next kLinhasPorBusca distinct rows.
            QList<qint64> ids;
            QSet<qint64> vistos;
            qsizetype fim = inicio;
            for (; fim < indices.size(); ++fim) {
                const qint64 id = pResultado.diferencas[indices[fim]].idPrimario;
                if (vistos.contains(id)) continue;
                if (ids.size() == kLinhasPorBusca) break;
                vistos.insert(id);
                ids << id;
            }
            TDataSet linhas;
            ++pResultado.consultas;
            if (!busca.Buscar(m_con, ids, linhas)) return falhar(m_con.Msg);
            QHash<qint64, int> posicao;
            const int colId = linhas.FieldIndex(QStringLiteral("id_primario"));
            for (int j = 0; colId >= 0 && j < linhas.RecordCount(); ++j)
                posicao.insert(linhas.ValorEm(j, colId).toLongLong(), j);
            TGrupoGravacaoDuravel grupo;
            QStringList doGrupo;
            CriaPastasCliente(cli.key());
            for (qsizetype k = inicio; k < fim; ++k) {
                const TDiferenca &d = pResultado.diferencas[indices[k]];
                const auto pos = posicao.constFind(d.idPrimario);
                if (pos == posicao.constEnd()) continue; // gone from the server since the check
                linhas.MoveTo(*pos);
                const QByteArray conteudo =
                    BytesCampo(linhas, d.tipo == TTipoDiferenca::EventoNovo ? QStringLiteral("evento")
                                                                            : QStringLiteral("arquivo"));
                if (conteudo.isEmpty()) continue;
                CriaDiretorio(QFileInfo(d.arquivo).path());
                QString erro;
                if (!grupo.Gravar(d.arquivo, conteudo, erro))
                    return falhar(QStringLiteral("Erro ao salvar arquivo. ") + erro);
                doGrupo << d.arquivo;
            }
            QString erro;
            if (!grupo.Confirmar(erro)) return falhar(QStringLiteral("Erro ao salvar arquivo. ") + erro);
            pResultado.gravados << doGrupo;
            inicio = fim;
        }
    }
    return true;
}
