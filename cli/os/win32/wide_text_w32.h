#pragma once

#include <string>
#include <string_view>

// UTF-8, as the command line keeps names, to and from the wide text of the Windows calls.
std::wstring WideText(std::string_view utf8);
std::string Utf8Text(std::wstring_view wide);
