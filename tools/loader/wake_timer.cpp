#include "wake_timer.h"

#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

std::optional<WakeTimer> WakeTimer::Create(std::string& error) {
    WakeTimer timer;
    // The steady clock is CLOCK_MONOTONIC, so its time points arm the timer as they are.
    timer.fd_.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!timer.fd_.Valid()) {
        error = std::string("timerfd_create failed: ") + std::strerror(errno);
        return std::nullopt;
    }
    return timer;
}

void WakeTimer::Arm(std::optional<TimePoint> when) {
    itimerspec setting{};
    if (when) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when->time_since_epoch()).count();
        // A zero time would disarm the timer; a time in the past fires at once.
        setting.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        setting.it_value.tv_nsec =
            std::max<long>(static_cast<long>(ns % 1'000'000'000), setting.it_value.tv_sec == 0 ? 1 : 0);
    }
    ::timerfd_settime(fd_.Get(), TFD_TIMER_ABSTIME, &setting, nullptr);
}

void WakeTimer::Acknowledge() {
    std::uint64_t firings = 0;
    while (::read(fd_.Get(), &firings, sizeof firings) > 0) {
    }
}
