#pragma once
// Waiting on a socket that another library opened (the database client's, while it connects), a
// few milliseconds at a time, so that the caller can give up between two waits.
#include <QtGlobal>

// Waits until the socket can be read (or written, with escrita) or until ms milliseconds have
// passed. 1: ready (an error or a hang-up on the socket counts as ready: the owner reads it);
// 0: the time passed, or the wait was interrupted by a signal; -1: the socket is not valid.
int EsperarSocket(qintptr socket, bool escrita, int ms);
