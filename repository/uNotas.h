#pragma once
// Records of the document repository: one row of a client's document table (TNotas) and the
// search filter of the document lists (TPesquisa).
#include "db/uDataSet.h"

#include <QString>

#include <cstdint>
#include <optional>

// One row of arquivos_xml_<cnpj>. The lists travel as datasets; this record names the columns.
class TNotas
{
public:
    std::int32_t Id = 0;
    QString Nome;
    QString Tipo;
    QString Data_emi;
    QString Data_cheg;
    QString Emissao;
    QString Tipo_e_s;
    QString Cnpj_emit;
    QString Cnpj_dest;
    QString Chave;
    QString Modelo;
    std::int32_t Numero = 0;
    QString Serie;
    QString Status;
    QString Competencia;
    QString Tipo_binario;
    QString Tp_store;
    QString Data_insert;
    QString Data_nuvem;
    QString Tamanho;
    std::optional<TCampo> Arquivo; // the dataset column holding the content
    QString Escriturado;
    QString Motivo_nao_escriturado;
    QString Ch_pai;
    std::optional<TCampo> Ultimo_evento; // the dataset column holding the last event
};

// Document search filter; an empty text means no restriction.
struct TPesquisa {
    std::int32_t idCliente = 0; // carried, not used by the statements
    QString dataIni;            // dd/mm/yyyy
    QString dataFim;            // dd/mm/yyyy; only with dataIni
    QString tipo;
    QString modelo;
    QString numero;
    QString serie;
    QString chave;
    QString cnpjEmi;
    QString cnpjDest;
    QString status;
    QString tipoMov;
    QString tipoEmiss;
    QString escriturado;
    QString competencia; // "YYYY/MM", a prefix of the stored period
    QString tipo_bin;    // kind of an other file
};

// Financial summary of one document: its main CFOP and its amounts by payment kind, as the
// document table holds them (Brazilian money texts such as "1.234,56").
struct TResumoFinanc {
    QString cfop;
    QString faturado;
    QString outros;
    QString dinheiro;
    QString cheque;
    QString cart_deb;
    QString cart_cre;
    QString boleto;
    QString crediario;
    QString deposito;
    QString pix;
};
