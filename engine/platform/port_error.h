#pragma once

#include <string>

namespace plat {

// Why a port did not open, in terms a front end can act on.
enum class PortErrorKind {
    kNone,              // the last open succeeded
    kNoSuchDevice,      // nothing answers to the name
    kGone,              // the name is there, its device is not (unplugged, no hardware behind it)
    kInUse,             // another program holds the port
    kPermissionDenied,  // the user may not open it
    kNotSerialPort,     // it opened, but it is no serial line (a plain file, /dev/null)
    kOther,
};

struct PortError {
    PortErrorKind kind = PortErrorKind::kNone;
    int osCode = 0;      // errno, or GetLastError() on Windows
    std::string device;  // the device path tried: "/dev/ttyUSB0", "\\.\COM3"
    std::string text;    // the system's words for osCode
    // What the system could tell beyond the code, found where the open
    // failed: who holds the port, the device's group, the broken link.
    std::string detail;

    // The cause in words, without the device: "in use by another program:
    // pid 4711 (minicom)".
    std::string Cause() const;
    // The device and its cause, ready to show: "/dev/ttyUSB0: not a serial port".
    std::string Describe() const;
};

}  // namespace plat
