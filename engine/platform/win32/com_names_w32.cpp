// What "COMn" means on Windows: the device \\.\COMn. A number counts as
// present when the system names a device for it, or when the device opens.
// The second test is for ports the object namespace does not list, such as
// Wine's links in dosdevices.
#include <windows.h>

#include <algorithm>
#include <array>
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

}  // namespace

std::optional<ComPortInfo> ResolveComPort(int number) {
    if (number < 1) {
        return std::nullopt;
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

std::vector<ComPortInfo> ListComPorts() {
    std::vector<int> numbers;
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
        if (std::optional<ComPortInfo> info = ResolveComPort(number)) {
            ports.push_back(std::move(*info));
        }
    }
    return ports;
}

}  // namespace plat
