// pelmora-loader: a device's loader on a pseudo-terminal, for trying the
// host programs without hardware.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_loop.h"
#include "device_setup.h"
#include "loader_options.h"
#include "pelmora_version.h"
#include "prompt_wakeups.h"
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
        std::fprintf(stderr, "pelmora-loader: %s\n\n%s", error.c_str(), LoaderUsage().c_str());
        return kExitSetup;
    }
    if (options->help) {
        std::fputs(LoaderUsage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("pelmora-loader %s\n", PELMORA_VERSION);
        return 0;
    }
    // Whoever reads the device path may close the pipe afterwards.
    std::signal(SIGPIPE, SIG_IGN);

    // Before anything that waits, so that every wait is prompt.
    RequestPromptWakeups();
    const StopSignals signals;
    std::optional<WakeTimer> timer = WakeTimer::Create(error);
    if (!timer) {
        Note(error);
        return kExitSetup;
    }

    std::vector<std::unique_ptr<VirtualDevice>> devices;
    for (int i = 0; i < options->devices; ++i) {
        auto device = std::make_unique<VirtualDevice>(*options, SetupOfDevice(*options, i), std::cerr);
        if (!device->Plug(error)) {
            device->Note(error);
            return kExitSetup;
        }
        devices.push_back(std::move(device));
    }

    for (const std::unique_ptr<VirtualDevice>& device : devices) {
        std::printf("%s\n", device->Path().c_str());
    }
    std::fflush(stdout);
    for (const std::unique_ptr<VirtualDevice>& device : devices) {
        const std::uint32_t baud = device->Setup().options.baud;
        device->Note("ready on " + device->Path() + ", line " +
                     (baud == 0 ? std::string("not emulated") : std::to_string(baud) + " bit/s") + ", image to " +
                     device->Setup().outPath.string());
    }

    DeviceLoop loop(std::move(devices), std::move(*timer), signals, options->once, std::cerr);
    return loop.Run();
}
