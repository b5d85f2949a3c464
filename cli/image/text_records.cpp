/*
 * Helpers shared by the Intel HEX and S-record readers. They split text into numbered lines with
 * trailing blanks cut, decide whether a file's start is plain text, and turn hex digit pairs into
 * bytes, with any fault given in words. A fault shows a printable character quoted and any other
 * character as its byte value.
 */
#include "image/text_records.h"

#include <cstdio>

namespace {

// '\r' counts as a blank, so lines ending in CR LF lose the CR before they are parsed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string Shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("'") + c + "'";
    }
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", byte);
    return text;
}

}  // namespace

std::vector<TextLine> SplitLines(std::string_view text) {
    std::vector<TextLine> lines;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without '\n' takes the rest of the text, and a text ending in '\n' gives no
        // empty line after it.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        while (!line.empty() && IsBlank(line.back())) {
            line.remove_suffix(1);
        }
        lines.push_back({line, ++number});
    }
    return lines;
}

std::optional<std::string_view> FirstTextLine(std::string_view start) {
    for (const char c : start) {
        const auto byte = static_cast<unsigned char>(c);
        // A control byte other than tab, CR or LF, or any byte from 0x7F up, anywhere in the start
        // and not just its first line, marks it as not text; a UTF-8 character past ASCII rejects
        // it too.
        if ((byte < 0x20 && c != '\n' && c != '\r' && c != '\t') || byte >= 0x7F) {
            return std::nullopt;
        }
    }
    std::string_view line = start.substr(0, start.find('\n'));
    while (!line.empty() && IsBlank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

std::optional<std::string> DecodeHexPairs(std::string_view digits, std::vector<std::uint8_t>& out) {
    out.clear();
    for (const char c : digits) {
        // Every character is checked before the length, so a bad digit is reported even on an
        // odd-length line.
        if (HexValue(c) < 0) {
            return Shown(c) + " is not a hex digit";
        }
    }
    if (digits.size() % 2 != 0) {
        return "an odd number of hex digits";
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1])));
    }
    return std::nullopt;
}
