// The analysis run and the scratch store: real NF-e files in a temporary folder, the store in a
// real dados.db in a temporary working directory.
#include "analysis/uAnalise.h"
#include "analysis/uBaseAnalise.h"
#include "analysis/uMonofasicos.h"
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "db/uLoteSQLite.h"
#include "uArquivosEspeciais.h"
#include "uNFe.h"
#include "uTesteQt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

namespace
{

// Looks in the analysis fixtures first and falls back to the NF-e fixtures without checking that
// folder. A name found in neither gives a path that does not exist, so the copy or read that
// follows fails and names the file.
QString fixture(const QString &nome)
{
    const QString analise = QStringLiteral(ZUVO_FONTE_DIR "/tests/analysis/fixtures/") + nome;
    if (QFile::exists(analise)) return analise;
    return QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + nome;
}

// The exact texts a PIS pair's erro_msg must hold. The occurrence cases compare them byte for
// byte, so a change of wording in the analysis must be made here too.
const QString kErroTributado = QStringLiteral("Cst PIS/COFINS tributado usado com NCM monofásico.");
const QString kErroMonofasico = QStringLiteral("Cst PIS/COFINS monofásico usado com NCM tributado.");

// Each test gets a new temporary root holding two folders: "trabalho", made the working directory
// so that the store file written there stays inside the root, and "xml", the folder the run
// analyses.
class Analise : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_raiz.isValid());
        // The previous working directory is kept before it changes so that TearDown can restore
        // it. Otherwise later tests would work inside a root already removed.
        m_cwdAnterior = QDir::currentPath();
        QDir(m_raiz.path()).mkpath(QStringLiteral("trabalho"));
        QDir(m_raiz.path()).mkpath(QStringLiteral("xml"));
        // The store is looked up relative to the working directory, which is why PastaInexistente
        // can check for a bare "dados.db".
        QDir::setCurrent(m_raiz.filePath(QStringLiteral("trabalho")));
        pasta = m_raiz.filePath(QStringLiteral("xml"));
        analise.Pasta = pasta;
        // Every run starts with the monofásico codes from CodigosMonofasicos(), so the erro flags
        // on PIS pairs follow that table.
        analise.Monofasicos = CodigosMonofasicos();
        analise.Leitores = 2;
    }
    void TearDown() override { QDir::setCurrent(m_cwdAnterior); }

    // Copies a fixture into the folder, optionally under another name.
    void copiar(const QString &nome, const QString &destino = QString())
    {
        // An empty destino keeps the fixture's name. A destino may carry a subfolder
        // ("sub/oc2_nota_b.xml"), which is why the parent path is created first.
        const QString alvo = QDir(pasta).filePath(destino.isEmpty() ? nome : destino);
        QDir().mkpath(QFileInfo(alvo).absolutePath());
        // QFile::copy does not overwrite. Copying a second file to a name already in the folder
        // fails here and reports the fixture's name.
        ASSERT_TRUE(QFile::copy(fixture(nome), alvo)) << nome.toStdString();
    }

    void rodar()
    {
        // An ASSERT in a void helper only leaves the helper, so a failed run stops this function
        // but not the calling test. The totals are read only after a run that succeeded.
        ASSERT_TRUE(analise.Executar()) << analise.Erro().toStdString();
        totais = analise.Totais();
    }

    // Rows of a query on the store, each value as its text ("" for null shows as "<null>").
    QList<QStringList> consulta(const QString &sql)
    {
        // Each query opens its own connection from the "SQLite" settings, separate from the run's
        // objects, so it sees only what the run left in the store.
        TConexao con;
        con.LerDadosConn(QStringLiteral("SQLite"));
        TDataSet ds;
        // EXPECT rather than ASSERT: a failed query adds a failure and yields no rows. contar
        // turns those no rows into -1.
        EXPECT_TRUE(con.ExeSQLProvider(sql, ds)) << con.Msg.toStdString() << " " << sql.toStdString();
        QList<QStringList> r;
        for (int i = 0; i < ds.RecordCount(); ++i) {
            QStringList linha;
            for (int c = 0; c < ds.FieldCount(); ++c) {
                const QVariant v = ds.ValorEm(i, c);
                // Writing null as "<null>" keeps a null column apart from an empty text when rows
                // are compared.
                linha << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            r << linha;
        }
        return r;
    }
    int contar(const QString &sqlWhere)
    {
        const auto r = consulta(QStringLiteral("select count(*) from ") + sqlWhere);
        // count(*) always gives one row of one column. -1 appears only when the query itself
        // failed, and no count can equal it.
        return r.isEmpty() ? -1 : r.first().first().toInt();
    }

    // achado stays false when the pair is not in the dataset. The other fields then keep their
    // defaults and mean nothing.
    struct Par {
        bool achado = false;
        QString cstCofins;
        int ocorrencia = 0;
        double valor = 0;
        bool erro = false;
        QString erroMsg;
    };
    // Any tipo other than "pis" reads the ICMS pairs. The code column is cst_pis or cst_icms to
    // match the dataset.
    Par par(const QString &tipo, const QString &ncm, const QString &cst)
    {
        Par p;
        auto ds = tipo == QLatin1String("pis") ? analise.NcmPis() : analise.NcmIcms();
        const QString campo =
            tipo == QLatin1String("pis") ? QStringLiteral("cst_pis") : QStringLiteral("cst_icms");
        for (int i = 0; i < ds->RecordCount(); ++i) {
            // FieldByName reads the record under the cursor, so the cursor is moved to each row
            // before its fields are read.
            ds->MoveTo(i);
            if (ds->FieldByName(QStringLiteral("ncm")).AsString() != ncm ||
                ds->FieldByName(campo).AsString() != cst)
                continue;
            // A pair should be a single row. If it appears twice, the failure names it and the
            // later row's values win.
            EXPECT_FALSE(p.achado) << "pair twice: " << ncm.toStdString() << "/" << cst.toStdString();
            p.achado = true;
            p.ocorrencia = int(ds->FieldByName(QStringLiteral("ocorrencia")).AsInteger());
            p.valor = ds->FieldByName(QStringLiteral("valor")).AsFloat();
            // Only the PIS dataset has cst_cofins, erro and erro_msg. For ICMS pairs these fields
            // stay empty or false.
            if (tipo == QLatin1String("pis")) {
                p.cstCofins = ds->FieldByName(QStringLiteral("cst_cofins")).AsString();
                p.erro = ds->FieldByName(QStringLiteral("erro")).AsBoolean();
                p.erroMsg = ds->FieldByName(QStringLiteral("erro_msg")).AsString();
            }
        }
        return p;
    }

    // The members are destroyed in reverse order, so the analysis object goes before the temporary
    // root is removed. TearDown has already restored the working directory by then.
    QTemporaryDir m_raiz;
    QString m_cwdAnterior;
    QString pasta;
    TAnalise analise;
    TTotaisAnalise totais;
};

// ---- the folder of four kinds of file ------------------------------------------------------------

TEST_F(Analise, QuatroArquivosAutorizadaCanceladaInutilizacaoEvento)
{
    // One authorised note, one cancelled note, one voiding answer and one cancellation event. Each
    // kind lands in its own counter, and only the authorised note is analysed.
    for (const char *n : {"nfe_crt3.xml", "nfe_cancelada.xml", "inutilizacao.xml", "evento_cancelamento.xml"})
        copiar(QString::fromLatin1(n));
    rodar();
    EXPECT_EQ(totais.arquivos, 4);
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(totais.canceladas, 1);
    EXPECT_EQ(totais.inutilizadas, 1);
    EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("7418.31"));
    EXPECT_EQ(totais.valorDesc, TDecimal4::DeTexto("0.10"));
    EXPECT_EQ(totais.valorBC, TDecimal4::DeTexto("7418.31"));
    // The net value is the total minus the discount: 7418.31 - 0.10 = 7418.21.
    EXPECT_EQ(totais.ValorLiquido(), TDecimal4::DeTexto("7418.21"));

    // Ordering by cstat puts the rows as 100 (authorised), 101 (cancelled), 102 (voided range).
    const auto notas =
        consulta(QStringLiteral("select numero, cstat, cstat_desc, bc_icms, tot_prod, emitente, modelo, "
                                "serie, data_emi from notas order by cstat"));
    ASSERT_EQ(notas.size(), 3);
    EXPECT_EQ(notas[0], (QStringList{"1234", "100", "Autorizada", "7418.31", "7418.31",
                                     "EMPRESA EXEMPLO LTDA", "55", "1", "10/05/2024"}));
    EXPECT_EQ(notas[1].mid(0, 3), (QStringList{"1300", "101", "Cancelada"}));
    // The voided range is stored as "10 a 15" in numero, with its amounts and issuer null but its
    // model, series and date filled.
    EXPECT_EQ(notas[2], (QStringList{"10 a 15", "102", "Inutilização", "<null>", "<null>", "<null>", "55",
                                     "1", "11/05/2024"}));

    // only the authorised note's items, in the store's value forms
    const auto itens = consulta(QStringLiteral("select codigo, quantidade, valorunit, icmsaliq, credicms || "
                                               "'', cst, cstpis, anp, desconto, typeof(totalprod) "
                                               "from itens_notas order by codigo"));
    ASSERT_EQ(itens.size(), 3);
    // Stored forms: whole quantities and prices read back without decimals, the ICMS credit as a
    // text with a comma and "%", and typeof(totalprod) is "integer" for a whole amount but "real"
    // for 20.25.
    EXPECT_EQ(itens[0], (QStringList{"A001", "3", "1", "18", "33,33%", "10", "01", "0", "0.1", "integer"}));
    EXPECT_EQ(itens[1], (QStringList{"B002", "2", "10.1235", "12", "9%", "10", "01", "0", "0", "real"}));
    EXPECT_EQ(itens[2].mid(0, 8),
              (QStringList{"C003", "1234.5678", "5.99", "12", "0%", "00", "04", "820101034"}));

    // The authorised note's three items fall into three distinct pairs on each side.
    EXPECT_EQ(analise.NcmPis()->RecordCount(), 3);
    EXPECT_EQ(analise.NcmIcms()->RecordCount(), 3);
    // The diesel item's NCM with PIS code 04 is flagged, and its message is the one for a
    // monofásico code used with a taxed NCM.
    const Par diesel = par(QStringLiteral("pis"), QStringLiteral("27101921"), QStringLiteral("04"));
    EXPECT_TRUE(diesel.achado);
    EXPECT_EQ(diesel.cstCofins, QStringLiteral("04"));
    EXPECT_TRUE(diesel.erro);
    EXPECT_EQ(diesel.erroMsg, kErroMonofasico);
    EXPECT_DOUBLE_EQ(par(QStringLiteral("icms"), QStringLiteral("04029900"), QStringLiteral("10")).valor,
                     2.9);
    // Six notas_tipo rows: one per note and pair, three PIS and three ICMS, all from the one
    // analysed note.
    EXPECT_EQ(contar(QStringLiteral("notas_tipo")), 6);
    // The event, the cancelled note and the voided range are all accounted for without any file
    // being listed as unreadable.
    EXPECT_TRUE(analise.Ilegiveis().isEmpty());
}

// ---- occurrence rule ---------------------------------------------------------------------------------

struct ParEsperado {
    // One expected pair: which dataset, its NCM and code, the notes counted, the summed value and
    // the notas_tipo rows for it.
    const char *tipo, *ncm, *cst;
    int ocorrencia;
    double valor;
    // The count of notas_tipo rows for the pair, checked with a query of its own apart from the
    // dataset's occurrence.
    int linhasNotasTipo;
    const char *erroMsg; // PIS pairs only; "" for none
};

// One folder state per case. The folder is emptied before each case, so a case sees only its own
// files.
struct CasoOcorrencia {
    const char *nome;
    std::vector<std::pair<const char *, const char *>> arquivos; // fixture, name in the folder
    int analisadas;
    std::vector<ParEsperado> pares;
};

TEST_F(Analise, RegraDeOcorrencia)
{
    const QString m1 = kErroTributado, m2 = kErroMonofasico;
    const std::string e1 = m1.toStdString(), e2 = m2.toStdString();
    // Traced values: note A's two items share a pair (one note, 14.0). Adding note B adds 3.0 to
    // that pair and a second note (2, 17.0). A copy of A changes nothing, since the note is
    // counted once. An empty ICMS situation is stored as an empty code.
    const std::vector<CasoOcorrencia> casos = {
        {"dois itens de uma nota no mesmo par",
         {{"oc1_nota_a.xml", ""}},
         1,
         {{"pis", "11111111", "01", 1, 14.0, 1, ""}, {"icms", "11111111", "00", 1, 14.0, 1, nullptr}}},
        {"segundo item de outra nota conta a nota no par",
         {{"oc1_nota_a.xml", ""}, {"oc2_nota_b.xml", ""}},
         2,
         {{"pis", "11111111", "01", 2, 17.0, 2, ""},
          {"pis", "22222222", "01", 1, 7.0, 1, ""},
          {"icms", "11111111", "00", 2, 17.0, 2, nullptr}}},
        {"a mesma nota em dois arquivos",
         {{"oc1_nota_a.xml", ""}, {"oc1_nota_a.xml", "oc3_copia.xml"}},
         1,
         {{"pis", "11111111", "01", 1, 14.0, 1, ""}}},
        {"situacao de ICMS vazia",
         {{"oc1_nota_a.xml", ""}, {"icms_vazio.xml", "z_icms_vazio.xml"}},
         2,
         {{"icms", "11111111", "00", 2, 16.0, 2, nullptr},
          {"icms", "33333333", "", 1, 4.0, 1, nullptr},
          {"pis", "11111111", "01", 2, 16.0, 2, ""}}},
        {"regras de monofasico",
         {{"monofasico.xml", ""}},
         1,
         {{"pis", "40111000", "01", 1, 1.0, 1, e1.c_str()},
          {"pis", "40112000", "04", 1, 1.0, 1, ""},
          {"pis", "84248111", "01", 1, 1.0, 1, e1.c_str()},
          {"pis", "84241000", "04", 1, 1.0, 1, e2.c_str()},
          {"pis", "30029010", "01", 1, 1.0, 1, ""},
          {"pis", "30029011", "04", 1, 1.0, 1, e2.c_str()},
          {"pis", "30029020", "01", 1, 1.0, 1, e1.c_str()},
          {"pis", "30029099", "06", 1, 1.0, 1, ""}}},
    };
    // Each case runs the analysis again on the emptied folder, so every figure comes from that
    // case's files alone.
    for (const CasoOcorrencia &caso : casos) {
        SCOPED_TRACE(caso.nome);
        QDir(pasta).removeRecursively();
        QDir().mkpath(pasta);
        for (const auto &[origem, destino] : caso.arquivos)
            copiar(QString::fromLatin1(origem), QString::fromLatin1(destino));
        rodar();
        EXPECT_EQ(totais.analisadas, caso.analisadas);
        // arquivos counts every file listed, a repeated note included, while analisadas counts
        // distinct notes.
        EXPECT_EQ(totais.arquivos, int(caso.arquivos.size()));
        for (const ParEsperado &e : caso.pares) {
            SCOPED_TRACE(std::string(e.tipo) + " " + e.ncm + "/" + e.cst);
            const Par p =
                par(QString::fromLatin1(e.tipo), QString::fromLatin1(e.ncm), QString::fromLatin1(e.cst));
            ASSERT_TRUE(p.achado);
            EXPECT_EQ(p.ocorrencia, e.ocorrencia);
            EXPECT_DOUBLE_EQ(p.valor, e.valor);
            EXPECT_EQ(contar(QStringLiteral("notas_tipo where tipo = '%1' and ncm = '%2' and cst = '%3'")
                                 .arg(QString::fromLatin1(e.tipo), QString::fromLatin1(e.ncm),
                                      QString::fromLatin1(e.cst))),
                      e.linhasNotasTipo);
            // A null erroMsg skips the message check, which is how ICMS pairs are written. An
            // empty text demands no message and erro false.
            if (e.erroMsg) {
                EXPECT_EQ(p.erroMsg, QString::fromUtf8(e.erroMsg));
                // erro must be true exactly when a message is expected, so a pair flagged with an
                // empty message also fails.
                EXPECT_EQ(p.erro, *e.erroMsg != '\0');
            }
        }
    }
}

// ---- a pair's count: the notes that hold it in any item -------------------------------------------

// Note C holds the pair 11111111/01 only in its second and third items; note B in its second. The
// count of each pair, its notas_tipo rows and the notes its drill-down lists are worked out here
// from the files themselves: every note that holds the pair in any item, once.
TEST_F(Analise, ContagemDoParPorNotaEmQualquerItem)
{
    // Five notes whose pairs are worked out below from the files rather than written by hand.
    for (const char *n :
         {"oc1_nota_a.xml", "oc2_nota_b.xml", "oc4_nota_c.xml", "nfe_crt3.xml", "monofasico.xml"})
        copiar(QString::fromLatin1(n));
    rodar();
    ASSERT_EQ(totais.analisadas, 5);

    // (kind, NCM, code) -> the files holding it
    std::map<std::tuple<QString, QString, QString>, QSet<QString>> esperado;
    // The expected pairs are built from each listed file's first document with the same helpers
    // the analysis uses for the codes. The QSet keeps a file once however many of its items hold
    // the pair.
    for (const QString &caminho : analise.Arquivos()) {
        const TNFeLeitura l = CarregarNFe(caminho, TNFeConteudo::Campos);
        ASSERT_FALSE(l.documentos.isEmpty()) << caminho.toStdString();
        const TNFeDocumento &d = l.documentos.first();
        for (const TNFeItem &item : d.itens) {
            const QString ncm = d.Texto(item.utf8.NCM);
            esperado[{QStringLiteral("pis"), ncm, TextoCodigo(item.cstPIS)}].insert(caminho);
            esperado[{QStringLiteral("icms"), ncm, SituacaoIcms(d.emitente.CRT, item)}].insert(caminho);
        }
    }
    // A sanity check on the expectation itself: notes A, B and C all hold 11111111/01, C in two
    // items yet counted once.
    ASSERT_EQ((esperado[{QStringLiteral("pis"), QStringLiteral("11111111"), QStringLiteral("01")}].size()),
              3);

    // The drill-down reads the store through TArmazemAnalise, apart from the run's datasets, so
    // both views of a pair are checked.
    TArmazemAnalise armazem;
    int pares = 0;
    for (const auto &[chave, arquivos] : esperado) {
        const auto &[tipo, ncm, cst] = chave;
        SCOPED_TRACE((tipo + QLatin1Char(' ') + ncm + QLatin1Char('/') + cst).toStdString());
        const Par p = par(tipo, ncm, cst);
        ASSERT_TRUE(p.achado);
        // The occurrence must equal the number of distinct files holding the pair, not the number
        // of items.
        EXPECT_EQ(p.ocorrencia, arquivos.size());
        // one row per note and pair, and the drill-down lists every note
        TDataSet notas;
        ASSERT_TRUE(armazem.NotasDoPar(notas, tipo, ncm, cst)) << armazem.Msg().toStdString();
        QStringList listadas;
        for (int i = 0; i < notas.RecordCount(); ++i)
            listadas << notas.ValorEm(i, notas.FieldIndex(QStringLiteral("caminho"))).toString();
        // Both lists are sorted because the drill-down's row order is not what is being checked.
        listadas.sort();
        QStringList esperadas(arquivos.cbegin(), arquivos.cend());
        esperadas.sort();
        EXPECT_EQ(listadas, esperadas);
        ++pares;
    }
    // Every expected pair was found above. Equal totals then mean the datasets hold no pair beyond
    // them.
    EXPECT_EQ(analise.NcmPis()->RecordCount() + analise.NcmIcms()->RecordCount(), pares);
    int soma = 0;
    for (const auto &[chave, arquivos] : esperado)
        soma += int(arquivos.size());
    // notas_tipo holds one row per note and pair, so its size is the sum of the file counts over
    // all pairs.
    EXPECT_EQ(contar(QStringLiteral("notas_tipo")), soma);
    // value sums stay sums of the items: 10 + 4 (A), 3 (B), 1 + 1 (C)
    EXPECT_DOUBLE_EQ(par(QStringLiteral("pis"), QStringLiteral("11111111"), QStringLiteral("01")).valor,
                     19.0);
}

TEST_F(Analise, NotaRepetidaContadaUmaVez)
{
    // The same file under a second name that sorts later: the later copy is listed as repeating
    // the first.
    copiar(QStringLiteral("oc1_nota_a.xml"));
    copiar(QStringLiteral("oc1_nota_a.xml"), QStringLiteral("oc3_copia.xml"));
    rodar();
    EXPECT_EQ(totais.arquivos, 2);
    EXPECT_EQ(totais.analisadas, 1);
    // The note's value (15) counts once, and only its two items are stored.
    EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("15"));
    EXPECT_EQ(contar(QStringLiteral("notas")), 1);
    EXPECT_EQ(contar(QStringLiteral("itens_notas")), 2);
    const auto dup = analise.Duplicadas();
    ASSERT_EQ(dup.size(), 1);
    EXPECT_TRUE(dup[0].arquivo.endsWith(QStringLiteral("oc3_copia.xml")));
    EXPECT_TRUE(dup[0].repete.endsWith(QStringLiteral("oc1_nota_a.xml")));
}

// ---- statuses, client filter, listing --------------------------------------------------------------

TEST_F(Analise, AutorizadaForaDoPrazoAnalisadaSemItens)
{
    // A note authorised late (150) counts in the totals and in its pairs. It leaves no item rows,
    // but it does leave its two notas_tipo rows, one PIS and one ICMS.
    copiar(QStringLiteral("nfe_150.xml"));
    rodar();
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("20"));
    EXPECT_EQ(par(QStringLiteral("pis"), QStringLiteral("55555555"), QStringLiteral("01")).ocorrencia, 1);
    const auto notas = consulta(QStringLiteral("select cstat, cstat_desc from notas"));
    ASSERT_EQ(notas.size(), 1);
    EXPECT_EQ(notas[0], (QStringList{"150", "Aut. fora do prazo"}));
    EXPECT_EQ(contar(QStringLiteral("itens_notas")), 0);
    EXPECT_EQ(contar(QStringLiteral("notas_tipo")), 2);
}

TEST_F(Analise, FiltroDeClienteNaoAfetaCanceladasNemInutilizadas)
{
    copiar(QStringLiteral("oc1_nota_a.xml"));
    copiar(QStringLiteral("outro_cliente.xml"));
    copiar(QStringLiteral("nfe_cancelada.xml"));
    copiar(QStringLiteral("inutilizacao.xml"));
    analise.DefinirCnpjCliente(QStringLiteral("11222333000181")); // recipient of oc1
    rodar();
    EXPECT_EQ(totais.arquivos, 4);
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(totais.canceladas, 1);
    EXPECT_EQ(totais.inutilizadas, 1);
    // The total of 15 is oc1's alone. The other client's note adds nothing.
    EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("15"));
    // Three notes are stored: oc1, the cancelled note and the voided range. The client filter
    // leaves out only the other client's note.
    EXPECT_EQ(contar(QStringLiteral("notas")), 3);
    EXPECT_EQ(contar(QStringLiteral("notas where numero = '506'")), 0);
    // The other client's pair never reaches the datasets.
    EXPECT_FALSE(par(QStringLiteral("pis"), QStringLiteral("66666666"), QStringLiteral("01")).achado);
}

// ---- cancellation events met beside the notes --------------------------------------------------------

const QByteArray kChaveCrt3 = "35240512345678000195550010000012341000086380";

// A missing fixture adds a failure and returns empty bytes. The test goes on, and fails later
// where the content is needed.
QByteArray lerFixture(const QString &nome)
{
    QFile f(fixture(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome.toStdString();
    return f.readAll();
}

// A cancellation event file for a key, answered with cStat (the fixture's event, re-keyed).
QByteArray eventoCancelamento(const QByteArray &chave, int cStat, int tpEvento = 110111)
{
    // The event is re-keyed by replacing the fixture's own key text, and its answer by replacing
    // the cStat element.
    QByteArray x = lerFixture(QStringLiteral("evento_cancelamento.xml"));
    x.replace("35240512345678000195550010000013001000091004", chave);
    x.replace("<cStat>135</cStat>", "<cStat>" + QByteArray::number(cStat) + "</cStat>");
    // Every occurrence of the text "110111" is replaced. With the default tpEvento the bytes are
    // unchanged.
    x.replace("110111", QByteArray::number(tpEvento));
    return x;
}

// Parent folders are made first, so a path into a new case or month folder can be written in one
// call.
void gravar(const QString &caminho, const QByteArray &dados)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << caminho.toStdString();
    f.write(dados);
}

// cancela is the expected outcome: the note counts as cancelled and leaves no pairs, items or type
// rows.
struct CasoEvento {
    const char *nome, *arquivoEvento; // the note is nota.xml
    QByteArray chave;
    int cStat, tpEvento;
    bool cancela;
};

TEST_F(Analise, EventoDeCancelamentoNaPasta)
{
    const QByteArray outra = "35240512345678000195550010000099991000000001";
    // The event is placed before the note by name ("0_") and after it ("z_"); both orders must
    // cancel. A 155 answer with event type 110112 cancels too. Another key, or a cStat of 136,
    // leaves the note analysed.
    const std::vector<CasoEvento> casos = {
        {"antes da nota", "0_evento.xml", kChaveCrt3, 135, 110111, true},
        {"depois da nota", "z_evento.xml", kChaveCrt3, 155, 110112, true},
        {"outra chave", "z_evento.xml", outra, 135, 110111, false},
        {"nao homologado", "0_evento.xml", kChaveCrt3, 136, 110111, false},
    };
    for (const CasoEvento &c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case writes into its own subfolder and points the run at it, so files of earlier
        // cases are not listed.
        const QString dir = QDir(pasta).filePath(QString::fromLatin1(c.nome));
        gravar(QDir(dir).filePath(QStringLiteral("nota.xml")), lerFixture(QStringLiteral("nfe_crt3.xml")));
        const QString evento = QDir(dir).filePath(QString::fromLatin1(c.arquivoEvento));
        gravar(evento, eventoCancelamento(c.chave, c.cStat, c.tpEvento));
        analise.Pasta = dir;
        rodar();
        // Both the note and the event file are among the listed files, whether or not the event
        // cancels.
        EXPECT_EQ(totais.arquivos, 2);
        EXPECT_EQ(totais.analisadas, c.cancela ? 0 : 1);
        EXPECT_EQ(totais.canceladas, c.cancela ? 1 : 0);
        EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto(c.cancela ? "0" : "7418.31"));
        EXPECT_EQ(totais.valorBC, TDecimal4::DeTexto(c.cancela ? "0" : "7418.31"));
        EXPECT_EQ(totais.valorDesc, TDecimal4::DeTexto(c.cancela ? "0" : "0.10"));
        EXPECT_EQ(analise.NcmPis()->RecordCount(), c.cancela ? 0 : 3);
        EXPECT_EQ(analise.NcmIcms()->RecordCount(), c.cancela ? 0 : 3);
        EXPECT_EQ(contar(QStringLiteral("itens_notas")), c.cancela ? 0 : 3);
        EXPECT_EQ(contar(QStringLiteral("notas_tipo")), c.cancela ? 0 : 6);
        const auto notas = consulta(QStringLiteral("select numero, cstat from notas"));
        ASSERT_EQ(notas.size(), 1);
        // A cancelled note is kept in notas with the event's cStat as its status; otherwise it is
        // kept with 100.
        EXPECT_EQ(notas[0],
                  (QStringList{"1234", c.cancela ? QString::number(c.cStat) : QStringLiteral("100")}));
        const auto lista = analise.CanceladasPorEvento();
        ASSERT_EQ(lista.size(), c.cancela ? 1 : 0);
        if (c.cancela) {
            // Paths are reported with the platform's native separators, so the expectations are
            // converted the same way.
            EXPECT_EQ(lista[0].arquivo,
                      QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("nota.xml"))));
            EXPECT_EQ(lista[0].evento, QDir::toNativeSeparators(evento));
        }
    }
}

// A forged or misplaced cancellation leaves the note analysed and the event file listed apart,
// before or after its note, in the folder or in the archive's events folder.
struct CasoEventoForjado {
    const char *nome;
    QByteArray de, para; // changed in the event's request and answer ("" with "": the request removed)
};

TEST_F(Analise, EventoForjadoNaoCancela)
{
    // Each case breaks one link between event and note: no request at all, an author that is not
    // the issuer, an environment that does not match, or no protocol number.
    const CasoEventoForjado casos[] = {
        {"resposta sem o pedido", "", ""},
        {"autor que não é o emitente", "<CNPJ>12345678000195</CNPJ>", "<CNPJ>99888777000166</CNPJ>"},
        {"homologação para nota de produção", "<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>"},
        {"sem número de protocolo", "<nProt>135240000055555</nProt>", ""},
    };
    // forjar finds the event's request element. fim points just past "</evento>", since sizeof
    // counts the terminating NUL and one is taken off. An empty de removes the request; otherwise
    // the replacement runs only from the request onward, so any bytes before it are unchanged.
    const auto forjar = [](const CasoEventoForjado &c) {
        QByteArray x = eventoCancelamento(kChaveCrt3, 135);
        const qsizetype inicio = x.indexOf("<evento ");
        const qsizetype fim = x.indexOf("</evento>") + qsizetype(sizeof("</evento>") - 1);
        // indexOf gives -1 when the element is missing, so this check catches a fixture without a
        // request.
        EXPECT_GT(inicio, 0);
        if (c.de.isEmpty()) return x.remove(inicio, fim - inicio);
        EXPECT_TRUE(x.contains(c.de));
        return x.left(inicio) + x.mid(inicio).replace(c.de, c.para);
    };
    int n = 0;
    // Three places, each with the four cases: twelve runs. n gives every run its own root, so no
    // two runs share files.
    for (const char *onde : {"0_evento.xml", "z_evento.xml", "EVENTOS"}) {
        for (const CasoEventoForjado &c : casos) {
            SCOPED_TRACE(std::string(c.nome) + " em " + onde);
            // The folder follows the archive layout <CNPJ>/NFE/<month>, so that the sibling
            // EVENTOS/<month> folder is one the run consults.
            const QString raiz = QDir(pasta).filePath(QStringLiteral("caso%1/12345678000195").arg(n++));
            const QString dir = QDir(raiz).filePath(QStringLiteral("NFE/2024-05"));
            const QString evento = std::string_view(onde) == "EVENTOS"
                                       ? QDir(raiz).filePath(QStringLiteral("EVENTOS/2024-05/evento.xml"))
                                       : QDir(dir).filePath(QString::fromLatin1(onde));
            gravar(QDir(dir).filePath(QStringLiteral("nota.xml")),
                   lerFixture(QStringLiteral("nfe_crt3.xml")));
            gravar(evento, forjar(c));
            analise.Pasta = dir;
            rodar();
            EXPECT_EQ(totais.analisadas, 1);
            EXPECT_EQ(totais.canceladas, 0);
            EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("7418.31"));
            // The note keeps its authorised status 100 in the store whatever the forged event
            // says.
            EXPECT_EQ(consulta(QStringLiteral("select cstat from notas")), (QList<QStringList>{{"100"}}));
            EXPECT_TRUE(analise.CanceladasPorEvento().isEmpty());
            EXPECT_TRUE(analise.Ilegiveis().isEmpty());
            // A file of the folder is listed once among those not analysed; one of the events
            // folder, which is not one of the run's files, with the warnings.
            QStringList listado;
            if (std::string_view(onde) == "EVENTOS") {
                EXPECT_TRUE(analise.NaoAnalisados().isEmpty());
                for (const TArquivoAviso &a : analise.Avisos())
                    listado << a.arquivo + " | " + a.aviso;
            } else {
                EXPECT_TRUE(analise.Avisos().isEmpty());
                for (const TArquivoNaoAnalisado &a : analise.NaoAnalisados())
                    listado << a.arquivo + " | " + a.motivo;
            }
            // Exactly one entry is expected, and it gives the reason "evento não reconhecido" for
            // the event's path.
            EXPECT_EQ(listado, QStringList({QDir::toNativeSeparators(evento) + " | evento não reconhecido"}));
        }
    }
}

TEST_F(Analise, LoteDeNotasListadoAParte)
{
    // Summing only the first note of a batch would be a total that looks right and is not.
    copiar(QStringLiteral("nfe_duas.xml"));
    // The batch file is unreadable as a whole, but the single note beside it is still analysed and
    // summed.
    copiar(QStringLiteral("nfe_crt3.xml"));
    rodar();
    EXPECT_EQ(totais.arquivos, 2);
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(totais.ilegiveis, 1);
    EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("7418.31"));
    const auto ilegiveis = analise.Ilegiveis();
    ASSERT_EQ(ilegiveis.size(), 1);
    // The reason gives the count of notes found and asks for them to be split.
    EXPECT_EQ(QFileInfo(ilegiveis[0].arquivo).fileName(), QStringLiteral("nfe_duas.xml"));
    EXPECT_EQ(ilegiveis[0].motivo,
              QStringLiteral(
                  "o arquivo traz 2 NF-e (um lote); a análise lê uma nota por arquivo: separe as notas"));
}

TEST_F(Analise, NomeDeArquivoQueNaoEUtf8)
{
    // A Latin-1 name ("notaç.xml") from a zip made on Windows is listed with its reason.
    const QByteArray nome = QFile::encodeName(pasta) + "/nota\xE7.xml";
    const QByteArray xml = lerFixture(QStringLiteral("nfe_crt3.xml"));
    std::FILE *f = std::fopen(nome.constData(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(xml.constData(), 1, size_t(xml.size()), f);
    std::fclose(f);
    rodar();
    // The file is still counted among those listed, then set apart as unreadable instead of being
    // skipped in silence.
    EXPECT_EQ(totais.arquivos, 1);
    EXPECT_EQ(totais.ilegiveis, 1);
    const auto ilegiveis = analise.Ilegiveis();
    ASSERT_EQ(ilegiveis.size(), 1);
    EXPECT_EQ(ilegiveis[0].motivo, QStringLiteral("o nome do arquivo não está em UTF-8 (arquivo de um zip do "
                                                  "Windows?); renomeie-o para que seja lido"));
}

// A note cancelled after it was analysed leaves the run as if it had never been analysed, also where
// the next note met its pairs with items that could not count them then.
TEST_F(Analise, CanceladaDepoisDeAnalisadaIgualANuncaAnalisada)
{
    // A second copy of the note under another key is a distinct note, named outra.xml, so it is
    // not taken as a repeat.
    QByteArray copia = lerFixture(QStringLiteral("nfe_crt3.xml"));
    copia.replace(kChaveCrt3, "35240512345678000195550010000012351000086381");
    gravar(QDir(pasta).filePath(QStringLiteral("outra.xml")), copia);
    // Both datasets are flattened to sorted lines of NCM, code, occurrence and value, so pairs can
    // be compared across runs whatever their row order.
    auto pares = [&] {
        QStringList r;
        for (const bool pis : {true, false}) {
            auto ds = pis ? analise.NcmPis() : analise.NcmIcms();
            for (int i = 0; i < ds->RecordCount(); ++i) {
                ds->MoveTo(i);
                r << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(pis)
                         .arg(ds->FieldByName(QStringLiteral("ncm")).AsString(),
                              ds->FieldByName(pis ? QStringLiteral("cst_pis") : QStringLiteral("cst_icms"))
                                  .AsString())
                         .arg(ds->FieldByName(QStringLiteral("ocorrencia")).AsInteger())
                         .arg(ds->FieldByName(QStringLiteral("valor")).AsFloat());
            }
        }
        r.sort();
        return r;
    };
    const QString sqlItens = QStringLiteral("select * from itens_notas order by codigo");
    const QString sqlTipo = QStringLiteral("select * from notas_tipo order by tipo, ncm, cst, caminho");
    // The first run sees only outra.xml. Its figures and rows are the reference.
    rodar();
    const TTotaisAnalise antes = totais;
    const QStringList paresAntes = pares();
    const auto itensAntes = consulta(sqlItens), tipoAntes = consulta(sqlTipo);
    ASSERT_EQ(antes.analisadas, 1);
    ASSERT_EQ(tipoAntes.size(), 6);

    // The original note is added now, with an event after it by name, so it is read and then
    // cancelled within the same run.
    gravar(QDir(pasta).filePath(QStringLiteral("nota.xml")), lerFixture(QStringLiteral("nfe_crt3.xml")));
    gravar(QDir(pasta).filePath(QStringLiteral("z_evento.xml")), eventoCancelamento(kChaveCrt3, 135));
    rodar();
    // Only canceladas moves, by one. Totals, pairs, items and type rows must match a run in which
    // the note was never analysed.
    EXPECT_EQ(totais.analisadas, antes.analisadas);
    EXPECT_EQ(totais.canceladas, antes.canceladas + 1);
    EXPECT_EQ(totais.valorTotal, antes.valorTotal);
    EXPECT_EQ(totais.valorDesc, antes.valorDesc);
    EXPECT_EQ(totais.valorBC, antes.valorBC);
    EXPECT_EQ(pares(), paresAntes);
    EXPECT_EQ(consulta(sqlItens), itensAntes);
    EXPECT_EQ(consulta(sqlTipo), tipoAntes);
    // Ordered by path, nota.xml comes before outra.xml: the cancelled note is stored with 135, the
    // other keeps 100.
    EXPECT_EQ(consulta(QStringLiteral("select cstat from notas order by caminho")),
              (QList<QStringList>{{"135"}, {"100"}})); // nota.xml, outra.xml
}

// The archive's own NF-e folder of a month takes the cancellations from the events folder of the same
// month; a received documents' folder does not.
TEST_F(Analise, EventoDeCancelamentoNaPastaDeEventosDoArquivo)
{
    // The archive layout of one client: its own notes in NFE/<month>, received ones in
    // TERCEIROS/<month>, events in EVENTOS/<month>.
    const QString cliente = QDir(pasta).filePath(QStringLiteral("12345678000195"));
    const QString nfe = QDir(cliente).filePath(QStringLiteral("NFE/2024-05"));
    const QString terceiros = QDir(cliente).filePath(QStringLiteral("TERCEIROS/2024-05"));
    const QString eventos = QDir(cliente).filePath(QStringLiteral("EVENTOS/2024-05"));
    for (const QString &d : {nfe, terceiros})
        gravar(QDir(d).filePath(QStringLiteral("nota.xml")), lerFixture(QStringLiteral("nfe_crt3.xml")));
    // The same month's event cancels the note of NFE/2024-05. The 2024-06 event below must not
    // reach that run.
    gravar(QDir(eventos).filePath(QStringLiteral("evento.xml")), eventoCancelamento(kChaveCrt3, 135));
    // a note kept among the events is not part of the run
    gravar(QDir(eventos).filePath(QStringLiteral("outra.xml")), lerFixture(QStringLiteral("oc1_nota_a.xml")));
    // an event of another month changes nothing
    gravar(QDir(cliente).filePath(QStringLiteral("EVENTOS/2024-06/evento.xml")),
           eventoCancelamento(kChaveCrt3, 155));

    // PastaEventos maps NFE/<month> to EVENTOS/<month> in native separators. It gives an empty
    // text for a TERCEIROS folder and for a folder outside the layout.
    EXPECT_EQ(TAnalise::PastaEventos(nfe), QDir::toNativeSeparators(eventos));
    EXPECT_TRUE(TAnalise::PastaEventos(terceiros).isEmpty());
    EXPECT_TRUE(TAnalise::PastaEventos(pasta).isEmpty());

    analise.Pasta = nfe;
    rodar();
    // The files of the events folder are read but not listed, so only the NFE note counts as a
    // file.
    EXPECT_EQ(totais.arquivos, 1);
    EXPECT_EQ(totais.analisadas, 0);
    EXPECT_EQ(totais.canceladas, 1);
    // Nothing is summed: the total equals a default-constructed TDecimal4.
    EXPECT_EQ(totais.valorTotal, TDecimal4());
    EXPECT_EQ(analise.NcmPis()->RecordCount(), 0);
    EXPECT_EQ(consulta(QStringLiteral("select cstat from notas")), (QList<QStringList>{{"135"}}));
    ASSERT_EQ(analise.CanceladasPorEvento().size(), 1);
    EXPECT_EQ(analise.CanceladasPorEvento()[0].evento,
              QDir::toNativeSeparators(QDir(eventos).filePath(QStringLiteral("evento.xml"))));

    // The same note in the received documents' folder stays analysed, since that folder takes no
    // events.
    analise.Pasta = terceiros;
    rodar();
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(totais.canceladas, 0);
    EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("7418.31"));
    EXPECT_TRUE(analise.CanceladasPorEvento().isEmpty());
}

TEST_F(Analise, SoArquivosXmlDaPropriaPasta)
{
    // Only the folder's own files ending in .xml are listed, and the ending is matched regardless
    // of case (NOTA_A.XML is taken). A file in a subfolder and a .txt file are not listed.
    copiar(QStringLiteral("oc1_nota_a.xml"), QStringLiteral("NOTA_A.XML"));
    copiar(QStringLiteral("oc2_nota_b.xml"), QStringLiteral("sub/oc2_nota_b.xml"));
    copiar(QStringLiteral("apostrofo.xml"), QStringLiteral("apostrofo.txt"));
    rodar();
    EXPECT_EQ(totais.arquivos, 1);
    EXPECT_EQ(totais.analisadas, 1);
    ASSERT_EQ(analise.Arquivos().size(), 1);
    EXPECT_TRUE(analise.Arquivos().first().endsWith(QStringLiteral("NOTA_A.XML")));
}

TEST_F(Analise, PastaInexistente)
{
    // A folder that does not exist fails the run with its message before the store file is made in
    // the working directory.
    analise.Pasta = QDir(pasta).filePath(QStringLiteral("nao_existe"));
    EXPECT_FALSE(analise.Executar());
    EXPECT_EQ(analise.Erro(), QStringLiteral("Diretório inválido ou não encontrado."));
    EXPECT_FALSE(QFile::exists(QStringLiteral("dados.db")));
}

TEST_F(Analise, ArquivoQuebradoNoMeioNaoInterrompe)
{
    copiar(QStringLiteral("oc1_nota_a.xml"));
    // The broken file sorts between the two good ones. The run reads on past it, and both notes
    // are stored.
    copiar(QStringLiteral("quebrado.xml"), QStringLiteral("oc15_quebrado.xml"));
    copiar(QStringLiteral("oc2_nota_b.xml"));
    rodar();
    EXPECT_EQ(totais.arquivos, 3);
    EXPECT_EQ(totais.analisadas, 2);
    const auto ileg = analise.Ilegiveis();
    ASSERT_EQ(ileg.size(), 1);
    EXPECT_TRUE(ileg[0].arquivo.endsWith(QStringLiteral("oc15_quebrado.xml")));
    EXPECT_FALSE(ileg[0].motivo.isEmpty());
    EXPECT_EQ(contar(QStringLiteral("notas")), 2);
}

TEST_F(Analise, FifoEArquivoGrandePuladosEListados)
{
    // A FIFO named as an XML hung the reading; a huge file was read whole. Both are skipped now,
    // each listed with its reason, and the run goes on.
    copiar(QStringLiteral("oc1_nota_a.xml"));
    // CriarFifo returns the path made, or an empty text when it could not make one.
    ASSERT_FALSE(CriarFifo(QDir(pasta).filePath(QStringLiteral("oc2_fila.xml"))).isEmpty());
    QFile grande(QDir(pasta).filePath(QStringLiteral("oc3_grande.xml")));
    // resize gives a file one byte over kTamanhoMaximoNFe without writing its contents.
    ASSERT_TRUE(grande.open(QIODevice::WriteOnly) && grande.resize(kTamanhoMaximoNFe + 1));
    grande.close();
    rodar();
    EXPECT_EQ(totais.arquivos, 3);
    EXPECT_EQ(totais.analisadas, 1);
    const auto ileg = analise.Ilegiveis();
    // Reasons come in name order: the FIFO (oc2) before the large file (oc3).
    ASSERT_EQ(ileg.size(), 2);
    EXPECT_TRUE(ileg[0].arquivo.endsWith(QStringLiteral("oc2_fila.xml")));
    EXPECT_TRUE(ileg[0].motivo.contains(QStringLiteral("não é um arquivo comum")))
        << ileg[0].motivo.toStdString();
    EXPECT_TRUE(ileg[1].arquivo.endsWith(QStringLiteral("oc3_grande.xml")));
    EXPECT_TRUE(ileg[1].motivo.contains(QStringLiteral("acima do limite de 64 MB")))
        << ileg[1].motivo.toStdString();
    EXPECT_EQ(contar(QStringLiteral("notas")), 1);
}

TEST_F(Analise, BaseNovaSoTomaOLugarDaAnteriorQuandoCompleta)
{
    // A leftover of a run killed half-way by a process that no longer runs: the first run in
    // this folder removes it.
    QProcess morto;
    // A process that has already finished gives a pid no process uses now. The leftover file is
    // named with that pid, in the form the run uses for its own temporary store.
    morto.start(QStringLiteral("true"), {});
    ASSERT_TRUE(morto.waitForStarted());
    const QString orfao = QStringLiteral(".dados.db.%1-analise.tmp").arg(morto.processId());
    ASSERT_TRUE(morto.waitForFinished());
    {
        QFile f(orfao);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("metade de uma base");
    }
    copiar(QStringLiteral("oc1_nota_a.xml"), QStringLiteral("n0.xml"));
    // The first run in this folder must remove the leftover of the dead process.
    rodar();
    ASSERT_EQ(contar(QStringLiteral("notas")), 1);
    EXPECT_FALSE(QFile::exists(orfao));
    for (int i = 1; i < 5; ++i)
        copiar(QStringLiteral("oc1_nota_a.xml"), QStringLiteral("n%1.xml").arg(i));
    // The same note five times: one analysed, four repeated; what matters is the file.
    int duranteNaBase = -1;
    QStringList duranteNaPasta;
    // The progress handler is connected directly, so it runs inside the run while the third file
    // is done. It reads the store and lists the working directory at that moment.
    QObject::connect(
        &analise, &TAnalise::progresso, &analise,
        [&](int feitos, int) {
            if (feitos != 3) return;
            duranteNaBase = contar(QStringLiteral("notas"));
            duranteNaPasta = QDir::current().entryList(QDir::Files | QDir::Hidden, QDir::Name);
        },
        Qt::DirectConnection);
    rodar();
    // Half-way, the file still held the previous complete analysis, the new one was elsewhere.
    EXPECT_EQ(duranteNaBase, 1);
    // Half-way, only the store of the previous run and this run's own temporary file, named with
    // this process's pid, are in the folder.
    EXPECT_EQ(duranteNaPasta,
              QStringList({QStringLiteral(".dados.db.%1-analise.tmp").arg(QCoreApplication::applicationPid()),
                           QStringLiteral("dados.db")}));
    // The same note five times still leaves one stored note, and four repeats.
    EXPECT_EQ(contar(QStringLiteral("notas")), 1);
    EXPECT_EQ(analise.Duplicadas().size(), 4);
    // After the run, the temporary file is gone and only dados.db is left.
    EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("dados.db")}));
}

TEST_F(Analise, BaseQueNaoPodeSerUsadaParaAntesDeTudo)
{
    // The store named by the caller (`zuvo analisar --banco`) cannot be used: the run says why and
    // stops before anything changes; a file that is not our store is left exactly as it was.
    copiar(QStringLiteral("oc1_nota_a.xml"));
    const QString raiz = m_raiz.path();
    // A plain text file and another program's SQLite base stand in the way of the store. Their
    // bytes are read before the runs and compared after them.
    QFile texto(QDir(raiz).filePath(QStringLiteral("anotacoes.db")));
    ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
    texto.write("anotações do escritório\n");
    texto.close();
    const QString alheio = QDir(raiz).filePath(QStringLiteral("outro_programa.db"));
    {
        TConexao con;
        con.LerDadosConn(QStringLiteral("SQLite"));
        con.DBName = alheio;
        con.AtualizarParametros();
        ASSERT_TRUE(con.ExeSQLQuery(QStringLiteral("create table clientes (id integer)")));
        ASSERT_TRUE(con.ExeSQLQuery(QStringLiteral("insert into clientes values (7)")));
        con.DesConectar();
    }
    const auto ler = [](const QString &c) {
        QFile f(c);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray antesTexto = ler(texto.fileName()), antesAlheio = ler(alheio);
    // A FIFO, a path in a folder that does not exist, the root folder itself and /dev/full must
    // each be refused as the store.
    const QString fifo = CriarFifo(QDir(raiz).filePath(QStringLiteral("fila.db")));
    ASSERT_FALSE(fifo.isEmpty());
    const QString semPasta = QDir(raiz).filePath(QStringLiteral("nao/ha/dados.db"));
    const struct {
        QString banco, erro;
    } casos[] = {
        {semPasta, QStringLiteral("Base da análise: A pasta de \"%1\" não existe.").arg(semPasta)},
        {raiz, QStringLiteral("Base da análise: \"%1\" já existe e não é um arquivo comum.").arg(raiz)},
        {fifo, QStringLiteral("Base da análise: \"%1\" já existe e não é um arquivo comum.").arg(fifo)},
        {QStringLiteral("/dev/full"),
         QStringLiteral("Base da análise: \"/dev/full\" já existe e não é um arquivo comum.")},
        {texto.fileName(),
         QStringLiteral("O arquivo \"%1\" não é uma base da análise (não é um banco SQLite) e não "
                        "foi alterado; informe outro arquivo para a base.")
             .arg(texto.fileName())},
        {alheio,
         QStringLiteral("O arquivo \"%1\" é um banco SQLite de outro programa (tabela \"clientes\") e não "
                        "foi alterado; informe outro arquivo para a base.")
             .arg(alheio)},
    };
    int iniciadas = 0;
    // iniciada must never fire for a refused store: every refusal happens before the run starts.
    QObject::connect(&analise, &TAnalise::iniciada, [&iniciadas] { ++iniciadas; });
    for (const auto &c : casos) {
        analise.ArquivoBanco = c.banco;
        EXPECT_FALSE(analise.Executar()) << c.banco.toStdString();
        EXPECT_EQ(analise.Erro(), c.erro) << analise.Erro().toStdString();
    }
    EXPECT_EQ(iniciadas, 0);
    EXPECT_EQ(ler(texto.fileName()), antesTexto);
    EXPECT_EQ(ler(alheio), antesAlheio);
    EXPECT_EQ(TipoArquivo(fifo), 'f');
    // The refused path in the missing folder must not create that folder.
    EXPECT_FALSE(QFile::exists(semPasta));

    // An empty file, and then the store of a previous run, are taken.
    QFile vazio(QDir(raiz).filePath(QStringLiteral("vazio.db")));
    ASSERT_TRUE(vazio.open(QIODevice::WriteOnly));
    vazio.close();
    analise.ArquivoBanco = vazio.fileName();
    rodar();
    rodar();
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(iniciadas, 2);
}

TEST_F(Analise, ValorQueNaoConverteTornaOArquivoIlegivel)
{
    QFile f(fixture(QStringLiteral("oc2_nota_b.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml = f.readAll();
    // A vProd that does not convert makes the whole file unreadable rather than being summed as a
    // partial value. The reason names the field.
    xml.replace("<vProd>7.00</vProd>", "<vProd>7,0x</vProd>");
    QFile g(QDir(pasta).filePath(QStringLiteral("ruim.xml")));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(xml);
    g.close();
    copiar(QStringLiteral("oc1_nota_a.xml"));
    rodar();
    EXPECT_EQ(totais.arquivos, 2);
    EXPECT_EQ(totais.analisadas, 1);
    ASSERT_EQ(analise.Ilegiveis().size(), 1);
    EXPECT_TRUE(analise.Ilegiveis()[0].motivo.contains(QStringLiteral("vProd")));
}

// ---- regimes and codes ----------------------------------------------------------------------------

// An individual micro-entrepreneur's note (CRT 4): analysed, summed and stored with its items, the
// ICMS situation code being the CSOSN.
TEST_F(Analise, NotaDeMicroempreendedorAnalisadaComItens)
{
    // A note under CRT 4 is analysed with its items, and the CSOSN is stored in the cst column.
    copiar(QStringLiteral("nfe_crt4.xml"));
    rodar();
    EXPECT_TRUE(analise.Ilegiveis().isEmpty());
    EXPECT_TRUE(analise.Avisos().isEmpty());
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("6"));
    EXPECT_EQ(consulta(QStringLiteral(
                  "select codigo, cst, icmsaliq, credicms || '' from itens_notas order by codigo")),
              (QList<QStringList>{{"M1", "102", "0", "0%"}, {"M2", "500", "0", "0%"}}));
    EXPECT_EQ(par(QStringLiteral("icms"), QStringLiteral("19059090"), QStringLiteral("102")).ocorrencia, 1);
    EXPECT_EQ(par(QStringLiteral("icms"), QStringLiteral("19059090"), QStringLiteral("500")).valor, 4.0);
    // PIS code 49 covers both items: its value 6 equals the note's total, of which 4 is the CSOSN
    // 500 item.
    EXPECT_EQ(par(QStringLiteral("pis"), QStringLiteral("19059090"), QStringLiteral("49")).valor, 6.0);
}

// A code the reader does not know yet never drops the note: it is analysed with the code as
// written, and the file is reported.
TEST_F(Analise, CodigoDesconhecidoNaoTiraANotaDaAnalise)
{
    QFile f(fixture(QStringLiteral("nfe_crt4.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QFile g(QDir(pasta).filePath(QStringLiteral("novo.xml")));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // The note is rewritten with a CRT of 5 and a CSOSN of 104, two codes the expectations below
    // call unknown.
    g.write(f.readAll()
                .replace("<CRT>4</CRT>", "<CRT>5</CRT>")
                .replace("<CSOSN>102</CSOSN>", "<CSOSN>104</CSOSN>"));
    g.close();
    QStringList avisados;
    // arquivoComAviso fires once for the file, naming the same file as the single entry of Avisos,
    // though that entry reports two codes.
    QObject::connect(
        &analise, &TAnalise::arquivoComAviso, &analise,
        [&](const QString &arquivo, const QString &) { avisados << arquivo; }, Qt::DirectConnection);
    rodar();
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(totais.valorTotal, TDecimal4::DeTexto("6"));
    EXPECT_TRUE(analise.Ilegiveis().isEmpty());
    ASSERT_EQ(analise.Avisos().size(), 1);
    EXPECT_EQ(avisados, QStringList{analise.Avisos()[0].arquivo});
    EXPECT_TRUE(analise.Avisos()[0].aviso.contains(QStringLiteral("CRT: código desconhecido \"5\"")));
    EXPECT_TRUE(analise.Avisos()[0].aviso.contains(QStringLiteral("CSOSN: código desconhecido \"104\"")));
    // The unknown CSOSN is used as written, both in its pair and in the item's cst column.
    EXPECT_EQ(par(QStringLiteral("icms"), QStringLiteral("19059090"), QStringLiteral("104")).ocorrencia, 1);
    EXPECT_EQ(contar(QStringLiteral("itens_notas where cst = '104'")), 1);
}

// The counters reach a screen a few times a second however many files go by, and once more with
// the final figures.
TEST_F(Analise, AndamentoEmRitmoHumano)
{
    // Thirty copies of note A and one note B: 31 files, two distinct notes.
    for (int i = 0; i < 30; ++i)
        copiar(QStringLiteral("oc1_nota_a.xml"), QStringLiteral("a%1.xml").arg(i, 2, 10, QLatin1Char('0')));
    copiar(QStringLiteral("oc2_nota_b.xml"), QStringLiteral("z.xml"));
    // An interval of one hour means that only the emissions the run makes regardless of time can
    // reach the handler.
    analise.IntervaloAndamentoMs = 60 * 60 * 1000;
    QList<TTotaisAnalise> vistos;
    QObject::connect(
        &analise, &TAnalise::andamento, &analise, [&](const TTotaisAnalise &t) { vistos << t; },
        Qt::DirectConnection);
    rodar();
    ASSERT_GE(vistos.size(), 2);
    EXPECT_LE(vistos.size(), 3); // after the listing, at the first file at most, and at the end
    // The last emission carries the final figures: all 31 files processed, 2 notes analysed, and
    // the same total as Totais().
    EXPECT_EQ(vistos.last().processados, 31);
    EXPECT_EQ(vistos.last().analisadas, 2);
    EXPECT_EQ(vistos.last().valorTotal, totais.valorTotal);
}

// ---- store queries -------------------------------------------------------------------------------

TEST_F(Analise, EmitenteComApostrofoEBuscaDeNotas)
{
    // The issuer's name holds a quote, and the voided range has no issuer, which the text search
    // relies on.
    copiar(QStringLiteral("apostrofo.xml"));
    copiar(QStringLiteral("nfe_crt3.xml"));
    copiar(QStringLiteral("inutilizacao.xml"));
    rodar();
    TConexao con;
    con.LerDadosConn(QStringLiteral("SQLite"));
    TBaseAnalise base;
    TDataSet ds;
    // buscarNotasSQLite lists every note in the store, the voided range included.
    ASSERT_TRUE(base.buscarNotasSQLite(ds, con));
    EXPECT_EQ(ds.RecordCount(), 3);
    const struct {
        const char *texto;
        QStringList numeros;
    } casos[] = {
        {"", {"1234", "507"}},                          // voided range (no issuer) left out
        {"d'av", {"507"}},                              // issuer prefix, ASCII case ignored, quote kept
        {"1234", {"1234"}},                             // number
        {"12345678000195", {"10 a 15", "1234", "507"}}, // CNPJ equal, the voided range too
        {"x' or '1'='1", {}},                           // a quote in the text is only text
        {"%", {}},                                      // "%" and "_" typed are no wildcards
        {"d_av", {}},
        {"\\", {}},
    };
    // Each filter replaces the dataset's rows, so the same ds serves every case.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        ASSERT_TRUE(base.filtrarNotasSQLite(ds, QString::fromUtf8(c.texto), con)) << con.Msg.toStdString();
        QStringList numeros;
        for (int i = 0; i < ds.RecordCount(); ++i) {
            ds.MoveTo(i);
            numeros << ds.FieldByName(QStringLiteral("numero")).AsString();
        }
        numeros.sort();
        QStringList esperado = c.numeros;
        esperado.sort();
        EXPECT_EQ(numeros, esperado);
    }
    // The name comes back with its quote and its original case, although the search text was lower
    // case.
    ASSERT_TRUE(base.filtrarNotasSQLite(ds, QStringLiteral("d'av"), con));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("emitente")).AsString(), QStringLiteral("D'AVILA COMERCIO LTDA"));

    // The drill-down of a pair lists the note that holds it, with its issuer and number.
    ASSERT_TRUE(base.buscarNotasTipoSQLite(ds, QStringLiteral("pis"), QStringLiteral("77777777"),
                                           QStringLiteral("01"), con));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("emitente")).AsString(), QStringLiteral("D'AVILA COMERCIO LTDA"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("numero")).AsString(), QStringLiteral("507"));
}

TEST_F(Analise, ResumosPorCstCstPisECfop)
{
    // The late note (150) has no item rows, so the summaries come from the other two notes alone.
    // Every column's sums add to the same 7433.31, 7418.31 + 15, as in 7410.06 + 23.25 for cst.
    copiar(QStringLiteral("nfe_crt3.xml"));
    copiar(QStringLiteral("nfe_150.xml"));
    copiar(QStringLiteral("oc1_nota_a.xml"));
    rodar();
    TConexao con;
    con.LerDadosConn(QStringLiteral("SQLite"));
    TBaseAnalise base;
    const struct {
        const char *coluna;
        std::map<QString, double> totalprod;
    } casos[] = {
        {"cst", {{"00", 7410.06}, {"10", 23.25}}},
        {"cstpis", {{"01", 38.25}, {"04", 7395.06}}},
        {"cfop", {{"5102", 15.0}, {"5405", 3.0}, {"6102", 20.25}, {"5656", 7395.06}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.coluna);
        TDataSet ds;
        ASSERT_TRUE(base.buscarResumoSQLite(ds, QString::fromLatin1(c.coluna), con)) << con.Msg.toStdString();
        std::map<QString, double> obtido;
        for (int i = 0; i < ds.RecordCount(); ++i) {
            ds.MoveTo(i);
            obtido[ds.FieldByName(QString::fromLatin1(c.coluna)).AsString()] =
                ds.FieldByName(QStringLiteral("totalprod")).AsFloat();
        }
        ASSERT_EQ(obtido.size(), c.totalprod.size());
        for (const auto &[k, v] : c.totalprod)
            EXPECT_NEAR(obtido[k], v, 1e-9) << k.toStdString();
        // Every summary also carries a substvalor column.
        EXPECT_GE(ds.FieldIndex(QStringLiteral("substvalor")), 0);
    }
    // only the item table's own column names reach the statement
    TDataSet ds;
    // A column text with a statement appended, and a column that belongs to notas, are both
    // refused. The notes stay untouched, as the count after shows.
    EXPECT_FALSE(base.buscarResumoSQLite(ds, QStringLiteral("cfop; delete from notas"), con));
    EXPECT_FALSE(base.buscarResumoSQLite(ds, QStringLiteral("emitente"), con));
    EXPECT_EQ(contar(QStringLiteral("notas")), 3);
    // an empty item table gives an empty summary
    ASSERT_TRUE(con.ExeSQLQuery(QStringLiteral("delete from itens_notas")));
    ASSERT_TRUE(base.buscarResumoSQLite(ds, QStringLiteral("cfop"), con));
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(Analise, TabelasCriadasUmaVezComTiposDeclarados)
{
    TConexao con;
    con.LerDadosConn(QStringLiteral("SQLite"));
    // The first check returns true and the second false, since by then the tables exist. Creating
    // them must leave no connection error log.
    EXPECT_TRUE(TBaseAnalise::verificaTabelasSQLite(con));
    // Tables not there yet are expected: nothing of it reaches the error log.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("logErroConexao.txt")));
    EXPECT_FALSE(TBaseAnalise::verificaTabelasSQLite(con));
    EXPECT_FALSE(TBaseAnalise::verificarItensNotasSQLite(con));
    const auto tipos = consulta(QStringLiteral("select name, type from pragma_table_info('notas')"));
    // notas has 19 columns, read in declared order. The declared types stay as written, such as
    // "currency" and "varchar (20)".
    ASSERT_EQ(tipos.size(), 19);
    EXPECT_EQ(tipos[1], (QStringList{"data_emi", "varchar (100)"}));
    EXPECT_EQ(tipos[4], (QStringList{"bc_icms", "currency"}));
    EXPECT_EQ(tipos[15], (QStringList{"cnpj_emitente", "varchar (20)"}));
    EXPECT_EQ(contar(QStringLiteral("pragma_table_info('notas_tipo')")), 9);
    const auto itens = consulta(QStringLiteral("select name, type from pragma_table_info('itens_notas')"));
    ASSERT_EQ(itens.size(), 25);
    EXPECT_EQ(itens[6], (QStringList{"quantidade", "float"}));
    EXPECT_EQ(itens[24], (QStringList{"anp", "varchar(20)"}));
    // emptying
    ASSERT_TRUE(con.ExeSQLQuery(QStringLiteral("insert into notas(numero) values('1')")));
    TBaseAnalise base;
    EXPECT_TRUE(base.LimparRegistrosSQLite(con));
    EXPECT_EQ(contar(QStringLiteral("notas")), 0);
}

// ---- store rows ------------------------------------------------------------------------------------

// A store file of its own in the working directory, its tables created.
struct BaseDeTeste {
    // Each instance uses its own file in the working directory, apart from dados.db. The result of
    // verificaTabelasSQLite is not checked.
    explicit BaseDeTeste(const QString &arquivo)
    {
        con.LerDadosConn(QStringLiteral("SQLite"));
        con.DBName = QDir::current().filePath(arquivo);
        con.AtualizarParametros();
        TBaseAnalise::verificaTabelasSQLite(con);
    }
    // Rows of a query, each as its one text column.
    QStringList linhas(const QString &sql)
    {
        TDataSet ds;
        EXPECT_TRUE(con.ExeSQLProvider(sql, ds)) << con.Msg.toStdString();
        QStringList r;
        for (int i = 0; i < ds.RecordCount(); ++i)
            r << ds.ValorEm(i, 0).toString();
        return r;
    }
    // Every row of the three tables, each value as its SQL literal and its storage class.
    QStringList despejo()
    {
        QStringList r;
        for (const char *t : {"notas", "notas_tipo", "itens_notas"}) {
            QStringList exprs;
            for (const QString &c :
                 linhas(QStringLiteral("select name from pragma_table_info('%1')").arg(QLatin1String(t))))
                exprs << QStringLiteral("quote(%1) || typeof(%1)").arg(c);
            r << linhas(QStringLiteral("select %1 from %2")
                            .arg(exprs.join(QStringLiteral(" || '|' || ")), QLatin1String(t)));
        }
        return r;
    }
    TConexao con;
};

// One notas_tipo row of a file's rows, with its kind, NCM and code as the run hands them over.
bool inserirNotaTipo(TBaseAnalise &base, TBaseAnalise::TLinhasNota &linhas, const QString &tipo,
                     const QString &ncm, const QString &cst, TConexao &con)
{
    // Each text is stored in the note's buffer through Guardar, which returns its offset. Each
    // length is taken as the distance to the next offset, and the last as the distance to the
    // buffer's end. With offsets 100, 103 and 104 and an end of 106, the lengths are 3, 1 and 2.
    const uint32_t t = linhas.Guardar(tipo), n = linhas.Guardar(ncm), c = linhas.Guardar(cst);
    const auto fim = uint32_t(linhas.bytes.size());
    return base.InserirNotasTipoSQLite(linhas, linhas.Texto(t, n - t), linhas.Texto(n, c - n),
                                       linhas.Texto(c, fim - c), con);
}

// The rows of an authorised note, of a voided range and of a key, stored one statement at a
// time and through a batch, hold the values of the files in the store's forms: amounts as
// numbers (whole ones as integers), codes and texts as texts, a quote kept, columns not written
// null.
TEST_F(Analise, LinhasGravadasComValoresETiposDaBase)
{
    const TNFeLeitura nfe = CarregarNFe(fixture(QStringLiteral("nfe_crt3.xml")), TNFeConteudo::Campos);
    const TNFeLeitura inut = CarregarNFe(fixture(QStringLiteral("inutilizacao.xml")), TNFeConteudo::Campos);
    // The voiding fixture's answer must be 102 for the voided range's row expected below.
    ASSERT_EQ(inut.inutilizacao.resposta.cStat, 102);
    // notas (the note, then the voided range), notas_tipo, itens_notas
    const QStringList esperado = {
        QString::fromUtf8("'55'text|'10/05/2024'text|'1234'text|'1'text|7418.31real|890.38real|15.56real|"
                          "2.8real|0.1real|7418.31real|1.5real|0.75real|0.25real|0.15real|"
                          "'EMPRESA EXEMPLO LTDA'text|'12345678000195'text|'/x/o''nota.xml'text|'100'text|"
                          "'Autorizada'text"),
        QString::fromUtf8(
            "'55'text|'11/05/2024'text|'10 a 15'text|'1'text|NULLnull|NULLnull|NULLnull|NULLnull|"
            "NULLnull|NULLnull|NULLnull|NULLnull|NULLnull|NULLnull|NULLnull|'12345678000195'text|"
            "'/x/inut.xml'text|'102'text|'Inutilização'text"),
        QString::fromUtf8("'pis'text|'1'text|'01'text|'55'text|'1234'text|'1'text|'EMPRESA EXEMPLO LTDA'text|"
                          "'12345678000195'text|'/x/o''nota.xml'text"),
        QString::fromUtf8(
            "'A001'text|'7891234567895'text|'LEITE CONDENSADO 395G'text|'04029900'text|"
            "'5405'text|'CX'text|3.0real|1integer|0.1real|3integer|'0'text|'10'text|'18'text|"
            "3integer|0.54real|5.56real|1integer|'33,33%'text|'5'text|0.15real|0integer|0integer|"
            "0integer|'01'text|'0'text"),
        QString::fromUtf8("'B002'text|'SEM GTIN'text|'PARAFUSO SEXTAVADO M8'text|'73181500'text|'6102'text|"
                          "'PCT'text|2.0real|10.1235real|0integer|20.25real|'1'text|'10'text|'12'text|"
                          "20.25real|2.43real|10integer|1.8real|'9%'text|'0'text|0integer|0.75real|0.25real|"
                          "1.5real|'01'text|'0'text"),
        QString::fromUtf8("'C003'text|'SEM GTIN'text|'OLEO DIESEL S10'text|'27101921'text|'5656'text|'L'text|"
                          "1234.5678real|5.99real|0integer|7395.06real|'0'text|'00'text|'12'text|7395.06real|"
                          "887.41real|0integer|0integer|'0%'text|'0'text|0integer|0integer|0integer|0integer|"
                          "'04'text|'820101034'text"),
    };
    // Writing one statement at a time and writing through a batch must produce identical dumps.
    for (const bool comLote : {false, true}) {
        SCOPED_TRACE(comLote ? "com lote" : "um comando por linha");
        // A separate file for each mode keeps the rows of one from showing up in the other's dump.
        BaseDeTeste b(comLote ? QStringLiteral("lote.db") : QStringLiteral("avulso.db"));
        TBaseAnalise base;
        TLoteSQLite lote(b.con);
        if (comLote) {
            base.Lote = &lote;
            // In batch mode nothing is committed until Concluir, so the dump is taken only after
            // it.
            ASSERT_TRUE(lote.Iniciar());
        }
        TBaseAnalise::TLinhasNota linhas = TBaseAnalise::LinhasNota(nfe, QStringLiteral("/x/o'nota.xml"));
        EXPECT_TRUE(base.InserirNotasSQLite(linhas, b.con));
        // a voided range has no items: false after its row is written
        EXPECT_FALSE(
            base.InserirNotasSQLite(TBaseAnalise::LinhasNota(inut, QStringLiteral("/x/inut.xml")), b.con));
        // The type row uses the NCM "1", so its dump reads 'pis'|'1'|'01' followed by the note's
        // fields.
        EXPECT_TRUE(inserirNotaTipo(base, linhas, QStringLiteral("pis"), QStringLiteral("1"),
                                    QStringLiteral("01"), b.con));
        if (comLote) {
            EXPECT_TRUE(lote.Concluir());
        }
        EXPECT_EQ(b.despejo(), esperado);
    }
}

// Texts beyond ASCII (two-, three- and four-byte UTF-8 forms, a quote) and an empty text are
// stored as their UTF-8 bytes, one statement at a time and through a batch part alike.
TEST_F(Analise, LinhasGravamTextosNaoAsciiEmUtf8)
{
    TNFeLeitura l = CarregarNFe(fixture(QStringLiteral("nfe_crt3.xml")), TNFeConteudo::Campos);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.documentos.first().itens.size(), 3);
    TNFeDocumento &d = l.documentos.first();
    // item texts live in the document's UTF-8 buffer
    auto definir = [&d](TFatiaNFe &f, const QString &texto) {
        const QByteArray b = texto.toUtf8();
        f.ini = uint32_t(d.textos.size());
        f.n = uint32_t(b.size());
        d.textos.append(b.constData(), size_t(b.size()));
    };
    d.emitente.xNome = QStringLiteral("Açúcar & Cia d'Oeste");
    definir(d.itens[0].utf8.xProd, QStringLiteral("Café € ção ") + QString::fromUtf8("\xF0\x9F\x98\x80"));
    definir(d.itens[1].utf8.uCom, QString());
    // bytes that are not UTF-8 are stored as U+FFFD
    definir(d.itens[2].utf8.xProd, QStringLiteral("OLEO"));
    // Two bytes that are not valid UTF-8 are appended right after "OLEO", and the slice is widened
    // by 2 to cover them.
    d.textos.append("\xC3(");
    d.itens[2].utf8.xProd.n += 2;
    const QString caminho = QStringLiteral("/x/São Paulo/nota.xml");
    // Upper-case hex of the UTF-8 bytes, the same form SQLite's hex() returns.
    auto hex = [](const QString &s) { return QString::fromLatin1(s.toUtf8().toHex().toUpper()); };
    // Expected rows: the note's issuer and path, then each item's description with quote(un). The
    // second item's empty unit reads back as '', not null. The last row holds the type row's NCM,
    // code and issuer.
    const QStringList esperado = {
        hex(d.emitente.xNome) + QLatin1Char('|') + hex(caminho),
        hex(d.Texto(d.itens[0].utf8.xProd)) + QStringLiteral("|'") + d.Texto(d.itens[0].utf8.uCom) +
            QLatin1Char('\''),
        hex(d.Texto(d.itens[1].utf8.xProd)) + QStringLiteral("|''"),
        hex(QStringLiteral("OLEO\uFFFD(")) + QStringLiteral("|'") + d.Texto(d.itens[2].utf8.uCom) +
            QLatin1Char('\''),
        hex(QStringLiteral("ção")) + QLatin1Char('|') + hex(QStringLiteral("€")) + QLatin1Char('|') +
            hex(d.emitente.xNome),
    };
    for (const bool comLote : {false, true}) {
        SCOPED_TRACE(comLote ? "com lote" : "um comando por linha");
        BaseDeTeste b(comLote ? QStringLiteral("lote.db") : QStringLiteral("avulso.db"));
        TBaseAnalise base;
        TLoteSQLite lote(b.con);
        if (comLote) {
            base.Lote = &lote;
            // Here the rows go through a part of a transaction (IniciarParte and ConcluirParte)
            // rather than a whole batch.
            ASSERT_TRUE(lote.IniciarParte());
        }
        TBaseAnalise::TLinhasNota linhas = TBaseAnalise::LinhasNota(l, caminho);
        EXPECT_TRUE(base.InserirNotasSQLite(linhas, b.con));
        EXPECT_TRUE(inserirNotaTipo(base, linhas, QStringLiteral("icms"), QStringLiteral("ção"),
                                    QStringLiteral("€"), b.con));
        if (comLote) {
            EXPECT_TRUE(lote.ConcluirParte());
        }
        EXPECT_EQ(b.linhas(QStringLiteral(
                      "select hex(emitente) || '|' || hex(caminho) from notas union all "
                      "select hex(descricao) || '|' || quote(un) from itens_notas union all "
                      "select hex(ncm) || '|' || hex(cst) || '|' || hex(emitente) from notas_tipo")),
                  esperado);
    }
}

// Parts of a long transaction: a dropped part leaves the others; the transaction is committed
// every PartesPorTransacao parts and by Concluir, which drops a part left open.
TEST_F(Analise, PartesDoLoteGuardamAsConcluidas)
{
    // This test uses the default store in the working directory, read back through consulta.
    TConexao con;
    con.LerDadosConn(QStringLiteral("SQLite"));
    TBaseAnalise::verificaTabelasSQLite(con);
    TLoteSQLite lote(con);
    // With two parts per transaction, the second part concluded commits the rows so far.
    lote.PartesPorTransacao = 2;
    // fim > 0 concludes the part, fim < 0 drops it, and 0 leaves it open.
    auto parte = [&](const char *numero, int fim) {
        ASSERT_TRUE(lote.IniciarParte());
        TInsertSQL ins{QStringLiteral(" insert into notas(numero)  values("), {TValorSQL::Texto(numero)}};
        EXPECT_TRUE(lote.Executar(ins));
        if (fim > 0) {
            EXPECT_TRUE(lote.ConcluirParte());
        }
        if (fim < 0) lote.DesfazerParte();
    };
    parte("1", 1);
    EXPECT_TRUE(lote.Ativo());
    // Part 2 is dropped and does not count toward the two. Only after part 3 is concluded does the
    // transaction commit, which is why Ativo turns false there.
    parte("2", -1);
    parte("3", 1);
    EXPECT_FALSE(lote.Ativo()); // two parts: committed
    parte("4", 1);
    parte("5", 0); // left open
    // Concluir commits part 4 and drops part 5, left open, so the store holds 1, 3 and 4.
    EXPECT_TRUE(lote.Concluir());
    EXPECT_EQ(
        consulta(QStringLiteral("select group_concat(numero) from (select numero from notas order by 1)")),
        (QList<QStringList>{{QStringLiteral("1,3,4")}}));
}

// ---- runs of one object --------------------------------------------------------------------------

TEST_F(Analise, NovaExecucaoEsperaAEmCursoENaoTrocaSeusDados)
{
    // Forty copies of A and one B give the first run enough files for the second call to arrive
    // while it is still going.
    for (int i = 0; i < 40; ++i)
        copiar(QStringLiteral("oc1_nota_a.xml"), QStringLiteral("a%1.xml").arg(i, 2, 10, QLatin1Char('0')));
    copiar(QStringLiteral("oc2_nota_b.xml"), QStringLiteral("z.xml"));
    // The flag is set from the first run's thread and read by this one, hence the atomic.
    std::atomic<bool> listados{false};
    std::shared_ptr<TDataSet> daPrimeira;
    // Keeps the dataset the first run started with. The direct connection runs the handler in the
    // emitting thread, before the second run starts.
    QObject::connect(
        &analise, &TAnalise::iniciada, &analise,
        [&] {
            if (!daPrimeira) daPrimeira = analise.NcmPis();
        },
        Qt::DirectConnection);
    QObject::connect(
        &analise, &TAnalise::arquivosListados, &analise, [&] { listados = true; }, Qt::DirectConnection);
    QThread *t = QThread::create([&] { analise.Executar(); });
    t->start();
    // Waits until the first run has listed its files, so the second call surely meets a run in
    // progress.
    while (!listados)
        QThread::msleep(1);
    // a second run started now waits for the first, then works on datasets of its own
    ASSERT_TRUE(analise.Executar());
    t->wait();
    delete t;
    ASSERT_TRUE(daPrimeira);
    // The second run builds new datasets. The one kept from the first must still hold the first
    // run's rows.
    EXPECT_NE(daPrimeira.get(), analise.NcmPis().get());
    for (TDataSet *ds : {daPrimeira.get(), analise.NcmPis().get()}) {
        // Both hold two pairs, with 11111111 first and a value of 17.0: A's 14.0 plus B's 3.0, the
        // 39 repeats of A adding nothing.
        ASSERT_EQ(ds->RecordCount(), 2);
        ds->First();
        EXPECT_EQ(ds->FieldByName(QStringLiteral("ncm")).AsString(), QStringLiteral("11111111"));
        EXPECT_DOUBLE_EQ(ds->FieldByName(QStringLiteral("valor")).AsFloat(), 17.0);
    }
    EXPECT_EQ(analise.Totais().analisadas, 2);
    EXPECT_EQ(analise.Duplicadas().size(), 39);
}

TEST_F(Analise, PararGuardaOsArquivosConcluidos)
{
    copiar(QStringLiteral("oc1_nota_a.xml"));
    copiar(QStringLiteral("oc2_nota_b.xml"));
    copiar(QStringLiteral("apostrofo.xml"), QStringLiteral("p.xml"));
    QObject::connect(
        &analise, &TAnalise::progresso, &analise,
        [&](int feitos, int) {
            // Parar is called when the first file is done. The run stops there and keeps what it
            // finished.
            if (feitos == 1) analise.Parar();
        },
        Qt::DirectConnection);
    rodar();
    EXPECT_TRUE(analise.Interrompida());
    // Only the first file by name, oc1 with its two items, is stored.
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(contar(QStringLiteral("notas")), 1);
    EXPECT_EQ(contar(QStringLiteral("itens_notas")), 2);
}

// ---- every file accounted for ----------------------------------------------------------------------

// A folder of every kind of file: each one is analysed, cancelled, voided, repeated, unreadable or
// listed as not analysed with its reason, so the counts add up to the files listed.
TEST_F(Analise, TodoArquivoForaDaAnaliseListadoComOMotivo)
{
    // The names are prefixed a_ to m_, so name order is the order of the expected list below.
    copiar(QStringLiteral("nfe_crt3.xml"), QStringLiteral("a_nota.xml"));
    copiar(QStringLiteral("nfe_cancelada.xml"), QStringLiteral("b_cancelada.xml"));
    copiar(QStringLiteral("inutilizacao.xml"), QStringLiteral("c_inut.xml"));
    copiar(QStringLiteral("evento_cancelamento.xml"), QStringLiteral("d_evento.xml"));
    copiar(QStringLiteral("sujo_cte.xml"), QStringLiteral("e_cte.xml"));
    copiar(QStringLiteral("quebrado.xml"), QStringLiteral("f_quebrado.xml"));
    copiar(QStringLiteral("nfe_crt3.xml"), QStringLiteral("g_copia.xml"));
    gravar(QDir(pasta).filePath(QStringLiteral("h_nfse.xml")),
           "<?xml version=\"1.0\"?><CompNfse xmlns=\"http://www.abrasf.org.br/nfse.xsd\"><Nfse><InfNfse>"
           "<Numero>1</Numero></InfNfse></Nfse></CompNfse>");
    // A consultation request of the web service, which is no note. It is listed with its root
    // element.
    gravar(QDir(pasta).filePath(QStringLiteral("i_pedido.xml")),
           "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>1</tpAmb>"
           "<xServ>CONSULTAR</xServ><chNFe>" +
               kChaveCrt3 + "</chNFe></consSitNFe>");
    gravar(QDir(pasta).filePath(QStringLiteral("j_evento_rejeitado.xml")),
           eventoCancelamento(kChaveCrt3, 573));
    {
        // the voiding request alone, without its answer
        const QByteArray inut = lerFixture(QStringLiteral("inutilizacao.xml"));
        // Cuts out the voiding request element alone, leaving no answer. The end offset adds the
        // closing tag's length without its NUL.
        const qsizetype ini = inut.indexOf("<inutNFe"), fim = inut.indexOf("</inutNFe>");
        ASSERT_TRUE(ini > 0 && fim > ini);
        gravar(QDir(pasta).filePath(QStringLiteral("k_inut_pedido.xml")),
               inut.mid(ini, fim + qsizetype(sizeof("</inutNFe>")) - 1 - ini));
    }
    copiar(QStringLiteral("outro_cliente.xml"), QStringLiteral("l_outro.xml"));
    gravar(QDir(pasta).filePath(QStringLiteral("m_outro_xml.xml")), "<?xml version=\"1.0\"?><agenda/>");
    // The client's CNPJ makes the note of another client be listed with that reason.
    analise.DefinirCnpjCliente(QStringLiteral("12345678000195"));
    rodar();

    const QList<TArquivoNaoAnalisado> nao = analise.NaoAnalisados();
    EXPECT_EQ(totais.arquivos, 13);
    EXPECT_EQ(totais.analisadas, 1);
    EXPECT_EQ(totais.canceladas, 1);
    EXPECT_EQ(totais.inutilizadas, 1);
    EXPECT_EQ(analise.Duplicadas().size(), 1);
    EXPECT_EQ(analise.Ilegiveis().size(), 1);
    EXPECT_EQ(totais.naoAnalisados, nao.size());
    // Every file is counted exactly once: 1 analysed + 1 cancelled + 1 voided + 1 repeat + 1
    // unreadable + 8 not analysed = 13.
    EXPECT_EQ(totais.arquivos, totais.analisadas + totais.canceladas + totais.inutilizadas +
                                   analise.Duplicadas().size() + analise.Ilegiveis().size() + nao.size());
    const std::vector<std::pair<const char *, const char *>> esperado = {
        {"d_evento.xml", "Evento de cancelamento de NF-e"},
        {"e_cte.xml", "(CT-e)"},
        {"h_nfse.xml", "(NFS-e)"},
        {"i_pedido.xml", "Pedido ou resposta de serviço da SEFAZ (consSitNFe)"},
        {"j_evento_rejeitado.xml", "evento não reconhecido"},
        {"k_inut_pedido.xml", "Pedido de inutilização sem resposta homologada"},
        {"l_outro.xml", "Nota de outro cliente: o CNPJ 12345678000195 não é emitente nem destinatário"},
        {"m_outro_xml.xml", "XML sem NF-e (elemento principal \"agenda\")"},
    };
    ASSERT_EQ(nao.size(), qsizetype(esperado.size()));
    for (size_t i = 0; i < esperado.size(); ++i) {
        SCOPED_TRACE(esperado[i].first);
        EXPECT_EQ(nao[qsizetype(i)].arquivo,
                  QDir::toNativeSeparators(QDir(pasta).filePath(QString::fromLatin1(esperado[i].first))));
        // Only part of each reason is checked, so a reason may carry more detail, such as the root
        // element or the key.
        EXPECT_TRUE(nao[qsizetype(i)].motivo.contains(QString::fromUtf8(esperado[i].second)))
            << nao[qsizetype(i)].motivo.toStdString();
    }
}

// A run stopped half-way lists the files it did not reach.
TEST_F(Analise, AnaliseInterrompidaListaOsArquivosNaoLidos)
{
    // Five copies of one note, with the run stopped when two files are done.
    for (int i = 0; i < 5; ++i)
        copiar(QStringLiteral("oc1_nota_a.xml"), QStringLiteral("n%1.xml").arg(i));
    QObject::connect(
        &analise, &TAnalise::progresso, &analise,
        [this](int feitos, int) {
            if (feitos == 2) analise.Parar();
        },
        Qt::DirectConnection);
    rodar();
    EXPECT_TRUE(analise.Interrompida());
    const QList<TArquivoNaoAnalisado> nao = analise.NaoAnalisados();
    ASSERT_EQ(nao.size(), 3);
    EXPECT_TRUE(nao[0].arquivo.endsWith(QStringLiteral("n2.xml")));
    // Every file not reached is listed with the same reason; the last one is checked.
    EXPECT_EQ(nao[2].motivo, QStringLiteral("Não lido: a análise foi interrompida antes deste arquivo"));
    // The two files done are the note and its repeat, so 5 = 1 + 1 + 3.
    EXPECT_EQ(totais.arquivos, totais.analisadas + int(analise.Duplicadas().size()) + int(nao.size()));
}

} // namespace
