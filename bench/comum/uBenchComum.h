#pragma once
// Shared by the benchmarks: a TCP proxy that delays each direction, the bulk COPY and the files
// floor that the download benchmarks measure against, and the rows of the document list
// benchmarks.
#include "uServidorPgTeste.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class TConexao;

// Listens on a free loopback port and forwards every connection to the server's port, each chunk
// held back by atraso in each direction (10 ms each way is a 20 ms round trip). Returns the port.
int IniciarProxyAtraso(int portaServidor, std::chrono::milliseconds atraso);

// Seconds to fetch, in one COPY on a connection of its own (made inside the time), the decoded
// payloads of the table's rows not yet received, written to /dev/null.
double CopiaEmMassa(const TDadosServidorPg &d, int porta, const QString &banco, const QString &tabela);

// The files floor: seconds to fetch the same rows in one binary COPY (connection made inside the
// time) and write each decoded payload to a file of its own in pasta (created when missing),
// under a temporary name then renamed to the row's nome, with one syncfs of pasta's file system
// at the end. The bytes written are the real files' bytes. No folders per period, no per-file
// flush, no name checks: the least any durable download of these rows must do. -1 on an error
// (reason on stderr); arquivos: files written.
double PisoArquivos(const TDadosServidorPg &d, int porta, const QString &banco, const QString &tabela,
                    const QString &pasta, int *arquivos = nullptr);

// Statement that fills arquivos_xml_11222333000181 with n rows as the list benchmarks use them
// (43 columns, a year of dates, models 55 and 65, own and third-party documents).
QString SqlPreencherLista(int linhas);

// The benchmark's database nome on the test server, prepared by the statements in order (each as
// the superuser, until one fails), then every table granted to the server's user. Empty, with the
// reason on stderr, when the server is not there or a statement failed.
QString PrepararBancoBench(const QString &nome, const QStringList &preparo);

// con pointed at the database banco through porta (the delay proxy's or the server's own).
void ApontarConexaoPorta(TConexao &con, const TDadosServidorPg &d, int porta, const QString &banco);

// A figure of this process's /proc/self/status (campo "VmRSS:", "VmHWM:"), in kB; 0 when unread.
qint64 MemoriaKb(const char *campo);
// The peak RSS back to the current RSS.
void ZerarPico();
// The best of three runs of f, in milliseconds.
double MelhorDe3(const std::function<void()> &f);
