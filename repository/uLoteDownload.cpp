#include "uLoteDownload.h"

#include "sessao/uGlobal.h"
#include "db/uCatalogo.h"
#include "uArquivoLocal.h"
#include "uCtrArquivos.h"
#include "uCtrClientes.h"
#include "uCtrNotas.h"
#include "uRepositorio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Repositorio;

namespace
{

QString texto(TDataSet &ds, const QString &campo)
{
    const int i = ds.FieldIndex(campo);
    return (i < 0 || ds.IsEmpty()) ? QString() : ds.Field(i).AsString();
}

QByteArray bytes(TDataSet &ds, const QString &campo)
{
    const int i = ds.FieldIndex(campo);
    return (i < 0 || ds.IsEmpty()) ? QByteArray() : ds.Field(i).AsBytes();
}

#ifdef Q_OS_UNIX
QString erroSistema(int codigo)
{
    return QString::fromLocal8Bit(std::strerror(codigo));
}

// Flushes to disk everything written on the file system that holds caminho.
bool sincronizarSistemaArquivos(const QString &caminho, QString &erro)
{
    const int fd = ::open(QFile::encodeName(caminho).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        erro = erroSistema(errno);
        return false;
    }
#ifdef Q_OS_LINUX
    const int rc = ::syncfs(fd);
#else
    const int rc = ::fsync(fd);
#endif
    const int codigo = errno;
    ::close(fd);
    if (rc != 0) {
        erro = erroSistema(codigo);
        return false;
    }
    return true;
}
#endif

// Files of a group of rows: each written under a temporary name beside its real name; the
// group becomes durable at once (data flushed, renamed into place, renames flushed), so that
// a real name never holds half a file and a row is marked only after all of this.
class GrupoDuravel
{
public:
    std::function<QString(const QString &)> antes;

    bool Gravar(const QString &caminho, const QByteArray &conteudo, QString &erro)
    {
        if (antes) {
            const QString recusa = antes(caminho);
            if (!recusa.isEmpty()) {
                erro = recusa;
                return false;
            }
        }
        const QFileInfo info(caminho);
        const QString pasta = info.absolutePath();
        const QString temp = pasta + QStringLiteral("/.zuvo-") + m_pid + QLatin1Char('-') + QString::number(++m_seq) +
                             QStringLiteral(".tmp");
        if (!gravarTemporario(temp, conteudo, erro)) return false;
        m_pend.push_back({temp, info.absoluteFilePath(), pasta});
        return true;
    }

    int Pendentes() const { return int(m_pend.size()); }

    // Drops the temporary files from position desde on.
    void Descartar(int desde = 0)
    {
        for (int i = int(m_pend.size()) - 1; i >= desde; --i)
            QFile::remove(m_pend[size_t(i)].temp);
        m_pend.resize(size_t(qMax(0, desde)));
    }

    // Makes the pending files durable under their names. On failure the files not yet renamed
    // are dropped and erro holds the reason.
    bool Confirmar(QString &erro)
    {
        if (m_pend.empty()) return true;
        bool ok = sincronizarDados(erro);
        size_t renomeados = 0;
        for (; ok && renomeados < m_pend.size(); ++renomeados) {
            std::error_code ec;
            const Pendente &p = m_pend[renomeados];
            std::filesystem::rename(QFile::encodeName(p.temp).toStdString(),
                                    QFile::encodeName(p.real).toStdString(), ec);
            if (ec) {
                erro = QString::fromLocal8Bit(ec.message().c_str());
                ok = false;
                break;
            }
        }
        if (ok) ok = sincronizarPastas(erro);
        if (!ok) {
            for (size_t i = renomeados; i < m_pend.size(); ++i)
                QFile::remove(m_pend[i].temp);
        }
        m_pend.clear();
        return ok;
    }

private:
    struct Pendente {
        QString temp, real, pasta;
    };

    // The whole content under a new temporary name; on failure nothing is left of it. No flush
    // here: the group is flushed at once.
    static bool gravarTemporario(const QString &temp, const QByteArray &conteudo, QString &erro)
    {
#ifdef Q_OS_UNIX
        // Plain calls: open, write and close are all a file of the group needs.
        const QByteArray nome = QFile::encodeName(temp);
        const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            erro = erroSistema(errno);
            return false;
        }
        const char *p = conteudo.constData();
        qsizetype resta = conteudo.size();
        int codigo = 0;
        while (resta > 0) {
            const ssize_t n = ::write(fd, p, size_t(resta));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                codigo = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            resta -= n;
        }
        if (::close(fd) != 0 && codigo == 0 && errno != EINTR) codigo = errno;
        if (codigo != 0) {
            erro = erroSistema(codigo);
            ::unlink(nome.constData());
            return false;
        }
        return true;
#else
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            erro = f.errorString();
            return false;
        }
        const bool ok = f.write(conteudo) == conteudo.size() && f.flush();
        if (!ok) erro = f.errorString();
        f.close();
        if (!ok || f.error() != QFileDevice::NoError) {
            if (ok) erro = f.errorString();
            f.remove();
            return false;
        }
        return true;
#endif
    }

    bool sincronizarDados(QString &erro)
    {
#ifdef Q_OS_UNIX
        return sincronizarPorSistema(erro);
#else
        for (const Pendente &p : m_pend) {
            QFile f(p.temp);
            // QSaveFile-like flush: reopening and committing is the portable way without POSIX.
            if (!f.open(QIODevice::ReadWrite) || !f.flush()) {
                erro = f.errorString();
                return false;
            }
        }
        return true;
#endif
    }

    bool sincronizarPastas(QString &erro)
    {
#ifdef Q_OS_UNIX
        return sincronizarPorSistema(erro);
#else
        Q_UNUSED(erro);
        return true;
#endif
    }

#ifdef Q_OS_UNIX
    // One flush per file system touched by the group (usually just the archive's).
    bool sincronizarPorSistema(QString &erro)
    {
        QSet<quint64> feitos;
        QSet<QString> pastas;
        for (const Pendente &p : m_pend) {
            if (pastas.contains(p.pasta)) continue;
            pastas.insert(p.pasta);
            struct stat st {};
            if (::stat(QFile::encodeName(p.pasta).constData(), &st) != 0) {
                erro = erroSistema(errno);
                return false;
            }
            if (feitos.contains(quint64(st.st_dev))) continue;
            feitos.insert(quint64(st.st_dev));
            if (!sincronizarSistemaArquivos(p.pasta, erro)) return false;
        }
        return true;
    }
#endif

    std::vector<Pendente> m_pend;
    quint64 m_seq = 0;
    const QString m_pid = QString::number(QCoreApplication::applicationPid());
};

// Payloads of the next statements fetched on a connection of the batch's own while the rows
// already in hand are written: the shared connection keeps one statement at a time, and neither
// the writes wait for the link nor the link for the writes. At most `profundidade` answers wait
// unread. The first failure ends the fetching; the caller fetches that statement again itself.
class BuscaAntecipada
{
public:
    BuscaAntecipada(TConn &pConn, const QStringList &pSqls, int pProfundidade)
        : m_conn(pConn), m_sqls(pSqls), m_prof(qMax(1, pProfundidade))
    {
        for (qsizetype j = 0; j < m_sqls.size(); ++j)
            m_dados.push_back(std::make_unique<TDataSet>());
        m_thread = std::thread([this] { executar(); });
    }

    ~BuscaAntecipada() { Parar(); }

    // Waits for statement j's answer. Null once the fetching failed or was stopped at or before j;
    // the answer then stays with the caller to fetch (and the reason is in erro).
    TDataSet *Obter(int j, std::optional<EErroBanco> &erro)
    {
        std::unique_lock l(m_m);
        m_pedido = qMax(m_pedido, j);
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_prontos > j || m_fim; });
        if (m_prontos > j) {
            // Answers before j are no longer needed: their memory goes back.
            for (int a = 0; a < j; ++a)
                if (m_dados[size_t(a)]) m_dados[size_t(a)].reset();
            return m_dados[size_t(j)].get();
        }
        erro = m_erro;
        return nullptr;
    }

    // Ends the fetching (a statement in flight is cancelled) and waits for the thread.
    void Parar()
    {
        if (!m_thread.joinable()) return;
        bool cancelado = false;
        {
            std::lock_guard l(m_m);
            m_parar = true;
            if (m_cancelar && m_emCurso) {
                char buf[256];
                cancelado = PQcancel(m_cancelar, buf, int(sizeof buf)) != 0;
            }
        }
        m_cv.notify_all();
        m_thread.join();
        if (m_cancelar) PQfreeCancel(m_cancelar);
        m_cancelar = nullptr;
        // A cancel request that arrived late could hit the next statement of this session.
        if (cancelado) m_conn.Close();
    }

private:
    void executar()
    {
        try {
            m_conn.Open();
        } catch (const EErroBanco &e) {
            terminar(e);
            return;
        }
        {
            std::lock_guard l(m_m);
            if (m_conn.HandlePG()) m_cancelar = PQgetCancel(m_conn.HandlePG());
        }
        for (int j = 0; j < int(m_sqls.size()); ++j) {
            TDataSet *destino;
            {
                std::unique_lock l(m_m);
                m_cv.wait(l, [&] { return m_parar || j - m_pedido <= m_prof; });
                if (m_parar) break;
                destino = m_dados[size_t(j)].get();
                m_emCurso = true;
            }
            try {
                m_conn.Executar(m_sqls[j], destino);
                if (!destino->Active()) destino->CreateDataSet();
            } catch (const EErroBanco &e) {
                terminar(e);
                return;
            }
            std::lock_guard l(m_m);
            m_emCurso = false;
            m_prontos = j + 1;
            m_cv.notify_all();
        }
        std::lock_guard l(m_m);
        m_fim = true;
        m_cv.notify_all();
    }

    void terminar(const EErroBanco &e)
    {
        std::lock_guard l(m_m);
        if (!m_parar) m_erro = e;
        m_emCurso = false;
        m_fim = true;
        m_cv.notify_all();
    }

    TConn &m_conn;
    const QStringList m_sqls;
    const int m_prof;
    std::vector<std::unique_ptr<TDataSet>> m_dados; // made on the caller's thread, filled by the fetcher
    std::mutex m_m;
    std::condition_variable m_cv;
    int m_pedido = 0;  // highest statement asked for
    int m_prontos = 0; // statements answered
    bool m_fim = false;
    bool m_parar = false;
    bool m_emCurso = false; // a statement is on the fetcher's connection
    std::optional<EErroBanco> m_erro;
    PGcancel *m_cancelar = nullptr;
    std::thread m_thread;
};

// Sets the thread's archive writer for the life of the object.
class GravadorInstalado
{
public:
    explicit GravadorInstalado(const TGravadorArquivo *g) { DefinirGravadorDaThread(g); }
    ~GravadorInstalado() { DefinirGravadorDaThread(nullptr); }
};

// Files of an other-file row of the batch: its own kind folder, the content as `nome`, and the
// PDF rendering beside it only when the content was written.
int gravarLinhaArquivo(TDataSet &l, const QString &pCnpj, QString &erro)
{
    const QString nome = texto(l, QStringLiteral("nome"));
    const QString periodo = texto(l, QStringLiteral("xx_comp_path"));
    const QByteArray arquivo = bytes(l, QStringLiteral("arquivo"));
    if (!PastaPeriodoValida(periodo)) {
        erro = QStringLiteral("Competência inválida para pasta: ") + periodo;
        return -1;
    }
    const QString pasta = PastaArquivo(pCnpj, texto(l, QStringLiteral("tipo")), texto(l, QStringLiteral("emissao")),
                                       periodo);
    CriaDiretorio(pasta);
    if (nome.isEmpty() || arquivo.isEmpty()) return 0;
    auto gravar = [&](const QString &nomeArq, const QByteArray &conteudo) {
        if (!NomeArquivoValido(nomeArq)) {
            erro = QStringLiteral("Nome de arquivo inválido: ") + nomeArq;
            return false;
        }
        return GravarArquivoSeguro(pasta + nomeArq, conteudo, erro);
    };
    if (!gravar(nome, arquivo)) return -1;
    int n = 1;
    if (texto(l, QStringLiteral("xx_evento")) == QLatin1String("S")) {
        if (!gravar(nome.chopped(qMin(3, nome.size())) + QStringLiteral("pdf"), bytes(l, QStringLiteral("evento"))))
            return -1;
        ++n;
    }
    return n;
}

} // namespace

// ---- options ---------------------------------------------------------------------------------------

TOpcoesLote TOpcoesLote::ConsultaNotas(bool rapido)
{
    TOpcoesLote o;
    o.variante = TVarianteLote::Notas;
    o.contadorInicial = 0;
    o.primeiroPonto = 3;
    o.linhasPorGrupo = rapido ? 800 : 1;
    o.linhasPorBusca = rapido ? 400 : 1;
    return o;
}

TOpcoesLote TOpcoesLote::ConsultaArquivos(bool rapido)
{
    TOpcoesLote o;
    o.variante = TVarianteLote::Arquivos;
    o.contadorInicial = 0;
    o.primeiroPonto = 2;
    o.linhasPorGrupo = rapido ? 800 : 1;
    return o;
}

TOpcoesLote TOpcoesLote::TodosClientesLote(bool rapido)
{
    TOpcoesLote o;
    o.variante = TVarianteLote::TodosClientes;
    o.contadorInicial = 1;
    o.primeiroPonto = 3;
    o.linhasPorGrupo = rapido ? 800 : 1;
    o.linhasPorBusca = rapido ? 400 : 1;
    return o;
}

// ---- the loop ------------------------------------------------------------------------------------------

TLoteDownload::TLoteDownload(TConexao &pCon, TOpcoesLote pOpcoes, std::atomic<bool> &pParar,
                             TProgressoLote *pProgresso)
    : m_con(pCon), m_op(std::move(pOpcoes)), m_parar(pParar), m_prog(pProgresso ? pProgresso : &m_semProgresso)
{
    m_op.linhasPorGrupo = qMax(1, m_op.linhasPorGrupo);
    m_op.linhasPorBusca = qMax(1, m_op.linhasPorBusca);
}

TResultadoLote TLoteDownload::Executar(const QString &pCnpj, TDataSet &pLista)
{
    TResultadoLote r;
    try {
        executarLista(pCnpj, pLista, r);
    } catch (const ECnpjCliente &e) {
        r.erro = true;
        r.mensagem = e.Mensagem();
    }
    return r;
}

void TLoteDownload::executarLista(const QString &pCnpj, TDataSet &pLista, TResultadoLote &r)
{
    const bool arquivos = m_op.variante == TVarianteLote::Arquivos;
    const bool marcar = m_op.variante != TVarianteLote::TodosClientes &&
                        vgConfig.tipoAcesso == TTipoAcesso::tpContador;
    std::optional<TCtrNotas> ctrNotas;
    std::optional<TCtrArquivos> ctrArquivos;
    if (arquivos)
        ctrArquivos.emplace(pCnpj); // throws ECnpjCliente for a CNPJ that cannot name a table
    else
        ctrNotas.emplace(pCnpj);
    const QString tabela = arquivos ? ctrArquivos->Tabela : ctrNotas->Tabela;

    std::unique_ptr<TDataSet> cur = pLista.CloneCursor();
    const int total = cur->RecordCount();
    const int colId = cur->FieldIndex(QStringLiteral("id_primario"));
    r.linhas += total;
    m_prog->Inicio(total);
    auto idDaLinha = [&](int i) { return colId < 0 ? qint64(-1) : cur->ValorEm(i, colId).toLongLong(); };

    GrupoDuravel grupo;
    grupo.antes = m_op.antesDeGravar;
    const TGravadorArquivo gravador = [&grupo](const QString &c, const QByteArray &b, QString &e) {
        return grupo.Gravar(c, b, e);
    };
    const GravadorInstalado instalado(&gravador);

    struct Membro {
        int linha;
        qint64 id;
        int arquivos;
    };
    QList<Membro> membros;
    bool marcaFalhou = false;

    // Makes the group durable and marks its rows. False on a write error (r.erro set).
    auto fecharGrupo = [&]() -> bool {
        QString erro;
        if (!grupo.Confirmar(erro)) {
            r.erro = true;
            r.mensagem = QStringLiteral("Erro ao salvar arquivo. ") + erro;
            membros.clear();
            return false;
        }
        QList<int> linhas;
        QStringList ids;
        QSet<qint64> vistos;
        for (const Membro &m : std::as_const(membros)) {
            r.arquivos += m.arquivos;
            if (vistos.contains(m.id)) continue;
            vistos.insert(m.id);
            linhas << m.linha;
            ids << QString::number(m.id);
        }
        r.linhasGravadas += int(linhas.size());
        membros.clear();
        if (!marcar || ids.isEmpty()) return true;
        bool ok;
        if (ids.size() == 1)
            ok = arquivos ? ctrArquivos->setDataContador(ids.first().toLongLong(), &m_con)
                          : ctrNotas->setDataContador(ids.first().toLongLong(), &m_con);
        else
            ok = marcarJuntas(tabela, ids);
        if (ok) {
            r.marcadas += int(linhas.size());
            m_prog->Marcadas(linhas);
        } else {
            // The rows stay pending; their files are on disk and the next batch offers them again.
            marcaFalhou = true;
            r.erro = true;
            r.mensagem = m_con.Msg;
            m_parar = true;
        }
        return true;
    };

    // Payloads fetched ahead, several rows per statement (the one-row fetch when linhasPorBusca
    // is 1).
    auto idsAPartirDe = [&](int i, int *fim) {
        QList<qint64> lote;
        QSet<qint64> noLote;
        int j = i;
        for (; j < total && lote.size() < m_op.linhasPorBusca; ++j) {
            const qint64 outro = idDaLinha(j);
            if (!noLote.contains(outro)) {
                noLote.insert(outro);
                lote << outro;
            }
        }
        if (fim) *fim = j;
        return lote;
    };
    auto sqlDosIds = [&](const QList<qint64> &lote) {
        QString sql = ctrNotas->SqlListaNotasPendentesID(lote.first());
        if (lote.size() == 1) return sql;
        const QString alvo = QStringLiteral(" where Id_primario = ") + QString::number(lote.first());
        QStringList textos;
        for (qint64 v : lote)
            textos << QString::number(v);
        sql.replace(alvo, QStringLiteral(" where Id_primario in (") + textos.join(QLatin1Char(',')) + QLatin1Char(')'));
        // Rows are found by id: the server need not sort the payloads.
        const QString ordem = QStringLiteral(" order by data_emi");
        if (sql.endsWith(ordem)) sql.chop(ordem.size());
        return sql;
    };

    TDataSet cache;
    TDataSet *emUso = &cache;
    QHash<qint64, int> posCache;
    bool buscaFalhou = false;
    auto indexar = [&](TDataSet &ds) {
        posCache.clear();
        const int col = ds.FieldIndex(QStringLiteral("id_primario"));
        for (int j = 0; col >= 0 && j < ds.RecordCount(); ++j)
            posCache.insert(ds.ValorEm(j, col).toLongLong(), j);
        emUso = &ds;
    };

    // Several rows per statement on the server: the list is cut into its statements at once and
    // a connection of the batch's own, with the shared one's settings, fetches them ahead.
    std::unique_ptr<BuscaAntecipada> antecipada;
    std::vector<int> buscaDaLinha; // statement of each list position
    int buscaAtual = -1;
    if (!arquivos && m_op.linhasPorBusca > 1 && total > 0 && m_con.Conn && m_con.Conn->Connected() &&
        m_con.Conn->HandlePG()) {
        QStringList sqls;
        buscaDaLinha.resize(size_t(total));
        for (int i = 0; i < total;) {
            int fim = i;
            sqls << sqlDosIds(idsAPartirDe(i, &fim));
            for (; i < fim; ++i)
                buscaDaLinha[size_t(i)] = int(sqls.size()) - 1;
        }
        if (!m_conBusca) m_conBusca = std::make_unique<TConn>();
        if (m_conBusca->Params != m_con.Conn->Params) {
            m_conBusca->Close();
            m_conBusca->Params = m_con.Conn->Params;
        }
        antecipada = std::make_unique<BuscaAntecipada>(*m_conBusca, sqls, 2);
    }

    auto obter = [&](int i, qint64 id) -> TDataSet * {
        if (arquivos) {
            cur->MoveTo(i);
            return cur.get();
        }
        if (antecipada) {
            const int j = buscaDaLinha[size_t(i)];
            if (j != buscaAtual) {
                std::optional<EErroBanco> erro;
                if (TDataSet *ds = antecipada->Obter(j, erro)) {
                    buscaAtual = j;
                    indexar(*ds);
                } else {
                    // The own connection failed: from here on the shared one fetches, as it
                    // would have from the start.
                    antecipada.reset();
                    posCache.clear();
                    emUso = &cache;
                }
            }
            if (antecipada) {
                if (!posCache.contains(id)) return nullptr; // the row is gone from the server
                emUso->MoveTo(posCache.value(id));
                return emUso;
            }
        }
        if (!posCache.contains(id)) {
            posCache.clear();
            const QList<qint64> lote = idsAPartirDe(i, nullptr);
            const bool ok = lote.size() <= 1 ? ctrNotas->BuscarListaNotasPendentesID(cache, id, &m_con)
                                             : BuscarEmDataSet(m_con, sqlDosIds(lote), cache);
            if (!ok) {
                buscaFalhou = true;
                r.mensagem = m_con.Msg;
                return nullptr;
            }
            indexar(cache);
            if (!posCache.contains(id)) return nullptr; // the row is gone from the server
        }
        cache.MoveTo(posCache.value(id));
        return &cache;
    };

    int k = m_op.contadorInicial;
    int c = m_op.primeiroPonto;
    int i = 0;
    while (i < total) {
        if (k == c) {
            if (m_parar) {
                r.interrompido = true;
                break;
            }
            c += 5;
        }
        const qint64 id = idDaLinha(i);
        if (m_op.variante == TVarianteLote::TodosClientes) CriaPastasCliente(pCnpj);
        buscaFalhou = false;
        TDataSet *linha = obter(i, id);
        if (buscaFalhou && m_op.variante == TVarianteLote::TodosClientes) {
            // This batch ends at once on a failed fetch.
            r.erro = true;
            break;
        }
        const int inicioLinha = grupo.Pendentes();
        QString erro;
        int n = 0;
        if (linha) n = arquivos ? gravarLinhaArquivo(*linha, pCnpj, erro) : ctrNotas->GravarArquivosLinha(*linha, erro);
        if (n < 0) {
            // A write error ends the loop at once; the rows before it are still made durable.
            grupo.Descartar(inicioLinha);
            fecharGrupo();
            r.erro = true;
            r.mensagem = QStringLiteral("Erro ao salvar arquivo. ") + erro;
            return;
        }
        bool deixar = true;
        if (n == 0) {
            m_parar = true;
            ++r.semArquivo;
            deixar = false;
        } else {
            membros.append({i, id, n});
            if (membros.size() >= m_op.linhasPorGrupo) {
                marcaFalhou = false;
                if (!fecharGrupo()) return;
                // Row by row, a failed mark leaves the row to be handled again.
                if (marcaFalhou && m_op.linhasPorGrupo == 1) deixar = false;
            }
        }
        m_prog->Linha(k, total);
        ++k;
        if (deixar) ++i;
    }
    // Nothing more is fetched once the loop is over.
    antecipada.reset();
    if (!membros.isEmpty() || grupo.Pendentes() > 0) fecharGrupo();
}

bool TLoteDownload::marcarJuntas(const QString &pTabela, const QStringList &pIds)
{
    const QString sql = QStringLiteral(" update ") + pTabela +
                        QStringLiteral(" set  data_contador     = now() where id_primario = any('{") +
                        pIds.join(QLatin1Char(',')) + QStringLiteral("}')");
    if (!m_con.Conectar()) return false;
    // Inside a caller's transaction the mark keeps to it (a savepoint of its own).
    if (m_con.Trans->Active()) return m_con.ExeSQLQuery(sql);
    // Otherwise one statement is its own transaction: one round trip instead of begin, update
    // and commit.
    try {
        m_con.Conn->Executar(sql);
        return true;
    } catch (const std::exception &e) {
        m_con.TrataMsgException(e, sql);
        return false;
    }
}

TResultadoLote TLoteDownload::ExecutarTodosClientes(const QString &pCnpjContador, const QString &pCompetencia)
{
    TResultadoLote r;
    TDataSet clientes;
    TCtrClientes ctrCli;
    if (!ctrCli.BuscarListaClientes(pCnpjContador, QString(), clientes, &m_con)) {
        r.erro = true;
        r.mensagem = m_con.Msg;
        m_parar = false;
        return r;
    }
    const int n = clientes.RecordCount();
    const int colId = clientes.FieldIndex(QStringLiteral("id"));
    const int colRazao = clientes.FieldIndex(QStringLiteral("razao"));
    const int colCnpj = clientes.FieldIndex(QStringLiteral("cnpj"));
    int j = 0;
    for (; j < n && !m_parar; ++j) {
        const QString cnpj = colCnpj < 0 ? QString() : clientes.ValorEm(j, colCnpj).toString();
        m_prog->Cliente(j, n, colRazao < 0 ? QString() : clientes.ValorEm(j, colRazao).toString(), cnpj);
        QString tabela;
        try {
            tabela = TabelaCliente(cnpj);
        } catch (const ECnpjCliente &e) {
            // A client the controller refuses ends the run at once.
            r.erro = true;
            r.mensagem = e.Mensagem();
            break;
        }
        if (!verificaTabelaExiste(m_con, tabela)) {
            m_prog->FimCliente();
            continue;
        }
        ++r.clientes;
        TCtrNotas ctr(cnpj);
        TPesquisa p;
        p.idCliente = colId < 0 ? 0 : clientes.ValorEm(j, colId).toInt();
        p.competencia = pCompetencia;
        TDataSet lista;
        if (ctr.BuscarListaNotasPendentes(lista, p, &m_con, false)) executarLista(cnpj, lista, r);
        m_prog->FimCliente();
        if (r.erro) break;
    }
    // Clients left unvisited by a stop request.
    if (j < n && !r.erro) r.interrompido = true;
    m_parar = false;
    return r;
}
