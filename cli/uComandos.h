#pragma once
// Commands of the `zuvo` program. Each cmd_*.cpp registers its command with a static
// TRegistroComando, so adding a command touches no other file.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct TComando {
    QString nome;                                             // as typed: "nfe", "danfe", "unificar-sped"...
    QString resumo;                                           // one line for the general help
    QString ajuda;                                            // full help of the command (usage and options)
    int (*executar)(const QStringList &argumentos) = nullptr; // arguments after the command name
};

std::vector<TComando> &Comandos();

struct TRegistroComando {
    explicit TRegistroComando(TComando comando) { Comandos().push_back(std::move(comando)); }
};

// Writes a line to stderr / stdout (UTF-8).
void Erro(const QString &texto);
void Saida(const QString &texto);

// What is wrong with the arguments of a command: an option that is unknown (or given a value it
// does not take), or one whose value is missing; `opcao` as typed.
struct TErroArgumentos {
    QString opcao;
    bool semValor = false;
};

// Adds the options to the parser and parses the arguments after the command name. "--x valor",
// "--x=valor" and "-x valor" all name option x; options may come before or after the other
// arguments; "--" ends the options. False, with the problem in `erro`, when an argument is
// not accepted.
bool LerArgumentos(QCommandLineParser &parser, const QList<QCommandLineOption> &opcoes,
                   const QStringList &argumentos, TErroArgumentos *erro);
