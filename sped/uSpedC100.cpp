#include "uSpedC100.h"

#include "uWin1252.h"

#include <QDir>

#include <algorithm>

namespace Sped
{

namespace
{

QString NomeArquivo(const QString &caminho)
{
    return QDir::toNativeSeparators(caminho);
}

bool Recusa(QString *erro, const QString &caminho, const QString &motivo)
{
    if (erro) *erro = QStringLiteral("O arquivo \"%1\" %2").arg(NomeArquivo(caminho), motivo);
    return false;
}

const QString kEscolha =
    QStringLiteral("escolha um arquivo do SPED Fiscal (EFD ICMS/IPI) ou do SPED Contribuições.");

// The fields of a register line, REG first: the text between the leading and the trailing '|'
// cut at every '|' (empty fields kept, as the layout counts them). Only the first `maximo` are
// kept (a line of millions of '|' must not take a view for each); the count of all is returned.
size_t Campos(QByteArrayView linha, std::vector<QByteArrayView> &campos, size_t maximo)
{
    campos.clear();
    if (linha.startsWith('|')) linha = linha.sliced(1);
    if (linha.endsWith('|')) linha.chop(1);
    qsizetype inicio = 0;
    for (qsizetype i = 0; i <= linha.size(); ++i) {
        if (campos.size() == maximo)
            return maximo + size_t(std::count(linha.begin() + inicio - 1, linha.end(), '|'));
        if (i == linha.size() || linha[i] == '|') {
            campos.push_back(linha.sliced(inicio, i - inicio));
            inicio = i + 1;
        }
    }
    return campos.size();
}

bool SoDigitos(QByteArrayView t, qsizetype tamanho)
{
    if (t.size() != tamanho) return false;
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QString Latin(QByteArrayView t)
{
    return QString::fromLatin1(t.data(), t.size());
}

// The access key's check digit (module 11 over the first 43 digits, weights 2 to 9 from the
// right; a remainder of 0 or 1 gives 0).
bool DigitoChaveConfere(QByteArrayView chave)
{
    int soma = 0, peso = 2;
    for (qsizetype i = 42; i >= 0; --i) {
        soma += (chave[i] - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    const int dv = resto < 2 ? 0 : 11 - resto;
    return chave[43] - '0' == dv;
}

// A number field as the key compares it: digits only, leading zeros ignored, empty as 0.
bool NumeroIgual(QByteArrayView campo, QByteArrayView daChave)
{
    if (!SoDigitos(campo, campo.size()) || campo.size() > 9) return false;
    qint64 a = 0, b = 0;
    for (const char c : campo)
        a = a * 10 + (c - '0');
    for (const char c : daChave)
        b = b * 10 + (c - '0');
    return a == b;
}

// A line that means to be a C100 but is not written as one: a lower-case code, blanks before the
// first '|' or before the code. Taken as unreadable rather than left out unseen.
bool PareceC100(QByteArrayView linha)
{
    qsizetype i = 0;
    while (i < linha.size() && (linha[i] == ' ' || linha[i] == '\t'))
        ++i;
    if (i >= linha.size() || linha[i] != '|') return false;
    ++i;
    while (i < linha.size() && (linha[i] == ' ' || linha[i] == '\t'))
        ++i;
    if (linha.size() - i < 4) return false;
    const QByteArrayView codigo = linha.sliced(i, 4);
    return (codigo[0] == 'C' || codigo[0] == 'c') && codigo.sliced(1) == QByteArrayView("100");
}

// DDMMAAAA; false for anything else (an empty field is told apart by the caller).
bool LerData(QByteArrayView t, QDate &d)
{
    if (!SoDigitos(t, 8)) return false;
    const auto n = [&t](qsizetype i, qsizetype k) {
        int v = 0;
        for (qsizetype j = i; j < i + k; ++j)
            v = v * 10 + (t[j] - '0');
        return v;
    };
    d = QDate(n(4, 4), n(2, 2), n(0, 2));
    return d.isValid();
}

// An amount with at most two decimals after a comma ("1234,56", "10", "0,5"), in cents.
bool LerValor(QByteArrayView t, qint64 &centavos)
{
    const qsizetype virgula = t.indexOf(',');
    const QByteArrayView inteira = virgula < 0 ? t : t.first(virgula);
    const QByteArrayView decimais = virgula < 0 ? QByteArrayView() : t.sliced(virgula + 1);
    if (inteira.isEmpty() || inteira.size() > 15 || decimais.size() > 2 ||
        (virgula >= 0 && decimais.isEmpty()))
        return false;
    if (!SoDigitos(inteira, inteira.size()) || !SoDigitos(decimais, decimais.size())) return false;
    qint64 v = 0;
    for (const char c : inteira)
        v = v * 10 + (c - '0');
    for (qsizetype i = 0; i < 2; ++i)
        v = v * 10 + (i < decimais.size() ? decimais[i] - '0' : 0);
    centavos = v;
    return true;
}

// Register 0000 of either layout:
//   SPED Fiscal:        |0000|COD_VER|COD_FIN|DT_INI|DT_FIN|NOME|CNPJ|CPF|UF|IE|...
//   SPED Contribuições: |0000|COD_VER|TIPO_ESCRIT|IND_SIT_ESP|NUM_REC_ANTERIOR|DT_INI|DT_FIN|NOME|CNPJ|...
// The ECD and the ECF name themselves in the field after REG.
bool LerAbertura(QByteArrayView linha, const QString &caminho, TEscrituracaoC100 &e, QString *erro)
{
    std::vector<QByteArrayView> f;
    if (!linha.startsWith("|0000|"))
        return Recusa(erro, caminho,
                      QStringLiteral("não é um arquivo do SPED: ele não começa pelo registro 0000; ") +
                          kEscolha);
    Campos(linha, f, 16);
    const auto campo = [&f](size_t i) { return i < f.size() ? f[i] : QByteArrayView(); };
    if (SoDigitos(campo(5), 8) && SoDigitos(campo(6), 8) && SoDigitos(campo(8), 14)) {
        e.leiaute = TLeiauteSped::Contribuicoes;
        e.dataInicial = Latin(campo(5));
        e.dataFinal = Latin(campo(6));
        e.nome = Win1252::Decodificar(campo(7));
        e.cnpj = Latin(campo(8));
        return true;
    }
    if (SoDigitos(campo(3), 8) && SoDigitos(campo(4), 8) &&
        (SoDigitos(campo(6), 14) || SoDigitos(campo(7), 11))) {
        e.leiaute = TLeiauteSped::Fiscal;
        e.dataInicial = Latin(campo(3));
        e.dataFinal = Latin(campo(4));
        e.nome = Win1252::Decodificar(campo(5));
        e.cnpj = Latin(campo(6).isEmpty() ? campo(7) : campo(6));
        return true;
    }
    if (campo(1) == "LECD")
        return Recusa(
            erro, caminho,
            QStringLiteral("é da Escrituração Contábil Digital (ECD), que não traz notas fiscais; ") +
                kEscolha);
    if (campo(1) == "LECF")
        return Recusa(
            erro, caminho,
            QStringLiteral("é da Escrituração Contábil Fiscal (ECF), que não traz notas fiscais; ") +
                kEscolha);
    return Recusa(erro, caminho,
                  QStringLiteral("tem um registro 0000 que não é do leiaute do SPED Fiscal nem do SPED "
                                 "Contribuições; ") +
                      kEscolha);
}

// One C100 line, split (`total` fields in all): added to the registers when it carries an NF-e,
// to the unreadable lines when a field it needs does not convert or does not agree with the key; a
// C100 of another model is left out. Nothing that looks like an NF-e is ever left out unseen.
void LerC100(const std::vector<QByteArrayView> &f, size_t total, qint64 linha, const QString &estabelecimento,
             TEscrituracaoC100 &e)
{
    const auto ilegivel = [&](const QString &motivo) { e.ilegiveis.push_back({linha, motivo}); };
    // Only what the layout puts where it does: a line of another length is not read field by field.
    if (total != size_t(kCamposC100)) {
        ilegivel(QStringLiteral("registro C100 com %1 campos; o leiaute tem %2").arg(total).arg(kCamposC100));
        return;
    }
    if (f[0] != "C100")
        return ilegivel(QStringLiteral("código de registro inválido (\"%1\")").arg(Latin(f[0])));
    const QByteArrayView codMod = f[4], codSit = f[5], chave = f[8];
    if (codMod != "55" && codMod != "65") {
        // Another model (01, 1B, 04...) is no NF-e; anything else is a field that does not convert.
        const bool modelo = codMod.size() == 2 && std::all_of(codMod.begin(), codMod.end(), [](char c) {
                                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                            });
        if (!modelo) ilegivel(QStringLiteral("COD_MOD inválido (\"%1\")").arg(Latin(codMod)));
        return;
    }
    if (codSit == "05" && chave.isEmpty()) return; // a voided number: there is no note to match
    TRegistroC100 r;
    r.linha = linha;
    r.estabelecimento = estabelecimento;
    r.codMod = Latin(codMod);
    r.codSit = Latin(codSit);
    r.serie = Latin(f[6]);
    r.numero = Latin(f[7]);
    r.chave = Latin(chave);
    if (f[1] != "0" && f[1] != "1")
        return ilegivel(QStringLiteral("IND_OPER inválido (\"%1\")").arg(Latin(f[1])));
    r.indOper = f[1][0] - '0';
    if (f[2] != "0" && f[2] != "1")
        return ilegivel(QStringLiteral("IND_EMIT inválido (\"%1\")").arg(Latin(f[2])));
    r.indEmit = f[2][0] - '0';
    if (!SoDigitos(codSit, 2) || codSit[0] != '0' || codSit[1] > '8')
        return ilegivel(QStringLiteral("COD_SIT inválido (\"%1\")").arg(r.codSit));
    if (chave.isEmpty()) return ilegivel(QStringLiteral("C100 de NF-e sem a chave de acesso (CHV_NFE)"));
    if (!SoDigitos(chave, 44))
        return ilegivel(QStringLiteral("chave de acesso inválida (\"%1\")").arg(r.chave));
    if (!DigitoChaveConfere(chave))
        return ilegivel(
            QStringLiteral("chave de acesso com dígito verificador errado (\"%1\")").arg(r.chave));
    // The key says model, series and number: a C100 that says otherwise is not the key's note.
    if (chave.sliced(20, 2) != codMod)
        return ilegivel(QStringLiteral("COD_MOD %1 não confere com o modelo da chave (%2)")
                            .arg(r.codMod, Latin(chave.sliced(20, 2))));
    if (!NumeroIgual(f[6], chave.sliced(22, 3)) || !NumeroIgual(f[7], chave.sliced(25, 9)))
        return ilegivel(QStringLiteral("SER/NUM_DOC (%1/%2) não conferem com a chave (%3/%4)")
                            .arg(r.serie, r.numero, Latin(chave.sliced(22, 3)), Latin(chave.sliced(25, 9))));
    if (!f[9].isEmpty() && !LerData(f[9], r.dtDoc))
        return ilegivel(QStringLiteral("DT_DOC inválida (\"%1\")").arg(Latin(f[9])));
    if (!f[11].isEmpty()) {
        if (!LerValor(f[11], r.vlDocCentavos))
            return ilegivel(QStringLiteral("VL_DOC inválido (\"%1\")").arg(Latin(f[11])));
        r.temValor = true;
    }
    e.registros.push_back(std::move(r));
}

// Lines ended by a lone CR (old Mac line ends) become lines ended by LF; the line reader splits at
// LF only, and would take the whole file for one line.
bool TemCrSozinho(QByteArrayView t)
{
    for (qsizetype i = t.indexOf('\r'); i >= 0; i = t.indexOf('\r', i + 1))
        if (i + 1 == t.size() || t[i + 1] != '\n') return true;
    return false;
}

QByteArray SemCrSozinho(QByteArrayView t)
{
    QByteArray r;
    r.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i)
        r.append(t[i] == '\r' && (i + 1 == t.size() || t[i + 1] != '\n') ? '\n' : t[i]);
    return r;
}

} // namespace

QString NomeLeiaute(TLeiauteSped leiaute)
{
    return leiaute == TLeiauteSped::Fiscal ? QStringLiteral("SPED Fiscal (EFD ICMS/IPI)")
                                           : QStringLiteral("SPED Contribuições (EFD-Contribuições)");
}

bool TRegistroC100::Cancelado() const
{
    return codSit == QLatin1String("02") || codSit == QLatin1String("03");
}

bool TRegistroC100::SemValores() const
{
    return Cancelado() || codSit == QLatin1String("04") || codSit == QLatin1String("05");
}

QString TEscrituracaoC100::Periodo() const
{
    const auto data = [](const QString &t) {
        return t.mid(0, 2) + QLatin1Char('/') + t.mid(2, 2) + QLatin1Char('/') + t.mid(4);
    };
    return data(dataInicial) + QStringLiteral(" a ") + data(dataFinal);
}

bool LerEscrituracaoC100(const QString &caminho, TEscrituracaoC100 &escrituracao, QString *erro)
{
    TArquivoSped arquivo;
    if (!arquivo.Carregar(caminho, erro)) return false;
    return LerEscrituracaoC100(arquivo, escrituracao, erro);
}

bool LerEscrituracaoC100(const TArquivoSped &arquivo, TEscrituracaoC100 &e, QString *erro)
{
    e = TEscrituracaoC100();
    const QByteArrayView conteudo = arquivo.Conteudo();
    const QString &caminho = arquivo.Caminho();
    if (conteudo.isEmpty()) return Recusa(erro, caminho, QStringLiteral("está vazio."));
    // A text file has no NUL byte (a signed file carries its binary part only after |9999|).
    if (conteudo.first(qMin<qsizetype>(conteudo.size(), 4096)).contains('\0'))
        return Recusa(erro, caminho, QStringLiteral("não é um arquivo de texto; ") + kEscolha);
    if (TemCrSozinho(conteudo)) {
        TArquivoSped normalizado;
        normalizado.DefinirConteudo(SemCrSozinho(conteudo), caminho);
        return LerEscrituracaoC100(normalizado, e, erro);
    }
    const std::vector<TTrecho> &trechos = arquivo.Trechos();
    if (trechos.empty())
        return Recusa(erro, caminho,
                      QStringLiteral("não é um arquivo do SPED: ele não tem registros; ") + kEscolha);

    std::vector<QByteArrayView> f;
    const char *pos = conteudo.data();
    qint64 numero = 1; // line number of the first line at pos
    bool abertura = false;
    QString estabelecimento;
    const auto malformada = [&e](qint64 linha, QByteArrayView texto) {
        e.ilegiveis.push_back(
            {linha,
             QStringLiteral("registro C100 malformado (\"%1\"): o código vem em maiúsculas logo após a "
                            "primeira barra")
                 .arg(Latin(texto.first(qMin<qsizetype>(texto.size(), 20))))});
    };
    for (const TTrecho &t : trechos) {
        // Lines between runs are not register lines (they do not begin with '|'), but they count
        // in the numbering, and one that means to be a C100 is not left out unseen.
        for (const char *p = pos; p < t.inicio;) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(t.inicio - p)));
            const char *prox = nl ? nl + 1 : t.inicio;
            if (PareceC100(QByteArrayView(p, prox - p)))
                malformada(numero, QByteArrayView(p, prox - p).trimmed());
            if (nl) ++numero;
            p = prox;
        }
        pos = t.fim;
        const qint64 primeira = numero;
        numero += t.linhas;
        e.linhas += t.linhas;
        if (!abertura) {
            // The first register line opens the file.
            abertura = true;
            const char *nl = static_cast<const char *>(std::memchr(t.inicio, '\n', size_t(t.fim - t.inicio)));
            QByteArrayView linha(t.inicio, (nl ? nl : t.fim) - t.inicio);
            if (linha.endsWith('\r')) linha.chop(1);
            if (!LerAbertura(linha, caminho, e, erro)) return false;
            e.estabelecimentos << e.cnpj;
            estabelecimento = e.cnpj;
        }
        // Runs of other blocks are left unread; a run whose first letter is no block's (a
        // lower-case or blank code) is read for a C100 written wrongly.
        const bool outroBloco = (t.letra >= 'A' && t.letra <= 'Z') || (t.letra >= '0' && t.letra <= '9');
        if (outroBloco && t.letra != '0' && t.letra != 'C') continue;
        qint64 n = primeira;
        ParaCadaLinha(t, [&](QByteArrayView linha, QByteArrayView, bool) {
            const qint64 esta = n++;
            const QByteArrayView codigo = CodigoRegistro(linha);
            if (codigo == QByteArrayView("C100")) {
                const size_t total = Campos(linha, f, size_t(kCamposC100));
                LerC100(f, total, esta, estabelecimento, e);
            } else if (codigo == QByteArrayView("C010") && e.leiaute == TLeiauteSped::Contribuicoes) {
                Campos(linha, f, 2);
                if (f.size() > 1 && SoDigitos(f[1], 14)) estabelecimento = Latin(f[1]);
            } else if (codigo == QByteArrayView("0140") && e.leiaute == TLeiauteSped::Contribuicoes) {
                // |0140|COD_EST|NOME|CNPJ|...
                Campos(linha, f, 4);
                if (f.size() > 3 && SoDigitos(f[3], 14) && !e.estabelecimentos.contains(Latin(f[3])))
                    e.estabelecimentos << Latin(f[3]);
            } else if (PareceC100(linha)) {
                malformada(esta, linha);
            }
        });
    }
    // A file cut at a line boundary reads like a whole one that declares fewer documents.
    if (!VerificarInteiro(arquivo, erro)) {
        e = TEscrituracaoC100();
        return false;
    }
    return true;
}

} // namespace Sped
