/*
 * Gives the running program's file name, without folder or extension, in UTF-8.
 */
#include <string>

#include "platform/win32/wide_text_w32.h"
#include "win32_api.h"
#include "window_peer.h"

namespace dlg {

std::string ExecutableName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A full buffer means the path may have been cut short, so the buffer doubles and the call
        // repeats.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    // dot > 0 keeps whole a name that only starts with a dot; dir\tool.exe gives tool.
    if (dot != std::wstring::npos && dot > 0) {
        name.resize(dot);
    }
    return plat::Utf8Text(name);
}

}  // namespace dlg
