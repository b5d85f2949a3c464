#pragma once

#include <cstdint>

// The speeds a terminal is set to, in bits per second, as termios2 reports
// them; rates without a B constant (14400, 28800) read back too.
struct LineSpeed {
    std::uint32_t input = 0;
    std::uint32_t output = 0;
};
LineSpeed ReadLineSpeed(int fd);
