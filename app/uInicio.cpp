#include "uInicio.h"

#include "platform/uInstanciaUnica.h"
#include "platform/uMensagens.h"
#include "sessao/uGlobal.h"

#include <QApplication>
#include <QWidget>

int ExecutarPrograma(const QString &titulo,
                     const std::function<std::unique_ptr<QWidget>()> &criarPrimeiraJanela)
{
    TInstanciaUnica guarda(titulo);
    if (guarda.Resultado() == TResultadoInstancia::SemGuarda) return 0;
    if (guarda.Resultado() == TResultadoInstancia::JaExecutando) {
        Mensagens::Exibir(QStringLiteral("A aplicação já está em execução."));
        return 0;
    }

    RemoverBancoTemporario();
    int resultado = 0;
    {
        std::unique_ptr<QWidget> janela = criarPrimeiraJanela();
        if (janela) {
            janela->show();
            resultado = QApplication::exec();
        }
    }
    RemoverBancoTemporario();
    return resultado;
}
