/*
 * Shared helpers of the document repository: naming and checking a client's table from its CNPJ, a
 * connection holder for calls that may get none, one-shot query helpers, field readers that
 * tolerate missing columns, SQL column fragments that turn stored codes into display texts, and
 * the writing of a row's files into the local archive. GravarArquivosDaLinha ties several of them
 * together. It reads the row through TextoCampo and BytesCampo (the decoded arquivo and evento
 * columns and xx_comp_path), checks the period and the names, builds the folders with
 * PastaArquivo, and writes each file through the caller's writer or GravarArquivoDuravel,
 * reporting -1 with pErro on the first failure.
 */
#include "uRepositorio.h"

#include "db/uCatalogo.h"

#include "platform/uGravacaoDuravel.h"
#include "sessao/uGlobal.h"
#include "uArquivoLocal.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace Repositorio
{

bool CnpjValidoParaTabela(const QString &pCnpj)
{
    // One or more ASCII letters or digits, so the CNPJ can be put into a table name and statements
    // unquoted. "12.345" or an empty text fails.
    static const QRegularExpression soLetrasDigitos(QStringLiteral("^[A-Za-z0-9]+$"));
    return soLetrasDigitos.match(pCnpj).hasMatch();
}

QString TabelaCliente(const QString &pCnpj)
{
    // A blank CNPJ is tested first so it gets its own message; "123" gives "arquivos_xml_123".
    if (pCnpj.trimmed().isEmpty()) throw ECnpjCliente(QStringLiteral("ERRO: Cnpj do cliente não definido."));
    if (!CnpjValidoParaTabela(pCnpj)) throw ECnpjCliente(QStringLiteral("ERRO: Cnpj do cliente inválido."));
    return QStringLiteral("arquivos_xml_") + pCnpj;
}

ConexaoDaChamada::ConexaoDaChamada(TConexao *pCon)
{
    // Without a connection the holder makes one it owns, living as long as the holder; a given
    // connection is only borrowed.
    if (!pCon) {
        m_propria = std::make_unique<TConexao>();
        pCon = m_propria.get();
    }
    m_con = pCon;
}

bool BuscarEmDataSet(TConexao &pCon, const QString &pSql, TDataSet &pLista)
{
    if (!pCon.Conectar()) return false;
    // The result goes to a temporary first, so a failed connect or query leaves pLista's previous
    // content untouched.
    TDataSet temp;
    if (!pCon.ExeSQLProvider(pSql, temp)) return false;
    pLista.AssumirConteudo(temp);
    return true;
}

bool BuscarUm(TConexao &pCon, const QString &pSql, const std::function<void(TDataSet &pLinha)> &pCopiar)
{
    if (!pCon.Conectar()) return false;
    TDataSet lista;
    // Success needs exactly one row: zero or several rows return false without calling pCopiar.
    if (!pCon.ExeSQLProvider(pSql, lista) || lista.RecordCount() != 1) return false;
    lista.First();
    pCopiar(lista);
    return true;
}

QString HashSenha(const QString &pSenha)
{
    // Hex of the MD5 of the UTF-8 bytes: always 32 lowercase hex characters.
    return QString::fromLatin1(QCryptographicHash::hash(pSenha.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString TextoCampo(TDataSet &pLinha, const QString &pCampo)
{
    // A missing column gives an empty text instead of failing, so lists with different columns
    // share the readers.
    const int i = pLinha.FieldIndex(pCampo);
    return i < 0 ? QString() : pLinha.Field(i).AsString();
}

QByteArray BytesCampo(TDataSet &pLinha, const QString &pCampo)
{
    const int i = pLinha.FieldIndex(pCampo);
    return i < 0 ? QByteArray() : pLinha.Field(i).AsBytes();
}

bool MarcarRecebido(const QString &pTabela, qint64 pIdPrimario, TConexao *pCon)
{
    // With a null pCon the update runs on a connection made for this call only.
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    // A row downloaded again keeps the date it was first received.
    return con->ExeSQLQuery(QStringLiteral(" update ") + pTabela + QStringLiteral(" set ") +
                            QStringLiteral(" data_contador     = coalesce(data_contador, now())") +
                            QStringLiteral(" where id_primario = ") + QString::number(pIdPrimario));
}

bool UsuarioMarcaRecebidos()
{
    // Only accountant access marks rows received.
    return vgConfig.tipoAcesso == TTipoAcesso::tpContador;
}

qint32 InteiroCampo(TDataSet &pLinha, const QString &pCampo)
{
    const int i = pLinha.FieldIndex(pCampo);
    return i < 0 ? 0 : qint32(pLinha.Field(i).AsInteger());
}

QString ColCompetencia()
{
    // Both columns take the first seven characters of the trimmed competência: "2023/05 ..." gives
    // xx_competencia "2023/05" and xx_comp_path "2023-05", the folder name GravarArquivosDaLinha
    // reads.
    return QStringLiteral(" cast(substring(trim(competencia), 1, 7) as varchar(7)) as xx_competencia,"
                          " cast(replace(substring(trim(competencia), 1, 7), '/', '-') as varchar(7)) as "
                          "xx_comp_path");
}

QString ColArquivoSN()
{
    // A null arquivo gives 'N' too, since its length is null and the case falls to else.
    return QStringLiteral(
        " cast(case when length(arquivo) > 0 then 'S' else 'N' end as char(1)) as xx_arquivo");
}

QString ColEventoSN()
{
    return QStringLiteral(
        " cast(case when length(ultimo_evento) > 0 then 'S' else 'N' end as char(1)) as xx_evento");
}

QString ColTipo(bool comNfse)
{
    QString s =
        QStringLiteral(" cast(case tipo when '1' then 'NF-e' when '2' then 'NFC-e' when '3' then 'CT-e'"
                       " when '4' then 'Evendo de DF-e' when '5' then 'Arquivo Binario'");
    // Without comNfse, code 7, like any unknown code, yields null.
    if (comNfse) s += QStringLiteral(" when '7' then 'NFS-e'");
    s += QStringLiteral(" end as varchar(100)) as xx_tipo");
    return s;
}

QString ColStatus()
{
    return QStringLiteral(
        " cast(case status when '1' then 'Autorizado' when '2' then 'Cancelado'"
        " when '3' then 'Denegado' when '4' then 'Inutilizada'"
        " when '5' then 'Em digitacao (NF Parcial)'"
        " when '6' then 'Pendente para importar (NF-e Destinadas)'"
        " when '7' then 'Operacao nao Realizada' when '8' then 'Desconhecimento da Operacao'"
        " when '9' then 'Removido a pedido do cliente' end as varchar(100)) as xx_status");
}

QString ColEscriturado()
{
    return QStringLiteral(" cast(case escriturado when 'N' then 'NÃO' when 'S' then 'SIM' end as "
                          "varchar(100)) as xx_escriturado");
}

QString ColBaixado()
{
    // data_contador is the date MarcarRecebido sets, so this shows whether the row was marked
    // received.
    return QStringLiteral(
        " cast(case when data_contador is null then 'NÃO' else 'SIM' end as varchar(100)) as xx_baixado");
}

QString ColEmissao()
{
    return QStringLiteral(" cast(case emissao when 'P' then 'Própria' when 'T' then 'Terceiros' end as "
                          "varchar(100)) as xx_emissao");
}

QString ColContingencia()
{
    return QStringLiteral(
        " cast(case when contingencia = 'S' then 'SIM' else 'NÃO' end as varchar(100)) as xx_contingencia");
}

QString ColArquivoDecodificado()
{
    // Decoded in the statement, so the client receives raw bytes under the name arquivo that
    // GravarArquivosDaLinha reads; the event likewise comes as evento.
    return QStringLiteral(" decode(arquivo, 'base64') as arquivo");
}

QString ColEventoDecodificado()
{
    return QStringLiteral(" decode(ultimo_evento, 'base64') as evento");
}

bool NomeArquivoValido(const QString &nome)
{
    // Rejects empty, "." and "..", separators and NUL, so the name cannot leave its folder.
    return !nome.isEmpty() && nome != QLatin1String(".") && nome != QLatin1String("..") &&
           !nome.contains(QLatin1Char('/')) && !nome.contains(QLatin1Char('\\')) && !nome.contains(QChar(0));
}

bool PastaPeriodoValida(const QString &pasta)
{
    // Unlike a file name, an empty period is accepted.
    return pasta != QLatin1String(".") && pasta != QLatin1String("..") && !pasta.contains(QLatin1Char('/')) &&
           !pasta.contains(QLatin1Char('\\')) && !pasta.contains(QChar(0));
}

void GarantirColunaNfId(TConexao &pCon, const QString &pTabela)
{
    // The catalog keeps names in lower case, as an unquoted name folds.
    if (!verificaCampoExiste(pCon, QStringLiteral("nf_id"), pTabela.toLower()))
        criarColuna(pCon, pTabela, QStringLiteral("nf_id"), QStringLiteral("integer"), QString(), QString());
}

// vgConfig.pathArq/cnpj/<folder of the kind and emission>/period/, with a trailing separator so
// file names append directly.
QString PastaArquivo(const QString &pCnpj, const QString &pTipo, const QString &pEmissao,
                     const QString &pPeriodo)
{
    const QChar sep = QLatin1Char('/');
    return vgConfig.pathArq + sep + pCnpj + sep + PastaTipoDocumento(pTipo, pEmissao) + sep + pPeriodo + sep;
}

int GravarArquivosDaLinha(TDataSet &pLinha, const QString &pCnpj, TRegraArquivosLinha pRegra,
                          const TGravadorArquivo &pGravar, QString &pErro, TNomesGravados *pNomes)
{
    TNomesGravados nomesDaChamada;
    // A caller's set lasts across calls, so the names and folders of several rows are handled
    // together; otherwise the set lasts for this row only.
    TNomesGravados &nomes = pNomes ? *pNomes : nomesDaChamada;
    const QString nome = TextoCampo(pLinha, QStringLiteral("nome"));
    const QString tipo = TextoCampo(pLinha, QStringLiteral("tipo"));
    const QString emissao = TextoCampo(pLinha, QStringLiteral("emissao"));
    const QString periodo = TextoCampo(pLinha, QStringLiteral("xx_comp_path"));
    const bool temEvento = TextoCampo(pLinha, QStringLiteral("xx_evento")) == QLatin1String("S");
    const QByteArray arquivo = BytesCampo(pLinha, QStringLiteral("arquivo"));
    const bool documento = pRegra == TRegraArquivosLinha::Documento;

    // Checked before any folder is made; an invalid period returns -1 with the reason.
    if (!PastaPeriodoValida(periodo)) {
        pErro = QStringLiteral("Competência inválida para pasta: ") + periodo;
        return -1;
    }
    // Other files always go to the folder of kind "5" with emission "P"; documents go by their own
    // kind and emission, and their events go to kind "4".
    const QString pasta = pRegra == TRegraArquivosLinha::OutroArquivo
                              ? PastaArquivo(pCnpj, QStringLiteral("5"), QStringLiteral("P"), periodo)
                              : PastaArquivo(pCnpj, tipo, emissao, periodo);
    const QString pastaEventos =
        documento ? PastaArquivo(pCnpj, QStringLiteral("4"), emissao, periodo) : QString();
    nomes.CriarPasta(pasta);
    if (documento) nomes.CriarPasta(pastaEventos);

    int gravados = 0;
    // Counts only successful writes; a given pGravar replaces the durable write.
    auto gravar = [&](const QString &pastaArq, const QString &nomeArq, const QByteArray &conteudo) {
        if (!NomeArquivoValido(nomeArq)) {
            pErro = QStringLiteral("Nome de arquivo inválido: ") + nomeArq;
            return false;
        }
        const QString caminho = nomes.Escolher(pastaArq + nomeArq, conteudo);
        if (!(pGravar ? pGravar(caminho, conteudo, pErro) : GravarArquivoDuravel(caminho, conteudo, pErro)))
            return false;
        ++gravados;
        return true;
    };

    // Content is written under its name; a nameless document uses the key plus "-nfe.xml", and an
    // empty key or a nameless other file writes nothing.
    if (!arquivo.isEmpty()) {
        if (!nome.isEmpty()) {
            if (!gravar(pasta, nome, arquivo)) return -1;
        } else if (documento) {
            // Other files have no name built from the key.
            const QString chave = TextoCampo(pLinha, QStringLiteral("chave"));
            if (!chave.isEmpty() && !gravar(pasta, chave + QStringLiteral("-nfe.xml"), arquivo)) return -1;
        }
    }
    // Returns 0 when the row had nothing to write.
    if (!temEvento) return gravados;

    const QByteArray evento = BytesCampo(pLinha, QStringLiteral("evento"));
    // Documents except kind "7" write the event beside the others: "a.xml" becomes "a-event.xml"
    // in the events folder.
    if (documento && tipo != QLatin1String("7")) {
        if (!nome.isEmpty()) {
            QString nomeEvento = nome;
            nomeEvento.replace(QLatin1String(".xml"), QLatin1String("-event.xml"));
            if (!gravar(pastaEventos, nomeEvento, evento)) return -1;
        } else {
            const QString chave = TextoCampo(pLinha, QStringLiteral("chave"));
            if (!chave.isEmpty() && !evento.isEmpty() &&
                !gravar(pastaEventos, chave + QStringLiteral("-event.xml"), evento))
                return -1;
        }
        return gravados;
    }
    // A PDF rendering (an NFS-e's, an other file's) beside its file, named after it: without a
    // name there is nothing to name it after. The batch of other files writes it only beside a
    // content it wrote.
    if (nome.isEmpty() || (pRegra == TRegraArquivosLinha::OutroArquivoLote && gravados == 0)) return gravados;
    // chopped drops the last three characters: "nota.xml" becomes "nota.pdf"; a name shorter than
    // three characters is emptied, leaving "pdf".
    if (!gravar(pasta, nome.chopped(qMin(3, nome.size())) + QStringLiteral("pdf"), evento)) return -1;
    return gravados;
}

} // namespace Repositorio
