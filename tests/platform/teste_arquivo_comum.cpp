// Reading the files the user names (regular files only, a size bound, a file changed while read),
// the check of an output path, the same-file test and the Portuguese wording of file errors.
#include "platform/uArquivoComum.h"
#include "platform/uErroSistema.h"
#include "uArquivosEspeciais.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace
{

// Writes the bytes and returns the path. QFile's destructor closes the file on return, and EXPECT
// is used because gtest's ASSERT needs a function returning void.
QString Gravar(const QTemporaryDir &dir, const QString &nome, const QByteArray &conteudo)
{
    QFile f(dir.filePath(nome));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
    return f.fileName();
}

TEST(ArquivoComum, LeSoArquivoComumDentroDoLimite)
{
    QTemporaryDir dir;
    const QString texto = Gravar(dir, QStringLiteral("nota.xml"), "<NFe/>");
    const QString vazio = Gravar(dir, QStringLiteral("vazio.xml"), QByteArray());
    QFile grande(dir.filePath(QStringLiteral("grande.xml")));
    ASSERT_TRUE(grande.open(QIODevice::WriteOnly));
    // 3 << 20 is 3 MB. Resizing instead of writing keeps the case fast, and the file's size is
    // what is checked against the limit.
    ASSERT_TRUE(grande.resize(qint64(3) << 20)); // sparse: no real bytes written
    grande.close();
    const QString fifo = CriarFifo(dir.filePath(QStringLiteral("fila.xml")));
    ASSERT_FALSE(fifo.isEmpty());

    const struct {
        const char *nome;
        QString caminho;
        // A limit of 0 still accepts the 6-byte file, so 0 does not cap the read at zero bytes.
        qint64 limite;
        bool ok;
        QString erro; // the whole message
    } casos[] = {
        {"arquivo comum", texto, 0, true, QString()},
        {"vazio", vazio, 10, true, QString()},
        {"no limite", grande.fileName(), qint64(3) << 20, true, QString()},
        {"acima do limite", grande.fileName(), qint64(2) << 20, false,
         QStringLiteral("O arquivo \"%1\" tem 3 MB, acima do limite de 2 MB para este tipo de arquivo.")
             .arg(grande.fileName())},
        {"pasta", dir.path(), 0, false,
         QStringLiteral("O caminho \"%1\" é uma pasta, não um arquivo.").arg(dir.path())},
        {"FIFO sem quem escreva", fifo, 0, false,
         QStringLiteral("\"%1\" não é um arquivo comum (é um dispositivo, uma fila FIFO ou um soquete); só "
                        "arquivos comuns podem ser lidos.")
             .arg(fifo)},
        {"dispositivo sem fim", QStringLiteral("/dev/zero"), 0, false,
         QStringLiteral(
             "\"/dev/zero\" não é um arquivo comum (é um dispositivo, uma fila FIFO ou um soquete); "
             "só arquivos comuns podem ser lidos.")},
        {"inexistente", dir.filePath(QStringLiteral("sumiu.xml")), 0, false,
         QStringLiteral("Não foi possível abrir o arquivo \"%1\": arquivo ou pasta não encontrado (%2).")
             .arg(dir.filePath(QStringLiteral("sumiu.xml")), qt_error_string(ENOENT))},
    };
    // The "no limite" case reads exactly 3 MB under a 3 MB limit, so the bound is inclusive. The 2
    // MB case shows the size and the limit in whole megabytes.
    for (const auto &c : casos) {
        // Pre-filled with junk so that success must replace it, not append to it, and failure must
        // leave it empty.
        QByteArray conteudo("lixo");
        QString erro;
        EXPECT_EQ(LerArquivoComum(c.caminho, conteudo, erro, c.limite), c.ok) << c.nome;
        EXPECT_EQ(erro, c.erro) << c.nome;
        if (c.ok) {
            QFile f(c.caminho);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(conteudo, f.readAll()) << c.nome;
        } else {
            EXPECT_TRUE(conteudo.isEmpty()) << c.nome;
        }
    }
}

TEST(ArquivoComum, ArquivoAlteradoDuranteALeituraEAvisado)
{
    // Another program cuts the file short, makes it grow or rewrites it between the opening and
    // the end of the reading (the progress of the first block is the moment): never half a file.
    QTemporaryDir dir;
    // 40 MB makes the read take several blocks, so the progress callback fires while bytes remain
    // (lidos < total).
    const QByteArray original(qint64(40) << 20, 'x');
    // Truncating shorter, growing by 10 bytes, and only changing the modification time with touch
    // are three changes. The last keeps the size, so detection cannot rely on size alone.
    const struct {
        const char *nome;
        QStringList comando;
    } casos[] = {
        {"cortado", {QStringLiteral("truncate"), QStringLiteral("-s"), QStringLiteral("1000")}},
        {"aumentado", {QStringLiteral("truncate"), QStringLiteral("-s"), QStringLiteral("+10")}},
        {"regravado no mesmo tamanho",
         {QStringLiteral("touch"), QStringLiteral("-d"), QStringLiteral("2001-01-01")}},
    };
    for (const auto &c : casos) {
        // Rewritten on each pass because the previous case cut or grew it.
        const QString caminho = Gravar(dir, QStringLiteral("grande.txt"), original);
        TLeituraArquivo leitura;
        ASSERT_TRUE(leitura.Abrir(caminho)) << c.nome;
        bool alterado = false;
        QByteArray conteudo;
        // Runs the command once, on the first progress call with bytes still to read. The alterado
        // guard stops it repeating, and the test checks it did run.
        const bool ok = leitura.Ler(conteudo, [&](qint64 lidos, qint64 total) {
            if (alterado || lidos >= total) return;
            alterado = true;
            EXPECT_EQ(QProcess::execute(c.comando.first(), c.comando.mid(1) << caminho), 0) << c.nome;
        });
        EXPECT_TRUE(alterado) << c.nome;
        EXPECT_FALSE(ok) << c.nome;
        EXPECT_TRUE(conteudo.isEmpty()) << c.nome;
        EXPECT_EQ(leitura.Erro(),
                  QStringLiteral("O arquivo \"%1\" foi alterado enquanto era lido (outro programa o gravou, "
                                 "cortou ou aumentou). Tente de novo com o arquivo completo.")
                      .arg(caminho))
            << c.nome;
    }
    // Unchanged, the same file reads whole, with its progress up to the end.
    const QString caminho = Gravar(dir, QStringLiteral("grande.txt"), original);
    TLeituraArquivo leitura;
    ASSERT_TRUE(leitura.Abrir(caminho));
    qint64 ultimo = 0;
    QByteArray conteudo;
    ASSERT_TRUE(leitura.Ler(conteudo, [&](qint64 lidos, qint64) { ultimo = lidos; }))
        << leitura.Erro().toStdString();
    // The last progress call reports every byte of the file.
    EXPECT_EQ(ultimo, original.size());
    EXPECT_TRUE(conteudo == original);
}

TEST(ArquivoComum, LeituraNaMemoriaDeArquivoGrande)
{
    // Small files take plain memory, large ones (from 8 MB) a mapping with huge pages: the same
    // bytes either way, and nothing kept when the file changes while it is read.
    QTemporaryDir dir;
    // Sizes are empty, one byte, one 4096-byte page, and 9 MB + 7. The last is past 8 MB and not a
    // multiple of 4096, so the mapped case ends in a partial page.
    const qint64 tamanhos[] = {0, 1, 4096, (qint64(9) << 20) + 7};
    for (const qint64 tamanho : tamanhos) {
        QByteArray original(tamanho, Qt::Uninitialized);
        for (qint64 i = 0; i < tamanho; ++i)
            original[i] = char('a' + i % 23);
        const QString caminho = Gravar(dir, QStringLiteral("sped.txt"), original);
        TLeituraArquivo leitura;
        ASSERT_TRUE(leitura.Abrir(caminho)) << tamanho;
        TMemoriaArquivo memoria;
        ASSERT_TRUE(leitura.Ler(memoria)) << tamanho << leitura.Erro().toStdString();
        ASSERT_EQ(memoria.Tamanho(), tamanho);
        // moved, the bytes go with the new owner
        TMemoriaArquivo outra = std::move(memoria);
        // After the move the source reports size 0; only the new owner holds the bytes.
        EXPECT_EQ(memoria.Tamanho(), 0);
        EXPECT_TRUE(QByteArrayView(outra.Dados(), outra.Tamanho()) == original) << tamanho;
    }

    const QString caminho = Gravar(dir, QStringLiteral("sped.txt"), QByteArray(qint64(40) << 20, 'x'));
    TLeituraArquivo leitura;
    ASSERT_TRUE(leitura.Abrir(caminho));
    TMemoriaArquivo memoria;
    bool cortado = false;
    // Cutting the file to 1000 bytes mid-read must fail and leave the memory object with no size
    // and null data.
    EXPECT_FALSE(leitura.Ler(memoria, [&](qint64 lidos, qint64 total) {
        if (cortado || lidos >= total) return;
        cortado = true;
        QFile::resize(caminho, 1000);
    }));
    EXPECT_TRUE(cortado);
    EXPECT_EQ(memoria.Tamanho(), 0);
    EXPECT_EQ(memoria.Dados(), nullptr);
}

TEST(ArquivoComum, CaminhoDeSaida)
{
    QTemporaryDir dir;
    const QString comum = Gravar(dir, QStringLiteral("comum.txt"), "x");
    const QString fifo = CriarFifo(dir.filePath(QStringLiteral("fila")));
    ASSERT_FALSE(fifo.isEmpty());
    // A symlink to a regular file is accepted as an output path. The broken link on the next line
    // counts as an existing entry that is not a regular file.
    ASSERT_TRUE(QFile::link(comum, dir.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("sumiu")), dir.filePath(QStringLiteral("quebrado"))));
    // The same message covers a folder, a FIFO, /dev/full and a broken link.
    const auto naoComum = [](const QString &c) {
        return QStringLiteral("\"%1\" já existe e não é um arquivo comum.").arg(c);
    };
    const struct {
        QString caminho, erro;
    } casos[] = {
        {comum, QString()},
        {dir.filePath(QStringLiteral("novo.txt")), QString()},
        {dir.filePath(QStringLiteral("link")), QString()},
        {QString(), QStringLiteral("Nenhum arquivo informado.")},
        {dir.path(), naoComum(dir.path())},
        {fifo, naoComum(fifo)},
        {QStringLiteral("/dev/full"), naoComum(QStringLiteral("/dev/full"))},
        {dir.filePath(QStringLiteral("quebrado")), naoComum(dir.filePath(QStringLiteral("quebrado")))},
        {dir.filePath(QStringLiteral("nao/ha/pasta.txt")),
         QStringLiteral("A pasta de \"%1\" não existe.")
             .arg(dir.filePath(QStringLiteral("nao/ha/pasta.txt")))},
    };
    for (const auto &c : casos)
        EXPECT_EQ(VerificarCaminhoSaida(c.caminho), c.erro) << c.caminho.toStdString();
}

TEST(ArquivoComum, MesmoArquivoPorQualquerCaminho)
{
    QTemporaryDir dir;
    const QString a = Gravar(dir, QStringLiteral("a.txt"), "a");
    const QString b = Gravar(dir, QStringLiteral("b.txt"), "a");
    ASSERT_TRUE(QFile::link(a, dir.filePath(QStringLiteral("link"))));
    // A hard link created with ln gives a second name for the same file.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ln"), {a, dir.filePath(QStringLiteral("duro"))}), 0);
    const QString atual = QDir::currentPath();
    // Relative paths such as "a.txt" resolve against this folder. Only EXPECTs follow, so the
    // working directory is always restored.
    QDir::setCurrent(dir.path());
    const struct {
        QString outro;
        bool mesmo;
    } casos[] = {
        {a, true},
        {QStringLiteral("a.txt"), true},
        {QStringLiteral("./a.txt"), true},
        {dir.filePath(QStringLiteral("../") + QDir(dir.path()).dirName() + QStringLiteral("/a.txt")), true},
        {dir.filePath(QStringLiteral("link")), true},
        {dir.filePath(QStringLiteral("duro")), true},
        {b, false}, // same content, another file
        {dir.filePath(QStringLiteral("sumiu.txt")), false},
    };
    // Paths are compared as files: relative, dotted, symlinked and hard-linked names of a match.
    // Equal content in b.txt does not, and a missing path gives false.
    for (const auto &c : casos)
        EXPECT_EQ(MesmoArquivo(a, c.outro), c.mesmo) << c.outro.toStdString();
    QDir::setCurrent(atual);
}

TEST(ErroSistema, TextosEmPortuguesComODetalheDoSistema)
{
    const struct {
        int codigo;
        const char *texto;
    } casos[] = {
        {ENOENT, "arquivo ou pasta não encontrado"},
        {EISDIR, "o caminho indicado é uma pasta"},
        {EACCES, "sem permissão de acesso"},
        {ENOSPC, "não há espaço livre no disco"},
        {EFAULT, "endereço inválido na leitura ou gravação"},
        {EROFS, "o disco é somente de leitura"},
    };
    for (const auto &c : casos) {
        // The expected format is the Portuguese text, then the system's own string in parentheses,
        // for example "sem permissão de acesso (Permission denied)".
        const QString esperado =
            QString::fromUtf8(c.texto) + QStringLiteral(" (") + qt_error_string(c.codigo) + QLatin1Char(')');
        EXPECT_EQ(TextoErroSistema(c.codigo), esperado) << c.texto;
        // The text of a Qt file class is found by the system's words inside it.
        EXPECT_EQ(TextoErroArquivo(qt_error_string(c.codigo)), esperado) << c.texto;
    }
    // A code with no Portuguese text falls back to "erro do sistema" followed by the system
    // string.
    EXPECT_EQ(TextoErroSistema(EOWNERDEAD),
              QStringLiteral("erro do sistema (") + qt_error_string(EOWNERDEAD) + QLatin1Char(')'));
    EXPECT_EQ(TextoErroArquivo(QStringLiteral("Unknown error")),
              QStringLiteral("erro do sistema (Unknown error)"));
    // Empty input gives the bare fallback, with no parentheses.
    EXPECT_EQ(TextoErroArquivo(QString()), QStringLiteral("erro do sistema"));

    // What a real failing open says through Qt.
    QFile f(QStringLiteral("/nao/existe/arquivo.txt"));
    // A real failing open checks that Qt's errorString, which may carry more than the system
    // words, still maps to the not-found text.
    ASSERT_FALSE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        TextoErroArquivo(f.errorString()).startsWith(QStringLiteral("arquivo ou pasta não encontrado (")))
        << f.errorString().toStdString();
}

} // namespace
