#pragma once
// Every message box and Yes/No question of the program goes through here, so that tests can
// read what was shown and answer the questions without a real dialog. The boxes themselves are
// widgets: the program installs them at start (screens/uCaixasMensagem.h). Without them (the
// command line), a message goes to the standard error and a question is answered No.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace Mensagens
{

// Plain message box with an OK button.
void Exibir(const QString &texto, QWidget *pai = nullptr);

// Yes/No question; true when the user answers Yes.
bool Pergunta(const QString &texto, QWidget *pai = nullptr);

// How messages and questions reach the user (empty functions: back to the standard error).
using TExibirMensagem = std::function<void(const QString &texto, QWidget *pai)>;
using TPerguntarMensagem = std::function<bool(const QString &texto, QWidget *pai)>;
void DefinirApresentacao(TExibirMensagem exibir, TPerguntarMensagem perguntar);

// --- for tests ---------------------------------------------------------------------------
// While intercepting, nothing is shown: texts are recorded and questions take the queued
// answers (No when the queue is empty).
void Interceptar(bool ativo);
bool Interceptando();
void ResponderProximas(const QList<bool> &respostas);
QStringList Exibidas();
QStringList Perguntas();
void LimparRegistro();

} // namespace Mensagens
