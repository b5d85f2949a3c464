#pragma once

#include <optional>
#include <vector>

#include "../com_names.h"
#include "../ports_for_all.h"
#include "tty_folders.h"

namespace plat {

// ResolveComPort and ListComPorts over the given folders instead of the
// system's own.
std::optional<ComPortInfo> ResolveComPort(int number, const TtyFolders& folders);
std::vector<ComPortInfo> ListComPorts(const TtyFolders& folders);
std::vector<TakenPort> PortsForAll(const TtyFolders& folders);

}  // namespace plat
