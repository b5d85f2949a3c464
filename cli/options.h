#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct CliOptions {
    int comNumber = 1;       // used when devicePath is empty
    std::string devicePath;  // a device named by path
    std::uint32_t baud = 115200;
    std::string image;
    std::optional<std::uint32_t> waitSeconds;  // --wait: how long the device may take to turn up
    // Every --port as given, in order; more than one (or "all") runs a job per port.
    std::vector<std::string> ports;
    bool station = false;             // serve the ports board after board until stopped
    std::uint32_t settleSeconds = 3;  // silence that says a board has gone
    std::string logPath;              // --log: one JSON line per finished download
    std::string dbUrl;                // --db: a records database (sqlite:PATH, postgresql://...)
    std::string untilGone;            // internal: watch this port until its board has gone
    std::uint32_t silentMs = 0;       // internal: how long that port has been silent already
    bool stopOnInputEnd = false;      // internal: the end of standard input stops the job
    bool help = false;
    bool version = false;
    bool listPorts = false;
    bool json = false;
    bool quiet = false;
    bool trace = false;
};

// The --port value that stands for every serial port present.
inline constexpr const char* kAllPorts = "all";

// Whether the options ask for a job on each of several ports (or for the station).
bool SeveralPorts(const CliOptions& options);

// Parses the arguments after the program name, GNU style. On a mistake,
// returns nothing and puts one line saying what is wrong in `error`.
std::optional<CliOptions> ParseOptions(std::span<const char* const> args, std::string& error);

// The whole --help text, its exit-status table made from the outcome table.
std::string UsageText();

// "pelmora-cli 1.0.0.1"
std::string VersionText();
