// What "COMn" means on a POSIX machine.
//
// First a symbolic link named COMn in the port folder ($PELMORA_PORTS, or
// ~/.pelmora/ports), which is how the virtual device publishes itself.
// Otherwise the n-th serial device present: USB adapters (ttyUSB, then
// ttyACM) in numeric order, then on-board UARTs that really exist.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "../com_names.h"
#include "serial_devices.h"

namespace plat {
namespace fs = std::filesystem;

fs::path PortsFolder() {
    if (const char* folder = std::getenv("PELMORA_PORTS"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/tmp") / ".pelmora" / "ports";
}

namespace {

std::optional<ComPortInfo> LinkedPort(int number) {
    const std::string comName = "COM" + std::to_string(number);
    const fs::path link = PortsFolder() / comName;
    std::error_code ec;
    // A link whose device has gone (an emulator that died) does not count.
    const fs::path target = fs::canonical(link, ec);
    if (ec || !fs::is_symlink(fs::symlink_status(link, ec))) {
        return std::nullopt;
    }
    // A link to a real adapter says what the adapter is.
    UsbAttributes usb;
    if (target.parent_path() == "/dev") {
        usb = DescribeTty("/dev", "/sys/class/tty", target.filename().string());
    }
    return ComPortInfo{comName, target.string(), "linked in " + PortsFolder().string(), std::move(usb)};
}

}  // namespace

std::optional<ComPortInfo> ResolveComPort(int number) {
    if (number < 1) {
        return std::nullopt;
    }
    if (std::optional<ComPortInfo> linked = LinkedPort(number)) {
        return linked;
    }
    const std::vector<SerialDevice> devices = ListSerialDevices("/dev", "/sys/class/tty");
    if (static_cast<std::size_t>(number) > devices.size()) {
        return std::nullopt;
    }
    const SerialDevice& device = devices[static_cast<std::size_t>(number) - 1];
    return ComPortInfo{"COM" + std::to_string(number), device.path, device.description, device.usb};
}

std::vector<ComPortInfo> ListComPorts() {
    std::vector<ComPortInfo> ports;
    const std::vector<SerialDevice> devices = ListSerialDevices("/dev", "/sys/class/tty");
    std::size_t count = devices.size();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PortsFolder(), ec)) {
        if (const std::optional<int> n = ParseComName(entry.path().filename().string())) {
            count = std::max(count, static_cast<std::size_t>(*n));
        }
    }
    for (std::size_t n = 1; n <= count; ++n) {
        if (std::optional<ComPortInfo> info = ResolveComPort(static_cast<int>(n))) {
            ports.push_back(std::move(*info));
        }
    }
    return ports;
}

}  // namespace plat
