#include "loader_options.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/com_names.h"

namespace {

template <typename T>
bool ParseNumber(std::string_view text, T& out, int base = 10) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) {
        text.remove_prefix(2);
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

// Seconds as a decimal with at most three places ("2", "0.5", "1.25").
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
    const std::size_t dot = text.find('.');
    std::uint32_t whole = 0;
    if (!ParseNumber(text.substr(0, dot), whole) || whole > 3600) {
        return std::nullopt;
    }
    std::uint32_t thousandths = 0;
    if (dot != std::string_view::npos) {
        const std::string_view places = text.substr(dot + 1);
        if (places.size() > 3 || !ParseNumber(places, thousandths)) {
            return std::nullopt;
        }
        for (std::size_t i = places.size(); i < 3; ++i) {
            thousandths *= 10;
        }
    }
    const std::chrono::milliseconds ms{std::uint64_t{whole} * 1000 + thousandths};
    if (ms > std::chrono::hours{1}) {
        return std::nullopt;
    }
    return ms;
}

// Where an option belongs: to the loader, to the devices (everyone's, or
// after --for one device's own), or the --for that starts a device's own.
enum class Scope { Loader, Device, ForDevice };
// Which part of --help lists it.
enum class Section { Options, Faults };

// The arguments being read, the options so far and where device options go.
class Reader {
public:
    Reader(std::span<const char* const> args, std::string& error) : args_(args), error_(error) {}

    bool Next() {
        if (next_ >= args_.size()) {
            return false;
        }
        name_ = args_[next_++];
        inlineValue_.reset();
        if (const std::size_t eq = name_.find('='); name_.starts_with("--") && eq != std::string_view::npos) {
            inlineValue_ = name_.substr(eq + 1);
            name_ = name_.substr(0, eq);
        }
        return true;
    }

    // The option's name as written, without any "=value".
    std::string_view Name() const { return name_; }
    bool HasInlineValue() const { return inlineValue_.has_value(); }

    // The value after '=' or in the next argument.
    std::optional<std::string_view> Value() {
        if (inlineValue_) {
            return inlineValue_;
        }
        if (next_ < args_.size()) {
            return std::string_view(args_[next_++]);
        }
        error_ = std::string(name_) + " needs a value";
        return std::nullopt;
    }

    template <typename T, typename Limit>
    bool Number(T& out, Limit min, Limit max) {
        const std::optional<std::string_view> text = Value();
        if (!text) {
            return false;
        }
        if (!ParseNumber(*text, out) || out < min || out > max) {
            error_ = std::string(name_) + " takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + std::string(*text) + "'";
            return false;
        }
        return true;
    }

    bool Milliseconds(std::chrono::milliseconds& out) {
        std::uint32_t ms = 0;
        if (!Number(ms, 0U, 3'600'000U)) {
            return false;
        }
        out = std::chrono::milliseconds{ms};
        return true;
    }

    bool Fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    LoaderOptions options;
    DeviceOptions* device = &options.device;
    std::string group;  // "--for COMn" while in one

private:
    std::span<const char* const> args_;
    std::string& error_;
    std::size_t next_ = 0;
    std::string_view name_;
    std::optional<std::string_view> inlineValue_;
};

// The flag options: each sets one member of the loader's, the device's or
// the device's protocol options.
template <auto flag>
bool Set(Reader& in) {
    using Member = decltype(flag);
    if constexpr (std::is_same_v<Member, bool LoaderOptions::*>) {
        in.options.*flag = true;
    } else if constexpr (std::is_same_v<Member, bool DeviceOptions::*>) {
        in.device->*flag = true;
    } else {
        in.device->protocol.*flag = true;
    }
    return true;
}

bool StartDevice(Reader& in) {
    LoaderOptions& options = in.options;
    const std::optional<std::string_view> name = in.Value();
    if (!name) {
        return false;
    }
    int n = 0;
    const std::optional<int> com = plat::ParseComName(*name);
    if (com) {
        n = *com;
    } else if (!ParseNumber(*name, n)) {
        return in.Fail("--for takes a COM name or number, not '" + std::string(*name) + "'");
    }
    if (!options.comNumber || n < *options.comNumber || n >= *options.comNumber + options.devices) {
        return in.Fail("--for " + std::string(*name) + ": not a device of this loader (" +
                       (options.comNumber ? "COM" + std::to_string(*options.comNumber) + " to COM" +
                                                std::to_string(*options.comNumber + options.devices - 1)
                                          : std::string("no --com given")) +
                       ")");
    }
    for (const auto& [taken, own] : options.own) {
        if (taken == n) {
            return in.Fail("--for COM" + std::to_string(n) + " is given twice");
        }
    }
    // A device's own options start from everyone's.
    options.own.emplace_back(n, options.device);
    in.device = &options.own.back().second;
    in.group = "--for COM" + std::to_string(n);
    return true;
}

bool TakeReplug(Reader& in) {
    const std::optional<std::string_view> text = in.Value();
    if (!text) {
        return false;
    }
    in.device->replug = ParseSeconds(*text);
    if (!in.device->replug) {
        return in.Fail("--replug takes seconds from 0 to 3600 (at most three decimals), not '" + std::string(*text) +
                       "'");
    }
    return true;
}

bool TakeReplugMode(Reader& in) {
    const std::optional<std::string_view> mode = in.Value();
    if (!mode) {
        return false;
    }
    if (*mode != "answer" && *mode != "unplug") {
        return in.Fail("--replug-mode takes 'answer' or 'unplug', not '" + std::string(*mode) + "'");
    }
    in.device->replugMode = *mode == "unplug" ? ReplugMode::Unplug : ReplugMode::Answer;
    return true;
}

bool TakeLink(Reader& in) {
    const std::optional<std::string_view> path = in.Value();
    if (!path) {
        return false;
    }
    if (path->empty()) {
        return in.Fail("--link needs a path");
    }
    in.options.links.emplace_back(*path);
    return true;
}

bool TakeOut(Reader& in) {
    const std::optional<std::string_view> path = in.Value();
    if (!path) {
        return false;
    }
    if (path->empty()) {
        return in.Fail("--out needs a file name");
    }
    in.device->protocol.outPath = std::string(*path);
    return true;
}

bool TakeReplyCommand(Reader& in) {
    const std::optional<std::string_view> text = in.Value();
    if (!text) {
        return false;
    }
    if (!ParseNumber(*text, in.device->protocol.replyCommand, 16)) {
        return in.Fail("--reply-command takes up to four hex digits, not '" + std::string(*text) + "'");
    }
    return true;
}

bool TakeLateAnswer(Reader& in) {
    std::chrono::milliseconds ms{0};
    const bool ok = in.Milliseconds(ms);
    in.device->protocol.lateAnswer = ms;
    return ok;
}

bool TakeDisconnectAfter(Reader& in) {
    std::uint64_t n = 0;
    const bool ok = in.Number(n, std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max());
    in.device->disconnectAfter = n;
    return ok;
}

// Every option once: its names, its value, its help, where it belongs and
// what it does. --help's option lines are made from this table, in its order:
// the first help line follows the names at kHelpColumn (or two spaces after
// them when they are longer), each further line starts there.
struct Option {
    const char* name;
    const char* shortName;  // or nullptr
    const char* value;      // what the value is called in --help, or nullptr for none
    const char* help;
    Section section;
    Scope scope;
    bool (*apply)(Reader& in);
};

constexpr Option kOptions[] = {
    {"--com", nullptr, "N",
     "also publish the device as COMN: a symbolic link in the\n"
     "port folder ($PELMORA_PORTS, or ~/.pelmora/ports)",
     Section::Options, Scope::Loader,
     [](Reader& in) {
         int n = 0;
         const bool ok = in.Number(n, 1, 255);
         in.options.comNumber = n;
         return ok;
     }},
    {"--devices", nullptr, "N",
     "serve N independent devices (1 to 64), published as COMN\n"
     "upwards from the number --com gives, which they need;\n"
     "each has its own pseudo-terminal, line, faults and file",
     Section::Options, Scope::Loader, [](Reader& in) { return in.Number(in.options.devices, 1, kMaxDevices); }},
    {"--link", nullptr, "PATH",
     "also make a symbolic link to the device at PATH\n"
     "(repeatable; not with several devices)",
     Section::Options, Scope::Loader, TakeLink},
    {"--out", nullptr, "FILE",
     "where the received image goes (default received.bin);\n"
     "of several devices, COMN writes FILE with -COMN before\n"
     "its extension (received-COM3.bin, received-COM4.bin, ...)",
     Section::Options, Scope::Loader, TakeOut},
    {"--baud", nullptr, "N",
     "emulate a line of N bit/s, 10 bits a byte, both ways\n"
     "(0, the default: bytes cross at once; at most 4000000)",
     Section::Options, Scope::Device, [](Reader& in) { return in.Number(in.device->baud, 0U, kMaxEmulatedBaud); }},
    {"--flash-delay", nullptr, "MS", "wait MS after each chunk before acknowledging it", Section::Options,
     Scope::Device, [](Reader& in) { return in.Milliseconds(in.device->protocol.flashDelay); }},
    {"--final-delay", nullptr, "MS", "wait MS after the last acknowledgement before confirming", Section::Options,
     Scope::Device, [](Reader& in) { return in.Milliseconds(in.device->protocol.finalDelay); }},
    {"--reply-command", nullptr, "HEX", "command field of the replies (default 0000)", Section::Options, Scope::Device,
     TakeReplyCommand},
    {"--once", nullptr, nullptr,
     "exit after one complete download with status 0 (after\n"
     "one on every device); exit with status 1 when a host\n"
     "leaves before its download is complete",
     Section::Options, Scope::Loader, Set<&LoaderOptions::once>},
    {"--replug", nullptr, "SECONDS",
     "after each complete download the application runs: the\n"
     "device answers nothing for SECONDS (a decimal, 0 to\n"
     "3600), then is a fresh device again, as if the next\n"
     "board had been plugged in; not with --once",
     Section::Options, Scope::Device, TakeReplug},
    {"--replug-mode", nullptr, "MODE",
     "what the port does in that pause: 'answer' (the default)\n"
     "keeps it open and silent from the confirmation on;\n"
     "'unplug' takes it away once the host has the\n"
     "confirmation (the COM link and any --link removed, the\n"
     "pseudo-terminal closed) and brings a new one back",
     Section::Options, Scope::Device, TakeReplugMode},
    {"--trace", nullptr, nullptr, "hex trace of both directions on standard error", Section::Options, Scope::Device,
     Set<&DeviceOptions::trace>},
    {"--for", nullptr, "COMN OPTION...",
     "the options that follow, up to the next --for, are\n"
     "COMN's own (one of --devices), over those given before\n"
     "the first --for: --baud, the delays, --reply-command,\n"
     "--replug, --replug-mode, --trace and the faults",
     Section::Options, Scope::ForDevice, StartDevice},
    {"--help", "-h", nullptr, "this text, then exit", Section::Options, Scope::Loader, Set<&LoaderOptions::help>},
    {"--version", "-V", nullptr, "the version, then exit", Section::Options, Scope::Loader,
     Set<&LoaderOptions::version>},
    {"--no-answer", nullptr, nullptr, "never answer the handshake", Section::Faults, Scope::Device,
     Set<&ProtocolSettings::noAnswer>},
    {"--wrong-answer", nullptr, nullptr, "answer every handshake byte with 'E' 'X'", Section::Faults, Scope::Device,
     Set<&ProtocolSettings::wrongAnswer>},
    {"--late-answer", nullptr, "MS", "answer the handshake MS after each 'Z'", Section::Faults, Scope::Device,
     TakeLateAnswer},
    {"--bad-crc", nullptr, nullptr, "every framed reply carries a wrong CRC", Section::Faults, Scope::Device,
     Set<&ProtocolSettings::badCrc>},
    {"--ack-ex", nullptr, "N", "answer the first N good chunk sends with 'E' 'X'", Section::Faults, Scope::Device,
     [](Reader& in) { return in.Number(in.device->protocol.ackEx, 0U, std::numeric_limits<std::uint32_t>::max()); }},
    {"--silent-chunks", nullptr, "N", "ignore the first N good chunk sends (counted before --ack-ex)", Section::Faults,
     Scope::Device,
     [](Reader& in) {
         return in.Number(in.device->protocol.silentChunks, 0U, std::numeric_limits<std::uint32_t>::max());
     }},
    {"--no-final", nullptr, nullptr, "never send the final confirmation", Section::Faults, Scope::Device,
     Set<&ProtocolSettings::noFinal>},
    {"--disconnect-after", nullptr, "N",
     "close the device (both ends) after N bytes from the host,\n"
     "like an unplugged adapter; that device then stops",
     Section::Faults, Scope::Device, TakeDisconnectAfter},
};

constexpr std::size_t kHelpColumn = 24;

const Option* Find(std::string_view name) {
    for (const Option& o : kOptions) {
        if (name == o.name || (o.shortName != nullptr && name == o.shortName)) {
            return &o;
        }
    }
    return nullptr;
}

std::string OptionLines(Section section) {
    std::string lines;
    for (const Option& o : kOptions) {
        if (o.section != section) {
            continue;
        }
        std::string names = "  ";
        if (o.shortName != nullptr) {
            names += std::string(o.shortName) + ", ";
        }
        names += o.name;
        if (o.value != nullptr) {
            names += std::string(" ") + o.value;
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

// Combinations that cannot work on one device; empty when there is none.
std::string Conflict(const DeviceOptions& device, bool once) {
    if (device.protocol.noAnswer && (device.protocol.wrongAnswer || device.protocol.lateAnswer)) {
        return "--no-answer cannot be combined with --wrong-answer or --late-answer";
    }
    if (device.replug && once) {
        return "--replug cannot be combined with --once";
    }
    if (device.replugMode == ReplugMode::Unplug && !device.replug) {
        return "--replug-mode needs --replug";
    }
    return {};
}

}  // namespace

std::string LoaderUsage() {
    return "Usage: pelmora-loader [OPTIONS]\n"
           "A device's loader on a pseudo-terminal, for trying the host programs without\n"
           "hardware. Prints the device path as the first line of standard output (one\n"
           "line per device with --devices); everything else goes to standard error.\n"
           "\n"
           "Options:\n" +
           OptionLines(Section::Options) +
           "\n"
           "Faults (each device shows them on its own):\n" +
           OptionLines(Section::Faults) +
           "With --replug, --ack-ex and --silent-chunks count again on every fresh device.\n"
           "For example, four boards of which COM5 never confirms a download:\n"
           "  pelmora-loader --com 3 --devices 4 --baud 115200 --for COM5 --no-final\n"
           "\n"
           "Options take their value as the next argument or after '=' (--com=3).\n"
           "\n"
           "Exit status: with --once, 0 after a complete download on every device and 1\n"
           "when one stops without one. Otherwise 0 when stopped by SIGINT, SIGTERM or\n"
           "SIGHUP, or when every device has gone by --disconnect-after, and 1 when a\n"
           "pseudo-terminal fails. 2 for bad arguments or when a device cannot be set up.\n";
}

std::optional<LoaderOptions> ParseLoaderOptions(std::span<const char* const> args, std::string& error) {
    Reader in(args, error);
    while (in.Next()) {
        const Option* option = Find(in.Name());
        if (option != nullptr && option->value == nullptr && in.HasInlineValue()) {
            error = std::string(in.Name()) + " takes no value";
            return std::nullopt;
        }
        if (!in.group.empty() && (option == nullptr || option->scope == Scope::Loader)) {
            error =
                std::string(in.Name()) + " cannot follow " + in.group + ": the options after it are that device's own";
            return std::nullopt;
        }
        if (option == nullptr) {
            error = "unknown option '" + std::string(in.Name()) + "'";
            return std::nullopt;
        }
        if (!option->apply(in)) {
            return std::nullopt;
        }
    }
    LoaderOptions& options = in.options;
    if (error = Conflict(options.device, options.once); !error.empty()) {
        return std::nullopt;
    }
    for (const auto& [com, own] : options.own) {
        if (error = Conflict(own, options.once); !error.empty()) {
            error = "COM" + std::to_string(com) + ": " + error;
            return std::nullopt;
        }
    }
    if (options.devices > 1) {
        if (!options.comNumber) {
            error = "--devices needs --com, the COM number of the first device";
            return std::nullopt;
        }
        if (*options.comNumber + options.devices - 1 > 255) {
            error = "--devices " + std::to_string(options.devices) + " from COM" + std::to_string(*options.comNumber) +
                    " goes past COM255";
            return std::nullopt;
        }
        if (!options.links.empty()) {
            error = "--link names one device; with --devices, hosts find them by their COM names";
            return std::nullopt;
        }
    }
    return options;
}
