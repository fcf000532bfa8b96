/*
 * Implements TCtrContadores as SQL text sent through a TConexao. Each method wraps pCon in
 * Repositorio::ConexaoDaChamada, builds its statement with QuotedStr literals, and runs it through
 * executar, buscarUm or the connection directly. Passwords never appear in the statement text:
 * they travel only as the $1 parameter, already passed through Repositorio::HashSenha. Every row
 * lookup goes through copiarLinha, so all reads fill the same TContadores fields. Login chains
 * buscarContadorCnpj, editarContadores, a password comparison and LastLogin on one connection.
 */
#include "uCtrContadores.h"

#include "uRepositorio.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLiterais.h"
#include "db/uQuery.h"

namespace
{
using Repositorio::InteiroCampo;
using Repositorio::TextoCampo;
// Table name shared by every statement below; the removal's join reads it twice.
const QString kTabela = QStringLiteral("contadores");

// Copies the columns every lookup reads; reset_senha only when asked.
void copiarLinha(TDataSet &f, TContadores &c, bool comReset)
{
    c.Id = InteiroCampo(f, QStringLiteral("id"));
    c.Razao = TextoCampo(f, QStringLiteral("razao"));
    c.Fantasia = TextoCampo(f, QStringLiteral("fantasia"));
    c.Cnpj = TextoCampo(f, QStringLiteral("cnpj"));
    c.Contato = TextoCampo(f, QStringLiteral("contato"));
    c.Senha = TextoCampo(f, QStringLiteral("senha"));
    c.Analise_sem_cliente = TextoCampo(f, QStringLiteral("analise_sem_cli"));
    // Without comReset, c.ResetSenha keeps whatever the caller had. buscarContadorCnpj passes true
    // so that Login can see a pending reset.
    if (comReset) c.ResetSenha = TextoCampo(f, QStringLiteral("reset_senha"));
}

// The row reaches pCont only through the callback. The true/false result is whatever
// Repositorio::BuscarUm decides about the result set.
bool buscarUm(TConexao &con, const QString &sql, TContadores &pCont, bool comReset)
{
    return Repositorio::BuscarUm(con, sql, [&](TDataSet &f) { copiarLinha(f, pCont, comReset); });
}

bool executar(TConexao *con, const QString &sql, const QStringList &parametros = QStringList())
{
    // The && means a failed Conectar returns false without sending any statement.
    return con->Conectar() && con->ExeSQLQuery(sql, parametros);
}
} // namespace

bool TCtrContadores::inserirContadores(const TContadores &pCont, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // analise_sem_cli is written as the literal 'N', whatever pCont.Analise_sem_cliente holds. id
    // is not in the column list.
    const QString sql = QStringLiteral(" insert into ") + kTabela +
                        QStringLiteral("(razao, fantasia, cnpj, contato, senha, analise_sem_cli) values(") +
                        QuotedStr(pCont.Razao) + QStringLiteral(",") + QuotedStr(pCont.Fantasia) +
                        QStringLiteral(",") + QuotedStr(pCont.Cnpj) + QStringLiteral(",") +
                        QuotedStr(pCont.Contato) + QStringLiteral(",") + QStringLiteral("$1,") +
                        QuotedStr(QStringLiteral("N")) + QStringLiteral(" ) ");
    // &*con gives the TConexao that ConexaoDaChamada holds. The hash of Senha is bound to $1.
    return executar(&*con, sql, {Repositorio::HashSenha(pCont.Senha)});
}

bool TCtrContadores::editarContadores(const TContadores &pCont, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // Only the exact text "S" turns the password update on. Any other value, empty included,
    // leaves senha as stored.
    const bool comSenha = pCont.ResetSenha == QLatin1String("S");
    // The fragment ends in a comma so it fits before reset_senha. When empty, the set list is
    // still well formed.
    const QString senha = comSenha ? QStringLiteral(" senha = $1,") : QString();
    const QString sql =
        QStringLiteral(" update ") + kTabela + QStringLiteral(" set ") + QStringLiteral(" razao       = ") +
        QuotedStr(pCont.Razao) + QStringLiteral(" ,") + QStringLiteral(" fantasia    = ") +
        QuotedStr(pCont.Fantasia) + QStringLiteral(" ,") + QStringLiteral(" contato     = ") +
        QuotedStr(pCont.Contato) + QStringLiteral(" ,") + senha + QStringLiteral(" reset_senha = ") +
        QuotedStr(QStringLiteral("N")) + QStringLiteral(" ,") + QStringLiteral(" analise_sem_cli = ") +
        QuotedStr(pCont.Analise_sem_cliente) + QStringLiteral(" where id    = ") + QString::number(pCont.Id);
    // The parameter list must match the text: one hash when $1 is present, none otherwise.
    return executar(&*con, sql, comSenha ? QStringList{Repositorio::HashSenha(pCont.Senha)} : QStringList());
}

bool TCtrContadores::RemoverContadores(qint32 pId, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // Cleared first so a refusal text from an earlier call never survives this one.
    LastErro.clear();
    const QString id = QString::number(pId);
    // The delete runs only when no client names the accountant; the counts tell which happened.
    const QString sql =
        QStringLiteral(" with ligados as (select count(*) as n from clientes c join ") + kTabela +
        QStringLiteral(" k on k.cnpj = c.cnpj_contador where k.id = ") + id +
        QStringLiteral("), removidos as (delete from ") + kTabela + QStringLiteral(" where id = ") + id +
        QStringLiteral(" and (select n from ligados) = 0 returning id)") +
        QStringLiteral(
            " select (select n from ligados) as clientes, (select count(*) from removidos) as removidos");
    if (!con->Conectar()) return false;
    TDataSet r;
    // A failed connection or statement returns false with LastErro empty. The final select always
    // yields one row, so any other count is treated as a failure too.
    if (!con->ExeSQLProvider(sql, r) || r.RecordCount() != 1) return false;
    r.First();
    const qint32 clientes = InteiroCampo(r, QStringLiteral("clientes"));
    // Example: an id named by 3 clients gives ligados n = 3, so the delete's condition fails,
    // removidos is 0 and LastErro says 3 clients. With 0 clients the row is deleted. An id
    // matching no row also counts 0 clients and returns true with nothing removed.
    if (clientes > 0) {
        LastErro = QStringLiteral("Este contador possui %1 clientes e não pode ser removido.").arg(clientes);
        return false;
    }
    return true;
}

bool TCtrContadores::ResetarSenha(const TContadores &pCont, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // Sets the flag that makes the next Login with this CNPJ store the typed password.
    return executar(&*con, QStringLiteral(" update ") + kTabela + QStringLiteral(" set ") +
                               QStringLiteral(" reset_senha = 'S' ") + QStringLiteral(" where id  = ") +
                               QString::number(pCont.Id));
}

bool TCtrContadores::LastLogin(const TContadores &pCont, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // now() is evaluated by the database server, so the time recorded is the server's clock.
    return executar(&*con, QStringLiteral(" update ") + kTabela + QStringLiteral(" set ") +
                               QStringLiteral(" last_login = now() ") + QStringLiteral(" where id  = ") +
                               QString::number(pCont.Id));
}

bool TCtrContadores::buscarListaContadores(const QString &pPesquisa, TDataSet &pLista, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    QString filtro;
    // An empty search adds no where clause, so the whole table is listed.
    if (!pPesquisa.isEmpty()) {
        // What was typed is found as typed: a "%" or "_" in it is no wildcard.
        const QString p =
            QuotedStr(QStringLiteral("%") + EscaparLike(pPesquisa.toUpper()) + QStringLiteral("%"));
        // Both the text and the columns are upper-cased, so case does not matter. For example,
        // 'silva' becomes '%SILVA%' and matches either column.
        filtro = QStringLiteral(" where upper(razao) like ") + p +
                 QStringLiteral(" OR  upper(fantasia) like ") + p;
    }
    if (!con->Conectar()) return false;
    return con->ExeSQLProvider(QStringLiteral(" select * from ") + kTabela + filtro, pLista);
}

bool TCtrContadores::buscarContador(TContadores &pCont, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // pCont.Id selects the row. copiarLinha runs with false, so pCont.ResetSenha is left as
    // passed.
    return buscarUm(*con,
                    QStringLiteral(" select * from ") + kTabela + QStringLiteral(" where id = ") +
                        QString::number(pCont.Id),
                    pCont, false);
}

bool TCtrContadores::buscarContadorCnpj(TContadores &pCont, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // Also reads reset_senha, which Login needs in order to detect a pending reset.
    return buscarUm(*con,
                    QStringLiteral(" select * from ") + kTabela + QStringLiteral(" where cnpj = ") +
                        QuotedStr(pCont.Cnpj),
                    pCont, true);
}

bool TCtrContadores::VerificaExiste(TContadores &pCont, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // Any one of the three values is enough to match, so an accountant sharing only the trade name
    // counts too. The row found is copied into pCont.
    return buscarUm(*con,
                    QStringLiteral(" select * from ") + kTabela + QStringLiteral(" where cnpj = ") +
                        QuotedStr(pCont.Cnpj) + QStringLiteral(" or razao    = ") + QuotedStr(pCont.Razao) +
                        QStringLiteral(" or fantasia = ") + QuotedStr(pCont.Fantasia),
                    pCont, false);
}

bool TCtrContadores::Login(TContadores &pCont, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);

    // First login after a reset: the typed password becomes the stored one. A failure here is
    // left to the comparison below, which then fails against the old hash.
    TContadores atual;
    atual.Cnpj = pCont.Cnpj;
    // Both the lookup's success and an Id above zero are required before the password is replaced.
    if (buscarContadorCnpj(atual, &*con) && atual.Id > 0 && atual.ResetSenha == QLatin1String("S")) {
        atual.Senha = pCont.Senha;
        // Rewrites names, contact and flag with the values just read, stores the hash of the typed
        // password and sets reset_senha back to 'N'. Its result is not checked.
        editarContadores(atual, &*con);
    }

    if (!con->Conectar()) return false;
    TQuery qry;
    // The database compares the stored hash with this parameter, so the typed password is never
    // written into the statement.
    qry.Params = {Repositorio::HashSenha(pCont.Senha)};
    const QString sql = QStringLiteral(" select * from ") + kTabela + QStringLiteral(" where cnpj = ") +
                        QuotedStr(pCont.Cnpj) + QStringLiteral(" and senha  = $1");
    // Exactly one row must match. None means the CNPJ or the password is wrong.
    if (!con->ExeSQLQuery(sql, qry) || qry.RecordCount() != 1) return false;
    qry.First();
    // copiarLinha is called with false, so pCont.ResetSenha keeps what the caller passed.
    copiarLinha(qry.Dados(), pCont, false);
    // Any value other than "S", including empty, becomes "N".
    pCont.Analise_sem_cliente =
        pCont.Analise_sem_cliente == QLatin1String("S") ? QStringLiteral("S") : QStringLiteral("N");
    // The result of the login-time update is ignored, so the login succeeds even if recording the
    // time fails.
    LastLogin(pCont, &*con);
    return true;
}
