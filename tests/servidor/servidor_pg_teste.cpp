// Starts or stops the PostgreSQL cluster shared by the test programs of one CTest run
// (fixture tests servidor_pg_iniciar / servidor_pg_parar).
//   servidor_pg_teste iniciar ARQUIVO   start and write the connection data to ARQUIVO
//   servidor_pg_teste parar ARQUIVO     stop the cluster named in ARQUIVO and remove both
#include "uServidorPgTeste.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != QLatin1String("iniciar") && args[1] != QLatin1String("parar"))) {
        std::fprintf(stderr, "uso: servidor_pg_teste iniciar|parar ARQUIVO\n");
        return 2;
    }
    const QString arquivo = args[2];
    TDadosServidorPg antigo;
    if (antigo.Ler(arquivo)) {
        // A cluster left by an interrupted run is stopped before anything else.
        ServidorPgTeste::Parar(antigo);
        QFile::remove(arquivo);
    }
    if (args[1] == QLatin1String("parar")) {
        std::printf("servidor PostgreSQL de teste parado\n");
        return 0;
    }
    TDadosServidorPg dados;
    QString erro;
    if (!ServidorPgTeste::Iniciar(dados, erro)) {
        std::fprintf(stderr, "%s\n", qPrintable(erro));
        return 1;
    }
    if (!dados.Gravar(arquivo)) {
        std::fprintf(stderr, "não foi possível gravar %s\n", qPrintable(arquivo));
        ServidorPgTeste::Parar(dados);
        return 1;
    }
    std::printf("servidor PostgreSQL de teste em %s:%d (pasta %s)\n", qPrintable(dados.host), dados.porta,
                qPrintable(dados.pasta));
    return 0;
}
