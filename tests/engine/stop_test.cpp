#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "download_sequence.h"
#include "engine_test.h"
#include "job_flags.h"
#include "open_fds.h"
#include "scripted_loader.h"
#include "serial_link.h"

namespace {

using Statuses = std::vector<std::string>;

struct StopCase {
    const char* name;
    // The device's side; it presses Stop at the moment under test.
    std::function<void(PtyDevice&, const std::filesystem::path& image)> device;
    Statuses statuses;
    bool stopCleared;
};

void PressStop() { RequestStop(); }

class Stop : public EngineTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, EndsTheRunWithUserStop) {
    const StopCase& c = GetParam();
    const std::filesystem::path image = UseImage(VariedBytes(300));
    device_.Run([&c, image](PtyDevice& d) { c.device(d, image); });
    FakeClock clock;
    RunJob(&clock);
    EXPECT_EQ(owner_.Statuses(), c.statuses);
    EXPECT_TRUE(owner_.Boxes().empty());
    if (c.stopCleared) {
        EXPECT_FALSE(g_bStop.load()) << "the stop request is used up";
    }
    // A slow device may let a wake-up byte or two go out before the stop; never a frame.
    const Bytes rest = device_.Leftover();
    EXPECT_EQ(rest, Bytes(rest.size(), 0x5A)) << "nothing is sent after the stop";
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, Stop,
    ::testing::Values(StopCase{"DuringHandshake",
                               [](PtyDevice& d, const std::filesystem::path&) {
                                   d.Read(1);
                                   PressStop();
                               },
                               {"connecting...", "User Stop!"},
                               true},
                      // A reply that has just arrived does not beat the stop.
                      StopCase{"DuringReadinessReplies",
                               [](PtyDevice& d, const std::filesystem::path&) {
                                   AnswerHandshake(d);
                                   d.ReadFrame();
                                   PressStop();
                                   d.Write(Concat({Reply({0x02}), Reply({'Z'})}));
                               },
                               {"connecting...", "Hand shack success !", "User Stop!"},
                               true},
                      StopCase{"DuringChunkAcknowledgement",
                               [](PtyDevice& d, const std::filesystem::path&) {
                                   AnswerHandshake(d);
                                   AcceptSize(d);
                                   d.ReadFrame();
                                   PressStop();
                                   d.Write(Reply({'E'}));
                               },
                               {"connecting...", "Hand shack success !", "Application...0%", "User Stop!"},
                               true},
                      // The image is closed just before the final wait begins.
                      StopCase{"DuringFinalWait",
                               [](PtyDevice& d, const std::filesystem::path& image) {
                                   AnswerHandshake(d);
                                   AcceptSize(d);
                                   d.ReadFrame();
                                   d.Write(Ack());
                                   AwaitNoFdsTo(image, static_cast<int>(kDeviceWait.count()));
                                   PressStop();
                               },
                               {"connecting...", "Hand shack success !", "Application...0%", "User Stop!"},
                               false}),
    CaseName());

// The pause after a chunk ends at the next look at the stop flag, a few
// milliseconds, rather than after its whole 100 ms.
struct PauseCase {
    const char* name;
    int stopAfterSleeps;  // -1: no stop
    std::uint32_t atMostMs;
    std::uint32_t atLeastMs;
};

class PauseAfterChunk : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseAfterChunk, EndsEarlyOnlyOnStop) {
    // Stop is pressed after the pause has slept `stopAfter` times 5 ms; a
    // stop wakes the pause, as the system clock's does.
    class StopPressingClock final : public plat::Clock {
    public:
        explicit StopPressingClock(int stopAfter) : stopAfter_(stopAfter) {}
        std::uint32_t TickCount() override { return now_; }
        void Sleep(std::uint32_t ms) override { now_ += ms; }
        void Pause(std::uint32_t ms) override {
            for (std::uint32_t slept = 0; slept < ms; slept += 5) {
                now_ += std::min(5U, ms - slept);
                if (++sleeps_ == stopAfter_) {
                    PressStop();
                    return;
                }
            }
        }
        void WaitInput(plat::SerialPort&, std::uint32_t ms) override { now_ += ms; }

    private:
        int stopAfter_;
        int sleeps_ = 0;
        std::uint32_t now_ = 0;
    };

    const PauseCase& c = GetParam();
    g_bStop.store(c.stopAfterSleeps == 0);
    StopPressingClock clock(c.stopAfterSleeps);
    const ScopedClock use(clock);
    PauseUnlessStopped(kChunkPauseMs);
    EXPECT_LE(clock.TickCount(), c.atMostMs);
    EXPECT_GE(clock.TickCount(), c.atLeastMs);
    g_bStop.store(false);
}

INSTANTIATE_TEST_SUITE_P(Sequence, PauseAfterChunk,
                         ::testing::Values(PauseCase{"NoStop", -1, 100, 100}, PauseCase{"StopBefore", 0, 0, 0},
                                           PauseCase{"StopDuring", 3, 15, 1}),
                         CaseName());

}  // namespace
