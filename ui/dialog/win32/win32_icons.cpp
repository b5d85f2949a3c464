#include "win32_icons.h"

namespace dlgw32 {

HINSTANCE ResourceModule() { return ::GetModuleHandleW(nullptr); }

HICON IconHandle(dlg::Icon icon) {
    if (!icon) {
        return nullptr;
    }
    return ::LoadIconW(ResourceModule(), MAKEINTRESOURCEW(icon.ResourceId()));
}

}  // namespace dlgw32

namespace dlg {

Icon LoadIconResource(int resourceId) {
    return dlgw32::IconHandle(Icon(resourceId)) != nullptr ? Icon(resourceId) : Icon();
}

Size SystemIconSize() { return {::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)}; }

}  // namespace dlg
