#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/clock.h"

// Virtual milliseconds that pass a hundred times faster than real ones, so
// the protocol's 10 s and 100 s limits take a fraction of a second. A wait
// for input still really waits (for a hundredth of its time) and lets
// virtual time pass only when nothing came. A device on a thread of its own
// may still be scheduled too late for that; see FollowDevice.
class FakeClock final : public plat::Clock {
public:
    static constexpr std::uint32_t kSpeedUp = 100;

    explicit FakeClock(std::uint32_t start = 0) : now_(start) {}

    std::uint32_t TickCount() override { return now_.load(); }
    void Sleep(std::uint32_t ms) override;
    void WaitInput(plat::SerialPort& port, std::uint32_t ms) override;

    // Ties a wait for input to a device thread: its time passes only once
    // `deviceIdle` says the device has nothing to do until the host acts, so
    // however late a busy machine runs that thread, it is never timed out,
    // and a silent device costs no real time. Empty: the speed-up alone.
    void FollowDevice(std::function<bool()> deviceIdle) { deviceIdle_ = std::move(deviceIdle); }

private:
    std::atomic<std::uint32_t> now_;
    std::function<bool()> deviceIdle_;
};

// Installs a clock for the engine for as long as it lives.
class ScopedClock {
public:
    explicit ScopedClock(plat::Clock& clock) { plat::UseClock(&clock); }
    ~ScopedClock() { plat::UseClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
