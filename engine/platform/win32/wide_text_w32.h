#pragma once

#include <optional>
#include <string>
#include <string_view>

// The program keeps its texts and names in UTF-8; the Windows calls it uses
// are the wide (W) ones, which take UTF-16. Every front end's Windows code
// converts here.
namespace plat {

// Bytes that are not UTF-8 become U+FFFD: right for texts on screen.
std::wstring WideText(std::string_view utf8);

// Nothing when `utf8` is not UTF-8: right for names, where a replaced
// character would name another file.
std::optional<std::wstring> ExactWideText(std::string_view utf8);

// Text in a given code page (the resources' 936) as UTF-16.
std::wstring WideFromCodePage(unsigned codePage, std::string_view text);

std::string Utf8Text(std::wstring_view wide);

}  // namespace plat
