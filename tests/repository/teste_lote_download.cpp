// The batch download loop: check points, stop request, rows not left, progress counts, marks,
// and real faults (server stopped, read-only folder, full file system) leaving nothing half done.
#include "repository/uArquivoLocal.h"
#include "repository/uCtrArquivos.h"
#include "repository/uCtrClientes.h"
#include "repository/uCtrNotas.h"
#include "repository/uLoteDownload.h"
#include "sessao/uGlobal.h"
#include "uAmbienteNotas.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <functional>

#include <unistd.h>

namespace
{

// Records every progress call the batch makes. aoContar runs inside Linha, so a test can set the
// stop flag at one exact counter value.
class Registro : public TProgressoLote
{
public:
    QList<int> contadores, marcadas, inicios;
    QStringList clientes;
    int fimClientes = 0;
    std::function<void(int)> aoContar;
    // One entry per run. A single Executar must call Inicio once, with the number of rows in the
    // list.
    void Inicio(int total) override { inicios << total; }
    void Linha(int contador, int) override
    {
        contadores << contador;
        if (aoContar) aoContar(contador);
    }
    // Row indices are appended in the order they are reported. Tests sort them where grouped
    // marking may report out of order.
    void Marcadas(const QList<int> &linhas) override { marcadas << linhas; }
    // Only the company name is kept, to check which clients a run visited and in what order.
    void Cliente(int, int, const QString &razao, const QString &) override { clientes << razao; }
    void FimCliente() override { ++fimClientes; }
};

// A missing or unreadable file reads as "<ausente>", so a comparison with the expected bytes shows
// the file is gone instead of matching an empty file.
QByteArray ler(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

// An inclusive range: faixa(0, 5) is 0 to 5. When de is above ate the list is empty, which is what
// faixa(0, -1) gives.
QList<int> faixa(int de, int ate)
{
    QList<int> r;
    for (int i = de; i <= ate; ++i)
        r << i;
    return r;
}

// The parameter picks the mode: false is row by row, true is grouped (see the instantiation's
// names). Each test runs once in each mode.
class LoteDownload : public AmbienteNotas, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        AmbienteNotas::SetUp();
        if (HasFatalFailure()) return;
        vgConfig.tipoAcesso = TTipoAcesso::tpContador;
        QDir().mkpath(vgConfig.pathArq);
        // The client's folders must exist before the batch writes into them.
        CriaPastasCliente(QString::fromLatin1(kCnpj));
    }

    // n own NF-e rows of 2021/03 named 0001.xml...; rows listed in vazias have no content.
    QList<qint64> linhas(int n, const QList<int> &vazias = {}, int tamanho = 40)
    {
        // Row i is named nomeDe(i) and dated 2021-03-01 plus i days, with content from
        // conteudoDe(i, tamanho). Rows listed in vazias store empty content. The ids come back in
        // the order the rows were inserted.
        QList<qint64> ids;
        for (int i = 0; i < n; ++i) {
            const QByteArray conteudo = vazias.contains(i) ? QByteArray() : conteudoDe(i, tamanho);
            ids << inserir(QStringLiteral("tipo, emissao, nome, chave, arquivo, competencia, data_emi"),
                           QStringLiteral("'1', 'P', '%1', '', '%2', '2021/03', date '2021-03-01' + %3")
                               .arg(nomeDe(i), b64(conteudo))
                               .arg(i));
        }
        return ids;
    }
    // Zero-pads to four digits, so row 3 is 0003.xml and the names sort in row order.
    static QString nomeDe(int i) { return QStringLiteral("%1.xml").arg(i, 4, 10, QLatin1Char('0')); }
    // Starts with the row number and a colon, then fills with letters chosen by position until
    // tamanho. Row 7 with tamanho 5 gives "7:cde". So a file's content tells which row it came
    // from and whether it is complete.
    static QByteArray conteudoDe(int i, int tamanho)
    {
        QByteArray b = QByteArray::number(i) + ':';
        while (b.size() < tamanho)
            b += char('a' + b.size() % 26);
        return b;
    }
    QString arqNfe(int i) const
    {
        return vgConfig.pathArq + "/" + QLatin1String(kCnpj) + "/NFE/2021-03/" + nomeDe(i);
    }

    // The pending list of 2021/03 that each test hands to Executar. novamente is passed on
    // unchanged.
    bool pendentes(TDataSet &lista, bool novamente = false)
    {
        TCtrNotas ctr(QString::fromLatin1(kCnpj));
        TPesquisa p;
        p.competencia = QStringLiteral("2021/03");
        return ctr.BuscarListaNotasPendentes(lista, p, con.get(), novamente);
    }

    // The rows the batch actually marked on the server, whatever the result counters say.
    int recebidas() const
    {
        return valor(QStringLiteral("select count(*) from arquivos_xml_%1 where data_contador is not null")
                         .arg(QLatin1String(kCnpj)))
            .toInt();
    }

    // Grouped runs get groups of 4 rows and fetches of 3. Lists of 6 to 20 rows then cross several
    // group and fetch boundaries.
    TOpcoesLote opcoes() const
    {
        TOpcoesLote o = TOpcoesLote::ConsultaNotas(GetParam());
        if (GetParam()) {
            // Small groups, so that several of them run in these short lists.
            o.linhasPorGrupo = 4;
            o.linhasPorBusca = 3;
        }
        return o;
    }

    // Every file under the archive: complete (the content of its row) and no temporary leftovers.
    void conferirArquivo(int total, int tamanho = 40)
    {
        // Hidden files are included so a temporary file left by an unfinished write, whose name
        // starts with '.', is caught.
        QDirIterator it(vgConfig.pathArq, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QString nome = QFileInfo(f).fileName();
            ASSERT_FALSE(nome.startsWith('.')) << "temporário deixado: " << f.toStdString();
            // The first four characters of the name give the row. The content must be exactly that
            // row's, so a partly written file fails.
            const int i = nome.left(4).toInt();
            ASSERT_LT(i, total);
            EXPECT_EQ(ler(f), conteudoDe(i, tamanho)) << f.toStdString();
        }
        // Every row marked received has its file.
        TDataSet ds;
        ASSERT_TRUE(con->ExeSQLProvider(
            QStringLiteral("select nome from arquivos_xml_%1 where data_contador is not null")
                .arg(QLatin1String(kCnpj)),
            ds));
        // The other direction: every row marked on the server must have its file in the period
        // folder.
        for (int j = 0; j < ds.RecordCount(); ++j)
            EXPECT_TRUE(QFileInfo::exists(vgConfig.pathArq + "/" + QLatin1String(kCnpj) + "/NFE/2021-03/" +
                                          ds.ValorEm(j, 0).toString()))
                << "marcada sem arquivo: " << ds.ValorEm(j, 0).toString().toStdString();
    }
};

TEST_P(LoteDownload, ListaInteiraMarcadaProgressoTerminaEmMMenosUm)
{
    // Six rows and no stop request: the whole list must be written and marked.
    linhas(6);
    TDataSet lista;
    ASSERT_TRUE(pendentes(lista));
    std::atomic<bool> parar{false};
    Registro reg;
    TLoteDownload lote(*con, opcoes(), parar, &reg);
    const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
    EXPECT_TRUE(r.Completo()) << r.mensagem.toStdString();
    EXPECT_EQ(reg.inicios, QList<int>({6}));
    // The counter runs from 0, so with 6 rows the last progress shows 5.
    EXPECT_EQ(reg.contadores, faixa(0, 5)); // the last update shows M - 1
    EXPECT_EQ(r.marcadas, 6);
    EXPECT_EQ(r.arquivos, 6);
    EXPECT_EQ(recebidas(), 6);
    // Sorted because the grouped mode may report marks in a different order from the rows.
    QList<int> marcadas = reg.marcadas;
    std::sort(marcadas.begin(), marcadas.end());
    EXPECT_EQ(marcadas, faixa(0, 5));
    conferirArquivo(6);
    // The loop ends without setting the flag.
    EXPECT_FALSE(parar);
}

TEST_P(LoteDownload, PedidoDeParadaSoNosPontosDeVerificacao)
{
    // (counter at which the request is made, rows written)
    const QList<QPair<int, int>> casos = {{0, 3}, {2, 3}, {3, 8}, {4, 8}, {7, 8}, {8, 13}};
    for (const auto &[quando, esperado] : casos) {
        SCOPED_TRACE(quando);
        // Table and NFE folder are emptied per case, so each case starts with 20 fresh pending
        // rows.
        exec(QStringLiteral("truncate arquivos_xml_%1").arg(QLatin1String(kCnpj)));
        QDir(vgConfig.pathArq + "/" + QLatin1String(kCnpj) + "/NFE").removeRecursively();
        CriaPastasCliente(QString::fromLatin1(kCnpj));
        linhas(20);
        TDataSet lista;
        ASSERT_TRUE(pendentes(lista));
        std::atomic<bool> parar{false};
        Registro reg;
        // Sets the flag while row quando is being handled. The batch must still go on to the next
        // check point.
        reg.aoContar = [&](int k) {
            if (k == quando) parar = true;
        };
        TLoteDownload lote(*con, opcoes(), parar, &reg);
        const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
        EXPECT_TRUE(r.interrompido);
        EXPECT_FALSE(r.erro);
        EXPECT_EQ(reg.contadores, faixa(0, esperado - 1));
        EXPECT_EQ(r.linhasGravadas, esperado);
        EXPECT_EQ(recebidas(), esperado);
        EXPECT_TRUE(QFileInfo::exists(arqNfe(esperado - 1)));
        EXPECT_FALSE(QFileInfo::exists(arqNfe(esperado)));
    }
}

TEST_P(LoteDownload, LinhaSemConteudoNaoELargadaAteOProximoPonto)
{
    // Row 1 has no content.
    linhas(6, {1});
    TDataSet lista;
    ASSERT_TRUE(pendentes(lista));
    std::atomic<bool> parar{false};
    Registro reg;
    TLoteDownload lote(*con, opcoes(), parar, &reg);
    const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
    // Row 0 at k 0; the empty row 1 at k 1 and 2; the check point before k 3 ends the loop.
    EXPECT_EQ(reg.contadores, faixa(0, 2));
    // Row 1 is counted twice, once at counter 1 and again at counter 2, so semArquivo is 2.
    EXPECT_EQ(r.semArquivo, 2);
    EXPECT_TRUE(r.interrompido);
    // No one asked for the stop here; the batch set the flag itself when it ended the loop at the
    // check point.
    EXPECT_TRUE(parar);
    EXPECT_EQ(recebidas(), 1);
    EXPECT_TRUE(QFileInfo::exists(arqNfe(0)));
    EXPECT_FALSE(QFileInfo::exists(arqNfe(2)));
}

TEST_P(LoteDownload, UsuarioQueNaoEContadorNaoMarca)
{
    // Staff access: files are written but no row may be marked.
    vgConfig.tipoAcesso = TTipoAcesso::tpUsuario;
    linhas(4);
    TDataSet lista;
    ASSERT_TRUE(pendentes(lista));
    std::atomic<bool> parar{false};
    TLoteDownload lote(*con, opcoes(), parar);
    const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
    EXPECT_TRUE(r.Completo());
    EXPECT_EQ(r.arquivos, 4);
    EXPECT_EQ(r.marcadas, 0);
    EXPECT_EQ(recebidas(), 0);
}

TEST_P(LoteDownload, MesmoNomeNaoSobrescreveEBaixarDeNovoNaoCriaOutro)
{
    // Two rows of one name, a third one between them; grouped, the first file still waits in the
    // group when the second comes, row by row it is already on disk.
    for (const char *conteudo : {"<primeira/>", "<outra/>", "<segunda/>"})
        inserir(
            QStringLiteral("tipo, emissao, nome, chave, arquivo, competencia, data_emi"),
            QStringLiteral("'1', 'P', '%1', '', '%2', '2021/03', date '2021-03-01'")
                .arg(QLatin1String(conteudo) == QLatin1String("<outra/>") ? "outra.xml" : "mesmo-nome.xml",
                     b64(conteudo)));
    const QString pasta = vgConfig.pathArq + "/" + QLatin1String(kCnpj) + "/NFE/2021-03/";
    for (const bool novamente : {false, true}) {
        SCOPED_TRACE(novamente ? "baixados de novo" : "primeira vez");
        // The second pass sets every row to an old received date and lists them again. Writing the
        // same rows again must reuse the same names, with no mesmo-nome-3.xml.
        if (novamente)
            exec(QStringLiteral("update arquivos_xml_%1 set data_contador = '2000-01-01'")
                     .arg(QLatin1String(kCnpj)));
        TDataSet lista;
        ASSERT_TRUE(pendentes(lista, novamente));
        ASSERT_EQ(lista.RecordCount(), 3);
        std::atomic<bool> parar{false};
        TLoteDownload lote(*con, opcoes(), parar);
        const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
        EXPECT_TRUE(r.Completo()) << r.mensagem.toStdString();
        EXPECT_EQ(r.arquivos, 3);
        EXPECT_EQ(r.marcadas, 3);
        EXPECT_EQ(recebidas(), 3);
        EXPECT_EQ(QDir(pasta).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({"mesmo-nome-2.xml", "mesmo-nome.xml", "outra.xml"}));
        // Which of the two rows gets the plain name is not asserted, only that both contents are
        // on disk once each.
        QList<QByteArray> conteudos{ler(pasta + "mesmo-nome.xml"), ler(pasta + "mesmo-nome-2.xml")};
        std::sort(conteudos.begin(), conteudos.end());
        EXPECT_EQ(conteudos, QList<QByteArray>({"<primeira/>", "<segunda/>"}));
        if (novamente) {
            EXPECT_EQ(valor(QStringLiteral(
                                "select count(*) from arquivos_xml_%1 where data_contador = '2000-01-01'")
                                .arg(QLatin1String(kCnpj))),
                      "3")
                << "downloaded again, the rows keep the date they were first received";
        }
    }
}

TEST_P(LoteDownload, MarcaRecusadaDeixaALinhaPendenteComSeuArquivo)
{
    const QList<qint64> ids = linhas(8);
    // A trigger that refuses only the update that marks row 1 as received. Any other row, and any
    // update leaving data_contador null, goes through.
    exec(QStringLiteral(
             "create function recusa_marca() returns trigger language plpgsql as $$ begin "
             "if new.id_primario = %1 and new.data_contador is not null then raise exception 'recusada'; "
             "end if; return new; end $$")
             .arg(ids[1]));
    exec(
        QStringLiteral("create trigger recusa before update on arquivos_xml_%1 for each row execute function "
                       "recusa_marca()")
            .arg(QLatin1String(kCnpj)));
    TDataSet lista;
    ASSERT_TRUE(pendentes(lista));
    std::atomic<bool> parar{false};
    Registro reg;
    TLoteDownload lote(*con, opcoes(), parar, &reg);
    const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
    // Trigger and function are dropped right after the run, before the expectations, so the rest
    // of the test can mark rows freely.
    exec(QStringLiteral("drop trigger recusa on arquivos_xml_%1").arg(QLatin1String(kCnpj)));
    exec(QStringLiteral("drop function recusa_marca()"));
    EXPECT_TRUE(r.erro);
    // The refused row must stay pending on the server.
    EXPECT_EQ(
        valor(QStringLiteral("select count(*) from arquivos_xml_%1 where id_primario = %2 and data_contador "
                             "is null")
                  .arg(QLatin1String(kCnpj))
                  .arg(ids[1])),
        "1");
    if (!GetParam()) {
        // Row by row: row 1 is handled again at k 2 and the check point before k 3 ends the loop.
        EXPECT_EQ(reg.contadores, faixa(0, 2));
        EXPECT_EQ(recebidas(), 1);
    } else {
        // Grouped: the group of rows 0-3 stays pending; the next check point (k 8) ends the loop.
        EXPECT_EQ(reg.contadores, faixa(0, 7));
        EXPECT_EQ(recebidas(), 4);
    }
    // Whatever the mode, every file written is complete, and every row that was marked has its
    // file.
    conferirArquivo(8);
}

TEST_P(LoteDownload, PastaSomenteLeituraParaOLoteSemMeiaMarca)
{
    linhas(6);
    const QString periodo = vgConfig.pathArq + "/" + QLatin1String(kCnpj) + "/NFE/2021-03";
    ASSERT_TRUE(QDir().mkpath(periodo));
    // The period folder loses write permission for the owner.
    QFile::setPermissions(periodo, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ExeGroup);
    const bool root = ::geteuid() == 0;
    // Root writes through permissions. chattr +i makes the folder immutable for root as well.
    if (root) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), periodo});
    QFile sonda(periodo + "/sonda");
    // A probe write. If it still succeeds, the folder is not read-only on this system, and the
    // test is skipped only after permissions are restored below.
    const bool gravavel = sonda.open(QIODevice::WriteOnly);
    if (gravavel) sonda.remove();
    TDataSet lista;
    ASSERT_TRUE(pendentes(lista));
    std::atomic<bool> parar{false};
    Registro reg;
    TLoteDownload lote(*con, opcoes(), parar, &reg);
    const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
    // Immutability and write permission are restored before any expectation, so the folder can be
    // cleaned up even when the test fails or is skipped.
    if (root) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), periodo});
    QFile::setPermissions(periodo, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (gravavel) GTEST_SKIP() << "a pasta não ficou somente leitura neste sistema";
    // The first write fails: the loop ends at once, nothing is marked, nothing is left behind.
    EXPECT_TRUE(r.erro);
    EXPECT_TRUE(r.mensagem.startsWith(QStringLiteral("Erro ao salvar arquivo. ")))
        << r.mensagem.toStdString();
    // No Linha call means the loop ended at the first write, before any progress was shown.
    EXPECT_TRUE(reg.contadores.isEmpty());
    EXPECT_EQ(recebidas(), 0);
    conferirArquivo(6);
}

TEST_P(LoteDownload, SistemaDeArquivosCheioNoMeioDoLote)
{
    // Thirty rows of 10 KiB each. The 128 KiB file system mounted below cannot hold all of them,
    // so the disk fills partway through.
    const int tamanho = 10 * 1024;
    linhas(30, {}, tamanho);
    const QString raiz = vgConfig.pathArq;
    // Only root can mount. Elsewhere the write hook simulates the full disk.
    const bool montado =
        ::geteuid() == 0 &&
        QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=128k", "tmpfs", raiz}) == 0;
    TOpcoesLote o = opcoes();
    int gravacoes = 0;
    if (!montado) {
        // Without a small file system of our own, the disk fills through the write hook.
        o.antesDeGravar = [&gravacoes](const QString &) {
            // Fails from the tenth write on: the counter is already 10 when gravacoes > 9 first
            // holds.
            return ++gravacoes > 9 ? QStringLiteral("No space left on device") : QString();
        };
    }
    // Called after the mount, because the new file system hides the folders made in SetUp.
    CriaPastasCliente(QString::fromLatin1(kCnpj));
    TDataSet lista;
    ASSERT_TRUE(pendentes(lista));
    std::atomic<bool> parar{false};
    TLoteDownload lote(*con, o, parar);
    const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
    EXPECT_TRUE(r.erro);
    if (montado) {
        // The localized message is checked only for a real full disk; the hook's text is another.
        EXPECT_TRUE(r.mensagem.contains("não há espaço livre no disco")) << r.mensagem.toStdString();
    }
    EXPECT_LT(r.linhasGravadas, 30);
    // Every row marked on the server must be one the result counts as marked. conferirArquivo then
    // checks that each marked row has its complete file.
    EXPECT_EQ(recebidas(), r.marcadas);
    conferirArquivo(30, tamanho);
    // The archive root is unmounted at the end, so later tests write to the real folder again.
    if (montado) QProcess::execute(QStringLiteral("umount"), {raiz});
}

TEST_P(LoteDownload, ConexaoPropriaRecusadaACompartilhadaBusca)
{
    // The row-by-row mode opens no connection of its own, so this test has nothing to check in it.
    if (!GetParam()) GTEST_SKIP() << "só o lote agrupado busca por uma conexão própria";
    linhas(9);
    TDataSet lista;
    ASSERT_TRUE(pendentes(lista));
    // The server refuses every new session; the shared connection is already open.
    const QString usuario = banco->Dados().usuario;
    // From here on the server refuses new sessions to everyone. con, opened in SetUp, keeps
    // working.
    ASSERT_EQ(
        banco->Executar(
            QStringLiteral("revoke connect on database %1 from public, %2").arg(banco->Nome(), usuario)),
        QString());
    TConexao outra;
    banco->ApontarConexao(outra);
    // Confirms the refusal really happens, so a pass below is not just a connection that
    // succeeded.
    const bool recusada = !outra.Conectar();
    std::atomic<bool> parar{false};
    Registro reg;
    TLoteDownload lote(*con, opcoes(), parar, &reg);
    const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
    // Connect rights are restored before any assertion on the result, so a failure does not leave
    // the database closed to later tests.
    ASSERT_EQ(banco->Executar(
                  QStringLiteral("grant connect on database %1 to public, %2").arg(banco->Nome(), usuario)),
              QString());
    ASSERT_TRUE(recusada);
    // The batch must go on over the shared connection and write and mark all nine rows.
    EXPECT_TRUE(r.Completo()) << r.mensagem.toStdString();
    EXPECT_EQ(reg.contadores, faixa(0, 8));
    EXPECT_EQ(r.marcadas, 9);
    EXPECT_EQ(recebidas(), 9);
    conferirArquivo(9);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(QFileInfo::exists(arqNfe(i))) << i;
}

INSTANTIATE_TEST_SUITE_P(LinhaALinhaEAgrupado, LoteDownload, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             // Names the two runs of each test after the mode, so failures read
                             // LinhaALinha or Agrupado.
                             return i.param ? std::string("Agrupado") : std::string("LinhaALinha");
                         });

// ---- other files ----------------------------------------------------------------------------------

TEST_F(AmbienteNotas, LoteDeOutrosArquivosPastaDoProprioTipoEPontoEm2)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    QDir().mkpath(vgConfig.pathArq);
    CriaPastasCliente(QString::fromLatin1(kCnpj));
    // Five other-files rows. Row 0 is others' and goes to TERCEIROS. Row 1 carries "%PDF" as
    // ultimo_evento and gets an extra ARQ1.pdf next to its text file. The others are own rows.
    for (int i = 0; i < 5; ++i)
        inserir(QStringLiteral(
                    "tipo, emissao, nome, arquivo, ultimo_evento, competencia, tipo_binario, data_emi"),
                QStringLiteral("'5', '%1', 'ARQ%2.txt', '%3', '%4', '2021/03', '6', date '2021-03-01' + %2")
                    .arg(i == 0 ? "T" : "P")
                    .arg(i)
                    .arg(b64("conteudo" + QByteArray::number(i)), i == 1 ? b64("%PDF") : QString()));
    TCtrArquivos ctr(QString::fromLatin1(kCnpj));
    TPesquisa p;
    p.competencia = QStringLiteral("2021/03");
    TDataSet lista;
    ASSERT_TRUE(ctr.BuscarListaArquivosPendentes(lista, p, con.get(), false));
    std::atomic<bool> parar{false};
    Registro reg;
    // Stops during the first row. The check point before counter 2 ends the loop, so rows 0 and 1
    // are written and marked and ARQ2 is not.
    reg.aoContar = [&](int k) {
        if (k == 0) parar = true;
    };
    TLoteDownload lote(*con, TOpcoesLote::ConsultaArquivos(), parar, &reg);
    const TResultadoLote r = lote.Executar(QString::fromLatin1(kCnpj), lista);
    EXPECT_EQ(reg.contadores, faixa(0, 1)); // the request is looked at before counter 2
    EXPECT_EQ(r.marcadas, 2);
    const QString base = vgConfig.pathArq + "/" + QLatin1String(kCnpj);
    EXPECT_EQ(ler(base + "/TERCEIROS/2021-03/ARQ0.txt"), "conteudo0");
    EXPECT_EQ(ler(base + "/COMPLAINCE/2021-03/ARQ1.txt"), "conteudo1");
    EXPECT_EQ(ler(base + "/COMPLAINCE/2021-03/ARQ1.pdf"), "%PDF");
    EXPECT_FALSE(QFileInfo::exists(base + "/COMPLAINCE/2021-03/ARQ2.txt"));
}

// ---- every client ---------------------------------------------------------------------------------

TEST_F(AmbienteNotas, TodosClientesContadorDe1NadaMarcadoClienteSemTabelaPulado)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    QDir().mkpath(vgConfig.pathArq);
    exec("delete from clientes");
    // Two clients of accountant 999. B has no table and must be skipped without failing the run.
    exec(
        QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('A CLIENTE', '%1', '999'), "
                       "('B SEM TABELA', '55666777000100', '999')")
            .arg(QLatin1String(kCnpj)));
    // Six others' rows named N0.xml to N5.xml. They go to the TERCEIROS folder.
    for (int i = 0; i < 6; ++i)
        inserir(QStringLiteral("tipo, emissao, nome, arquivo, competencia, data_emi"),
                QStringLiteral("'1', 'T', 'N%1.xml', '%2', '2021/03', date '2021-03-01' + %1")
                    .arg(i)
                    .arg(b64("x")));
    std::atomic<bool> parar{false};
    Registro reg;
    // In this mode the counter starts at 1 for each client.
    reg.aoContar = [&](int k) {
        if (k == 2) parar = true; // during the 2nd document: the loop ends before the 3rd
    };
    TLoteDownload lote(*con, TOpcoesLote::TodosClientesLote(), parar, &reg);
    TResultadoLote r = lote.ExecutarTodosClientes(QStringLiteral("999"), QStringLiteral("2021/03"));
    EXPECT_EQ(reg.contadores, QList<int>({1, 2}));
    EXPECT_EQ(reg.clientes, QStringList({"A CLIENTE"})); // no further client after a stop
    EXPECT_TRUE(r.interrompido);
    EXPECT_FALSE(parar); // cleared at the end of the run
    // This mode writes files but marks nothing, so every row is still pending afterwards.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from arquivos_xml_%1 where data_contador is not null")
                        .arg(QLatin1String(kCnpj)))
                  .toInt(),
              0);
    EXPECT_TRUE(
        QFileInfo::exists(vgConfig.pathArq + "/" + QLatin1String(kCnpj) + "/TERCEIROS/2021-03/N1.xml"));

    // A whole run: both clients visited, the one without a table counted but empty.
    Registro reg2;
    // The same flag is reused. The stopped run cleared it, so this run starts without a stop
    // request.
    TLoteDownload lote2(*con, TOpcoesLote::TodosClientesLote(true), parar, &reg2);
    r = lote2.ExecutarTodosClientes(QStringLiteral("999"), QStringLiteral("2021/03"));
    EXPECT_TRUE(r.Completo()) << r.mensagem.toStdString();
    // Both clients are visited and closed with FimCliente. Only A has a table, so r.clientes is 1
    // and all six files come from A.
    EXPECT_EQ(reg2.clientes, QStringList({"A CLIENTE", "B SEM TABELA"}));
    EXPECT_EQ(reg2.fimClientes, 2);
    EXPECT_EQ(reg2.contadores, faixa(1, 6));
    EXPECT_EQ(r.clientes, 1);
    EXPECT_EQ(r.arquivos, 6);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from arquivos_xml_%1 where data_contador is not null")
                        .arg(QLatin1String(kCnpj)))
                  .toInt(),
              0);
}

TEST_F(AmbienteNotas, TodosClientesClienteRuimEIgnoradoEOsDemaisBaixados)
{
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    QDir().mkpath(vgConfig.pathArq);
    exec("delete from clientes");
    // Before the good client, by razao: a CNPJ that cannot name a table and a table without the
    // columns the list reads.
    exec(QStringLiteral(
             "insert into clientes (razao, cnpj, cnpj_contador) values ('A CNPJ RUIM', '12.345/0001', "
             "'999'), ('B SEM COLUNAS', '55666777000100', '999'), ('C CLIENTE', '%1', '999')")
             .arg(QLatin1String(kCnpj)));
    // B's table has only id_primario, so listing its documents fails.
    exec("drop table if exists arquivos_xml_55666777000100");
    exec("create table arquivos_xml_55666777000100 (id_primario serial primary key)");
    for (int i = 0; i < 3; ++i)
        inserir(QStringLiteral("tipo, emissao, nome, arquivo, competencia, data_emi"),
                QStringLiteral("'1', 'P', 'N%1.xml', '%2', '2021/03', date '2021-03-01' + %1")
                    .arg(i)
                    .arg(b64("x")));
    std::atomic<bool> parar{false};
    TLoteDownload lote(*con, TOpcoesLote::TodosClientesLote(true), parar);
    // The run lists A's and B's failures in ignorados, in the order of razao, each as "cnpj -
    // razao: " followed by a reason. C's three rows are still written.
    const TResultadoLote r = lote.ExecutarTodosClientes(QStringLiteral("999"), QStringLiteral("2021/03"));
    // The table without columns is removed right after the run, so the table of a later test with
    // this CNPJ starts fresh.
    exec("drop table arquivos_xml_55666777000100");
    EXPECT_TRUE(r.Completo()) << r.mensagem.toStdString();
    EXPECT_EQ(r.clientes, 2);
    EXPECT_EQ(r.linhasGravadas, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QFileInfo::exists(vgConfig.pathArq + "/" + QLatin1String(kCnpj) +
                                      QStringLiteral("/NFE/2021-03/N%1.xml").arg(i)));
    ASSERT_EQ(r.ignorados.size(), 2) << r.ignorados.join('|').toStdString();
    EXPECT_TRUE(r.ignorados[0].startsWith("12.345/0001 - A CNPJ RUIM: ")) << r.ignorados[0].toStdString();
    EXPECT_TRUE(r.ignorados[1].startsWith("55666777000100 - B SEM COLUNAS: "))
        << r.ignorados[1].toStdString();
}

// ---- every client, fetched ahead ------------------------------------------------------------------

// Many small clients of the accountant "888": the fast batch lists many of them in one statement
// and fetches payloads of several clients in one statement, ahead of the writes.
class TodosClientesAntecipados : public AmbienteNotas
{
protected:
    // Each test here builds its own clients of accountant 888, so the shared client rows are
    // cleared first.
    void SetUp() override
    {
        AmbienteNotas::SetUp();
        if (HasFatalFailure()) return;
        vgConfig.tipoAcesso = TTipoAcesso::tpContador;
        QDir().mkpath(vgConfig.pathArq);
        exec("delete from clientes");
    }

    void TearDown() override
    {
        // Drops every client table the test created. These are not kCnpj's table, which the base
        // fixture handles. Errors are not asserted during teardown.
        for (const QString &t : std::as_const(tabelas))
            con->ExeSQLQuery(QStringLiteral("drop table if exists ") + t);
        AmbienteNotas::TearDown();
    }

    // A 6-digit suffix gives a 14-character CNPJ per client: client 7 is 33444555000007, and
    // razaoDe(7) is C007. Clients then sort by razao in index order.
    static QString cnpjDe(int c) { return QStringLiteral("33444555%1").arg(c, 6, 10, QLatin1Char('0')); }
    static QString razaoDe(int c) { return QStringLiteral("C%1").arg(c, 3, 10, QLatin1Char('0')); }

    // Client c with a document table of n pending rows of 2021/03, N1.xml... holding "<cnpj>:i".
    void cliente(int c, int n)
    {
        // A table and client row for client c. Rows N1.xml to Nn.xml each hold "<cnpj>:g", encoded
        // to base64 by the server, so a file shows which client and row wrote it.
        const QString cnpj = cnpjDe(c);
        const QString tabela = QStringLiteral("arquivos_xml_") + cnpj;
        tabelas << tabela;
        exec(QStringLiteral("drop table if exists ") + tabela);
        exec(QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(cnpj));
        exec(
            QStringLiteral("insert into %1 (tipo, emissao, nome, arquivo, competencia, data_emi) select '1', "
                           "'P', 'N' || g || '.xml', encode(convert_to('%2:' || g, 'UTF8'), 'base64'), "
                           "'2021/03', date '2021-03-01' + g from generate_series(1, %3) g")
                .arg(tabela, cnpj)
                .arg(n));
        semTabela(c, cnpj);
    }
    // A client row alone (the table, if any, made by the caller).
    void semTabela(int c, const QString &cnpj)
    {
        // Client rows of accountant 888 only. The caller decides whether there is a table and what
        // it holds.
        exec(QStringLiteral("insert into clientes (razao, cnpj, cnpj_contador) values ('%1', '%2', '888')")
                 .arg(razaoDe(c), cnpj));
    }

    // Files under the client's archive folder.
    QStringList arquivosDe(int c) const
    {
        QStringList r;
        QDirIterator it(vgConfig.pathArq + "/" + cnpjDe(c), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        // File names only, sorted, from every folder of the client, hidden files included.
        while (it.hasNext())
            r << QFileInfo(it.next()).fileName();
        r.sort();
        return r;
    }
    QString arquivo(int c, int i) const
    {
        return vgConfig.pathArq + "/" + cnpjDe(c) + QStringLiteral("/NFE/2021-03/N%1.xml").arg(i);
    }

    TResultadoLote rodar(int porBusca, TProgressoLote *prog = nullptr)
    {
        // linhasPorBusca sets how many rows one payload statement fetches. Each test runs with a
        // large and a small value.
        TOpcoesLote o = TOpcoesLote::TodosClientesLote(true);
        o.linhasPorBusca = porBusca;
        TLoteDownload lote(*con, o, parar, prog);
        return lote.ExecutarTodosClientes(QStringLiteral("888"), QStringLiteral("2021/03"));
    }

    // Shared by rodar and the tests' stop callbacks. Each run must leave it cleared.
    std::atomic<bool> parar{false};
    QStringList tabelas;
};

// Every progress call in order: Cliente, Inicio, Linha..., FimCliente, client after client.
class Eventos : public TProgressoLote
{
public:
    QStringList eventos;
    std::function<void(int)> aoContar;
    void Cliente(int, int, const QString &razao, const QString &) override { eventos << "C " + razao; }
    void Inicio(int total) override { eventos << QStringLiteral("I %1").arg(total); }
    void Linha(int k, int) override
    {
        eventos << QStringLiteral("L %1").arg(k);
        if (aoContar) aoContar(k);
    }
    void FimCliente() override { eventos << "F"; }
};

TEST_F(TodosClientesAntecipados, MuitosClientesPequenosProgressoEmOrdemETodosGravados)
{
    // More clients than one list statement takes; payload statements that hold many clients, and
    // statements that cut a client's list in the middle.
    constexpr int kClientes = 70;
    for (int c = 0; c < kClientes; ++c)
        cliente(c, 3);
    for (const int porBusca : {400, 7}) {
        SCOPED_TRACE(porBusca);
        // The archive is cleared between runs. Nothing is marked in this mode, so the second run
        // lists the same rows and must write them again.
        QDir(vgConfig.pathArq).removeRecursively();
        QDir().mkpath(vgConfig.pathArq);
        Eventos ev;
        const TResultadoLote r = rodar(porBusca, &ev);
        EXPECT_TRUE(r.Completo()) << r.mensagem.toStdString();
        EXPECT_EQ(r.clientes, kClientes);
        EXPECT_EQ(r.linhasGravadas, 3 * kClientes);
        // For each client in order: its name, its total of 3, rows 1 to 3, then the end of the
        // client. Fetching ahead must not reorder or interleave the calls.
        QStringList esperado;
        for (int c = 0; c < kClientes; ++c)
            esperado << "C " + razaoDe(c) << "I 3"
                     << "L 1"
                     << "L 2"
                     << "L 3"
                     << "F";
        EXPECT_EQ(ev.eventos, esperado);
        for (int c = 0; c < kClientes; ++c) {
            EXPECT_EQ(arquivosDe(c), QStringList({"N1.xml", "N2.xml", "N3.xml"})) << c;
            EXPECT_EQ(ler(arquivo(c, 2)), (cnpjDe(c) + ":2").toLatin1());
        }
    }
    EXPECT_FALSE(parar);
}

TEST_F(TodosClientesAntecipados, ParadaDuranteUmClienteNadaDoSeguinteGravado)
{
    for (int c = 0; c < 10; ++c)
        cliente(c, 10);
    Eventos ev;
    // Counts the client names seen so far. The flag is set at row 2 of the fifth client, C004.
    ev.aoContar = [&](int k) {
        // During the 2nd document of the 5th client: the loop ends before its 3rd, while the
        // next clients' payloads are already being fetched.
        if (k == 2 && ev.eventos.filter(QRegularExpression("^C ")).size() == 5) parar = true;
    };
    const TResultadoLote r = rodar(400, &ev);
    EXPECT_TRUE(r.interrompido);
    EXPECT_FALSE(r.erro);
    EXPECT_FALSE(parar);
    // Four full clients and two rows of the fifth. Payloads fetched ahead for clients 5 to 9 must
    // not be written.
    EXPECT_EQ(r.linhasGravadas, 4 * 10 + 2);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(arquivosDe(c).size(), 10) << c;
    EXPECT_EQ(arquivosDe(4), QStringList({"N1.xml", "N2.xml"}));
    for (int c = 5; c < 10; ++c)
        EXPECT_TRUE(arquivosDe(c).isEmpty()) << c;
    EXPECT_EQ(ev.eventos.filter(QRegularExpression("^C ")).size(), 5); // no further client
    // The interrupted client is still closed with FimCliente.
    EXPECT_EQ(ev.eventos.last(), "F");
}

TEST_F(TodosClientesAntecipados, ClientesRuinsNoMeioDoBlocoIgnoradosEOsDemaisBaixados)
{
    constexpr int kClientes = 12;
    for (int c = 0; c < kClientes; ++c) {
        if (c == 3) {
            // This client's CNPJ cannot name a table.
            semTabela(c, QStringLiteral("12.345/0001")); // cannot name a table
        } else if (c == 7) {
            // A table without the columns the list reads: its list fails, and with it the
            // statement that lists its neighbours.
            const QString t = QStringLiteral("arquivos_xml_") + cnpjDe(c);
            tabelas << t;
            exec(QStringLiteral("drop table if exists ") + t);
            exec(QStringLiteral("create table %1 (id_primario serial primary key)").arg(t));
            semTabela(c, cnpjDe(c));
        } else {
            cliente(c, 4);
        }
    }
    // A column of another type: the payload statement that joins this client's rows with the
    // others' fails, and the rest is fetched client by client.
    exec(QStringLiteral("alter table arquivos_xml_%1 alter column numero drop default, alter column numero "
                        "type integer using 0")
             .arg(cnpjDe(9)));
    // 400 puts all clients in one payload statement. 3 cuts the statements at client boundaries,
    // so the failure is isolated differently in each run.
    for (const int porBusca : {400, 3}) {
        SCOPED_TRACE(porBusca);
        QDir(vgConfig.pathArq).removeRecursively();
        QDir().mkpath(vgConfig.pathArq);
        Eventos ev;
        const TResultadoLote r = rodar(porBusca, &ev);
        EXPECT_TRUE(r.Completo()) << r.mensagem.toStdString();
        // Every client except client 3 has a table, so 11 are counted. Ten clients hold rows to
        // write, giving 40 rows, client 9 included.
        EXPECT_EQ(r.clientes, kClientes - 1);
        EXPECT_EQ(r.linhasGravadas, 4 * (kClientes - 2));
        ASSERT_EQ(r.ignorados.size(), 2) << r.ignorados.join('|').toStdString();
        EXPECT_TRUE(r.ignorados[0].startsWith("12.345/0001 - C003: ")) << r.ignorados[0].toStdString();
        EXPECT_TRUE(r.ignorados[1].startsWith(cnpjDe(7) + " - C007: ")) << r.ignorados[1].toStdString();
        // Every client, ignored ones too, gets its FimCliente.
        EXPECT_EQ(ev.eventos.count("F"), kClientes);
        for (int c = 0; c < kClientes; ++c) {
            if (c == 3 || c == 7) continue;
            EXPECT_EQ(arquivosDe(c).size(), 4) << c;
            EXPECT_EQ(ler(arquivo(c, 4)), (cnpjDe(c) + ":4").toLatin1()) << c;
        }
    }
}

// ---- the server stops in the middle of a batch --------------------------------------------------

// A cluster of this test's own, so that stopping it disturbs no other suite.
int pgCtl(const TDadosServidorPg &d, const QStringList &args)
{
    // The cluster's data folder is the one ServidorPgTeste set up. pg_ctl refuses to run as root,
    // so as root it runs as postgres through runuser. Otherwise the first element is taken out as
    // the program.
    QStringList cmd = {d.binarios + "/pg_ctl", "-D", d.pasta + "/dados"};
    cmd += args;
    if (::geteuid() == 0) cmd = QStringList({"-u", "postgres", "--"}) + cmd;
    return QProcess::execute(::geteuid() == 0 ? QStringLiteral("runuser") : cmd.takeFirst(), cmd);
}

TEST(LoteServidorParado, NadaMarcadoSemArquivoNenhumArquivoPelaMetade)
{
    TDadosServidorPg d;
    QString erro;
    // A cluster of this test's own, since it is stopped in the middle of the test.
    ASSERT_TRUE(ServidorPgTeste::Iniciar(d, erro)) << erro.toStdString();
    InicializarSessao();
    vgConfig.tipoAcesso = TTipoAcesso::tpContador;
    QTemporaryDir pasta;
    // The archive lives in a temporary folder that is removed with the QTemporaryDir.
    vgConfig.pathArq = pasta.filePath("XML");
    const QString cnpj = QStringLiteral("11222333000181");
    // Connects as superuser to the cluster's database d.modelo.
    auto conectar = [&](TConexao &c) {
        c.TipoCon = QStringLiteral("DEFAULT");
        c.DriverId = QStringLiteral("PG");
        c.HostName = d.host;
        c.Port = QString::number(d.porta);
        c.DBName = d.modelo;
        c.UserName = d.superusuario;
        c.Password = d.senhaSuperusuario;
        c.AtualizarParametros();
    };
    const int tamanho = 10 * 1024;
    for (const bool agrupado : {false, true}) {
        SCOPED_TRACE(agrupado);
        QDir(vgConfig.pathArq).removeRecursively();
        QDir().mkpath(vgConfig.pathArq);
        CriaPastasCliente(cnpj);
        TConexao con;
        conectar(con);
        ASSERT_TRUE(con.ExeSQLQuery(QStringLiteral("drop table if exists arquivos_xml_%1").arg(cnpj)));
        ASSERT_TRUE(con.ExeSQLQuery(QStringLiteral("select zvp_cria_tabela_cliente('%1', true)").arg(cnpj)));
        // Sixty rows 0000.xml to 0059.xml. Each holds its number and a colon padded with 'z' to 10
        // KiB, so row 12 starts with "12:" and a short file shows an unfinished write.
        ASSERT_TRUE(con.ExeSQLQuery(
            QStringLiteral(
                "insert into arquivos_xml_%1 (tipo, emissao, nome, arquivo, competencia, data_emi) "
                "select '1', 'P', lpad(g::text, 4, '0') || '.xml', encode(convert_to(rpad(g::text || ':', "
                "%2, 'z'), 'UTF8'), 'base64'), '2021/03', date '2021-01-01' + g from generate_series(0, 59) "
                "g")
                .arg(cnpj)
                .arg(tamanho)));
        TCtrNotas ctr(cnpj);
        TPesquisa p;
        p.competencia = QStringLiteral("2021/03");
        TDataSet lista;
        ASSERT_TRUE(ctr.BuscarListaNotasPendentes(lista, p, &con, false));
        ASSERT_EQ(lista.RecordCount(), 60);

        TOpcoesLote o = TOpcoesLote::ConsultaNotas(agrupado);
        // Groups of 8 and fetches of 6, so at counter 10 the first group is complete and more rows
        // are already fetched.
        if (agrupado) {
            o.linhasPorGrupo = 8;
            o.linhasPorBusca = 6;
        }
        std::atomic<bool> parar{false};
        Registro reg;
        reg.aoContar = [&](int k) {
            // The server is stopped once, at counter 10. The batch goes on holding data fetched
            // before the stop.
            if (k != 10) return;
            if (agrupado) {
                // The first group is marked in the background: the server stops once it is.
                TConexao olhar;
                conectar(olhar);
                // Grouped marking happens in the background. The test waits up to 250 × 20 ms for
                // the first 8 rows to be marked, so the stop comes after a finished group.
                for (int t = 0; t < 250; ++t) {
                    TDataSet ds;
                    ASSERT_TRUE(olhar.ExeSQLProvider(
                        QStringLiteral("select count(*) from arquivos_xml_%1 where data_contador is not null")
                            .arg(cnpj),
                        ds));
                    if (ds.ValorEm(0, 0).toInt() >= 8) break;
                    QThread::msleep(20);
                }
            }
            // A fast stop with -w waits for the server to go down. An assertion failing inside
            // this callback returns only from the callback.
            ASSERT_EQ(pgCtl(d, {"-m", "fast", "-w", "stop"}), 0);
        };
        TLoteDownload lote(con, o, parar, &reg);
        const TResultadoLote r = lote.Executar(cnpj, lista);
        // The server restarts on the same port and log, so the checks below and the next mode can
        // connect.
        ASSERT_EQ(pgCtl(d, {"-l", d.pasta + "/servidor.log", "-w", "-o", QStringLiteral("-p %1").arg(d.porta),
                            "start"}),
                  0);
        EXPECT_FALSE(r.Completo());
        EXPECT_LT(r.linhasGravadas, 60);
        // The loop ends soon after: the rows already fetched ahead (grouped: two statements of 6
        // waiting, one more sent before the answer in hand is read) and the next check point.
        EXPECT_LT(reg.contadores.size(), agrupado ? 40 : 30);

        TConexao depois;
        conectar(depois);
        TDataSet marcadas;
        ASSERT_TRUE(depois.ExeSQLProvider(
            QStringLiteral("select nome from arquivos_xml_%1 where data_contador is not null").arg(cnpj),
            marcadas));
        // What the server really holds as marked must equal what the batch reports as marked.
        EXPECT_EQ(marcadas.RecordCount(), r.marcadas);
        // At least the first group (grouped) or the first ten rows (row by row) must have been
        // marked before the stop.
        EXPECT_GE(marcadas.RecordCount(), agrupado ? 8 : 10);
        const QString periodo = vgConfig.pathArq + "/" + cnpj + "/NFE/2021-03/";
        for (int j = 0; j < marcadas.RecordCount(); ++j)
            EXPECT_TRUE(QFileInfo::exists(periodo + marcadas.ValorEm(j, 0).toString()));
        QDirIterator it(vgConfig.pathArq, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Every file must have the full size and begin with its own number. No temporary name may
        // remain.
        while (it.hasNext()) {
            const QString f = it.next();
            const QString nome = QFileInfo(f).fileName();
            ASSERT_FALSE(nome.startsWith('.')) << f.toStdString();
            const QByteArray b = ler(f);
            EXPECT_EQ(b.size(), tamanho) << f.toStdString();
            EXPECT_TRUE(b.startsWith(QByteArray::number(nome.left(4).toInt()) + ':')) << f.toStdString();
        }
    }
    // Resets the session and stops the cluster after both modes.
    InicializarSessao();
    ServidorPgTeste::Parar(d);
}

} // namespace
