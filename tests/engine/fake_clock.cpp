#include "fake_clock.h"

#include <poll.h>

#include <chrono>
#include <thread>

namespace {

bool InputWaiting(plat::PortHandle h) {
    pollfd p{static_cast<int>(h), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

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
