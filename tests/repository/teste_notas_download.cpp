// Downloads into the local archive: file names and folders, the receipt mark, failures.
#include "db/uLiterais.h"
#include "repository/uArquivoLocal.h"
#include "repository/uCtrArquivos.h"
#include "repository/uCtrNotas.h"
#include "sessao/uGlobal.h"
#include "uAmbienteNotas.h"

#include <QDirIterator>
#include <QFileInfo>

namespace
{

// The event file name is made by putting "-event" before ".xml", so this name becomes the same
// digits followed by "-nfe-event.xml".
const QString kNome = QStringLiteral("32210311222333000181550010000001231000001234-nfe.xml");

// Runs every test as the accountant (tpContador), so a successful save sets data_contador. Each
// test starts with the archive root and the client's folders already in place.
class DownloadNotas : public AmbienteNotas
{
protected:
    void SetUp() override
    {
        AmbienteNotas::SetUp();
        // After a fatal failure in the base setup, the test body never runs, so the rest of this
        // setup is skipped as well.
        if (HasFatalFailure()) return;
        // The receipt mark depends on this access type. UsuarioQueNaoEOContadorNaoMarca and the
        // last part of OutrosArquivosSempreEmComplaince switch to tpUsuario and expect no mark.
        vgConfig.tipoAcesso = TTipoAcesso::tpContador;
        // The client folders must exist beforehand: PastaDoClienteAusente shows that a save into a
        // missing client folder fails and does not create it.
        QDir().mkpath(vgConfig.pathArq);
        CriaPastasCliente(QString::fromLatin1(kCnpj));
    }

    // One row: kind, origin, name, key, content, last event (raw bytes; base64 on the server).
    qint64 linha(const QString &tipo, const QString &emissao, const QString &nome, const QString &chave,
                 const QByteArray &arquivo, const QByteArray &evento, const QString &competencia = "2021/03")
    {
        // Values are wrapped with QuotedStr, and the contents are base64-encoded before insertion.
        // The new row's id comes back to be passed to SalvarArquivo and recebido. With the default
        // competencia "2021/03", files go into "2021-03" folders.
        return inserir(QStringLiteral("tipo, emissao, nome, chave, arquivo, ultimo_evento, competencia"),
                       QStringList({QuotedStr(tipo), QuotedStr(emissao), QuotedStr(nome), QuotedStr(chave),
                                    QuotedStr(b64(arquivo)), QuotedStr(b64(evento)), QuotedStr(competencia)})
                           .join(','));
    }

    QString recebido(qint64 id) const
    {
        // Returns the mark with microseconds, or the text "NULL" if the row is unmarked, so both
        // cases compare as strings. For example, '2000-01-01 00:00:00' reads back as "2000-01-01
        // 00:00:00.000000".
        return valor(
            QStringLiteral("select coalesce(to_char(data_contador, 'YYYY-MM-DD HH24:MI:SS.US'), 'NULL') "
                           "from arquivos_xml_%1 where id_primario = %2")
                .arg(QLatin1String(kCnpj))
                .arg(id));
    }

    QString arq(const QString &relativo) const
    {
        return vgConfig.pathArq + "/" + QLatin1String(kCnpj) + "/" + relativo;
    }

    // Files under the client's folder, relative to it.
    QStringList arquivosDoCliente() const
    {
        QStringList r;
        const QDir raiz(vgConfig.pathArq + "/" + QLatin1String(kCnpj));
        // Only files are listed, recursively. The empty folders made by CriaPastasCliente
        // therefore never show up in the result.
        QDirIterator it(raiz.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            r << raiz.relativeFilePath(it.next());
        // Sorting makes the comparison independent of directory order; for instance "EVENTOS/..."
        // comes before "NFE/...".
        r.sort();
        return r;
    }
};

// An own-issued row of kind "1" with an event should produce the document under NFE and its event
// under EVENTOS, both in the competencia folder, with the exact bytes that were stored.
TEST_F(DownloadNotas, NFePropriaComEventoExemploDoArquivo)
{
    const qint64 id = linha("1", "P", kNome, "K", "<nfe>1</nfe>", "<evento/>");
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    // ASSERT stops the test here, so the file reads below never run against files that were not
    // written. Both the controller error and the connection message are shown.
    ASSERT_TRUE(ctr.SalvarArquivo(id, con.get())) << ctr.LastErro.toStdString() << con->Msg.toStdString();
    EXPECT_EQ(arquivosDoCliente(),
              QStringList({"EVENTOS/2021-03/32210311222333000181550010000001231000001234-nfe-event.xml",
                           "NFE/2021-03/" + kNome}));
    EXPECT_EQ(ler(arq("NFE/2021-03/" + kNome)), "<nfe>1</nfe>");
    EXPECT_EQ(ler(arq("EVENTOS/2021-03/32210311222333000181550010000001231000001234-nfe-event.xml")),
              "<evento/>");
    EXPECT_NE(recebido(id), "NULL");
    EXPECT_TRUE(ctr.LastErro.isEmpty());
}

struct CasoArquivos {
    const char *nome;
    QString tipo, emissao, nomeArq, chave;
    QByteArray arquivo, evento;
    QStringList esperado; // files of the client folder after the save
};

TEST_F(DownloadNotas, NomesEPastasPorTipo)
{
    // Traces of the cases: a third-party row keeps its event beside it in TERCEIROS. Kind "7"
    // writes the event bytes as a .pdf with the same base name. With no name, the names are built
    // from the key ("K123-nfe.xml" and "K123-event.xml"). Every ".xml" in the name gets "-event",
    // so "a.xml.b.xml" becomes "a-event.xml.b-event.xml". With no event, only the document is
    // written.
    const std::vector<CasoArquivos> casos = {
        {"terceiros com evento ao lado",
         "1",
         "T",
         "nota.xml",
         "",
         "<n/>",
         "<e/>",
         {"TERCEIROS/2021-03/nota-event.xml", "TERCEIROS/2021-03/nota.xml"}},
        {"NFS-e com PDF",
         "7",
         "P",
         "NFSE-1234.xml",
         "",
         "<nfse/>",
         "%PDF",
         {"NFSE/2021-03/NFSE-1234.pdf", "NFSE/2021-03/NFSE-1234.xml"}},
        {"sem nome, pela chave",
         "2",
         "P",
         "",
         "K123",
         "<nfce/>",
         "<e/>",
         {"EVENTOS/2021-03/K123-event.xml", "NFCE/2021-03/K123-nfe.xml"}},
        {".xml duas vezes",
         "3",
         "P",
         "a.xml.b.xml",
         "",
         "<cte/>",
         "<e/>",
         {"CTE/2021-03/a.xml.b.xml", "EVENTOS/2021-03/a-event.xml.b-event.xml"}},
        {"sem evento", "1", "P", "so.xml", "", "<n/>", "", {"NFE/2021-03/so.xml"}},
    };
    for (const CasoArquivos &c : casos) {
        // Each case starts from an empty archive; otherwise files from earlier cases would show up
        // in arquivosDoCliente.
        QDir(vgConfig.pathArq).removeRecursively();
        QDir().mkpath(vgConfig.pathArq);
        CriaPastasCliente(QString::fromLatin1(kCnpj));
        const qint64 id = linha(c.tipo, c.emissao, c.nomeArq, c.chave, c.arquivo, c.evento);
        TCtrNotas ctr(QString::fromLatin1(kCnpj));
        EXPECT_TRUE(ctr.SalvarArquivo(id, con.get())) << c.nome << ": " << ctr.LastErro.toStdString();
        EXPECT_EQ(arquivosDoCliente(), c.esperado) << c.nome;
        EXPECT_NE(recebido(id), "NULL") << c.nome;
        // Events and PDFs hold the decoded last event, the others the document.
        for (const QString &f : c.esperado) {
            // The same split as in the table: names containing "-event.xml" and all .pdf files
            // hold the event bytes.
            const bool ehEvento = f.contains("-event.xml") || f.endsWith(".pdf");
            EXPECT_EQ(ler(arq(f)), ehEvento ? c.evento : c.arquivo) << c.nome << " " << f.toStdString();
        }
    }
}

// With neither a name nor a key the save returns false without writing or marking, and leaves
// LastErro empty. An id with no row also returns false.
TEST_F(DownloadNotas, SemNomeNemChaveNadaEscrito)
{
    const qint64 id = linha("1", "P", "", "", "<n/>", "<e/>");
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    EXPECT_FALSE(ctr.SalvarArquivo(id, con.get()));
    EXPECT_EQ(arquivosDoCliente(), QStringList());
    EXPECT_EQ(recebido(id), "NULL");
    EXPECT_TRUE(ctr.LastErro.isEmpty());
    EXPECT_FALSE(ctr.SalvarArquivo(987654, con.get())); // no such row
}

TEST_F(DownloadNotas, PastaDoClienteAusente)
{
    const qint64 id = linha("1", "P", "n.xml", "", "<n/>", "");
    TCtrNotas ctr(QStringLiteral("99888777000166")); // its folder was never made
    // Creates a second client table whose folder was never made. The copy keeps id_primario, so
    // the same id points to a row in the new table.
    exec(QStringLiteral("select zvp_cria_tabela_cliente('99888777000166', true)"));
    exec(QStringLiteral("insert into arquivos_xml_99888777000166 select * from arquivos_xml_%1")
             .arg(QLatin1String(kCnpj)));
    EXPECT_FALSE(ctr.SalvarArquivo(id, con.get()));
    EXPECT_TRUE(ctr.LastErro.startsWith("Erro ao salvar arquivo. ")) << ctr.LastErro.toStdString();
    // Beyond the fixed prefix, the message must carry some further detail.
    EXPECT_GT(ctr.LastErro.size(), QString("Erro ao salvar arquivo. ").size());
    EXPECT_FALSE(QDir(vgConfig.pathArq + "/99888777000166").exists()); // not created by the save
    EXPECT_EQ(valor("select count(*) from arquivos_xml_99888777000166 where data_contador is not null"), "0");
    // Every check above is an EXPECT, so this drop always runs and later tests do not see the
    // extra table.
    exec(QStringLiteral("drop table arquivos_xml_99888777000166"));
}

TEST_F(DownloadNotas, UsuarioQueNaoEOContadorNaoMarca)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    const qint64 id = linha("1", "P", "n.xml", "", "<n/>", "");
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    EXPECT_TRUE(ctr.SalvarArquivo(id, con.get()));
    // Saving again with the same bytes still succeeds.
    EXPECT_TRUE(ctr.SalvarArquivo(id, con.get()));
    EXPECT_EQ(ler(arq("NFE/2021-03/n.xml")), "<n/>");
    EXPECT_EQ(recebido(id), "NULL");
}

TEST_F(DownloadNotas, SegundoDownloadReescreveEGuardaAPrimeiraData)
{
    const qint64 id = linha("1", "P", "n.xml", "", "<n/>", "");
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    ASSERT_TRUE(ctr.SalvarArquivo(id, con.get()));
    // Sets every row of the table (there is no where clause) to an old date, so a later save that
    // overwrote the mark would show a different value.
    const auto marcarAntigo = [&] {
        exec(QStringLiteral("update arquivos_xml_%1 set data_contador = '2000-01-01 00:00:00'")
                 .arg(QLatin1String(kCnpj)));
    };
    // The same bytes are written again under the same name.
    marcarAntigo();
    ASSERT_TRUE(ctr.SalvarArquivo(id, con.get()));
    EXPECT_EQ(ler(arq("NFE/2021-03/n.xml")), "<n/>");
    EXPECT_EQ(recebido(id), "2000-01-01 00:00:00.000000") << "the first receipt date stays";
    // Only the real name is left in the folder: no temporary file stays behind.
    EXPECT_EQ(QDir(arq("NFE/2021-03")).entryList(QDir::Files | QDir::Hidden), QStringList({"n.xml"}));

    // Other bytes under the name are never overwritten (they may be another document's): the
    // download goes beside them under a numbered name.
    marcarAntigo();
    {
        // The block closes the QFile, so the different, longer content is on disk before the next
        // save compares it.
        QFile f(arq("NFE/2021-03/n.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("outro conteudo e mais longo");
    }
    ASSERT_TRUE(ctr.SalvarArquivo(id, con.get()));
    EXPECT_EQ(ler(arq("NFE/2021-03/n.xml")), "outro conteudo e mais longo");
    // The numbered name puts "-2" before the extension.
    EXPECT_EQ(ler(arq("NFE/2021-03/n-2.xml")), "<n/>");
    EXPECT_EQ(recebido(id), "2000-01-01 00:00:00.000000");
    // '-' sorts before '.', so "n-2.xml" is listed before "n.xml".
    EXPECT_EQ(QDir(arq("NFE/2021-03")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"n-2.xml", "n.xml"}));
}

// A name that climbs out of the client folder fails with the standard error prefix. Nothing
// appears at the archive root, and the row stays unmarked.
TEST_F(DownloadNotas, NomeQueSaiDaPastaERecusado)
{
    const qint64 id = linha("1", "P", "../../fora.xml", "", "<n/>", "");
    TCtrNotas ctr(QString::fromLatin1(kCnpj));
    EXPECT_FALSE(ctr.SalvarArquivo(id, con.get()));
    EXPECT_TRUE(ctr.LastErro.startsWith("Erro ao salvar arquivo. "));
    EXPECT_FALSE(QFileInfo::exists(vgConfig.pathArq + "/fora.xml"));
    EXPECT_EQ(recebido(id), "NULL");
}

// TCtrArquivos puts kind "5" into COMPLAINCE even though this row is third-party.
TEST_F(DownloadNotas, OutrosArquivosSempreEmComplaince)
{
    const qint64 id = linha("5", "T", "SPED.txt", "K", "|0000|", "%PDF-1");
    // Every row gets tipo_binario '6' before the save; with it, the last-event bytes land beside
    // the file as SPED.pdf.
    exec(QStringLiteral("update arquivos_xml_%1 set tipo_binario = '6'").arg(QLatin1String(kCnpj)));
    TCtrArquivos ctr(QString::fromLatin1(kCnpj));
    ASSERT_TRUE(ctr.SalvarArquivo(id, con.get())) << ctr.LastErro.toStdString();
    EXPECT_EQ(arquivosDoCliente(),
              QStringList({"COMPLAINCE/2021-03/SPED.pdf", "COMPLAINCE/2021-03/SPED.txt"}));
    EXPECT_EQ(ler(arq("COMPLAINCE/2021-03/SPED.txt")), "|0000|");
    EXPECT_EQ(ler(arq("COMPLAINCE/2021-03/SPED.pdf")), "%PDF-1");
    EXPECT_NE(recebido(id), "NULL");

    // No name: nothing to write (there is no name built from the key for other files).
    const qint64 semNome = linha("5", "P", "", "K", "x", "");
    EXPECT_FALSE(ctr.SalvarArquivo(semNome, con.get()));
    EXPECT_EQ(recebido(semNome), "NULL");

    // Under user access the save still succeeds but leaves the row unmarked.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    const qint64 outro = linha("5", "P", "b.csv", "", "a;b", "");
    EXPECT_TRUE(ctr.SalvarArquivo(outro, con.get()));
    EXPECT_EQ(recebido(outro), "NULL");
}

} // namespace
