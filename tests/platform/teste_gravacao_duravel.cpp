// Durable file writes on a real folder: one file, a group confirmed or dropped, and the failures
// that must leave the real names as they were and no temporary file behind.
#include "platform/uGravacaoDuravel.h"
#include "uTesteQt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QByteArray ler(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

// Every entry of a folder, hidden ones included (the temporary names begin with a dot).
QStringList entradas(const QString &pasta)
{
    QStringList r = QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    r.sort();
    return r;
}

TEST(GravacaoDuravel, UmArquivoNovoESubstituido)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString alvo = pasta.filePath(QStringLiteral("nota.xml"));
    const QByteArray grande(3 * 1024 * 1024 + 7, 'x');
    for (const QByteArray &conteudo :
         {QByteArray("<nfe>1</nfe>"), QByteArray(), grande, QByteArray("curto")}) {
        QString erro;
        ASSERT_TRUE(GravarArquivoDuravel(alvo, conteudo, erro)) << erro.toStdString();
        EXPECT_EQ(ler(alvo), conteudo);
        EXPECT_EQ(entradas(pasta.path()), QStringList({"nota.xml"}));
    }
}

TEST(GravacaoDuravel, FalhaNaoTocaONomeReal)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString real = pasta.filePath(QStringLiteral("a.xml"));
    QString erro;
    ASSERT_TRUE(GravarArquivoDuravel(real, "antigo", erro));

    // A folder that does not exist: the reason is the system's, nothing is created.
    erro.clear();
    EXPECT_FALSE(GravarArquivoDuravel(pasta.filePath(QStringLiteral("falta/b.xml")), "x", erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_FALSE(QDir(pasta.filePath(QStringLiteral("falta"))).exists());

    // A folder in the way of the real name: the rename fails, the temporary file goes away.
    ASSERT_TRUE(QDir(pasta.path()).mkdir(QStringLiteral("pasta.xml")));
    QDir(pasta.filePath(QStringLiteral("pasta.xml"))).mkdir(QStringLiteral("dentro"));
    erro.clear();
    EXPECT_FALSE(GravarArquivoDuravel(pasta.filePath(QStringLiteral("pasta.xml")), "novo", erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_EQ(ler(real), "antigo");
    EXPECT_EQ(entradas(pasta.path()), QStringList({"a.xml"}));
}

TEST(GrupoGravacaoDuravel, NomesReaisSoDepoisDeConfirmar)
{
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    const QString p1 = raiz.filePath(QStringLiteral("NFE")), p2 = raiz.filePath(QStringLiteral("EVENTOS"));
    ASSERT_TRUE(QDir().mkpath(p1) && QDir().mkpath(p2));
    QString erro;
    ASSERT_TRUE(GravarArquivoDuravel(p1 + "/1.xml", "antigo", erro));

    TGrupoGravacaoDuravel grupo;
    const QList<QPair<QString, QByteArray>> arquivos = {
        {p1 + "/1.xml", "um"}, {p2 + "/1-event.xml", "ev"}, {p1 + "/2.xml", ""}, {p1 + "/3.xml", "tres"}};
    for (const auto &[caminho, conteudo] : arquivos)
        ASSERT_TRUE(grupo.Gravar(caminho, conteudo, erro)) << erro.toStdString();
    EXPECT_EQ(grupo.Pendentes(), 4);
    // Before the confirmation the real names hold what they had; the new contents wait hidden.
    EXPECT_EQ(ler(p1 + "/1.xml"), "antigo");
    EXPECT_FALSE(QFile::exists(p1 + "/3.xml"));
    EXPECT_EQ(entradas(p1).size(), 4);

    ASSERT_TRUE(grupo.Confirmar(erro)) << erro.toStdString();
    EXPECT_EQ(grupo.Pendentes(), 0);
    for (const auto &[caminho, conteudo] : arquivos)
        EXPECT_EQ(ler(caminho), conteudo) << caminho.toStdString();
    EXPECT_EQ(entradas(p1), QStringList({"1.xml", "2.xml", "3.xml"}));
    EXPECT_EQ(entradas(p2), QStringList({"1-event.xml"}));
    // An empty group confirms at once.
    EXPECT_TRUE(grupo.Confirmar(erro));
}

TEST(GrupoGravacaoDuravel, DescartarDesdeUmaPosicaoEAoSairDeCena)
{
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    QString erro;
    {
        TGrupoGravacaoDuravel grupo;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(grupo.Gravar(raiz.filePath(QStringLiteral("%1.xml").arg(i)), "x", erro));
        // The files of a row that failed half way go; the rows before it stay in the group.
        grupo.Descartar(3);
        EXPECT_EQ(grupo.Pendentes(), 3);
        EXPECT_EQ(entradas(raiz.path()).size(), 3);
        ASSERT_TRUE(grupo.Confirmar(erro)) << erro.toStdString();
        EXPECT_EQ(entradas(raiz.path()), QStringList({"0.xml", "1.xml", "2.xml"}));
        // Written and never confirmed: dropped with the group.
        ASSERT_TRUE(grupo.Gravar(raiz.filePath(QStringLiteral("9.xml")), "x", erro));
    }
    EXPECT_EQ(entradas(raiz.path()), QStringList({"0.xml", "1.xml", "2.xml"}));
}

TEST(GrupoGravacaoDuravel, FalhasDeixamSoOQueFoiConfirmado)
{
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    const QString pasta = raiz.filePath(QStringLiteral("P"));
    ASSERT_TRUE(QDir().mkpath(pasta));
    TGrupoGravacaoDuravel grupo;
    QString erro;

    // A write refused at once: nothing of it is left and the group keeps the others.
    ASSERT_TRUE(grupo.Gravar(pasta + "/a.xml", "a", erro));
    EXPECT_FALSE(grupo.Gravar(raiz.filePath(QStringLiteral("falta/b.xml")), "b", erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_EQ(grupo.Pendentes(), 1);

    // The rename of the second file fails (a folder holds its name): the first is in place, the
    // ones after it are dropped, and the group is empty.
    ASSERT_TRUE(QDir(pasta).mkpath(QStringLiteral("c.xml/dentro")));
    ASSERT_TRUE(grupo.Gravar(pasta + "/c.xml", "c", erro));
    ASSERT_TRUE(grupo.Gravar(pasta + "/d.xml", "d", erro));
    erro.clear();
    EXPECT_FALSE(grupo.Confirmar(erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_EQ(grupo.Pendentes(), 0);
    EXPECT_EQ(ler(pasta + "/a.xml"), "a");
    EXPECT_EQ(entradas(pasta), QStringList({"a.xml"}));
}

TEST(GrupoGravacaoDuravel, DoisGruposNaMesmaPastaNaoSeCruzam)
{
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    TGrupoGravacaoDuravel g1, g2;
    QString erro;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(g1.Gravar(raiz.filePath(QStringLiteral("a%1").arg(i)), "1", erro)) << erro.toStdString();
        ASSERT_TRUE(g2.Gravar(raiz.filePath(QStringLiteral("b%1").arg(i)), "2", erro)) << erro.toStdString();
    }
    g2.Descartar();
    ASSERT_TRUE(g1.Confirmar(erro));
    EXPECT_EQ(entradas(raiz.path()).size(), 20);
    EXPECT_EQ(ler(raiz.filePath(QStringLiteral("a19"))), "1");
}

} // namespace

TEST(GravacaoDuravel, TemporariosDeProcessoMortoSaemNaPrimeiraGravacaoNaPasta)
{
    // A process that ran and ended: its number names no live process now.
    QProcess morto;
    morto.start(QStringLiteral("true"), {});
    ASSERT_TRUE(morto.waitForStarted());
    const qint64 pidMorto = morto.processId();
    ASSERT_TRUE(morto.waitForFinished());

    for (const bool emGrupo : {false, true}) {
        SCOPED_TRACE(emGrupo ? "grupo" : "um arquivo");
        QTemporaryDir dir;
        const QString orfao = QStringLiteral(".zuvo-%1-7.tmp").arg(pidMorto);
        const QString proprio = QStringLiteral(".zuvo-%1-999999.tmp").arg(QCoreApplication::applicationPid());
        const QString vivo = QStringLiteral(".zuvo-1-3.tmp"); // process 1 always runs
        const QString alheio = QStringLiteral(".zuvo-x-1.tmp");
        for (const QString &nome : {orfao, proprio, vivo, alheio}) {
            QFile f(dir.filePath(nome));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QString erro;
        if (emGrupo) {
            TGrupoGravacaoDuravel grupo;
            ASSERT_TRUE(grupo.Gravar(dir.filePath(QStringLiteral("a.xml")), "<a/>", erro))
                << erro.toStdString();
            ASSERT_TRUE(grupo.Confirmar(erro)) << erro.toStdString();
        } else {
            ASSERT_TRUE(GravarArquivoDuravel(dir.filePath(QStringLiteral("a.xml")), "<a/>", erro))
                << erro.toStdString();
        }
        QStringList esperado{alheio, proprio, vivo, QStringLiteral("a.xml")};
        esperado.sort();
        EXPECT_EQ(entradas(dir.path()), esperado);
    }
}
