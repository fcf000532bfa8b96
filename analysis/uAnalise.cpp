#include "uAnalise.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLoteSQLite.h"
#include "platform/uArquivoComum.h"
#include "repository/uArquivoLocal.h"
#include "sessao/uGlobal.h"
#include "uBaseAnalise.h"
#include "uLeituraParalela.h"
#include "uMonofasicos.h"
#include "uNFe.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

// A file as the readers hand it over: what the run reads of it, already in the forms the run
// uses, and its store rows as UTF-8 values. The loaded document itself stays on the reader.
struct TArquivoLido {
    bool ok = false;
    QString erro;       // why the file cannot be read
    QString aviso;      // the first value that did not convert, if any
    QString codigoNovo; // the codes this reader does not know yet, if any
    bool temDocumento = false;
    bool temInutilizacao = false;
    int cStatInutilizacao = 0;
    QString raiz;  // the root element of a file without NF-e nor homologated voiding
    int notas = 0; // NF-e of the file: more than one is a batch, which the run does not split
    // an event file whose events are not all recognised cancellations (CancelamentoReconhecido)
    bool eventoNaoReconhecido = false;
    // the file's first NF-e
    QString id, cnpjEmitente, cnpjDestinatario;
    int tpAmb = 0;
    bool cancelada = false;
    TDecimal4 vProd, vDesc, vBC;
    struct Item {
        QString ncm, cstPis, cstCofins, cstIcms;
        TDecimal4 valor;                                  // vProd - vDesc
        uint32_t ncm8 = 0, pis8 = 0, icms8 = 0, fim8 = 0; // UTF-8 forms in linhas.bytes, in a row
    };
    std::vector<Item> itens;
    TBaseAnalise::TLinhasNota linhas;
    // the recognised cancellation events of the file
    std::vector<TNFeCancelamento> cancelamentos;
};

namespace
{

const QString kDiretorioInvalido = QStringLiteral("Diretório inválido ou não encontrado.");

// The code texts, made once (a text of its own for every item would be one more allocation).
template <typename E> QString Codigo(const TCodigoNFe<E> &c)
{
    static const std::array<QString, 64> textos = [] {
        std::array<QString, 64> t;
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = TextoCodigo(static_cast<E>(i));
        return t;
    }();
    if (c.Desconhecido()) return TextoCodigo(c);
    const auto i = static_cast<size_t>(static_cast<E>(c));
    return i < textos.size() ? textos[i] : textos[0];
}

// The file's values in the forms the run uses, and its store rows (off the writing thread).
void preparar(const TNFeLeitura &l, const QString &caminho, TArquivoLido &r)
{
    r.ok = l.ok;
    r.erro = l.erro;
    if (!l.ok) return;
    r.notas = int(l.documentos.size());
    r.eventoNaoReconhecido =
        l.documentos.isEmpty() && !l.temInutilizacao && l.eventos > 0 && !EventosReconhecidos(l);
    // A file listed as not recognised takes no part, not even with the events it has that are.
    if (!r.eventoNaoReconhecido)
        for (const TNFeCancelamento &c : l.cancelamentos)
            if (CancelamentoReconhecido(c)) r.cancelamentos.push_back(c);
    if (!l.avisos.isEmpty()) r.aviso = l.avisos.first();
    if (!l.codigosNovos.isEmpty()) r.codigoNovo = l.codigosNovos.join(QStringLiteral("; "));
    r.cStatInutilizacao = l.inutilizacao.resposta.cStat;
    r.temInutilizacao = l.temInutilizacao;
    r.temDocumento = !l.documentos.isEmpty();
    if (r.temDocumento) {
        const TNFeDocumento &d = l.documentos.first();
        r.id = d.Id;
        r.cnpjEmitente = d.emitente.CNPJCPF;
        r.cnpjDestinatario = d.dest.CNPJCPF;
        r.tpAmb = d.ide.tpAmb;
        r.cancelada = NFeCancelada(d);
        r.vProd = d.total.vProd;
        r.vDesc = d.total.vDesc;
        r.vBC = d.total.vBC;
    }
    // A file with a value that does not convert is not stored nor analysed.
    if (!l.avisos.isEmpty()) return;
    r.linhas = TBaseAnalise::LinhasNota(l, caminho);
    if (!r.temDocumento) return;
    const TNFeDocumento &d = l.documentos.first();
    r.itens.resize(size_t(d.itens.size()));
    for (qsizetype k = 0; k < d.itens.size(); ++k) {
        const TNFeItem &item = d.itens.at(k);
        TArquivoLido::Item &it = r.itens[size_t(k)];
        it.ncm = d.Texto(item.utf8.NCM);
        it.cstPis = Codigo(item.cstPIS);
        it.cstCofins = Codigo(item.cstCOFINS);
        it.cstIcms = d.emitente.CRT == TNFeCRT::RegimeNormal ? Codigo(item.CST) : Codigo(item.CSOSN);
        it.valor = item.vProd - item.vDesc;
        it.ncm8 = r.linhas.Guardar(it.ncm);
        it.pis8 = r.linhas.Guardar(it.cstPis);
        it.icms8 = r.linhas.Guardar(it.cstIcms);
        it.fim8 = uint32_t(r.linhas.bytes.size());
    }
}

// The local name of a file's root element (empty when there is none to read).
QString elementoRaiz(const QString &caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QXmlStreamReader x(&f);
    while (!x.atEnd() && !x.hasError())
        if (x.readNext() == QXmlStreamReader::StartElement) return x.name().toString();
    return QString();
}

// File i of the list as the run takes it; a file that makes the reader throw is unreadable.
TArquivoLido lerArquivo(const TListaArquivos &arquivos, int i)
{
    TArquivoLido r;
    try {
        const QString caminho = arquivos.Caminho(i);
        if (TListaArquivos::NomeIlegivel(caminho)) {
            r.erro = TListaArquivos::MotivoNomeIlegivel();
            return r;
        }
        preparar(CarregarNFe(caminho, TNFeConteudo::Campos), caminho, r);
        // What a file without a note is, said when it is listed (such files are few).
        if (r.ok && !r.temDocumento && r.cStatInutilizacao != 102) r.raiz = elementoRaiz(caminho);
    } catch (const std::exception &e) {
        r = TArquivoLido();
        r.erro = QString::fromUtf8(e.what());
    }
    return r;
}

// Why a file read well, without an NF-e nor a homologated voiding, was not analysed: by what it
// holds (its cancellation events, its voiding answer) or else by its root element.
QString motivoSemNota(const TArquivoLido &l)
{
    if (!l.cancelamentos.empty()) return QStringLiteral("Evento de cancelamento de NF-e (não é uma nota)");
    if (l.temInutilizacao)
        return l.cStatInutilizacao == 0
                   ? QStringLiteral("Pedido de inutilização sem resposta homologada")
                   : QStringLiteral("Inutilização não homologada (cStat %1)").arg(l.cStatInutilizacao);
    const QString raiz = l.raiz;
    const auto comeca = [&raiz](const char *prefixo) {
        return raiz.startsWith(QLatin1String(prefixo), Qt::CaseInsensitive);
    };
    if (raiz.contains(QLatin1String("evento"), Qt::CaseInsensitive))
        return QStringLiteral("Evento de NF-e sem cancelamento homologado (não é uma nota)");
    if (comeca("cte")) return QStringLiteral("Conhecimento de transporte (CT-e), não é uma NF-e");
    if (comeca("mdfe")) return QStringLiteral("Manifesto de documentos (MDF-e), não é uma NF-e");
    if (raiz.contains(QLatin1String("nfse"), Qt::CaseInsensitive))
        return QStringLiteral("Nota fiscal de serviço (NFS-e), não é uma NF-e");
    if (comeca("resNFe")) return QStringLiteral("Resumo de NF-e (resNFe), sem a nota completa");
    if (comeca("cons") || comeca("ret") || comeca("envi") || comeca("distDFe") || comeca("nfeDist"))
        return QStringLiteral("Pedido ou resposta de serviço da SEFAZ (%1), não é uma nota").arg(raiz);
    if (raiz.isEmpty()) return QStringLiteral("XML sem NF-e");
    return QStringLiteral("XML sem NF-e (elemento principal \"%1\")").arg(raiz);
}

// The pairs of one kind, kept aside while the run goes on (nothing shows the datasets then) and
// copied into the dataset at the end, in their order of arrival.
struct TPares {
    struct Par {
        QString ncm, cst, cstCofins;
        QByteArray cst8;    // cst as UTF-8, for the notas_tipo rows
        int ocorrencia = 0; // notes holding the pair in any item
        TDecimal4 valor;
        QString erroMsg;
    };
    std::shared_ptr<TDataSet> ds;
    std::vector<Par> pares;                  // by row
    QHash<QString, std::vector<int>> porNcm; // rows of each NCM, in order of arrival

    // Drops the pairs no note counts any more (notes cancelled after they were analysed).
    void Podar()
    {
        std::vector<Par> ficam;
        ficam.reserve(pares.size());
        porNcm.clear();
        for (Par &p : pares)
            if (p.ocorrencia > 0) {
                porNcm[p.ncm].push_back(int(ficam.size()));
                ficam.push_back(std::move(p));
            }
        pares.swap(ficam);
    }

    // The first row of the NCM whose code begins with cst (the partial-key locate of the
    // dataset in its order of arrival); -1 when none.
    int Localizar(const QString &ncm, const QString &cst) const
    {
        const auto it = porNcm.constFind(ncm);
        if (it == porNcm.cend()) return -1;
        for (int linha : *it)
            if (pares[size_t(linha)].cst.startsWith(cst)) return linha;
        return -1;
    }

    void Gravar(bool pis)
    {
        TDataSet &d = *ds;
        d.DisableControls();
        d.EmptyDataSet();
        d.Reservar(int(pares.size()));
        for (const Par &p : pares) {
            if (pis)
                d.AppendRow({p.ncm, p.cst, p.cstCofins, p.ocorrencia, p.valor.ParaDouble(),
                             !p.erroMsg.isEmpty(), p.erroMsg});
            else
                d.AppendRow({p.ncm, p.cst, p.ocorrencia, p.valor.ParaDouble()});
        }
        d.First();
        d.EnableControls();
    }
};

std::shared_ptr<TDataSet> novoDataSetPis()
{
    auto ds = std::make_shared<TDataSet>();
    ds->AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
    ds->AddField(QStringLiteral("cst_pis"), TTipoCampo::String, 10);
    ds->AddField(QStringLiteral("cst_cofins"), TTipoCampo::String, 10);
    ds->AddField(QStringLiteral("ocorrencia"), TTipoCampo::Integer);
    ds->AddField(QStringLiteral("valor"), TTipoCampo::Float);
    ds->AddField(QStringLiteral("erro"), TTipoCampo::Boolean);
    ds->AddField(QStringLiteral("erro_msg"), TTipoCampo::String, 200);
    ds->CreateDataSet();
    return ds;
}

std::shared_ptr<TDataSet> novoDataSetIcms()
{
    auto ds = std::make_shared<TDataSet>();
    ds->AddField(QStringLiteral("ncm"), TTipoCampo::String, 20);
    ds->AddField(QStringLiteral("cst_icms"), TTipoCampo::String, 10);
    ds->AddField(QStringLiteral("ocorrencia"), TTipoCampo::Integer);
    ds->AddField(QStringLiteral("valor"), TTipoCampo::Float);
    ds->CreateDataSet();
    return ds;
}

QStringList listaMonofasicos()
{
    QStringList l;
    if (!vgMonofasicos || !vgMonofasicos->Active()) return l;
    const int col = vgMonofasicos->FieldIndex(QStringLiteral("ncm"));
    if (col < 0) return l;
    for (int f = 0; f < vgMonofasicos->FisicaCount(); ++f)
        l << vgMonofasicos->ValorFisico(f, col).toString();
    return l;
}

// Notes already analysed in the run, by a 64-bit hash of their identity (infNFe/@Id) with the
// index of the file that brought them: sixteen bytes a note. A hash met again is confirmed
// against the identity read anew from that file, so two notes are never taken for one.
class TNotasVistas
{
public:
    static uint64_t Hash(const QString &id)
    {
        uint64_t h = 14695981039346656037ull;
        for (const QChar c : id)
            h = (h ^ c.unicode()) * 1099511628211ull;
        // final mix: the low bits pick the slot
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    }
    // The file of the hash, -1 when new.
    int32_t Procurar(uint64_t h) const
    {
        if (m_tabela.empty()) return -1;
        for (size_t i = h & (m_tabela.size() - 1);; i = (i + 1) & (m_tabela.size() - 1)) {
            const Entrada &e = m_tabela[i];
            if (e.arquivo < 0) return -1;
            if (e.hash == h) return e.arquivo;
        }
    }
    void Inserir(uint64_t h, int32_t arquivo)
    {
        if ((m_n + 1) * 2 > m_tabela.size()) crescer();
        for (size_t i = h & (m_tabela.size() - 1);; i = (i + 1) & (m_tabela.size() - 1)) {
            Entrada &e = m_tabela[i];
            if (e.arquivo < 0) {
                e = {h, arquivo};
                ++m_n;
                return;
            }
            if (e.hash == h) return;
        }
    }

private:
    struct Entrada {
        uint64_t hash = 0;
        int32_t arquivo = -1;
    };
    void crescer()
    {
        std::vector<Entrada> antiga(std::max<size_t>(1024, m_tabela.size() * 2));
        antiga.swap(m_tabela);
        m_n = 0;
        for (const Entrada &e : antiga)
            if (e.arquivo >= 0) Inserir(e.hash, e.arquivo);
    }
    std::vector<Entrada> m_tabela; // open addressing, a power of two, at most half full
    size_t m_n = 0;
};

} // namespace

// ---- the file list -------------------------------------------------------------------------------

TListaArquivos TListaArquivos::Listar(const QString &pasta)
{
    TListaArquivos l;
    l.m_pasta = QDir::toNativeSeparators(QDir(pasta).absolutePath());
    if (!l.m_pasta.endsWith(QDir::separator())) l.m_pasta += QDir::separator();
    // One entry at a time (a list of file objects for a big folder would take a kilobyte each).
    // Name filters ignore letter case unless told otherwise: "*.xml" also takes "NOTA.XML".
    std::string nomes;
    std::vector<uint32_t> ini;
    QDirIterator it(pasta, {QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        ini.push_back(uint32_t(nomes.size()));
        nomes += it.fileName().toStdString();
        nomes.push_back('\0');
    }
    // Names that are not UTF-8 the iterator never shows: they are listed all the same, to be
    // reported rather than passed over.
    for (const QString &nome : NomesNaoUtf8(pasta)) {
        if (!nome.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) continue;
        ini.push_back(uint32_t(nomes.size()));
        nomes += nome.toStdString();
        nomes.push_back('\0');
    }
    // by name (code point order, as the names' UTF-16 compare gives for every common name)
    std::vector<uint32_t> ordem(ini);
    std::sort(ordem.begin(), ordem.end(), [&nomes](uint32_t a, uint32_t b) {
        return std::strcmp(nomes.data() + a, nomes.data() + b) < 0;
    });
    l.m_nomes.reserve(nomes.size());
    l.m_ini.reserve(ordem.size());
    for (const uint32_t o : ordem) {
        l.m_ini.push_back(uint32_t(l.m_nomes.size()));
        l.m_nomes.append(nomes.data() + o);
        l.m_nomes.push_back('\0');
    }
    return l;
}

QString TListaArquivos::Caminho(int i) const
{
    return m_pasta + QString::fromUtf8(m_nomes.data() + m_ini[size_t(i)]);
}

bool TListaArquivos::NomeIlegivel(const QString &caminho)
{
    return caminho.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(caminho);
}

QString TListaArquivos::MotivoNomeIlegivel()
{
    return QStringLiteral(
        "o nome do arquivo não está em UTF-8 (arquivo de um zip do Windows?); renomeie-o para "
        "que seja lido");
}

QStringList TListaArquivos::Caminhos() const
{
    QStringList r;
    r.reserve(Quantidade());
    for (int i = 0; i < Quantidade(); ++i)
        r << Caminho(i);
    return r;
}

// ---- state of one run ------------------------------------------------------------------------------

struct TAnalise::Execucao {
    std::shared_ptr<const TListaArquivos> arquivos;
    QStringList monofasicos;
    TConexao *con = nullptr;
    TBaseAnalise *base = nullptr;
    TLoteSQLite *lote = nullptr;
    TPares pis, icms;
    TTotaisAnalise totais;
    TNotasVistas notasVistas;
    bool avisarPares = false;
    // Cancellation events waiting for their note, by the key cancelled (events are few).
    struct Evento {
        QString arquivo;
        int cStat = 0;
        int tpAmb = 0;
    };
    QHash<QString, Evento> eventos;
    QSet<QString> listados; // the folder's files without a note, listed as not analysed
    QSet<QString> avisados; // files of the events folder reported as not recognised
};

namespace
{

// The access key of a note's Id ("NFe" and the 44 digits).
QString chaveDoId(const QString &id)
{
    return id.startsWith(QLatin1String("NFe")) ? id.mid(3) : id;
}

// A note's store rows as a note cancelled by the event's cStat.
TBaseAnalise::TLinhasNota linhasCancelada(TNFeLeitura nota, const QString &caminho, int cStat)
{
    if (nota.documentos.isEmpty()) return {};
    nota.documentos.first().prot.cStat = cStat;
    return TBaseAnalise::LinhasNota(nota, caminho);
}

// Takes a note's part out of the pairs: every item's value, and the one count the note gave each
// pair it holds (its notas_tipo rows go with its other rows).
void desfazerPares(TPares &pares, bool pis, const TArquivoLido &l)
{
    std::vector<int> contados;
    for (const TArquivoLido::Item &item : l.itens) {
        const int linha = pares.Localizar(item.ncm, pis ? item.cstPis : item.cstIcms);
        if (linha < 0) continue;
        TPares::Par &p = pares.pares[size_t(linha)];
        p.valor -= item.valor;
        if (std::find(contados.begin(), contados.end(), linha) == contados.end()) {
            --p.ocorrencia;
            contados.push_back(linha);
        }
    }
}

} // namespace

TAnalise::TAnalise(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<TTotaisAnalise>();
    qRegisterMetaType<TParNcm>();
}

TAnalise::~TAnalise()
{
    Parar();
    // A run still going on (on another thread) must end before its object goes away.
    std::lock_guard<std::mutex> l(m_execucao);
}

void TAnalise::DefinirCnpjCliente(const QString &cnpj)
{
    std::lock_guard<std::mutex> l(m_dados);
    m_cnpjCliente = cnpj;
}

QString TAnalise::CnpjCliente() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_cnpjCliente;
}

void TAnalise::Parar()
{
    m_parar = true;
}

QString TAnalise::Erro() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_erro;
}

std::shared_ptr<TDataSet> TAnalise::NcmPis() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_pis;
}

std::shared_ptr<TDataSet> TAnalise::NcmIcms() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_icms;
}

TTotaisAnalise TAnalise::Totais() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_totais;
}

QStringList TAnalise::Arquivos() const
{
    std::shared_ptr<const TListaArquivos> a;
    {
        std::lock_guard<std::mutex> l(m_dados);
        a = m_arquivos;
    }
    return a ? a->Caminhos() : QStringList();
}

QList<TArquivoNaoAnalisado> TAnalise::NaoAnalisados() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_naoAnalisados;
}

QList<TArquivoAviso> TAnalise::Avisos() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_avisos;
}

QList<TArquivoIlegivel> TAnalise::Ilegiveis() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_ilegiveis;
}

QList<TCanceladaPorEvento> TAnalise::CanceladasPorEvento() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_canceladasEvento;
}

QList<TArquivoDuplicado> TAnalise::Duplicadas() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_duplicadas;
}

qint64 TAnalise::TempoDecorridoMs() const
{
    std::lock_guard<std::mutex> l(m_dados);
    return m_tempoMs;
}

QStringList TAnalise::ListarArquivos(const QString &pasta)
{
    return TListaArquivos::Listar(pasta).Caminhos();
}

QString TAnalise::PastaEventos(const QString &pasta)
{
    static const QRegularExpression mes(QStringLiteral("^\\d{4}-\\d{2}$"));
    const QDir periodo(pasta);
    QDir tipo(periodo.absolutePath());
    if (!mes.match(periodo.dirName()).hasMatch() || !tipo.cdUp()) return QString();
    const QString nome = tipo.dirName();
    if (nome != PastaTipoDocumento(QStringLiteral("1"), QStringLiteral("P")) &&
        nome != PastaTipoDocumento(QStringLiteral("2"), QStringLiteral("P")))
        return QString();
    QDir cliente(tipo.absolutePath());
    if (!cliente.cdUp()) return QString();
    const QString eventos = cliente.absoluteFilePath(
        PastaTipoDocumento(QStringLiteral("4"), QStringLiteral("P")) + QLatin1Char('/') + periodo.dirName());
    return QFileInfo(eventos).isDir() ? QDir::toNativeSeparators(eventos) : QString();
}

QStringList TAnalise::ArquivosDeEventos(const QString &pasta)
{
    const QString eventos = PastaEventos(pasta);
    return eventos.isEmpty() ? QStringList() : ListarArquivos(eventos);
}

QString TAnalise::MotivoEventoNaoReconhecido()
{
    return QStringLiteral("evento não reconhecido");
}

void TAnalise::eventosDaPasta(Execucao &ex, const QString &pasta)
{
    const QStringList lista = ArquivosDeEventos(pasta);
    for (qsizetype i = 0; i < lista.size() && !m_parar; ++i) {
        const QString &caminho = lista.at(i);
        if (TListaArquivos::NomeIlegivel(caminho)) {
            avisoDeEvento(ex, caminho, TListaArquivos::MotivoNomeIlegivel());
            continue;
        }
        const TNFeLeitura l = CarregarNFe(caminho, TNFeConteudo::Campos);
        // Only the event files: a note kept there is not part of this run.
        if (!l.ok || !l.documentos.isEmpty() || l.eventos == 0) continue;
        if (!EventosReconhecidos(l)) {
            eventoNaoReconhecido(ex, caminho);
            continue;
        }
        for (const TNFeCancelamento &c : l.cancelamentos)
            if (!ex.eventos.contains(c.chave)) ex.eventos.insert(c.chave, {caminho, c.cStat, c.tpAmb});
    }
}

void TAnalise::naoAnalisado(Execucao &ex, const QString &arquivo, const QString &motivo)
{
    ++ex.totais.naoAnalisados;
    {
        std::lock_guard<std::mutex> l(m_dados);
        m_naoAnalisados.append({arquivo, motivo});
    }
    emit arquivoNaoAnalisado(arquivo, motivo);
}

void TAnalise::eventoNaoReconhecido(Execucao &ex, const QString &arquivo)
{
    if (ex.listados.contains(arquivo)) {
        // A file of the folder, listed when it was read, found unrecognised only now (an event of
        // the other environment): its reason changes, it is not listed twice.
        std::lock_guard<std::mutex> l(m_dados);
        for (TArquivoNaoAnalisado &n : m_naoAnalisados)
            if (n.arquivo == arquivo) n.motivo = MotivoEventoNaoReconhecido();
        return;
    }
    if (ex.avisados.contains(arquivo)) return;
    ex.avisados.insert(arquivo);
    avisoDeEvento(ex, arquivo, MotivoEventoNaoReconhecido());
}

void TAnalise::avisoDeEvento(Execucao &ex, const QString &arquivo, const QString &motivo)
{
    // A file of the archive's events folder is not one of the run's files (nor of their count):
    // what is wrong with it goes with the warnings.
    ++ex.totais.comAviso;
    {
        std::lock_guard<std::mutex> l(m_dados);
        m_avisos.append({arquivo, motivo});
    }
    emit arquivoComAviso(arquivo, motivo);
}

void TAnalise::registrarCancelada(const QString &arquivo, const QString &evento)
{
    std::lock_guard<std::mutex> l(m_dados);
    const auto pos =
        std::lower_bound(m_canceladasEvento.begin(), m_canceladasEvento.end(), arquivo,
                         [](const TCanceladaPorEvento &c, const QString &a) { return c.arquivo < a; });
    m_canceladasEvento.insert(pos, {arquivo, evento});
}

void TAnalise::cancelarAnalisadas(Execucao &ex)
{
    std::vector<int32_t> canceladas;
    for (auto it = ex.eventos.cbegin(); it != ex.eventos.cend(); ++it) {
        const int32_t j = repetida(ex, QStringLiteral("NFe") + it.key());
        if (j < 0) continue; // no note of the run
        const QString caminho = ex.arquivos->Caminho(j);
        const TNFeLeitura nota = CarregarNFe(caminho, TNFeConteudo::Campos);
        if (nota.documentos.isEmpty() || NFeCancelada(nota.documentos.first())) continue;
        // An event of the other environment (a test cancellation of a production note) cancels
        // nothing.
        if (nota.documentos.first().ide.tpAmb != it->tpAmb) {
            eventoNaoReconhecido(ex, it->arquivo);
            continue;
        }
        TArquivoLido l;
        preparar(nota, caminho, l);
        ex.totais.valorTotal -= l.vProd;
        ex.totais.valorDesc -= l.vDesc;
        ex.totais.valorBC -= l.vBC;
        --ex.totais.analisadas;
        ++ex.totais.canceladas;
        canceladas.push_back(j);
        ex.base->CancelarNotaSQLite(caminho, l.linhas, linhasCancelada(nota, caminho, it->cStat), *ex.con);
        desfazerPares(ex.pis, true, l);
        desfazerPares(ex.icms, false, l);
        registrarCancelada(caminho, it->arquivo);
    }
    if (canceladas.empty()) return;
    {
        std::lock_guard<std::mutex> l(m_dados);
        m_totais = ex.totais;
    }
    emit canceladaContada(ex.totais);
}

bool TAnalise::Executar()
{
    std::lock_guard<std::mutex> execucao(m_execucao);
    const QFileInfo pasta(Pasta);
    if (Pasta.trimmed().isEmpty() || !pasta.isDir()) {
        std::lock_guard<std::mutex> l(m_dados);
        m_erro = kDiretorioInvalido;
        return false;
    }
    // The store first: a path that cannot hold it (a missing folder, a folder, a device, a file
    // of something else) stops the run before anything changes, and that file is left alone.
    TArmazemAnalise armazem(ArquivoBanco);
    TConexao &con = armazem.Conexao();
    QString erroBase;
    if (!armazem.Preparar(&erroBase)) {
        std::lock_guard<std::mutex> l(m_dados);
        m_erro = erroBase;
        return false;
    }
    m_parar = false;
    m_interrompida = false;
    m_executando = true;
    QElapsedTimer tempo;
    tempo.start();

    Execucao ex;
    ex.pis.ds = novoDataSetPis();
    ex.icms.ds = novoDataSetIcms();
    // The datasets belong to whoever shows them afterwards, not to the run's thread.
    ex.pis.ds->moveToThread(thread());
    ex.icms.ds->moveToThread(thread());
    ex.avisarPares = isSignalConnected(QMetaMethod::fromSignal(&TAnalise::parAlterado));
    ex.monofasicos = Monofasicos ? *Monofasicos : listaMonofasicos();
    {
        std::lock_guard<std::mutex> l(m_dados);
        m_erro.clear();
        m_pis = ex.pis.ds;
        m_icms = ex.icms.ds;
        m_totais = TTotaisAnalise();
        m_arquivos.reset();
        m_ilegiveis.clear();
        m_duplicadas.clear();
        m_naoAnalisados.clear();
        m_avisos.clear();
        m_canceladasEvento.clear();
        m_tempoMs = 0;
    }
    emit iniciada();

    ex.arquivos = std::make_shared<const TListaArquivos>(TListaArquivos::Listar(pasta.absoluteFilePath()));
    ex.totais.arquivos = ex.arquivos->Quantidade();
    {
        std::lock_guard<std::mutex> l(m_dados);
        m_arquivos = ex.arquivos;
        m_totais = ex.totais;
    }
    emit andamento(ex.totais);
    emit arquivosListados(ex.totais.arquivos);
    eventosDaPasta(ex, pasta.absoluteFilePath());

    TBaseAnalise &base = armazem.Base();
    {
        TLoteSQLite lote(con);
        // One transaction for the whole run: the store is a new file under a temporary name that
        // takes the old one's place only when the run ends (a stopped run commits what it
        // finished), so commits along the way would only write pages twice.
        lote.PartesPorTransacao = std::numeric_limits<int>::max();
        base.Lote = &lote;
        ex.con = &con;
        ex.base = &base;
        ex.lote = &lote;
        processar(ex);
        base.Lote = nullptr;
    }
    con.DesConectar();
    // Only now does the new store take the file's place, whole.
    if (!armazem.Concluir(&erroBase)) {
        {
            std::lock_guard<std::mutex> l(m_dados);
            m_erro = erroBase;
        }
        m_executando = false;
        return false;
    }

    ex.pis.Podar();
    ex.icms.Podar();
    ex.pis.Gravar(true);
    ex.icms.Gravar(false);
    {
        std::lock_guard<std::mutex> l(m_dados);
        m_totais = ex.totais;
        m_tempoMs = tempo.elapsed();
    }
    m_executando = false;
    emit concluida(ex.totais, m_interrompida.load());
    return true;
}

void TAnalise::processar(Execucao &ex)
{
    const int total = ex.arquivos->Quantidade();
    if (total == 0) return;
    int leitores = Leitores > 0 ? Leitores : QThread::idealThreadCount();
    leitores = std::clamp(leitores, 1, std::max(1, total));
    // At most 32 files per reader wait for this thread (a few dozen kilobytes each), so memory
    // stays bounded; a wide window lets the readers run on while this thread writes the store.
    const TListaArquivos &arquivos = *ex.arquivos;
    TLeituraParalela<TArquivoLido> leitura(total, leitores, std::max(16, leitores * 32),
                                           [&arquivos](int i) { return lerArquivo(arquivos, i); });

    auto ilegivel = [&](const QString &arquivo, const QString &motivo) {
        ++ex.totais.ilegiveis;
        {
            std::lock_guard<std::mutex> l(m_dados);
            m_ilegiveis.append({arquivo, motivo});
        }
        emit arquivoIlegivel(arquivo, motivo);
    };
    auto avisar = [&](const QString &arquivo, const QString &aviso) {
        if (aviso.isEmpty()) return;
        ++ex.totais.comAviso;
        {
            std::lock_guard<std::mutex> l(m_dados);
            m_avisos.append({arquivo, aviso});
        }
        emit arquivoComAviso(arquivo, aviso);
    };
    QElapsedTimer relogio;
    relogio.start();
    qint64 ultimoAndamento = -IntervaloAndamentoMs;
    auto publicar = [&] {
        {
            std::lock_guard<std::mutex> l(m_dados);
            m_totais = ex.totais;
        }
        const qint64 agora = relogio.elapsed();
        if (agora - ultimoAndamento >= IntervaloAndamentoMs) {
            ultimoAndamento = agora;
            emit andamento(ex.totais);
        }
    };

    for (int i = 0; i < total; ++i) {
        if (m_parar) {
            m_interrompida = true;
            // The files not reached are listed too, so the count of files stays whole (at once,
            // without a signal each: a stop may leave many).
            const QString motivo = QStringLiteral("Não lido: a análise foi interrompida antes deste arquivo");
            std::lock_guard<std::mutex> l(m_dados);
            for (int j = i; j < total; ++j)
                m_naoAnalisados.append({ex.arquivos->Caminho(j), motivo});
            ex.totais.naoAnalisados += total - i;
            break;
        }
        const QString caminho = ex.arquivos->Caminho(i);
        TArquivoLido l;
        leitura.Tomar(i, l); // never stopped while it is taken
        ex.totais.processados = i + 1;
        try {
            if (!l.ok) {
                ilegivel(caminho, l.erro);
            } else if (!l.aviso.isEmpty() && (l.temDocumento || l.cStatInutilizacao == 102)) {
                // A value that does not convert would be summed or stored as zero.
                ilegivel(caminho, l.aviso);
            } else if (l.notas > 1) {
                // Summing the first note alone would be a wrong total that looks right.
                ilegivel(caminho,
                         QStringLiteral("o arquivo traz %1 NF-e (um lote); a análise lê uma nota por "
                                        "arquivo: separe as notas")
                             .arg(l.notas));
            } else if (!l.temDocumento) {
                if (l.cStatInutilizacao == 102) {
                    ex.lote->IniciarParte();
                    ex.base->InserirNotasSQLite(l.linhas, *ex.con);
                    ex.lote->ConcluirParte();
                    ++ex.totais.inutilizadas;
                    avisar(caminho, l.codigoNovo);
                    publicar();
                    emit inutilizadaContada(ex.totais);
                } else {
                    // A file of the folder is listed once: an event found unrecognised later on
                    // (of the other environment) is not listed again.
                    naoAnalisado(ex, caminho,
                                 l.eventoNaoReconhecido ? MotivoEventoNaoReconhecido() : motivoSemNota(l));
                    ex.listados.insert(caminho);
                }
            } else {
                const int32_t vista = repetida(ex, l.id);
                if (vista >= 0) {
                    ++ex.totais.duplicadas;
                    const QString repete = ex.arquivos->Caminho(vista);
                    {
                        std::lock_guard<std::mutex> t(m_dados);
                        m_duplicadas.append({caminho, repete});
                    }
                    emit arquivoDuplicado(caminho, repete);
                } else if (l.cancelada) {
                    if (!l.id.isEmpty()) ex.notasVistas.Inserir(TNotasVistas::Hash(l.id), i);
                    ex.lote->IniciarParte();
                    ex.base->InserirNotasSQLite(l.linhas, *ex.con);
                    ex.lote->ConcluirParte();
                    ++ex.totais.canceladas;
                    avisar(caminho, l.codigoNovo);
                    publicar();
                    emit canceladaContada(ex.totais);
                } else {
                    const QString cliente = CnpjCliente();
                    const auto evento = ex.eventos.isEmpty() || l.id.isEmpty()
                                            ? ex.eventos.end()
                                            : ex.eventos.find(chaveDoId(l.id));
                    if (!cliente.isEmpty() && cliente != l.cnpjEmitente && cliente != l.cnpjDestinatario) {
                        naoAnalisado(ex, caminho,
                                     QStringLiteral("Nota de outro cliente: o CNPJ %1 não é emitente "
                                                    "nem destinatário")
                                         .arg(cliente));
                    } else if (evento != ex.eventos.end() && evento->tpAmb == l.tpAmb) {
                        // Its cancellation came first: the note goes in as cancelled.
                        ex.notasVistas.Inserir(TNotasVistas::Hash(l.id), i);
                        const TBaseAnalise::TLinhasNota linhas = linhasCancelada(
                            CarregarNFe(caminho, TNFeConteudo::Campos), caminho, evento->cStat);
                        ex.lote->IniciarParte();
                        ex.base->InserirNotasSQLite(linhas, *ex.con);
                        ex.lote->ConcluirParte();
                        ++ex.totais.canceladas;
                        registrarCancelada(caminho, evento->arquivo);
                        ex.eventos.erase(evento);
                        avisar(caminho, l.codigoNovo);
                        publicar();
                        emit canceladaContada(ex.totais);
                    } else {
                        if (evento != ex.eventos.end()) {
                            // An event of the other environment cancels nothing.
                            eventoNaoReconhecido(ex, evento->arquivo);
                            ex.eventos.erase(evento);
                        }
                        if (!l.id.isEmpty()) ex.notasVistas.Inserir(TNotasVistas::Hash(l.id), i);
                        ex.lote->IniciarParte();
                        try {
                            analisarNota(ex, l);
                        } catch (...) {
                            ex.lote->DesfazerParte();
                            throw;
                        }
                        ex.lote->ConcluirParte();
                        avisar(caminho, l.codigoNovo);
                        publicar();
                        emit notaAnalisada(ex.totais);
                    }
                }
            }
            // Events of other notes than the file's own, kept for their note (met later, or settled
            // when the listing ends).
            for (const TNFeCancelamento &c : l.cancelamentos)
                if (c.chave != chaveDoId(l.id) && !ex.eventos.contains(c.chave))
                    ex.eventos.insert(c.chave, {caminho, c.cStat, c.tpAmb});
        } catch (const std::exception &e) {
            ilegivel(caminho, QString::fromUtf8(e.what()));
        }
        publicar();
        emit progresso(i + 1, total);
    }
    // The files finished so far go in (also when the run was stopped).
    ex.lote->Concluir();
    cancelarAnalisadas(ex);
    {
        std::lock_guard<std::mutex> l(m_dados);
        m_totais = ex.totais;
    }
    emit andamento(ex.totais);
}

int32_t TAnalise::repetida(Execucao &ex, const QString &id)
{
    if (id.isEmpty()) return -1;
    const int32_t j = ex.notasVistas.Procurar(TNotasVistas::Hash(id));
    if (j < 0) return -1;
    // The same hash: the earlier file's note is read again to tell a copy from a collision.
    const TNFeLeitura outra = CarregarNFe(ex.arquivos->Caminho(j), TNFeConteudo::Campos);
    return !outra.documentos.isEmpty() && outra.documentos.first().Id == id ? j : -1;
}

void TAnalise::analisarNota(Execucao &ex, const TArquivoLido &l)
{
    ex.totais.valorTotal += l.vProd;
    ex.totais.valorDesc += l.vDesc;
    ex.totais.valorBC += l.vBC;
    ex.base->InserirNotasSQLite(l.linhas, *ex.con);
    // A pair counts the notes that hold it in any item, once each: the pairs this note has
    // counted so far (few, so a list).
    std::vector<int> contadosPis, contadosIcms;
    for (size_t item = 0; item < l.itens.size(); ++item) {
        registrarPar(ex, true, l, item, contadosPis);
        registrarPar(ex, false, l, item, contadosIcms);
    }
    ++ex.totais.analisadas;
}

void TAnalise::registrarPar(Execucao &ex, bool pis, const TArquivoLido &l, size_t indice,
                            std::vector<int> &contados)
{
    const TArquivoLido::Item &item = l.itens[indice];
    TPares &pares = pis ? ex.pis : ex.icms;
    const QString &vpNCM = item.ncm;
    const QString &vpCST = pis ? item.cstPis : item.cstIcms;
    const TBaseAnalise::TLinhasNota &linhas = l.linhas;
    const TTextoUtf8 tipo =
        pis ? TTextoUtf8{"pis", 3, TValorSQL::Tipo::Texto} : TTextoUtf8{"icms", 4, TValorSQL::Tipo::Texto};
    const TTextoUtf8 ncm8 = linhas.Texto(item.ncm8, item.pis8 - item.ncm8);

    int linha = pares.Localizar(vpNCM, vpCST);
    if (linha >= 0) {
        TPares::Par &p = pares.pares[size_t(linha)];
        if (std::find(contados.begin(), contados.end(), linha) == contados.end()) {
            contados.push_back(linha);
            ++p.ocorrencia;
            // The row carries the pair's own code, so that the notes listed for a pair are the
            // notes it counted, also when an item without ICMS code joined the NCM's first pair.
            ex.base->InserirNotasTipoSQLite(
                linhas, tipo, ncm8,
                TTextoUtf8{p.cst8.constData(), int(p.cst8.size()), TValorSQL::Tipo::Texto}, *ex.con);
        }
        p.valor += item.valor;
    } else {
        linha = int(pares.pares.size());
        TPares::Par p;
        // the dataset's field sizes
        p.ncm = vpNCM.left(20);
        p.cst = vpCST.left(10);
        p.cst8 = p.cst.toUtf8();
        p.ocorrencia = 1;
        p.valor = item.valor;
        if (pis) {
            p.cstCofins = item.cstCofins;
            p.erroMsg = ErroCstMonofasico(NcmMonofasico(vpNCM, ex.monofasicos), vpCST);
        }
        pares.pares.push_back(std::move(p));
        pares.porNcm[vpNCM].push_back(linha);
        contados.push_back(linha);
        const TTextoUtf8 cst8 = pis ? linhas.Texto(item.pis8, item.icms8 - item.pis8)
                                    : linhas.Texto(item.icms8, item.fim8 - item.icms8);
        ex.base->InserirNotasTipoSQLite(linhas, tipo, ncm8, cst8, *ex.con);
    }
    if (ex.avisarPares) {
        const TPares::Par &p = pares.pares[size_t(linha)];
        TParNcm par;
        par.tipo = pis ? QStringLiteral("pis") : QStringLiteral("icms");
        par.linha = linha;
        par.ncm = p.ncm;
        par.cst = p.cst;
        par.cstCofins = p.cstCofins;
        par.ocorrencia = p.ocorrencia;
        par.valor = p.valor;
        par.erro = !p.erroMsg.isEmpty();
        par.erroMsg = p.erroMsg;
        emit parAlterado(par);
    }
}
