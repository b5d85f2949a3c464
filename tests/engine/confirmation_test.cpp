#include <gtest/gtest.h>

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
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, Confirmation,
    ::testing::Values(ConfirmationCase{"ZEL", Hex("02 00 00 00 03 5A 45 4C 79 A2"), "APP DownLoad Success !"},
                      ConfirmationCase{"ZEX", Reply({'Z', 'E', 'X'}), "APP DownLoad Fail !"},
                      ConfirmationCase{"Corrupt", Hex("02 00 00 00 03 5A 45 4C 79 A3"), "APP DownLoad Fail !"},
                      ConfirmationCase{"OtherCommand", MakeFrame(0xB2FF, Bytes{'Z', 'E', 'L'}),
                                       "APP DownLoad Success !"},
                      ConfirmationCase{"Missing", {}, "APP DownLoad Fail !"}),
    CaseName());

}  // namespace
