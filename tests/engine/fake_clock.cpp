#include "fake_clock.h"

#include <chrono>
#include <thread>

void FakeClock::Sleep(std::uint32_t ms) {
    now_ += ms;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ms} * 1000 / kSpeedUp));
}

void FakeClock::WaitInput(plat::SerialPort& port, std::uint32_t ms) {
    if (port.WaitReadable(0)) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ms} * 1000 / kSpeedUp));
    if (!port.WaitReadable(0)) {
        now_ += ms;
    }
}
