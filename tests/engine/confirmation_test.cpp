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

struct ConfirmationCase {
    const char* name;
    Bytes confirmation;
    const char* outcome;
    std::optional<FailureKind> cause = std::nullopt;  // none for a success
};

class Confirmation : public EngineTest, public ::testing::WithParamInterface<ConfirmationCase> {};

TEST_P(Confirmation, DecidesTheOutcome) {
    UseImage(VariedBytes(300));
    LoaderScript script;
    script.confirmation = GetParam().confirmation;
    LoaderLog log;
    device_.Run([this, &log, script](PtyDevice& d) { PlayLoader(d, script, owner_, log); });
    FakeClock clock;
    RunJob(&clock);
    EXPECT_EQ(log.dataFrames.size(), 1U);
    EXPECT_EQ(owner_.Statuses(),
              (Statuses{"connecting...", "Hand shack success !", "Application...0%", GetParam().outcome}));
    EXPECT_TRUE(owner_.Boxes().empty());
    if (GetParam().confirmation.empty()) {
        EXPECT_EQ(clock.TickCount(), 100U + 100000U + 50U)
            << "the pause after the chunk, the 100 s wait for the confirmation, the pause before the port closes";
    }
    const std::vector<FailureCause> causes = owner_.Causes();
    ASSERT_EQ(causes.size(), GetParam().cause ? 1U : 0U);
    if (GetParam().cause) {
        const FailureCause& cause = causes.front();
        EXPECT_EQ(cause.kind, *GetParam().cause);
        EXPECT_EQ(cause.reply, ReplyKind::kConfirmation);
        EXPECT_EQ(cause.chunks, 1U);
        EXPECT_EQ(cause.limitMs, GetParam().confirmation.empty() ? 100000U : 0U);
        EXPECT_EQ(ToHex(Bytes(cause.seen.begin(), cause.seen.begin() + static_cast<long>(cause.seenCount))),
                  ToHex(GetParam().confirmation));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, Confirmation,
    ::testing::Values(ConfirmationCase{"ZEL", Hex("02 00 00 00 03 5A 45 4C 79 A2"), "APP DownLoad Success !"},
                      ConfirmationCase{"ZEX", Reply({'Z', 'E', 'X'}), "APP DownLoad Fail !", FailureKind::kWrongReply},
                      ConfirmationCase{"Corrupt", Hex("02 00 00 00 03 5A 45 4C 79 A3"), "APP DownLoad Fail !",
                                       FailureKind::kBadCrc},
                      ConfirmationCase{"OtherCommand", MakeFrame(0xB2FF, Bytes{'Z', 'E', 'L'}),
                                       "APP DownLoad Success !"},
                      ConfirmationCase{"Missing", {}, "APP DownLoad Fail !", FailureKind::kTimeout}),
    CaseName());

}  // namespace
