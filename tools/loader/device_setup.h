#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "loader_options.h"

// One of the devices a pelmora-loader serves: its name, how hosts find it
// and where its image goes.
struct DeviceSetup {
    std::string name;  // "COM3", or empty when it has no COM name
    std::optional<int> comNumber;
    std::vector<std::string> links;
    std::filesystem::path outPath;
    DeviceOptions options;  // its own (--for), or every device's
};

// The setup of device `index` (0 <= index < options.devices). A single
// device writes to --out itself; of several, the one published as COMn
// writes to --out with "-COMn" before its extension (received-COM3.bin).
DeviceSetup SetupOfDevice(const LoaderOptions& options, int index);
