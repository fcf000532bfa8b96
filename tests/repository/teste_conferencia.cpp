// The archive check against the test server: an archive written by the batch download, one change
// per case, the differences found, the repair writing exactly the ones it mends.
#include "repository/uConferencia.h"
#include "repository/uLoteDownload.h"
#include "uAmbienteNotas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace
{

// The file's only client, kCnpj, is registered under accountant '999'. clientes is emptied first,
// so ConferirTodos visits only the clients this file adds.
class Conferencia : public AmbienteNotas
{
protected:
    void SetUp() override
    {
        // The setup of AmbienteNotas runs first, then the access type and clients this fixture
        // needs are set over it.
        AmbienteNotas::SetUp();
        // The batch in montar marks rows as received, as the expectation of 5 marked there shows.
        vgConfig.tipoAcesso = TTipoAcesso::tpContador;
        exec("delete from clientes");
        exec(QStringLiteral(
                 "insert into clientes (razao, cnpj, cnpj_contador) values ('CLIENTE', '%1', '999')")
                 .arg(QLatin1String(kCnpj)));
    }

    // A fresh table and archive: two own NF-e (the second with its event), one of others named by
    // its key, two rows of one name with other bytes; all downloaded and marked by the batch.
    void montar()
    {
        // A new table and an empty archive folder per call, so each case starts from the same five
        // rows and the same files.
        exec(QStringLiteral("drop table if exists arquivos_xml_%1").arg(QLatin1String(kCnpj)));
        exec(QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(QLatin1String(kCnpj)));
        QDir(vgConfig.pathArq).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(vgConfig.pathArq));
        const QString colunas =
            QStringLiteral("tipo, emissao, nome, chave, arquivo, ultimo_evento, competencia, data_emi");
        // Inserts one own or others' row of 2021/03. The day is zero-padded, so 4 gives date
        // '2021-03-04'. The document and the event are stored through b64. The returned id is what
        // diferencas maps back to a row number.
        auto linha = [&](const char *emissao, const char *nome, const char *chave, const char *doc,
                         const char *ev, int dia) {
            return inserir(
                colunas,
                QStringLiteral("'1', '%1', '%2', '%3', '%4', '%5', '2021/03', date '2021-03-%6'")
                    .arg(QLatin1String(emissao), QLatin1String(nome), QLatin1String(chave), b64(doc), b64(ev))
                    .arg(dia, 2, 10, QLatin1Char('0')));
        };
        // The order of ids gives the 1-based row numbers used in the expected strings: 1.xml is 1
        // and the second dup.xml is 5. Row 3 has no name and is stored under its key. The two
        // dup.xml rows must end up as two files.
        ids = {linha("P", "1.xml", "", "doc1", "", 1), linha("P", "2.xml", "", "doc2", "ev2", 2),
               linha("T", "", "CHAVE3", "doc3", "", 3), linha("P", "dup.xml", "", "a", "", 4),
               linha("P", "dup.xml", "", "b", "", 5)};
        // Runs the grouped batch for accountant 999 and period 2021/03 to write the archive and
        // mark the rows. This is the state every case changes one thing in.
        std::atomic<bool> parar{false};
        TLoteDownload lote(*con, TOpcoesLote::ConsultaNotas(true), parar);
        const TResultadoLote r = lote.ExecutarCliente("999", QLatin1String(kCnpj), "2021/03", false);
        ASSERT_TRUE(r.Completo()) << r.mensagem.toStdString();
        // Every one of the five rows must be marked, or the baseline check below would already
        // differ.
        ASSERT_EQ(r.marcadas, 5);
        // The second dup.xml row is written as dup-2.xml with its own bytes. Counting 2-event.xml,
        // this gives the six files each case starts with.
        ASSERT_EQ(ler(arq("NFE/2021-03/dup-2.xml")), "b");
    }

    QString arq(const QString &relativo) const
    {
        // The client's folder under the archive root. arq(QString()) ends in a slash, so its
        // length strips exactly the prefix from a full path.
        return vgConfig.pathArq + QStringLiteral("/") + QLatin1String(kCnpj) + QStringLiteral("/") + relativo;
    }
    static void gravar(const QString &caminho, const QByteArray &conteudo)
    {
        QFile f(caminho);
        // Truncate makes an existing file hold exactly the new bytes, so "outro" replaces the
        // downloaded document.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(conteudo);
    }

    // "tipo|path relative to the client's folder|row" of each difference.
    QStringList diferencas(const TResultadoConferencia &r) const
    {
        QStringList l;
        for (const TDiferenca &d : r.diferencas) {
            // Every difference must carry this client and period. A difference from elsewhere
            // would fail here before it is formatted.
            EXPECT_EQ(d.cnpj, QLatin1String(kCnpj));
            EXPECT_EQ(d.competencia, "2021/03");
            // The index of the row's id in ids, plus one, is the row number. A difference with
            // idPrimario 0 belongs to no row and shows as "-".
            const int linha = int(ids.indexOf(d.idPrimario));
            l << NomeTipoDiferenca(d.tipo) + '|' + d.arquivo.mid(arq(QString()).size()) + '|' +
                     (d.idPrimario == 0 ? QStringLiteral("-") : QString::number(linha + 1));
        }
        // Sorted so the comparison does not depend on the order in which the check lists
        // differences.
        l.sort();
        return l;
    }

    TResultadoConferencia conferir()
    {
        TConferenciaArquivo c(*con);
        // Checks one client of accountant 999 for period 2021/03, the same scope montar
        // downloaded.
        return c.ConferirCliente("999", QLatin1String(kCnpj), "2021/03");
    }

    // Filled by montar and read by diferencas. It is only valid after montar has run for the
    // current case.
    QList<qint64> ids; // of the rows montar inserted, in order
};

TEST_F(Conferencia, CadaMudancaAchadaEReparada)
{
    // Fills %1 with kCnpj and runs the statement through exec.
    auto sql = [this](const QString &s) { exec(s.arg(QLatin1String(kCnpj))); };
    const struct {
        const char *caso;
        std::function<void()> mudar;
        QStringList esperado;  // "tipo|file|row (1-based, - for none)"
        QStringList reparados; // files written by the repair
    } casos[] = {
        {"nada mudou", [] {}, {}, {}},
        {"arquivo apagado",
         [&] { QFile::remove(arq("NFE/2021-03/1.xml")); },
         {"ausente|NFE/2021-03/1.xml|1"},
         {"NFE/2021-03/1.xml"}},
        {"arquivo alterado",
         [&] { gravar(arq("NFE/2021-03/1.xml"), "outro"); },
         {"diferente|NFE/2021-03/1.xml|1"},
         {"NFE/2021-03/1.xml"}},
        {"arquivo pelo nome da chave apagado",
         [&] { QFile::remove(arq("TERCEIROS/2021-03/CHAVE3-nfe.xml")); },
         {"ausente|TERCEIROS/2021-03/CHAVE3-nfe.xml|3"},
         {"TERCEIROS/2021-03/CHAVE3-nfe.xml"}},
        {"nome numerado apagado: volta no mesmo número",
         [&] { QFile::remove(arq("NFE/2021-03/dup-2.xml")); },
         {"ausente|NFE/2021-03/dup-2.xml|5"},
         {"NFE/2021-03/dup-2.xml"}},
        {"cancelamento depois do download",
         [&] {
             // A new event for row 1 after the download. The check must report the event file as
             // new, and the repair must write it.
             sql(QStringLiteral("update arquivos_xml_%1 set ultimo_evento = '") + b64("cancelamento1") +
                 QStringLiteral("' where nome = '1.xml'"));
         },
         {"evento_novo|EVENTOS/2021-03/1-event.xml|1"},
         {"EVENTOS/2021-03/1-event.xml"}},
        {"evento mais antigo no arquivo",
         [&] {
             // Row 2 already has an event file. A different event on the server makes the file on
             // disk the older one, so it must be written again.
             sql(QStringLiteral("update arquivos_xml_%1 set ultimo_evento = '") + b64("ev2 mais novo") +
                 QStringLiteral("' where nome = '2.xml'"));
         },
         {"evento_novo|EVENTOS/2021-03/2-event.xml|2"},
         {"EVENTOS/2021-03/2-event.xml"}},
        {"arquivo de ninguém",
         [&] { gravar(arq("NFE/2021-03/extra.xml"), "x"); },
         {"sobrando|NFE/2021-03/extra.xml|-"},
         {}},
        {"temporário de uma gravação e pasta de outros arquivos",
         [&] {
             // The temporary name uses this process's id. The check and the repair must pass over
             // both it and the COMPLAINCE folder: no difference and nothing written.
             gravar(arq(QStringLiteral("NFE/2021-03/.zuvo-%1-9.tmp").arg(QCoreApplication::applicationPid())),
                    "t");
             QDir().mkpath(arq("COMPLAINCE/2021-03"));
             gravar(arq("COMPLAINCE/2021-03/sped.txt"), "s");
         },
         {},
         {}},
        {"linha ainda não recebida",
         [&] {
             // A row without data_contador is not yet received. Its file on disk is neither
             // claimed nor reported as left over.
             sql(QStringLiteral(
                     "insert into arquivos_xml_%1 (tipo, emissao, nome, arquivo, competencia) values "
                     "('1', 'P', 'pendente.xml', '") +
                 b64("p") + QStringLiteral("', '2021/03')"));
             gravar(arq("NFE/2021-03/pendente.xml"), "p");
         },
         {},
         {}},
        {"linha de outro período",
         [&] {
             // Row 1 now belongs to 2021/04. Its file in the 2021-03 folder is claimed by no row
             // of the period checked, and the repair must leave it in place.
             sql(QStringLiteral("update arquivos_xml_%1 set competencia = '2021/04' where nome = '1.xml'"));
         },
         {"sobrando|NFE/2021-03/1.xml|-"},
         {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // The archive and table are rebuilt for each case, so one case's change does not carry
        // into the next. Failures inside montar return only from montar, which is why
        // HasFatalFailure is checked.
        montar();
        if (HasFatalFailure()) return;
        // The baseline: 5 rows and 6 files match with no differences before the case changes
        // anything.
        const TResultadoConferencia antes = conferir();
        ASSERT_FALSE(antes.erro || antes.recusado) << antes.mensagem.toStdString();
        EXPECT_EQ(antes.linhas, 5);
        EXPECT_EQ(antes.arquivos, 6);
        EXPECT_EQ(antes.diferencas.size(), 0);

        c.mudar();
        TResultadoConferencia r = conferir();
        EXPECT_EQ(diferencas(r), c.esperado);
        // Keeps the bytes of each left-over file, so the check after the repair can show they were
        // not touched.
        QHash<QString, QByteArray> sobrando;
        for (const TDiferenca &d : std::as_const(r.diferencas))
            if (d.tipo == TTipoDiferenca::Sobrando) sobrando.insert(d.arquivo, ler(d.arquivo));

        TConferenciaArquivo reparo(*con);
        // Reparar fills r.gravados with every file it wrote. A case with only left-over files
        // expects an empty list.
        ASSERT_TRUE(reparo.Reparar(r)) << r.mensagem.toStdString();
        QStringList gravados;
        for (const QString &g : std::as_const(r.gravados))
            gravados << g.mid(arq(QString()).size());
        EXPECT_EQ(gravados, c.reparados);
        // Afterwards only the files no row claims are left, as they were.
        const TResultadoConferencia depois = conferir();
        QStringList restantes;
        for (const QString &e : c.esperado)
            if (e.startsWith("sobrando")) restantes << e;
        // After the repair only the left-over files are still reported. The other differences must
        // all be gone.
        EXPECT_EQ(diferencas(depois), restantes);
        for (auto s = sobrando.cbegin(); s != sobrando.cend(); ++s)
            EXPECT_EQ(ler(s.key()), s.value());
    }
}

TEST_F(Conferencia, RecusasEArquivoDoServidorGravadoNoReparo)
{
    montar();
    TConferenciaArquivo c(*con);
    // An accountant that does not hold this client is refused with a message, not checked.
    TResultadoConferencia r = c.ConferirCliente("998", QLatin1String(kCnpj), "2021/03");
    EXPECT_TRUE(r.recusado);
    EXPECT_TRUE(r.mensagem.contains("não encontrado")) << r.mensagem.toStdString();
    // A CNPJ that cannot name a table is refused before any query.
    r = c.ConferirCliente("999", "11.222", "2021/03");
    EXPECT_TRUE(r.recusado);
    exec("insert into clientes (razao, cnpj, cnpj_contador) values ('SEM TABELA', '55666777000100', '999')");
    // A registered client without a document table is refused with its own message.
    r = c.ConferirCliente("999", "55666777000100", "2021/03");
    EXPECT_TRUE(r.recusado);
    EXPECT_TRUE(r.mensagem.contains("não tem tabela")) << r.mensagem.toStdString();

    // Every client: the one without a table is simply not checked.
    QFile::remove(arq("NFE/2021-03/1.xml"));
    // The check over every client of 999 counts only the client with a table, and it finds the one
    // removed file.
    r = c.ConferirTodos("999", "2021/03");
    ASSERT_FALSE(r.erro) << r.mensagem.toStdString();
    EXPECT_EQ(r.clientes, 1);
    EXPECT_EQ(diferencas(r), QStringList{"ausente|NFE/2021-03/1.xml|1"});
    // The repair writes what the server holds now, whole.
    exec(QStringLiteral("update arquivos_xml_%1 set arquivo = '%2' where nome = '1.xml'")
             .arg(QLatin1String(kCnpj), b64(QByteArray(300000, 'z'))));
    ASSERT_TRUE(c.Reparar(r)) << r.mensagem.toStdString();
    EXPECT_EQ(ler(arq("NFE/2021-03/1.xml")), QByteArray(300000, 'z'));
}

} // namespace
