#pragma once

#include <string>
#include <string_view>

// The layer's texts are UTF-8; the backend calls the Unicode (W) functions,
// so the Chinese texts show whatever the system's ANSI code page is.
namespace dlgw32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// Text in a given code page (the resources' 936) as UTF-16.
std::wstring WideFromCodePage(unsigned codePage, std::string_view text);

}  // namespace dlgw32
