#pragma once

#include <filesystem>
#include <string>

#include "../port_error.h"
#include "port_holders.h"

namespace plat {

// Why opening `device` failed with errno `code`, with what the system can
// tell about it: who holds it (kInUse), its owner and group (kPermissionDenied).
PortError OpenFailure(int code, const std::string& device, const HolderFolders& folders = {});

// A port that opened but is held by others as well: kInUse naming them.
PortError HeldByOthers(const std::string& device, const std::vector<PortHolder>& holders);

// The device's owner, group and mode, and how to join its group when that
// is the dialout group of serial ports.
std::string PermissionDetail(const std::filesystem::path& device);

}  // namespace plat
