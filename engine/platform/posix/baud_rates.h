#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace plat {

// The standard termios rates; the GUI offers 9600 to 230400, the command line any of these.
std::optional<speed_t> BaudToSpeed(std::uint32_t baud);

}  // namespace plat
