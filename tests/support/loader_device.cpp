#include "loader_device.h"

namespace fs = std::filesystem;

LoaderDevice::LoaderDevice(const fs::path& portFolder, int number, const fs::path& received,
                           const std::vector<std::string>& options) {
    std::vector<std::string> argv = {PELMORA_LOADER, "--com", std::to_string(number), "--out", received.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{"PELMORA_PORTS=" + portFolder.string()});
    path_ = process_->FirstLine(10000);
}
