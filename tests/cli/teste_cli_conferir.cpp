// zuvo conferir against the test server: an archive built by zuvo baixar, each kind of difference
// made once and found, --reparar mending exactly those, the refusals.
#include "uServidorPgTeste.h"
#include "uZuvoNoServidor.h"

#include <QCoreApplication>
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

// saida is kept as text. json() parses it again on each call and gives an empty object when the
// output is not a JSON object, so a failed run shows up as missing keys.
struct Execucao {
    int codigo = -1;
    QString saida, erro;
    QJsonObject json() const { return QJsonDocument::fromJson(saida.toUtf8()).object(); }
};

// The one client with a document table. Its CNPJ also appears in the seeded table name
// arquivos_xml_11222333000181 and in the folder XML/11222333000181 that arq() builds.
const char *const kCliente = "11222333000181";

// Each test gets a fresh database named "cli_conferir", its own temporary folder, and a program
// path from CopiarZuvoComConfig. All later runs use that copy and that folder.
class CliConferir : public ::testing::Test
{
protected:
    // The order matters. The database must answer before it is seeded, and the folder must exist
    // before the program is copied into it. Any failed statement stops the setup and prints the
    // SQL that failed.
    void SetUp() override
    {
        ASSERT_TRUE(banco.Ok()) << banco.Erro().toStdString();
        ASSERT_TRUE(pasta.isValid());
        programa = CopiarZuvoComConfig(pasta);
        ASSERT_FALSE(programa.isEmpty());
        // --pasta points at this folder, which starts empty for baixar to fill. The own rows
        // seeded below get id_primario 101 to 106 (100 + g), the names 1.xml to 6.xml and base64
        // contents doc1 to doc6. The accountant's md5 password matches the "s3gredo" passed in
        // rodar, and the grant lets the test user read the new tables.
        QDir().mkpath(pasta.filePath("XML"));
        // Six own NF-e (the fifth with an event), one of others, one other file.
        for (const QString &sql :
             {QStringLiteral(
                  "insert into contadores (razao, cnpj, senha) values ('ESCRITORIO', '999', md5('s3gredo'))"),
              QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('CLIENTE', "
                             "'11222333000181', '999')"),
              QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('SEM TABELA', "
                             "'44555666000177', '999')"),
              QStringLiteral("select zvp_cria_tabela_cliente('11222333000181', true)"),
              QStringLiteral(
                  "insert into arquivos_xml_11222333000181 (id_primario, tipo, emissao, nome, arquivo, "
                  "ultimo_evento, competencia, data_emi) select 100 + g, '1', 'P', g || '.xml', "
                  "encode(('doc' || g)::bytea, 'base64'), "
                  "case when g = 5 then encode('evento5'::bytea, 'base64') else '' end, '2021/03', "
                  "date '2021-03-01' + g from generate_series(1, 6) g"),
              QStringLiteral(
                  "insert into arquivos_xml_11222333000181 (tipo, emissao, nome, arquivo, competencia, "
                  "data_emi) values ('1', 'T', 'terceiro.xml', encode('deles'::bytea, 'base64'), "
                  "'2021/03', date '2021-03-09')"),
              QStringLiteral("grant all on all tables in schema public to %1").arg(banco.Dados().usuario)})
            ASSERT_EQ(banco.Executar(sql), QString()) << sql.toStdString();
    }

    // Runs any zuvo command with the environment from AmbienteZuvo for this database and password.
    // The working directory is the temporary folder, and the wait is at most 120000 ms.
    Execucao rodar(const QString &comando, const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = AmbienteZuvo(banco, "s3gredo");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(pasta.path());
        p.start(programa, QStringList{comando} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Common options for the seeded client and month. extra is appended last, so a flag such as
    // --reparar follows the standard set.
    QStringList argumentos(const QStringList &extra = {}) const
    {
        return QStringList{"--usuario",     "999",     "--cliente", kCliente,
                           "--competencia", "2021/03", "--pasta",   pasta.filePath("XML")} +
               extra;
    }

    // Files live under XML/<client CNPJ>/, the layout that the reads after baixar expect, for
    // example NFE/2021-03/2.xml and EVENTOS/2021-03/5-event.xml.
    QString arq(const QString &relativo) const
    {
        return pasta.filePath(QStringLiteral("XML/11222333000181/") + relativo);
    }
    // A file that cannot be opened reads as "<nenhum>". A comparison then fails with a visible
    // value instead of an empty one.
    QByteArray ler(const QString &relativo) const
    {
        QFile f(arq(relativo));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<nenhum>");
    }
    // The file is truncated before writing, so new content fully replaces the old. The ASSERT here
    // ends only this helper, not the calling test.
    void gravar(const QString &relativo, const QByteArray &conteudo) const
    {
        QFile f(arq(relativo));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(conteudo);
    }
    // Members are built in declaration order, so banco exists before SetUp checks it and before
    // rodar reads its connection data.
    BancoPgTeste banco{QStringLiteral("cli_conferir")};
    QTemporaryDir pasta;
    QString programa;
};

// "tipo|arquivo relative to the client's folder|id" of each difference, in the order given.
QStringList resumo(const QJsonObject &o, const QString &raiz)
{
    QStringList r;
    for (const QJsonValue &v : o.value("diferencas").toArray()) {
        const QJsonObject d = v.toObject();
        EXPECT_EQ(d.value("cnpj").toString(), kCliente);
        EXPECT_EQ(d.value("competencia").toString(), "2021/03");
        QString caminho = QDir::fromNativeSeparators(d.value("arquivo").toString());
        EXPECT_TRUE(caminho.startsWith(raiz)) << caminho.toStdString();
        r << d.value("tipo").toString() + '|' + caminho.mid(raiz.size()) + '|' +
                 (d.value("id_primario").isNull()
                      ? QStringLiteral("null")
                      : QString::number(qint64(d.value("id_primario").toDouble())));
    }
    // The list is sorted, so the comparison does not depend on the order the program prints. The
    // esperado lists are written already in sorted order.
    r.sort();
    return r;
}

TEST_F(CliConferir, CadaDiferencaAchadaEReparadaSemTocarNoSobrando)
{
    // baixar builds the archive first. The event check confirms that row 5's ultimo_evento was
    // decoded and written under EVENTOS.
    const Execucao baixou = rodar("baixar", argumentos());
    ASSERT_EQ(baixou.codigo, 0) << baixou.erro.toStdString();
    ASSERT_EQ(ler("EVENTOS/2021-03/5-event.xml"), "evento5");

    // The archive just downloaded agrees, also when every client is checked.
    Execucao e = rodar("conferir", argumentos());
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString() << e.saida.toStdString();
    QJsonObject totais = e.json().value("totais").toObject();
    EXPECT_EQ(e.json().value("diferencas").toArray().size(), 0);
    // There are 7 seeded rows (six own and one third-party), and 8 files: those seven documents
    // plus the single event of row 5.
    EXPECT_EQ(totais.value("linhas").toInt(), 7);
    EXPECT_EQ(totais.value("arquivos").toInt(), 8);
    e = rodar("conferir",
              {"--usuario", "999", "--todos", "--competencia", "2021/03", "--pasta", pasta.filePath("XML")});
    EXPECT_EQ(e.codigo, 0) << e.erro.toStdString() << e.saida.toStdString();
    EXPECT_EQ(e.json().value("totais").toObject().value("clientes").toInt(), 1);

    // One of each: a file deleted, one changed, a cancellation after the download, a stray file.
    // A row not yet received and a temporary file of a write in progress are no strays.
    ASSERT_TRUE(QFile::remove(arq("NFE/2021-03/2.xml")));
    gravar("NFE/2021-03/3.xml", "doc3 alterado");
    // Changing ultimo_evento in the database after the download makes row 104's event file out of
    // date. It is reported as evento_novo at EVENTOS/2021-03/4-event.xml.
    ASSERT_EQ(banco.Executar("update arquivos_xml_11222333000181 set ultimo_evento = "
                             "encode('cancelamento4'::bytea, 'base64') where nome = '4.xml'"),
              QString());
    gravar("NFE/2021-03/extra.xml", "de ninguém");
    ASSERT_EQ(
        banco.Executar("insert into arquivos_xml_11222333000181 (tipo, emissao, nome, arquivo, competencia, "
                       "data_emi) values ('1', 'P', 'novo.xml', encode('novo'::bytea, 'base64'), "
                       "'2021/03', date '2021-03-20')"),
        QString());
    // Its file is written with the same content as the new row's decoded arquivo, so it is not
    // reported as a stray.
    gravar("NFE/2021-03/novo.xml", "novo");
    // The temporary file's name includes this test process's id.
    gravar(QStringLiteral("NFE/2021-03/.zuvo-%1-1.tmp").arg(QCoreApplication::applicationPid()), "meio");

    // raiz is the client folder with forward slashes. resumo and the gravados list strip it to get
    // relative paths.
    const QString raiz = QDir::fromNativeSeparators(arq(QString()));
    // The ids follow the seed rule 100 + file number: 2.xml is 102, 3.xml is 103 and the event of
    // 4.xml is 104.
    const QStringList esperado = {
        QStringLiteral("ausente|NFE/2021-03/2.xml|%1").arg(102),
        QStringLiteral("diferente|NFE/2021-03/3.xml|%1").arg(103),
        QStringLiteral("evento_novo|EVENTOS/2021-03/4-event.xml|%1").arg(104),
        QStringLiteral("sobrando|NFE/2021-03/extra.xml|null"),
    };
    e = rodar("conferir", argumentos());
    EXPECT_EQ(e.codigo, 1) << e.erro.toStdString();
    EXPECT_EQ(resumo(e.json(), raiz), esperado);
    totais = e.json().value("totais").toObject();
    for (const char *tipo : {"ausente", "diferente", "evento_novo", "sobrando"})
        EXPECT_EQ(totais.value(tipo).toInt(), 1) << tipo;

    // The repair writes exactly the three it can mend and says so; the stray stays as it was.
    e = rodar("conferir", argumentos({"--reparar"}));
    EXPECT_EQ(e.codigo, 1) << e.erro.toStdString();
    EXPECT_EQ(resumo(e.json(), raiz), esperado);
    QStringList gravados;
    for (const QJsonValue &v : e.json().value("gravados").toArray())
        gravados << QDir::fromNativeSeparators(v.toString()).mid(raiz.size());
    gravados.sort();
    EXPECT_EQ(gravados,
              QStringList({"EVENTOS/2021-03/4-event.xml", "NFE/2021-03/2.xml", "NFE/2021-03/3.xml"}));
    for (const QString &g : std::as_const(gravados))
        EXPECT_TRUE(e.erro.contains(QStringLiteral("Gravado: ") + QDir::toNativeSeparators(arq(g))))
            << e.erro.toStdString();
    // The repaired files hold the decoded database contents again. The stray keeps its own text.
    EXPECT_EQ(ler("NFE/2021-03/2.xml"), "doc2");
    EXPECT_EQ(ler("NFE/2021-03/3.xml"), "doc3");
    EXPECT_EQ(ler("EVENTOS/2021-03/4-event.xml"), "cancelamento4");
    EXPECT_EQ(ler("NFE/2021-03/extra.xml"), "de ninguém");

    // What is left is the stray alone; once it is gone the archive agrees.
    e = rodar("conferir", argumentos());
    EXPECT_EQ(e.codigo, 1);
    EXPECT_EQ(resumo(e.json(), raiz), QStringList{esperado.last()});
    ASSERT_TRUE(QFile::remove(arq("NFE/2021-03/extra.xml")));
    e = rodar("conferir", argumentos());
    EXPECT_EQ(e.codigo, 0) << e.saida.toStdString();
    EXPECT_EQ(e.json().value("diferencas").toArray().size(), 0);
}

// Every case must exit 2 with its fragment on standard error and nothing on standard output. The
// last two pass argument checks and are refused only after logging in.
TEST_F(CliConferir, EntradasRecusadasSaem2)
{
    const QString xml = pasta.filePath("XML");
    const struct {
        QStringList args;
        const char *texto;
    } casos[] = {
        {{"--usuario", "999", "--competencia", "2021/03", "--pasta", xml}, "--cliente CNPJ ou --todos"},
        {{"--usuario", "999", "--cliente", kCliente, "--todos", "--competencia", "2021/03"}, "--todos"},
        {{"--usuario", "999", "--cliente", kCliente, "--competencia", "2021/13"}, "AAAA/MM"},
        {{"--usuario", "999", "--cliente", kCliente}, "AAAA/MM"},
        {{"--usuario", "999", "--cliente", "11.222.333/0001-81", "--competencia", "2021/03"}, "inválido"},
        {{"--usuario", "9x9", "--cliente", kCliente, "--competencia", "2021/03"}, "--usuario"},
        {{"--usuario", "999", "--cliente", kCliente, "--competencia", "2021/03", "--senha", "x"}, "senha"},
        {{"--usuario", "999", "--cliente", kCliente, "--competencia", "2021/03", "--pasta", xml + "/nao"},
         "não existe"},
        {{"--usuario", "999", "--cliente", kCliente, "--competencia", "2021/03", "--apagar"}, "desconhecida"},
        // After the login: a client of another accountant, a client without a document table.
        {{"--usuario", "999", "--cliente", "55666777000100", "--competencia", "2021/03", "--pasta", xml},
         "não encontrado"},
        {{"--usuario", "999", "--cliente", "44555666000177", "--competencia", "2021/03", "--pasta", xml},
         "não tem tabela"},
    };
    for (const auto &c : casos) {
        // The trace puts each case's arguments into any failure message, since all cases share the
        // same assertions.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Execucao e = rodar("conferir", c.args);
        EXPECT_EQ(e.codigo, 2);
        EXPECT_TRUE(e.erro.contains(QString::fromUtf8(c.texto))) << e.erro.toStdString();
        EXPECT_TRUE(e.saida.isEmpty()) << e.saida.toStdString();
    }
}

} // namespace
