#pragma once
// Fixture of the connection tests: a database of the suite's own on the test server, a temporary
// working directory (where the error log and dados.db go) and a temporary program folder (where
// Config.ini and the tunnel files go). Implantacao() is put back after every test.
#include "db/uConexao.h"
#include "db/uLiterais.h"
#include "platform/uImplantacao.h"
#include "uServidorPgTeste.h"
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "uSuiteBanco.h"

#include <gtest/gtest.h>

#include <memory>

class AmbienteConexao : public SuiteComBanco<AmbienteConexao>
{
public:
    static constexpr const char *kPrefixoBanco = "conexao";

protected:
    QString arquivoLog() const { return trabalho.filePath(QStringLiteral("logErroConexao.txt")); }
    QStringList linhasLog() const
    {
        QFile f(arquivoLog());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
        return linhas;
    }
    void criarConfigIni() const
    {
        QFile f(programa.filePath(QStringLiteral("Config.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // A wrapper connected straight to the suite's database.
    std::unique_ptr<TConexao> conectada() const
    {
        auto con = std::make_unique<TConexao>();
        banco->ApontarConexao(*con);
        EXPECT_TRUE(con->Conectar()) << con->Msg.toStdString();
        return con;
    }

    // One value read as the superuser (another session): what is committed.
    QString valorCommitado(const QString &sql) const
    {
        TConexao con;
        banco->ApontarConexao(con);
        TDataSet ds;
        if (!con.ExeSQLProvider(sql, ds) || ds.RecordCount() == 0)
            return QStringLiteral("<falhou: %1>").arg(con.Msg);
        ds.First();
        return ds.Field(0).AsString();
    }
};
