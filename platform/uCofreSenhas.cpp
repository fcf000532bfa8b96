/*
 * Turns QtKeychain's asynchronous jobs into blocking calls. Gravar, Ler and Apagar each build a
 * job for a service and an account and pass it to executar, which waits in a local event loop
 * bounded by kEsperaMs and maps the job's error to TResultadoCofre.
 */
#include "uCofreSenhas.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace
{

constexpr int kEsperaMs = 10000; // a locked store may wait for an unlock nobody will type

// Runs pJob to its end (or the wait's end) and maps its outcome.
TResultadoCofre executar(QKeychain::Job *pJob, QString *pTexto, QString &pErro)
{
    // Without an application object there is no event loop to drive the job, so the job is deleted
    // without being started.
    if (!QCoreApplication::instance()) {
        delete pJob;
        pErro = QStringLiteral("O cofre de senhas do sistema não está disponível.");
        return TResultadoCofre::Indisponivel;
    }
    // The job deletes itself once finished, even when the wait gave up before.
    pJob->setAutoDelete(true);
    QEventLoop laco;
    bool terminou = false;
    QKeychain::Error erro = QKeychain::NoError;
    QString textoErro;
    // Connected with laco as the context: when executar returns, laco and the connection are
    // destroyed, so a job that finishes after the timeout never touches these locals. The cast is
    // reached only from Ler, the one caller that passes pTexto.
    QObject::connect(pJob, &QKeychain::Job::finished, &laco, [&](QKeychain::Job *job) {
        terminou = true;
        erro = job->error();
        textoErro = job->errorString();
        if (pTexto && erro == QKeychain::NoError)
            *pTexto = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        laco.quit();
    });
    QTimer::singleShot(kEsperaMs, &laco, &QEventLoop::quit);
    pJob->start();
    laco.exec();
    if (!terminou) {
        pErro = QStringLiteral("O cofre de senhas do sistema não respondeu.");
        return TResultadoCofre::Indisponivel;
    }
    switch (erro) {
    case QKeychain::NoError:
        return TResultadoCofre::Ok;
    case QKeychain::EntryNotFound:
        return TResultadoCofre::NaoEncontrado;
    default:
        pErro = QStringLiteral("O cofre de senhas do sistema não pôde ser usado: %1").arg(textoErro);
        return TResultadoCofre::Indisponivel;
    }
}

} // namespace

TResultadoCofre TCofreSenhas::Gravar(const QString &pServico, const QString &pConta, const QString &pSenha,
                                     QString &pErro)
{
    auto *job = new QKeychain::WritePasswordJob(pServico);
    job->setKey(pConta);
    job->setTextData(pSenha);
    return executar(job, nullptr, pErro);
}

TResultadoCofre TCofreSenhas::Ler(const QString &pServico, const QString &pConta, QString &pSenha,
                                  QString &pErro)
{
    pSenha.clear();
    auto *job = new QKeychain::ReadPasswordJob(pServico);
    job->setKey(pConta);
    return executar(job, &pSenha, pErro);
}

TResultadoCofre TCofreSenhas::Apagar(const QString &pServico, const QString &pConta, QString &pErro)
{
    auto *job = new QKeychain::DeletePasswordJob(pServico);
    job->setKey(pConta);
    const TResultadoCofre r = executar(job, nullptr, pErro);
    // A missing entry already counts as removed.
    return r == TResultadoCofre::NaoEncontrado ? TResultadoCofre::Ok : r;
}
