#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../com_names.h"

namespace plat {

struct SerialDevice {
    std::string path;         // "/dev/ttyUSB0"
    std::string description;  // from sysfs where it says something
    UsbAttributes usb;        // empty for a device that is not on USB
};

// What sysfs (sysTtyDir/<name>, normally /sys/class/tty) and devDir's
// serial/by-id links say about the tty `name`; empty fields where they are silent.
UsbAttributes DescribeTty(const std::filesystem::path& devDir, const std::filesystem::path& sysTtyDir,
                          const std::string& name);

// Serial devices present under devDir, in COM order: ttyUSB, then ttyACM,
// each in numeric order, then on-board UARTs (ttyS, ttyAMA) that sysfs
// (sysTtyDir, normally /sys/class/tty) reports as real ports.
std::vector<SerialDevice> ListSerialDevices(const std::filesystem::path& devDir,
                                            const std::filesystem::path& sysTtyDir);

// USB serial adapters present under devDir: ttyUSB and ttyACM, and any
// other tty whose device sysfs shows on USB, in that order, each in
// numeric order. On-board UARTs are not among them.
std::vector<SerialDevice> ListUsbSerialDevices(const std::filesystem::path& devDir,
                                               const std::filesystem::path& sysTtyDir);

}  // namespace plat
