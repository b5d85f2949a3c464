// Start-up on Windows: the application object's InitInstance runs the program.
#include "app.h"
#include "win32_api.h"
// commctrl.h after windows.h.
#include <commctrl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The main window's tab control is a common control.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&controls);
    dlg::App* app = dlg::App::Instance();
    if (app == nullptr || !app->InitInstance()) {
        return 0;
    }
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
