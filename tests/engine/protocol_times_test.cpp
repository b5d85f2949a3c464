#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine_test.h"
#include "scripted_loader.h"

// The protocol's waits measured on the job's clock, which moves only while
// the engine waits for a device that has nothing more to say: a wait that
// ends without an answer lasts exactly its length. Expected values are the
// protocol's own figures, written out.
namespace {

using Statuses = std::vector<std::string>;

class ProtocolTimes : public EngineTest {
protected:
    // Notes when the status line first shows `text`.
    void Time(const std::string& text, std::uint32_t& at) {
        owner_.OnStatus(text, [this, &at] { at = clock_.TickCount(); });
    }

    // When each frame (a first byte written alone, then the rest) began.
    std::vector<std::uint32_t> FrameTimes() const {
        std::vector<std::uint32_t> times;
        for (std::size_t i = 0; i + 1 < writes_.size(); ++i) {
            if (writes_[i].bytes == 1 && writes_[i + 1].bytes > 1) {
                times.push_back(writes_[i].at);
            }
        }
        return times;
    }

    FakeClock clock_;
};

// No device answers: 151 wake-up bytes, one every 50 ms, and the handshake
// gives up 50 ms after the last.
TEST_F(ProtocolTimes, HandshakeTriesEvery50MsFor7550Ms) {
    std::uint32_t failedAt = 0;
    Time("Hand shack fail !", failedAt);
    RunJob(&clock_);
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack fail !"}));
    ASSERT_EQ(writes_.size(), 151U);
    for (std::size_t i = 0; i < writes_.size(); ++i) {
        EXPECT_EQ(writes_[i], (TimedWrite{1, static_cast<std::uint32_t>(i * 50)})) << "wake-up " << i;
    }
    EXPECT_EQ(failedAt, 7550U);
}

struct ReadinessWaitCase {
    const char* name;
    Bytes replies;  // the loader's only answer to the announcement
};

class ReadinessWait : public ProtocolTimes, public ::testing::WithParamInterface<ReadinessWaitCase> {};

// Each readiness reply is awaited 10 s; the loader answers the first at once
// or not at all, so the run fails 10 s after the announcement.
TEST_P(ReadinessWait, Lasts10000Ms) {
    UseImage(VariedBytes(100));
    device_.Run([replies = GetParam().replies](PtyDevice& d) {
        AnswerHandshake(d);
        d.ReadFrame();
        d.Write(replies);
    });
    std::uint32_t failedAt = 0;
    Time("Receive failed!", failedAt);
    RunJob(&clock_);
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !", "Receive failed!"}));
    const std::vector<std::uint32_t> frames = FrameTimes();
    ASSERT_EQ(frames.size(), 1U) << "only the announcement";
    EXPECT_EQ(failedAt - frames.front(), 10000U);
}

INSTANTIATE_TEST_SUITE_P(Sequence, ReadinessWait,
                         ::testing::Values(ReadinessWaitCase{"NoReply", {}},
                                           ReadinessWaitCase{"OnlyTheFirst", Reply({0x02})}),
                         CaseName());

// A loader that acknowledges at once: each chunk follows the last after the
// 100 ms pause and nothing else, and the final reply is awaited 100 s.
TEST_F(ProtocolTimes, ChunksFollowEach100MsAndTheConfirmationIsAwaited100000Ms) {
    UseImage(VariedBytes(8193));
    LoaderScript script;
    script.confirmation = {};
    LoaderLog log;
    device_.Run([this, &log, script](PtyDevice& d) { PlayLoader(d, script, owner_, log); });
    std::uint32_t failedAt = 0;
    Time("APP DownLoad Fail !", failedAt);
    RunJob(&clock_);
    ASSERT_EQ(log.dataFrames.size(), 3U);
    const std::vector<std::uint32_t> frames = FrameTimes();
    ASSERT_EQ(frames.size(), 4U) << "the announcement and three chunks";
    EXPECT_EQ(frames[1], frames[0]) << "the first chunk follows the readiness replies at once";
    EXPECT_EQ(frames[2] - frames[1], 100U);
    EXPECT_EQ(frames[3] - frames[2], 100U);
    EXPECT_EQ(failedAt - frames[3], 100U + 100000U) << "the pause after the last chunk, then the final wait";
}

}  // namespace

void PrintTo(const TimedWrite& write, std::ostream* out) { *out << write.bytes << " bytes at " << write.at << " ms"; }
