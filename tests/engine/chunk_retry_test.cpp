#include <gtest/gtest.h>

#include <optional>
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
    // Why the chunk failed, from the last send: none for a success.
    std::optional<FailureKind> cause = std::nullopt;
    ReplyKind reply = ReplyKind::kNone;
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

    const std::vector<FailureCause> causes = owner_.Causes();
    ASSERT_EQ(causes.size(), c.cause ? 1U : 0U);
    if (c.cause) {
        const FailureCause& cause = causes.front();
        EXPECT_EQ(cause.kind, *c.cause);
        EXPECT_EQ(cause.reply, c.reply);
        EXPECT_EQ(cause.chunk, 2U);
        EXPECT_EQ(cause.chunks, 2U);
        EXPECT_EQ(cause.attempts, 4);
        // A reply that came is shown whole; one that did not, not at all.
        const Bytes last = Encode(c.answers.back());
        const Bytes seen = *c.cause == FailureKind::kTimeout ? Bytes{} : Bytes(last.end() - 8, last.end());
        EXPECT_EQ(ToHex(Bytes(cause.seen.begin(), cause.seen.begin() + static_cast<long>(cause.seenCount))),
                  ToHex(seen));
        EXPECT_EQ(cause.limitMs, *c.cause == FailureKind::kTimeout ? 10000U : 0U);
    }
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
                                "Receive failed!", FailureKind::kWrongReply, ReplyKind::kChunkWritten},
                      RetryCase{"NeverAcknowledged",
                                {Answer::kSilence, Answer::kSilence, Answer::kSilence, Answer::kSilence},
                                "Receive timeout!", FailureKind::kTimeout, ReplyKind::kChunkReceived},
                      RetryCase{"XFourTimes", {Answer::kX, Answer::kX, Answer::kX, Answer::kX}, "Receive failed!",
                                FailureKind::kWrongReply, ReplyKind::kChunkReceived},
                      RetryCase{"CorruptFourTimes",
                                {Answer::kCorruptE, Answer::kCorruptE, Answer::kCorruptE, Answer::kCorruptE},
                                "Receive failed!", FailureKind::kBadCrc, ReplyKind::kChunkReceived},
                      // The last try decides between the two texts, and gives the cause.
                      RetryCase{"TimeoutOnlyOnTheLastTry",
                                {Answer::kEThenX, Answer::kEThenX, Answer::kEThenX, Answer::kEThenSilence},
                                "Receive timeout!", FailureKind::kTimeout, ReplyKind::kChunkWritten},
                      RetryCase{"WrongAnswerOnlyOnTheLastTry",
                                {Answer::kSilence, Answer::kSilence, Answer::kSilence, Answer::kEThenX},
                                "Receive failed!", FailureKind::kWrongReply, ReplyKind::kChunkWritten}),
    CaseName());

}  // namespace
