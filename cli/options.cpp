#include "options.h"

#include <charconv>
#include <string_view>

#include "platform/com_names.h"

const char* const kUsage =
    "Usage: pelmora-cli [--port COMn|PATH] [--baud N] IMAGE\n"
    "\n"
    "Loads IMAGE into the device on the serial port: handshake, size, chunks,\n"
    "final confirmation. Ctrl-C stops the transfer (\"User Stop!\").\n"
    "\n"
    "  --port COMn|PATH  COM name (COM1, COM2, ...) or device path; default COM1.\n"
    "                    On Windows COMn is \\\\.\\COMn. On Linux it is a link named\n"
    "                    COMn in $PELMORA_PORTS (default ~/.pelmora/ports), else\n"
    "                    the n-th serial device present: ttyUSB, ttyACM, then\n"
    "                    on-board UARTs.\n"
    "  --baud N          line speed in bit/s; default 115200.\n"
    "  --help            this text.\n"
    "\n"
    "When standard output is not a terminal, every status text is printed on a\n"
    "line of its own; message box texts go to standard error.\n"
    "\n"
    "Exit status:\n"
    "   0  APP DownLoad Success !\n"
    "   2  bad arguments\n"
    "   3  Open serial port fail!\n"
    "   4  Hand shack fail !\n"
    "   5  User Stop!\n"
    "   6  Can't open file!\n"
    "   7  File size error!\n"
    "   8  Send failed!\n"
    "   9  Receive failed!\n"
    "  10  Receive timeout!\n"
    "  11  APP DownLoad Fail !\n";

std::optional<CliOptions> ParseOptions(std::span<const char* const> args, std::string& error) {
    CliOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            return std::string_view(args[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--port") {
            const std::optional<std::string_view> port = value();
            if (!port) {
                return std::nullopt;
            }
            if (const std::optional<int> number = plat::ParseComName(*port)) {
                options.comNumber = *number;
                options.devicePath.clear();
            } else if (port->empty()) {
                error = "--port needs a COM name or a device path";
                return std::nullopt;
            } else {
                options.devicePath = std::string(*port);
            }
        } else if (arg == "--baud") {
            const std::optional<std::string_view> text = value();
            if (!text) {
                return std::nullopt;
            }
            std::uint32_t baud = 0;
            const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), baud);
            if (ec != std::errc() || end != text->data() + text->size() || baud == 0) {
                error = "--baud needs a positive number, not \"" + std::string(*text) + "\"";
                return std::nullopt;
            }
            options.baud = baud;
        } else if (arg.starts_with("-") && arg.size() > 1) {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        } else if (options.image.empty()) {
            options.image = std::string(arg);
        } else {
            error = "only one image can be loaded at a time";
            return std::nullopt;
        }
    }
    if (!options.help && options.image.empty()) {
        error = "no image given";
        return std::nullopt;
    }
    return options;
}
