#pragma once
// The taxpayer numbers of accountants and clients: a CPF has 11 digits, a CNPJ 14, each ending in
// two check digits (modulo 11). Only digits are accepted: the entry boxes take nothing else, and
// the stored number is the plain digits.
#include <QString>

bool CpfValido(const QString &pCpf);
bool CnpjValido(const QString &pCnpj);
// A CPF for 11 digits, a CNPJ for 14; any other length is invalid.
bool CpfCnpjValido(const QString &pDocumento);
