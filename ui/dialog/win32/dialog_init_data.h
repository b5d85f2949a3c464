#pragma once

#include "win32_api.h"

namespace dlgw32 {

// Fills the lists of a dialog from the dialog-init data (RT_DLGINIT) of its
// template resource, as the dialog framework does when the window is made:
// each entry's string goes to its control with CB_ADDSTRING, in order. The
// strings are in the resources' code page, 936.
void ApplyDialogInitData(HWND dialog, int templateId);

}  // namespace dlgw32
