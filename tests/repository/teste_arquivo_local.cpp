// Rules of the local archive: state texts, kind folders and the client's folders.
#include "repository/uArquivoLocal.h"
#include "sessao/uGlobal.h"
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

TEST(ArquivoLocal, DescricaoStatus)
{
    const struct {
        const char *codigo;
        const char *texto;
    } casos[] = {{"100", "Autorizada"},       {"101", "Cancelada"},    {"102", "Inutilizada"},
                 {"105", "Em processamento"}, {"110", "Uso Denegado"}, {"150", "Aut. fora do prazo"},
                 {"999", "Não definido"},     {"0", "Não definido"},   {" 100", "Autorizada"}};
    for (const auto &c : casos)
        EXPECT_EQ(DescricaoStatus(QString::fromUtf8(c.codigo)), QString::fromUtf8(c.texto)) << c.codigo;
    for (const char *ruim : {"", "abc", "10.5", "1e2"})
        EXPECT_THROW(DescricaoStatus(QString::fromLatin1(ruim)), std::invalid_argument) << ruim;
}

TEST(ArquivoLocal, PastaTipoDocumento)
{
    const struct {
        const char *tipo, *emissao, *pasta;
    } casos[] = {{"1", "T", "TERCEIROS"}, {"4", "T", "TERCEIROS"},  {"", "T", "TERCEIROS"},
                 {"1", "P", "NFE"},       {"2", "P", "NFCE"},       {"3", "P", "CTE"},
                 {"4", "P", "EVENTOS"},   {"5", "P", "COMPLAINCE"}, {"7", "P", "NFSE"},
                 {"6", "P", ""},          {"1", "p", ""},           {"1", "", ""},
                 {"01", "P", ""}};
    for (const auto &c : casos)
        EXPECT_EQ(PastaTipoDocumento(QString::fromLatin1(c.tipo), QString::fromLatin1(c.emissao)),
                  QString::fromLatin1(c.pasta))
            << c.tipo << "/" << c.emissao;
}

TEST(ArquivoLocal, CriaPastasCliente)
{
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    InicializarSessao();
    vgConfig.pathArq = raiz.path();
    CriaPastasCliente(QStringLiteral("12345678000100"));
    const QStringList esperadas = {QStringLiteral("COMPLAINCE"), QStringLiteral("CTE"),
                                   QStringLiteral("EVENTOS"),    QStringLiteral("NFCE"),
                                   QStringLiteral("NFE"),        QStringLiteral("NFSE"),
                                   QStringLiteral("TERCEIROS")};
    EXPECT_EQ(QDir(raiz.filePath(QStringLiteral("12345678000100")))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              esperadas);
    // An existing client folder: the kind folders are completed, existing content stays.
    QDir(raiz.path()).mkpath(QStringLiteral("999/NFE/2024-01"));
    CriaPastasCliente(QStringLiteral("999"));
    EXPECT_TRUE(QFileInfo(raiz.filePath(QStringLiteral("999/NFE/2024-01"))).isDir());
    EXPECT_TRUE(QFileInfo(raiz.filePath(QStringLiteral("999/TERCEIROS"))).isDir());
    // A missing archive root: nothing at all is created.
    vgConfig.pathArq = raiz.filePath(QStringLiteral("nao/existe"));
    CriaPastasCliente(QStringLiteral("111"));
    EXPECT_FALSE(QFileInfo::exists(raiz.filePath(QStringLiteral("nao"))));

    CriaDiretorio(raiz.filePath(QStringLiteral("um")));
    EXPECT_TRUE(QFileInfo(raiz.filePath(QStringLiteral("um"))).isDir());
    CriaDiretorio(raiz.filePath(QStringLiteral("dois/tres"))); // one level only: silently nothing
    EXPECT_FALSE(QFileInfo::exists(raiz.filePath(QStringLiteral("dois"))));
}

// The names of a run: a folder the run made holds only what the run chose for it; in a folder
// that was there before, what is on disk still counts, also a file put there during the run.
TEST(ArquivoLocal, NomesGravadosEmPastaNovaEEmPastaQueJaExistia)
{
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    const auto gravar = [](const QString &caminho, const QByteArray &conteudo) {
        QFile f(caminho);
        return f.open(QIODevice::WriteOnly) && f.write(conteudo) == conteudo.size();
    };
    TNomesGravados nomes;
    const QString nova = raiz.filePath(QStringLiteral("nova"));
    nomes.CriarPasta(nova + QLatin1Char('/'));
    ASSERT_TRUE(QFileInfo(nova).isDir());
    EXPECT_EQ(nomes.Escolher(nova + "/a.xml", "x"), nova + "/a.xml");
    EXPECT_EQ(nomes.Escolher(nova + "/a.xml", "x"), nova + "/a.xml");
    EXPECT_EQ(nomes.Escolher(nova + "/a.xml", "y"), nova + "/a-2.xml");

    const QString velha = raiz.filePath(QStringLiteral("velha"));
    ASSERT_TRUE(QDir().mkdir(velha));
    ASSERT_TRUE(gravar(velha + "/b.xml", "antigo"));
    nomes.CriarPasta(velha);
    EXPECT_EQ(nomes.Escolher(velha + "/b.xml", "novo"), velha + "/b-2.xml");
    EXPECT_EQ(nomes.Escolher(velha + "/b.xml", "antigo"), velha + "/b.xml");
    ASSERT_TRUE(gravar(velha + "/c.xml", "de outro programa"));
    EXPECT_EQ(nomes.Escolher(velha + "/c.xml", "nosso"), velha + "/c-2.xml");
    EXPECT_EQ(QFile(velha + "/b.xml").size(), 6);

    // One level only: a folder whose parent is missing is not made, and its names still work.
    const QString funda = raiz.filePath(QStringLiteral("x/y"));
    nomes.CriarPasta(funda);
    EXPECT_FALSE(QFileInfo::exists(raiz.filePath(QStringLiteral("x"))));
    EXPECT_EQ(nomes.Escolher(funda + "/d.xml", "z"), funda + "/d.xml");
}

} // namespace
