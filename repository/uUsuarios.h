#pragma once
// The staff-user record TUsuarios is session state (vgUsuario); this module names it for the
// repository's controllers.
#include "app/uGlobal.h"
