// The engine's milliseconds and sleeps on POSIX: the monotonic clock.
#include <poll.h>
#include <time.h>

#include <cerrno>

#include "../clock.h"
#include "stop_wake_posix.h"

namespace plat {
namespace {

class PosixClock final : public Clock {
public:
    std::uint32_t TickCount() override {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Seconds and nanoseconds become milliseconds in 64 bits; keeping the low 32 bits makes
        // the tick wrap about every 49.7 days.
        const auto ms =
            static_cast<std::uint64_t>(now.tv_sec) * 1000U + static_cast<std::uint64_t>(now.tv_nsec) / 1000000U;
        return static_cast<std::uint32_t>(ms);
    }

    void Sleep(std::uint32_t ms) override {
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // nanosleep leaves the unslept rest in left, so a signal resumes the sleep rather than
        // cutting it short.
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    void Pause(std::uint32_t ms) override {
        pollfd p{WakeFd(), POLLIN, 0};
        // Returns early when the stop wake descriptor becomes readable; it is drained so the next
        // Pause is not woken by the same stop.
        if (::poll(&p, 1, static_cast<int>(ms)) > 0) {
            DrainWakes();
        }
    }

    // The wait ends as soon as the port has bytes to read.
    void WaitInput(SerialPort& port, std::uint32_t ms) override { port.WaitReadable(ms); }
};

}  // namespace

Clock& SystemClock() {
    static PosixClock clock;
    return clock;
}

}  // namespace plat
