#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct CliOptions {
    int comNumber = 1;       // used when devicePath is empty
    std::string devicePath;  // a device named by path
    std::uint32_t baud = 115200;
    std::string image;
    bool help = false;
};

// Parses the arguments after the program name. On a mistake, returns nothing
// and puts the reason in `error`.
std::optional<CliOptions> ParseOptions(std::span<const char* const> args, std::string& error);

extern const char* const kUsage;
