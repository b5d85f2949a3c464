#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

// Virtual milliseconds that pass a hundred times faster than real ones, so
// the protocol's 10 s and 100 s limits take a fraction of a second. A wait
// for input still really waits (for a hundredth of its time) and lets
// virtual time pass only when nothing came, so a device that answers at
// once is never timed out by the speed-up.
class FakeClock final : public plat::Clock {
public:
    static constexpr std::uint32_t kSpeedUp = 100;

    explicit FakeClock(std::uint32_t start = 0) : now_(start) {}

    std::uint32_t TickCount() override { return now_.load(); }
    void Sleep(std::uint32_t ms) override;
    void WaitInput(plat::SerialPort& port, std::uint32_t ms) override;

private:
    std::atomic<std::uint32_t> now_;
};

// Installs a clock for the engine for as long as it lives.
class ScopedClock {
public:
    explicit ScopedClock(plat::Clock& clock) { plat::UseClock(&clock); }
    ~ScopedClock() { plat::UseClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
