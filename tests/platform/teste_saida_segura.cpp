// The output that never puts a cut file in place: a short write (a full disk, a size limit) fails
// the save, the real name keeps what it had, and a full disk is named as such.
#include "platform/uSaidaSegura.h"
#include "uTesteQt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
QByteArray ler(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

void escrever(const QString &caminho, const QByteArray &conteudo)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

// Many small writes, as a PDF painter makes them.
bool escreverAosPoucos(TSaidaSegura &saida, const QByteArray &conteudo)
{
    for (qsizetype i = 0; i < conteudo.size(); i += 1000)
        if (saida.write(conteudo.mid(i, 1000)) < 0) return false;
    return true;
}

QByteArray conteudoGrande(qsizetype tamanho)
{
    QByteArray b(tamanho, Qt::Uninitialized);
    for (qsizetype i = 0; i < tamanho; ++i)
        b[i] = char('a' + i % 23);
    return b;
}
} // namespace

TEST(SaidaSegura, InteiraSubstituiOAnterior)
{
    QTemporaryDir dir;
    const QString caminho = dir.filePath("saida.pdf");
    escrever(caminho, "anterior");
    const QByteArray conteudo = conteudoGrande(3 * 1024 * 1024 + 17);
    TSaidaSegura saida(caminho);
    ASSERT_TRUE(saida.Abrir()) << saida.Erro().toStdString();
    ASSERT_TRUE(escreverAosPoucos(saida, conteudo));
    ASSERT_TRUE(saida.Confirmar()) << saida.Erro().toStdString();
    EXPECT_TRUE(ler(caminho) == conteudo);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"saida.pdf"}));
}

TEST(SaidaSegura, GravacaoCurtaNaoPoeArquivoCortadoNoLugar)
{
    QTemporaryDir dir;
    const QString caminho = dir.filePath("saida.pdf");
    escrever(caminho, "anterior");
    // A file size limit makes the system take only part of a block, as a full disk does.
    rlimit anterior{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &anterior), 0);
    rlimit limite = anterior;
    limite.rlim_cur = 200000;
    auto sinal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    TSaidaSegura saida(caminho);
    const bool abriu = saida.Abrir();
    const bool escreveu = abriu && escreverAosPoucos(saida, conteudoGrande(3 * 1024 * 1024));
    const bool confirmou = abriu && saida.Confirmar();
    setrlimit(RLIMIT_FSIZE, &anterior);
    std::signal(SIGXFSZ, sinal);
    ASSERT_TRUE(abriu);
    EXPECT_FALSE(escreveu && confirmou);
    EXPECT_FALSE(confirmou);
    EXPECT_TRUE(saida.Erro().startsWith("Não foi possível gravar")) << saida.Erro().toStdString();
    EXPECT_EQ(ler(caminho), "anterior");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"saida.pdf"}));
}

TEST(SaidaSegura, DiscoCheioEDitoComoTal)
{
    QTemporaryDir dir;
    const QString ponto = dir.filePath("disco");
    ASSERT_TRUE(QDir().mkpath(ponto));
    // A small disk of its own; where the machine does not let the test mount one, nothing to see.
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=128k", "tmpfs", ponto}) != 0)
        GTEST_SKIP() << "sem permissão para montar um disco pequeno";
    TSaidaSegura saida(ponto + "/lista.csv");
    const bool abriu = saida.Abrir();
    const bool escreveu = abriu && escreverAosPoucos(saida, conteudoGrande(1024 * 1024));
    const bool confirmou = abriu && escreveu && saida.Confirmar();
    const QString erro = saida.Erro();
    saida.Descartar();
    QProcess::execute("umount", {ponto});
    ASSERT_TRUE(abriu);
    EXPECT_FALSE(confirmou);
    EXPECT_TRUE(erro.contains("não há espaço livre no disco")) << erro.toStdString();
}
