/*
 * Merges the SPED Contribuições files of a head office and its branches into one file, and checks
 * those files first. TArquivoSped keeps a file's bytes in shared TDadosArquivo data and indexes
 * them into runs: consecutive register lines of one class, each run with its own per-code line
 * counts. TLinhasSped is a list of runs pointing into those bytes plus lines it owns, and it holds
 * the source data alive through shared pointers. TUnificadorSped picks runs block by block from
 * the head office and the branches, writes new opening, closing and count lines, and builds block
 * 9; GravarArquivo then writes the list with CR LF line ends. The expected order is
 * CarregarArquivos, VerificarArquivos, Unificar and GravarArquivo, which UnificarArquivos chains
 * up to the merge.
 */
#include "uSpedUnificacao.h"

#include "uWin1252.h"

#include "platform/uArquivoComum.h"
#include "platform/uErroSistema.h"
#include "platform/uSaidaSegura.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace Sped
{

namespace
{

// Codes that get a 9900 line first, in this order; any other code found in the merged file
// follows them, in the order of its first line.
const char *const codigosFixos[] = {
    "9001", "0000", "0001", "0100", "0110", "0111", "0120", "0140", "0145", "0150", "0190", "0200",
    "0205", "0206", "0208", "0400", "0450", "0500", "0600", "0990", "A001", "A010", "A100", "A110",
    "A111", "A120", "A170", "A990", "C001", "C010", "C100", "C110", "C111", "C120", "C170", "C175",
    "C180", "C181", "C185", "C188", "C190", "C191", "C195", "C198", "C199", "C380", "C381", "C385",
    "C395", "C396", "C400", "C405", "C481", "C485", "C489", "C490", "C491", "C495", "C499", "C500",
    "C501", "C505", "C509", "C600", "C601", "C605", "C609", "C990", "D001", "D010", "D100", "D101",
    "D105", "D111", "D200", "D201", "D205", "D209", "D300", "D309", "D350", "D359", "D500", "D501",
    "D505", "D509", "D600", "D601", "D605", "D609", "D990", "F001", "F010", "F550", "F990", "M200",
    "M205", "M210", "M001", "M100", "M105", "M110", "M115", "M400", "M410", "M500", "M505", "M510",
    "M515", "M600", "M605", "M610", "M800", "M810", "M990", "1001", "1900", "1990", "9900"};
// Keeps the count of fixed codes at 119, so that adding or dropping an entry is a deliberate
// change.
static_assert(std::size(codigosFixos) == 119);

// Exact comparison of the line's register code with a code such as "0140"; a longer or shorter
// code never matches.
bool EhCodigo(QByteArrayView linha, const char *codigo)
{
    return CodigoRegistro(linha) == QByteArrayView(codigo);
}

// True only for the block's own opening (X001) or closing (X990) code, with X the given block
// letter; "C001" and "C990" pass for 'C', "C100" does not.
bool EhAberturaOuFechamento(QByteArrayView codigo, char letra)
{
    return codigo.size() == 4 && codigo[0] == letra &&
           (codigo.sliced(1) == QByteArrayView("001") || codigo.sliced(1) == QByteArrayView("990"));
}

// Code of a line as a map key; the length goes in too, so short codes of malformed lines
// never meet a real one.
quint64 Chave(QByteArrayView codigo)
{
    // The length sits in bit 32 and up, each character in its own byte below it; "C100" gives the
    // length 4 above the bytes of 'C', '1', '0', '0', and an empty code gives 0.
    quint64 k = quint64(codigo.size()) << 32;
    for (qsizetype i = 0; i < codigo.size(); ++i)
        k |= quint64(uchar(codigo[i])) << (8 * i);
    return k;
}

QString ErroLeitura(const QFile &arquivo)
{
    return QStringLiteral("Não foi possível ler o arquivo \"%1\": %2.")
        .arg(QDir::toNativeSeparators(arquivo.fileName()), TextoErroArquivo(arquivo.errorString()));
}

// Opens a file for the header readers: only a regular file, and never waiting on a FIFO.
bool AbrirEntrada(QFile &arquivo, QString *erro)
{
    // The first open only checks the path, as the function's comment says, and is closed at once;
    // the QFile is then opened by itself so that its peek and readLine can be used.
    TLeituraArquivo verificacao;
    if (!verificacao.Abrir(arquivo.fileName())) {
        if (erro) *erro = verificacao.Erro();
        return false;
    }
    verificacao.Fechar();
    if (!arquivo.open(QIODevice::ReadOnly)) {
        if (erro)
            *erro = QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2.")
                        .arg(QDir::toNativeSeparators(arquivo.fileName()),
                             TextoErroArquivo(arquivo.errorString()));
        return false;
    }
    return true;
}

// Content of the first line of a run, without its end.
QByteArrayView PrimeiraLinha(const TTrecho &t)
{
    // Without any LF the run is a single line with no end, so the whole run is that line; a CR
    // just before the LF is left out as well.
    const char *nl = static_cast<const char *>(std::memchr(t.inicio, '\n', size_t(t.fim - t.inicio)));
    if (!nl) return t.Bytes();
    const char *e = (nl > t.inicio && nl[-1] == '\r') ? nl - 1 : nl;
    return QByteArrayView(t.inicio, e - t.inicio);
}

// Lines that the operations always select together fall in the same class: a block-0 line
// by its code, an M line by its group (first two characters of the code), any other line by
// its block letter; opening and closing lines apart.
quint64 Classe(QByteArrayView linha)
{
    // The kind goes in bit 56 and up (1 block-0 code, 2 M group, 3 letter), so keys of different
    // kinds never meet. C100 and C170 share one class, while C001 and C990 fall in a class of
    // their own; M205 and M210 share the group "M2", and M001 and M990 take the letter path with
    // the opening flag set.
    const char letra = LetraBloco(linha);
    const QByteArrayView codigo = CodigoRegistro(linha);
    if (letra == '0') return Chave(codigo) | (quint64(1) << 56);
    const bool abre = EhAberturaOuFechamento(codigo, letra);
    if (letra == 'M' && !abre)
        return Chave(codigo.first(qMin<qsizetype>(2, codigo.size()))) | (quint64(2) << 56);
    return quint64(uchar(letra)) | (quint64(abre) << 8) | (quint64(3) << 56);
}

// How many leading characters of the code all lines of a run share, by its class.
qsizetype PrefixoComum(char letra)
{
    // Mirrors Classe: a block-0 run holds one code (4 characters shared), an M run one group (2),
    // any other run only its block letter (1). LinhasBlocoInteiro relies on this to judge a whole
    // run by its first line.
    return letra == '0' ? 4 : letra == 'M' ? 2 : 1;
}

bool EhAberturaOuFechamentoTrecho(const TTrecho &t)
{
    // Since Classe keeps opening and closing lines in runs of their own, the run's first line
    // decides for the whole run.
    return EhAberturaOuFechamento(CodigoRegistro(PrimeiraLinha(t)), t.letra);
}

// Writes the lines of a list through `escrever(dados, tamanho)`: runs whose lines already end
// in CR LF go out as they stand (large ones without a copy), the others line by line.
template <typename F> bool Emitir(const TLinhasSped &linhas, F &&escrever)
{
    // Writes go out in pieces of at most 1 MiB, plus single pieces larger than that: a 3 MiB run
    // that does not fit makes copiar flush what is buffered and then pass the run straight to
    // escrever. A false from escrever stops at once and is returned.
    constexpr qsizetype tamanhoBuffer = 1 << 20;
    QByteArray buffer(tamanhoBuffer, Qt::Uninitialized);
    char *const inicio = buffer.data();
    char *d = inicio;
    const auto descarregar = [&]() {
        const qsizetype n = d - inicio;
        d = inicio;
        return n == 0 || escrever(inicio, n);
    };
    const auto copiar = [&](const char *dados, qsizetype n) {
        if (n > tamanhoBuffer - (d - inicio)) {
            if (!descarregar()) return false;
            if (n > tamanhoBuffer) return escrever(dados, n);
        }
        std::memcpy(d, dados, size_t(n));
        d += n;
        return true;
    };
    for (const TTrecho &t : linhas.Trechos()) {
        if (t.crlf) {
            if (!copiar(t.inicio, t.fim - t.inicio)) return false;
            continue;
        }
        bool ok = true;
        // ParaCadaLinha cannot be stopped from the callback, so after the first failing write ok
        // stays false and the remaining lines skip their copies.
        ParaCadaLinha(t, [&](QByteArrayView conteudo, QByteArrayView, bool) {
            ok = ok && copiar(conteudo.data(), conteudo.size()) && copiar("\r\n", 2);
        });
        if (!ok) return false;
    }
    return descarregar();
}

} // namespace

// Returns the field at posicao, counting only non-empty fields: blanks before a field are skipped,
// '|', CR and LF separate, and text inside single or double quotes may hold separators. The first
// apostrophe of the line is removed before scanning. For "|0000|006|" position 0 gives "0000",
// since the empty text before the first '|' is not counted; for "|A||B|" position 1 gives "B".
// Past the last field the result is an empty QString. Blanks after a field stay in it.
QString split(const QString &linha, int posicao)
{
    QString s = linha;
    const qsizetype apostrofo = s.indexOf(QLatin1Char('\''));
    if (apostrofo >= 0) s.remove(apostrofo, 1);

    const auto separador = [](QChar c) { return c == QLatin1Char('|') || c == u'\r' || c == u'\n'; };
    int contados = 0;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && s[i] == QLatin1Char(' '))
            ++i;
        const qsizetype inicio = i;
        while (i < n && !separador(s[i])) {
            const QChar c = s[i++];
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                while (i < n && s[i] != c)
                    ++i;
                if (i < n) ++i;
            }
        }
        if (i > inicio) {
            if (contados == posicao) return s.mid(inicio, i - inicio);
            ++contados;
        }
        if (i < n) ++i; // the separator
    }
    return QString();
}

// Splits 14 digits into the usual CNPJ mask: "11222333000181" becomes "11.222.333/0001-81".
// Shorter input gives shorter pieces, with the punctuation still there.
QString FormataCNPJ(const QString &CNPJ)
{
    return CNPJ.mid(0, 2) + QLatin1Char('.') + CNPJ.mid(2, 3) + QLatin1Char('.') + CNPJ.mid(5, 3) +
           QLatin1Char('/') + CNPJ.mid(8, 4) + QLatin1Char('-') + CNPJ.mid(12, 2);
}

// Builds "CNPJ - NOME" from a 0140 line, for example "11.222.333/0001-81 - NAME". A missing field
// comes out empty and leading blanks of a field are dropped.
QString IdentificacaoRegistro0140(const QString &linha)
{
    QString s = linha;
    const qsizetype apostrofo = s.indexOf(QLatin1Char('\''));
    if (apostrofo >= 0) s.remove(apostrofo, 1);
    // |0140|COD_EST|NOME|CNPJ|...: after the cut, item 0 is what stands before the first '|'.
    const QStringList itens = s.split(QLatin1Char('|'));
    const auto campo = [&itens](int i) {
        QString v = i < itens.size() ? itens[i] : QString();
        qsizetype b = 0;
        while (b < v.size() && v[b] == QLatin1Char(' '))
            ++b;
        return v.mid(b);
    };
    return FormataCNPJ(campo(4)) + QStringLiteral(" - ") + campo(3);
}

// --- TLinhasSped --------------------------------------------------------------------------

void TLinhasSped::Adicionar(const TTrecho &trecho)
{
    // Counts are kept by block letter, byte for byte, for QuantidadeDoBloco. The run only points
    // into bytes, so the caller keeps their owner alive through ManterArquivo or AdicionarNova.
    m_trechos.push_back(trecho);
    m_quantidade += trecho.linhas;
    m_porBloco[uchar(trecho.letra)] += trecho.linhas;
}

void TLinhasSped::Adicionar(const TLinhasSped &outras)
{
    // The other list's files and owned lines come along, so its runs stay valid after that list is
    // cleared or destroyed.
    for (const TTrecho &t : outras.m_trechos)
        Adicionar(t);
    for (const auto &a : outras.m_arquivos)
        ManterArquivo(a);
    for (const QByteArray &p : outras.m_proprias)
        m_proprias.push_back(p); // shares the same bytes, so the runs stay valid
}

void TLinhasSped::AdicionarNova(QByteArray linha)
{
    m_proprias.push_back(std::move(linha));
    // The run points at the stored array's bytes; a QByteArray moved or copied shares its data, so
    // the pointers survive the container growing. The line is given without a line end; Emitir and
    // GravarArquivo treat it as a line to be written with CR LF.
    const QByteArray &l = m_proprias.back();
    TTrecho t;
    t.inicio = l.constData();
    t.fim = l.constData() + l.size();
    t.linhas = 1;
    t.letra = LetraBloco(l);
    Adicionar(t);
}

void TLinhasSped::ManterArquivo(const std::shared_ptr<const TDadosArquivo> &dados)
{
    // Linear search by pointer: a file added for each block it gives lines to is kept once.
    if (std::find(m_arquivos.begin(), m_arquivos.end(), dados) == m_arquivos.end())
        m_arquivos.push_back(dados);
}

void TLinhasSped::Limpar()
{
    // Drops the runs and owned lines and releases the file data, which is freed once no other list
    // or TArquivoSped holds it.
    m_trechos.clear();
    m_porBloco.fill(0);
    m_quantidade = 0;
    m_proprias.clear();
    m_arquivos.clear();
}

std::vector<QByteArray> TLinhasSped::Linhas() const
{
    // Each line copied without its line end.
    std::vector<QByteArray> r;
    for (const TTrecho &t : m_trechos)
        ParaCadaLinha(
            t, [&r](QByteArrayView conteudo, QByteArrayView, bool) { r.push_back(conteudo.toByteArray()); });
    return r;
}

QByteArray TLinhasSped::Texto() const
{
    // The whole merged text in memory, every line ending in CR LF, built through the same Emitir
    // used for writing.
    QByteArray texto;
    Emitir(*this, [&texto](const char *d, qsizetype n) {
        texto.append(d, n);
        return true;
    });
    return texto;
}

// --- TArquivoSped -------------------------------------------------------------------------

struct TDadosArquivo {
    QString caminho;         // the file read (empty for contents given in memory)
    TMemoriaArquivo memoria; // a file read as it is (Windows-1252)
    QByteArray bytes;        // contents given in memory, or a Unicode file converted
    QByteArrayView conteudo; // one of the two
    // Runs in file order; they point into conteudo, so it must not change after Indexar.
    std::vector<TTrecho> trechos;
    std::deque<std::vector<TContagemCodigo>> codigos; // one per run, stable addresses
    // Block letters seen, indexed by the letter's byte, read by TemBloco.
    std::array<bool, 256> blocos{};
    // Register lines indexed, up to and including |9999|.
    qsizetype linhas = 0;
    bool encerrado = false; // the |9999| line was reached, with its line end
};

// Starts with empty data so that every accessor works before a file is loaded.
TArquivoSped::TArquivoSped() : m_dados(std::make_shared<TDadosArquivo>()) {}

const std::vector<TTrecho> &TArquivoSped::Trechos() const
{
    return m_dados->trechos;
}
QByteArrayView TArquivoSped::Conteudo() const
{
    return m_dados->conteudo;
}
bool TArquivoSped::TemBloco(char bloco) const
{
    return m_dados->blocos[uchar(bloco)];
}
qsizetype TArquivoSped::QuantidadeLinhas() const
{
    return m_dados->linhas;
}

bool TArquivoSped::Carregar(const QString &caminho, QString *erro, const TProgresso &progresso)
{
    vfCaminho = caminho;
    // Fresh data rather than a reset: a TLinhasSped still holding the old shared data keeps valid
    // runs. On a failed read the data stays empty while the path is still set, for messages.
    m_dados = std::make_shared<TDadosArquivo>();
    TLeituraArquivo leitura;
    TMemoriaArquivo bruto;
    if (!leitura.Abrir(caminho) || !leitura.Ler(bruto, progresso)) {
        if (erro) *erro = leitura.Erro();
        return false;
    }
    m_dados->caminho = caminho;
    const QByteArrayView lido(bruto.Dados(), bruto.Tamanho());
    // Files opening with a UTF-8 or UTF-16 byte order mark go through Win1252::ConteudoArquivo;
    // any other file is used byte for byte as read.
    if (lido.startsWith("\xEF\xBB\xBF") || lido.startsWith("\xFF\xFE") || lido.startsWith("\xFE\xFF")) {
        // A Unicode file (rare) is converted; the usual one is used as it was read.
        m_dados->bytes = Win1252::ConteudoArquivo(lido.toByteArray());
        m_dados->conteudo = m_dados->bytes;
    } else {
        m_dados->memoria = std::move(bruto);
        // The view is taken from memoria after the move, so it points at the bytes now owned by
        // the data.
        m_dados->conteudo = QByteArrayView(m_dados->memoria.Dados(), m_dados->memoria.Tamanho());
    }
    Indexar();
    return true;
}

// Content given in memory always goes through Win1252::ConteudoArquivo. The path is stored only in
// vfCaminho, for messages; the data's caminho stays empty, so TLinhasSped::Arquivos never lists
// it.
void TArquivoSped::DefinirConteudo(const QByteArray &bruto, const QString &caminho)
{
    vfCaminho = caminho;
    m_dados = std::make_shared<TDadosArquivo>();
    m_dados->bytes = Win1252::ConteudoArquivo(bruto);
    m_dados->conteudo = m_dados->bytes;
    Indexar();
}

// One pass over the content. A line not starting with '|' ends the current run and is left out,
// because runs must be contiguous bytes that Emitir can copy as they stand. A line of the same
// class as the run extends it; its crlf stays true only while every line ends in CR LF. Each run
// gets its own vector of code counts in the deque, whose elements keep their addresses as more are
// added.
void TArquivoSped::Indexar()
{
    TDadosArquivo &d = *m_dados;
    const char *p = d.conteudo.data();
    const char *const fim = p + d.conteudo.size();
    TTrecho atual;
    quint64 classeAtual = 0;
    std::vector<TContagemCodigo> *codigos = nullptr;
    std::size_t ultimoCodigo = 0;
    const auto fechar = [&]() {
        if (atual.linhas > 0) d.trechos.push_back(atual);
        atual = TTrecho();
    };
    while (p < fim) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(fim - p)));
        const char *prox = nl ? nl + 1 : fim;
        if (*p != '|') {
            fechar(); // runs are contiguous bytes
            p = prox;
            continue;
        }
        const bool crlf = nl && nl > p && nl[-1] == '\r';
        // The line's content, without its LF and the CR before it.
        const QByteArrayView linha(p, (nl ? (crlf ? nl - 1 : nl) : fim) - p);
        const quint64 classe = Classe(linha);
        if (atual.linhas > 0 && classe == classeAtual) {
            atual.fim = prox;
            ++atual.linhas;
            atual.crlf = atual.crlf && crlf;
        } else {
            fechar();
            atual.inicio = p;
            atual.fim = prox;
            atual.linhas = 1;
            atual.letra = LetraBloco(linha);
            atual.crlf = crlf;
            d.codigos.emplace_back();
            codigos = &d.codigos.back();
            atual.codigos = codigos;
            classeAtual = classe;
            ultimoCodigo = 0;
        }
        d.blocos[uchar(atual.letra)] = true;
        ++d.linhas;

        const QByteArrayView codigo = CodigoRegistro(linha);
        const quint64 chave = Chave(codigo);
        // ultimoCodigo caches the last entry matched, so a stretch of one code costs one
        // comparison. For C100, C170, C170, C100 in one run: C100 adds entry 0, C170 misses and
        // adds entry 1, the second C170 hits the cache, and the last C100 misses and is found
        // again at entry 0.
        if (ultimoCodigo >= codigos->size() || (*codigos)[ultimoCodigo].chave != chave) {
            ultimoCodigo = 0;
            while (ultimoCodigo < codigos->size() && (*codigos)[ultimoCodigo].chave != chave)
                ++ultimoCodigo;
            if (ultimoCodigo == codigos->size()) codigos->push_back({chave, codigo, 0});
        }
        ++(*codigos)[ultimoCodigo].quantidade;

        // The six bytes compared lie within the line, since its size is at least 6. Bytes after
        // |9999| are not indexed, and the file counts as closed only when that line had its LF.
        if (linha.size() >= 6 && std::memcmp(p, "|9999|", 6) == 0) {
            d.encerrado = nl != nullptr;
            break;
        }
        p = prox;
    }
    // Closes the last run, also when the loop ends without |9999|.
    fechar();
}

QByteArrayView TArquivoSped::Registro0140() const
{
    // Block-0 runs hold a single code, so testing each run's first line finds the first 0140 of
    // the file; without one the view is empty.
    for (const TTrecho &t : m_dados->trechos)
        if (t.letra == '0') {
            const QByteArrayView l = PrimeiraLinha(t);
            if (EhCodigo(l, "0140")) return l;
        }
    return {};
}

QString TArquivoSped::Identificacao() const
{
    const QByteArrayView r = Registro0140();
    // Empty when the file has no 0140.
    return r.isEmpty() ? QString() : IdentificacaoRegistro0140(Win1252::Decodificar(r));
}

bool LerIdentificacao(const QString &caminho, QString *identificacao, QString *erro)
{
    // identificacao must not be null. A file without 0140 gives true with an empty identification;
    // only open and read failures give false.
    identificacao->clear();
    QFile arquivo(caminho);
    if (!AbrirEntrada(arquivo, erro)) return false;
    const QByteArray inicio = arquivo.peek(3);
    if (inicio.startsWith("\xEF\xBB\xBF") || inicio.startsWith("\xFF\xFE") || inicio.startsWith("\xFE\xFF")) {
        // Unicode files are rare: converted whole.
        TArquivoSped inteiro;
        if (!inteiro.Carregar(caminho, erro)) return false;
        *identificacao = inteiro.Identificacao();
        return true;
    }
    // Register 0140 stands near the top: read line by line until it shows up.
    while (!arquivo.atEnd()) {
        QByteArray linha = arquivo.readLine();
        if (arquivo.error() != QFileDevice::NoError) {
            if (erro) *erro = ErroLeitura(arquivo);
            return false;
        }
        // Every trailing CR and LF goes, however many there are.
        while (linha.endsWith('\n') || linha.endsWith('\r'))
            linha.chop(1);
        if (!linha.startsWith('|')) continue;
        if (EhCodigo(linha, "0140")) {
            *identificacao = IdentificacaoRegistro0140(Win1252::Decodificar(linha));
            return true;
        }
        if (linha.startsWith("|9999|")) break;
    }
    return true;
}

// --- checks of the files ------------------------------------------------------------------

namespace
{

QString NomeArquivo(const QString &caminho)
{
    return QDir::toNativeSeparators(caminho);
}

bool SoDigitos(const QByteArray &t, qsizetype tamanho)
{
    // Exact length and ASCII digits only; an empty field fails unless the length asked is 0.
    if (t.size() != tamanho) return false;
    for (const char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// The first register line must be a SPED Contribuições 0000:
// |0000|COD_VER|TIPO_ESCRIT|IND_SIT_ESP|NUM_REC_ANTERIOR|DT_INI|DT_FIN|NOME|CNPJ|...
// The other SPED files open with a 0000 of another layout: the Fiscal one (ICMS/IPI) has the
// dates right after COD_VER and COD_FIN, the ECD and the ECF name themselves in the first field.
bool LerRegistro0000(QByteArrayView linha, const QString &caminho, TCabecalhoSped *cab, QString *erro)
{
    const auto falha = [&](const QString &motivo) {
        if (erro) *erro = QStringLiteral("O arquivo \"%1\" %2").arg(NomeArquivo(caminho), motivo);
        return false;
    };
    if (CodigoRegistro(linha) != QByteArrayView("0000") || !linha.startsWith('|'))
        return falha(QStringLiteral("não é um arquivo do SPED Contribuições: ele não começa pelo registro "
                                    "0000."));
    // After the split, index 0 is the empty text before the first '|', 1 is "0000", 2 COD_VER, 6
    // DT_INI, 7 DT_FIN, 8 NOME and 9 CNPJ; absent indexes read as empty.
    const QList<QByteArray> f = linha.toByteArray().split('|');
    const auto campo = [&f](qsizetype i) { return i < f.size() ? f[i] : QByteArray(); };
    // Accepted as SPED Contribuições when both dates are 8 digits and the CNPJ 14 digits; only
    // then is cab written, so it must not be null in that case.
    if (SoDigitos(campo(6), 8) && SoDigitos(campo(7), 8) && SoDigitos(campo(9), 14)) {
        cab->dataInicial = QString::fromLatin1(campo(6));
        cab->dataFinal = QString::fromLatin1(campo(7));
        cab->nome = Win1252::Decodificar(campo(8));
        cab->cnpj = QString::fromLatin1(campo(9));
        return true;
    }
    if (campo(2) == "LECD")
        return falha(QStringLiteral("é da Escrituração Contábil Digital (ECD), não do SPED Contribuições."));
    if (campo(2) == "LECF")
        return falha(QStringLiteral("é da Escrituração Contábil Fiscal (ECF), não do SPED Contribuições."));
    // Eight digits at indexes 4 and 5 mark the Fiscal layout, whose dates come right after COD_VER
    // and COD_FIN.
    if (SoDigitos(campo(4), 8) && SoDigitos(campo(5), 8))
        return falha(QStringLiteral("é do SPED Fiscal (ICMS/IPI), não do SPED Contribuições."));
    return falha(QStringLiteral("não é um arquivo do SPED Contribuições: o registro 0000 não tem o leiaute "
                                "do SPED Contribuições."));
}

bool SemRegistro0140(const QString &caminho, QString *erro)
{
    if (erro)
        *erro = QStringLiteral("O arquivo \"%1\" não tem o registro 0140 (estabelecimento).")
                    .arg(NomeArquivo(caminho));
    return false;
}

bool ArquivoVazio(const QString &caminho, QString *erro)
{
    if (erro) *erro = QStringLiteral("O arquivo \"%1\" está vazio.").arg(NomeArquivo(caminho));
    return false;
}

bool ArquivoBinario(const QString &caminho, QString *erro)
{
    if (erro)
        *erro = QStringLiteral("O arquivo \"%1\" não é um arquivo de texto; escolha o arquivo do SPED "
                               "Contribuições (.txt).")
                    .arg(NomeArquivo(caminho));
    return false;
}

// A text file has no NUL byte; a signed SPED file carries its binary signature only after the
// last line, far from its start.
bool Binario(QByteArrayView inicio)
{
    // Only the first 4096 bytes are checked, the same amount LerCabecalho peeks.
    return inicio.first(qMin<qsizetype>(inicio.size(), 4096)).contains('\0');
}

QString DataTexto(const QString &ddmmaaaa)
{
    // "01012024" becomes "01/01/2024"; the text is not checked.
    return ddmmaaaa.mid(0, 2) + QLatin1Char('/') + ddmmaaaa.mid(2, 2) + QLatin1Char('/') + ddmmaaaa.mid(4);
}

} // namespace

QString TCabecalhoSped::Periodo() const
{
    return DataTexto(dataInicial) + QStringLiteral(" a ") + DataTexto(dataFinal);
}

bool VerificarInteiro(const TArquivoSped &arquivo, QString *erro)
{
    const TDadosArquivo &d = *arquivo.Dados();
    // Passes only when Indexar reached |9999| with its line end.
    if (d.encerrado) return true;
    // A file whose |9999| line has no LF gets the cut-line message, since its content does not end
    // in LF; content that does end in LF but never reached |9999| gets the missing-closing
    // message.
    if (erro)
        *erro =
            QStringLiteral("O arquivo \"%1\" está incompleto: o arquivo parece cortado (%2). Gere ou copie "
                           "o arquivo de novo.")
                .arg(NomeArquivo(arquivo.Caminho()),
                     d.conteudo.endsWith('\n')
                         ? QStringLiteral("falta a linha de encerramento |9999|")
                         : QStringLiteral("a última linha termina no meio, sem o fim de linha"));
    return false;
}

bool CabecalhoDoArquivo(const TArquivoSped &arquivo, TCabecalhoSped *cabecalho, QString *erro)
{
    *cabecalho = TCabecalhoSped();
    const TDadosArquivo &d = *arquivo.Dados();
    if (d.conteudo.isEmpty()) return ArquivoVazio(arquivo.Caminho(), erro);
    if (Binario(d.conteudo)) return ArquivoBinario(arquivo.Caminho(), erro);
    // The first run starts at the first '|' line, since Indexar skips any line before it; a file
    // without such a line gives an empty view and the not-0000 message.
    const QByteArrayView primeira = d.trechos.empty() ? QByteArrayView() : PrimeiraLinha(d.trechos.front());
    if (!LerRegistro0000(primeira, arquivo.Caminho(), cabecalho, erro)) return false;
    cabecalho->identificacao = arquivo.Identificacao();
    if (cabecalho->identificacao.isEmpty()) return SemRegistro0140(arquivo.Caminho(), erro);
    // Checks run in this order, and the first failure is the message given: empty, binary, 0000
    // layout, 0140 present, file complete.
    return VerificarInteiro(arquivo, erro);
}

bool LerCabecalho(const QString &caminho, TCabecalhoSped *cabecalho, QString *erro)
{
    *cabecalho = TCabecalhoSped();
    QFile arquivo(caminho);
    if (!AbrirEntrada(arquivo, erro)) return false;
    const QByteArray inicio = arquivo.peek(4096);
    // Empty only when the peek got nothing and there is nothing more to read.
    if (inicio.isEmpty() && arquivo.atEnd()) return ArquivoVazio(caminho, erro);
    // Unicode is tested before Binario because UTF-16 text holds NUL bytes and would pass for
    // binary.
    if (inicio.startsWith("\xEF\xBB\xBF") || inicio.startsWith("\xFF\xFE") || inicio.startsWith("\xFE\xFF")) {
        // Unicode files are rare: converted whole.
        TArquivoSped inteiro;
        if (!inteiro.Carregar(caminho, erro)) return false;
        return CabecalhoDoArquivo(inteiro, cabecalho, erro);
    }
    if (Binario(inicio)) return ArquivoBinario(caminho, erro);
    // The streaming check stops at the 0140 and never tests whether the file is complete;
    // CabecalhoDoArquivo does that on a loaded file.
    bool primeira = true;
    while (!arquivo.atEnd()) {
        QByteArray linha = arquivo.readLine();
        if (arquivo.error() != QFileDevice::NoError) {
            if (erro) *erro = ErroLeitura(arquivo);
            return false;
        }
        while (linha.endsWith('\n') || linha.endsWith('\r'))
            linha.chop(1);
        if (!linha.startsWith('|')) continue;
        if (primeira) {
            primeira = false;
            if (!LerRegistro0000(linha, caminho, cabecalho, erro)) return false;
            continue;
        }
        if (EhCodigo(linha, "0140")) {
            cabecalho->identificacao = IdentificacaoRegistro0140(Win1252::Decodificar(linha));
            return true;
        }
        if (linha.startsWith("|9999|")) break;
    }
    // No '|' line at all: an empty view makes LerRegistro0000 give its not-0000 message.
    if (primeira) return LerRegistro0000(QByteArrayView(), caminho, cabecalho, erro);
    return SemRegistro0140(caminho, erro);
}

bool VerificarFilial(const TCabecalhoSped &matriz, const TCabecalhoSped &filial, const QString &caminhoFilial,
                     QString *erro)
{
    if (filial.RaizCnpj() != matriz.RaizCnpj()) {
        if (erro)
            *erro = QStringLiteral("O arquivo \"%1\" é de outra empresa: CNPJ %2, e o da matriz é %3 (os 8 "
                                   "primeiros dígitos do CNPJ, a raiz, devem ser os mesmos).")
                        .arg(NomeArquivo(caminhoFilial), FormataCNPJ(filial.cnpj), FormataCNPJ(matriz.cnpj));
        return false;
    }
    // Periods compare as the DDMMAAAA texts of the files, both start and end.
    if (filial.dataInicial != matriz.dataInicial || filial.dataFinal != matriz.dataFinal) {
        if (erro)
            *erro = QStringLiteral("O arquivo \"%1\" é de outro período: %2, e o da matriz é de %3.")
                        .arg(NomeArquivo(caminhoFilial), filial.Periodo(), matriz.Periodo());
        return false;
    }
    return true;
}

bool VerificarArquivos(const TArquivoSped &matriz, const std::vector<const TArquivoSped *> &filiais,
                       QString *erro)
{
    // The head office is checked first, then each branch in order; the first failure stops the
    // checks and its message is the one left in erro.
    TCabecalhoSped cabMatriz;
    if (!CabecalhoDoArquivo(matriz, &cabMatriz, erro)) return false;
    for (const TArquivoSped *filial : filiais) {
        TCabecalhoSped cab;
        if (!CabecalhoDoArquivo(*filial, &cab, erro) ||
            !VerificarFilial(cabMatriz, cab, filial->Caminho(), erro))
            return false;
    }
    return true;
}

// --- TUnificadorSped ----------------------------------------------------------------------

TUnificadorSped::TUnificadorSped(const TArquivoSped &matriz, std::vector<const TArquivoSped *> filiais)
    : m_arqMatriz(matriz), m_filiais(std::move(filiais))
{
}

void TUnificadorSped::IdentificacaoDaEmpresa(const TArquivoSped &arquivo, TLinhasSped &final)
{
    // Taken from the file given, which Unificar calls with the head office only; each block-0 run
    // holds one code, so matching runs are added whole.
    final.ManterArquivo(arquivo.Dados());
    for (const TTrecho &t : arquivo.Trechos()) {
        if (t.letra != '0') continue;
        const QByteArrayView l = PrimeiraLinha(t);
        if (EhCodigo(l, "0000") || EhCodigo(l, "0001") || EhCodigo(l, "0100") || EhCodigo(l, "0110"))
            final.Adicionar(t);
    }
}

void TUnificadorSped::LinhasBloco0(const TArquivoSped &arquivo, TLinhasSped &final)
{
    final.ManterArquivo(arquivo.Dados());
    for (const TTrecho &t : arquivo.Trechos()) {
        if (t.letra != '0') continue;
        const QByteArrayView l = PrimeiraLinha(t);
        // Other block-0 codes, such as 0111, 0145 or 0400, are not carried over. 0500 is gathered
        // in Z500 only while vfMatriz is set, which Unificar does for the head office alone; the
        // caller sets that flag.
        if (EhCodigo(l, "0140") || EhCodigo(l, "0150") || EhCodigo(l, "0190") || EhCodigo(l, "0200") ||
            EhCodigo(l, "0450")) {
            final.Adicionar(t);
        } else if (EhCodigo(l, "0500") && vfMatriz) {
            Z500.ManterArquivo(arquivo.Dados());
            Z500.Adicionar(t);
        }
    }
}

void TUnificadorSped::LinhasBloco(char bloco, const TArquivoSped &arquivo, TLinhasSped &final)
{
    final.ManterArquivo(arquivo.Dados());
    // Opening and closing runs are skipped, because MontaBloco writes its own.
    for (const TTrecho &t : arquivo.Trechos())
        if (t.letra == bloco && !EhAberturaOuFechamentoTrecho(t)) final.Adicionar(t);
}

void TUnificadorSped::LinhasBlocoInteiro(QByteArrayView bloco, const TArquivoSped &arquivo,
                                         TLinhasSped &final, int pPos)
{
    if (bloco.isEmpty()) return;
    final.ManterArquivo(arquivo.Dados());
    const char letra = bloco[0];
    // The prefix is the first pPos characters of bloco, held within its length: "M2" with pos 2
    // gives "M2", and a pos of 0 or less gives an empty prefix that matches every run of the
    // letter.
    const QByteArrayView prefixo = bloco.first(qBound<qsizetype>(0, qsizetype(pPos), bloco.size()));
    for (const TTrecho &t : arquivo.Trechos()) {
        if (t.letra != letra || EhAberturaOuFechamentoTrecho(t)) continue;
        // With "M2" and pos 2 the prefix fits the M runs' shared two characters, so runs go whole;
        // a prefix such as "C17" is longer than what C runs share, so each line is tested.
        if (prefixo.size() <= PrefixoComum(letra)) {
            // Every line of the run has the same leading characters: taken or left whole.
            if (CodigoRegistro(PrimeiraLinha(t)).startsWith(prefixo)) final.Adicionar(t);
            continue;
        }
        // Each matching line becomes a one-line run over its bytes in the file, line end included,
        // with its own CR LF flag.
        ParaCadaLinha(t, [&](QByteArrayView conteudo, QByteArrayView inteira, bool crlf) {
            if (CodigoRegistro(conteudo).startsWith(prefixo)) {
                TTrecho uma;
                uma.inicio = inteira.data();
                uma.fim = inteira.data() + inteira.size();
                uma.linhas = 1;
                uma.letra = letra;
                uma.crlf = crlf;
                final.Adicionar(uma);
            }
        });
    }
}

void TUnificadorSped::MontaBloco(char bloco, TLinhasSped &ArqFinal, bool pSoMatriz)
{
    // Lines are gathered apart first, so the count is known before the opening is written.
    TLinhasSped internas;
    LinhasBloco(bloco, m_arqMatriz, internas);
    if (!pSoMatriz)
        for (const TArquivoSped *filial : m_filiais)
            LinhasBloco(bloco, *filial, internas);

    const QByteArray letra(1, bloco);
    // A block with no lines gets |X001|1| and |X990|2|; otherwise |X001|0|, the lines, and a
    // closing counting them plus the opening and closing: 10 lines give |C990|12|.
    if (internas.Vazia()) {
        ArqFinal.AdicionarNova("|" + letra + "001|1|");
        ArqFinal.AdicionarNova("|" + letra + "990|2|");
        return;
    }
    ArqFinal.AdicionarNova("|" + letra + "001|0|");
    ArqFinal.Adicionar(internas);
    ArqFinal.AdicionarNova("|" + letra + "990|" + QByteArray::number(internas.Quantidade() + 2) + "|");
}

void TUnificadorSped::MontaBlocoInteiro(QByteArrayView bloco, TLinhasSped &ArqFinal, int pPos, bool pMatriz)
{
    // Without any filtering or counting of its own: the caller writes the block's opening and
    // closing.
    LinhasBlocoInteiro(bloco, m_arqMatriz, ArqFinal, pPos);
    if (!pMatriz)
        for (const TArquivoSped *filial : m_filiais)
            LinhasBlocoInteiro(bloco, *filial, ArqFinal, pPos);
}

void TUnificadorSped::ContaLinhaBloco(char bloco, TLinhasSped &ArqFinal, bool pAberturaBloco)
{
    const QByteArray letra(1, bloco);
    if (pAberturaBloco) {
        ArqFinal.AdicionarNova("|" + letra + "001|0|");
        return;
    }
    // Counts every line of that block letter already in the list, the opening |X001|0| included,
    // so the block must be written once and contiguously. Opening plus 5 lines give 6 and
    // |M990|7|; with no line at all the empty pair is written.
    const qsizetype c = ArqFinal.QuantidadeDoBloco(bloco);
    if (c > 0) {
        ArqFinal.AdicionarNova("|" + letra + "990|" + QByteArray::number(c + 1) + "|");
    } else {
        ArqFinal.AdicionarNova("|" + letra + "001|1|");
        ArqFinal.AdicionarNova("|" + letra + "990|2|");
    }
}

void TUnificadorSped::TotalizaLinhas(TLinhasSped &ArqFinal)
{
    // Written first so that 9001 itself gets a 9900 line.
    ArqFinal.AdicionarNova("|9001|0|");

    struct Contagem {
        qsizetype quantidade = 0;
        qsizetype ordem = 0;
        QByteArrayView codigo;
    };
    std::unordered_map<quint64, Contagem> contagens;
    const auto contar = [&contagens](quint64 chave, QByteArrayView codigo, qsizetype quantidade) {
        auto [it, nova] = contagens.try_emplace(chave);
        if (nova) {
            // ordem is the map's size right after the insert, so codes number 1, 2, 3 in the order
            // they are first met.
            it->second.ordem = qsizetype(contagens.size());
            it->second.codigo = codigo;
        }
        it->second.quantidade += quantidade;
    };
    for (const TTrecho &t : ArqFinal.Trechos()) {
        // Runs indexed from a file carry their counts; a run without them is taken as one line of
        // its first line's code.
        if (t.codigos) {
            for (const TContagemCodigo &c : *t.codigos)
                contar(c.chave, c.codigo, c.quantidade);
        } else {
            const QByteArrayView codigo = CodigoRegistro(PrimeiraLinha(t));
            contar(Chave(codigo), codigo, 1);
        }
    }

    std::vector<QByteArray> notadas;
    const auto nota = [&notadas](QByteArrayView codigo, qsizetype quantidade) {
        notadas.push_back("|9900|" + codigo.toByteArray() + "|" + QByteArray::number(quantidade) + "|");
    };
    // Fixed codes come first in the list's order, each removed from the map once written, so only
    // codes outside the list remain.
    for (const char *codigo : codigosFixos) {
        const auto it = contagens.find(Chave(QByteArrayView(codigo)));
        if (it != contagens.end()) {
            nota(it->second.codigo, it->second.quantidade);
            contagens.erase(it);
        }
    }
    std::vector<const Contagem *> outras;
    for (const auto &[k, c] : contagens)
        outras.push_back(&c);
    std::sort(outras.begin(), outras.end(),
              [](const Contagem *a, const Contagem *b) { return a->ordem < b->ordem; });
    for (const Contagem *c : outras)
        nota(c->codigo, c->quantidade);

    const qsizetype n = qsizetype(notadas.size());
    notadas.push_back("|9900|9900|" + QByteArray::number(n + 3) + "|");
    notadas.push_back("|9900|9990|1|");
    notadas.push_back("|9900|9999|1|");
    notadas.push_back("|9990|" + QByteArray::number(n + 6) + "|");
    for (QByteArray &l : notadas)
        ArqFinal.AdicionarNova(std::move(l));
    // Every line of the output plus the 9999 line itself.
    ArqFinal.AdicionarNova("|9999|" + QByteArray::number(ArqFinal.Quantidade() + 1) + "|");
}

void TUnificadorSped::Unificar(TLinhasSped &saida)
{
    // Both lists start empty, so calling Unificar again never repeats lines.
    saida.Limpar();
    Z500.Limpar();

    IdentificacaoDaEmpresa(m_arqMatriz, saida);
    vfMatriz = true;
    LinhasBloco0(m_arqMatriz, saida);
    vfMatriz = false;
    for (const TArquivoSped *filial : m_filiais)
        LinhasBloco0(*filial, saida);
    saida.Adicionar(Z500);
    // Only block-0 lines are in the output at this point, so the count plus the closing line is
    // the block's size.
    saida.AdicionarNova("|0990|" + QByteArray::number(saida.Quantidade() + 1) + "|");

    for (const char bloco : {'A', 'C', 'D', 'F'})
        MontaBloco(bloco, saida);
    // Layouts from 003 on carry block I: kept, from every file, when the head office has it.
    if (m_arqMatriz.TemBloco('I')) MontaBloco('I', saida);

    // Block M is the company's own computation: the head office's alone, grouped by prefix.
    TLinhasSped blocoM;
    // Head office lines only, regrouped by prefix in this order; M lines of other groups, and the
    // file's own M001 and M990, are left out.
    for (const char *grupo : {"M1", "M2", "M4", "M5", "M6", "M8"})
        MontaBlocoInteiro(QByteArrayView(grupo), blocoM, 2, true);
    if (blocoM.Vazia()) {
        ContaLinhaBloco('M', saida, false); // |M001|1| and |M990|2|, like any empty block
    } else {
        ContaLinhaBloco('M', saida, true);
        saida.Adicionar(blocoM);
        ContaLinhaBloco('M', saida, false);
    }
    // Block P holds the computation too: the head office's only.
    if (m_arqMatriz.TemBloco('P')) MontaBloco('P', saida, true);

    MontaBloco('1', saida);
    TotalizaLinhas(saida);
    // The output already holds the 0500 runs and their file data, so the working list can go.
    Z500.Limpar();
}

bool CarregarArquivos(const QStringList &caminhos, std::deque<TArquivoSped> &arquivos, QStringList &erros,
                      const TProgresso &progresso)
{
    const qsizetype n = caminhos.size();
    arquivos.clear();
    // Resizing a deque builds every TArquivoSped in place, and their addresses stay fixed while
    // threads fill them.
    arquivos.resize(size_t(n));
    std::vector<QString> motivos(static_cast<size_t>(n)); // written by both threads, each its own files
    std::vector<qint64> tamanhos(static_cast<size_t>(n));
    qint64 total = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A size that cannot be read counts as 0, so a missing file only adds nothing to the
        // progress total.
        tamanhos[size_t(i)] = qMax<qint64>(0, QFileInfo(caminhos[i]).size());
        total += tamanhos[size_t(i)];
    }
    // Bytes read of each file, by whichever thread reads it; the progress is told on the calling
    // thread alone (a screen's callback may expect its own worker).
    std::unique_ptr<std::atomic<qint64>[]> lidos(new std::atomic<qint64>[size_t(n)]);
    for (qsizetype i = 0; i < n; ++i)
        lidos[size_t(i)] = 0;
    // The first file (the head office's) is the calling thread's own; the others go to whichever
    // thread is free.
    std::atomic<qsizetype> proximo{1};
    const auto ler = [&](bool avisar, qsizetype primeiro) {
        // The atomic counter gives each index to exactly one thread, so no two threads write the
        // same file, reason or byte count. The second thread starts with 1, the calling thread
        // with 0, and each next index comes from proximo++.
        for (qsizetype i = primeiro; i < n; i = proximo++) {
            const TProgresso parcial = [&, i, avisar](qint64 feito, qint64) {
                // Only the calling thread's reader reports progress, adding up the bytes of every
                // file as both threads record them.
                lidos[size_t(i)] = qMin(feito, tamanhos[size_t(i)]);
                if (!avisar || !progresso) return;
                qint64 soma = 0;
                for (qsizetype k = 0; k < n; ++k)
                    soma += lidos[size_t(k)];
                progresso(qMin(soma, total), total);
            };
            QString erro;
            if (!arquivos[size_t(i)].Carregar(caminhos[i], &erro, parcial)) motivos[size_t(i)] = erro;
            // Marks the file as fully counted even when it failed, so the total still reaches its
            // end.
            parcial(tamanhos[size_t(i)], tamanhos[size_t(i)]);
        }
    };
    // Reading is mostly the system copying bytes: a second thread reads the next file meanwhile.
    std::thread segundo;
    // hardware_concurrency may report 0 or 1; then the calling thread reads every file alone.
    if (n > 1 && std::thread::hardware_concurrency() > 1) segundo = std::thread(ler, false, proximo++);
    ler(true, 0);
    if (segundo.joinable()) segundo.join();
    if (progresso) progresso(total, total);
    erros.clear();
    bool ok = true;
    for (const QString &e : motivos) {
        // One entry per path, in path order, empty for a file read.
        erros << e;
        ok = ok && e.isEmpty();
    }
    return ok;
}

bool UnificarArquivos(const QString &matriz, const QStringList &filiais, TLinhasSped &saida, QString *erro,
                      const TProgresso &progresso)
{
    // Cleared first, so on any failure the output is empty.
    saida.Limpar();
    std::deque<TArquivoSped> arquivos; // stable addresses
    QStringList erros;
    if (!CarregarArquivos(QStringList{matriz} + filiais, arquivos, erros, progresso)) {
        // the first file in order that could not be read
        for (const QString &e : erros)
            if (!e.isEmpty()) {
                if (erro) *erro = e;
                break;
            }
        return false;
    }
    std::vector<const TArquivoSped *> ponteiros;
    for (size_t i = 1; i < arquivos.size(); ++i)
        ponteiros.push_back(&arquivos[i]);
    if (!VerificarArquivos(arquivos.front(), ponteiros, erro)) return false;
    TUnificadorSped unificador(arquivos.front(), std::move(ponteiros));
    // The output holds the files' shared data through ManterArquivo, so its runs stay valid after
    // the deque here is destroyed.
    unificador.Unificar(saida);
    return true;
}

bool VerificarSaida(const QString &saida, const QStringList &entradas, QString *erro)
{
    const QString problema = VerificarCaminhoSaida(saida);
    if (!problema.isEmpty()) {
        if (erro) *erro = problema;
        return false;
    }
    for (const QString &entrada : entradas) {
        // Empty paths, such as contents given in memory, are not compared.
        if (!entrada.isEmpty() && MesmoArquivo(saida, entrada)) {
            if (erro)
                *erro = QStringLiteral("O arquivo de saída \"%1\" é o próprio arquivo de entrada \"%2\"; "
                                       "escolha outro nome para o arquivo unificado.")
                            .arg(NomeArquivo(saida), NomeArquivo(entrada));
            return false;
        }
    }
    return true;
}

QStringList TLinhasSped::Arquivos() const
{
    QStringList r;
    // Files without a path, given in memory, are not listed.
    for (const auto &a : m_arquivos)
        if (a && !a->caminho.isEmpty()) r << a->caminho;
    return r;
}

bool GravarArquivo(const TLinhasSped &linhas, const QString &caminho, QString *erro,
                   const TProgresso &progresso)
{
    // Never over one of the files the lines come from (they would be lost), nor over a folder or
    // a device.
    if (!VerificarSaida(caminho, linhas.Arquivos(), erro)) return false;
    // Lines without their CR LF get one more byte: the total is the runs' bytes and at most that.
    qint64 total = 0, escritos = 0;
    // A run whose lines all end in CR LF counts its bytes; any other adds one byte per line.
    // Progress is held to this total.
    for (const TTrecho &t : linhas.Trechos())
        total += (t.fim - t.inicio) + (t.crlf ? 0 : t.linhas);
    // QSaveFile writes to a temporary file and replaces the target only on commit; cancelWriting
    // in falha leaves the target as it was.
    QSaveFile arquivo(caminho);
    const auto falha = [&]() {
        if (erro)
            *erro = QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.")
                        .arg(NomeArquivo(caminho), TextoFalhaGravacao(caminho, arquivo.errorString()));
        arquivo.cancelWriting();
        return false;
    };
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return falha();
    // The file is synced when it is put in place; what is written goes to the disk meanwhile, so
    // that the sync waits only for the last part.
    constexpr qint64 passoGravacao = qint64(8) << 20;
    qint64 adiantados = 0;
    const bool escrito = Emitir(linhas, [&](const char *dados, qsizetype n) {
        // Handles partial writes; a write that returns zero or an error ends the whole emission.
        while (n > 0) {
            const qint64 r = arquivo.write(dados, n);
            if (r <= 0) return false;
            dados += r;
            n -= qsizetype(r);
            escritos += r;
        }
        // Every 8 MiB written, the part since the last call is passed to AdiantarGravacao by
        // offset and length.
        if (escritos - adiantados >= passoGravacao) {
            AdiantarGravacao(arquivo.handle(), adiantados, escritos - adiantados);
            adiantados = escritos;
        }
        if (progresso) progresso(qMin(escritos, total), total);
        return true;
    });
    if (!escrito || !arquivo.commit()) return falha();
    return true;
}

} // namespace Sped
