#include "serial_devices.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace plat {
namespace fs = std::filesystem;

namespace {

struct Family {
    std::string_view prefix;
    bool usb;
};
constexpr std::array<Family, 4> kFamilies{{{"ttyUSB", true}, {"ttyACM", true}, {"ttyS", false}, {"ttyAMA", false}}};

std::optional<int> NumberAfter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return std::nullopt;
    }
    int n = 0;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The 8250 driver makes ttyS0..31 whether or not a UART is there; a real one
// has a non-zero port type.
bool IsRealUart(const fs::path& sysTty) {
    const std::string type = ReadLine(sysTty / "type");
    return !type.empty() && type != "0";
}

// The USB device's folder, a few levels above the tty's device node: the
// first one that names a product or a vendor.
fs::path UsbDeviceDir(const fs::path& sysTty) {
    std::error_code ec;
    fs::path dir = fs::canonical(sysTty / "device", ec);
    for (int level = 0; !ec && level < 4 && !dir.empty(); ++level, dir = dir.parent_path()) {
        if (fs::exists(dir / "product", ec) || fs::exists(dir / "idVendor", ec)) {
            return dir;
        }
    }
    return {};
}

// A tty on USB: a USB device (it has an idVendor) a few levels above its device node.
bool OnUsb(const fs::path& sysTty) {
    std::error_code ec;
    fs::path dir = fs::canonical(sysTty / "device", ec);
    for (int level = 0; !ec && level < 4 && !dir.empty(); ++level, dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec)) {
            return true;
        }
    }
    return false;
}

std::string ByIdName(const fs::path& devDir, const std::string& name) {
    std::error_code ec;
    const fs::path device = fs::canonical(devDir / name, ec);
    if (ec) {
        return {};
    }
    for (const auto& entry : fs::directory_iterator(devDir / "serial" / "by-id", ec)) {
        std::error_code linkEc;
        if (fs::canonical(entry.path(), linkEc) == device && !linkEc) {
            return entry.path().filename().string();
        }
    }
    return {};
}

}  // namespace

UsbAttributes DescribeTty(const fs::path& devDir, const fs::path& sysTtyDir, const std::string& name) {
    UsbAttributes usb;
    usb.byId = ByIdName(devDir, name);
    if (const fs::path dir = UsbDeviceDir(sysTtyDir / name); !dir.empty()) {
        usb.vid = ReadLine(dir / "idVendor");
        usb.pid = ReadLine(dir / "idProduct");
        usb.manufacturer = ReadLine(dir / "manufacturer");
        usb.product = ReadLine(dir / "product");
        usb.serial = ReadLine(dir / "serial");
    }
    return usb;
}

namespace {

SerialDevice UsbDevice(const fs::path& devDir, const fs::path& sysTtyDir, const std::string& name) {
    UsbAttributes usb = DescribeTty(devDir, sysTtyDir, name);
    std::string description = usb.product.empty() ? "USB serial adapter" : "USB serial adapter (" + usb.product + ")";
    return {(devDir / name).string(), std::move(description), std::move(usb)};
}

// Names under devDir that start with `prefix` and end in a number, in numeric order.
std::vector<std::string> NumberedNames(const fs::path& devDir, std::string_view prefix) {
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(devDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (const std::optional<int> n = NumberAfter(name, prefix)) {
            found.emplace_back(*n, name);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [n, name] : found) {
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

std::vector<SerialDevice> ListUsbSerialDevices(const fs::path& devDir, const fs::path& sysTtyDir) {
    std::vector<SerialDevice> devices;
    for (const Family& family : kFamilies) {
        if (family.usb) {
            for (const std::string& name : NumberedNames(devDir, family.prefix)) {
                devices.push_back(UsbDevice(devDir, sysTtyDir, name));
            }
        }
    }
    // Other drivers' names for a tty on USB (ttyGS, ttyCH343USB, ...): the name sorts them.
    std::vector<std::string> others;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(devDir, ec)) {
        const std::string name = entry.path().filename().string();
        const bool known = std::any_of(kFamilies.begin(), kFamilies.end(), [&](const Family& family) {
            return family.usb && NumberAfter(name, family.prefix).has_value();
        });
        if (name.starts_with("tty") && !known && OnUsb(sysTtyDir / name)) {
            others.push_back(name);
        }
    }
    std::sort(others.begin(), others.end());
    for (const std::string& name : others) {
        devices.push_back(UsbDevice(devDir, sysTtyDir, name));
    }
    return devices;
}

std::vector<SerialDevice> ListSerialDevices(const fs::path& devDir, const fs::path& sysTtyDir) {
    std::vector<SerialDevice> devices;
    for (const Family& family : kFamilies) {
        std::vector<std::pair<int, std::string>> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(devDir, ec)) {
            const std::string name = entry.path().filename().string();
            if (const std::optional<int> n = NumberAfter(name, family.prefix)) {
                found.emplace_back(*n, name);
            }
        }
        std::sort(found.begin(), found.end());
        for (const auto& [n, name] : found) {
            const fs::path sys = sysTtyDir / name;
            if (family.usb) {
                devices.push_back(UsbDevice(devDir, sysTtyDir, name));
            } else if (IsRealUart(sys)) {
                devices.push_back({(devDir / name).string(), "on-board serial port", {}});
            }
        }
    }
    return devices;
}

}  // namespace plat
