#include "port_device_line.h"

std::string PortDeviceLine(std::string_view comName, const std::optional<plat::ComPortInfo>& info) {
    std::string line(comName);
    if (!info || info->device.empty()) {
        return line + ": no device present";
    }
    line += " opens " + info->device;
    if (!info->description.empty()) {
        line += " (" + info->description + ")";
    }
    return line;
}
