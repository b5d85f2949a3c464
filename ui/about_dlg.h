#pragma once

#include "dialog/dialog.h"

// The About box: the program's icon, name and version.
class CAboutDlg : public dlg::Dialog {
public:
    CAboutDlg();
};
