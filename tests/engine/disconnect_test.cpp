#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "download_sequence.h"
#include "engine_test.h"
#include "link_settings.h"
#include "open_fds.h"
#include "scripted_loader.h"
#include "serial_link.h"

namespace {

using Statuses = std::vector<std::string>;

struct DisconnectCase {
    const char* name;
    // Ends by pulling the device out.
    std::function<void(PtyDevice&, const std::filesystem::path& image)> device;
    Statuses statuses;
    ReplyKind awaited;  // the reply the host was reading for
};

class Disconnect : public EngineTest, public ::testing::WithParamInterface<DisconnectCase> {};

// Every later read fails too; the box comes once, the run still ends, and
// the port and the image are closed.
TEST_P(Disconnect, ShowsTheReadFailureOnceAndEndsTheRun) {
    const std::filesystem::path image = UseImage(VariedBytes(300));
    device_.Run([device = GetParam().device, image](PtyDevice& d) { device(d, image); });
    FakeClock clock;
    RunJob(&clock);
    EXPECT_EQ(owner_.Boxes(), (Statuses{"Failed to receive data!"}));
    EXPECT_EQ(owner_.Statuses(), GetParam().statuses);
    // Not a time-out: the device has gone, and the cause says so.
    const std::vector<FailureCause> causes = owner_.Causes();
    ASSERT_EQ(causes.size(), 1U);
    EXPECT_EQ(causes.front().kind, FailureKind::kDeviceGone) << causes.front().osText;
    EXPECT_EQ(causes.front().reply, GetParam().awaited);
    EXPECT_FALSE(causes.front().osText.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, Disconnect,
    ::testing::Values(DisconnectCase{"DuringHandshake",
                                     [](PtyDevice& d, const std::filesystem::path&) {
                                         d.Read(1);
                                         d.Unplug();
                                     },
                                     {"connecting...", "Hand shack fail !"},
                                     ReplyKind::kNone},
                      DisconnectCase{"DuringReadinessReplies",
                                     [](PtyDevice& d, const std::filesystem::path&) {
                                         AnswerHandshake(d);
                                         d.ReadFrame();
                                         d.Unplug();
                                     },
                                     {"connecting...", "Hand shack success !", "Receive failed!"},
                                     ReplyKind::kSizeAccepted},
                      DisconnectCase{"DuringChunkAcknowledgement",
                                     [](PtyDevice& d, const std::filesystem::path&) {
                                         AnswerHandshake(d);
                                         AcceptSize(d);
                                         d.ReadFrame();
                                         d.Unplug();
                                     },
                                     {"connecting...", "Hand shack success !", "Application...0%", "Receive timeout!"},
                                     ReplyKind::kChunkReceived},
                      DisconnectCase{
                          "DuringFinalWait",
                          // Once the final wait has begun: the image is closed then.
                          [](PtyDevice& d, const std::filesystem::path& image) {
                              AnswerHandshake(d);
                              AcceptSize(d);
                              d.ReadFrame();
                              d.Write(Ack());
                              AwaitNoFdsTo(image, static_cast<int>(kDeviceWait.count()));
                              d.Unplug();
                          },
                          {"connecting...", "Hand shack success !", "Application...0%", "APP DownLoad Fail !"},
                          ReplyKind::kConfirmation}),
    CaseName());

// The box belongs to a job: the next job on another device shows it again.
TEST(DisconnectJobs, EachJobShowsTheBoxOnce) {
    RecordingOwner owner;
    for (int job = 0; job < 2; ++job) {
        PtyDevice device;
        g_strPortPath = device.SlavePath();
        device.Run([](PtyDevice& d) {
            d.Read(1);
            d.Unplug();
        });
        EXPECT_EQ(Handshake(&owner), 1);
        FinishPort();
    }
    g_strPortPath.clear();
    EXPECT_EQ(owner.Boxes(), (Statuses{"Failed to receive data!", "Failed to receive data!"}));
}

}  // namespace
