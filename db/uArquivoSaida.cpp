/*
 * Builds the temporary-then-rename output on top of TSaidaSegura. Abrir checks the path and opens
 * the writer, content goes in through Dispositivo or CopiarDe, and Confirmar puts the file in
 * place. m_arquivo is non-null only between a successful Abrir and Confirmar or Descartar. Its
 * errors are copied into m_erro for Erro().
 */
#include "uArquivoSaida.h"

#include "platform/uArquivoComum.h"
#include "platform/uErroSistema.h"
#include "platform/uSaidaSegura.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TArquivoSaida::TArquivoSaida(const QString &caminho) : m_caminho(caminho) {}

TArquivoSaida::~TArquivoSaida()
{
    // An output destroyed without Confirmar is discarded here.
    Descartar();
}

QString TArquivoSaida::VerificarCaminho(const QString &caminho)
{
    return VerificarCaminhoSaida(caminho);
}

bool TArquivoSaida::Abrir()
{
    m_erro = VerificarCaminho(m_caminho);
    if (!m_erro.isEmpty()) return false;
    m_arquivo = std::make_unique<TSaidaSegura>(m_caminho);
    if (!m_arquivo->Abrir()) {
        m_erro = m_arquivo->Erro();
        m_arquivo.reset();
        return false;
    }
    return true;
}

QIODevice *TArquivoSaida::Dispositivo() const
{
    return m_arquivo.get();
}

bool TArquivoSaida::CopiarDe(const QString &arquivoPronto)
{
    if (!m_arquivo) return false;
    QFile origem(arquivoPronto);
    if (!origem.open(QIODevice::ReadOnly)) {
        m_erro = QStringLiteral("Não foi possível ler o arquivo temporário: %1")
                     .arg(TextoErroArquivo(origem.errorString()));
        return false;
    }
    // A 1 MiB buffer is reused for every read; a read of 0 bytes means the end of the source and
    // the copy succeeded.
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = origem.read(bloco.data(), bloco.size());
        if (n < 0) {
            m_erro = QStringLiteral("Não foi possível ler o arquivo temporário: %1")
                         .arg(TextoErroArquivo(origem.errorString()));
            return false;
        }
        if (n == 0) return true;
        // A short write counts as a failure, with the writer's own message.
        if (m_arquivo->write(bloco.constData(), n) != n) {
            m_erro = m_arquivo->Erro();
            return false;
        }
    }
}

bool TArquivoSaida::Confirmar()
{
    if (!m_arquivo) {
        // An error already left by a failed Abrir is kept rather than replaced.
        if (m_erro.isEmpty()) m_erro = QStringLiteral("O arquivo não foi aberto.");
        return false;
    }
    if (!m_arquivo->Confirmar()) {
        m_erro = m_arquivo->Erro();
        // The writer is released on both paths, so after Confirmar the object cannot be confirmed
        // or written again.
        m_arquivo.reset();
        return false;
    }
    m_arquivo.reset();
    return true;
}

void TArquivoSaida::Descartar()
{
    if (m_arquivo) m_arquivo->Descartar();
    m_arquivo.reset();
}
