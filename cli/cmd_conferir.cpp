// zuvo conferir: the local archive of a client's period (or of every client's) checked against the
// server by digests, and, with --reparar, the files that differ written again.
#include "uComandos.h"
#include "uLoginCli.h"

#include "db/uConexao.h"
#include "repository/uConferencia.h"
#include "sessao/uGlobal.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

const QString kUso =
    QStringLiteral("Uso: zuvo conferir --usuario CNPJ_DO_CONTADOR (--cliente CNPJ | --todos) "
                   "--competencia AAAA/MM [--pasta PASTA] [--reparar]");

// Exit codes: 0 the archive agrees with the server, 1 differences (left), 2 arguments refused,
// 3 the check could not be done (login, server, disk).
constexpr int kConfere = 0, kDiferencas = 1, kRecusado = 2, kFalha = 3;

// Refusals return kRecusado, which is 2.
int Uso(const QString &problema)
{
    Erro(QStringLiteral("zuvo conferir: %1").arg(problema));
    Erro(kUso);
    return kRecusado;
}

// Builds the output document. The gravados key appears whenever reparar is set, even if nothing
// was written. The ignorados key appears only when there are ignored clients.
QJsonObject json(const TResultadoConferencia &r, bool reparar)
{
    QJsonArray diferencas;
    // id_primario is null when it is not positive.
    for (const TDiferenca &d : r.diferencas)
        diferencas.append(QJsonObject{{QStringLiteral("tipo"), NomeTipoDiferenca(d.tipo)},
                                      {QStringLiteral("cnpj"), d.cnpj},
                                      {QStringLiteral("competencia"), d.competencia},
                                      {QStringLiteral("arquivo"), QDir::toNativeSeparators(d.arquivo)},
                                      {QStringLiteral("id_primario"),
                                       d.idPrimario > 0 ? QJsonValue(double(d.idPrimario)) : QJsonValue()}});
    QJsonObject totais{{QStringLiteral("clientes"), r.clientes},
                       {QStringLiteral("linhas"), r.linhas},
                       {QStringLiteral("arquivos"), r.arquivos},
                       {QStringLiteral("consultas"), r.consultas}};
    // All four difference types always get a total, including zero, so readers find every key.
    for (const TTipoDiferenca t : {TTipoDiferenca::Ausente, TTipoDiferenca::Diferente,
                                   TTipoDiferenca::EventoNovo, TTipoDiferenca::Sobrando})
        totais.insert(NomeTipoDiferenca(t), r.Total(t));
    QJsonObject o{{QStringLiteral("diferencas"), diferencas}, {QStringLiteral("totais"), totais}};
    if (reparar) {
        QJsonArray gravados;
        for (const QString &g : r.gravados)
            gravados.append(QDir::toNativeSeparators(g));
        o.insert(QStringLiteral("gravados"), gravados);
    }
    if (!r.ignorados.isEmpty())
        o.insert(QStringLiteral("ignorados"), QJsonArray::fromStringList(r.ignorados));
    return o;
}

int Conferir(const QStringList &argumentos)
{
    // LerPedidoPeriodo parses the shared period options plus this flag. A non-empty returned text
    // means a refusal.
    const QCommandLineOption optReparar(QStringLiteral("reparar"),
                                        QStringLiteral("grava de novo o que difere"));
    TPedidoPeriodo pedido;
    bool reparar = false;
    const QString problema = LerPedidoPeriodo(argumentos, optReparar, pedido, reparar);
    if (!problema.isEmpty()) return Uso(problema);
    // A given folder must exist before anything else runs. An empty folder means the default from
    // Config.ini, as the help text says.
    if (!pedido.pasta.isEmpty() && !QFileInfo(pedido.pasta).isDir())
        return Uso(QStringLiteral("a pasta do arquivo não existe: %1").arg(pedido.pasta));
    // The three preparation outcomes map to exit codes: PastaInvalida gives 2 and Falha gives 3,
    // which the help text also uses for a failed login.
    switch (PrepararPedidoPeriodo(pedido)) {
    case TPreparoPeriodo::Pronto:
        break;
    case TPreparoPeriodo::PastaInvalida:
        return kRecusado;
    case TPreparoPeriodo::Falha:
        return kFalha;
    }
    const QString &usuario = pedido.usuario, &cliente = pedido.cliente, &competencia = pedido.competencia;
    const bool todos = pedido.todos;

    TConexao con;
    if (!con.Conectar()) {
        Erro(con.Msg);
        return kFalha;
    }
    TConferenciaArquivo conferencia(con);
    TResultadoConferencia r = todos ? conferencia.ConferirTodos(usuario, competencia)
                                    : conferencia.ConferirCliente(usuario, cliente, competencia);
    // recusado is tested before erro. A refused request gives 2, and an interrupted check gives 3.
    if (r.recusado) {
        Erro(r.mensagem);
        return kRecusado;
    }
    if (r.erro) {
        Erro(QStringLiteral("Conferência interrompida por erro: %1").arg(r.mensagem));
        return kFalha;
    }
    for (const QString &c : std::as_const(r.ignorados))
        Erro(QStringLiteral("Cliente ignorado: %1").arg(c));
    Erro(QStringLiteral("Documentos conferidos: %1; arquivos: %2; diferenças: %3")
             .arg(r.linhas)
             .arg(r.arquivos)
             .arg(r.diferencas.size()));
    // Starts as true so that a run without repair, or with nothing to repair, never fails at this
    // step.
    bool reparado = true;
    // Reparar runs only when something is repairable. The help text says this covers absent,
    // different and new-event files, never an extra one. The written files are then listed from
    // r.gravados.
    if (reparar && r.Reparaveis() > 0) {
        reparado = conferencia.Reparar(r);
        for (const QString &g : std::as_const(r.gravados))
            Erro(QStringLiteral("Gravado: %1").arg(QDir::toNativeSeparators(g)));
        if (!reparado) Erro(QStringLiteral("Reparo interrompido por erro: %1").arg(r.mensagem));
    }
    // The JSON is printed even when the repair failed, so the files written before the error still
    // appear under gravados.
    Saida(QString::fromUtf8(QJsonDocument(json(r, reparar)).toJson(QJsonDocument::Indented)).trimmed());
    if (!reparado) return kFalha;
    // After a repair what is left is what it does not touch: the files no row claims.
    const int restantes = reparar
                              ? r.Total(TTipoDiferenca::Sobrando) + r.Reparaveis() - int(r.gravados.size())
                              : int(r.diferencas.size());
    // Example with repair: 2 extra files and 5 repairable, of which 4 were written, gives 2 + 5 -
    // 4 = 3, so exit 1. Without repair, every difference counts.
    return restantes == 0 ? kConfere : kDiferencas;
}

// Registered at static initialization. The help text documents exit codes 0 to 3 matching the
// constants above.
const TRegistroComando registro(
    {QStringLiteral("conferir"), QStringLiteral("confere o arquivo local de um período com o servidor"),
     kUso + QStringLiteral("\n\n"
                           "  --usuario CNPJ     CNPJ do contador (login)\n"
                           "  --cliente CNPJ     confere os documentos recebidos deste cliente\n"
                           "  --todos            confere os documentos recebidos de todos os clientes\n"
                           "  --competencia AAAA/MM  período dos documentos\n"
                           "  --pasta PASTA      pasta do arquivo (padrão: a do Config.ini)\n"
                           "  --reparar          grava de novo os arquivos ausentes, diferentes e com evento "
                           "novo (nunca mexe num arquivo sobrando)\n\n"
                           "Compara os resumos (md5) que o servidor calcula com os arquivos do disco, sem "
                           "baixar os documentos.\n"
                           "Diferenças: ausente, diferente, evento_novo, sobrando. Saída em JSON.\n"
                           "A senha vem da variável ZUVO_SENHA ou é pedida no terminal, sem eco.\n"
                           "Saída 0 quando tudo confere, 1 com diferenças, 2 para entrada recusada, 3 quando "
                           "a conferência não pôde ser feita."),
     &Conferir});

} // namespace
