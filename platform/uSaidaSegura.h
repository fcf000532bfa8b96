#pragma once
// An output file written whole or not at all (a QSaveFile underneath) that never takes a short
// write for a complete one: Qt's file classes can accept part of a block on a full disk without
// reporting an error, and the save would then put a cut file in place. Writers that cannot check
// each write themselves (a PDF painter) write here.
#include <QIODevice>
#include <QSaveFile>
#include <QString>

class TSaidaSegura : public QIODevice
{
public:
    explicit TSaidaSegura(const QString &pCaminho);
    ~TSaidaSegura() override;

    // Opens the temporary file beside pCaminho; false with the reason in Erro().
    bool Abrir();
    // Puts the file in place when every byte was written; otherwise drops it, false with the
    // reason in Erro() (a full disk is named as such).
    bool Confirmar();
    // Drops what was written; the real name keeps what it had.
    void Descartar();
    QString Erro() const { return m_erro; }

    // Written front to back only: a seek elsewhere than the end is refused.
    bool seek(qint64 pPosicao) override { return pPosicao == pos() && QIODevice::seek(pPosicao); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *pDados, qint64 pTamanho) override;

private:
    void falhar();
    bool despejar();

    QString m_caminho;
    QSaveFile m_arquivo;
    QByteArray m_bloco; // gathered writes, sent to the file a megabyte at a time
    QString m_erro;
    bool m_falhou = false;
};

// Why a write to pCaminho failed, in Portuguese: "não há espaço livre no disco" when the disk
// that holds it is full (Qt often has only "Unknown error" then), else TextoErroArquivo.
QString TextoFalhaGravacao(const QString &pCaminho, const QString &pTextoSistema);
