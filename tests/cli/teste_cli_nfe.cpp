// zuvo nfe / zuvo cte / zuvo danfe, run as the real program.
#include "uArquivosEspeciais.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Both streams are kept as raw bytes. Tests parse out as JSON and decode err only to search it.
struct TSaida {
    int codigo = -1;
    QByteArray out, err;
};

// Unlike the other helpers, args includes the command name. The optional pasta sets the working
// directory, which matters for the relative default output folder of danfe. The wait is at most
// 120000 ms.
TSaida Zuvo(const QStringList &args, const QString &pasta = QString())
{
    QProcess p;
    if (!pasta.isEmpty()) p.setWorkingDirectory(pasta);
    p.start(QStringLiteral(ZUVO_CLI), args);
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// The path is returned without native separators. The "arquivo" fields are compared against
// exactly this string.
QString Fixture(const char *nome)
{
    return QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + QString::fromLatin1(nome);
}

} // namespace

TEST(CmdNfe, JsonDosCampos)
{
    // Four inputs: one NF-e, a file holding two, an inutilização and a cancelled note. The output
    // is a JSON array with one object per argument, in argument order.
    const TSaida s = Zuvo({QStringLiteral("nfe"), Fixture("nfe_crt3.xml"), Fixture("nfe_duas.xml"),
                           Fixture("inutilizacao.xml"), Fixture("sujo_cancelada_evento.xml")});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(s.out, &erro);
    ASSERT_EQ(erro.error, QJsonParseError::NoError) << s.out.toStdString();
    const QJsonArray lista = doc.array();
    ASSERT_EQ(lista.size(), 4);

    const QJsonObject a = lista[0].toObject();
    EXPECT_EQ(a[QStringLiteral("arquivo")].toString(), Fixture("nfe_crt3.xml"));
    EXPECT_EQ(a[QStringLiteral("documentos")].toInt(), 1);
    // The default of true makes a missing "cancelada" key fail, instead of passing as false.
    EXPECT_EQ(a[QStringLiteral("cancelada")].toBool(true), false);
    EXPECT_TRUE(a[QStringLiteral("inutilizacao")].isNull());
    // campos is keyed by XML path. Values are formatted with a decimal comma ("7418,31") and dates
    // as dd/MM/yyyy hh:mm:ss. The exact count of 27 catches any field added or dropped.
    const QJsonObject c = a[QStringLiteral("campos")].toObject();
    EXPECT_EQ(c[QStringLiteral("infNFe/@Id")].toString(),
              QStringLiteral("NFe35240512345678000195550010000012341000086380"));
    EXPECT_EQ(c[QStringLiteral("total/ICMSTot/vProd")].toString(), QStringLiteral("7418,31"));
    EXPECT_EQ(c[QStringLiteral("protNFe/infProt/cStat")].toString(), QStringLiteral("100"));
    EXPECT_EQ(c[QStringLiteral("ide/dhEmi")].toString(), QStringLiteral("10/05/2024 14:30:15"));
    EXPECT_EQ(c.size(), 27);
    const QJsonArray itens = a[QStringLiteral("itens")].toArray();
    ASSERT_EQ(itens.size(), 3);
    const QJsonObject i0 = itens[0].toObject();
    EXPECT_EQ(i0[QStringLiteral("prod/cProd")].toString(), QStringLiteral("A001"));
    EXPECT_EQ(i0[QStringLiteral("imposto/ICMS/CST")].toString(), QStringLiteral("10"));
    EXPECT_EQ(i0[QStringLiteral("imposto/PIS/CST")].toString(), QStringLiteral("01"));
    // Besides raw paths, each item carries the derived keys situacao_icms, aliquota_icms and
    // credito_icms. credito_icms is a percentage string with a decimal comma.
    EXPECT_EQ(i0[QStringLiteral("situacao_icms")].toString(), QStringLiteral("10"));
    EXPECT_EQ(i0[QStringLiteral("aliquota_icms")].toString(), QStringLiteral("18"));
    EXPECT_EQ(i0[QStringLiteral("credito_icms")].toString(), QStringLiteral("33,33%"));
    EXPECT_EQ(itens[1].toObject()[QStringLiteral("prod/vUnCom")].toString(), QStringLiteral("10,1235"));
    EXPECT_EQ(itens[2].toObject()[QStringLiteral("prod/comb/cProdANP")].toString(),
              QStringLiteral("820101034"));
    // An item without fuel data still carries the key, with "0" instead of being absent.
    EXPECT_EQ(itens[0].toObject()[QStringLiteral("prod/comb/cProdANP")].toString(), QStringLiteral("0"));

    const QJsonObject duas = lista[1].toObject();
    // A file with two documents reports documentos 2 and still fills campos.
    EXPECT_EQ(duas[QStringLiteral("documentos")].toInt(), 2);
    EXPECT_EQ(duas[QStringLiteral("campos")].toObject()[QStringLiteral("ide/nNF")].toString(),
              QStringLiteral("201"));

    // The inutilização file counts 0 documents with empty campos and itens. Its own fields go into
    // a separate "inutilizacao" object keyed by inutNFe and retInutNFe paths.
    const QJsonObject inut = lista[2].toObject();
    EXPECT_EQ(inut[QStringLiteral("documentos")].toInt(), 0);
    EXPECT_TRUE(inut[QStringLiteral("campos")].toObject().isEmpty());
    EXPECT_TRUE(inut[QStringLiteral("itens")].toArray().isEmpty());
    const QJsonObject ci = inut[QStringLiteral("inutilizacao")].toObject();
    EXPECT_EQ(ci[QStringLiteral("retInutNFe/infInut/cStat")].toString(), QStringLiteral("102"));
    EXPECT_EQ(ci[QStringLiteral("inutNFe/infInut/nNFIni")].toString(), QStringLiteral("10"));
    EXPECT_EQ(ci[QStringLiteral("retInutNFe/infInut/dhRecbto")].toString(),
              QStringLiteral("11/05/2024 09:15:00"));

    EXPECT_TRUE(lista[3].toObject()[QStringLiteral("cancelada")].toBool());
}

TEST(CmdNfe, Erros)
{
    const TSaida semArgs = Zuvo({QStringLiteral("nfe")});
    // Without files the command fails with a non-zero code and a message on standard error.
    EXPECT_NE(semArgs.codigo, 0);
    EXPECT_FALSE(semArgs.err.isEmpty());

    const TSaida opcao = Zuvo({QStringLiteral("nfe"), QStringLiteral("--xyz")});
    EXPECT_NE(opcao.codigo, 0);
    EXPECT_TRUE(QString::fromUtf8(opcao.err).contains(QStringLiteral("opção desconhecida")));

    QTemporaryDir dir;
    QFile truncado(dir.filePath(QStringLiteral("truncado.xml")));
    ASSERT_TRUE(truncado.open(QIODevice::WriteOnly));
    // The XML is deliberately left unclosed, so the file opens but cannot be parsed.
    truncado.write("<nfeProc><NFe><infNFe>");
    truncado.close();
    const TSaida s = Zuvo({QStringLiteral("nfe"), Fixture("nfe_crt1.xml"), truncado.fileName(),
                           dir.filePath(QStringLiteral("nao-existe.xml"))});
    // Unreadable files give exit 1, yet standard output still holds an array with one entry per
    // argument (3 here). Failed files get an "erro" key and the readable one is reported normally.
    EXPECT_EQ(s.codigo, 1);
    const QString err = QString::fromUtf8(s.err);
    EXPECT_TRUE(err.contains(QStringLiteral("truncado.xml")));
    EXPECT_TRUE(err.contains(QStringLiteral("nao-existe.xml")));
    // the readable file is still reported
    const QJsonArray lista = QJsonDocument::fromJson(s.out).array();
    ASSERT_EQ(lista.size(), 3);
    EXPECT_EQ(lista[0].toObject()[QStringLiteral("documentos")].toInt(), 1);
    EXPECT_TRUE(lista[1].toObject().contains(QStringLiteral("erro")));
}

TEST(CmdNfe, DispositivoFifoEArquivoGrandeRecusadosNaHora)
{
    // `zuvo nfe /dev/zero` grew to gigabytes and a FIFO hung it: each is refused at once, the
    // other files are still read.
    QTemporaryDir dir;
    const QString fifo = CriarFifo(dir.filePath(QStringLiteral("fila.xml")));
    ASSERT_FALSE(fifo.isEmpty());
    QFile grande(dir.filePath(QStringLiteral("grande.xml")));
    // qint64(65) << 20 is 65 × 1048576 = 68157440 bytes, which must be reported as 65 MB against
    // the 64 MB limit.
    ASSERT_TRUE(grande.open(QIODevice::WriteOnly) && grande.resize(qint64(65) << 20));
    grande.close();
    const TSaida s = Zuvo({QStringLiteral("nfe"), QStringLiteral("/dev/zero"), fifo, grande.fileName(),
                           dir.path(), Fixture("nfe_crt1.xml")});
    EXPECT_EQ(s.codigo, 1); // a hang would end in the wait running out, without this code
    const QString err = QString::fromUtf8(s.err);
    // Each refused path gets a line of the form "zuvo nfe: <path>: " followed by a message that
    // quotes the path again.
    for (const QString &esperado :
         {QStringLiteral("zuvo nfe: /dev/zero: \"/dev/zero\" não é um arquivo comum"),
          QStringLiteral("zuvo nfe: %1: \"%1\" não é um arquivo comum").arg(fifo),
          QStringLiteral("zuvo nfe: %1: O arquivo \"%1\" tem 65 MB, acima do limite de 64 MB")
              .arg(grande.fileName()),
          QStringLiteral("zuvo nfe: %1: O caminho \"%1\" é uma pasta, não um arquivo.").arg(dir.path())})
        EXPECT_TRUE(err.contains(esperado)) << esperado.toStdString() << "\n" << err.toStdString();
    const QJsonArray lista = QJsonDocument::fromJson(s.out).array();
    // There are five entries, one per argument including the refused ones. The last is the
    // readable fixture with one document.
    ASSERT_EQ(lista.size(), 5);
    EXPECT_EQ(lista[4].toObject()[QStringLiteral("documentos")].toInt(), 1);
}

TEST(CmdNfe, Ajuda)
{
    // General help goes to standard output with exit 0 and names the commands. Each command's
    // --help shows its own usage.
    const TSaida geral = Zuvo({QStringLiteral("--help")});
    EXPECT_EQ(geral.codigo, 0);
    EXPECT_TRUE(geral.out.contains("nfe"));
    EXPECT_TRUE(geral.out.contains("danfe"));
    const TSaida nfe = Zuvo({QStringLiteral("nfe"), QStringLiteral("--help")});
    EXPECT_EQ(nfe.codigo, 0);
    EXPECT_TRUE(nfe.out.contains("Uso: zuvo nfe ARQUIVO..."));
    const TSaida danfe = Zuvo({QStringLiteral("danfe"), QStringLiteral("--help")});
    EXPECT_EQ(danfe.codigo, 0);
    EXPECT_TRUE(danfe.out.contains("--pasta"));
}

TEST(CmdDanfe, GeraPdfsNaPasta)
{
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("saida"));
    // Each PDF is named after the note's key followed by "-nfe.pdf", the NFC-e fixture included.
    // The first expected name is the infNFe/@Id checked in CmdNfe.JsonDosCampos without its "NFe"
    // prefix. Standard output lists the files written.
    const TSaida s = Zuvo({QStringLiteral("danfe"), Fixture("nfe_crt3.xml"), Fixture("nfce.xml"),
                           QStringLiteral("--pasta"), pasta});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    const QStringList esperados{QStringLiteral("35240512345678000195550010000012341000086380-nfe.pdf"),
                                QStringLiteral("35240545678912000108650030000045211000316477-nfe.pdf")};
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files, QDir::Name), esperados);
    EXPECT_TRUE(s.out.contains(esperados[0].toLatin1()));

    // default folder: "pdf" under the current folder
    const TSaida padrao = Zuvo({QStringLiteral("danfe"), Fixture("nfe_crt1.xml")}, dir.path());
    ASSERT_EQ(padrao.codigo, 0) << padrao.err.toStdString();
    EXPECT_TRUE(QFile::exists(
        dir.filePath(QStringLiteral("pdf/35240598765432000198550020000000771000005395-nfe.pdf"))));

    // a file without NF-e is an error, the others are still printed
    const TSaida misto = Zuvo({QStringLiteral("danfe"), Fixture("inutilizacao.xml"), Fixture("nfe_crt1.xml"),
                               QStringLiteral("--pasta"), dir.filePath(QStringLiteral("m"))});
    // A file without an NF-e makes the exit code 1, but the readable note is still printed,
    // leaving exactly one file in "m".
    EXPECT_EQ(misto.codigo, 1);
    EXPECT_TRUE(QString::fromUtf8(misto.err).contains(QStringLiteral("não contém NF-e")));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("m"))).entryList(QDir::Files).size(), 1);

    const TSaida semPasta =
        Zuvo({QStringLiteral("danfe"), Fixture("nfe_crt1.xml"), QStringLiteral("--pasta")});
    // --pasta without a value is a usage error, exit 2, unlike the per-file failures that exit 1.
    EXPECT_EQ(semPasta.codigo, 2);
}

TEST(CmdDanfe, ErrosDeUso)
{
    const QString nota = Fixture("nfe_crt1.xml");
    struct {
        QStringList args;
        const char *mensagem;
    } casos[] = {
        {{QStringLiteral("danfe"), nota, QStringLiteral("--xyz")},
         "zuvo danfe: opção desconhecida \"--xyz\"."},
        {{QStringLiteral("danfe"), QStringLiteral("--xyz=1"), nota},
         "zuvo danfe: opção desconhecida \"--xyz\"."},
        {{QStringLiteral("danfe"), nota, QStringLiteral("--pasta")},
         "zuvo danfe: --pasta precisa de uma pasta."},
        {{QStringLiteral("danfe"), QStringLiteral("--pasta=x")},
         "zuvo danfe: informe ao menos um arquivo XML."},
    };
    QTemporaryDir dir;
    // Each case runs in the empty temporary folder and must exit 2 with nothing on standard
    // output.
    for (const auto &c : casos) {
        const TSaida s = Zuvo(c.args, dir.path());
        EXPECT_EQ(s.codigo, 2) << c.mensagem;
        EXPECT_TRUE(QString::fromUtf8(s.err).contains(QString::fromUtf8(c.mensagem))) << s.err.toStdString();
        EXPECT_TRUE(s.out.isEmpty()) << c.mensagem;
    }
    // The folder stays empty, so not even the default "pdf" folder is created before the usage is
    // refused.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "nothing written";
}

// zuvo danfe prints the DACTE of a CT-e and of a CT-e OS (one A4 page each).
TEST(CmdDanfe, DacteDeCTeECTeOS)
{
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("saida"));
    // The cancelled CT-e is printed too, and the run exits 0. The PDFs end in "-cte.pdf".
    const TSaida s = Zuvo({QStringLiteral("danfe"), Fixture("cte_400.xml"), Fixture("cteos_400.xml"),
                           Fixture("cte_cancelado.xml"), QStringLiteral("--pasta"), pasta});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    const QStringList esperados{QStringLiteral("35240611222333000181570010000010011100100103-cte.pdf"),
                                QStringLiteral("35240611222333000181570010000010021100200202-cte.pdf"),
                                QStringLiteral("35240611222333000181670010000030031300300307-cte.pdf")};
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files, QDir::Name), esperados);
    for (const QString &pdf : esperados) {
        EXPECT_TRUE(s.out.contains(pdf.toLatin1())) << pdf.toStdString();
        QFile f(QDir(pasta).filePath(pdf));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Each file must begin with the PDF signature "%PDF-".
        EXPECT_TRUE(f.read(5) == "%PDF-");
    }
    // a file with neither document
    const TSaida nada =
        Zuvo({QStringLiteral("danfe"), Fixture("inutilizacao.xml"), QStringLiteral("--pasta"), pasta});
    EXPECT_EQ(nada.codigo, 1);
    // With neither an NF-e nor a CT-e the run exits 1, and the message names both.
    EXPECT_TRUE(QString::fromUtf8(nada.err).contains(QStringLiteral("não contém NF-e nem CT-e")));
}

TEST(CmdCte, JsonDosCampos)
{
    // The last input is an NF-e. cte reports it with documentos 0 and empty campos but still exits
    // 0, unlike danfe, which exits 1 for a file without a document.
    const char *arquivos[] = {"cte_400.xml",       "cte_300.xml",           "cteos_400.xml",
                              "cte_cancelado.xml", "cte_sem_protocolo.xml", "nfe_crt3.xml"};
    QStringList args{QStringLiteral("cte")};
    for (const char *a : arquivos)
        args << Fixture(a);
    const TSaida s = Zuvo(args);
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    QJsonParseError erro;
    const QJsonArray lista = QJsonDocument::fromJson(s.out, &erro).array();
    ASSERT_EQ(erro.error, QJsonParseError::NoError) << s.out.toStdString();
    ASSERT_EQ(lista.size(), 6);
    // One row per input. A null mod marks the case with no document, which the loop checks only
    // for empty campos.
    struct Caso {
        int documentos;
        bool cancelado;
        const char *mod, *toma, *tomaCnpj, *vTPrest, *icms, *cStat;
    } casos[] = {
        {1, false, "57", "REMETENTE", "12345678000195", "1530,75", "ICMS00", "100"},
        {1, false, "57", "OUTROS", "12345678909", "800", "ICMS20", "100"},
        {1, false, "67", "TOMADOR", "55666777000115", "2400", "ICMSSN", "100"},
        {1, true, "57", "DESTINATÁRIO", "44555666000106", "1530,75", "ICMS60", "135"},
        {1, false, "57", "EXPEDIDOR", "22333444000172", "1530,75", "ICMS45", "0"},
        {0, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(arquivos[i]);
        const Caso &c = casos[i];
        const QJsonObject o = lista[i].toObject();
        EXPECT_EQ(o[QStringLiteral("arquivo")].toString(), Fixture(arquivos[i]));
        EXPECT_EQ(o[QStringLiteral("documentos")].toInt(), c.documentos);
        EXPECT_EQ(o[QStringLiteral("cancelado")].toBool(), c.cancelado);
        const QJsonObject f = o[QStringLiteral("campos")].toObject();
        if (!c.mod) {
            EXPECT_TRUE(f.isEmpty());
            continue;
        }
        EXPECT_EQ(f[QStringLiteral("ide/mod")].toString(), QLatin1String(c.mod));
        // toma holds a role name such as "REMETENTE", while toma/CNPJ holds the taker's number.
        // The file without a protocol reports cStat "0".
        EXPECT_EQ(f[QStringLiteral("toma")].toString(), QString::fromUtf8(c.toma));
        EXPECT_EQ(f[QStringLiteral("toma/CNPJ")].toString(), QLatin1String(c.tomaCnpj));
        EXPECT_EQ(f[QStringLiteral("vPrest/vTPrest")].toString(), QLatin1String(c.vTPrest));
        EXPECT_EQ(f[QStringLiteral("imp/ICMS")].toString(), QLatin1String(c.icms));
        EXPECT_EQ(f[QStringLiteral("protCTe/infProt/cStat")].toString(), QLatin1String(c.cStat));
        EXPECT_EQ(f[QStringLiteral("emit/CNPJ")].toString(), QStringLiteral("11222333000181"));
    }
    // repeated paths are lists
    const QJsonObject f = lista[0].toObject()[QStringLiteral("campos")].toObject();
    // A path that occurs more than once becomes an array in document order. A single occurrence
    // stays a string.
    EXPECT_EQ(f[QStringLiteral("vPrest/Comp")].toArray(),
              (QJsonArray{QStringLiteral("FRETE PESO: 1200"), QStringLiteral("PEDAGIO: 80,75"),
                          QStringLiteral("GRIS: 250")}));
    EXPECT_EQ(f[QStringLiteral("infDoc/infNFe/chave")].toString(),
              QStringLiteral("35240512345678000195550010000012341000086380"));

    // A missing file exits 1 with a "zuvo cte: " prefix on standard error. No files, or an unknown
    // option even alongside a valid file, exits 2.
    const TSaida ruim = Zuvo({QStringLiteral("cte"), Fixture("nao_existe.xml")});
    EXPECT_EQ(ruim.codigo, 1);
    EXPECT_TRUE(ruim.err.contains("zuvo cte: ")) << ruim.err.toStdString();
    EXPECT_EQ(Zuvo({QStringLiteral("cte")}).codigo, 2);
    EXPECT_EQ(Zuvo({QStringLiteral("cte"), QStringLiteral("--xyz"), Fixture("cte_400.xml")}).codigo, 2);
}
