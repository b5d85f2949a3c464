#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 text as a quoted resource-script string in code page 936 (GBK).
// Nothing when the text has a character that code page 936 lacks, or when a
// double-byte character would end in '"' or '\', which a resource compiler
// reads as the end of the string or as an escape.
std::optional<std::string> QuotedCodePage936(std::string_view utf8);
