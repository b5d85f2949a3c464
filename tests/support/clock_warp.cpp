// Preloaded into a program under test (LD_PRELOAD), so that its monotonic
// clock can be sped up from outside: from SIGUSR1 on, every real millisecond
// counts as kWarpFactor of them. A wait of the protocol's 10 s then passes
// in a tenth of a second, with the program itself unchanged.
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr std::int64_t kWarpFactor = 100;
constexpr std::int64_t kNsPerSecond = 1000000000;

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime RealClockGettime() {
    static const auto real = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

// The real monotonic time the warp began at, in nanoseconds; -1 before.
std::atomic<std::int64_t> s_warpFrom{-1};

std::int64_t Nanoseconds(const timespec& t) { return t.tv_sec * kNsPerSecond + t.tv_nsec; }

bool IsMonotonic(clockid_t id) {
    return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE || id == CLOCK_BOOTTIME;
}

extern "C" void StartWarp(int) {
    timespec now{};
    RealClockGettime()(CLOCK_MONOTONIC, &now);
    std::int64_t none = -1;
    s_warpFrom.compare_exchange_strong(none, Nanoseconds(now));
}

// Before main, so that the signal handler never has to look the real clock up.
__attribute__((constructor)) void InstallWarpSignal() {
    RealClockGettime();
    struct sigaction action {};
    action.sa_handler = StartWarp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* now) noexcept {
    const int rc = RealClockGettime()(id, now);
    const std::int64_t from = s_warpFrom.load();
    if (rc == 0 && from >= 0 && IsMonotonic(id)) {
        const std::int64_t warped = from + (Nanoseconds(*now) - from) * kWarpFactor;
        now->tv_sec = static_cast<time_t>(warped / kNsPerSecond);
        now->tv_nsec = static_cast<long>(warped % kNsPerSecond);
    }
    return rc;
}
