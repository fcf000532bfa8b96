#include "uRepositorio.h"

#include "sessao/uGlobal.h"
#include "uArquivoLocal.h"

#include <QRegularExpression>
#include <QSaveFile>

namespace Repositorio
{

bool CnpjValidoParaTabela(const QString &pCnpj)
{
    static const QRegularExpression soLetrasDigitos(QStringLiteral("^[A-Za-z0-9]+$"));
    return soLetrasDigitos.match(pCnpj).hasMatch();
}

QString TabelaCliente(const QString &pCnpj)
{
    if (pCnpj.trimmed().isEmpty()) throw ECnpjCliente(QStringLiteral("ERRO: Cnpj do cliente não definido."));
    if (!CnpjValidoParaTabela(pCnpj)) throw ECnpjCliente(QStringLiteral("ERRO: Cnpj do cliente inválido."));
    return QStringLiteral("arquivos_xml_") + pCnpj;
}

ConexaoDaChamada::ConexaoDaChamada(TConexao *pCon)
{
    if (!pCon) {
        m_propria = std::make_unique<TConexao>();
        pCon = m_propria.get();
    }
    m_con = pCon;
}

bool BuscarEmDataSet(TConexao &pCon, const QString &pSql, TDataSet &pLista)
{
    if (!pCon.Conectar()) return false;
    TDataSet temp;
    if (!pCon.ExeSQLProvider(pSql, temp)) return false;
    pLista.AssumirConteudo(temp);
    return true;
}

QString TextoCampo(TDataSet &pLinha, const QString &pCampo)
{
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
    ConexaoDaChamada con(pCon);
    if (!con->Conectar()) return false;
    return con->ExeSQLQuery(QStringLiteral(" update ") + pTabela + QStringLiteral(" set ") +
                            QStringLiteral(" data_contador     = now()") +
                            QStringLiteral(" where id_primario = ") + QString::number(pIdPrimario));
}

bool UsuarioMarcaRecebidos() { return vgConfig.tipoAcesso == TTipoAcesso::tpContador; }

qint32 InteiroCampo(TDataSet &pLinha, const QString &pCampo)
{
    const int i = pLinha.FieldIndex(pCampo);
    return i < 0 ? 0 : qint32(pLinha.Field(i).AsInteger());
}

QString ColCompetencia()
{
    return QStringLiteral(" cast(substring(trim(competencia), 1, 7) as varchar(7)) as xx_competencia,"
                          " cast(replace(substring(trim(competencia), 1, 7), '/', '-') as varchar(7)) as "
                          "xx_comp_path");
}

QString ColArquivoSN()
{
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
    return QStringLiteral(" decode(arquivo, 'base64') as arquivo");
}

QString ColEventoDecodificado()
{
    return QStringLiteral(" decode(ultimo_evento, 'base64') as evento");
}

bool NomeArquivoValido(const QString &nome)
{
    return !nome.isEmpty() && nome != QLatin1String(".") && nome != QLatin1String("..") &&
           !nome.contains(QLatin1Char('/')) && !nome.contains(QLatin1Char('\\')) && !nome.contains(QChar(0));
}

bool PastaPeriodoValida(const QString &pasta)
{
    return pasta != QLatin1String(".") && pasta != QLatin1String("..") && !pasta.contains(QLatin1Char('/')) &&
           !pasta.contains(QLatin1Char('\\')) && !pasta.contains(QChar(0));
}

namespace
{
thread_local const TGravadorArquivo *gravadorDaThread = nullptr;
}

void DefinirGravadorDaThread(const TGravadorArquivo *pGravador)
{
    gravadorDaThread = pGravador;
}

bool GravarArquivoSeguro(const QString &caminho, const QByteArray &conteudo, QString &pErro)
{
    if (gravadorDaThread) return (*gravadorDaThread)(caminho, conteudo, pErro);
    QSaveFile arq(caminho);
    // Always a temporary file beside the target, even where the folder is not writable for it.
    arq.setDirectWriteFallback(false);
    if (!arq.open(QIODevice::WriteOnly)) {
        pErro = arq.errorString();
        return false;
    }
    if (arq.write(conteudo) != conteudo.size()) {
        pErro = arq.errorString();
        arq.cancelWriting();
        return false;
    }
    // commit() flushes the data to disk before renaming it into place.
    if (!arq.commit()) {
        pErro = arq.errorString();
        return false;
    }
    return true;
}

QString PastaArquivo(const QString &pCnpj, const QString &pTipo, const QString &pEmissao,
                     const QString &pPeriodo)
{
    const QChar sep = QLatin1Char('/');
    return vgConfig.pathArq + sep + pCnpj + sep + PastaTipoDocumento(pTipo, pEmissao) + sep + pPeriodo + sep;
}

} // namespace Repositorio
