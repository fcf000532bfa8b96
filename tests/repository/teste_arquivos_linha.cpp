// The one routine that writes a row's files, under each path's rule: documents, the single save
// of an other file ("COMPLAINCE" always) and the batch of other files (the row's own kind folder).
#include "repository/uArquivoLocal.h"
#include "repository/uRepositorio.h"
#include "sessao/uGlobal.h"
#include "uTesteQt.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Repositorio;

namespace
{

// The client's number names the client folder under vgConfig.pathArq and is passed to
// GravarArquivosDaLinha.
const QString kCnpj = QStringLiteral("11222333000181");

// One row with the fields the routine reads, at the cursor.
void linha(TDataSet &ds, const QString &tipo, const QString &emissao, const QString &nome,
           const QString &chave, const QByteArray &arquivo, const QByteArray &evento)
{
    // Rebuilds the dataset with a single row each time; the fixed xx_comp_path "2021-03" gives the
    // month folder in every expected path.
    ds.ClearFields();
    for (const char *campo : {"nome", "tipo", "emissao", "chave", "xx_comp_path", "xx_evento"})
        ds.AddField(QString::fromLatin1(campo), TTipoCampo::String);
    ds.AddField(QStringLiteral("arquivo"), TTipoCampo::Blob);
    ds.AddField(QStringLiteral("evento"), TTipoCampo::Blob);
    ds.CreateDataSet();
    // Values follow the field order above; xx_evento is "S" only when the event bytes are not
    // empty.
    ds.AppendRow({nome, tipo, emissao, chave, QStringLiteral("2021-03"),
                  evento.isEmpty() ? QStringLiteral("N") : QStringLiteral("S"), arquivo, evento});
    // The routine reads the row at the cursor, so the cursor is put on the only row.
    ds.First();
}

// Files under the client's folder, relative to it.
QStringList arquivosDoCliente()
{
    QStringList r;
    const QDir raiz(vgConfig.pathArq + QLatin1Char('/') + kCnpj);
    // Walks subfolders and hidden files too, and sorts the relative paths so comparisons do not
    // depend on directory order.
    QDirIterator it(raiz.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        r << raiz.relativeFilePath(it.next());
    r.sort();
    return r;
}

QByteArray ler(const QString &relativo)
{
    QFile f(vgConfig.pathArq + QLatin1Char('/') + kCnpj + QLatin1Char('/') + relativo);
    // A missing file reads as "<ausente>", so a comparison fails with a visible text instead of an
    // empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

class ArquivosDaLinha : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from a fresh session with the archive in an "XML" folder of its own
        // temporary directory; TearDown resets the session so later tests do not keep this path.
        InicializarSessao();
        ASSERT_TRUE(pasta.isValid());
        vgConfig.pathArq = pasta.filePath(QStringLiteral("XML"));
    }
    void TearDown() override { InicializarSessao(); }

    // A fresh archive with the client's folders, as the screens prepare it.
    void arquivoLimpo()
    {
        // Removing and remaking the root before CriaPastasCliente gives an archive with only the
        // client's empty kind folders.
        QDir(vgConfig.pathArq).removeRecursively();
        QDir().mkpath(vgConfig.pathArq);
        CriaPastasCliente(kCnpj);
    }

    QTemporaryDir pasta;
};

TEST_F(ArquivosDaLinha, CadaTipoDeLinhaNaPastaDaSuaRegra)
{
    using R = TRegraArquivosLinha;
    // Each case gives the rule, the row's kind and issuer, its name or key, both blobs, and the
    // sorted files expected under the client folder.
    const struct {
        const char *caso;
        R regra;
        QString tipo, emissao, nome, chave;
        QByteArray arquivo, evento;
        QStringList esperado;
    } casos[] = {
        {"NF-e própria com evento",
         R::Documento,
         "1",
         "P",
         "n.xml",
         "",
         "<n/>",
         "<e/>",
         {"EVENTOS/2021-03/n-event.xml", "NFE/2021-03/n.xml"}},
        {"NF-e de terceiros: evento ao lado",
         R::Documento,
         "1",
         "T",
         "n.xml",
         "",
         "<n/>",
         "<e/>",
         {"TERCEIROS/2021-03/n-event.xml", "TERCEIROS/2021-03/n.xml"}},
        {"NFS-e própria com PDF",
         R::Documento,
         "7",
         "P",
         "s.xml",
         "",
         "<s/>",
         "%PDF",
         {"NFSE/2021-03/s.pdf", "NFSE/2021-03/s.xml"}},
        {"CT-e sem nome, pela chave",
         R::Documento,
         "3",
         "P",
         "",
         "K1",
         "<c/>",
         "<e/>",
         {"CTE/2021-03/K1-nfe.xml", "EVENTOS/2021-03/K1-event.xml"}},
        {"documento sem conteúdo, só o evento",
         R::Documento,
         "2",
         "P",
         "x.xml",
         "",
         "",
         "<e/>",
         {"EVENTOS/2021-03/x-event.xml"}},
        {"outro arquivo próprio, salvo sozinho",
         R::OutroArquivo,
         "5",
         "P",
         "sped.txt",
         "",
         "|0000|",
         "%PDF",
         {"COMPLAINCE/2021-03/sped.pdf", "COMPLAINCE/2021-03/sped.txt"}},
        {"outro arquivo de terceiros, salvo sozinho: COMPLAINCE mesmo assim",
         R::OutroArquivo,
         "5",
         "T",
         "sped.txt",
         "",
         "|0000|",
         "",
         {"COMPLAINCE/2021-03/sped.txt"}},
        {"outro arquivo sem conteúdo, salvo sozinho: só o PDF",
         R::OutroArquivo,
         "5",
         "P",
         "sped.txt",
         "",
         "",
         "%PDF",
         {"COMPLAINCE/2021-03/sped.pdf"}},
        {"outro arquivo sem nome: nada pela chave", R::OutroArquivo, "5", "P", "", "K1", "x", "%PDF", {}},
        {"outro arquivo de terceiros no lote: TERCEIROS",
         R::OutroArquivoLote,
         "5",
         "T",
         "sped.txt",
         "",
         "|0000|",
         "%PDF",
         {"TERCEIROS/2021-03/sped.pdf", "TERCEIROS/2021-03/sped.txt"}},
        {"outro arquivo próprio no lote",
         R::OutroArquivoLote,
         "5",
         "P",
         "sped.txt",
         "",
         "|0000|",
         "",
         {"COMPLAINCE/2021-03/sped.txt"}},
        {"outro arquivo sem conteúdo no lote: nem o PDF",
         R::OutroArquivoLote,
         "5",
         "P",
         "sped.txt",
         "",
         "",
         "%PDF",
         {}},
    };
    // Every case starts from a clean archive; the return value must equal the number of expected
    // files, so the case with no name must return 0.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        arquivoLimpo();
        TDataSet ds;
        linha(ds, c.tipo, c.emissao, c.nome, c.chave, c.arquivo, c.evento);
        QString erro;
        // An empty writer makes the routine write the files to disk itself.
        EXPECT_EQ(GravarArquivosDaLinha(ds, kCnpj, c.regra, {}, erro), c.esperado.size())
            << erro.toStdString();
        EXPECT_EQ(arquivosDoCliente(), c.esperado);
        for (const QString &f : c.esperado) {
            // Event XML and PDF files hold the evento blob and every other file the arquivo blob:
            // in the NFS-e case "NFSE/2021-03/s.pdf" reads "%PDF" and "s.xml" reads "<s/>".
            const bool daRenderizacao =
                f.contains(QLatin1String("-event.xml")) || f.endsWith(QLatin1String(".pdf"));
            EXPECT_EQ(ler(f), daRenderizacao ? c.evento : c.arquivo) << f.toStdString();
        }
    }
}

TEST_F(ArquivosDaLinha, GravadorRecebidoFicaComCadaArquivo)
{
    arquivoLimpo();
    TDataSet ds;
    linha(ds, QStringLiteral("1"), QStringLiteral("P"), QStringLiteral("n.xml"), QString(), "<n/>", "<e/>");
    QStringList entregues;
    // Records each path, relative to the client folder, with its bytes and reports success without
    // writing anything.
    const TGravadorArquivo gravador = [&](const QString &caminho, const QByteArray &conteudo, QString &) {
        entregues << QDir(vgConfig.pathArq + QLatin1Char('/') + kCnpj).relativeFilePath(caminho) + '=' +
                         QString::fromLatin1(conteudo);
        return true;
    };
    QString erro;
    EXPECT_EQ(GravarArquivosDaLinha(ds, kCnpj, TRegraArquivosLinha::Documento, gravador, erro), 2);
    // The document comes before its event in the order of delivery.
    EXPECT_EQ(entregues, QStringList({"NFE/2021-03/n.xml=<n/>", "EVENTOS/2021-03/n-event.xml=<e/>"}));
    EXPECT_TRUE(arquivosDoCliente().isEmpty()); // the writer decides where the bytes go

    // A refusal of the writer is the row's failure, with its reason.
    const TGravadorArquivo recusa = [](const QString &, const QByteArray &, QString &e) {
        e = QStringLiteral("disco cheio");
        return false;
    };
    // A writer's refusal makes the row return -1, and the writer's text is passed on in erro.
    EXPECT_EQ(GravarArquivosDaLinha(ds, kCnpj, TRegraArquivosLinha::Documento, recusa, erro), -1);
    EXPECT_EQ(erro, QStringLiteral("disco cheio"));
}

TEST_F(ArquivosDaLinha, NomeDeOutroConteudoRecebeNumeroOMesmoConteudoEReescrito)
{
    // Single saves one after another: each is a run of its own, so what they meet is the disk.
    arquivoLimpo();
    // Same name with the same content reuses the file; different content takes the next free
    // number before the extension, or at the end of a name without one.
    const struct {
        const char *nome;
        QByteArray conteudo;
        const char *gravadoEm;
    } passos[] = {
        {"mesmo-nome.xml", "<a/>", "mesmo-nome.xml"},   {"mesmo-nome.xml", "<b/>", "mesmo-nome-2.xml"},
        {"mesmo-nome.xml", "<a/>", "mesmo-nome.xml"},   // saved again: no new file
        {"mesmo-nome.xml", "<b/>", "mesmo-nome-2.xml"}, // nor for the second one
        {"mesmo-nome.xml", "<c/>", "mesmo-nome-3.xml"}, {"sem-extensao", "1", "sem-extensao"},
        {"sem-extensao", "2", "sem-extensao-2"},
    };
    for (const auto &p : passos) {
        SCOPED_TRACE(std::string(p.nome) + " " + p.conteudo.toStdString());
        TDataSet ds;
        linha(ds, QStringLiteral("5"), QStringLiteral("P"), QString::fromLatin1(p.nome), QString(),
              p.conteudo, "");
        QString erro;
        // Without a TNomesGravados each call meets only the disk, so the files earlier steps left
        // decide the name.
        EXPECT_EQ(GravarArquivosDaLinha(ds, kCnpj, TRegraArquivosLinha::OutroArquivoLote, {}, erro), 1)
            << erro.toStdString();
        EXPECT_EQ(ler(QStringLiteral("COMPLAINCE/2021-03/") + QLatin1String(p.gravadoEm)), p.conteudo);
    }
    EXPECT_EQ(arquivosDoCliente(),
              QStringList({"COMPLAINCE/2021-03/mesmo-nome-2.xml", "COMPLAINCE/2021-03/mesmo-nome-3.xml",
                           "COMPLAINCE/2021-03/mesmo-nome.xml", "COMPLAINCE/2021-03/sem-extensao",
                           "COMPLAINCE/2021-03/sem-extensao-2"}));

    // Within one run a name written is taken even before its file reaches the disk.
    arquivoLimpo();
    // One TNomesGravados shared by the three calls makes them one run; as the writer puts nothing
    // on disk, names come from the run alone: "<b/>" gets n-2.xml and the second "<a/>" gets n.xml
    // again.
    TNomesGravados nomes;
    QStringList entregues;
    const TGravadorArquivo gravador = [&](const QString &caminho, const QByteArray &, QString &) {
        entregues << QFileInfo(caminho).fileName();
        return true;
    };
    for (const char *conteudo : {"<a/>", "<b/>", "<a/>"}) {
        TDataSet ds;
        linha(ds, QStringLiteral("1"), QStringLiteral("P"), QStringLiteral("n.xml"), QString(), conteudo, "");
        QString erro;
        EXPECT_EQ(GravarArquivosDaLinha(ds, kCnpj, TRegraArquivosLinha::Documento, gravador, erro, &nomes),
                  1);
    }
    EXPECT_EQ(entregues, QStringList({"n.xml", "n-2.xml", "n.xml"}));
}

TEST_F(ArquivosDaLinha, NomesQueSaemDaPastaSaoRecusados)
{
    arquivoLimpo();
    // A parent reference, a bare "..", and a backslash in a name each return -1 with an error
    // naming the file.
    for (const QString &nome :
         {QStringLiteral("../fora.xml"), QStringLiteral(".."), QStringLiteral("a\\b.xml")}) {
        TDataSet ds;
        linha(ds, QStringLiteral("5"), QStringLiteral("P"), nome, QString(), "x", "");
        QString erro;
        EXPECT_EQ(GravarArquivosDaLinha(ds, kCnpj, TRegraArquivosLinha::OutroArquivoLote, {}, erro), -1)
            << nome.toStdString();
        EXPECT_TRUE(erro.startsWith(QStringLiteral("Nome de arquivo inválido: "))) << erro.toStdString();
    }
    EXPECT_TRUE(arquivosDoCliente().isEmpty());
    // Nothing may land next to the kind folders either, where "../fora.xml" would lead from one of
    // them.
    EXPECT_FALSE(QFile::exists(vgConfig.pathArq + QLatin1Char('/') + kCnpj + QStringLiteral("/fora.xml")));
}

} // namespace
