#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

// The virtual device (pelmora-loader) as a real process, published as a
// COM name in `portFolder`; what it receives goes to `received`.
class LoaderDevice {
public:
    LoaderDevice(const std::filesystem::path& portFolder, int number, const std::filesystem::path& received,
                 const std::vector<std::string>& options = {});

    // The device's path; empty when the loader did not come up. Its COM link
    // is in place before the path is printed.
    const std::string& Path() const { return path_; }
    ChildProcess& Process() { return *process_; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string path_;
};
