#pragma once

#include <windows.h>

namespace plat {

// Signalled by WakeWaits; a wait on it takes the signal (auto-reset).
HANDLE WakeEvent();

}  // namespace plat
