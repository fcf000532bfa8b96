#pragma once
// Pieces shared by the repository controllers: the client's table name, the connection of one
// call, the computed columns of the lists and the archive writes.
#include "db/uConexao.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class TNomesGravados;

// A controller refused to be made; what() is the UTF-8 text shown to the user.
class ECnpjCliente : public std::runtime_error
{
public:
    explicit ECnpjCliente(const QString &mensagem) : std::runtime_error(mensagem.toStdString()) {}
    QString Mensagem() const { return QString::fromUtf8(what()); }
};

namespace Repositorio
{

// "arquivos_xml_" + CNPJ. The CNPJ goes into statements unquoted, so only letters and digits are
// accepted (the alphanumeric CNPJ has letters). Throws ECnpjCliente: "ERRO: Cnpj do cliente não
// definido." for a blank CNPJ, "ERRO: Cnpj do cliente inválido." for any other character.
QString TabelaCliente(const QString &pCnpj);
bool CnpjValidoParaTabela(const QString &pCnpj);

// The connection given, or one made for this call and freed with this object.
class ConexaoDaChamada
{
public:
    explicit ConexaoDaChamada(TConexao *pCon);
    TConexao &operator*() const { return *m_con; }
    TConexao *operator->() const { return m_con; }

private:
    std::unique_ptr<TConexao> m_propria;
    TConexao *m_con;
};

// Runs a row-returning statement; on success the rows replace pLista's content, on failure
// pLista keeps what it had.
bool BuscarEmDataSet(TConexao &pCon, const QString &pSql, TDataSet &pLista);

// Runs a lookup and hands its row to pCopiar when exactly one came back; false otherwise (none,
// more than one, or a failure), with nothing copied.
bool BuscarUm(TConexao &pCon, const QString &pSql, const std::function<void(TDataSet &pLinha)> &pCopiar);

// The stored form of a password: md5 of its UTF-8 bytes in lower-case hexadecimal, as the server
// tables hold it (and the other systems that share them read it). Computed here, so the typed
// password never travels to the server nor lands in its statement log; the hash goes as a
// statement parameter.
QString HashSenha(const QString &pSenha);

// Columns read by name at the cursor; one the row lacks reads as empty (or 0), so a changed
// table never makes a controller throw.
QString TextoCampo(TDataSet &pLinha, const QString &pCampo);
qint32 InteiroCampo(TDataSet &pLinha, const QString &pCampo);
QByteArray BytesCampo(TDataSet &pLinha, const QString &pCampo);

// The client's table gets the column nf_id when it lacks it (tables made by the client-side
// systems may come without it); the document lists read it.
void GarantirColunaNfId(TConexao &pCon, const QString &pTabela);

// data_contador of the row = the server's now(): the office has received it.
bool MarcarRecebido(const QString &pTabela, qint64 pIdPrimario, TConexao *pCon);

// Only the accountant's downloads mark rows received: a staff user's leave them pending.
bool UsuarioMarcaRecebidos();

// A file of the archive handed over with its whole content: true once it is written (durably, or
// into a group that is made durable later); false with the reason in pErro.
using TGravadorArquivo =
    std::function<bool(const QString &caminho, const QByteArray &conteudo, QString &pErro)>;

// The files of a row and the folders they go to.
enum class TRegraArquivosLinha {
    // Documents: the document folder of the row's kind and origin, the events folder (kind '4'
    // of the same origin); the name from the key when the row has none; an NFS-e's PDF beside it.
    Documento,
    // Single save of an other file: always the "COMPLAINCE" folder, whatever the row holds; the
    // PDF rendering whenever the row has one.
    OutroArquivo,
    // Batch of other files: the kind folder of the row's own kind and origin ("TERCEIROS" for a
    // file of others); the PDF rendering only beside a content written.
    OutroArquivoLote,
};

// Writes the files of the row at pLinha's cursor (fields nome, tipo, emissao, chave, arquivo,
// evento, xx_comp_path, xx_evento) into the client pCnpj's archive by pRegra, creating the
// row's period folders (one level) first. Each file goes to pGravar; an empty function writes
// each one durably on its own. Names come from the server: one that would leave its folder is
// refused; one another content holds already goes under a numbered name (TNomesGravados::Escolher,
// the run being pNomes, or this call alone when it is null). Returns the number of files written,
// or -1 after a failure (pErro holds the reason; files written before it stay).
int GravarArquivosDaLinha(TDataSet &pLinha, const QString &pCnpj, TRegraArquivosLinha pRegra,
                          const TGravadorArquivo &pGravar, QString &pErro, TNomesGravados *pNomes = nullptr);

// The save of one fetched row, the same for documents and other files: its files written
// durably, then the row marked received when the user is the accountant. pCtr gives
// GravarArquivosLinha, setDataContador, BuscarNotaCdsPendente and LastErro.
template <typename Ctr> bool SalvarLinhaBaixada(Ctr &pCtr, TDataSet &pLinha, TConexao &pCon)
{
    QString erro;
    const int gravados = pCtr.GravarArquivosLinha(pLinha, erro);
    if (gravados < 0) {
        pCtr.LastErro = QStringLiteral("Erro ao salvar arquivo. ") + erro;
        return false;
    }
    if (gravados == 0) return false;
    if (!UsuarioMarcaRecebidos()) return true;
    return pCtr.setDataContador(TextoCampo(pLinha, QStringLiteral("id_primario")).toLongLong(), &pCon);
}

// Fetches the row by its key and saves it as above.
template <typename Ctr> bool SalvarArquivoBaixado(Ctr &pCtr, qint64 pIdPrimario, TConexao *pCon)
{
    ConexaoDaChamada con(pCon);
    TQuery qry;
    if (!pCtr.BuscarNotaCdsPendente(qry, pIdPrimario, &*con)) return false;
    if (qry.IsEmpty()) return false;
    qry.First();
    return pCtr.SalvarLinha(qry.Dados(), *con);
}

// Computed columns (" , " separated SQL fragments, each with its xx_ name).
QString ColCompetencia();         // xx_competencia, xx_comp_path
QString ColArquivoSN();           // xx_arquivo
QString ColEventoSN();            // xx_evento
QString ColTipo(bool comNfse);    // xx_tipo
QString ColStatus();              // xx_status
QString ColEscriturado();         // xx_escriturado
QString ColBaixado();             // xx_baixado
QString ColEmissao();             // xx_emissao
QString ColContingencia();        // xx_contingencia
QString ColArquivoDecodificado(); // arquivo (raw bytes)
QString ColEventoDecodificado();  // evento (raw bytes)

// A file name taken from a row: not empty, no folder separators, not "." or "..".
bool NomeArquivoValido(const QString &nome);
// A period folder taken from a row ("YYYY-MM"): no separators, not "." or "..".
bool PastaPeriodoValida(const QString &pasta);

// Archive folder of a client's kind and period, ending in "/": base/CNPJ/kind/period/.
QString PastaArquivo(const QString &pCnpj, const QString &pTipo, const QString &pEmissao,
                     const QString &pPeriodo);

} // namespace Repositorio
