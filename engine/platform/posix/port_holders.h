#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// Where the system tells who holds a device: the processes' open files and
// the lock files that terminal programs (minicom, cu, ...) leave. Tests give
// folders of their own making.
struct HolderFolders {
    std::filesystem::path proc = "/proc";
    std::filesystem::path locks = "/run/lock";
};

struct PortHolder {
    long pid = 0;
    std::string command;   // "minicom", or empty when the system does not say
    std::string lockFile;  // the lock file naming it; empty when it has the device open
};

// Other processes that hold `device` now: those with it open, and a live
// process named by its lock file (LCK..ttyUSB0). Never this process, and
// never the one that holds the device's other end (the master of a
// pseudo-terminal: the virtual device itself). Processes the system does not
// show to this user are not found.
std::vector<PortHolder> FindPortHolders(const std::string& device, const HolderFolders& folders = {});

// "pid 4711 (minicom)", "pid 12 (cu) by its lock file /run/lock/LCK..ttyUSB0", joined with "; ".
std::string DescribeHolders(const std::vector<PortHolder>& holders);

}  // namespace plat
