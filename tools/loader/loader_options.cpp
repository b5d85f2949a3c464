#include "loader_options.h"

#include <charconv>
#include <limits>
#include <string_view>

const char* const kLoaderUsage =
    "Usage: pelmora-loader [OPTIONS]\n"
    "A device's loader on a pseudo-terminal. Prints the device path as the first\n"
    "line of standard output; everything else goes to standard error.\n"
    "\n"
    "  --com N               also publish the device as COMN: a symbolic link in the\n"
    "                        port folder ($PELMORA_PORTS, or ~/.pelmora/ports)\n"
    "  --link PATH           also make a symbolic link to the device at PATH (repeatable)\n"
    "  --out FILE            where the received image goes (default received.bin)\n"
    "  --baud N              emulate a line of N bit/s, 10 bits a byte, both ways\n"
    "                        (0, the default: bytes cross at once; at most 4000000)\n"
    "  --flash-delay MS      wait MS after each chunk before acknowledging it\n"
    "  --final-delay MS      wait MS after the last acknowledgement before confirming\n"
    "  --reply-command HEX   command field of the replies (default 0000)\n"
    "  --once                exit after one complete download with status 0; exit with\n"
    "                        status 1 when the host leaves before it is complete\n"
    "  --trace               hex trace of both directions on standard error\n"
    "  --help                this text\n"
    "\n"
    "Faults:\n"
    "  --no-answer           never answer the handshake\n"
    "  --wrong-answer        answer every handshake byte with 'E' 'X'\n"
    "  --late-answer MS      answer the handshake MS after each 'Z'\n"
    "  --bad-crc             every framed reply carries a wrong CRC\n"
    "  --ack-ex N            answer the first N good chunk sends with 'E' 'X'\n"
    "  --silent-chunks N     ignore the first N good chunk sends (counted before --ack-ex)\n"
    "  --no-final            never send the final confirmation\n"
    "  --disconnect-after N  close the device (both ends) after N bytes from the host,\n"
    "                        like an unplugged adapter, then exit\n"
    "\n"
    "Exit status: with --once, 0 after a complete download and 1 when the device\n"
    "stops without one. Otherwise 0 when stopped by SIGINT, SIGTERM or SIGHUP, or by\n"
    "--disconnect-after, and 1 when the pseudo-terminal fails. 2 for bad arguments\n"
    "or when the device cannot be set up.\n";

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

}  // namespace

std::optional<LoaderOptions> ParseLoaderOptions(std::span<const char* const> args, std::string& error) {
    LoaderOptions options;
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
        if (inlineValue && (arg == "--once" || arg == "--trace" || arg == "--help" || arg == "--no-answer" ||
                            arg == "--wrong-answer" || arg == "--bad-crc" || arg == "--no-final")) {
            error = std::string(arg) + " takes no value";
            return std::nullopt;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--com") {
            int n = 0;
            ok = number(n, 1, 255);
            options.comNumber = n;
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
                options.protocol.outPath = std::string(*path);
            }
        } else if (arg == "--baud") {
            ok = number(options.baud, 0U, kMaxEmulatedBaud);
        } else if (arg == "--flash-delay") {
            ok = milliseconds(options.protocol.flashDelay);
        } else if (arg == "--final-delay") {
            ok = milliseconds(options.protocol.finalDelay);
        } else if (arg == "--reply-command") {
            const std::optional<std::string_view> text = value();
            ok = text && ParseNumber(*text, options.protocol.replyCommand, 16);
            if (text && !ok) {
                error = "--reply-command takes up to four hex digits, not '" + std::string(*text) + "'";
            }
        } else if (arg == "--once") {
            options.once = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--no-answer") {
            options.protocol.noAnswer = true;
        } else if (arg == "--wrong-answer") {
            options.protocol.wrongAnswer = true;
        } else if (arg == "--late-answer") {
            std::chrono::milliseconds ms{0};
            ok = milliseconds(ms);
            options.protocol.lateAnswer = ms;
        } else if (arg == "--bad-crc") {
            options.protocol.badCrc = true;
        } else if (arg == "--ack-ex") {
            ok = number(options.protocol.ackEx, 0U, std::numeric_limits<std::uint32_t>::max());
        } else if (arg == "--silent-chunks") {
            ok = number(options.protocol.silentChunks, 0U, std::numeric_limits<std::uint32_t>::max());
        } else if (arg == "--no-final") {
            options.protocol.noFinal = true;
        } else if (arg == "--disconnect-after") {
            std::uint64_t n = 0;
            ok = number(n, std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max());
            options.disconnectAfter = n;
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return std::nullopt;
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    if (options.protocol.noAnswer && (options.protocol.wrongAnswer || options.protocol.lateAnswer)) {
        error = "--no-answer cannot be combined with --wrong-answer or --late-answer";
        return std::nullopt;
    }
    return options;
}
