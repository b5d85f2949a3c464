/*
 * Reads the dialog-init records stored under a template's id, and adds the text of each add-string
 * record to its combo box. Take reads the unaligned fields one at a time and fails when too few
 * bytes remain, which ends the reading.
 */
#include "dialog_init_data.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/win32/wide_text_w32.h"
#include "win32_icons.h"

namespace dlgw32 {
namespace {

constexpr WORD kDlgInitType = 240;
// CB_ADDSTRING as the data numbers it (the 16-bit Windows value).
constexpr WORD kAddString16 = 0x0403;
constexpr UINT kResourceCodePage = 936;

// Copies with memcpy because the fields are unaligned; on failure, at is left where it was.
template <typename T>
bool Take(const std::uint8_t*& at, const std::uint8_t* end, T& value) {
    if (static_cast<std::size_t>(end - at) < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, at, sizeof(T));
    at += sizeof(T);
    return true;
}

}  // namespace

void ApplyDialogInitData(HWND dialog, int templateId) {
    const HINSTANCE module = ResourceModule();
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(kDlgInitType));
    if (found == nullptr) {
        return;
    }
    const HGLOBAL loaded = ::LoadResource(module, found);
    const auto* at = static_cast<const std::uint8_t*>(::LockResource(loaded));
    if (at == nullptr) {
        return;
    }
    const std::uint8_t* const end = at + ::SizeofResource(module, found);
    WORD control = 0;
    // Each record holds a control id, a message, a length and then the text; a zero id, or too few
    // bytes for an id, ends the list.
    while (Take(at, end, control) && control != 0) {
        WORD message = 0;
        DWORD length = 0;
        // A length that runs past the end stops reading, so no text extends beyond the resource.
        if (!Take(at, end, message) || !Take(at, end, length) || length > static_cast<DWORD>(end - at)) {
            return;
        }
        std::string_view text(reinterpret_cast<const char*>(at), length);
        at += length;
        // The texts of other messages are stepped over whole.
        if (message != kAddString16) {
            continue;
        }
        // A text ends at its first zero: a length of 4 holding abc and one zero byte adds abc.
        if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
            text = text.substr(0, zero);
        }
        const std::wstring item = plat::WideFromCodePage(kResourceCodePage, text);
        ::SendDlgItemMessageW(dialog, static_cast<SHORT>(control), CB_ADDSTRING, 0,
                              reinterpret_cast<LPARAM>(item.c_str()));
    }
}

}  // namespace dlgw32
