#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "exit_status.h"
#include "pelmora_version.h"
#include "platform/com_names.h"

namespace {

enum LongOnly : int { kJson = 256, kStation, kSettle, kLog, kUntilGone, kSilentMs, kStopOnInputEnd };

constexpr option kLongOptions[] = {
    {"port", required_argument, nullptr, 'p'},
    {"baud", required_argument, nullptr, 'b'},
    {"wait", required_argument, nullptr, 'w'},
    {"list-ports", no_argument, nullptr, 'l'},
    {"json", no_argument, nullptr, kJson},
    {"trace", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"station", no_argument, nullptr, kStation},
    {"settle", required_argument, nullptr, kSettle},
    {"log", required_argument, nullptr, kLog},
    // Internal, for the jobs of several ports: the station's watch over a port
    // whose board has just been served, and the parent's way to stop a job.
    {"until-gone", required_argument, nullptr, kUntilGone},
    {"silent-ms", required_argument, nullptr, kSilentMs},
    {"stop-on-input-end", no_argument, nullptr, kStopOnInputEnd},
    {nullptr, 0, nullptr, 0},
};
constexpr const char* kShortOptions = ":p:b:w:lvqhV";

// Seconds of --wait beyond a day are a typo, not a plan.
constexpr std::uint32_t kMaxWaitSeconds = 86400;
// A board that takes longer than this to fall silent is still there.
constexpr std::uint32_t kMaxSettleSeconds = 3600;

std::optional<std::uint32_t> WholeNumber(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The option as the user wrote it, for messages: "--port" or "-p".
std::string Spelled(int code, const char* written) {
    if (written != nullptr && std::string_view(written).starts_with("--")) {
        const std::string_view text(written);
        return std::string(text.substr(0, text.find('=')));
    }
    return std::string("-") + static_cast<char>(code);
}

// "--json=yes": a value given to a long option that takes none.
bool TakesNoValue(std::string_view written) {
    if (!written.starts_with("--") || written.find('=') == std::string_view::npos) {
        return false;
    }
    const std::string_view name = written.substr(2, written.find('=') - 2);
    for (const option& o : kLongOptions) {
        if (o.name != nullptr && std::string_view(o.name).starts_with(name)) {
            return o.has_arg == no_argument;
        }
    }
    return false;
}

}  // namespace

std::optional<CliOptions> ParseOptions(std::span<const char* const> args, std::string& error) {
    // getopt_long permutes its array, so it gets copies.
    std::vector<std::string> copies{"pelmora-cli"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& copy : copies) {
        argv.push_back(copy.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    CliOptions options;
    optind = 0;  // a fresh scan, also when called again
    opterr = 0;
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (code == -1) {
            break;
        }
        const char* written = before < argc ? argv[static_cast<std::size_t>(before)] : nullptr;
        switch (code) {
        case 'p': {
            const std::string_view port = optarg;
            if (std::find(options.ports.begin(), options.ports.end(), port) != options.ports.end()) {
                error = "port '" + std::string(port) + "' given twice";
                return std::nullopt;
            }
            if (!port.empty()) {
                options.ports.emplace_back(port);
            }
            if (const std::optional<int> number = plat::ParseComName(port)) {
                options.comNumber = *number;
                options.devicePath.clear();
            } else if (port.empty()) {
                error = Spelled(code, written) + " needs a COM name or a device path";
                return std::nullopt;
            } else {
                options.devicePath = std::string(port);
            }
            break;
        }
        case 'b': {
            const std::optional<std::uint32_t> baud = WholeNumber(optarg);
            if (!baud || *baud == 0) {
                error = "invalid line speed '" + std::string(optarg) + "' for " + Spelled(code, written) +
                        ": give bit/s as a positive whole number";
                return std::nullopt;
            }
            options.baud = *baud;
            break;
        }
        case 'w': {
            const std::optional<std::uint32_t> seconds = WholeNumber(optarg);
            if (!seconds || *seconds > kMaxWaitSeconds) {
                error = "invalid time '" + std::string(optarg) + "' for " + Spelled(code, written) +
                        ": give whole seconds from 0 to " + std::to_string(kMaxWaitSeconds);
                return std::nullopt;
            }
            options.waitSeconds = *seconds;
            break;
        }
        case kSettle: {
            const std::optional<std::uint32_t> seconds = WholeNumber(optarg);
            if (!seconds || *seconds == 0 || *seconds > kMaxSettleSeconds) {
                error = "invalid time '" + std::string(optarg) + "' for " + Spelled(code, written) +
                        ": give whole seconds from 1 to " + std::to_string(kMaxSettleSeconds);
                return std::nullopt;
            }
            options.settleSeconds = *seconds;
            break;
        }
        case kLog:
            if (*optarg == '\0') {
                error = Spelled(code, written) + " needs a file name";
                return std::nullopt;
            }
            options.logPath = optarg;
            break;
        case kStation: options.station = true; break;
        case kUntilGone: options.untilGone = optarg; break;
        case kSilentMs: options.silentMs = WholeNumber(optarg).value_or(0); break;
        case kStopOnInputEnd: options.stopOnInputEnd = true; break;
        case 'l': options.listPorts = true; break;
        case kJson: options.json = true; break;
        case 'v': options.trace = true; break;
        case 'q': options.quiet = true; break;
        case 'h': options.help = true; break;
        case 'V': options.version = true; break;
        case ':': {
            const std::string_view missing = argv[static_cast<std::size_t>(optind - 1)];
            // mingw-w64's getopt_long also answers ':' for a value given to an option that takes none.
            if (TakesNoValue(missing)) {
                error = "option '" + std::string(missing.substr(0, missing.find('='))) + "' takes no value";
            } else {
                error = "option '" + Spelled(optopt, missing.data()) + "' needs a value";
            }
            return std::nullopt;
        }
        default: {
            // '?': an unknown option, or a value given to one that takes none.
            const std::string_view bad = argv[static_cast<std::size_t>(optind - 1)];
            if (optopt != 0 && !bad.starts_with("--")) {
                error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
            } else if (bad.find('=') != std::string_view::npos) {
                error = "option '" + std::string(bad.substr(0, bad.find('='))) + "' takes no value";
            } else {
                error = "unknown option '" + std::string(bad) + "'";
            }
            return std::nullopt;
        }
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (!options.image.empty()) {
            error = "only one image can be loaded at a time ('" + options.image + "', '" +
                    argv[static_cast<std::size_t>(i)] + "')";
            return std::nullopt;
        }
        options.image = argv[static_cast<std::size_t>(i)];
    }
    const bool needsImage = !options.help && !options.version && !options.listPorts && options.untilGone.empty();
    if (needsImage && options.image.empty()) {
        error = "no image given";
        return std::nullopt;
    }
    if (options.ports.size() > 1 &&
        std::find(options.ports.begin(), options.ports.end(), kAllPorts) != options.ports.end()) {
        error = "--port all already names every port; give it alone";
        return std::nullopt;
    }
    if (options.station && options.trace) {
        error = "--trace shows one port's bytes; it cannot be used with --station";
        return std::nullopt;
    }
    return options;
}

bool SeveralPorts(const CliOptions& options) {
    return options.station || options.ports.size() > 1 || (options.ports.size() == 1 && options.ports[0] == kAllPorts);
}

std::string VersionText() { return std::string("pelmora-cli ") + PELMORA_VERSION; }

std::string UsageText() {
    return "Usage: pelmora-cli [OPTION]... IMAGE\n"
           "       pelmora-cli -p PORT -p PORT... [OPTION]... IMAGE\n"
           "       pelmora-cli --station -p PORT... [OPTION]... IMAGE\n"
           "       pelmora-cli --list-ports\n"
           "\n"
           "Loads IMAGE into the device on a serial port: handshake, size, acknowledged\n"
           "chunks of up to 4096 bytes, final confirmation. IMAGE must be a regular file\n"
           "of 1 byte to 16 MiB - 1; it is checked before the port is opened.\n"
           "\n"
           "  -p, --port=PORT      COM name (COM1, com2, \\\\.\\COM3) or device path;\n"
           "                       default COM1. Repeat it to load every port given at\n"
           "                       once; 'all' is every port --list-ports shows\n"
           "  -b, --baud=N         line speed in bit/s; default 115200\n"
           "  -w, --wait=SECONDS   wait up to SECONDS for the port to appear and the device\n"
           "                       to answer the handshake, then load\n"
           "  -l, --list-ports     list the serial ports present and exit\n"
           "      --json           report as JSON Lines on standard output (see the README)\n"
           "  -v, --trace          timestamped hex trace of both directions on standard\n"
           "                       error\n"
           "  -q, --quiet          print only the final status text and errors\n"
           "      --station        serve the ports until stopped: on each, wait for a\n"
           "                       board, load it, then wait until it has gone\n"
           "      --settle=SECONDS  with --station: a board whose port stays silent\n"
           "                       this long has gone (default 3)\n"
           "      --log=FILE       append one JSON line per finished download to FILE\n"
           "  -h, --help           display this help and exit\n"
           "  -V, --version        output version information and exit\n"
           "\n"
           "COM names: on Windows COMn is the device \\\\.\\COMn. On Linux COMn is the\n"
           "link named COMn in $PELMORA_PORTS (default ~/.pelmora/ports) when there is\n"
           "one, else the n-th serial device present: ttyUSB, then ttyACM, each in\n"
           "numeric order, then on-board UARTs (ttyS, ttyAMA) that really exist.\n"
           "Any other PORT is opened as a device path. --list-ports shows the mapping.\n"
           "\n"
           "Standard output carries the status texts, one per line (on a terminal the\n"
           "transfer is shown as a progress bar instead of its percentages), or the\n"
           "JSON Lines. Message texts, the port in use, causes and the trace go to\n"
           "standard error. Ctrl-C, SIGTERM and SIGHUP stop the transfer (\"User Stop!\").\n"
           "With several ports each line (or JSON object) names its port, and a summary\n"
           "follows: port, device, outcome, seconds.\n"
           "\n"
           "Exit status, with the outcome's name in JSON:\n" +
           ExitStatusTable();
}
