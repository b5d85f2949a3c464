/*
 * Turns the command line and two environment variables into a CliOptions, from a single table of
 * options that produces getopt_long's long and short lists, the option lines of --help and each
 * option's handler. ParseOptions runs getopt_long over a copy of the arguments, applies each
 * option through its table entry and notes its long name, and takes the one remaining operand as
 * the image. After the scan it refuses options given without the option they need, fills options
 * that were not named from the environment, and refuses --station together with --trace.
 * SeveralPorts then decides between one job in this process and one child per port, and the
 * remaining functions supply the version, usage and seconds texts.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "exit_status.h"
#include "pelmora_version.h"
#include "platform/com_names.h"
#include "ports/port_selection.h"

namespace {

// Seconds of --wait beyond a day are a typo, not a plan.
constexpr std::uint32_t kMaxWaitSeconds = 86400;
// A board that takes longer than this to fall silent is still there.
constexpr std::uint32_t kMaxSettleSeconds = 3600;
// More attempts at one board than this only wear the operator's patience.
constexpr std::uint32_t kMaxTries = 100;

// The whole text must be decimal digits that fit in 32 bits: "", "12x", "-1", "+1", " 1" and
// "4294967296" all give nothing, because from_chars accepts no sign or space and reports
// out-of-range values.
std::optional<std::uint32_t> WholeNumber(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Seconds with an optional decimal part ("2", "2.5", ".5") as milliseconds,
// rounded; nothing for anything else (signs, exponents, "nan", "inf") or
// beyond `maxSeconds`.
std::optional<std::uint32_t> DecimalSeconds(std::string_view text, std::uint32_t maxSeconds) {
    // Checking the characters first keeps strtod from accepting what it otherwise would, such as
    // signs, exponents, hexadecimal, "nan", "inf" and leading spaces.
    const bool digitsAndOnePoint =
        !text.empty() && text != "." && std::count(text.begin(), text.end(), '.') <= 1 &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (!digitsAndOnePoint) {
        return std::nullopt;
    }
    // strtod needs a null-terminated string, and a string_view does not guarantee one.
    const std::string copy(text);
    char* end = nullptr;
    const double seconds = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(seconds) || seconds < 0 || seconds > maxSeconds) {
        return std::nullopt;
    }
    // Milliseconds are rounded to the nearest: "2.5" gives 2500 and "0.0004" gives 0; the largest
    // allowed value, 86400 s, gives 86400000, which fits in 32 bits.
    return static_cast<std::uint32_t>(std::llround(seconds * 1000));
}

// One option as given: its value, and its name as the user wrote it
// ("--port" or "-p") for messages.
struct Given {
    // value points into the argument copies or into the environment string, so it is read only
    // while ParseOptions runs.
    std::string_view value;
    std::string spelled;
};

// Takes one option into `options`; false with the reason in `error`.
using Apply = bool (*)(CliOptions& options, const Given& given, std::string& error);

// Every non-empty value is appended to ports, which is what SeveralPorts counts; repeating the
// same text, for example "COM1,COM1" in PELMORA_PORT, is refused before anything else. A selector
// is then accepted only where kSelectorsWork holds, and a malformed one fails with the selector
// parser's own message.
bool TakePort(CliOptions& options, const Given& given, std::string& error) {
    const std::string_view port = given.value;
    if (std::find(options.ports.begin(), options.ports.end(), port) != options.ports.end()) {
        error = "port '" + std::string(port) + "' given twice";
        return false;
    }
    if (!port.empty()) {
        options.ports.emplace_back(port);
    }
    if (std::string selectorError; ParseSelector(port, selectorError) || !selectorError.empty()) {
        if (!kSelectorsWork) {
            error = "port '" + std::string(port) + "': selectors (usb=, serial=, by-id=) work on Linux only";
            return false;
        }
        error = selectorError;
        return selectorError.empty();
    }
    // A COM name sets the number and clears any earlier path; any other non-empty text is taken as
    // a device path.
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

// Any 32-bit whole number except 0 is taken as the line speed.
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

// Zero is accepted here, unlike for --settle, and up to one day is allowed.
bool TakeWait(CliOptions& options, const Given& given, std::string& error) {
    const std::optional<std::uint32_t> ms = DecimalSeconds(given.value, kMaxWaitSeconds);
    if (!ms) {
        error = "invalid time '" + std::string(given.value) + "' for " + given.spelled +
                ": give seconds from 0 to " + std::to_string(kMaxWaitSeconds) + ", such as 30 or 2.5";
        return false;
    }
    options.waitMs = *ms;
    return true;
}

// Zero is refused, so a value such as "0.0004", which rounds to 0 ms, is refused as well.
bool TakeSettle(CliOptions& options, const Given& given, std::string& error) {
    const std::optional<std::uint32_t> ms = DecimalSeconds(given.value, kMaxSettleSeconds);
    if (!ms || *ms == 0) {
        error = "invalid time '" + std::string(given.value) + "' for " + given.spelled +
                ": give seconds from 0.001 to " + std::to_string(kMaxSettleSeconds) + ", such as 3 or 1.5";
        return false;
    }
    options.settleMs = *ms;
    return true;
}

bool TakeTries(CliOptions& options, const Given& given, std::string& error) {
    const std::optional<std::uint32_t> tries = WholeNumber(given.value);
    // Only 1 to kMaxTries is accepted, so "0" and "101" both fail.
    if (!tries || *tries == 0 || *tries > kMaxTries) {
        error = "invalid number of tries '" + std::string(given.value) + "' for " + given.spelled +
                ": give a whole number from 1 to " + std::to_string(kMaxTries);
        return false;
    }
    options.tries = *tries;
    return true;
}

bool TakeReset(CliOptions& options, const Given& given, std::string& error) {
    // Only the lower-case names are accepted; "DTR" is refused.
    if (given.value == "dtr") {
        options.resetLine = plat::ModemLine::kDtr;
    } else if (given.value == "rts") {
        options.resetLine = plat::ModemLine::kRts;
    } else {
        error = "invalid line '" + std::string(given.value) + "' for " + given.spelled + ": give dtr or rts";
        return false;
    }
    return true;
}

bool TakeLog(CliOptions& options, const Given& given, std::string& error) {
    // Only emptiness is checked here; the file itself is opened later, when a download runs.
    if (given.value.empty()) {
        error = given.spelled + " needs a file name";
        return false;
    }
    options.logPath = std::string(given.value);
    return true;
}

bool TakeDb(CliOptions& options, const Given& given, std::string& error) {
    // The URL's form is not checked here; OpenRecordStore judges it when a download runs.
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
    // Each instantiation sets one bool member; the option takes no value, so the value and error
    // parameters are ignored.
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
    // The same function serves the command line and the environment defaults, so both reach the
    // same checks and messages.
    Apply apply;
};

// A table entry's position orders the help and also fixes the code of a long-only option, so
// inserting an entry renumbers the codes of the long-only entries that follow it; entries whose
// help is nullptr are parsed but never shown.
constexpr Option kOptions[] = {
    {"port", 'p', "PORT",
     "COM name (COM1, com2, \\\\.\\COM3) or device path;\n"
     "default COM1. Repeat it to load every port given at\n"
     "once; 'all' takes every USB serial adapter and\n"
     "port folder link (Windows: every COM port), as\n"
     "--list-ports marks them; usb=VID:PID,\n"
     "serial=SERIAL and by-id=GLOB pick adapters by what\n"
     "they are (Linux)",
     TakePort},
    {"baud", 'b', "N", "line speed in bit/s; default 115200", TakeBaud},
    {"wait", 'w', "SECONDS",
     "wait up to SECONDS (decimals allowed) for the port to\n"
     "appear and the device to answer the handshake, then load",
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
     "this long has gone (default 3; decimals allowed)",
     TakeSettle},
    {"tries", 0, "N",
     "with --station: a board that fails N times in a row\n"
     "is shown as failed, to be removed, and not tried\n"
     "again until it has gone (default 3)",
     TakeTries},
    {"log", 0, "FILE", "append one JSON line per finished download to FILE", TakeLog},
    {"reset", 0, "LINE",
     "pulse LINE (dtr or rts) low after opening the port:\n"
     "100 ms low, then 50 ms before the handshake, for\n"
     "boards whose reset is wired to it",
     TakeReset},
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
         // An empty value leaves untilGone empty, which everywhere else means no watch was asked
         // for.
         options.untilGone = std::string(given.value);
         return true;
     }},
    {"silent-ms", 0, "MS", nullptr,
     [](CliOptions& options, const Given& given, std::string&) {
         // Text that is not a whole number gives 0 here instead of an error.
         options.silentMs = WholeNumber(given.value).value_or(0);
         return true;
     }},
    {"stop-on-input-end", 0, nullptr, nullptr, Set<&CliOptions::stopOnInputEnd>},
    // Internal: the image's copy the parent converted, sent as it is.
    {"converted", 0, "FORMAT:BASE:PATH", nullptr,
     [](CliOptions& options, const Given& given, std::string& error) {
         options.converted = ConvertedFromText(given.value);
         if (!options.converted) {
             error = "invalid converted image '" + std::string(given.value) + "'";
         }
         return options.converted.has_value();
     }},
};

// For example "  -p, --port=PORT" is 17 characters, so it is padded to 23, while "
// --settle=SECONDS" is 22 characters and gets just two spaces.
constexpr std::size_t kHelpColumn = 23;

// Options that mean nothing without another: given alone they would be
// silently ignored, so they are refused.
struct Needs {
    const char* option;
    const char* needed;
};
// Only options named on the command line are checked against this list.
constexpr Needs kNeeds[] = {
    {"settle", "station"},
    {"tries", "station"},
};

// The defaults below the options: an environment variable stands in for an
// option not given. PELMORA_PORT may name several ports, separated by commas.
struct EnvDefault {
    const char* variable;
    const char* option;
    char separator;  // splits the value into one option each, or 0
};
// Each variable is used only when its option was not given on the command line.
constexpr EnvDefault kEnvDefaults[] = {
    {"PELMORA_PORT", "port", ','},
    {"PELMORA_BAUD", "baud", 0},
};

// A linear search by long name; it returns null for a name that is not in the table.
const Option* OptionNamed(std::string_view name) {
    for (const Option& o : kOptions) {
        if (name == o.name) {
            return &o;
        }
    }
    return nullptr;
}

// Applies the environment's defaults for the options not given.
bool TakeEnvDefaults(CliOptions& options, const std::set<std::string>& given, std::string& error) {
    // Unset and empty variables are skipped, and so is any variable whose option was already given
    // on the command line.
    for (const EnvDefault& d : kEnvDefaults) {
        const char* value = std::getenv(d.variable);
        if (value == nullptr || *value == '\0' || given.contains(d.option)) {
            continue;
        }
        std::string_view rest(value);
        for (;;) {
            const std::size_t cut = d.separator != 0 ? rest.find(d.separator) : std::string_view::npos;
            // Each piece goes through the option's own handler, with the variable's name standing
            // in for the option's spelling, so a message names PELMORA_PORT, for example, rather
            // than --port.
            if (!OptionNamed(d.option)->apply(options, {rest.substr(0, cut), d.variable}, error)) {
                return false;
            }
            if (cut == std::string_view::npos) {
                break;
            }
            // "COM1,COM2" applies the port option twice, once with "COM1" and once with "COM2".
            rest.remove_prefix(cut + 1);
        }
    }
    return true;
}

// getopt_long's code for an option: its letter, or past every letter for
// the long-only ones.
constexpr int kLongOnlyCodes = 256;
int CodeOf(std::size_t index) {
    const char letter = kOptions[index].letter;
    // Short letters are chars, below 256, so codes from 256 upwards cannot clash with them;
    // --json, the fifth entry (index 4), gets 260.
    return letter != 0 ? letter : kLongOnlyCodes + static_cast<int>(index);
}

// This is the reverse of CodeOf; getopt_long's ':' and '?' match no option and so give null, which
// sends ParseOptions to its error messages.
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
        // A null flag pointer makes getopt_long return the code itself; an option that has a value
        // name always takes a value.
        list.push_back(
            {kOptions[i].name, kOptions[i].value != nullptr ? required_argument : no_argument, nullptr, CodeOf(i)});
    }
    // getopt_long needs an all-zero entry to end the list.
    list.push_back({nullptr, 0, nullptr, 0});
    return list;
}

// ":" first: a missing value is told apart from an unknown option.
std::string ShortOptions() {
    // With the table as it stands this gives ":p:b:w:lvqhV"; only options that have a letter
    // appear, and each one that takes a value is followed by ':'.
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
        // Options without a letter are indented as far as "  -x, " so that every "--" lines up.
        std::string names = o.letter != 0 ? std::string("  -") + o.letter + ", --" : std::string("      --");
        names += o.name;
        if (o.value != nullptr) {
            names += std::string("=") + o.value;
        }
        names.append(names.size() + 2 > kHelpColumn ? 2 : kHelpColumn - names.size(), ' ');
        std::string_view help = o.help;
        // Each newline in the help text starts a further line that is indented to kHelpColumn.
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
    // A long option is shown as written, without any "=value" part, so an abbreviation such as
    // "--po" stays as typed; anything else is shown as "-" followed by the code's letter.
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
    // The written name may be an abbreviation, so the first table entry it is a prefix of decides;
    // for "--json=yes" that entry is json, which takes no value.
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
    std::set<std::string> named;  // the long names of the options given
    // opterr is set to 0 so that getopt_long prints nothing itself; every message is built here.
    optind = 0;  // a fresh scan, also when called again
    opterr = 0;
    for (;;) {
        // before is the index of the argument being read, and on the first call optind is 0 for an
        // argument at index 1; written therefore names the option as it was typed.
        const int before = optind == 0 ? 1 : optind;
        const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) {
            break;
        }
        const char* written = before < argc ? argv[static_cast<std::size_t>(before)] : nullptr;
        if (const Option* taken = OptionOf(code)) {
            // Flags have no optarg and get an empty view.
            const Given given{optarg != nullptr ? std::string_view(optarg) : std::string_view(),
                              Spelled(code, written)};
            if (!taken->apply(options, given, error)) {
                return std::nullopt;
            }
            // The long name is stored even when the short letter was used, so kNeeds and the
            // environment defaults treat "-p" as "port".
            named.insert(taken->name);
            continue;
        }
        if (code == ':') {
            // After an option that is missing its value, optind has already moved past it, so the
            // option is at optind - 1.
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
        // A non-zero optopt on an argument that does not start with "--" names an unknown short
        // letter; a long option written with "=" is reported as taking no value.
        if (optopt != 0 && !bad.starts_with("--")) {
            error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
        } else if (bad.find('=') != std::string_view::npos) {
            error = "option '" + std::string(bad.substr(0, bad.find('='))) + "' takes no value";
        } else {
            error = "unknown option '" + std::string(bad) + "'";
        }
        return std::nullopt;
    }
    // getopt_long has moved the operands to the end, from optind onwards; a second operand is
    // refused rather than ignored.
    for (int i = optind; i < argc; ++i) {
        if (!options.image.empty()) {
            error = "only one image can be loaded at a time ('" + options.image + "', '" +
                    argv[static_cast<std::size_t>(i)] + "')";
            return std::nullopt;
        }
        options.image = argv[static_cast<std::size_t>(i)];
    }
    // Help, version, the port list and the until-gone watch work without an image, and they also
    // skip the environment defaults.
    const bool needsImage = !options.help && !options.version && !options.listPorts && options.untilGone.empty();
    if (needsImage && options.image.empty()) {
        error = "no image given";
        return std::nullopt;
    }
    for (const Needs& n : kNeeds) {
        // The station's own watch over a port gets its settle time without --station.
        if (options.untilGone.empty() && named.contains(n.option) && !named.contains(n.needed)) {
            error = std::string("--") + n.option + " needs --" + n.needed;
            return std::nullopt;
        }
    }
    // The environment defaults are applied after kNeeds has been checked, and kEnvDefaults sets
    // neither --settle nor --tries.
    if (needsImage && !TakeEnvDefaults(options, named, error)) {
        return std::nullopt;
    }
    if (options.station && options.trace) {
        error = "--trace shows one port's bytes; it cannot be used with --station";
        return std::nullopt;
    }
    return options;
}

bool SeveralPorts(const CliOptions& options) {
    // --station, two or more named ports, or a selector rule means one child per port; "-p COM1 -p
    // COM2" gives two ports and so true.
    return options.station || options.ports.size() > 1 || PicksPortsByRule(options);
}

std::string VersionText() { return std::string("pelmora-cli ") + PELMORA_VERSION; }

// 2500 ms gives "2" and then the fraction "500" with its trailing zeros cut to "5", so "2.5";
// 30000 gives "30"; and 1005 keeps its leading zeros as "1.005", because the fraction is taken
// from 1000 + rest.
std::string SecondsText(std::uint32_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (const std::uint32_t rest = ms % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

std::string UsageText() {
    // "  or:" as GNU programs write it, so that help2man makes each form a line of the synopsis.
    return "Usage: pelmora-cli [OPTION]... IMAGE\n"
           "  or:  pelmora-cli -p PORT -p PORT... [OPTION]... IMAGE\n"
           "  or:  pelmora-cli --station -p PORT... [OPTION]... IMAGE\n"
           "  or:  pelmora-cli -p SELECTOR... [-p PORT]... [OPTION]... IMAGE\n"
           "  or:  pelmora-cli --list-ports\n"
           "\n"
           "Loads IMAGE into the device on a serial port: handshake, size, acknowledged\n"
           "chunks of up to 4096 bytes, final confirmation. IMAGE must be a regular file\n"
           "of 1 byte to 16 MiB - 1; it is checked before the port is opened.\n"
           "Intel HEX, S-records and ELF are recognised by their content and sent as\n"
           "objcopy -O binary makes them (from the lowest address, gaps 0xFF); a\n"
           "malformed one is refused with its line number. Anything else is sent as is.\n"
           "\n" +
           OptionLines() +
           "\n"
           "Defaults from the environment, each used only when its option is not given:\n"
           "PELMORA_PORT for --port (several ports separated by commas, or 'all') and\n"
           "PELMORA_BAUD for --baud.\n"
           "\n"
           "COM names: on Windows COMn is the device \\\\.\\COMn. On Linux COMn is the\n"
           "link named COMn in $PELMORA_PORTS (default ~/.pelmora/ports) when there is\n"
           "one, else the n-th serial device present: ttyUSB, then ttyACM, each in\n"
           "numeric order, then on-board UARTs (ttyS, ttyAMA) that really exist.\n"
           "A COM name whose link is there but whose device has gone is not present\n"
           "(exit 3): it never falls back to another device.\n"
           "Any other PORT is opened as a device path. --list-ports shows the mapping.\n"
           "\n"
           "SELECTOR is 'all', usb=VID:PID, serial=SERIAL or by-id=GLOB. 'all' takes every\n"
           "USB serial adapter and port folder link (on Windows every COM port); the\n"
           "others, on Linux only, read the USB device above the tty in /sys: its vendor\n"
           "and product IDs (usb=0403:6001), its serial number (serial=A50285BI), its\n"
           "/dev/serial/by-id name as a shell pattern (by-id='usb-FTDI_*'). None takes\n"
           "an on-board UART: name those. An adapter goes by its /dev/serial/by-id name\n"
           "where there is one. Selectors combine with each other and with named ports,\n"
           "each device once. With --station they are looked at again every second, so\n"
           "an adapter plugged in later is served.\n"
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
