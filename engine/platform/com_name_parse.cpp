// "COMn" names, the same on every platform.
#include <cctype>

#include "com_names.h"
#include "serial_port.h"

namespace plat {

std::optional<int> ParseComName(std::string_view name) {
    // Strips the Windows device prefix, so "\\.\COM3" is read as "COM3".
    if (name.starts_with("\\\\.\\")) {
        name.remove_prefix(4);
    }
    // Three letters plus one to three digits: "COM1" up to "COM999".
    if (name.size() < 4 || name.size() > 6) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) {
            return std::nullopt;
        }
    }
    int number = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    // "COM0" and "COM000" are refused, but a leading zero otherwise passes, so "COM07" gives 7.
    return number >= 1 ? std::optional<int>(number) : std::nullopt;
}

PortName ParsePortName(std::string_view name) {
    if (const std::optional<int> number = ParseComName(name)) {
        return PortName{number, {}};
    }
    // Anything else keeps its text as a device path, with no number.
    return PortName{std::nullopt, std::string(name)};
}

}  // namespace plat
