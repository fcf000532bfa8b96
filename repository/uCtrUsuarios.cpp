/*
 * Reads and writes rows of the usuarios table on the caller's connection or on one the call opens
 * itself (ConexaoDaChamada), building each statement as text from quoted names and numeric ids.
 * Passwords never go into that text: insert, edit and login pass HashSenha of the typed password
 * as parameter $1, so the stored value and the login check both use the hash. copiarLinha fills a
 * TUsuarios from one row for the single-row reads.
 */
#include "uCtrUsuarios.h"

#include "uRepositorio.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLiterais.h"
#include "db/uQuery.h"

namespace
{
using Repositorio::InteiroCampo;
using Repositorio::TextoCampo;
const QString kTabela = QStringLiteral("usuarios");

// Senha gets the stored column as it is, which is the hash written by insert or edit, not a typed
// password.
void copiarLinha(TDataSet &f, TUsuarios &u)
{
    u.Id = InteiroCampo(f, QStringLiteral("id"));
    u.Nome = TextoCampo(f, QStringLiteral("nome"));
    u.Gerente = TextoCampo(f, QStringLiteral("gerente"));
    u.Senha = TextoCampo(f, QStringLiteral("senha"));
}

bool buscarUm(TConexao &con, const QString &sql, TUsuarios &pUser)
{
    return Repositorio::BuscarUm(con, sql, [&pUser](TDataSet &f) { copiarLinha(f, pUser); });
}
} // namespace

bool TCtrUsuarios::inserirUsuarios(const TUsuarios &pUser, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    const QString sql = QStringLiteral(" insert into ") + kTabela +
                        QStringLiteral("(nome, gerente, senha) values(") + QuotedStr(pUser.Nome) +
                        QStringLiteral(",") + QuotedStr(pUser.Gerente) + QStringLiteral(",") +
                        QStringLiteral("$1") + QStringLiteral(" ) ");
    // && stops at a failed Conectar, so nothing is sent then; the one parameter binds to $1.
    return con->Conectar() && con->ExeSQLQuery(sql, {Repositorio::HashSenha(pUser.Senha)});
}

bool TCtrUsuarios::editarUsuarios(const TUsuarios &pUser, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // An edit with the password left empty keeps the stored one (md5 of nothing would lock the
    // user out); a new one goes as a parameter, its hash made here.
    const bool novaSenha = !pUser.Senha.isEmpty();
    const QString sql = QStringLiteral(" update ") + kTabela + QStringLiteral(" set ") +
                        QStringLiteral(" nome      = ") + QuotedStr(pUser.Nome) + QStringLiteral(",") +
                        (novaSenha ? QStringLiteral(" senha     = $1,") : QString()) +
                        QStringLiteral(" gerente   = ") + QuotedStr(pUser.Gerente) +
                        QStringLiteral(" where id  = ") + QString::number(pUser.Id);
    if (!con->Conectar()) return false;
    // Each branch must match the text: with a new password the statement holds $1 and gets one
    // parameter, without one it holds no placeholder and gets none.
    return novaSenha ? con->ExeSQLQuery(sql, {Repositorio::HashSenha(pUser.Senha)}) : con->ExeSQLQuery(sql);
}

bool TCtrUsuarios::RemoverUsuarios(qint32 pId, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    // A user removed meanwhile by someone else is not reported as removed here.
    const QString sql = QStringLiteral(" delete from ") + kTabela + QStringLiteral(" where id  = ") +
                        QString::number(pId) + QStringLiteral(" returning id");
    TDataSet removidos;
    // returning id gives one row per deleted row, so a missing id (zero rows) returns false even
    // though the delete itself ran.
    return con->ExeSQLProvider(sql, removidos) && removidos.RecordCount() == 1;
}

bool TCtrUsuarios::buscarListaUsuarios(TDataSet &pLista, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    return con->Conectar() && con->ExeSQLProvider(QStringLiteral(" select * from ") + kTabela, pLista);
}

bool TCtrUsuarios::buscarUsuario(TUsuarios &pUser, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    return buscarUm(*con,
                    QStringLiteral(" select * from ") + kTabela + QStringLiteral(" where id = ") +
                        QString::number(pUser.Id),
                    pUser);
}

bool TCtrUsuarios::VerificaExiste(TUsuarios &pUser, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    return buscarUm(*con,
                    QStringLiteral(" select * from ") + kTabela + QStringLiteral(" where nome = ") +
                        QuotedStr(pUser.Nome),
                    pUser);
}

bool TCtrUsuarios::Login(TUsuarios &pUser, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    // The parentheses make the password test apply to both matches; without them, "id = 7 or nome
    // = ... and senha = $1" would let id 7 in with any password.
    const QString sql = QStringLiteral(" select * from ") + kTabela + QStringLiteral(" where (id = ") +
                        QString::number(pUser.Id) + QStringLiteral(" or nome = ") + QuotedStr(pUser.Nome) +
                        QStringLiteral(")") + QStringLiteral(" and senha  = $1");
    TQuery qry;
    qry.Params = {Repositorio::HashSenha(pUser.Senha)};
    // More than one matching row (one user's id, another's name, same hash) is refused rather than
    // picking one.
    if (!con->ExeSQLQuery(sql, qry) || qry.RecordCount() != 1) return false;
    // The cursor is placed on the single row before copyLinha reads it.
    qry.First();
    copiarLinha(qry.Dados(), pUser);
    return true;
}
