// A device that stops taking bytes (its input queue full, a hung board)
// leaves a chunk write waiting for its whole time-out, up to 10 ms a byte
// plus 5 s. Stop must not wait with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "download_job.h"
#include "engine_test.h"
#include "job_flags.h"
#include "recording_serial_port.h"
#include "reference_frames.h"
#include "scripted_loader.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

class BlockedWrite : public EngineTest {
protected:
    // Waits until a write has been stuck for `span` without a break.
    bool AwaitStuckWrite(std::chrono::milliseconds span) {
        const auto deadline = SteadyClock::now() + 20s;
        auto since = SteadyClock::now();
        while (SteadyClock::now() < deadline) {
            if (!port_.Writing()) {
                since = SteadyClock::now();
            } else if (SteadyClock::now() - since >= span) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    RecordingSerialPort port_;
    ScopedSerialPort usePort_{port_};
};

TEST_F(BlockedWrite, StopEndsAChunkWriteTheDeviceNeverTakes) {
    UseImage(VariedBytes(256 * 1024));
    device_.Run([](PtyDevice& d) {
        AnswerHandshake(d);
        // Every reply the transfer asks for, then no read ever again: the
        // pseudo-terminal fills after a few chunks and the next write waits.
        d.Write(Concat({Reply({0x02}), Reply({'Z'})}));
        for (int chunk = 0; chunk < 64; ++chunk) {
            d.Write(Ack());
        }
    });
    std::atomic<SteadyClock::time_point> stopShown{};
    owner_.OnStatus("User Stop!", [&stopShown] { stopShown.store(SteadyClock::now()); });
    std::thread job([this] { EXPECT_TRUE(RunDownloadJob(&owner_)); });

    const bool stuck = AwaitStuckWrite(300ms);
    const auto pressed = SteadyClock::now();
    RequestStop();
    job.join();
    ASSERT_TRUE(stuck) << "the transfer never waited in a write";

    EXPECT_EQ(owner_.LastStatus(), "User Stop!");
    EXPECT_TRUE(owner_.Boxes().empty());
    const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(stopShown.load() - pressed);
    // The write's own time-out is over 45 s; the stop is seen within slices of a few ms.
    EXPECT_LT(latency, 5s);
    RecordProperty("stop_to_user_stop_us", static_cast<int>(latency.count()));
    std::printf("Stop to \"User Stop!\" with a blocked write: %.1f ms\n", static_cast<double>(latency.count()) / 1000);
    device_.Join();
    ExpectEverythingClosed();
}

}  // namespace
