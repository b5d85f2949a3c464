#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Whether a COM name stands for a device of another name on this system
// (Linux: COM3 may open /dev/ttyUSB0). On Windows COMn is the device itself.
#ifdef _WIN32
inline constexpr bool kComNamesAreMapped = false;
#else
inline constexpr bool kComNamesAreMapped = true;
#endif

// The COM number a name stands for: "COM3", "com3" or "\\.\COM3" give 3.
// Anything else (a device path) gives nothing.
std::optional<int> ParseComName(std::string_view name);

// What the system knows about a USB serial adapter; empty where it is silent.
struct UsbAttributes {
    std::string byId;  // its name in /dev/serial/by-id
    std::string vid;   // "0403"
    std::string pid;   // "6001"
    std::string manufacturer;
    std::string product;
    std::string serial;
};

// What "COMn" means on this machine, as the front ends show it.
struct ComPortInfo {
    std::string comName;      // "COM3"
    std::string device;       // "/dev/ttyUSB0", or empty when nothing answers to it
    std::string description;  // "USB serial adapter (FT232R USB UART)", a friendly name, ...
    UsbAttributes usb;
};

// The device a COM number opens, if one is present now. A COM name the port
// folder names is that link's device or nothing: it never stands for
// another device while its own is gone.
std::optional<ComPortInfo> ResolveComPort(int number);

// Why a COM name stands for no device although the port folder names it:
// "the link /home/ann/.pelmora/ports/COM3 points to /dev/pts/7, which is gone".
// Empty when the folder has no entry of that name (or on Windows).
std::string ComLinkTrouble(int number);

// The present mapping, COM1 upwards, for every COM name that has a device.
std::vector<ComPortInfo> ListComPorts();

// Where a COM name may be a symbolic link to a device, as the virtual device
// publishes itself: $PELMORA_PORTS if set and not empty, otherwise
// ~/.pelmora/ports. POSIX only; Windows has its own COM names.
std::filesystem::path PortsFolder();

}  // namespace plat
