#pragma once

#include <filesystem>

namespace plat {

// Where the system shows its serial devices: the device nodes and what the
// kernel says about each tty. Tests give folders of their own making.
struct TtyFolders {
    std::filesystem::path dev = "/dev";
    std::filesystem::path sysTty = "/sys/class/tty";
};

}  // namespace plat
