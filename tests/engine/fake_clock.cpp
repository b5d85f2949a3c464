#include "fake_clock.h"

#include <chrono>
#include <thread>

void FakeClock::Sleep(std::uint32_t ms) {
    now_ += ms;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ms} * 1000 / kSpeedUp));
}

void FakeClock::WaitInput(plat::SerialPort& port, plat::PortHandle h, std::uint32_t ms) {
    port.WaitReadable(h, ms * 1000 / kSpeedUp);
    if (!InputWaiting(h)) {
        now_ += ms;
    }
}
