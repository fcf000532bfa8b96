#pragma once
// The screens that work on the repository, offscreen, against a copy of the demonstration data on
// the test server: the data loaded once into a database of its own, each test on a copy of it,
// in a working folder, a program folder and an archive folder of its own, logged in as the demo
// office's accountant, with messages and the desktop's actions recorded instead of shown.
#include "db/uConexao.h"
#include "db/uDataSet.h"
#include "platform/uGerenciadorArquivos.h"
#include "platform/uImplantacao.h"
#include "platform/uMensagens.h"
#include "repository/uContadores.h"
#include "screens/uFrmClientesPesq.h"
#include "sessao/uConfig.h"
#include "sessao/uGlobal.h"
#include "uServidorPgTeste.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace DemoTela
{

inline const QString kContador = QStringLiteral("27865757000102");
inline const QString kContador2 = QStringLiteral("31542896000164");
inline const QString kSuper = QStringLiteral("07412358000170");
inline const QString kAuto = QStringLiteral("19638524000130");
inline const QString kClinica = QStringLiteral("25846913000154");

// Runs the event loop until the condition holds.
inline bool esperar(const std::function<bool()> &condicao, int ms = 20000)
{
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

template <typename T> T *filho(QObject *w, const char *nome)
{
    T *c = w->findChild<T *>(QLatin1String(nome));
    EXPECT_NE(c, nullptr) << nome;
    return c;
}

// Loads server/demo_dados.sql into the database; empty on success.
inline QString carregarDemo(const QString &banco, const TDadosServidorPg &d, int porta)
{
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), d.senha);
    psql.setProcessEnvironment(env);
    psql.start(d.binarios + QStringLiteral("/psql"),
               {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", d.host, "-p", QString::number(porta), "-U",
                d.usuario, "-d", banco, "-f", QStringLiteral(ZUVO_FONTE_DIR "/server/demo_dados.sql"), "-o",
                "/dev/null"});
    if (!psql.waitForFinished(120000) || psql.exitCode() != 0)
        return QStringLiteral("demo_dados.sql: ") + QString::fromUtf8(psql.readAllStandardError());
    return QString();
}

// Runs acao on the client search once the screen has opened it and its list is shown. Polled by
// timers, never by a loop of its own: the search runs in a nested event loop further up.
inline void aoAbrirPesquisa(std::function<void(TfrmClientesPesq *)> acao, int tentativas = 2000)
{
    QTimer::singleShot(10, [acao, tentativas] {
        auto *p = qobject_cast<TfrmClientesPesq *>(QApplication::activeModalWidget());
        if (!p || p->Pesquisando()) {
            if (tentativas > 0)
                aoAbrirPesquisa(acao, tentativas - 1);
            else
                ADD_FAILURE() << "a pesquisa de clientes não abriu";
            return;
        }
        acao(p);
    });
}

// Picks the client of that CNPJ in the client search.
inline void escolher(TfrmClientesPesq *pesq, const QString &cnpj)
{
    auto *grid = pesq->findChild<QTableView *>(QStringLiteral("grdPesq"));
    auto *m = grid->model();
    for (int i = 0; i < m->rowCount(); ++i)
        if (m->index(i, 3).data().toString() == cnpj) {
            grid->setFocus();
            grid->setCurrentIndex(m->index(i, 0));
            QTest::keyClick(grid, Qt::Key_Return);
            return;
        }
    ADD_FAILURE() << "cliente não listado: " << cnpj.toStdString();
    pesq->reject();
}

// Another session of the test's copy that holds tables in ACCESS EXCLUSIVE mode until Soltar (or
// its end): every statement of the program on them waits, as behind a busy office's lock.
class TravaTabelas
{
public:
    explicit TravaTabelas(const QString &banco) { ServidorPgTeste::Instancia().ApontarConexao(m_con, banco); }
    ~TravaTabelas() { Soltar(); }
    // False when the lock could not be taken.
    bool Travar(const QStringList &tabelas)
    {
        if (!m_con.Conectar()) return false;
        try {
            m_con.Conn->Executar(QStringLiteral("begin; lock table ") + tabelas.join(QStringLiteral(", ")) +
                                 QStringLiteral(" in access exclusive mode"));
        } catch (const std::exception &) {
            return false;
        }
        m_travada = true;
        return true;
    }
    void Soltar()
    {
        if (!std::exchange(m_travada, false)) return;
        try {
            m_con.Conn->Executar(QStringLiteral("rollback"));
        } catch (const std::exception &) {
        }
    }

private:
    TConexao m_con;
    bool m_travada = false;
};

// A batch's progress as the tests watch it: ObservadorLote calls Linha; Parada is true once no
// row was handled for ms (the batch waits on something).
class RitmoLote
{
public:
    RitmoLote() { m_relogio.start(); }
    void Linha() { m_ultima = m_relogio.elapsed(); }
    bool Parada(qint64 ms) const { return m_ultima >= 0 && m_relogio.elapsed() - m_ultima >= ms; }

private:
    QElapsedTimer m_relogio;
    std::atomic<qint64> m_ultima{-1};
};

// The batch of tela is held up behind trava (taken when travada): closing the screen returns in
// under a second, the screen gone and idle, and says nothing.
template <typename T>
void fecharPresoNaTrava(T *tela, const RitmoLote &ritmo, const std::atomic<bool> &travada,
                        TravaTabelas &trava)
{
    ASSERT_TRUE(esperar([&] { return ritmo.Parada(800); }, 60000));
    ASSERT_TRUE(travada);
    QElapsedTimer relogio;
    relogio.start();
    tela->reject();
    EXPECT_LT(relogio.elapsed(), 1000);
    EXPECT_FALSE(tela->isVisible());
    EXPECT_FALSE(tela->Ocupada());
    trava.Soltar();
    EXPECT_TRUE(Mensagens::Exibidas().isEmpty()) << Mensagens::Exibidas().join('|').toStdString();
}

class AmbienteDemo : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (demo) return;
        demo = new BancoPgTeste(QStringLiteral("telas_demo"));
        if (demo->Ok()) erroDemo = carregarDemo(demo->Nome(), demo->Dados(), demo->Dados().porta);
    }

    void SetUp() override
    {
        ASSERT_TRUE(demo && demo->Ok()) << (demo ? demo->Erro().toStdString() : std::string());
        ASSERT_TRUE(erroDemo.isEmpty()) << erroDemo.toStdString();
        ServidorPgTeste &srv = ServidorPgTeste::Instancia();
        static int n = 0;
        banco = QStringLiteral("telas_copia_%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
        ASSERT_EQ(
            srv.Executar(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 OWNER %3")
                                                         .arg(banco, demo->Nome(), srv.Dados().usuario)),
            QString());
        implantacaoOriginal = Implantacao();
        pastaAnterior = QDir::currentPath();
        ASSERT_TRUE(trabalho.isValid() && programa.isValid() && arquivo.isValid());
        QDir::setCurrent(trabalho.path());
        Implantacao().pastaPrograma = programa.path();
        srv.ApontarImplantacao(banco);
        InicializarSessao();
        GravaConfig(vgConfig);
        vgConfig.pathArq = arquivo.path();
        vgConfig.tipoAcesso = TTipoAcesso::tpContador;
        vgContador->Id = 1;
        vgContador->Cnpj = kContador;
        vgContador->Razao = QStringLiteral("EXATA CONTABILIDADE E ASSESSORIA LTDA");
        con = std::make_unique<TConexao>();
        srv.ApontarConexao(*con, banco);
        vgConexao = con.get();
        Mensagens::Interceptar(true);
        Mensagens::LimparRegistro();
        DefinirObservadorDesktop([this](TAcaoDesktop acao, const QString &caminho) {
            const char *nomes[] = {"abrir ", "selecionar ", "endereço "};
            desktop << QString::fromUtf8(nomes[int(acao)]) + caminho;
        });
    }

    // Called by the suite's TearDown once its screens are gone.
    void TearDown() override
    {
        DefinirObservadorDesktop(nullptr);
        Mensagens::Interceptar(false);
        vgConexao = nullptr;
        con.reset();
        QDir::setCurrent(pastaAnterior);
        Implantacao() = implantacaoOriginal;
        ServidorPgTeste::Instancia().RemoverBanco(banco);
        InicializarSessao();
    }

    // A statement on the test's copy, as the program's user; the first value of the first row.
    QString valor(const QString &sql) const
    {
        TDataSet ds;
        if (!con->ExeSQLProvider(sql, ds)) return QStringLiteral("<falhou: %1>").arg(con->Msg);
        if (ds.IsEmpty()) return QStringLiteral("<nenhuma linha>");
        ds.First();
        return ds.Field(0).AsString();
    }
    void exec(const QString &sql) const { ASSERT_TRUE(con->ExeSQLQuery(sql)) << con->Msg.toStdString(); }

    static inline BancoPgTeste *demo = nullptr;
    static inline QString erroDemo;
    QString banco;
    TImplantacao implantacaoOriginal;
    QString pastaAnterior;
    QTemporaryDir trabalho, programa, arquivo;
    std::unique_ptr<TConexao> con;
    QStringList desktop;
};

} // namespace DemoTela
