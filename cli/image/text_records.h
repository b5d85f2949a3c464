#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Intel HEX and S-records are lines of hex digit pairs after a short mark.

// One line without its line end and trailing blanks; `number` counts from 1.
struct TextLine {
    std::string_view text;
    std::size_t number = 0;
};

std::vector<TextLine> SplitLines(std::string_view text);

// The first line of `start` (up to its line end, or all of it): only what a
// text file holds. A binary image almost never passes this, so it is never
// mistaken for a text image.
std::optional<std::string_view> FirstTextLine(std::string_view start);

// Decodes `digits` as hex pairs into `out`; the fault in words otherwise.
std::optional<std::string> DecodeHexPairs(std::string_view digits, std::vector<std::uint8_t>& out);
