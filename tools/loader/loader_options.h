#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "loader_protocol.h"

// What a device does in the pause after a download (--replug): keep its port
// and stay silent while the application runs, or take its port away.
enum class ReplugMode { Answer, Unplug };

// What each device does: its line, its pace and its faults.
struct DeviceOptions {
    std::uint32_t baud = 0;                           // emulated line speed, 0 for none
    bool trace = false;                               // hex trace of both directions on stderr
    std::optional<std::uint64_t> disconnectAfter;     // unplug after this many host bytes
    std::optional<std::chrono::milliseconds> replug;  // after a download, a fresh device this much later
    ReplugMode replugMode = ReplugMode::Answer;
    ProtocolSettings protocol;
};

struct LoaderOptions {
    std::optional<int> comNumber;                    // publish as COMn (the first of --devices)
    int devices = 1;                                 // devices served, COMn upwards
    std::vector<std::string> links;                  // further symbolic links to the device
    bool once = false;                               // exit after one complete download
    DeviceOptions device;                            // every device's, but for those below
    std::vector<std::pair<int, DeviceOptions>> own;  // COM number and its own options (--for)
    bool help = false;
    bool version = false;
};

// Fastest line the emulation takes, which keeps its time arithmetic exact.
inline constexpr std::uint32_t kMaxEmulatedBaud = 4'000'000;
inline constexpr int kMaxDevices = 64;

// The whole --help text.
std::string LoaderUsage();

// The options of argv[1..], or nothing with a message in `error`.
std::optional<LoaderOptions> ParseLoaderOptions(std::span<const char* const> args, std::string& error);
