#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plat {

struct SerialDevice {
    std::string path;         // "/dev/ttyUSB0"
    std::string description;  // from sysfs where it says something
};

// Serial devices present under devDir, in COM order: ttyUSB, then ttyACM,
// each in numeric order, then on-board UARTs (ttyS, ttyAMA) that sysfs
// (sysTtyDir, normally /sys/class/tty) reports as real ports.
std::vector<SerialDevice> ListSerialDevices(const std::filesystem::path& devDir,
                                            const std::filesystem::path& sysTtyDir);

}  // namespace plat
