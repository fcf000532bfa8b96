// zuvo cobertura against the test server: the JSON object exactly for three clients (one
// complete, one with pending rows, one with a gap and a cancelled note), the periods, the login
// and the usage errors.
#include "uServidorPgTeste.h"
#include "uZuvoNoServidor.h"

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

// stdout is kept as raw bytes because it is parsed as JSON; stderr carries the human-readable
// summary.
struct Execucao {
    int codigo = -1;
    QByteArray saida;
    QString erro;
};

class CliCobertura : public ::testing::Test
{
protected:
    // Seeds three clients of '999' and one of '888' whose row must never appear for '999'. The
    // docs template takes the client CNPJ for %1 and the value tuples for %2, with columns in the
    // order listed. A null data_contador marks a row as pending.
    void SetUp() override
    {
        ASSERT_TRUE(banco.Ok()) << banco.Erro().toStdString();
        ASSERT_TRUE(pasta.isValid());
        programa = CopiarZuvoComConfig(pasta);
        ASSERT_FALSE(programa.isEmpty());
        const QString docs = QStringLiteral("insert into arquivos_xml_%1 (tipo, modelo, serie, numero, "
                                            "emissao, status, competencia, data_emi, "
                                            "data_contador) values %2");
        for (const QString &sql : {
                 QStringLiteral("insert into contadores (razao, cnpj, senha) values ('ESCRITORIO', '999', "
                                "md5('s3gredo')), ('OUTRO', '888', md5('s3gredo'))"),
                 QStringLiteral(
                     "insert into clientes (razao, fantasia, cnpj, cnpj_contador) values "
                     "('ALFA', 'A', '10000000000101', '999'), ('BETA', 'B', '20000000000202', '999'), "
                     "('GAMA', 'G', '30000000000303', '999'), ('DE OUTRO', '', '40000000000404', '888')"),
                 QStringLiteral("select zvp_cria_tabela_cliente(c, true) from unnest(array['10000000000101', "
                                "'20000000000202', '30000000000303', '40000000000404']) c"),
                 docs.arg("10000000000101", "('1','55','1','1','P','1','2024/03','2024-03-01',now()), "
                                            "('1','55','1','2','P','1','2024/03','2024-03-04',now())"),
                 docs.arg("20000000000202", "('1','55','1','5','P','1','2024/03','2024-03-02',now()), "
                                            "('1','55','1','6','P','1','2024/03','2024-03-03',null), "
                                            "('1','55','9','77','T','1','2024/03','2024-03-07',null)"),
                 docs.arg("30000000000303", "('1','55','1','1','P','1','2024/02','2024-02-10',now()), "
                                            "('1','55','1','2','P','1','2024/03','2024-03-01',now()), "
                                            "('1','55','1','5','P','2','2024/03','2024-03-09',now()), "
                                            "('1','55','1','9','P','1','2024/03','2024-03-12',now())"),
                 docs.arg("40000000000404", "('1','55','1','1','P','1','2024/03','2024-03-01',null)"),
                 QStringLiteral("grant all on all tables in schema public to %1").arg(banco.Dados().usuario),
             })
            ASSERT_EQ(banco.Executar(sql), QString()) << sql.toStdString();
    }

    Execucao rodar(const QStringList &args, const QString &senha = QStringLiteral("s3gredo"))
    {
        QProcess p;
        QProcessEnvironment env = AmbienteZuvo(banco, senha);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(pasta.path());
        p.start(programa, QStringList{"cobertura"} + args);
        // Closing stdin right away means the child sees end of input instead of waiting on it.
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
    }

    // Builds one expected row. lacunas is derived from the size of faltantes, and the faltam
    // argument goes to the "faltantes" key. For Gama in March, {3, 6} gives lacunas 2 and faltam
    // 5.
    static QJsonObject linha(const char *cnpj, const char *razao, const char *comp, int total, int recebidos,
                             int pendentes, const QJsonArray &faltantes, int faltam, int canceladas,
                             const char *ultimo)
    {
        return QJsonObject{{"cnpj", cnpj},
                           {"razao", razao},
                           {"competencia", comp},
                           {"total", total},
                           {"recebidos", recebidos},
                           {"pendentes", pendentes},
                           {"lacunas", faltantes.size()},
                           {"faltantes", faltam},
                           {"primeiros_faltantes", faltantes},
                           {"canceladas", canceladas},
                           {"ultimo_documento", ultimo}};
    }

    BancoPgTeste banco{QStringLiteral("cli_cobertura")};
    QTemporaryDir pasta;
    QString programa;
};

TEST_F(CliCobertura, TresClientesComTodasAsColunas)
{
    // Without --de or --ate every period with data is reported.
    const Execucao e = rodar({"--usuario", "999"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(e.saida, &erro);
    ASSERT_EQ(erro.error, QJsonParseError::NoError) << e.saida.toStdString();
    // Gama in March: 2, 5, 9 are two jumps (first missing 3 and 6) missing five numbers; 5 is
    // cancelled.
    const QJsonObject esperado{
        {"linhas",
         QJsonArray{
             linha("10000000000101", "ALFA", "2024/03", 2, 2, 0, {}, 0, 0, "04/03/2024"),
             linha("20000000000202", "BETA", "2024/03", 3, 1, 2, {}, 0, 0, "07/03/2024"),
             linha("30000000000303", "GAMA", "2024/02", 1, 1, 0, {}, 0, 0, "10/02/2024"),
             linha("30000000000303", "GAMA", "2024/03", 3, 3, 0, {3, 6}, 5, 1, "12/03/2024"),
         }},
        {"ignorados", QJsonArray()}};
    // Comparing whole objects also fixes the row order (by CNPJ, then competencia), the empty
    // ignorados and the absence of the '888' client.
    EXPECT_EQ(doc.object(), esperado) << e.saida.toStdString();
    // The row count goes to stderr, so stdout stays pure JSON.
    EXPECT_TRUE(e.erro.contains("4 linha(s)")) << e.erro.toStdString();
}

TEST_F(CliCobertura, PeriodosLoginEUso)
{
    // Limiting both ends to 2024/03 drops Gama's February row.
    Execucao e = rodar({"--usuario", "999", "--de", "2024/03", "--ate", "2024/03"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    QStringList vistas;
    for (const QJsonValue &l : QJsonDocument::fromJson(e.saida).object().value("linhas").toArray())
        vistas << l["cnpj"].toString() + ' ' + l["competencia"].toString();
    EXPECT_EQ(vistas,
              (QStringList{"10000000000101 2024/03", "20000000000202 2024/03", "30000000000303 2024/03"}));

    // A range that ends before any data still succeeds, with both arrays empty.
    e = rodar({"--usuario", "999", "--ate", "2024/01"});
    EXPECT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(e.saida).object(),
              (QJsonObject{{"linhas", QJsonArray()}, {"ignorados", QJsonArray()}}));

    // A rejected login exits 1 and writes no JSON at all.
    e = rodar({"--usuario", "999"}, "errada");
    EXPECT_EQ(e.codigo, 1);
    EXPECT_TRUE(e.saida.isEmpty());
    EXPECT_TRUE(e.erro.contains("Login inválido!")) << e.erro.toStdString();

    // Each usage error must exit 2 with empty stdout, its message and the usage text. The cases
    // cover a missing or non-digit --usuario, month 13, a dash separator, --de after --ate, a
    // missing value and a stray word.
    const struct {
        QStringList args;
        const char *mensagem;
    } usos[] = {
        {{"--usuario", "999", "--senha=x"}, "a senha não é aceita na linha de comando"},
        {{}, "informe o CNPJ do contador (--usuario), só dígitos."},
        {{"--usuario", "99a"}, "informe o CNPJ do contador (--usuario), só dígitos."},
        {{"--usuario", "999", "--de", "2024/13"}, "competência inválida \"2024/13\"; use AAAA/MM."},
        {{"--usuario", "999", "--ate", "2024-03"}, "competência inválida \"2024-03\"; use AAAA/MM."},
        {{"--usuario", "999", "--de", "2024/04", "--ate", "2024/03"},
         "a competência de --de vem depois da de --ate."},
        {{"--usuario", "999", "--de"}, "falta o valor da opção --de."},
        {{"--usuario", "999", "extra"}, "opção desconhecida \"extra\"."},
    };
    for (const auto &u : usos) {
        e = rodar(u.args);
        EXPECT_EQ(e.codigo, 2) << u.mensagem;
        EXPECT_TRUE(e.saida.isEmpty()) << u.mensagem;
        EXPECT_TRUE(e.erro.contains(QString::fromUtf8(u.mensagem))) << e.erro.toStdString();
        EXPECT_TRUE(e.erro.contains("Uso: zuvo cobertura")) << e.erro.toStdString();
    }
}

} // namespace
