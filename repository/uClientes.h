#pragma once
// One row of `clientes`: a company followed by an accountant (cnpj_contador).
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

class TClientes
{
public:
    std::int32_t Id = 0;
    QString Cnpj;
    QString Cnpj_contador;
    QString Ie;
    QString Im;
    QString Fantasia;
    QString Razao;
    QString Municipio;
    QString Cod_municipio;
    QString Uf;
    QString Contato;
    QString Telefone;
    QString Email;
    QString Regime;
    QDate Data_certificado;
    QDateTime Data_ult_backup;
    QDateTime Data_insert;
    QDateTime Data_update;
};
