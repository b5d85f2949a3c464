/*
 * Starts the loader as a child process with a COM number, an output file and extra options. It
 * takes the first line the loader prints as the port path, then waits for the port's link to
 * appear in the port folder.
 */
#include "loader_device.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

LoaderDevice::LoaderDevice(const fs::path& portFolder, int number, const fs::path& received,
                           const std::vector<std::string>& options) {
    std::vector<std::string> argv = {PELMORA_LOADER, "--com", std::to_string(number), "--out", received.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{"PELMORA_PORTS=" + portFolder.string()});
    path_ = process_->FirstLine(10000);
    // The link is made right after the path is printed.
    const fs::path link = portFolder / ("COM" + std::to_string(number));
    // Polls every 5 ms for up to 2000 tries, about 10 seconds. An empty first line skips the wait.
    for (int i = 0; i < 2000 && !path_.empty() && !fs::is_symlink(link); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
