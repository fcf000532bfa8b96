#pragma once
// The tools reachable from the home screen's menus (app/uTelasHome.cpp).

// Registers the opener of every screen built so far with TfrmHome::RegistrarTela (again: an
// opener a test replaced gets its own back).
void RegistrarTelasHome();
