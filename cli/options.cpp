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

// One option as given: its value, and its name as the user wrote it
// ("--port" or "-p") for messages.
struct Given {
    std::string_view value;
    std::string spelled;
};

// Takes one option into `options`; false with the reason in `error`.
using Apply = bool (*)(CliOptions& options, const Given& given, std::string& error);

bool TakePort(CliOptions& options, const Given& given, std::string& error) {
    const std::string_view port = given.value;
    if (std::find(options.ports.begin(), options.ports.end(), port) != options.ports.end()) {
        error = "port '" + std::string(port) + "' given twice";
        return false;
    }
    if (!port.empty()) {
        options.ports.emplace_back(port);
    }
    if (const std::optional<int> number = plat::ParseComName(port)) {
        options.comNumber = *number;
        options.devicePath.clear();
    } else if (port.empty()) {
        error = given.spelled + " needs a COM name or a device path";
        return false;
    } else {
        options.devicePath = std::string(port);
    }
    return true;
}

bool TakeBaud(CliOptions& options, const Given& given, std::string& error) {
    const std::optional<std::uint32_t> baud = WholeNumber(given.value);
    if (!baud || *baud == 0) {
        error = "invalid line speed '" + std::string(given.value) + "' for " + given.spelled +
                ": give bit/s as a positive whole number";
        return false;
    }
    options.baud = *baud;
    return true;
}

bool TakeWait(CliOptions& options, const Given& given, std::string& error) {
    const std::optional<std::uint32_t> seconds = WholeNumber(given.value);
    if (!seconds || *seconds > kMaxWaitSeconds) {
        error = "invalid time '" + std::string(given.value) + "' for " + given.spelled +
                ": give whole seconds from 0 to " + std::to_string(kMaxWaitSeconds);
        return false;
    }
    options.waitSeconds = *seconds;
    return true;
}

bool TakeSettle(CliOptions& options, const Given& given, std::string& error) {
    const std::optional<std::uint32_t> seconds = WholeNumber(given.value);
    if (!seconds || *seconds == 0 || *seconds > kMaxSettleSeconds) {
        error = "invalid time '" + std::string(given.value) + "' for " + given.spelled +
                ": give whole seconds from 1 to " + std::to_string(kMaxSettleSeconds);
        return false;
    }
    options.settleSeconds = *seconds;
    return true;
}

bool TakeLog(CliOptions& options, const Given& given, std::string& error) {
    if (given.value.empty()) {
        error = given.spelled + " needs a file name";
        return false;
    }
    options.logPath = std::string(given.value);
    return true;
}

bool TakeDb(CliOptions& options, const Given& given, std::string& error) {
    if (given.value.empty()) {
        error = given.spelled + " needs a database URL";
        return false;
    }
    options.dbUrl = std::string(given.value);
    return true;
}

// The flag options: each sets one member.
template <bool CliOptions::*flag>
bool Set(CliOptions& options, const Given&, std::string&) {
    options.*flag = true;
    return true;
}

// Every option once: its names, its value, its help and what it does. The
// getopt_long list and the option lines of --help are made from this table,
// in its order. The help's first line follows the names at kHelpColumn (or
// two spaces after them when they are longer); each further line starts there.
struct Option {
    const char* name;
    char letter;        // the short option, or 0 for none
    const char* value;  // what the value is called in --help, or nullptr for none
    const char* help;   // nullptr: internal, not shown
    Apply apply;
};

constexpr Option kOptions[] = {
    {"port", 'p', "PORT",
     "COM name (COM1, com2, \\\\.\\COM3) or device path;\n"
     "default COM1. Repeat it to load every port given at\n"
     "once; 'all' is every port --list-ports shows",
     TakePort},
    {"baud", 'b', "N", "line speed in bit/s; default 115200", TakeBaud},
    {"wait", 'w', "SECONDS",
     "wait up to SECONDS for the port to appear and the device\n"
     "to answer the handshake, then load",
     TakeWait},
    {"list-ports", 'l', nullptr, "list the serial ports present and exit", Set<&CliOptions::listPorts>},
    {"json", 0, nullptr, "report as JSON Lines on standard output (see the README)", Set<&CliOptions::json>},
    {"trace", 'v', nullptr,
     "timestamped hex trace of both directions on standard\n"
     "error",
     Set<&CliOptions::trace>},
    {"quiet", 'q', nullptr, "print only the final status text and errors", Set<&CliOptions::quiet>},
    {"station", 0, nullptr,
     "serve the ports until stopped: on each, wait for a\n"
     "board, load it, then wait until it has gone",
     Set<&CliOptions::station>},
    {"settle", 0, "SECONDS",
     "with --station: a board whose port stays silent\n"
     "this long has gone (default 3)",
     TakeSettle},
    {"log", 0, "FILE", "append one JSON line per finished download to FILE", TakeLog},
    {"db", 0, "URL",
     "keep each record in a database too: sqlite:PATH or\n"
     "postgresql://HOST/DATABASE (default $PELMORA_DB)",
     TakeDb},
    {"help", 'h', nullptr, "display this help and exit", Set<&CliOptions::help>},
    {"version", 'V', nullptr, "output version information and exit", Set<&CliOptions::version>},
    // Internal, for the jobs of several ports: the station's watch over a port
    // whose board has just been served, and the parent's way to stop a job.
    {"until-gone", 0, "PORT", nullptr,
     [](CliOptions& options, const Given& given, std::string&) {
         options.untilGone = std::string(given.value);
         return true;
     }},
    {"silent-ms", 0, "MS", nullptr,
     [](CliOptions& options, const Given& given, std::string&) {
         options.silentMs = WholeNumber(given.value).value_or(0);
         return true;
     }},
    {"stop-on-input-end", 0, nullptr, nullptr, Set<&CliOptions::stopOnInputEnd>},
};

constexpr std::size_t kHelpColumn = 23;

// getopt_long's code for an option: its letter, or past every letter for
// the long-only ones.
constexpr int kLongOnlyCodes = 256;
int CodeOf(std::size_t index) {
    const char letter = kOptions[index].letter;
    return letter != 0 ? letter : kLongOnlyCodes + static_cast<int>(index);
}

const Option* OptionOf(int code) {
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        if (CodeOf(i) == code) {
            return &kOptions[i];
        }
    }
    return nullptr;
}

std::vector<option> LongOptions() {
    std::vector<option> list;
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        list.push_back(
            {kOptions[i].name, kOptions[i].value != nullptr ? required_argument : no_argument, nullptr, CodeOf(i)});
    }
    list.push_back({nullptr, 0, nullptr, 0});
    return list;
}

// ":" first: a missing value is told apart from an unknown option.
std::string ShortOptions() {
    std::string list = ":";
    for (const Option& o : kOptions) {
        if (o.letter != 0) {
            list += o.letter;
            if (o.value != nullptr) {
                list += ':';
            }
        }
    }
    return list;
}

std::string OptionLines() {
    std::string lines;
    for (const Option& o : kOptions) {
        if (o.help == nullptr) {
            continue;
        }
        std::string names = o.letter != 0 ? std::string("  -") + o.letter + ", --" : std::string("      --");
        names += o.name;
        if (o.value != nullptr) {
            names += std::string("=") + o.value;
        }
        names.append(names.size() + 2 > kHelpColumn ? 2 : kHelpColumn - names.size(), ' ');
        std::string_view help = o.help;
        for (std::size_t cut = help.find('\n'); cut != std::string_view::npos; cut = help.find('\n')) {
            lines += names + std::string(help.substr(0, cut)) + '\n';
            names.assign(kHelpColumn, ' ');
            help.remove_prefix(cut + 1);
        }
        lines += names + std::string(help) + '\n';
    }
    return lines;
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
    for (const Option& o : kOptions) {
        if (std::string_view(o.name).starts_with(name)) {
            return o.value == nullptr;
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

    const std::vector<option> longOptions = LongOptions();
    const std::string shortOptions = ShortOptions();
    CliOptions options;
    optind = 0;  // a fresh scan, also when called again
    opterr = 0;
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) {
            break;
        }
        const char* written = before < argc ? argv[static_cast<std::size_t>(before)] : nullptr;
        if (const Option* taken = OptionOf(code)) {
            const Given given{optarg != nullptr ? std::string_view(optarg) : std::string_view(),
                              Spelled(code, written)};
            if (!taken->apply(options, given, error)) {
                return std::nullopt;
            }
            continue;
        }
        if (code == ':') {
            const std::string_view missing = argv[static_cast<std::size_t>(optind - 1)];
            // mingw-w64's getopt_long also answers ':' for a value given to an option that takes none.
            if (TakesNoValue(missing)) {
                error = "option '" + std::string(missing.substr(0, missing.find('='))) + "' takes no value";
            } else {
                error = "option '" + Spelled(optopt, missing.data()) + "' needs a value";
            }
            return std::nullopt;
        }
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
           "\n" +
           OptionLines() +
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
