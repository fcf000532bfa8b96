/*
 * Reads and writes the rows of the clientes table. Each method takes the connection it is given,
 * or one of its own through ConexaoDaChamada. The helper buscarUm builds a TClientes from one row
 * and is used by the lookup by id, the existence check and the check before an update. Only the
 * insert and the update set LastErro, and each clears it first.
 */
#include "uCtrClientes.h"

#include "uRepositorio.h"

#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLiterais.h"
#include "sessao/uGlobal.h"

#include <QRegularExpression>

namespace
{
using Repositorio::InteiroCampo;
using Repositorio::TextoCampo;
const QString kTabela = QStringLiteral("clientes");
const QString kColunas = QStringLiteral("select id, razao, fantasia, contato, cnpj, cnpj_contador from ");

// Looks up one client by the statement's condition and copies its row.
bool buscarUm(TConexao &con, const QString &sql, TClientes &pCli)
{
    // The result is that of Repositorio::BuscarUm; pCli is filled only inside the callback, so
    // fields not reached keep their earlier values.
    return Repositorio::BuscarUm(con, sql, [&pCli](TDataSet &f) {
        pCli.Id = InteiroCampo(f, QStringLiteral("id"));
        pCli.Razao = TextoCampo(f, QStringLiteral("razao"));
        pCli.Fantasia = TextoCampo(f, QStringLiteral("fantasia"));
        pCli.Contato = TextoCampo(f, QStringLiteral("contato"));
        pCli.Cnpj = TextoCampo(f, QStringLiteral("cnpj"));
        pCli.Cnpj_contador = TextoCampo(f, QStringLiteral("cnpj_contador"));
    });
}
} // namespace

bool TCtrClientes::BuscarListaClientes(const QString &pCnpjContador, const QString &pPesquisa,
                                       TDataSet &pLista, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // "where 1 = 1" lets the search and accountant filters each be added with " and".
    QString filtro = QStringLiteral("where 1 = 1");
    if (!pPesquisa.isEmpty()) {
        // Upper-cased so that the search ignores case against upper(razao) and upper(fantasia);
        // the exact cnpj comparison also uses this upper-cased text.
        const QString p = pPesquisa.toUpper();
        // What was typed is found as typed: a "%" or "_" in it is no wildcard.
        const QString contem = QuotedStr(QStringLiteral("%") + EscaparLike(p) + QStringLiteral("%"));
        // A number typed whole or in part, with or without its dots, slash and dash, finds
        // the clients whose CNPJ holds those digits.
        QString digitos = p;
        // Spaces, dots, slashes and dashes are dropped. For example "12.345.678/0001-90" becomes
        // "12345678000190" and adds cnpj like '%12345678000190%'. "Acme" still holds letters, so
        // no CNPJ clause is added.
        digitos.remove(QRegularExpression(QStringLiteral("[\\s./-]")));
        static const QRegularExpression soDigitos(QStringLiteral("^[0-9]+$"));
        const QString porCnpj = soDigitos.match(digitos).hasMatch()
                                    ? QStringLiteral(" or (cnpj like ") +
                                          QuotedStr(QStringLiteral("%") + digitos + QStringLiteral("%")) +
                                          QStringLiteral(")")
                                    : QString();
        filtro += QStringLiteral(" and ( ") + QStringLiteral("  (upper(razao) like    ") + contem +
                  QStringLiteral(") or ") + QStringLiteral("  (upper(fantasia) like ") + contem +
                  QStringLiteral(") or ") + QStringLiteral("  (cnpj =        ") + QuotedStr(p) +
                  QStringLiteral(")") + porCnpj + QStringLiteral(")");
    }
    // The accountant filter applies only to accountant sessions with a non-blank CNPJ; other
    // users, or a blank CNPJ, see every client.
    if (vgConfig.tipoAcesso == TTipoAcesso::tpContador && !pCnpjContador.trimmed().isEmpty())
        filtro += QStringLiteral(" and cnpj_contador = ") + QuotedStr(pCnpjContador);
    if (!con->Conectar()) return false;
    return con->ExeSQLProvider(
        QStringLiteral(" select id, razao, fantasia, cnpj, cnpj_contador from clientes ") + filtro +
            QStringLiteral(" order by razao"),
        pLista);
}

bool TCtrClientes::BuscarCliente(TClientes &pCli, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    return buscarUm(*con,
                    QStringLiteral(" ") + kColunas + kTabela + QStringLiteral(" where id = ") +
                        QString::number(pCli.Id),
                    pCli);
}

bool TCtrClientes::VerificaExiste(TClientes &pCli, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    // A match on either the CNPJ or the legal name counts. The row found overwrites pCli,
    // including Id.
    return buscarUm(*con,
                    QStringLiteral(" ") + kColunas + kTabela + QStringLiteral(" where cnpj = ") +
                        QuotedStr(pCli.Cnpj) + QStringLiteral(" or razao = ") + QuotedStr(pCli.Razao),
                    pCli);
}

bool TCtrClientes::inserirClientes(TClientes &pCli, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    LastErro.clear();
    const QString sql = QStringLiteral(" insert into ") + kTabela +
                        QStringLiteral("(razao, fantasia, contato, cnpj, cnpj_contador) values(") +
                        QuotedStr(pCli.Razao) + QStringLiteral(",") + QuotedStr(pCli.Fantasia) +
                        QStringLiteral(",") + QuotedStr(pCli.Contato) + QStringLiteral(",") +
                        QuotedStr(pCli.Cnpj) + QStringLiteral(",") + QuotedStr(pCli.Cnpj_contador) +
                        QStringLiteral(" ) ");
    // Short-circuit: when Conectar fails, the insert is not run, and in both cases the
    // connection's Msg becomes LastErro.
    if (!con->Conectar() || !con->ExeSQLQuery(sql)) {
        LastErro = con->Msg;
        return false;
    }
    // The new key, by the CNPJ just stored (unique in the table).
    TDataSet novo;
    // The new id is read back by CNPJ. If that select fails or finds any number of rows other than
    // one, pCli.Id keeps its old value and the insert still returns true.
    if (con->ExeSQLProvider(QStringLiteral(" select id from ") + kTabela + QStringLiteral(" where cnpj = ") +
                                QuotedStr(pCli.Cnpj),
                            novo) &&
        novo.RecordCount() == 1) {
        novo.First();
        pCli.Id = InteiroCampo(novo, QStringLiteral("id"));
    }
    return true;
}

bool TCtrClientes::editarClientes(const TClientes &pCli, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    LastErro.clear();
    const QString sql = QStringLiteral(" update ") + kTabela + QStringLiteral(" set ") +
                        QStringLiteral(" razao = ") + QuotedStr(pCli.Razao) + QStringLiteral(",") +
                        QStringLiteral(" fantasia = ") + QuotedStr(pCli.Fantasia) + QStringLiteral(",") +
                        QStringLiteral(" contato = ") + QuotedStr(pCli.Contato) + QStringLiteral(",") +
                        QStringLiteral(" cnpj = ") + QuotedStr(pCli.Cnpj) + QStringLiteral(",") +
                        QStringLiteral(" cnpj_contador = ") + QuotedStr(pCli.Cnpj_contador) +
                        QStringLiteral(",") + QStringLiteral(" data_update = now()") +
                        QStringLiteral(" where id = ") + QString::number(pCli.Id);
    if (!con->Conectar()) {
        LastErro = con->Msg;
        return false;
    }
    TClientes existente;
    existente.Id = pCli.Id;
    // The row is looked up first, so an unknown id gives its own message instead of an update that
    // touches no rows. It is also the step that reports a lost connection as not found. The update
    // itself also sets data_update to now().
    if (!buscarUm(*con,
                  QStringLiteral(" ") + kColunas + kTabela + QStringLiteral(" where id = ") +
                      QString::number(pCli.Id),
                  existente)) {
        LastErro = QStringLiteral("Cliente não encontrado.");
        return false;
    }
    if (!con->ExeSQLQuery(sql)) {
        LastErro = con->Msg;
        return false;
    }
    return true;
}

bool TCtrClientes::BuscarListaClientes_Contador(qint32 pId, TDataSet &pLista, TConexao *pCon)
{
    Repositorio::ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    // Clients are linked to the accountant by the accountant's cnpj in cnpj_contador, while the
    // accountant is chosen by contadores.id.
    return con->ExeSQLProvider(
        QStringLiteral(" select c.id, c.razao, c.fantasia, c.cnpj, c.cnpj_contador from ") + kTabela +
            QStringLiteral(" c join contadores k on k.cnpj = c.cnpj_contador") +
            QStringLiteral(" where k.id = ") + QString::number(pId) + QStringLiteral(" order by c.razao"),
        pLista);
}
