#pragma once
// Single-instance guard: a lock held for the life of the process, named after the title.
#include <QString>

#include <memory>

class QLockFile;

enum class TResultadoInstancia {
    Primeira,     // this copy holds the guard
    JaExecutando, // another copy holds it
    SemGuarda     // the guard could not be made at all
};

class TInstanciaUnica
{
public:
    explicit TInstanciaUnica(const QString &nome);
    ~TInstanciaUnica();
    TResultadoInstancia Resultado() const { return m_resultado; }
    QString Caminho() const { return m_caminho; }

private:
    std::unique_ptr<QLockFile> m_trava;
    TResultadoInstancia m_resultado = TResultadoInstancia::SemGuarda;
    QString m_caminho;
};
