#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com_names.h"

// What the Comm page says about a COM name: the device it opens on this
// machine, or that there is none.
std::string PortDeviceLine(std::string_view comName, const std::optional<plat::ComPortInfo>& info);
