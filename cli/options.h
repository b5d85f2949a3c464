#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "platform/serial_port.h"

struct CliOptions {
    int comNumber = 1;       // used when devicePath is empty
    std::string devicePath;  // a device named by path
    std::uint32_t baud = 115200;
    std::string image;
    std::optional<std::uint32_t> waitMs;  // --wait: how long the device may take to turn up
    // Every --port as given, in order; more than one (or "all") runs a job per port.
    std::vector<std::string> ports;
    bool station = false;             // serve the ports board after board until stopped
    std::uint32_t settleMs = 3000;    // silence that says a board has gone
    unsigned tries = 3;               // a station's attempts at one board before it asks for another
    std::string logPath;              // --log: one JSON line per finished download
    std::string dbUrl;                // --db: a records database (sqlite:PATH, postgresql://...)
    std::string untilGone;            // internal: watch this port until its board has gone
    std::uint32_t silentMs = 0;       // internal: how long that port has been silent already
    bool stopOnInputEnd = false;      // internal: the end of standard input stops the job
    // --reset: pulse this line low before the handshake.
    std::optional<plat::ModemLine> resetLine;
    // Internal: the copy of the image the parent converted, sent as it is.
    std::optional<ConvertedImage> converted;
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

// Parses the arguments after the program name, GNU style; PELMORA_PORT and
// PELMORA_BAUD stand in for --port and --baud when those are not given. On a
// mistake, returns nothing and puts one line saying what is wrong in `error`.
std::optional<CliOptions> ParseOptions(std::span<const char* const> args, std::string& error);

// The whole --help text, its exit-status table made from the outcome table.
std::string UsageText();

// "pelmora-cli 1.0.0.1"
std::string VersionText();

// Milliseconds as the seconds a time option takes: "2.5", "30", "0.125".
std::string SecondsText(std::uint32_t ms);
