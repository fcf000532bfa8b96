#pragma once
// Start and end of a run of the desktop program, apart from the windows it shows.
#include <QString>

// Removes dados.db from the working directory; any failure is ignored.
void RemoverBancoTemporario();

// The scratch database path in the working directory.
QString CaminhoBancoTemporario();
