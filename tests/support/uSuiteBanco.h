#pragma once
// A test suite with a database of its own on the test server (named from Prefixo). Each test
// runs in a fresh working folder, with a program folder of its own where Config.ini goes; the
// deployment values and the working directory are put back after it.
#include "platform/uImplantacao.h"
#include "uServidorPgTeste.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

template <typename Suite> class SuiteComBanco : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { banco = new BancoPgTeste(QString::fromLatin1(Suite::kPrefixoBanco)); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(banco && banco->Ok()) << (banco ? banco->Erro().toStdString() : std::string());
        implantacaoOriginal = Implantacao();
        pastaAnterior = QDir::currentPath();
        ASSERT_TRUE(trabalho.isValid() && programa.isValid());
        QDir::setCurrent(trabalho.path());
        Implantacao().pastaPrograma = programa.path();
    }

    void TearDown() override
    {
        QDir::setCurrent(pastaAnterior);
        Implantacao() = implantacaoOriginal;
    }

    static inline BancoPgTeste *banco = nullptr;
    TImplantacao implantacaoOriginal;
    QString pastaAnterior;
    QTemporaryDir trabalho, programa;
};
