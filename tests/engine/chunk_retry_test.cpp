#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "download_sequence.h"
#include "engine_test.h"
#include "scripted_loader.h"

namespace {

using Statuses = std::vector<std::string>;

// What the loader answers to one send of the chunk under test.
enum class Answer { kAck, kEThenX, kX, kCorruptE, kEThenSilence, kSilence };

Bytes Encode(Answer a) {
    switch (a) {
    case Answer::kAck: return Ack();
    case Answer::kEThenX: return Concat({Reply({'E'}), Reply({'X'})});
    case Answer::kX: return Reply({'X'});
    case Answer::kCorruptE: return Hex("02 00 00 00 01 45 2B 51");
    case Answer::kEThenSilence: return Reply({'E'});
    case Answer::kSilence: return {};
    }
    return {};
}

struct RetryCase {
    const char* name;
    std::vector<Answer> answers;
    const char* outcome;
};

class ChunkRetry : public EngineTest, public ::testing::WithParamInterface<RetryCase> {};

// A 4097-byte image: the first chunk is acknowledged at once, the second
// (offset 00 10 00, one byte) meets the answers of the case.
TEST_P(ChunkRetry, SameFrameIsSentAgainUpToFourTimes) {
    const RetryCase& c = GetParam();
    Bytes image = VariedBytes(4097);
    image.back() = 0x41;
    UseImage(image);
    LoaderScript script;
    script.answer = [answers = c.answers](std::size_t send) {
        return send == 0 || send > answers.size() ? Ack() : Encode(answers[send - 1]);
    };
    LoaderLog log;
    device_.Run([this, &log, script](PtyDevice& d) { PlayLoader(d, script, owner_, log); });
    FakeClock clock;
    RunJob(&clock);

    const std::size_t sends = c.answers.size() < 4 ? c.answers.size() : 4;
    ASSERT_EQ(log.dataFrames.size(), 1 + sends);
    for (std::size_t i = 1; i < log.dataFrames.size(); ++i) {
        EXPECT_EQ(ToHex(log.dataFrames[i]), "02 B2 02 00 06 00 00 10 00 00 41 B3 25") << "send " << i;
    }
    EXPECT_EQ(owner_.Statuses(),
              (Statuses{"connecting...", "Hand shack success !", "Application...0%", "Application...99%", c.outcome}));
    EXPECT_TRUE(owner_.Boxes().empty());

    // The job's time: the first chunk's pause, then for each send of the
    // second its 100 ms pause and 10 s for a reply that never came, and the
    // 50 ms before the port closes.
    std::uint32_t waited = 100U + 50U;
    for (const Answer a : c.answers) {
        waited += 100U + (a == Answer::kSilence || a == Answer::kEThenSilence ? 10000U : 0U);
    }
    EXPECT_EQ(clock.TickCount(), waited);
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, ChunkRetry,
    ::testing::Values(RetryCase{"EThenXThenAck", {Answer::kEThenX, Answer::kAck}, "APP DownLoad Success !"},
                      RetryCase{"SilenceThenAck", {Answer::kSilence, Answer::kAck}, "APP DownLoad Success !"},
                      RetryCase{"AckOnTheFourthSend",
                                {Answer::kX, Answer::kCorruptE, Answer::kEThenSilence, Answer::kAck},
                                "APP DownLoad Success !"},
                      RetryCase{"EThenXFourTimes",
                                {Answer::kEThenX, Answer::kEThenX, Answer::kEThenX, Answer::kEThenX},
                                "Receive failed!"},
                      RetryCase{"NeverAcknowledged",
                                {Answer::kSilence, Answer::kSilence, Answer::kSilence, Answer::kSilence},
                                "Receive timeout!"},
                      RetryCase{"XFourTimes", {Answer::kX, Answer::kX, Answer::kX, Answer::kX}, "Receive failed!"},
                      RetryCase{"CorruptFourTimes",
                                {Answer::kCorruptE, Answer::kCorruptE, Answer::kCorruptE, Answer::kCorruptE},
                                "Receive failed!"},
                      // The last try decides between the two texts.
                      RetryCase{"TimeoutOnlyOnTheLastTry",
                                {Answer::kEThenX, Answer::kEThenX, Answer::kEThenX, Answer::kEThenSilence},
                                "Receive timeout!"},
                      RetryCase{"WrongAnswerOnlyOnTheLastTry",
                                {Answer::kSilence, Answer::kSilence, Answer::kSilence, Answer::kEThenX},
                                "Receive failed!"}),
    CaseName());

}  // namespace
