#pragma once

#include <cstdint>

#include "serial_port.h"

namespace plat {

// Milliseconds and sleeps of the engine. The real clock is monotonic; tests
// install a fake one so that the protocol's long time-outs pass quickly.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps like a 32-bit tick counter.
    virtual std::uint32_t TickCount() = 0;
    virtual void Sleep(std::uint32_t ms) = 0;
    // Sleeps up to `ms`, or less when a stop wakes it (WakeWaits); a clock
    // that cannot be woken just sleeps.
    virtual void Pause(std::uint32_t ms) { Sleep(ms); }
    // Waits up to `ms` for input on a port: the real clock lets the port wake
    // it as soon as bytes arrive.
    virtual void WaitInput(SerialPort& port, std::uint32_t ms) = 0;

protected:
    Clock() = default;
    Clock(const Clock&) = default;
    Clock& operator=(const Clock&) = default;
};

Clock& SystemClock();
Clock& ActiveClock();
void UseClock(Clock* clock);  // nullptr restores the system clock

}  // namespace plat
