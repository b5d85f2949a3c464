#include <algorithm>
#include <filesystem>
#include <system_error>

#include "../ports_for_all.h"
#include "com_names_posix.h"
#include "serial_devices.h"

namespace plat {
namespace fs = std::filesystem;

namespace {

std::string Canonical(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical.string();
}

}  // namespace

std::vector<TakenPort> PortsForAll(const TtyFolders& folders) {
    std::vector<TakenPort> ports;
    std::vector<std::string> devices;
    std::error_code ec;
    std::vector<int> linked;
    for (const auto& entry : fs::directory_iterator(PortsFolder(), ec)) {
        if (const std::optional<int> n = ParseComName(entry.path().filename().string()); n && entry.is_symlink(ec)) {
            linked.push_back(*n);
        }
    }
    std::sort(linked.begin(), linked.end());
    for (const int n : linked) {
        if (const std::optional<ComPortInfo> port = ResolveComPort(n, folders)) {
            ports.push_back({port->comName, port->device, port->usb});
            devices.push_back(Canonical(port->device));
        }
    }
    for (SerialDevice& device : ListUsbSerialDevices(folders.dev, folders.sysTty)) {
        const std::string canonical = Canonical(device.path);
        if (std::find(devices.begin(), devices.end(), canonical) != devices.end()) {
            continue;
        }
        devices.push_back(canonical);
        const std::string name =
            device.usb.byId.empty() ? device.path : (folders.dev / "serial" / "by-id" / device.usb.byId).string();
        ports.push_back({name, std::move(device.path), std::move(device.usb)});
    }
    return ports;
}

std::vector<TakenPort> PortsForAll() { return PortsForAll(TtyFolders{}); }

}  // namespace plat
