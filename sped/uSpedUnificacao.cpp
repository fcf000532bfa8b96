#include "uSpedUnificacao.h"

#include "uWin1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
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
static_assert(std::size(codigosFixos) == 119);

bool EhCodigo(QByteArrayView linha, const char *codigo)
{
    return CodigoRegistro(linha) == QByteArrayView(codigo);
}

bool EhAberturaOuFechamento(QByteArrayView codigo, char letra)
{
    return codigo.size() == 4 && codigo[0] == letra &&
           (codigo.sliced(1) == QByteArrayView("001") || codigo.sliced(1) == QByteArrayView("990"));
}

// Code of a line as a map key; the length goes in too, so short codes of malformed lines
// never meet a real one.
quint64 Chave(QByteArrayView codigo)
{
    quint64 k = quint64(codigo.size()) << 32;
    for (qsizetype i = 0; i < codigo.size(); ++i)
        k |= quint64(uchar(codigo[i])) << (8 * i);
    return k;
}

QString MotivoLeitura(const QFile &arquivo)
{
    const QFileInfo info(arquivo.fileName());
    if (!info.exists()) return QStringLiteral("arquivo não encontrado");
    if (info.isDir()) return QStringLiteral("o caminho indicado é uma pasta");
    if (!info.isReadable()) return QStringLiteral("sem permissão de leitura");
    return QStringLiteral("erro de leitura (%1)").arg(arquivo.errorString());
}

QString ErroLeitura(const QFile &arquivo)
{
    return QStringLiteral("Não foi possível ler o arquivo \"%1\": %2.")
        .arg(QFileInfo(arquivo.fileName()).absoluteFilePath(), MotivoLeitura(arquivo));
}

// Register lines of `dados`: each line without its end (LF or CR LF), only those that begin
// with '|', stopping after the first |9999| line. Returns false from `f` to stop early.
template <typename F> void PercorrerRegistros(QByteArrayView dados, F &&f)
{
    const char *p = dados.data();
    const char *const fim = p + dados.size();
    while (p < fim) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(fim - p)));
        const char *fimLinha = nl ? nl : fim;
        const char *e = fimLinha;
        if (e > p && e[-1] == '\r') --e;
        if (*p == '|') {
            const QByteArrayView linha(p, e - p);
            if (!f(linha)) return;
            if (linha.size() >= 6 && std::memcmp(p, "|9999|", 6) == 0) return;
        }
        p = nl ? nl + 1 : fim;
    }
}

} // namespace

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

QString FormataCNPJ(const QString &CNPJ)
{
    return CNPJ.mid(0, 2) + QLatin1Char('.') + CNPJ.mid(2, 3) + QLatin1Char('.') + CNPJ.mid(5, 3) +
           QLatin1Char('/') + CNPJ.mid(8, 4) + QLatin1Char('-') + CNPJ.mid(12, 2);
}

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

void TLinhasSped::Adicionar(const TLinhasSped &outras)
{
    for (const QByteArrayView l : outras.vfLinhas)
        Adicionar(l);
    for (const QByteArray &b : outras.vfBuffers)
        ManterBuffer(b);
    for (const QByteArray &p : outras.vfProprias)
        vfProprias.push_back(p); // shares the same bytes, so the views stay valid
}

void TLinhasSped::AdicionarNova(QByteArray linha)
{
    vfProprias.push_back(std::move(linha));
    Adicionar(QByteArrayView(vfProprias.back()));
}

void TLinhasSped::ManterBuffer(const QByteArray &buffer)
{
    for (const QByteArray &b : vfBuffers)
        if (b.constData() == buffer.constData()) return;
    vfBuffers.push_back(buffer);
}

void TLinhasSped::Limpar()
{
    vfLinhas.clear();
    vfPorBloco.fill(0);
    vfProprias.clear();
    vfBuffers.clear();
}

QByteArray TLinhasSped::Texto() const
{
    qsizetype total = 0;
    for (const QByteArrayView l : vfLinhas)
        total += l.size() + 2;
    QByteArray texto(total, Qt::Uninitialized);
    char *d = texto.data();
    for (const QByteArrayView l : vfLinhas) {
        std::memcpy(d, l.data(), size_t(l.size()));
        d += l.size();
        *d++ = '\r';
        *d++ = '\n';
    }
    return texto;
}

// --- TArquivoSped -------------------------------------------------------------------------

bool TArquivoSped::Carregar(const QString &caminho, QString *erro)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        if (erro) *erro = ErroLeitura(arquivo);
        return false;
    }
    QByteArray bruto;
    const qint64 tamanho = arquivo.size();
    if (tamanho > 0 && !arquivo.isSequential()) {
        bruto.resize(qsizetype(tamanho));
        qint64 lidos = 0;
        while (lidos < tamanho) {
            const qint64 r = arquivo.read(bruto.data() + lidos, tamanho - lidos);
            if (r < 0) {
                if (erro) *erro = ErroLeitura(arquivo);
                return false;
            }
            if (r == 0) break; // shrank while being read
            lidos += r;
        }
        bruto.truncate(qsizetype(lidos));
    } else {
        bruto = arquivo.readAll();
    }
    if (arquivo.error() != QFileDevice::NoError) {
        if (erro) *erro = ErroLeitura(arquivo);
        return false;
    }
    DefinirConteudo(bruto, caminho);
    return true;
}

void TArquivoSped::DefinirConteudo(const QByteArray &bruto, const QString &caminho)
{
    vfCaminho = caminho;
    vfDados = Win1252::ConteudoArquivo(bruto);
    for (auto &v : vfBlocos)
        v.clear();
    vfQuantidade = 0;
    PercorrerRegistros(vfDados, [this](QByteArrayView linha) {
        vfBlocos[uchar(LetraBloco(linha))].push_back(linha);
        ++vfQuantidade;
        return true;
    });
}

QByteArrayView TArquivoSped::Registro0140() const
{
    for (const QByteArrayView l : LinhasDoBloco('0'))
        if (EhCodigo(l, "0140")) return l;
    return {};
}

QString TArquivoSped::Identificacao() const
{
    const QByteArrayView r = Registro0140();
    return r.isEmpty() ? QString() : IdentificacaoRegistro0140(Win1252::Decodificar(r));
}

bool LerIdentificacao(const QString &caminho, QString *identificacao, QString *erro)
{
    identificacao->clear();
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        if (erro) *erro = ErroLeitura(arquivo);
        return false;
    }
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

// --- TUnificadorSped ----------------------------------------------------------------------

TUnificadorSped::TUnificadorSped(const TArquivoSped &matriz, std::vector<const TArquivoSped *> filiais)
    : vfArqMatriz(matriz), vfFiliais(std::move(filiais))
{
}

void TUnificadorSped::IdentificacaoDaEmpresa(const TArquivoSped &arquivo, TLinhasSped &final)
{
    final.ManterBuffer(arquivo.Dados());
    for (const QByteArrayView l : arquivo.LinhasDoBloco('0'))
        if (EhCodigo(l, "0000") || EhCodigo(l, "0001") || EhCodigo(l, "0100") || EhCodigo(l, "0110"))
            final.Adicionar(l);
}

void TUnificadorSped::LinhasBloco0(const TArquivoSped &arquivo, TLinhasSped &final)
{
    final.ManterBuffer(arquivo.Dados());
    for (const QByteArrayView l : arquivo.LinhasDoBloco('0')) {
        if (EhCodigo(l, "0140") || EhCodigo(l, "0150") || EhCodigo(l, "0190") || EhCodigo(l, "0200") ||
            EhCodigo(l, "0450")) {
            final.Adicionar(l);
        } else if (EhCodigo(l, "0500") && vfMatriz) {
            Z500.ManterBuffer(arquivo.Dados());
            Z500.Adicionar(l);
        }
    }
}

void TUnificadorSped::LinhasBloco(char bloco, const TArquivoSped &arquivo, TLinhasSped &final)
{
    final.ManterBuffer(arquivo.Dados());
    for (const QByteArrayView l : arquivo.LinhasDoBloco(bloco))
        if (!EhAberturaOuFechamento(CodigoRegistro(l), bloco)) final.Adicionar(l);
}

void TUnificadorSped::LinhasBlocoInteiro(QByteArrayView bloco, const TArquivoSped &arquivo,
                                         TLinhasSped &final, int pPos)
{
    if (bloco.isEmpty()) return;
    final.ManterBuffer(arquivo.Dados());
    const QByteArrayView prefixo = bloco.first(qMin<qsizetype>(pPos, bloco.size()));
    for (const QByteArrayView l : arquivo.LinhasDoBloco(bloco[0])) {
        const QByteArrayView codigo = CodigoRegistro(l);
        if (codigo.startsWith(prefixo) && !EhAberturaOuFechamento(codigo, bloco[0])) final.Adicionar(l);
    }
}

void TUnificadorSped::MontaBloco(char bloco, TLinhasSped &ArqFinal, bool pSoMatriz)
{
    TLinhasSped internas;
    LinhasBloco(bloco, vfArqMatriz, internas);
    if (!pSoMatriz)
        for (const TArquivoSped *filial : vfFiliais)
            LinhasBloco(bloco, *filial, internas);

    const QByteArray letra(1, bloco);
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
    LinhasBlocoInteiro(bloco, vfArqMatriz, ArqFinal, pPos);
    if (!pMatriz)
        for (const TArquivoSped *filial : vfFiliais)
            LinhasBlocoInteiro(bloco, *filial, ArqFinal, pPos);
}

void TUnificadorSped::ContaLinhaBloco(char bloco, TLinhasSped &ArqFinal, bool pAberturaBloco)
{
    const QByteArray letra(1, bloco);
    if (pAberturaBloco) {
        ArqFinal.AdicionarNova("|" + letra + "001|0|");
        return;
    }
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
    ArqFinal.AdicionarNova("|9001|0|");

    struct Contagem {
        qsizetype quantidade = 0;
        qsizetype primeira = 0;
        QByteArrayView codigo;
    };
    std::unordered_map<quint64, Contagem> contagens;
    quint64 ultimaChave = ~quint64(0);
    Contagem *ultima = nullptr;
    const auto &linhas = ArqFinal.Linhas();
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const QByteArrayView codigo = CodigoRegistro(linhas[i]);
        const quint64 k = Chave(codigo);
        if (k != ultimaChave) {
            auto [it, nova] = contagens.try_emplace(k);
            if (nova) {
                it->second.primeira = qsizetype(i);
                it->second.codigo = codigo;
            }
            ultima = &it->second;
            ultimaChave = k;
        }
        ++ultima->quantidade;
    }

    std::vector<QByteArray> notadas;
    const auto nota = [&notadas](QByteArrayView codigo, qsizetype quantidade) {
        notadas.push_back("|9900|" + codigo.toByteArray() + "|" + QByteArray::number(quantidade) + "|");
    };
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
              [](const Contagem *a, const Contagem *b) { return a->primeira < b->primeira; });
    for (const Contagem *c : outras)
        nota(c->codigo, c->quantidade);

    const qsizetype n = qsizetype(notadas.size());
    notadas.push_back("|9900|9900|" + QByteArray::number(n + 3) + "|");
    notadas.push_back("|9900|9990|1|");
    notadas.push_back("|9900|9999|1|");
    notadas.push_back("|9990|" + QByteArray::number(n + 6) + "|");
    for (QByteArray &l : notadas)
        ArqFinal.AdicionarNova(std::move(l));
    ArqFinal.AdicionarNova("|9999|" + QByteArray::number(ArqFinal.Quantidade() + 1) + "|");
}

void TUnificadorSped::Unificar(TLinhasSped &saida)
{
    saida.Limpar();
    Z500.Limpar();

    IdentificacaoDaEmpresa(vfArqMatriz, saida);
    vfMatriz = true;
    LinhasBloco0(vfArqMatriz, saida);
    vfMatriz = false;
    for (const TArquivoSped *filial : vfFiliais)
        LinhasBloco0(*filial, saida);
    saida.Adicionar(Z500);
    saida.AdicionarNova("|0990|" + QByteArray::number(saida.Quantidade() + 1) + "|");

    for (const char bloco : {'A', 'C', 'D', 'F'})
        MontaBloco(bloco, saida);
    // Layouts from 003 on carry block I: kept, from every file, when the head office has it.
    if (vfArqMatriz.TemBloco('I')) MontaBloco('I', saida);

    // Block M is the company's own computation: the head office's alone, grouped by prefix.
    TLinhasSped blocoM;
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
    if (vfArqMatriz.TemBloco('P')) MontaBloco('P', saida, true);

    MontaBloco('1', saida);
    TotalizaLinhas(saida);
    Z500.Limpar();
}

bool UnificarArquivos(const QString &matriz, const QStringList &filiais, TLinhasSped &saida, QString *erro)
{
    saida.Limpar();
    std::deque<TArquivoSped> arquivos; // stable addresses
    arquivos.emplace_back();
    if (!arquivos.back().Carregar(matriz, erro)) return false;
    std::vector<const TArquivoSped *> ponteiros;
    for (const QString &caminho : filiais) {
        arquivos.emplace_back();
        if (!arquivos.back().Carregar(caminho, erro)) return false;
        ponteiros.push_back(&arquivos.back());
    }
    TUnificadorSped unificador(arquivos.front(), std::move(ponteiros));
    unificador.Unificar(saida);
    return true;
}

bool GravarArquivo(const TLinhasSped &linhas, const QString &caminho, QString *erro)
{
    QSaveFile arquivo(caminho);
    const auto falha = [&]() {
        if (erro)
            *erro = QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.")
                        .arg(QFileInfo(caminho).absoluteFilePath(), arquivo.errorString());
        arquivo.cancelWriting();
        return false;
    };
    if (!arquivo.open(QIODevice::WriteOnly)) return falha();

    // One large buffer, flushed when full.
    constexpr qsizetype tamanhoBuffer = 8 << 20;
    QByteArray buffer(tamanhoBuffer, Qt::Uninitialized);
    char *const inicio = buffer.data();
    char *d = inicio;
    const auto descarregar = [&]() {
        const qint64 n = d - inicio;
        d = inicio;
        return n == 0 || arquivo.write(inicio, n) == n;
    };
    for (const QByteArrayView l : linhas.Linhas()) {
        if (l.size() + 2 > tamanhoBuffer - (d - inicio)) {
            if (!descarregar()) return falha();
            if (l.size() + 2 > tamanhoBuffer) {
                if (arquivo.write(l.data(), l.size()) != l.size() || arquivo.write("\r\n", 2) != 2)
                    return falha();
                continue;
            }
        }
        std::memcpy(d, l.data(), size_t(l.size()));
        d += l.size();
        *d++ = '\r';
        *d++ = '\n';
    }
    if (!descarregar() || !arquivo.commit()) return falha();
    return true;
}

} // namespace Sped
