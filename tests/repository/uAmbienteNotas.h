#pragma once
// Fixture of the document repository tests: a database of the suite's own with one client's
// document table, a temporary working directory (error log) and a temporary archive root.
#include "db/uConexao.h"
#include "sessao/uGlobal.h"
#include "uServidorPgTeste.h"
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class AmbienteNotas : public ::testing::Test
{
protected:
    static constexpr const char *kCnpj = "11222333000181";

    static void SetUpTestSuite() { banco = new BancoPgTeste(QStringLiteral("notas")); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(banco && banco->Ok()) << banco->Erro().toStdString();
        InicializarSessao();
        pastaAnterior = QDir::currentPath();
        trabalho = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(trabalho->isValid());
        QDir::setCurrent(trabalho->path());
        vgConfig.pathArq = trabalho->filePath(QStringLiteral("XML"));
        con = std::make_unique<TConexao>();
        banco->ApontarConexao(*con);
        ASSERT_TRUE(con->Conectar()) << con->Msg.toStdString();
        // A fresh table per test: its rows are what the test writes.
        exec(QStringLiteral("drop table if exists arquivos_xml_%1").arg(QLatin1String(kCnpj)));
        exec(QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(QLatin1String(kCnpj)));
    }

    void TearDown() override
    {
        con.reset();
        QDir::setCurrent(pastaAnterior);
        InicializarSessao();
    }

    // A statement on the test's own connection (the program's user owns what it creates).
    void exec(const QString &sql) const { ASSERT_TRUE(con->ExeSQLQuery(sql)) << con->Msg.toStdString(); }

    // Inserts one document row; columns and values as SQL texts. Returns its id_primario.
    qint64 inserir(const QString &colunas, const QString &valores) const
    {
        TDataSet ds;
        const QString sql =
            QStringLiteral("insert into arquivos_xml_%1 (%2) values (%3) returning id_primario")
                .arg(QLatin1String(kCnpj), colunas, valores);
        EXPECT_TRUE(con->ExeSQLProvider(sql, ds)) << con->Msg.toStdString();
        if (ds.IsEmpty()) return -1;
        ds.First();
        return ds.Field(0).AsInteger();
    }

    QString valor(const QString &sql) const
    {
        TDataSet ds;
        if (!con->ExeSQLProvider(sql, ds) || ds.IsEmpty())
            return QStringLiteral("<falhou: %1>").arg(con->Msg);
        ds.First();
        return ds.Field(0).AsString();
    }

    static QByteArray ler(const QString &caminho)
    {
        QFile f(caminho);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
    }

    static QString b64(const QByteArray &b) { return QString::fromLatin1(b.toBase64()); }

    static inline BancoPgTeste *banco = nullptr;
    QString pastaAnterior;
    std::unique_ptr<QTemporaryDir> trabalho;
    std::unique_ptr<TConexao> con;
};
