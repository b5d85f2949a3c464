#pragma once

#include "dialog/app.h"

// The application object: runs the main window, then the program ends.
class CDownloadApp : public dlg::App {
public:
    bool InitInstance() override;
};

extern CDownloadApp theApp;
