/*
 * Builds PortTargets from a name and answers each question afresh: a COM target is resolved
 * through ResolveComPort on every call, and a path target is checked against the file system as it
 * stands.
 */
#include "port_target.h"

#include <filesystem>
#include <system_error>

#include "com_names.h"
#include "ports_for_all.h"

namespace plat {

PortTarget PortTarget::Named(std::string_view name) {
    if (const std::optional<int> number = ParseComName(name)) {
        return Com(*number);
    }
    return Path(std::string(name));
}

PortTarget PortTarget::Com(int number) { return PortTarget("COM" + std::to_string(number), number); }

PortTarget PortTarget::Path(std::string path) { return PortTarget(std::move(path), std::nullopt); }

std::string PortTarget::DeviceNow() const {
    if (!comNumber_) {
        return name_;
    }
    // Resolved again on each call, so the same COM number can give another device than it did
    // before.
    const std::optional<ComPortInfo> port = ResolveComPort(*comNumber_);
    return port ? port->device : std::string();
}

bool PortTarget::Present() const {
    if (comNumber_) {
        return ResolveComPort(*comNumber_).has_value();
    }
    std::error_code ec;
    // An error while checking, such as a folder that may not be read, counts as absent.
    return std::filesystem::exists(std::filesystem::path(name_), ec);
}

std::string PortTarget::AdapterSerial() const {
    if (comNumber_) {
        const std::optional<ComPortInfo> port = ResolveComPort(*comNumber_);
        return port ? port->usb.serial : std::string();
    }
    // The adapter's own name (/dev/serial/by-id/...) and its ttyUSB name are the same device.
    std::error_code ec;
    // When canonical fails, ec stays set and only an exact textual match below counts.
    const std::filesystem::path device = std::filesystem::canonical(name_, ec);
    for (const TakenPort& port : PortsForAll()) {
        std::error_code portEc;
        // A port matches by identical text, or by both names resolving to one canonical device, so
        // a by-id link and its ttyUSB name find the same serial.
        if (port.device == name_ || (!ec && std::filesystem::canonical(port.device, portEc) == device && !portEc)) {
            return port.usb.serial;
        }
    }
    return {};
}

}  // namespace plat
