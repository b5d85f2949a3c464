// Power cuts at every flash operation of a whole download: at each page
// erase and each word programmed, the operation not done at all, or torn
// (half a page erased, half a word's bits programmed). After each, the board
// starts again over the flash as it was left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "boot_core.h"
#include "test_board.h"
#include "wire.h"

using namespace wire;

namespace {

const Bytes kOld = Pattern(3000, 7);
const Bytes kNew = Pattern(5001, 8);  // six pages, the last word not whole

void Install(TestBoard& board, const std::vector<Exchange>& download) {
    for (const auto& step : download) {
        board.Feed(step.send);
    }
}

// Downloads until the power goes.
void DownloadUntilCut(TestBoard& board, const std::vector<Exchange>& download) {
    for (const auto& step : download) {
        if (board.Flash().PoweredOff()) {
            return;
        }
        board.Feed(step.send);
    }
}

TEST(BootPowerCut, NeverStartsAHalfImageAndTheNextDownloadSucceeds) {
    // Built once: thousands of runs send them.
    const std::vector<Exchange> oldDownload = Download(kOld);
    const std::vector<Exchange> newDownload = Download(kNew);
    std::uint64_t tried = 0;
    std::uint64_t oldStarted = 0;
    for (const bool withOld : {false, true}) {
        SCOPED_TRACE(withOld ? "over an older application" : "on blank flash");
        TestBoard probe;
        if (withOld) {
            Install(probe, oldDownload);
        }
        const std::uint64_t before = probe.Flash().Operations();
        Install(probe, newDownload);
        const std::uint64_t operations = probe.Flash().Operations() - before;
        ASSERT_GT(operations, 1000U);

        for (std::uint64_t at = 0; at < operations; ++at) {
            for (const FlashDouble::Cut how : {FlashDouble::Cut::Clean, FlashDouble::Cut::Torn}) {
                SCOPED_TRACE("operation " + std::to_string(at) + (how == FlashDouble::Cut::Torn ? " torn" : ""));
                ++tried;
                TestBoard board;
                if (withOld) {
                    Install(board, oldDownload);
                }
                board.Flash().CutAt(at, how);
                DownloadUntilCut(board, newDownload);
                ASSERT_TRUE(board.Flash().PoweredOff());

                board.Flash().PowerOn();
                board.Boot();
                board.Wait(300);
                std::uint32_t size = 0;
                if (board.Starts() > 0) {
                    // Only a whole image that its marker describes may start.
                    ASSERT_TRUE(pboot_check_app(&board.Port(), &size));
                    const Bytes app = board.App(size);
                    ASSERT_TRUE((withOld && app == kOld) || app == kNew) << "size " << size;
                    oldStarted += app == kOld ? 1U : 0U;
                } else {
                    EXPECT_FALSE(pboot_app_present(&board.Core(), nullptr));
                }

                // Reset into the loader and load again: it goes through and starts.
                board.Boot();
                for (const auto& step : newDownload) {
                    ASSERT_EQ(board.Feed(step.send), step.expect);
                }
                ASSERT_EQ(board.Starts(), 1);
                ASSERT_TRUE(pboot_check_app(&board.Port(), &size));
                ASSERT_EQ(board.App(size), kNew);
                ASSERT_EQ(board.Flash().Violations(), std::vector<std::string>{});
            }
        }
    }
    std::printf("power cut at %llu points (each erase and word, clean and torn); the older application "
                "started after %llu of them, a half image after none\n",
                static_cast<unsigned long long>(tried), static_cast<unsigned long long>(oldStarted));
}

}  // namespace
