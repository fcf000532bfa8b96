// The Debian package made from this build: what it installs, where, and what it depends on.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Result of a child process. It holds the exit code and stdout and stderr merged. The defaults of
// -1 and an empty text come back when the program fails to start or does not finish in time.
struct TSaida {
    int codigo = -1;
    QString texto;
};

// Runs a program and waits up to 600000 ms (ten minutes) for it. A crash keeps its output but
// reports code -1, so only a normal exit can give 0.
TSaida rodar(const QString &programa, const QStringList &args, const QString &pasta = QString())
{
    QProcess p;
    if (!pasta.isEmpty()) p.setWorkingDirectory(pasta);
    // Merging stderr into the text lets a failing cpack run show its diagnostics through s_erro in
    // each test's failure message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, args);
    if (!p.waitForFinished(600000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

class Pacote : public ::testing::Test
{
protected:
    // Runs once for the whole suite and builds the package into a temporary folder with cpack.
    // s_deb is set only when cpack exits 0 and exactly one zuvo-contador_*.deb appears. Otherwise
    // every test fails in SetUp and prints cpack's output.
    static void SetUpTestSuite()
    {
        // Allocated on the heap so the folder and the .deb outlive each test and are removed only
        // in TearDownTestSuite.
        s_pasta = new QTemporaryDir;
        const TSaida r = rodar(QStringLiteral(ZUVO_CPACK),
                               {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                QStringLiteral(ZUVO_CPACK_CONFIG), QStringLiteral("-B"), s_pasta->path()});
        s_erro = r.texto;
        const QStringList debs = QDir(s_pasta->path()).entryList({QStringLiteral("zuvo-contador_*.deb")});
        if (r.codigo == 0 && debs.size() == 1) s_deb = QDir(s_pasta->path()).filePath(debs.first());
    }
    static void TearDownTestSuite()
    {
        delete s_pasta;
        s_pasta = nullptr;
    }
    void SetUp() override
    {
        // The skip comes before the assertion, so a machine without dpkg-deb skips the tests
        // instead of failing them.
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            GTEST_SKIP() << "dpkg-deb não está instalado";
        ASSERT_FALSE(s_deb.isEmpty()) << qPrintable(s_erro);
    }
    static QString campo(const char *nome)
    {
        // dpkg-deb -f prints one control field followed by a newline, which the trim removes.
        return rodar(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, QString::fromLatin1(nome)})
            .texto.trimmed();
    }

    static inline QTemporaryDir *s_pasta = nullptr;
    static inline QString s_deb, s_erro;
};
} // namespace

TEST_F(Pacote, CamposEDependencias)
{
    EXPECT_EQ(campo("Package"), QStringLiteral("zuvo-contador"));
    // The package must carry the host's own dpkg architecture, the one the build ran on.
    EXPECT_EQ(campo("Architecture"),
              rodar(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).texto.trimmed());
    EXPECT_FALSE(campo("Maintainer").isEmpty());
    EXPECT_FALSE(campo("Description").isEmpty());
    // Each as a whole package name in the list (names like libpq5 and libpq5-dev differ).
    QStringList nomes;
    // Depends is split first on commas, then on '|' alternatives, and the first word of each drops
    // the version constraint. For example, " libpq5 (>= 14)" becomes "libpq5".
    for (const QString &dep : campo("Depends").split(QLatin1Char(',')))
        for (const QString &alternativa : dep.split(QLatin1Char('|')))
            nomes << alternativa.trimmed().section(QLatin1Char(' '), 0, 0);
    for (const char *precisa : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libpq5",
                                "libqt6keychain1", "libsqlite3-0", "qt6-translations-l10n"})
        EXPECT_TRUE(nomes.contains(QString::fromLatin1(precisa)))
            << precisa << ": " << qPrintable(nomes.join(' '));
}

TEST_F(Pacote, InstalaSoOProgramaOZuvoEAEntradaDeMenu)
{
    QStringList arquivos;
    for (const QString &linha : rodar(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), s_deb})
                                    .texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // In the tar-style listing the first character is the entry type, and '-' marks a regular
        // file. The path is taken as the last space-separated field.
        if (!linha.startsWith(QLatin1Char('-'))) continue; // folders and links
        arquivos << linha.section(QLatin1Char(' '), -1);
    }
    // Sorting makes the comparison independent of the archive's order; the expected list is
    // already alphabetical.
    arquivos.sort();
    const QStringList esperados{
        QStringLiteral("./usr/bin/zuvo"),
        QStringLiteral("./usr/bin/zuvo-contador"),
        QStringLiteral("./usr/share/applications/zuvo-contador.desktop"),
        QStringLiteral("./usr/share/icons/hicolor/scalable/apps/zuvo-contador.svg"),
    };
    EXPECT_EQ(arquivos, esperados);
}

TEST_F(Pacote, ProgramasExtraidosRodamEAEntradaApontaParaEles)
{
    QTemporaryDir raiz;
    // Extracting into a fresh folder and running usr/bin/zuvo from there checks that the packaged
    // binary runs outside the build tree.
    ASSERT_EQ(rodar(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, raiz.path()}).codigo, 0);
    const TSaida ajuda = rodar(raiz.filePath(QStringLiteral("usr/bin/zuvo")), {QStringLiteral("--help")});
    EXPECT_EQ(ajuda.codigo, 0) << qPrintable(ajuda.texto);
    EXPECT_TRUE(ajuda.texto.contains(QStringLiteral("zuvo"))) << qPrintable(ajuda.texto);

    QFile entrada(raiz.filePath(QStringLiteral("usr/share/applications/zuvo-contador.desktop")));
    ASSERT_TRUE(entrada.open(QIODevice::ReadOnly));
    const QStringList linhas = QString::fromUtf8(entrada.readAll()).split(QLatin1Char('\n'));
    // Lines are compared whole, so an Exec with extra arguments such as "%F" would not match.
    EXPECT_TRUE(linhas.contains(QStringLiteral("Exec=zuvo-contador")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Icon=zuvo-contador")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Name=Interface Zuvo Contador")));
    // The validation runs only where desktop-file-validate is on the PATH; elsewhere it is
    // silently left out.
    const QString valida = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!valida.isEmpty()) {
        const TSaida r = rodar(valida, {entrada.fileName()});
        EXPECT_EQ(r.codigo, 0) << qPrintable(r.texto);
    }
}
