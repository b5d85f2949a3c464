// pelmora-loader: a device's loader on a pseudo-terminal, for trying the
// host programs without hardware.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "host_watch.h"
#include "loader_options.h"
#include "port_links.h"
#include "pseudo_terminal.h"
#include "stop_signals.h"
#include "virtual_device.h"
#include "wake_timer.h"

namespace {

constexpr int kExitSetup = 2;

void Note(const std::string& text) { std::cerr << "pelmora-loader: " << text << '\n' << std::flush; }

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<LoaderOptions> options =
        ParseLoaderOptions(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)), error);
    if (!options) {
        std::fprintf(stderr, "pelmora-loader: %s\n\n%s", error.c_str(), kLoaderUsage);
        return kExitSetup;
    }
    if (options->help) {
        std::fputs(kLoaderUsage, stdout);
        return 0;
    }
    // Whoever reads the device path may close the pipe afterwards.
    std::signal(SIGPIPE, SIG_IGN);

    const StopSignals signals;
    std::optional<PseudoTerminal> pty = PseudoTerminal::Open(error);
    if (!pty) {
        Note(error);
        return kExitSetup;
    }
    std::optional<HostWatch> watch = HostWatch::Start(pty->SlavePath(), error);
    if (!watch) {
        Note(error + "; a host that leaves will go unnoticed");
    }

    std::optional<WakeTimer> timer = WakeTimer::Create(error);
    if (!timer) {
        Note(error);
        return kExitSetup;
    }

    PortLinks links(pty->SlavePath());
    if (options->comNumber) {
        const std::string name = "COM" + std::to_string(*options->comNumber);
        const auto link = PortLinks::PortFolder() / name;
        if (!links.Add(link, error)) {
            Note(error);
            return kExitSetup;
        }
        Note("published as " + name + " (" + link.string() + ")");
    }
    for (const std::string& link : options->links) {
        if (!links.Add(link, error)) {
            Note(error);
            return kExitSetup;
        }
        Note("linked as " + link);
    }

    std::printf("%s\n", pty->SlavePath().c_str());
    std::fflush(stdout);
    Note("ready on " + pty->SlavePath() + ", line " +
         (options->baud == 0 ? std::string("not emulated") : std::to_string(options->baud) + " bit/s") + ", image to " +
         options->protocol.outPath.string());

    VirtualDevice device(*options, *pty, std::move(watch), std::move(*timer), signals, std::cerr);
    return device.Run();
}
