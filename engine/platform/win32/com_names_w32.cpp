// What "COMn" means on Windows: the device \\.\COMn. A number counts as
// present when the system names a device for it, or when the device opens.
// The second test is for ports the object namespace does not list, such as
// Wine's links in dosdevices. The Ports device class adds what Device
// Manager shows: the friendly name, and for a USB adapter its IDs.
#include <windows.h>
// After windows.h: these use its types; initguid.h makes devguid.h define the GUIDs.
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string_view>

#include "../com_names.h"
#include "com_device_path.h"

namespace plat {
namespace {

// The numbers the Comm page offers; others are listed only when named.
constexpr int kProbedComPorts = 20;
// Every DOS device name of a machine with many drives and ports fits;
// QueryDosDeviceA fails rather than truncating.
constexpr std::size_t kDosNameListBytes = 1 << 18;

// Opens the port without read or write access, only to see that it is there.
// A port another program holds is refused but present.
bool Answers(int number) {
    const HANDLE h =
        ::CreateFileA(ComDevicePath(number).c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    ::CloseHandle(h);
    return true;
}

struct DeviceListCloser {
    void operator()(HDEVINFO list) const { ::SetupDiDestroyDeviceInfoList(list); }
};

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};

std::string Property(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
    std::array<char, 512> text{};
    DWORD type = 0;
    if (::SetupDiGetDeviceRegistryPropertyA(list, &device, property, &type, reinterpret_cast<BYTE*>(text.data()),
                                            static_cast<DWORD>(text.size() - 1), nullptr) == FALSE) {
        return {};
    }
    return text.data();
}

// "USB\VID_0403&PID_6001&REV_0600": the four hex digits after `key`.
std::string HardwareIdPart(const std::string& hardwareId, std::string_view key) {
    const std::size_t at = hardwareId.find(key);
    return at == std::string::npos ? std::string() : hardwareId.substr(at + key.size(), 4);
}

// What the Ports class says about each COM number it knows.
std::map<int, ComPortInfo> PortsClass() {
    std::map<int, ComPortInfo> ports;
    const HDEVINFO list = ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (list == INVALID_HANDLE_VALUE) {
        return ports;
    }
    const std::unique_ptr<void, DeviceListCloser> owner(list);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(list, index, &device) != FALSE; ++index) {
        const HKEY rawKey = ::SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (rawKey == INVALID_HANDLE_VALUE) {
            continue;
        }
        const std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser> key(rawKey);
        std::array<char, 64> portName{};
        DWORD size = static_cast<DWORD>(portName.size() - 1);
        if (::RegQueryValueExA(key.get(), "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(portName.data()),
                               &size) != ERROR_SUCCESS) {
            continue;
        }
        const std::optional<int> number = ParseComName(portName.data());
        if (!number) {
            continue;
        }
        ComPortInfo info{portName.data(), ComDevicePath(*number), Property(list, device, SPDRP_FRIENDLYNAME), {}};
        const std::string hardwareId = Property(list, device, SPDRP_HARDWAREID);
        if (hardwareId.starts_with("USB\\") || hardwareId.starts_with("FTDIBUS\\")) {
            info.usb.vid = HardwareIdPart(hardwareId, "VID_");
            info.usb.pid = HardwareIdPart(hardwareId, "PID_");
            info.usb.manufacturer = Property(list, device, SPDRP_MFG);
        }
        ports[*number] = std::move(info);
    }
    return ports;
}

std::optional<ComPortInfo> FromPortsClass(int number) {
    std::map<int, ComPortInfo> ports = PortsClass();
    const auto it = ports.find(number);
    return it == ports.end() ? std::nullopt : std::optional(std::move(it->second));
}

}  // namespace

std::optional<ComPortInfo> ResolveComPort(int number) {
    if (number < 1) {
        return std::nullopt;
    }
    if (std::optional<ComPortInfo> known = FromPortsClass(number)) {
        return known;
    }
    const std::string comName = "COM" + std::to_string(number);
    std::array<char, 4096> target{};
    if (::QueryDosDeviceA(comName.c_str(), target.data(), static_cast<DWORD>(target.size())) != 0) {
        return ComPortInfo{comName, ComDevicePath(number), target.data(), {}};
    }
    if (Answers(number)) {
        return ComPortInfo{comName, ComDevicePath(number), "", {}};
    }
    return std::nullopt;
}

// COMn is the system's own name here; no folder of links stands in for it.
std::string ComLinkTrouble(int) { return {}; }

std::vector<ComPortInfo> ListComPorts() {
    std::map<int, ComPortInfo> known = PortsClass();
    std::vector<int> numbers;
    for (const auto& [number, info] : known) {
        numbers.push_back(number);
    }
    for (int number = 1; number <= kProbedComPorts; ++number) {
        numbers.push_back(number);
    }
    std::vector<char> names(kDosNameListBytes);
    const DWORD length = ::QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
    // NUL-separated names, the list ending with an empty one.
    for (std::size_t at = 0; at < length && names[at] != '\0';) {
        const std::string_view name(names.data() + at);
        if (const std::optional<int> number = ParseComName(name)) {
            numbers.push_back(*number);
        }
        at += name.size() + 1;
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<ComPortInfo> ports;
    for (const int number : numbers) {
        if (const auto it = known.find(number); it != known.end()) {
            ports.push_back(std::move(it->second));
        } else if (std::optional<ComPortInfo> info = ResolveComPort(number)) {
            ports.push_back(std::move(*info));
        }
    }
    return ports;
}

}  // namespace plat
