// zuvo baixar: unattended batch download of one client's pending documents (marked received) or
// of every client of the accountant (not marked), for one period.
#include "uComandos.h"
#include "uLoginCli.h"

#include "db/uConexao.h"
#include "platform/uTerminal.h"
#include "repository/uLoteDownload.h"
#include "sessao/uGlobal.h"

#include <QElapsedTimer>

#include <atomic>

namespace
{

// Shared with the batch and with the Ctrl-C handler while the command runs. It is read again at
// the end to tell a stop on request from a stop for a document with no content.
std::atomic<bool> pararPedido{false};

const QString kUso = QStringLiteral(
    "Uso: zuvo baixar --usuario CNPJ_DO_CONTADOR (--cliente CNPJ | --todos) --competencia AAAA/MM "
    "[--novamente] [--pasta PASTA]");

// Prints the problem and the usage line, and returns exit code 2 so the caller can return it
// directly.
int Uso(const QString &problema)
{
    Erro(QStringLiteral("zuvo baixar: %1").arg(problema));
    Erro(kUso);
    return 2;
}

// Sends the batch progress to standard error through Erro, keeping standard output for the final
// counts.
class ProgressoTerminal : public TProgressoLote
{
public:
    void Inicio(int total) override
    {
        m_total = total;
        Erro(QStringLiteral("  %1 documento(s) pendente(s)").arg(total));
    }
    void Linha(int contador, int total) override
    {
        // Skips a line less than a second after the last one unless it is the last document
        // (contador + 1 >= total); with total 10000, contador 9999 always prints. The timer starts
        // at construction, so the first line also waits a second.
        if (m_ultimo.elapsed() < 1000 && contador + 1 < total) return;
        m_ultimo.restart();
        Erro(QStringLiteral("  Processando %1 de %2").arg(contador).arg(total));
    }
    void Cliente(int indice, int total, const QString &razao, const QString &cnpj) override
    {
        // indice is zero-based and is shown one-based: the first client prints "Cliente 1 de N".
        Erro(QStringLiteral("Cliente %1 de %2: %3 (%4)").arg(indice + 1).arg(total).arg(razao, cnpj));
    }

private:
    int m_total = 0;
    // Started at construction, so elapsed() is valid at the first call to Linha.
    QElapsedTimer m_ultimo = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

int Baixar(const QStringList &argumentos)
{
    const QCommandLineOption optNovamente(QStringLiteral("novamente"),
                                          QStringLiteral("baixa de novo todos os documentos do período"));
    TPedidoPeriodo pedido;
    bool novamente = false;
    // A non-empty result is the problem with the arguments; it is shown with the usage and exit
    // code 2.
    const QString problema = LerPedidoPeriodo(argumentos, optNovamente, pedido, novamente);
    if (!problema.isEmpty()) return Uso(problema);
    if (pedido.todos && novamente) return Uso(QStringLiteral("--novamente vale só para um cliente."));
    // Any outcome other than Pronto ends with exit code 1 and no further message here.
    if (PrepararPedidoPeriodo(pedido) != TPreparoPeriodo::Pronto) return 1;
    const QString &usuario = pedido.usuario, &cliente = pedido.cliente, &competencia = pedido.competencia;
    const bool todos = pedido.todos;

    TConexao con;
    if (!con.Conectar()) {
        Erro(con.Msg);
        return 1;
    }
    // Ctrl-C asks the batch to stop at its next check point, until the command ends.
    struct TParadaPorCtrlC {
        // Constructed after the connection succeeds; the destructor clears the handler on every
        // return path, including the early return for a refused client.
        TParadaPorCtrlC() { DefinirPedidoDeParada(&pararPedido); }
        ~TParadaPorCtrlC() { DefinirPedidoDeParada(nullptr); }
    } paradaPorCtrlC;
    TCronometro cronometro;
    cronometro.Start();
    ProgressoTerminal progresso;
    TResultadoLote r;
    if (todos) {
        TLoteDownload lote(con, TOpcoesLote::TodosClientesLote(true), pararPedido, &progresso);
        r = lote.ExecutarTodosClientes(usuario, competencia);
    } else {
        Erro(QStringLiteral("Cliente %1").arg(cliente));
        TLoteDownload lote(con, TOpcoesLote::ConsultaNotas(true), pararPedido, &progresso);
        r = lote.ExecutarCliente(usuario, cliente, competencia, novamente);
        // Refused before any download: the reason alone.
        if (r.erro && r.clientes == 0) {
            Erro(r.mensagem);
            return 1;
        }
    }
    cronometro.Stop();

    Saida(QStringLiteral("Clientes: %1").arg(r.clientes));
    Saida(QStringLiteral("Documentos: %1").arg(r.linhas));
    Saida(QStringLiteral("Documentos gravados: %1").arg(r.linhasGravadas));
    Saida(QStringLiteral("Arquivos gravados: %1").arg(r.arquivos));
    Saida(QStringLiteral("Marcados como recebidos: %1").arg(r.marcadas));
    // The elapsed milliseconds are narrowed to qint32 for FormataTempo.
    Saida(QStringLiteral("Tempo decorrido: %1").arg(FormataTempo(qint32(cronometro.ElapsedMilliseconds()))));
    if (!r.ignorados.isEmpty()) {
        Saida(QStringLiteral("Clientes ignorados: %1").arg(r.ignorados.size()));
        for (const QString &c : std::as_const(r.ignorados))
            Erro(QStringLiteral("Cliente ignorado: %1").arg(c));
    }
    // A batch error is reported in place of an interruption; pararPedido decides which
    // interruption message is shown.
    if (r.erro)
        Erro(QStringLiteral("Lote interrompido por erro: %1").arg(r.mensagem));
    else if (r.interrompido)
        Erro(pararPedido
                 ? QStringLiteral("Lote interrompido a pedido; nada se perdeu, rode de novo para continuar.")
                 : QStringLiteral("Lote interrompido: um documento não tinha conteúdo para gravar."));
    // Exit code 0 needs a complete result and no ignored client; anything else returns 1.
    return r.Completo() && r.ignorados.isEmpty() ? 0 : 1;
}

// Registers the command with the usage line followed by the option help as its help text.
const TRegistroComando registro(
    {QStringLiteral("baixar"), QStringLiteral("baixa os documentos pendentes de um cliente ou de todos"),
     kUso + QStringLiteral("\n\n"
                           "  --usuario CNPJ     CNPJ do contador (login)\n"
                           "  --cliente CNPJ     baixa os documentos pendentes deste cliente e os "
                           "marca como recebidos\n"
                           "  --todos            baixa os documentos pendentes de todos os clientes "
                           "(sem marcar)\n"
                           "  --competencia AAAA/MM  período dos documentos\n"
                           "  --novamente        com --cliente: baixa de novo todos os documentos do "
                           "período\n"
                           "  --pasta PASTA      pasta do arquivo (padrão: a do Config.ini)\n\n"
                           "A senha vem da variável ZUVO_SENHA ou é pedida no terminal, sem eco.\n"
                           "Ctrl-C para o lote no próximo ponto de verificação, sem perder nada.\n"
                           "Saída 0 só quando tudo o que foi pedido foi baixado."),
     &Baixar});

} // namespace
