#pragma once
// The `zuvo` program as the commands that log in run it in these tests: a copy of it with an empty
// Config.ini beside it (its presence switches the server values on), pointed at a test database.
#include "uServidorPgTeste.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// The copy of the program in pasta, with its Config.ini; empty when it could not be made.
inline QString CopiarZuvoComConfig(const QTemporaryDir &pasta)
{
    const QString programa = pasta.filePath(QStringLiteral("zuvo"));
    QFile ini(pasta.filePath(QStringLiteral("Config.ini")));
    if (!QFile::copy(QStringLiteral(ZUVO_CLI), programa) || !ini.open(QIODevice::WriteOnly)) return QString();
    return programa;
}

// The environment that points the program at the database of banco, with the login's password.
inline QProcessEnvironment AmbienteZuvo(const BancoPgTeste &banco, const QString &senha)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const TDadosServidorPg &d = banco.Dados();
    env.insert(QStringLiteral("ZUVO_DB_HOST"), d.host);
    env.insert(QStringLiteral("ZUVO_DB_PORTA"), QString::number(d.porta));
    env.insert(QStringLiteral("ZUVO_DB_BANCO"), banco.Nome());
    env.insert(QStringLiteral("ZUVO_DB_USUARIO"), d.usuario);
    env.insert(QStringLiteral("ZUVO_DB_SENHA"), d.senha);
    env.insert(QStringLiteral("ZUVO_SENHA"), senha);
    return env;
}
