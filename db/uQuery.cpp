#include "uQuery.h"

#include "uConexao.h"

// ---- TQuery ---------------------------------------------------------------------------------------

TQuery::TQuery(QObject *parent) : QObject(parent) {}

TQuery::TQuery(TConexao *conexao, QObject *parent) : QObject(parent)
{
    Bind(conexao);
}

void TQuery::Bind(TConexao *conexao)
{
    Connection = conexao ? conexao->Conn : nullptr;
    Transaction = conexao ? conexao->Trans : nullptr;
}

void TQuery::exigirConexao() const
{
    if (!Connection)
        throw EErroBanco(TTipoErroBanco::Driver, QStringLiteral("Consulta sem conexão definida."));
}

void TQuery::Open()
{
    exigirConexao();
    Close();
    try {
        m_afetadas = Connection->Executar(SQL, &m_dados);
    } catch (...) {
        Close();
        throw;
    }
    if (!m_dados.Active()) m_dados.CreateDataSet(); // a statement without rows leaves an open, empty result
    m_dados.First();
}

qint64 TQuery::ExecSQL()
{
    exigirConexao();
    Close();
    m_afetadas = Connection->Executar(SQL, nullptr);
    return m_afetadas;
}

void TQuery::Close()
{
    m_dados.ClearFields();
}

// ---- TScript --------------------------------------------------------------------------------------

TScript::TScript(QObject *parent) : QObject(parent) {}

void TScript::Bind(TConexao *conexao)
{
    Connection = conexao ? conexao->Conn : nullptr;
    Transaction = conexao ? conexao->Trans : nullptr;
}

namespace
{

bool charIdent(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The tag of a dollar quote starting at i ("$$" or "$name$"), or an empty optional when the
// dollar there opens none (a parameter like $1, or a dollar inside a name).
bool tagDolar(const QString &t, int i, QString &tag)
{
    if (i > 0 && (charIdent(t[i - 1]) || t[i - 1] == QLatin1Char('$'))) return false;
    int j = i + 1;
    if (j < t.size() && t[j].isDigit()) return false;
    while (j < t.size() && charIdent(t[j]))
        ++j;
    if (j >= t.size() || t[j] != QLatin1Char('$')) return false;
    tag = t.mid(i, j - i + 1);
    return true;
}

} // namespace

QStringList TScript::Dividir(const QString &texto)
{
    QStringList comandos;
    QString atual;
    bool conteudo = false; // something other than blanks and comments since the last split
    const int n = texto.size();
    int i = 0;
    auto aberto = [](const QString &oque) {
        return EErroBanco(TTipoErroBanco::Driver,
                          QStringLiteral("Script inválido: %1 sem fechamento.").arg(oque));
    };
    while (i < n) {
        const QChar c = texto[i];
        const QChar prox = i + 1 < n ? texto[i + 1] : QChar();
        if (c == QLatin1Char(';')) {
            if (conteudo) comandos << atual.trimmed();
            atual.clear();
            conteudo = false;
            ++i;
            continue;
        }
        if (c == QLatin1Char('-') && prox == QLatin1Char('-')) {
            int fimLinha = texto.indexOf(QLatin1Char('\n'), i);
            if (fimLinha < 0) fimLinha = n;
            atual += texto.mid(i, fimLinha - i);
            i = fimLinha;
            continue;
        }
        if (c == QLatin1Char('/') && prox == QLatin1Char('*')) {
            int nivel = 0, j = i;
            while (j < n) {
                if (texto[j] == QLatin1Char('/') && j + 1 < n && texto[j + 1] == QLatin1Char('*')) {
                    ++nivel;
                    j += 2;
                } else if (texto[j] == QLatin1Char('*') && j + 1 < n && texto[j + 1] == QLatin1Char('/')) {
                    j += 2;
                    if (--nivel == 0) break;
                } else {
                    ++j;
                }
            }
            if (nivel != 0) throw aberto(QStringLiteral("comentário"));
            atual += texto.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // E'...' texts take backslash escapes; the others only double their quote.
            const bool escapes = c == QLatin1Char('\'') && i > 0 &&
                                 (texto[i - 1] == QLatin1Char('E') || texto[i - 1] == QLatin1Char('e')) &&
                                 (i < 2 || !charIdent(texto[i - 2]));
            int j = i + 1;
            bool fechado = false;
            while (j < n) {
                if (escapes && texto[j] == QLatin1Char('\\')) {
                    j += 2;
                    continue;
                }
                if (texto[j] == c) {
                    if (j + 1 < n && texto[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    fechado = true;
                    ++j;
                    break;
                }
                ++j;
            }
            if (!fechado)
                throw aberto(c == QLatin1Char('"') ? QStringLiteral("nome entre aspas duplas")
                                                   : QStringLiteral("texto entre aspas"));
            atual += texto.mid(i, j - i);
            conteudo = true;
            i = j;
            continue;
        }
        QString tag;
        if (c == QLatin1Char('$') && tagDolar(texto, i, tag)) {
            const int fimBloco = texto.indexOf(tag, i + tag.size());
            if (fimBloco < 0) throw aberto(QStringLiteral("bloco %1").arg(tag));
            const int j = fimBloco + tag.size();
            atual += texto.mid(i, j - i);
            conteudo = true;
            i = j;
            continue;
        }
        atual += c;
        if (!c.isSpace()) conteudo = true;
        ++i;
    }
    if (conteudo) comandos << atual.trimmed();
    return comandos;
}

void TScript::ValidateAll()
{
    Dividir(Texto);
}

void TScript::ExecuteAll()
{
    if (!Connection) throw EErroBanco(TTipoErroBanco::Driver, QStringLiteral("Script sem conexão definida."));
    const QStringList comandos = Dividir(Texto);
    for (const QString &comando : comandos) {
        m_atual = comando;
        Connection->Executar(comando, nullptr);
    }
}
