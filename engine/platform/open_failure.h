#pragma once

#include "port_error.h"

namespace plat {

// Why opening `name` (a COM name or a device path) has just failed, read from
// the system's last error before anything else can overwrite it.
PortError DescribeOpenFailure(const char* name);

}  // namespace plat
