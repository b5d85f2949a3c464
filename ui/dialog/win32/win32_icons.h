#pragma once

#include "icon.h"
#include "win32_api.h"

namespace dlgw32 {

// The module the resources are in.
HINSTANCE ResourceModule();

// The icon's handle at the system's icon size, as LoadIcon gives it: shared,
// loaded once, never destroyed. Null when the program has no such icon.
HICON IconHandle(dlg::Icon icon);

}  // namespace dlgw32
