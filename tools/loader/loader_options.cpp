#include "loader_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <string_view>

#include "platform/com_names.h"

const char* const kLoaderUsage =
    "Usage: pelmora-loader [OPTIONS]\n"
    "A device's loader on a pseudo-terminal, for trying the host programs without\n"
    "hardware. Prints the device path as the first line of standard output (one\n"
    "line per device with --devices); everything else goes to standard error.\n"
    "\n"
    "Options:\n"
    "  --com N               also publish the device as COMN: a symbolic link in the\n"
    "                        port folder ($PELMORA_PORTS, or ~/.pelmora/ports)\n"
    "  --devices N           serve N independent devices (1 to 64), published as COMN\n"
    "                        upwards from the number --com gives, which they need;\n"
    "                        each has its own pseudo-terminal, line, faults and file\n"
    "  --link PATH           also make a symbolic link to the device at PATH\n"
    "                        (repeatable; not with several devices)\n"
    "  --out FILE            where the received image goes (default received.bin);\n"
    "                        of several devices, COMN writes FILE with -COMN before\n"
    "                        its extension (received-COM3.bin, received-COM4.bin, ...)\n"
    "  --baud N              emulate a line of N bit/s, 10 bits a byte, both ways\n"
    "                        (0, the default: bytes cross at once; at most 4000000)\n"
    "  --flash-delay MS      wait MS after each chunk before acknowledging it\n"
    "  --final-delay MS      wait MS after the last acknowledgement before confirming\n"
    "  --reply-command HEX   command field of the replies (default 0000)\n"
    "  --once                exit after one complete download with status 0 (after\n"
    "                        one on every device); exit with status 1 when a host\n"
    "                        leaves before its download is complete\n"
    "  --replug SECONDS      after each complete download the application runs: the\n"
    "                        device answers nothing for SECONDS (a decimal, 0 to\n"
    "                        3600), then is a fresh device again, as if the next\n"
    "                        board had been plugged in; not with --once\n"
    "  --replug-mode MODE    what the port does in that pause: 'answer' (the default)\n"
    "                        keeps it open and silent from the confirmation on;\n"
    "                        'unplug' takes it away once the host has the\n"
    "                        confirmation (the COM link and any --link removed, the\n"
    "                        pseudo-terminal closed) and brings a new one back\n"
    "  --trace               hex trace of both directions on standard error\n"
    "  --for COMN OPTION...  the options that follow, up to the next --for, are\n"
    "                        COMN's own (one of --devices), over those given before\n"
    "                        the first --for: --baud, the delays, --reply-command,\n"
    "                        --replug, --replug-mode, --trace and the faults\n"
    "  -h, --help            this text, then exit\n"
    "  -V, --version         the version, then exit\n"
    "\n"
    "Faults (each device shows them on its own):\n"
    "  --no-answer           never answer the handshake\n"
    "  --wrong-answer        answer every handshake byte with 'E' 'X'\n"
    "  --late-answer MS      answer the handshake MS after each 'Z'\n"
    "  --bad-crc             every framed reply carries a wrong CRC\n"
    "  --ack-ex N            answer the first N good chunk sends with 'E' 'X'\n"
    "  --silent-chunks N     ignore the first N good chunk sends (counted before --ack-ex)\n"
    "  --no-final            never send the final confirmation\n"
    "  --disconnect-after N  close the device (both ends) after N bytes from the host,\n"
    "                        like an unplugged adapter; that device then stops\n"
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

}  // namespace

namespace {

bool IsDeviceOption(std::string_view arg) {
    static constexpr std::string_view kDeviceOptions[] = {
        "--baud",        "--flash-delay", "--final-delay",   "--reply-command", "--replug",
        "--replug-mode", "--trace",       "--no-answer",     "--wrong-answer",  "--late-answer",
        "--bad-crc",     "--ack-ex",      "--silent-chunks", "--no-final",      "--disconnect-after"};
    return std::find(std::begin(kDeviceOptions), std::end(kDeviceOptions), arg) != std::end(kDeviceOptions);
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

std::optional<LoaderOptions> ParseLoaderOptions(std::span<const char* const> args, std::string& error) {
    LoaderOptions options;
    // Where device options go: every device's, or after --for one device's own.
    DeviceOptions* target = &options.device;
    std::string group;  // "--for COMn" while in one
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inlineValue;
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto value = [&]() -> std::optional<std::string_view> {
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 < args.size()) {
                return std::string_view(args[++i]);
            }
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        };
        auto number = [&](auto& out, auto min, auto max) {
            const std::optional<std::string_view> text = value();
            if (!text) {
                return false;
            }
            if (!ParseNumber(*text, out) || out < min || out > max) {
                error = std::string(arg) + " takes a number from " + std::to_string(min) + " to " +
                        std::to_string(max) + ", not '" + std::string(*text) + "'";
                return false;
            }
            return true;
        };
        auto milliseconds = [&](std::chrono::milliseconds& out) {
            std::uint32_t ms = 0;
            if (!number(ms, 0U, 3'600'000U)) {
                return false;
            }
            out = std::chrono::milliseconds{ms};
            return true;
        };
        bool ok = true;
        if (inlineValue &&
            (arg == "--once" || arg == "--trace" || arg == "--help" || arg == "--version" || arg == "--no-answer" ||
             arg == "--wrong-answer" || arg == "--bad-crc" || arg == "--no-final")) {
            error = std::string(arg) + " takes no value";
            return std::nullopt;
        }
        if (!group.empty() && arg != "--for" && !IsDeviceOption(arg)) {
            error = std::string(arg) + " cannot follow " + group + ": the options after it are that device's own";
            return std::nullopt;
        }
        DeviceOptions& device = *target;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version" || arg == "-V") {
            options.version = true;
        } else if (arg == "--com") {
            int n = 0;
            ok = number(n, 1, 255);
            options.comNumber = n;
        } else if (arg == "--devices") {
            ok = number(options.devices, 1, kMaxDevices);
        } else if (arg == "--for") {
            const std::optional<std::string_view> name = value();
            if (!name) {
                return std::nullopt;
            }
            int n = 0;
            const std::optional<int> com = plat::ParseComName(*name);
            if (com) {
                n = *com;
            } else if (!ParseNumber(*name, n)) {
                error = "--for takes a COM name or number, not '" + std::string(*name) + "'";
                return std::nullopt;
            }
            if (!options.comNumber || n < *options.comNumber || n >= *options.comNumber + options.devices) {
                error = "--for " + std::string(*name) + ": not a device of this loader (" +
                        (options.comNumber ? "COM" + std::to_string(*options.comNumber) + " to COM" +
                                                 std::to_string(*options.comNumber + options.devices - 1)
                                           : std::string("no --com given")) +
                        ")";
                return std::nullopt;
            }
            for (const auto& [taken, own] : options.own) {
                if (taken == n) {
                    error = "--for COM" + std::to_string(n) + " is given twice";
                    return std::nullopt;
                }
            }
            // A device's own options start from everyone's.
            options.own.emplace_back(n, options.device);
            target = &options.own.back().second;
            group = "--for COM" + std::to_string(n);
        } else if (arg == "--replug") {
            const std::optional<std::string_view> text = value();
            ok = text.has_value();
            if (text) {
                device.replug = ParseSeconds(*text);
                ok = device.replug.has_value();
                if (!ok) {
                    error = "--replug takes seconds from 0 to 3600 (at most three decimals), not '" +
                            std::string(*text) + "'";
                }
            }
        } else if (arg == "--replug-mode") {
            const std::optional<std::string_view> mode = value();
            ok = mode && (*mode == "answer" || *mode == "unplug");
            if (mode && !ok) {
                error = "--replug-mode takes 'answer' or 'unplug', not '" + std::string(*mode) + "'";
            }
            if (ok) {
                device.replugMode = *mode == "unplug" ? ReplugMode::Unplug : ReplugMode::Answer;
            }
        } else if (arg == "--link") {
            const std::optional<std::string_view> path = value();
            ok = path && !path->empty();
            if (path && path->empty()) {
                error = "--link needs a path";
            }
            if (ok) {
                options.links.emplace_back(*path);
            }
        } else if (arg == "--out") {
            const std::optional<std::string_view> path = value();
            ok = path && !path->empty();
            if (path && path->empty()) {
                error = "--out needs a file name";
            }
            if (ok) {
                device.protocol.outPath = std::string(*path);
            }
        } else if (arg == "--baud") {
            ok = number(device.baud, 0U, kMaxEmulatedBaud);
        } else if (arg == "--flash-delay") {
            ok = milliseconds(device.protocol.flashDelay);
        } else if (arg == "--final-delay") {
            ok = milliseconds(device.protocol.finalDelay);
        } else if (arg == "--reply-command") {
            const std::optional<std::string_view> text = value();
            ok = text && ParseNumber(*text, device.protocol.replyCommand, 16);
            if (text && !ok) {
                error = "--reply-command takes up to four hex digits, not '" + std::string(*text) + "'";
            }
        } else if (arg == "--once") {
            options.once = true;
        } else if (arg == "--trace") {
            device.trace = true;
        } else if (arg == "--no-answer") {
            device.protocol.noAnswer = true;
        } else if (arg == "--wrong-answer") {
            device.protocol.wrongAnswer = true;
        } else if (arg == "--late-answer") {
            std::chrono::milliseconds ms{0};
            ok = milliseconds(ms);
            device.protocol.lateAnswer = ms;
        } else if (arg == "--bad-crc") {
            device.protocol.badCrc = true;
        } else if (arg == "--ack-ex") {
            ok = number(device.protocol.ackEx, 0U, std::numeric_limits<std::uint32_t>::max());
        } else if (arg == "--silent-chunks") {
            ok = number(device.protocol.silentChunks, 0U, std::numeric_limits<std::uint32_t>::max());
        } else if (arg == "--no-final") {
            device.protocol.noFinal = true;
        } else if (arg == "--disconnect-after") {
            std::uint64_t n = 0;
            ok = number(n, std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max());
            device.disconnectAfter = n;
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return std::nullopt;
        }
        if (!ok) {
            return std::nullopt;
        }
    }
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
