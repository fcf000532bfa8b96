#pragma once
// Durable file writes: a file is written under a temporary name in its own folder, its data is
// flushed to the disk, it is renamed over the real name and the rename itself is flushed. A
// crash never leaves half a file under the real name, and once the call returns true the file
// survives a power cut: only then may the server be told that the file was received.
//
// POSIX: open/write, fsync (a group: syncfs once per file system on Linux), rename, fsync of the
// folder. Windows: CreateFileW/WriteFile, FlushFileBuffers on the file's handle, MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
#include <QByteArray>
#include <QString>

#include <vector>

// A process killed in the middle of a write leaves its temporary files behind. Removes from
// pPasta the files "<pPrefixo><pid>-…<pSufixo>" of processes of this machine that no longer run;
// those of a live process (this one included) are its work in progress and stay. Done once per
// folder and prefix in a process: the writes below call it for their folders.
void LimparTemporariosOrfaos(const QString &pPasta, const QString &pPrefixo, const QString &pSufixo);

// A file already written elsewhere in the same folder (pTemporario, by a library that writes
// only to a path) made durable and renamed over pCaminho, the rename flushed too. False with the
// reason in pErro; pCaminho then keeps what it had.
bool ColocarNoLugarDuravel(const QString &pTemporario, const QString &pCaminho, QString &pErro);

// One file, whole: true when the content is durable under pCaminho (an existing file there is
// replaced). On failure pErro holds the system's reason and the real name keeps what it had.
bool GravarArquivoDuravel(const QString &pCaminho, const QByteArray &pConteudo, QString &pErro);

// Many files made durable together: each is written under its temporary name by Gravar, and
// Confirmar flushes the data of all of them, renames them into place and flushes their folders,
// each flush done once for the whole group. Files not confirmed are dropped with the object.
class TGrupoGravacaoDuravel
{
public:
    TGrupoGravacaoDuravel() = default;
    ~TGrupoGravacaoDuravel();
    TGrupoGravacaoDuravel(const TGrupoGravacaoDuravel &) = delete;
    TGrupoGravacaoDuravel &operator=(const TGrupoGravacaoDuravel &) = delete;

    // The whole content under a new temporary name beside pCaminho; the real name is untouched
    // until Confirmar. False with the reason in pErro (nothing of this file is left).
    bool Gravar(const QString &pCaminho, const QByteArray &pConteudo, QString &pErro);

    // Files written and not yet confirmed.
    int Pendentes() const { return int(m_pendentes.size()); }

    // Drops the temporary files from position pDesde on (0: all of them).
    void Descartar(int pDesde = 0);

    // Makes every pending file durable under its real name. On failure pErro holds the reason
    // and the files not yet renamed are dropped; the group is empty afterwards either way.
    bool Confirmar(QString &pErro);

private:
    struct Pendente {
        QString temporario, real, pasta;
        qintptr aberto = -1; // Windows: the handle, flushed and closed by Confirmar
    };
    void descartar(Pendente &p);
    bool sincronizarDados(QString &pErro);
    bool renomear(size_t &pFeitos, QString &pErro);
    bool sincronizarPastas(QString &pErro);

    std::vector<Pendente> m_pendentes;
};
