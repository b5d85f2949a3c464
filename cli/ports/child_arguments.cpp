/*
 * Builds the command lines for child runs of this program: a download job limited to one port, and
 * a watch that ends when a board leaves its port. Both carry the shared baud and
 * --stop-on-input-end.
 */
#include "ports/child_arguments.h"

std::vector<std::string> JobArguments(const CliOptions& options, const std::string& port,
                                      std::optional<std::uint32_t> waitMs) {
    std::vector<std::string> args{"--json", "--quiet", "--stop-on-input-end", "--port=" + port,
                                  "--baud=" + std::to_string(options.baud)};
    // With no waitMs there is no --wait flag at all. A given wait is passed as text produced by
    // SecondsText.
    if (waitMs) {
        args.push_back("--wait=" + SecondsText(*waitMs));
    }
    if (options.trace) {
        args.emplace_back("--trace");
    }
    if (options.resetLine) {
        args.emplace_back(*options.resetLine == plat::ModemLine::kDtr ? "--reset=dtr" : "--reset=rts");
    }
    if (options.converted) {
        args.push_back("--converted=" + ConvertedText(*options.converted));
    }
    // The image path goes last, after "--", as the only argument that follows the options.
    args.emplace_back("--");
    args.push_back(options.image);
    return args;
}

std::vector<std::string> UntilGoneArguments(const CliOptions& options, const std::string& port,
                                            std::uint32_t silentMs) {
    return {"--until-gone=" + port, "--stop-on-input-end", "--baud=" + std::to_string(options.baud),
            "--settle=" + SecondsText(options.settleMs), "--silent-ms=" + std::to_string(silentMs)};
}
