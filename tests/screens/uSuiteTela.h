#pragma once
// A screen suite on a database of its own: besides SuiteComBanco, a session pointed at the test
// server (deployment values, Config.ini, the archive folder in a temporary folder, vgConexao on a
// connection of the suite) and the message boxes intercepted.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "platform/uMensagens.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uSuiteBanco.h"

#include <QTemporaryDir>

#include <memory>

template <typename Suite> class SuiteTelaComBanco : public SuiteComBanco<Suite>
{
protected:
    void SetUp() override
    {
        SuiteComBanco<Suite>::SetUp();
        if (this->HasFatalFailure()) return;
        ASSERT_TRUE(arquivo.isValid());
        this->banco->ApontarImplantacao();
        InicializarSessao();
        GravaConfig(vgConfig); // the file's presence points private connections at the test server
        vgConfig.pathArq = arquivo.path();
        con = std::make_unique<TConexao>();
        this->banco->ApontarConexao(*con);
        vgConexao = con.get();
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
    }

    void TearDown() override
    {
        Mensagens::Interceptar(false);
        vgConexao = nullptr;
        con.reset();
        SuiteComBanco<Suite>::TearDown();
    }

    // The first value of a query on the suite's connection.
    QString valor(const QString &sql) const
    {
        TDataSet ds;
        EXPECT_TRUE(con->ExeSQLProvider(sql, ds)) << con->Msg.toStdString();
        if (ds.IsEmpty()) return QStringLiteral("<nenhuma linha>");
        ds.First();
        return ds.Field(0).AsString();
    }

    QTemporaryDir arquivo;
    std::unique_ptr<TConexao> con;
};
