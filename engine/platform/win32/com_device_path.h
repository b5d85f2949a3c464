#pragma once

#include <string>

namespace plat {

// The device path that opens COM<number>. The \\.\ form is the only one that
// reaches COM10 and above.
inline std::string ComDevicePath(int number) { return "\\\\.\\COM" + std::to_string(number); }

}  // namespace plat
