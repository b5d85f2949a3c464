#include "file_dialog.h"

#include <algorithm>

#include "platform/win32/wide_text_w32.h"
#include "win32_api.h"
// commdlg.h after windows.h.
#include <commdlg.h>

namespace dlg {

std::optional<std::string> RunToolkitFileDialog(const FileDialogRequest& request) {
    // "*.bin|*.bin|*.apk|*.apk||" in the system's form: each '|' a zero.
    std::wstring filter = plat::WideText(request.filter);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    const std::wstring defaultExtension = plat::WideText(request.defaultExtension);
    std::wstring file = plat::WideText(request.fileName);
    file.resize(std::max<std::size_t>(file.size() + 1, MAX_PATH), L'\0');

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // No owner given: the active window, the main window, owns it.
    ofn.hwndOwner = ::GetActiveWindow();
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
    ofn.Flags = request.flags;
    const BOOL chosen = request.open ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
    if (!chosen) {
        return std::nullopt;
    }
    return plat::Utf8Text(file.c_str());
}

}  // namespace dlg
