// The engine tests' fast clock (fake_clock.h) on Windows: input waiting on a
// port is what ClearCommError reports in the input queue.
#include <windows.h>

#include <chrono>
#include <thread>

#include "fake_clock.h"

namespace {

bool InputWaiting(plat::PortHandle h) {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(reinterpret_cast<HANDLE>(h), &errors, &status) != FALSE && status.cbInQue > 0;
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
