#pragma once

#include <cstdint>

namespace plat {

// Sets a rate that has no B constant (14400, 28800, ...) through termios2.
// Kept apart because the kernel's termios2 headers clash with <termios.h>.
bool SetCustomBaud(int fd, std::uint32_t baud);

}  // namespace plat
