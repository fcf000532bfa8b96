#pragma once
// Shared by the benchmarks: a TCP proxy that delays each direction, the bulk COPY that the
// download benchmarks measure against, and the rows of the document list benchmarks.
#include "uServidorPgTeste.h"

#include <QString>

#include <chrono>

// Listens on a free loopback port and forwards every connection to the server's port, each chunk
// held back by atraso in each direction (10 ms each way is a 20 ms round trip). Returns the port.
int IniciarProxyAtraso(int portaServidor, std::chrono::milliseconds atraso);

// Seconds to fetch, in one COPY on a connection of its own (made inside the time), the decoded
// payloads of the table's rows not yet received, written to /dev/null.
double CopiaEmMassa(const TDadosServidorPg &d, int porta, const QString &banco, const QString &tabela);

// Statement that fills arquivos_xml_11222333000181 with n rows as the list benchmarks use them
// (43 columns, a year of dates, models 55 and 65, own and third-party documents).
QString SqlPreencherLista(int linhas);
