#include "platform/win32/wide_text_w32.h"

#include <windows.h>

namespace plat {

namespace {

std::optional<std::wstring> Convert(UINT codePage, DWORD flags, std::string_view text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int count = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (count <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), count);
    return wide;
}

}  // namespace

std::wstring WideText(std::string_view utf8) { return Convert(CP_UTF8, 0, utf8).value_or(std::wstring()); }

std::optional<std::wstring> ExactWideText(std::string_view utf8) {
    return Convert(CP_UTF8, MB_ERR_INVALID_CHARS, utf8);
}

std::wstring WideFromCodePage(unsigned codePage, std::string_view text) {
    return Convert(codePage, 0, text).value_or(std::wstring());
}

std::string Utf8Text(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
    return text;
}

}  // namespace plat
