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
    std::optional<std::uint32_t> waitSeconds;  // --wait: how long the device may take to turn up
    bool help = false;
    bool version = false;
    bool listPorts = false;
    bool json = false;
    bool quiet = false;
    bool trace = false;
};

// Parses the arguments after the program name, GNU style. On a mistake,
// returns nothing and puts one line saying what is wrong in `error`.
std::optional<CliOptions> ParseOptions(std::span<const char* const> args, std::string& error);

// The whole --help text, its exit-status table made from the outcome table.
std::string UsageText();

// "pelmora-cli 1.0.0.1"
std::string VersionText();
