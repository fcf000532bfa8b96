// `zuvo unificar-sped` run as a real process.
#include "uArquivosEspeciais.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// Result of one run: the exit code, with -1 as the default, and stdout and stderr decoded as
// UTF-8.
struct Execucao {
    int codigo = -1;
    QString saida, erro;
};

// Always puts the `unificar-sped` subcommand before the given arguments. An empty pasta keeps the
// test's own working directory, so relative paths resolve there.
Execucao Zuvo(const QStringList &argumentos, const QString &pasta = QString())
{
    QProcess p;
    if (!pasta.isEmpty()) p.setWorkingDirectory(pasta);
    p.start(QStringLiteral(ZUVO_CLI), QStringList{QStringLiteral("unificar-sped")} + argumentos);
    // A run that passes the 60-second limit only fails this expectation. The code and whatever
    // output was read are still returned.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Writes a minimal file with block 0, block C and block 9, and returns its path. The CNPJ goes
// into the 0000, 0140 and C010 lines. extra is placed just before C990, and the counts are left as
// they are.
QString Arquivo(const QTemporaryDir &dir, const QString &nome, const QByteArray &cnpj,
                const QByteArray &nomeEmp, const QByteArray &extra = "")
{
    // The merge counts lines per block. Here block 0 has four lines and 0990 says 4; block C has
    // three and C990 says 3.
    const QByteArray texto = "|0000|006|0|||01012024|31012024|" + nomeEmp + "|" + cnpj +
                             "|SP|3550308||00|0|\r\n|0001|0|\r\n|0140||" + nomeEmp + "|" + cnpj +
                             "|SP|1||3550308|||\r\n|0990|4|\r\n|C001|0|\r\n|C010|" + cnpj + "|2|\r\n" +
                             extra + "|C990|3|\r\n|9001|0|\r\n|9990|2|\r\n|9999|9|\r\n";
    QFile f(dir.filePath(nome));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texto);
    return f.fileName();
}

TEST(CliSped, UnificaEImprimeAsIdentificacoes)
{
    QTemporaryDir dir;
    // The name holds a non-UTF-8 byte. Stdout must show it as "SÃO", while the merged file must
    // keep the input's byte as it was.
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ S\xC3O PAULO");
    const QString f =
        Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL", "|C100|\x81\x8D\x8F\x90\x9D|\r\n");
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));

    const Execucao r = Zuvo(
        {QStringLiteral("--matriz"), m, QStringLiteral("--filial"), f, QStringLiteral("--saida"), destino});
    ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
    // The printed CNPJ is formatted from the file's digits. For example, 11222333000144 becomes
    // 11.222.333/0001-44.
    EXPECT_TRUE(r.saida.contains(QStringLiteral("Matriz: 11.222.333/0001-44 - MATRIZ SÃO PAULO")))
        << r.saida.toStdString();
    EXPECT_TRUE(r.saida.contains(QStringLiteral("Filial: 11.222.333/0002-25 - FILIAL")))
        << r.saida.toStdString();

    QFile saida(destino);
    ASSERT_TRUE(saida.open(QIODevice::ReadOnly));
    const QByteArray texto = saida.readAll();
    // Both 0140 lines share one block 0 of five lines (0000, 0001, two 0140, 0990), so the merged
    // 0990 must read 5.
    EXPECT_TRUE(texto.contains("|0140||MATRIZ S\xC3O PAULO|11222333000144|SP|1||3550308|||\r\n"
                               "|0140||FILIAL|11222333000225|SP|1||3550308|||\r\n|0990|5|\r\n"));
    // The merged block C is C001, the head office C010, the branch C010, C100 and C990. That is
    // five lines, and C990 must be recounted to 5.
    EXPECT_TRUE(texto.contains("|C010|11222333000225|2|\r\n|C100|\x81\x8D\x8F\x90\x9D|\r\n|C990|5|\r\n"));
    // The final 9999 line must hold the total number of CRLF-ended lines in the merged file.
    const qsizetype linhas = texto.count("\r\n");
    EXPECT_TRUE(texto.endsWith("|9999|" + QByteArray::number(linhas) + "|\r\n"))
        << texto.right(40).constData();

    // The same merge with the options written as --opção=ARQ.
    const QString outro = dir.filePath(QStringLiteral("outro.txt"));
    // The same inputs are given in another order with --opção=ARQ. The output must be
    // byte-identical, so option order and syntax must not change the result.
    const Execucao igual = Zuvo({QStringLiteral("--filial=") + f, QStringLiteral("--saida=") + outro,
                                 QStringLiteral("--matriz=") + m});
    ASSERT_EQ(igual.codigo, 0) << igual.erro.toStdString();
    QFile segunda(outro);
    ASSERT_TRUE(segunda.open(QIODevice::ReadOnly));
    EXPECT_EQ(segunda.readAll(), texto);
}

TEST(CliSped, RecusasEErros)
{
    QTemporaryDir dir;
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    const QString copia = Arquivo(dir, QStringLiteral("copia da filial.txt"), "11222333000225", "FILIAL");
    const QString destino = dir.filePath(QStringLiteral("saida.txt"));
    const QString o = QStringLiteral("--matriz"), fi = QStringLiteral("--filial"),
                  s = QStringLiteral("--saida");
    const QString outraEmpresa = Arquivo(dir, QStringLiteral("outra.txt"), "99888777000166", "OUTRA");
    QString outroPeriodo;
    {
        QFile origem(f);
        EXPECT_TRUE(origem.open(QIODevice::ReadOnly));
        QFile g(dir.filePath(QStringLiteral("fevereiro.txt")));
        EXPECT_TRUE(g.open(QIODevice::WriteOnly));
        // Copies the branch and rewrites the period fields of its 0000 line to another month,
        // while the CNPJ stays the same.
        g.write(origem.readAll().replace("01012024|31012024", "01022024|29022024"));
        outroPeriodo = g.fileName();
    }
    // Cut mid-line, and at a line boundary before its closing lines.
    QString cortadaNoMeio, cortadaEntreLinhas;
    {
        QFile origem(f);
        EXPECT_TRUE(origem.open(QIODevice::ReadOnly));
        const QByteArray inteiro = origem.readAll();
        QFile g(dir.filePath(QStringLiteral("cortada no meio.txt")));
        EXPECT_TRUE(g.open(QIODevice::WriteOnly));
        // Keeps "|C9" of the C990 line, so the file ends in the middle of a line with no CRLF.
        g.write(inteiro.left(inteiro.indexOf("|C990|") + 3));
        cortadaNoMeio = g.fileName();
        QFile h(dir.filePath(QStringLiteral("cortada entre linhas.txt")));
        EXPECT_TRUE(h.open(QIODevice::WriteOnly));
        // Ends right after the C990 line at a line boundary, without blocks 9001 to 9999.
        h.write(inteiro.left(inteiro.indexOf("|9001|")));
        cortadaEntreLinhas = h.fileName();
    }
    QFile fiscal(dir.filePath(QStringLiteral("fiscal.txt")));
    EXPECT_TRUE(fiscal.open(QIODevice::WriteOnly));
    // A minimal file whose 0000 line has another field layout. The case below expects it to be
    // refused as a SPED Fiscal file when given as --matriz.
    fiscal.write("|0000|017|0|01012024|31012024|EMPRESA|11222333000144||SP|1|3550308|||A|0|\r\n|9999|2|\r\n");
    fiscal.close();

    // Exit code 1 means the files were refused; 2 means the command line was wrong. The message
    // only needs to be a part of stderr.
    struct {
        const char *nome;
        QStringList argumentos;
        int codigo;
        QString mensagem;
    } casos[] = {
        {"filial repetida com outro nome",
         {o, m, fi, f, fi, copia, s, destino},
         1,
         QStringLiteral("Arquivo já está na lista!")},
        {"filial igual à matriz", {o, m, fi, m, s, destino}, 1, QStringLiteral("Arquivo já está na lista!")},
        {"filial ilegível",
         {o, m, fi, f, fi, dir.filePath(QStringLiteral("nao-existe.txt")), s, destino},
         1,
         QStringLiteral("nao-existe.txt")},
        {"filial de outra empresa",
         {o, m, fi, outraEmpresa, s, destino},
         1,
         QStringLiteral("é de outra empresa")},
        {"filial de outro período",
         {o, m, fi, outroPeriodo, s, destino},
         1,
         QStringLiteral("é de outro período")},
        {"SPED Fiscal", {o, fiscal.fileName(), fi, f, s, destino}, 1, QStringLiteral("é do SPED Fiscal")},
        {"filial cortada no meio da linha",
         {o, m, fi, cortadaNoMeio, s, destino},
         1,
         QStringLiteral("\"%1\" está incompleto: o arquivo parece cortado")
             .arg(QDir::toNativeSeparators(cortadaNoMeio))},
        {"matriz cortada entre linhas",
         {o, cortadaEntreLinhas, fi, f, s, destino},
         1,
         QStringLiteral("\"%1\" está incompleto: o arquivo parece cortado")
             .arg(QDir::toNativeSeparators(cortadaEntreLinhas))},
        {"sem filial", {o, m, s, destino}, 2, QStringLiteral("--filial")},
        {"sem saída", {o, m, fi, f}, 2, QStringLiteral("--saida")},
        {"opção desconhecida",
         {o, m, fi, f, s, destino, QStringLiteral("--x"), QStringLiteral("1")},
         2,
         QStringLiteral("opção desconhecida \"--x\".")},
        {"opção desconhecida com valor",
         {QStringLiteral("--x=1"), o, m, fi, f, s, destino},
         2,
         QStringLiteral("opção desconhecida \"--x\".")},
        {"argumento sem opção",
         {o, m, fi, f, s, destino, QStringLiteral("extra")},
         2,
         QStringLiteral("\"extra\"")},
        {"falta o arquivo", {o, m, fi, f, s}, 2, QStringLiteral("falta o arquivo da opção --saida.")},
        {"arquivo vazio",
         {o, m, fi, QString(), s, destino},
         2,
         QStringLiteral("a opção --filial pede um arquivo.")},
        {"duas matrizes", {o, m, o, f, fi, f, s, destino}, 2, QStringLiteral("informe uma única --matriz.")},
    };
    for (const auto &c : casos) {
        const Execucao r = Zuvo(c.argumentos);
        EXPECT_EQ(r.codigo, c.codigo) << c.nome;
        EXPECT_TRUE(r.erro.contains(c.mensagem)) << c.nome << ": " << r.erro.toStdString();
        // Every refusal must happen before anything is written, so the destination is never
        // created.
        EXPECT_FALSE(QFile::exists(destino)) << c.nome;
    }
}

// Returns an empty array when the file cannot be opened, after recording the failed expectation.
QByteArray Conteudo(const QString &caminho)
{
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    return f.readAll();
}

TEST(CliSped, SaidaIgualAUmaEntradaOuArquivoEspecialERecusada)
{
    // `--saida m.txt` (or ./m.txt, a link to it, a hard link to a branch) used to replace the
    // head office's file with the merge; a device or a FIFO was replaced by a regular file.
    QTemporaryDir dir;
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ");
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    const QByteArray textoM = Conteudo(m), textoF = Conteudo(f);
    // A symbolic link to m.txt, so a name comparison alone cannot spot that the output is the
    // input.
    ASSERT_TRUE(QFile::link(m, dir.filePath(QStringLiteral("atalho.txt"))));
    // A hard link made with `ln` shares the branch file's inode under another name.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ln"), {f, dir.filePath(QStringLiteral("duro.txt"))}), 0);
    // The FIFO is required; the device is optional because creating it may be refused.
    const QString fifo = CriarFifo(dir.filePath(QStringLiteral("fila")));
    ASSERT_FALSE(fifo.isEmpty());
    const QString dispositivo = CriarDispositivo(dir.filePath(QStringLiteral("dispositivo")));

    struct Caso {
        QString saida, mensagem;
        // The type the output path must still have after the refused run. '?' skips the check, and
        // only the symbolic link uses it.
        char tipo;
    };
    const QString proprio = QStringLiteral("é o próprio arquivo de entrada");
    const QString especial = QStringLiteral("já existe e não é um arquivo comum");
    std::vector<Caso> casos = {
        {QStringLiteral("m.txt"), proprio, 'r'},      {QStringLiteral("./m.txt"), proprio, 'r'},
        {QStringLiteral("atalho.txt"), proprio, '?'}, {QStringLiteral("duro.txt"), proprio, 'r'},
        {QStringLiteral("."), especial, 'd'},         {QStringLiteral("fila"), especial, 'f'},
    };
    // When no device could be made, the device case is dropped instead of failing the test.
    if (!dispositivo.isEmpty())
        casos.push_back({QStringLiteral("dispositivo"), especial, 'c'});
    else
        std::printf("device case skipped: mknod is not allowed here (not root, or a container)\n");
    for (const Caso &c : casos) {
        // Runs inside the temporary directory, so "m.txt", "./m.txt" and "." resolve against it.
        const Execucao r =
            Zuvo({QStringLiteral("--matriz"), QStringLiteral("m.txt"), QStringLiteral("--filial"),
                  QStringLiteral("f.txt"), QStringLiteral("--saida"), c.saida},
                 dir.path());
        EXPECT_EQ(r.codigo, 1) << c.saida.toStdString();
        EXPECT_TRUE(r.erro.contains(c.mensagem)) << c.saida.toStdString() << ": " << r.erro.toStdString();
        if (c.tipo != '?') {
            // Checks that the target was neither replaced nor turned into a regular file.
            EXPECT_EQ(TipoArquivo(dir.filePath(c.saida)), c.tipo) << c.saida.toStdString();
        }
    }
    // Both inputs must keep their exact bytes after every refused run.
    EXPECT_EQ(Conteudo(m), textoM);
    EXPECT_EQ(Conteudo(f), textoF);

    // A FIFO as an input is refused at once instead of waiting for a writer.
    const Execucao r = Zuvo({QStringLiteral("--matriz"), m, QStringLiteral("--filial"), fifo,
                             QStringLiteral("--saida"), dir.filePath(QStringLiteral("saida.txt"))});
    // With a FIFO as the branch, the run must end on its own with code 1, and saida.txt must not
    // be created.
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(r.erro.contains(QStringLiteral("não é um arquivo comum"))) << r.erro.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saida.txt"))));
}

TEST(CliSped, EntradaCortadaPorOutroProgramaDuranteAUnificacao)
{
    // The head-office file is cut short by another program while `zuvo` reads it. It used to be
    // mapped into memory and the program died of SIGBUS; now it ends normally: with a clear
    // message and the earlier output untouched, or (when the cut came after the reading) with the
    // merge of what it read.
    QTemporaryDir dir;
    // One C170 line is repeated until about 96 MiB (96 << 20 bytes). This makes reading the head
    // office file take long enough to cut it in the middle.
    const QByteArray linha = "|C170|1|P1||1,000|UN|100,00|0,00|0|5102|||||||||||||||01|100,00|1,65|||1,65|01|"
                             "100,00|7,60|||7,60|3.01|REVENDA|\r\n";
    QByteArray itens;
    itens.reserve(qsizetype(96) << 20);
    while (itens.size() < (qsizetype(96) << 20))
        itens += linha;
    const QString m = Arquivo(dir, QStringLiteral("m.txt"), "11222333000144", "MATRIZ", itens);
    // Frees the 96 MiB buffer before the program runs.
    itens.clear();
    const QString f = Arquivo(dir, QStringLiteral("f.txt"), "11222333000225", "FILIAL");
    const QString destino = dir.filePath(QStringLiteral("SPED Unificado.txt"));
    // A previous merge already exists, so a run that fails must leave this content as it was.
    QFile anterior(destino);
    ASSERT_TRUE(anterior.open(QIODevice::WriteOnly));
    anterior.write("unificado anterior\r\n");
    anterior.close();

    QProcess p;
    p.start(QStringLiteral(ZUVO_CLI), {QStringLiteral("unificar-sped"), QStringLiteral("--matriz"), m,
                                       QStringLiteral("--filial"), f, QStringLiteral("--saida"), destino});
    ASSERT_TRUE(p.waitForStarted());
    // The cut comes as soon as the program holds the file open (seen in /proc), so most runs cut it
    // in the middle of the reading.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
    const QString alvo = QFileInfo(m).canonicalFilePath();
    QElapsedTimer relogio;
    relogio.start();
    bool aberto = false;
    // Polls every 200 microseconds until the file shows up as open. It also stops if the process
    // exits or 20 seconds pass, and the cut happens anyway.
    while (!aberto && p.state() == QProcess::Running && relogio.elapsed() < 20000) {
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == alvo) aberto = true;
        if (!aberto) QThread::usleep(200);
    }
    // Shrinks the head office file to 4096 bytes while the child may still be reading it.
    ASSERT_TRUE(QFile::resize(m, 4096));
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString erro = QString::fromUtf8(p.readAllStandardError());
    // An exit by signal fails here, which tells a crash apart from a clean refusal.
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by a signal: " << erro.toStdString();
    // Code 0 means the cut came after the read, and the output must end with a complete line.
    if (p.exitCode() == 0) {
        std::printf("the cut came after the reading (the file was open: %s)\n", aberto ? "yes" : "no");
        EXPECT_TRUE(Conteudo(destino).endsWith("|\r\n"));
    } else {
        EXPECT_EQ(p.exitCode(), 1);
        // Which message appears depends on where the cut falls: a change seen while reading, a cut
        // line, or a start that no longer looks like a SPED Contribuições file.
        EXPECT_TRUE(erro.contains(QStringLiteral("foi alterado enquanto era lido")) ||
                    erro.contains(QStringLiteral("o arquivo parece cortado")) ||
                    erro.contains(QStringLiteral("não é um arquivo do SPED Contribuições")))
            << erro.toStdString();
        EXPECT_EQ(Conteudo(destino), QByteArray("unificado anterior\r\n"));
    }
}

} // namespace
