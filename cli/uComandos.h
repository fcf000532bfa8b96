#pragma once
// Commands of the `zuvo` program. Each cmd_*.cpp registers its command with a static
// TRegistroComando, so adding a command touches no other file.
#include <QString>
#include <QStringList>

#include <vector>

struct TComando {
    QString nome;   // as typed: "nfe", "danfe", "unificar-sped"...
    QString resumo; // one line for the general help
    QString ajuda;  // full help of the command (usage and options)
    int (*executar)(const QStringList &argumentos) = nullptr; // arguments after the command name
};

std::vector<TComando> &Comandos();

struct TRegistroComando {
    explicit TRegistroComando(TComando comando) { Comandos().push_back(std::move(comando)); }
};

// Writes a line to stderr / stdout (UTF-8).
void Erro(const QString &texto);
void Saida(const QString &texto);
