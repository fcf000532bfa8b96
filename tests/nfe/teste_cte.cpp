// CT-e and CT-e OS reader: the fields of each fixture, the ICMS groups, the tomador forms, the
// protocol and the cancellation event appended to the envelope.
#include "uCTe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Builds the path of a fixture under the source tree's tests/nfe/fixtures folder. The name is
// appended as given, with no check that the file exists.
QString Fixture(const QString &nome)
{
    // ZUVO_FONTE_DIR has to expand to a string literal, because it is joined to the folder literal
    // by adjacent-literal concatenation inside QStringLiteral.
    return QStringLiteral(ZUVO_FONTE_DIR "/tests/nfe/fixtures/") + nome;
}

// Reads a whole fixture into memory. A failed open is only an EXPECT, since ASSERT cannot be used
// in a function that returns a value, so the caller goes on with whatever readAll gives.
QByteArray Conteudo(const char *nome)
{
    QFile f(Fixture(QString::fromLatin1(nome)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return f.readAll();
}

// Expected amounts are written without trailing zeros (for example "12" against the fixture's
// 12.00). They match only when compared as parsed TDecimal4 values, not as text.
TDecimal4 D(const char *t)
{
    return TDecimal4::DeTexto(t);
}

// The one CT-e of a text (an empty document when there is not exactly one).
TCTeDocumento Unico(const QByteArray &xml)
{
    // Parses from bytes rather than from a path, so the tests can feed a fixture after editing it
    // in memory.
    const TCTeLeitura l = CarregarCTeTexto(xml);
    EXPECT_TRUE(l.ok) << l.erro.toStdString();
    EXPECT_EQ(l.documentos.size(), 1);
    EXPECT_TRUE(l.avisos.isEmpty()) << l.avisos.join(QLatin1Char('\n')).toStdString();
    // When the count is not exactly one, this returns a default document instead of calling
    // first() on a short list. The later field checks then fail without crashing.
    return l.documentos.size() == 1 ? l.documentos.first() : TCTeDocumento{};
}

} // namespace

TEST(CTeLeitura, CamposDeCadaFixture)
{
    // Each row describes one fixture. Decimal fields are text for D(). cStat 0 stands for a file
    // with no protocol, and grupo is the element name of the ICMS group the reader reported.
    struct Caso {
        const char *arquivo;
        const char *chave;
        const char *versao;
        // mod 57 is the CT-e and 67 the CT-e OS, as the OS() and party checks below rely on.
        int mod, serie, nCT;
        TCTeFormaTomador forma;
        const char *tomadorDoc, *tomadorNome;
        const char *vTPrest, *vRec;
        int componentes;
        const char *grupo, *cst, *vBC, *pICMS, *vICMS;
        int cStat;
        bool cancelado;
        bool qr;
    } casos[] = {
        {"cte_400.xml",
         "35240611222333000181570010000010011100100103",
         "4.00",
         57,
         1,
         1001,
         TCTeFormaTomador::Remetente,
         "12345678000195",
         "INDUSTRIA DE PECAS ALFA LTDA",
         "1530.75",
         "1530.75",
         3,
         "ICMS00",
         "00",
         "1530.75",
         "12",
         "183.69",
         100,
         false,
         true},
        {"cte_300.xml",
         "35190511222333000181570020000020021200200202",
         "3.00",
         57,
         2,
         2002,
         TCTeFormaTomador::Outros,
         "12345678909",
         "JOAO DA SILVA ARMADOR",
         "800",
         "780",
         1,
         "ICMS20",
         "20",
         "640",
         "12",
         "76.8",
         100,
         false,
         false},
        {"cteos_400.xml",
         "35240611222333000181670010000030031300300307",
         "4.00",
         67,
         1,
         3003,
         TCTeFormaTomador::TomadorOS,
         "55666777000115",
         "EVENTOS OMEGA LTDA",
         "2400",
         "2400",
         1,
         "ICMSSN",
         "90",
         "0",
         "0",
         "0",
         100,
         false,
         true},
        {"cte_cancelado.xml",
         "35240611222333000181570010000010021100200202",
         "4.00",
         57,
         1,
         1002,
         TCTeFormaTomador::Destinatario,
         "44555666000106",
         "COMERCIO DELTA LTDA",
         "1530.75",
         "1530.75",
         3,
         "ICMS60",
         "60",
         "1530.75",
         "12",
         "183.69",
         135,
         true,
         true},
        {"cte_sem_protocolo.xml",
         "35240611222333000181570010000010031100300301",
         "4.00",
         57,
         1,
         1003,
         TCTeFormaTomador::Expedidor,
         "22333444000172",
         "ARMAZEM GERAL BETA SA",
         "1530.75",
         "1530.75",
         3,
         "ICMS45",
         "41",
         "0",
         "0",
         "0",
         0,
         false,
         true},
    };
    // Every row shares the emitter, modal and QR checks; only the values in the table change.
    for (const Caso &c : casos) {
        // Labels any failure inside the loop with the fixture's file name.
        SCOPED_TRACE(c.arquivo);
        // Unlike Unico, this goes through the file-reading entry point, so both paths are
        // exercised.
        const TCTeLeitura l = CarregarCTe(Fixture(QString::fromLatin1(c.arquivo)));
        ASSERT_TRUE(l.ok) << l.erro.toStdString();
        ASSERT_EQ(l.documentos.size(), 1);
        EXPECT_TRUE(l.avisos.isEmpty());
        const TCTeDocumento &d = l.documentos.first();
        // For these fixtures the key and its digits-only form are the same 44 characters.
        EXPECT_EQ(d.Chave(), QLatin1String(c.chave));
        EXPECT_EQ(d.ChaveDigitos(), QLatin1String(c.chave));
        EXPECT_EQ(d.versao, QLatin1String(c.versao));
        EXPECT_EQ(d.ide.mod, c.mod);
        EXPECT_EQ(d.OS(), c.mod == 67);
        EXPECT_EQ(d.ide.serie, c.serie);
        EXPECT_EQ(d.ide.nCT, c.nCT);
        EXPECT_EQ(d.ide.modal, QStringLiteral("01"));
        EXPECT_EQ(d.emitente.CNPJCPF, QStringLiteral("11222333000181"));
        EXPECT_EQ(d.emitente.xNome, QStringLiteral("TRANSPORTES RAPIDOS LTDA"));
        EXPECT_EQ(d.emitente.ender.xMun, QStringLiteral("SAO PAULO"));
        // Tomador() follows formaTomador, so the tomador's document and name change with the form:
        // Remetente gives the sender, Outros the separately given party, and TomadorOS the CT-e OS
        // tomador.
        EXPECT_EQ(d.formaTomador, c.forma);
        EXPECT_EQ(d.Tomador().CNPJCPF, QLatin1String(c.tomadorDoc));
        EXPECT_EQ(d.Tomador().xNome, QLatin1String(c.tomadorNome));
        EXPECT_FALSE(d.Tomador().ender.xMun.isEmpty());
        EXPECT_EQ(d.vPrest.vTPrest, D(c.vTPrest));
        EXPECT_EQ(d.vPrest.vRec, D(c.vRec));
        EXPECT_EQ(d.vPrest.Comp.size(), c.componentes);
        EXPECT_EQ(d.imp.grupo, QLatin1String(c.grupo));
        EXPECT_EQ(d.imp.CST, QLatin1String(c.cst));
        EXPECT_EQ(d.imp.vBC, D(c.vBC));
        EXPECT_EQ(d.imp.pICMS, D(c.pICMS));
        EXPECT_EQ(d.imp.vICMS, D(c.vICMS));
        EXPECT_EQ(d.prot.cStat, c.cStat);
        // nProt is empty exactly when there is no protocol (cStat 0, cte_sem_protocolo.xml); every
        // other fixture carries a protocol number.
        EXPECT_EQ(d.prot.nProt.isEmpty(), c.cStat == 0);
        // The cancelled fixture is the only row where both the rule and the presence flag of the
        // cancellation event are true.
        EXPECT_EQ(CTeCancelado(d), c.cancelado);
        EXPECT_EQ(d.cancelamento.presente, c.cancelado);
        // The 3.00 fixture is the only one without a QR text. Where one exists, it must embed the
        // document key.
        EXPECT_EQ(d.supl.qrCodCTe.isEmpty(), !c.qr);
        if (c.qr) {
            EXPECT_TRUE(d.supl.qrCodCTe.contains(QLatin1String(c.chave)));
        }
        // The parties of a CT-e (a CT-e OS has the tomador only).
        EXPECT_EQ(d.rem.presente, c.mod == 57);
        EXPECT_EQ(d.dest.presente, c.mod == 57);
    }
}

// Spot checks of fields the table does not cover, read through the text path of Unico.
TEST(CTeLeitura, DetalhesDoCTe400)
{
    const TCTeDocumento d = Unico(Conteudo("cte_400.xml"));
    EXPECT_EQ(d.ide.CFOP, QStringLiteral("6352"));
    EXPECT_EQ(d.ide.natOp, QStringLiteral("PRESTACAO DE SERVICO DE TRANSPORTE"));
    // Date-times format as dd/MM/yyyy hh:mm:ss.
    EXPECT_EQ(d.ide.dhEmi.Texto(), QStringLiteral("03/06/2024 10:12:45"));
    EXPECT_EQ(d.ide.tpAmb, 1);
    EXPECT_EQ(d.ide.tpCTe, 0);
    EXPECT_EQ(d.ide.tpServ, 0);
    EXPECT_EQ(d.ide.xMunIni + QLatin1Char('/') + d.ide.UFIni, QStringLiteral("SAO PAULO/SP"));
    EXPECT_EQ(d.ide.xMunFim + QLatin1Char('/') + d.ide.UFFim, QStringLiteral("BELO HORIZONTE/MG"));
    EXPECT_EQ(d.emitenteCRT, QStringLiteral("3"));
    EXPECT_EQ(d.rem.email, QStringLiteral("fiscal@alfa.com.br"));
    EXPECT_EQ(d.rem.ender.CEP, QStringLiteral("13010000"));
    EXPECT_EQ(d.exped.xNome, QStringLiteral("ARMAZEM GERAL BETA SA"));
    EXPECT_EQ(d.receb.ender.UF, QStringLiteral("MG"));
    EXPECT_EQ(d.dest.fone, QStringLiteral("3133332222"));
    // ASSERT before indexing Comp[1], so a shorter list stops the test instead of reading out of
    // range.
    ASSERT_EQ(d.vPrest.Comp.size(), 3);
    EXPECT_EQ(d.vPrest.Comp[1].xNome, QStringLiteral("PEDAGIO"));
    EXPECT_EQ(d.vPrest.Comp[1].vComp, D("80.75"));
    EXPECT_EQ(d.carga.vCarga, D("45870.32"));
    EXPECT_EQ(d.carga.proPred, QStringLiteral("PECAS AUTOMOTIVAS"));
    EXPECT_EQ(d.carga.xOutCat, QStringLiteral("CAIXAS"));
    // Same guard for the two quantity entries indexed below.
    ASSERT_EQ(d.carga.infQ.size(), 2);
    EXPECT_EQ(d.carga.infQ[0].tpMed, QStringLiteral("PESO BRUTO"));
    EXPECT_EQ(d.carga.infQ[0].qCarga, D("1250.5"));
    EXPECT_EQ(d.carga.infQ[1].cUnid, QStringLiteral("03"));
    EXPECT_EQ(d.chavesNFe, QStringList{QStringLiteral("35240512345678000195550010000012341000086380")});
    EXPECT_EQ(d.infModal.versaoModal, QStringLiteral("4.00"));
    EXPECT_EQ(d.infModal.RNTRC, QStringLiteral("12345678"));
    EXPECT_EQ(d.xObs, QStringLiteral("ENTREGA AGENDADA COM O DESTINATARIO"));
    EXPECT_EQ(d.prot.nProt, QStringLiteral("135240001234567"));
    // The protocol's key must match the document key taken from the Id.
    EXPECT_EQ(d.prot.chCTe, d.Chave());
    EXPECT_EQ(d.prot.dhRecbto.Texto(), QStringLiteral("03/06/2024 10:15:30"));
    EXPECT_EQ(d.supl.qrCodCTe, QStringLiteral("https://nfe.fazenda.sp.gov.br/CTeConsulta/qrCode?chCTe=") +
                                   d.Chave() + QStringLiteral("&tpAmb=1"));

    // The CT-e OS fixture covers the fields only that model carries: service type 6, service
    // description, passenger count in qCarga, the ICMSSN indicator and TAF.
    const TCTeDocumento os = Unico(Conteudo("cteos_400.xml"));
    EXPECT_EQ(os.ide.tpServ, 6);
    EXPECT_EQ(TextoTipoServico(os.ide.tpServ), QStringLiteral("TRANSPORTE DE PESSOAS"));
    EXPECT_EQ(os.servico.xDescServ, QStringLiteral("FRETAMENTO EVENTUAL SP-RJ"));
    EXPECT_EQ(os.servico.qCarga, D("44"));
    EXPECT_EQ(os.imp.indSN, 1);
    EXPECT_EQ(os.infModal.TAF, QStringLiteral("123456789012"));
    EXPECT_EQ(os.toma.IE, QStringLiteral("224466880011"));
}

// Every ICMS group of the layout, in the CT-e 4.00 fixture in place of its ICMS00.
TEST(CTeLeitura, GruposDeIcms)
{
    // Each case swaps the fixture's ICMS00 group for another group and reads it again.
    const QByteArray base = Conteudo("cte_400.xml");
    const QByteArray original =
        "<ICMS00><CST>00</CST><vBC>1530.75</vBC><pICMS>12.00</pICMS><vICMS>183.69</vICMS></ICMS00>";
    // The group must appear byte for byte; otherwise replace would change nothing and every case
    // would silently re-read ICMS00.
    ASSERT_TRUE(base.contains(original));
    // A "0" field means the group has no such element and the reader must leave zero. Retained-ST
    // values of ICMS60 (vBCSTRet, pICMSSTRet, vICMSSTRet) and the OutraUF-suffixed fields land in
    // the same vBC, pICMS, vICMS and pRedBC as the plain groups.
    struct Caso {
        const char *grupo;
        const char *cst, *pRedBC, *vBC, *pICMS, *vICMS, *vCred;
        int indSN;
    } casos[] = {
        {"<ICMS20><CST>20</CST><pRedBC>10.00</pRedBC><vBC>900.00</vBC><pICMS>7.00</pICMS><vICMS>63.00</vICMS>"
         "</ICMS20>",
         "20", "10", "900", "7", "63", "0", 0},
        {"<ICMS45><CST>40</CST></ICMS45>", "40", "0", "0", "0", "0", "0", 0},
        {"<ICMS60><CST>60</CST><vBCSTRet>500.00</vBCSTRet><vICMSSTRet>60.00</vICMSSTRet>"
         "<pICMSSTRet>12.00</pICMSSTRet><vCred>5.00</vCred></ICMS60>",
         "60", "0", "500", "12", "60", "5", 0},
        {"<ICMS90><CST>90</CST><pRedBC>50.00</pRedBC><vBC>765.38</vBC><pICMS>12.00</pICMS><vICMS>91.85</"
         "vICMS>"
         "<vCred>1.50</vCred></ICMS90>",
         "90", "50", "765.38", "12", "91.85", "1.5", 0},
        {"<ICMSOutraUF><CST>90</CST><pRedBCOutraUF>5.00</pRedBCOutraUF><vBCOutraUF>1454.21</vBCOutraUF>"
         "<pICMSOutraUF>4.00</pICMSOutraUF><vICMSOutraUF>58.17</vICMSOutraUF></ICMSOutraUF>",
         "90", "5", "1454.21", "4", "58.17", "0", 0},
        {"<ICMSSN><CST>90</CST><indSN>1</indSN></ICMSSN>", "90", "0", "0", "0", "0", "0", 1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.grupo);
        QByteArray xml = base;
        // QByteArray::replace swaps every occurrence, and the fixture holds this group once.
        xml.replace(original, c.grupo);
        const TCTeDocumento d = Unico(xml);
        // Takes the element name from the opening tag. For "<ICMS20>..." the '>' is at index 7, so
        // mid(1, 6) gives "ICMS20"; for "<ICMSOutraUF>" it gives "ICMSOutraUF".
        const QByteArray nome = QByteArray(c.grupo).mid(1, QByteArray(c.grupo).indexOf('>') - 1);
        EXPECT_EQ(d.imp.grupo, QString::fromLatin1(nome));
        EXPECT_EQ(d.imp.CST, QLatin1String(c.cst));
        EXPECT_EQ(d.imp.pRedBC, D(c.pRedBC));
        EXPECT_EQ(d.imp.vBC, D(c.vBC));
        EXPECT_EQ(d.imp.pICMS, D(c.pICMS));
        EXPECT_EQ(d.imp.vICMS, D(c.vICMS));
        EXPECT_EQ(d.imp.vCred, D(c.vCred));
        // indSN is 1 only in the ICMSSN case and stays 0 in every other group.
        EXPECT_EQ(d.imp.indSN, c.indSN);
    }
}

// The tomador forms of toma3 (and the older toma03 / toma04 names).
TEST(CTeLeitura, FormasDoTomador)
{
    // Each case replaces the toma3 group with another form. The ASSERT keeps a changed fixture
    // from making the replacement a no-op.
    const QByteArray base = Conteudo("cte_400.xml");
    ASSERT_TRUE(base.contains("<toma3><toma>0</toma></toma3>"));
    // nome is the expected Tomador().xNome; the value 7 maps to Indefinido, with an empty name.
    struct Caso {
        const char *grupo;
        TCTeFormaTomador forma;
        const char *nome;
    } casos[] = {
        {"<toma3><toma>0</toma></toma3>", TCTeFormaTomador::Remetente, "INDUSTRIA DE PECAS ALFA LTDA"},
        {"<toma3><toma>1</toma></toma3>", TCTeFormaTomador::Expedidor, "ARMAZEM GERAL BETA SA"},
        {"<toma3><toma>2</toma></toma3>", TCTeFormaTomador::Recebedor, "CENTRO DE DISTRIBUICAO GAMA"},
        {"<toma3><toma>3</toma></toma3>", TCTeFormaTomador::Destinatario, "COMERCIO DELTA LTDA"},
        {"<toma03><toma>3</toma></toma03>", TCTeFormaTomador::Destinatario, "COMERCIO DELTA LTDA"},
        {"<toma04><toma>4</toma><CNPJ>66777888000190</CNPJ><xNome>PAGADOR "
         "LTDA</xNome><enderToma><xLgr>R</xLgr>"
         "<nro>1</nro><xBairro>B</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF></enderToma>"
         "</toma04>",
         TCTeFormaTomador::Outros, "PAGADOR LTDA"},
        {"<toma3><toma>7</toma></toma3>", TCTeFormaTomador::Indefinido, ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.grupo);
        QByteArray xml = base;
        // The older element names toma03 and toma04 must be read like toma3. The toma04 form
        // carries its own party, so its name comes from the group itself.
        xml.replace("<toma3><toma>0</toma></toma3>", c.grupo);
        const TCTeDocumento d = Unico(xml);
        EXPECT_EQ(d.formaTomador, c.forma);
        EXPECT_EQ(d.Tomador().xNome, QString::fromUtf8(c.nome));
    }
    // The form's display text is upper case and keeps the accent.
    EXPECT_EQ(TextoFormaTomador(TCTeFormaTomador::Destinatario), QStringLiteral("DESTINATÁRIO"));
    EXPECT_EQ(TextoFormaTomador(TCTeFormaTomador::Outros), QStringLiteral("OUTROS"));
}

// The cancellation: the protocol's own cStat, or an event appended to the envelope that the NF-e
// rule recognises (homologated, with its protocol, asked by the key's issuer, same key and
// environment).
TEST(CTeLeitura, Cancelamento)
{
    // The fixture holds an authorised CT-e whose envelope also carries a homologated cancellation
    // event.
    const QByteArray cancelado = Conteudo("cte_cancelado.xml");
    {
        // Here prot reports status 135 with the event's reason and receipt time. The
        // authorisation's 100 is kept in cancelamento.cStatProtocolo, and nProt is the event's
        // protocol number.
        const TCTeDocumento d = Unico(cancelado);
        EXPECT_TRUE(CTeCancelado(d));
        EXPECT_EQ(d.prot.cStat, 135);
        EXPECT_EQ(d.cancelamento.cStatProtocolo, 100);
        EXPECT_EQ(d.cancelamento.nProt, QStringLiteral("135240009876543"));
        EXPECT_EQ(d.prot.xMotivo, QStringLiteral("Evento registrado e vinculado ao CT-e"));
        EXPECT_EQ(d.prot.dhRecbto.Texto(), QStringLiteral("03/06/2024 15:00:07"));
    }
    // Each case edits one detail of the event and states whether the document still counts as
    // cancelled. The de strings carry neighbouring tags so that only the event's cStat, CNPJ,
    // chCTe or tpEvento matches, since replace changes every occurrence and the same values appear
    // elsewhere.
    struct Caso {
        const char *descricao;
        QByteArray de, para;
        bool cancelado;
    } casos[] = {
        {"evento rejeitado", "<cStat>135</cStat><xMotivo>Evento", "<cStat>573</cStat><xMotivo>Evento", false},
        {"homologado fora de prazo", "<cStat>135</cStat><xMotivo>Evento", "<cStat>155</cStat><xMotivo>Evento",
         true},
        {"pedido de outro CNPJ", "<CNPJ>11222333000181</CNPJ><chCTe>", "<CNPJ>99888777000166</CNPJ><chCTe>",
         false},
        {"outro evento (carta de correção)", "<tpEvento>110111</tpEvento><xEvento>",
         "<tpEvento>110110</tpEvento><xEvento>", false},
        {"sem número de protocolo", "<nProt>135240009876543</nProt>", "<nProt></nProt>", false},
        {"outra chave",
         "<chCTe>35240611222333000181570010000010021100200202</chCTe><tpEvento>110111</tpEvento>"
         "<xEvento>",
         "<chCTe>35240611222333000181570010000010011100100103</chCTe><tpEvento>110111</tpEvento><xEvento>",
         false},
        {"protocolo 101", "<cStat>100</cStat><xMotivo>Autorizado", "<cStat>101</cStat><xMotivo>Autorizado",
         true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.descricao);
        QByteArray xml = cancelado;
        // A de string that is not found would leave the fixture unchanged and the case would test
        // nothing, so it must be present.
        ASSERT_TRUE(xml.contains(c.de));
        xml.replace(c.de, c.para);
        const TCTeDocumento d = Unico(xml);
        // Statuses 135 and 155 count as homologated, 573 does not. An authorisation status of 101
        // instead of 100 does not stop the event from cancelling.
        EXPECT_EQ(CTeCancelado(d), c.cancelado);
    }
}

// Files with no CT-e, unparseable text, empty input, a missing file and a field that does not
// convert.
TEST(CTeLeitura, ArquivosSemCTeEIlegiveis)
{
    // An NF-e file is read successfully but yields no documents, which is different from a
    // failure.
    const TCTeLeitura nfe = CarregarCTe(Fixture(QStringLiteral("nfe_crt3.xml")));
    EXPECT_TRUE(nfe.ok);
    EXPECT_TRUE(nfe.documentos.isEmpty());
    // An unclosed envelope fails with a non-empty error message.
    const TCTeLeitura malformado = CarregarCTeTexto(QByteArray("<cteProc><CTe><infCte>"));
    EXPECT_FALSE(malformado.ok);
    EXPECT_FALSE(malformado.erro.isEmpty());
    // Empty input is recognised before any parsing, with this exact message.
    EXPECT_EQ(CarregarCTeTexto(QByteArray()).erro, QStringLiteral("Arquivo vazio."));
    EXPECT_FALSE(CarregarCTe(Fixture(QStringLiteral("nao_existe.xml"))).ok);
    // A value that does not convert reads as zero and is reported.
    QByteArray xml = Conteudo("cte_400.xml");
    // Comma decimals and a letter make vTPrest unconvertible. The document is still returned, with
    // that field at zero and exactly one warning naming it.
    xml.replace("<vTPrest>1530.75</vTPrest>", "<vTPrest>1.530,7X</vTPrest>");
    const TCTeLeitura l = CarregarCTeTexto(xml);
    ASSERT_EQ(l.documentos.size(), 1);
    EXPECT_TRUE(l.documentos.first().vPrest.vTPrest.Zero());
    ASSERT_EQ(l.avisos.size(), 1);
    EXPECT_TRUE(l.avisos.first().contains(QStringLiteral("vTPrest")));
}

// Checks the fixtures themselves against the official schemas with xmllint, so the reader is
// tested on conforming files.
TEST(CTeFixtures, ValidosContraOsSchemas)
{
    // The schemas sit beside the source tree (or beside the folder of the worktrees).
    QString xsd = QDir(QStringLiteral(ZUVO_FONTE_DIR "/../shared/cte-xsd")).absolutePath() + QLatin1Char('/');
    // Falls back to two levels up when the schemas are not one level above the source dir.
    if (!QFile::exists(xsd + QStringLiteral("procCTe_v4.00.xsd")))
        xsd = QDir(QStringLiteral(ZUVO_FONTE_DIR "/../../shared/cte-xsd")).absolutePath() + QLatin1Char('/');
    // Without the schema set or xmllint on the PATH, the test is skipped rather than failed.
    if (!QFile::exists(xsd + QStringLiteral("procCTe_v4.00.xsd")) ||
        QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "schemas or xmllint not available";
    // Runs xmllint against <schema>_v4.00.xsd in the schema folder. Exit code 0 means valid, and
    // stderr is added to the failure message.
    auto validar = [&xsd](const QString &arquivo, const char *schema) {
        QProcess p;
        p.start(QStringLiteral("xmllint"),
                {QStringLiteral("--noout"), QStringLiteral("--schema"),
                 xsd + QString::fromLatin1(schema) + QStringLiteral("_v4.00.xsd"), arquivo});
        // Waits up to 60 seconds for xmllint.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << arquivo.toStdString() << ": " << p.readAllStandardError().toStdString();
    };
    validar(Fixture(QStringLiteral("cte_400.xml")), "procCTe");
    validar(Fixture(QStringLiteral("cteos_400.xml")), "procCTeOS");
    // The fixture without a protocol has no proc envelope, so it is checked against the bare cte
    // schema.
    validar(Fixture(QStringLiteral("cte_sem_protocolo.xml")), "cte");

    // The cancelled one: the CT-e with its protocol, and the event apart.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString texto = QString::fromUtf8(Conteudo("cte_cancelado.xml"));
    // The cancelled fixture is split: the event element is cut out, so the CT-e with its protocol
    // and the event can each be validated against its own schema.
    const qsizetype inicio = texto.indexOf(QStringLiteral("<procEventoCTe"));
    // fim points just past the closing tag. sizeof counts the terminating NUL, so subtracting 1
    // gives its 16 characters.
    const qsizetype fim =
        texto.indexOf(QStringLiteral("</procEventoCTe>")) + qsizetype(sizeof("</procEventoCTe>") - 1);
    // A missing opening tag gives -1 and fails inicio > 0; the event also must not start the file.
    ASSERT_TRUE(inicio > 0 && fim > inicio);
    // Writes UTF-8 into the temporary dir and returns the path. The QFile is closed when the
    // lambda returns, so the data is on disk before xmllint reads it.
    auto gravar = [&dir](const char *nome, const QString &conteudo) {
        QFile f(dir.filePath(QString::fromLatin1(nome)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo.toUtf8());
        return f.fileName();
    };
    // texto is const, so a copy has the event range removed.
    validar(gravar("cte.xml", QString(texto).remove(inicio, fim - inicio)), "procCTe");
    QString evento = texto.mid(inicio, fim - inicio);
    // The detached event root gets the CT-e namespace declared on it, so its elements are in the
    // namespace the procEventoCTe schema expects.
    evento.replace(QStringLiteral("<procEventoCTe "),
                   QStringLiteral("<procEventoCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" "));
    validar(gravar("evento.xml", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + evento),
            "procEventoCTe");
}
