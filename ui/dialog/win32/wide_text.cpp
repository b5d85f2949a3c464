/*
 * Converts between UTF-16 and UTF-8 or a given code page with two calls each: the first asks for
 * the length, and the second writes into a string of exactly that length.
 */
#include "wide_text.h"

#include "win32_api.h"

namespace dlgw32 {

std::wstring WideFromCodePage(unsigned codePage, std::string_view text) {
    // An empty input returns at once, because a zero length makes the conversion call fail.
    if (text.empty()) {
        return {};
    }
    // With an explicit length no terminator is counted, so the result holds none; a failed
    // conversion gives an empty string.
    const int length = static_cast<int>(text.size());
    const int count = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), count);
    return wide;
}

std::wstring Wide(std::string_view utf8) { return WideFromCodePage(CP_UTF8, utf8); }

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = static_cast<int>(wide.size());
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

}  // namespace dlgw32
