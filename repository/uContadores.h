#pragma once
// The accountant record TContadores is session state (vgContador); this module names it for the
// repository's controllers.
#include "app/uGlobal.h"
