#pragma once

#include <string>

namespace plat {

// Why a port did not open, in terms a front end can act on.
enum class PortErrorKind {
    kNone,              // the last open succeeded
    kNoSuchDevice,      // nothing answers to the name
    kInUse,             // another program holds the port
    kPermissionDenied,  // the user may not open it
    kOther,
};

struct PortError {
    PortErrorKind kind = PortErrorKind::kNone;
    int osCode = 0;      // errno, or GetLastError() on Windows
    std::string device;  // the device path tried: "/dev/ttyUSB0", "\\.\COM3"
    std::string text;    // the system's words for osCode
};

}  // namespace plat
