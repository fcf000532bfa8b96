#include "uArquivoLocal.h"

#include "platform/uResumo.h"
#include "sessao/uGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

QString DescricaoStatus(const QString &codigo)
{
    bool ok = false;
    const int valor = codigo.trimmed().toInt(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("'%1' não é um valor inteiro válido").arg(codigo).toStdString());
    switch (valor) {
    case 100:
        return QStringLiteral("Autorizada");
    case 101:
        return QStringLiteral("Cancelada");
    case 102:
        return QStringLiteral("Inutilizada");
    case 105:
        return QStringLiteral("Em processamento");
    case 110:
        return QStringLiteral("Uso Denegado");
    case 150:
        return QStringLiteral("Aut. fora do prazo");
    default:
        return QStringLiteral("Não definido");
    }
}

QString PastaTipoDocumento(const QString &pTipo, const QString &pEmissao)
{
    if (pEmissao == QLatin1String("T")) return QStringLiteral("TERCEIROS");
    if (pEmissao != QLatin1String("P")) return QString();
    if (pTipo == QLatin1String("1")) return QStringLiteral("NFE");
    if (pTipo == QLatin1String("2")) return QStringLiteral("NFCE");
    if (pTipo == QLatin1String("3")) return QStringLiteral("CTE");
    if (pTipo == QLatin1String("4")) return QStringLiteral("EVENTOS");
    if (pTipo == QLatin1String("5")) return QStringLiteral("COMPLAINCE");
    if (pTipo == QLatin1String("7")) return QStringLiteral("NFSE");
    return QString();
}

void CriaDiretorio(const QString &caminho)
{
    if (caminho.isEmpty() || QFileInfo(caminho).isDir()) return;
    QDir().mkdir(caminho); // one level only; a failure is not reported
}

void CriaPastasCliente(const QString &pasta)
{
    static const char *const kPastas[] = {"TERCEIROS", "NFE", "NFCE", "CTE", "EVENTOS", "COMPLAINCE", "NFSE"};
    const QString cliente = vgConfig.pathArq + QDir::separator() + pasta;
    if (!QFileInfo(cliente).isDir() && !QDir().mkdir(cliente))
        return; // missing archive root (or no permission): nothing is created
    for (const char *nome : kPastas)
        QDir().mkdir(cliente + QDir::separator() + QLatin1String(nome));
}

namespace
{

// "pasta/nome-N.ext": the number before the extension of the file name (at its end without one).
QString comSufixo(const QString &pCaminho, int pNumero)
{
    const qsizetype barra = pCaminho.lastIndexOf(QLatin1Char('/'));
    const qsizetype ponto = pCaminho.lastIndexOf(QLatin1Char('.'));
    const qsizetype corte = ponto > barra + 1 ? ponto : pCaminho.size();
    return pCaminho.left(corte) + QLatin1Char('-') + QString::number(pNumero) + pCaminho.mid(corte);
}

// True when the file at pCaminho holds other bytes than pConteudo (false when there is none).
bool outroConteudoNoDisco(const QString &pCaminho, const QByteArray &pConteudo)
{
    const QFileInfo info(pCaminho);
    if (!info.exists()) return false;
    if (!info.isFile() || info.size() != pConteudo.size()) return true;
    QFile f(pCaminho);
    return !f.open(QIODevice::ReadOnly) || f.readAll() != pConteudo;
}

} // namespace

void TNomesGravados::CriarPasta(const QString &pPasta)
{
    QString pasta = pPasta;
    while (pasta.size() > 1 && pasta.endsWith(QLatin1Char('/')))
        pasta.chop(1);
    if (pasta.isEmpty() || m_pastas.contains(pasta)) return;
    // One level only; a failure shows when a file is written into it. mkdir is false for a
    // folder that was already there, also one another program made a moment ago.
    const bool feita = !QFileInfo(pasta).isDir() && QDir().mkdir(pasta);
    m_pastas.insert(pasta, feita);
}

QString TNomesGravados::Escolher(const QString &pCaminho, const QByteArray &pConteudo)
{
    const QByteArray resumo = ResumoSha256(pConteudo);
    const qsizetype barra = pCaminho.lastIndexOf(QLatin1Char('/'));
    const bool pastaNova = barra > 0 && m_pastas.value(pCaminho.left(barra));
    QString caminho = pCaminho;
    for (int n = 2;; ++n) {
        const auto it = m_resumos.constFind(caminho);
        const bool livre = it != m_resumos.constEnd()
                               ? *it == resumo
                               : (pastaNova || !outroConteudoNoDisco(caminho, pConteudo));
        if (livre) break;
        caminho = comSufixo(pCaminho, n);
    }
    m_resumos.insert(caminho, resumo);
    return caminho;
}
