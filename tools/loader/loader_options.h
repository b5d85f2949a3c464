#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader_protocol.h"

struct LoaderOptions {
    std::optional<int> comNumber;                  // publish as COMn in the port folder
    std::vector<std::string> links;                // further symbolic links to the device
    std::uint32_t baud = 0;                        // emulated line speed, 0 for none
    bool once = false;                             // exit after one complete download
    bool trace = false;                            // hex trace of both directions on stderr
    std::optional<std::uint64_t> disconnectAfter;  // unplug after this many host bytes
    ProtocolSettings protocol;
    bool help = false;
};

// Fastest line the emulation takes, which keeps its time arithmetic exact.
inline constexpr std::uint32_t kMaxEmulatedBaud = 4'000'000;

extern const char* const kLoaderUsage;

// The options of argv[1..], or nothing with a message in `error`.
std::optional<LoaderOptions> ParseLoaderOptions(std::span<const char* const> args, std::string& error);
