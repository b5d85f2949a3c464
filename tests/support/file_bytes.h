#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// `size` bytes that are not all alike, so a shifted or truncated copy never
// equals them; the same for the same size.
std::vector<std::uint8_t> VariedBytes(std::size_t size);

// All of a file, byte for byte; empty when it cannot be read.
std::string FileContents(const std::filesystem::path& file);
