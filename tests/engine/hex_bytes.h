#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// "02 B2 00" and back, so that expected wire bytes read as they are written
// down and a mismatch prints as a readable line.
Bytes Hex(std::string_view text);
std::string ToHex(std::span<const std::uint8_t> bytes);
