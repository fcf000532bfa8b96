#pragma once
// Every message box and Yes/No question of the program goes through here, so that tests can
// read what was shown and answer the questions without a real dialog.
#include <QString>
#include <QStringList>

class QWidget;

namespace Mensagens {

// Plain message box with an OK button.
void Exibir(const QString &texto, QWidget *pai = nullptr);

// Yes/No question; true when the user answers Yes.
bool Pergunta(const QString &texto, QWidget *pai = nullptr);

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
