// The system clock and the stop's wake-up on a real pseudo-terminal, where
// the other tests use a fake clock: a Stop from another thread ends a wait at
// once, and the wake-up it leaves never makes a later wait spin. The limits
// only tell "at once" from "after the whole wait" and "asleep" from
// "spinning", so a busy machine does not trip them.
#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "case_name.h"
#include "engine_test.h"
#include "fake_clock.h"
#include "job_flags.h"
#include "platform/clock.h"
#include "platform/posix/stop_wake_posix.h"
#include "result_codes.h"
#include "serial_link.h"

namespace {

using namespace std::chrono_literals;
using Millis = std::chrono::duration<double, std::milli>;

constexpr std::uint32_t kLongWaitMs = 5000;
constexpr std::uint32_t kShortWaitMs = 300;
constexpr auto kAtOnce = 1000ms;
constexpr auto kSpinCpu = 50ms;
constexpr int kMostWaits = 10;

struct WaitCase {
    const char* name;
    // One wait of up to `ms` on the open port, with the active clock (the system's); its result code.
    std::function<std::uint8_t(IDownloadOwner&, std::uint32_t ms)> wait;
    std::uint8_t stopped;  // the code a stopped wait gives
    std::uint8_t expired;  // the code a wait that ran its course gives
};

// The system clock, counting the waits it is asked for: a wait that spins
// shows as thousands of them, however little processor time a busy machine
// gives the spinning thread.
class CountingClock final : public plat::Clock {
public:
    std::uint32_t TickCount() override { return plat::SystemClock().TickCount(); }
    void Sleep(std::uint32_t ms) override { plat::SystemClock().Sleep(ms); }
    void Pause(std::uint32_t ms) override {
        ++waits_;
        plat::SystemClock().Pause(ms);
    }
    void WaitInput(plat::SerialPort& port, std::uint32_t ms) override {
        ++waits_;
        plat::SystemClock().WaitInput(port, ms);
    }
    int Waits() const { return waits_; }

private:
    int waits_ = 0;
};

Millis ThreadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class RealTimeWait : public EngineTest, public ::testing::WithParamInterface<WaitCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        plat::DrainWakes();
        ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    }
};

TEST_P(RealTimeWait, StopFromAnotherThreadEndsItAtOnce) {
    const WaitCase& c = GetParam();
    std::thread stopper([] {
        std::this_thread::sleep_for(50ms);
        RequestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    const std::uint8_t result = c.wait(owner_, kLongWaitMs);
    const auto waited = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_EQ(result, c.stopped);
    EXPECT_LT(waited, kAtOnce) << "the stop did not wake the wait";
}

// The wake-up of a stop is used up by the wait it ends: the next job's waits sleep.
TEST_P(RealTimeWait, NextWaitAfterAStopSleepsItsWholeTime) {
    const WaitCase& c = GetParam();
    RequestStop();
    EXPECT_EQ(c.wait(owner_, kLongWaitMs), c.stopped);
    g_bStop.store(false);

    CountingClock clock;
    const ScopedClock use(clock);
    const auto start = std::chrono::steady_clock::now();
    const Millis cpuStart = ThreadCpuTime();
    const std::uint8_t result = c.wait(owner_, kShortWaitMs);
    const Millis cpu = ThreadCpuTime() - cpuStart;
    const Millis waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, c.expired);
    EXPECT_GE(waited.count(), kShortWaitMs - 10.0) << "the wait ended early";
    EXPECT_LT(cpu, kSpinCpu) << "the wait spun";
    // A poll every 100 ms at most: a few waits, not a spin.
    EXPECT_LE(clock.Waits(), kMostWaits) << "the wait spun";
}

INSTANTIATE_TEST_SUITE_P(SystemClock, RealTimeWait,
                         ::testing::Values(WaitCase{"ReplyRead",
                                                    [](IDownloadOwner& owner, std::uint32_t ms) {
                                                        std::array<std::uint8_t, 8> reply{};
                                                        return CommRead(&owner, reply, ms);
                                                    },
                                                    ERR_STOPPED, ERR_RX_TIMEOUT},
                                           WaitCase{"InputWait",
                                                    [](IDownloadOwner&, std::uint32_t ms) {
                                                        plat::ActiveClock().WaitInput(plat::ActiveSerialPort(), ms);
                                                        return std::uint8_t{0};
                                                    },
                                                    0, 0},
                                           WaitCase{"PauseAfterChunk",
                                                    [](IDownloadOwner&, std::uint32_t ms) {
                                                        PauseUnlessStopped(ms);
                                                        return std::uint8_t{0};
                                                    },
                                                    0, 0}),
                         CaseName());

}  // namespace
