/*
 * Wraps a QSaveFile in a write-only device: writeData gathers bytes and despejar passes them to
 * the unbuffered file a megabyte at a time, checking each count. The first short write or error
 * records a reason and makes every later write return -1. Confirmar sends the rest and commits;
 * any failure drops the temporary file through Descartar, as the destructor also does.
 */
#include "uSaidaSegura.h"

#include "uErroSistema.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

TSaidaSegura::TSaidaSegura(const QString &pCaminho) : m_caminho(pCaminho), m_arquivo(pCaminho) {}

TSaidaSegura::~TSaidaSegura()
{
    Descartar();
}

bool TSaidaSegura::Abrir()
{
    m_erro.clear();
    m_falhou = false;
    // Unbuffered: every block goes to the system at once, so a short write shows in its count;
    // the blocks are gathered here instead.
    if (!m_arquivo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        falhar();
        return false;
    }
    // The outer device must be open as well, or QIODevice::write refuses before writeData is
    // reached.
    return QIODevice::open(QIODevice::WriteOnly);
}

namespace
{
constexpr qsizetype kBloco = 1 << 20;
}

qint64 TSaidaSegura::writeData(const char *pDados, qint64 pTamanho)
{
    if (m_falhou) return -1;
    m_bloco.append(pDados, qsizetype(pTamanho));
    // Bytes are only sent once at least 1,048,576 are gathered, so small painter writes cost no
    // system call.
    if (m_bloco.size() >= kBloco && !despejar()) return -1;
    return pTamanho;
}

bool TSaidaSegura::despejar()
{
    if (m_bloco.isEmpty()) return true;
    if (m_arquivo.write(m_bloco) != m_bloco.size()) {
        falhar();
        return false;
    }
    m_bloco.resize(0);
    return true;
}

void TSaidaSegura::falhar()
{
    // Keeps the first reason; a later failure does not replace it.
    if (m_erro.isEmpty())
        m_erro = QStringLiteral("Não foi possível gravar \"%1\": %2")
                     .arg(QDir::toNativeSeparators(m_caminho),
                          TextoFalhaGravacao(m_caminho, m_arquivo.errorString()));
    m_falhou = true;
    // A writer that sees only the QIODevice reads the reason through errorString().
    setErrorString(m_erro);
}

bool TSaidaSegura::Confirmar()
{
    if (!m_arquivo.isOpen()) {
        if (m_erro.isEmpty()) m_erro = QStringLiteral("O arquivo não foi aberto.");
        return false;
    }
    if (m_falhou) {
        Descartar();
        return false;
    }
    if (!despejar()) {
        Descartar();
        return false;
    }
    if (!m_arquivo.commit()) {
        falhar();
        Descartar();
        return false;
    }
    QIODevice::close();
    return true;
}

void TSaidaSegura::Descartar()
{
    m_bloco.clear();
    if (m_arquivo.isOpen()) m_arquivo.cancelWriting();
    if (m_arquivo.isOpen()) m_arquivo.commit(); // with writing cancelled this only drops the file
    QIODevice::close();
}

QString TextoFalhaGravacao(const QString &pCaminho, const QString &pTextoSistema)
{
    const QStorageInfo disco(QFileInfo(pCaminho).absolutePath());
    if (disco.isValid() && disco.isReady() && disco.bytesAvailable() == 0)
        return QStringLiteral("não há espaço livre no disco");
    return TextoErroArquivo(pTextoSistema);
}
