// What "COMn" means on a POSIX machine.
//
// A symbolic link named COMn in the port folder ($PELMORA_PORTS, or
// ~/.pelmora/ports), which is how the virtual device publishes itself. When
// the folder has that name, COMn is its device or, with the device gone,
// nothing: an image must never go to whatever device happens to be n-th.
// Without one, the n-th serial device present: USB adapters (ttyUSB, then
// ttyACM) in numeric order, then on-board UARTs that really exist.
#include "com_names_posix.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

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

fs::path FolderEntry(int number) { return PortsFolder() / ("COM" + std::to_string(number)); }

bool InFolder(const fs::path& entry) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(entry, ec));
}

// The device the folder's entry links to, or nothing when it is no link or its device has gone.
std::optional<ComPortInfo> LinkedPort(int number, const TtyFolders& folders) {
    const fs::path link = FolderEntry(number);
    std::error_code ec;
    const fs::path target = fs::canonical(link, ec);
    if (ec || !fs::is_symlink(fs::symlink_status(link, ec))) {
        return std::nullopt;
    }
    // A link to a real adapter says what the adapter is.
    UsbAttributes usb;
    if (target.parent_path() == fs::weakly_canonical(folders.dev, ec)) {
        usb = DescribeTty(folders.dev, folders.sysTty, target.filename().string());
    }
    return ComPortInfo{"COM" + std::to_string(number), target.string(), "linked in " + PortsFolder().string(),
                       std::move(usb)};
}

}  // namespace

std::optional<ComPortInfo> ResolveComPort(int number, const TtyFolders& folders) {
    if (number < 1) {
        return std::nullopt;
    }
    if (InFolder(FolderEntry(number))) {
        return LinkedPort(number, folders);
    }
    const std::vector<SerialDevice> devices = ListSerialDevices(folders.dev, folders.sysTty);
    if (static_cast<std::size_t>(number) > devices.size()) {
        return std::nullopt;
    }
    const SerialDevice& device = devices[static_cast<std::size_t>(number) - 1];
    return ComPortInfo{"COM" + std::to_string(number), device.path, device.description, device.usb};
}

std::vector<ComPortInfo> ListComPorts(const TtyFolders& folders) {
    std::vector<ComPortInfo> ports;
    const std::vector<SerialDevice> devices = ListSerialDevices(folders.dev, folders.sysTty);
    std::size_t count = devices.size();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PortsFolder(), ec)) {
        if (const std::optional<int> n = ParseComName(entry.path().filename().string())) {
            count = std::max(count, static_cast<std::size_t>(*n));
        }
    }
    for (std::size_t n = 1; n <= count; ++n) {
        if (std::optional<ComPortInfo> info = ResolveComPort(static_cast<int>(n), folders)) {
            ports.push_back(std::move(*info));
        }
    }
    return ports;
}

std::string ComLinkTrouble(int number) {
    const fs::path entry = FolderEntry(number);
    std::error_code ec;
    if (number < 1 || !InFolder(entry) || LinkedPort(number, TtyFolders{})) {
        return {};
    }
    if (!fs::is_symlink(fs::symlink_status(entry, ec))) {
        return entry.string() + " is not a link to a device";
    }
    fs::path target = fs::read_symlink(entry, ec);
    if (target.is_relative()) {
        target = entry.parent_path() / target;
    }
    return "the link " + entry.string() + " points to " + target.lexically_normal().string() + ", which is gone";
}

std::optional<ComPortInfo> ResolveComPort(int number) { return ResolveComPort(number, TtyFolders{}); }

std::vector<ComPortInfo> ListComPorts() { return ListComPorts(TtyFolders{}); }

}  // namespace plat
