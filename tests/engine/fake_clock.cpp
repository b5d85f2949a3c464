#include "fake_clock.h"

#include <chrono>
#include <thread>

#include "pty_device.h"

void FakeClock::Sleep(std::uint32_t ms) {
    now_ += ms;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ms} * 1000 / kSpeedUp));
}

void FakeClock::WaitInput(plat::SerialPort& port, std::uint32_t ms) {
    if (deviceIdle_) {
        // Bounded by the device's own wait, so a test that fails still ends.
        const auto giveUp = std::chrono::steady_clock::now() + kDeviceWait;
        while (!port.WaitReadable(0)) {
            if (deviceIdle_() || std::chrono::steady_clock::now() >= giveUp) {
                now_ += ms;
                return;
            }
            port.WaitReadable(1);
        }
        return;
    }
    // Looks at the port until the real share of the wait has passed. A plain
    // sleep of a few microseconds may not sleep at all (Wine), and virtual
    // time would then outrun any device.
    using SteadyClock = std::chrono::steady_clock;
    const auto until = SteadyClock::now() + std::chrono::microseconds(std::uint64_t{ms} * 1000 / kSpeedUp);
    do {
        if (port.WaitReadable(0)) {
            return;
        }
        std::this_thread::yield();
    } while (SteadyClock::now() < until);
    now_ += ms;
}
