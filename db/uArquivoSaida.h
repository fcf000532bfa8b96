#pragma once
// The one place where a file made for the user (a spreadsheet, a CSV, a PDF report) reaches the
// disk: written under a temporary name in the destination folder and renamed into place only
// when complete, so a failed or cancelled export never leaves a half file under the chosen name.
//
//     TArquivoSaida saida(caminho);
//     if (!saida.Abrir()) return falha(saida.Erro());
//     ... write to saida.Dispositivo() ...
//     if (!saida.Confirmar()) return falha(saida.Erro());
//
// Destroyed without Confirmar, nothing is left behind.
#include <QString>

#include <memory>

class QIODevice;
class TSaidaSegura;

class TArquivoSaida
{
public:
    explicit TArquivoSaida(const QString &caminho);
    ~TArquivoSaida();
    TArquivoSaida(const TArquivoSaida &) = delete;
    TArquivoSaida &operator=(const TArquivoSaida &) = delete;

    // False (with Erro) when the path is empty, names something that exists and is not a regular
    // file (a folder, a device), or cannot be written.
    bool Abrir();
    QIODevice *Dispositivo() const;
    // Writes a whole file that another writer made elsewhere (a temporary file of a library that
    // only writes to a path) into this output.
    bool CopiarDe(const QString &arquivoPronto);
    // Renames the finished file into place; false (with Erro) when a write failed.
    bool Confirmar();
    void Descartar();
    QString Erro() const { return m_erro; }
    QString Caminho() const { return m_caminho; }

    // The check of Abrir, alone: empty when the path may be written, else why not.
    static QString VerificarCaminho(const QString &caminho);

private:
    QString m_caminho;
    QString m_erro;
    std::unique_ptr<TSaidaSegura> m_arquivo;
};
