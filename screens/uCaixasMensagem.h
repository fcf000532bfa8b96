#pragma once
// The message boxes and Yes/No questions of the message module (platform/uMensagens.h), installed
// by the program at start.

void InstalarCaixasMensagem();
