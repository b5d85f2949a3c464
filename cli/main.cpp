// pelmora-cli: loads an application image into a device from the command line.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "cli_owner.h"
#include "console.h"
#include "download_job.h"
#include "job_flags.h"
#include "link_settings.h"
#include "options.h"

namespace {

extern "C" void OnInterrupt(int) {
    // The transfer sees the flag at its next read poll and ends with "User Stop!".
    g_bStop.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<const char*> args;
    for (const std::string& argument : arguments) {
        args.push_back(argument.c_str());
    }
    std::string error;
    const auto options = ParseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "pelmora-cli: %s\n\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }

    g_nPort = options->comNumber;
    g_strPortPath = options->devicePath;
    g_nBaud = static_cast<std::int32_t>(options->baud);
    g_bStop.store(false);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    CliOwner owner(options->image, StdoutIsTerminal());
    RunDownloadJob(&owner);
    return owner.Outcome();
}
