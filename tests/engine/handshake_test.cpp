#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "download_sequence.h"
#include "engine_test.h"
#include "link_settings.h"
#include "recording_serial_port.h"
#include "scoped_env.h"
#include "scripted_loader.h"
#include "serial_link.h"

namespace {

using Statuses = std::vector<std::string>;

class HandshakeTest : public EngineTest {};

struct NoAnswerCase {
    const char* name;
    // Runs on the device's thread until the host closes the port; null for a
    // device that never reads.
    std::function<void(PtyDevice&)> device;
    FailureKind cause;
    const char* seenStart;  // the first bytes that came, in hex
};

class HandshakeWithoutAnswer : public HandshakeTest, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(HandshakeWithoutAnswer, GivesUpAfterExactly151Attempts) {
    FakeClock clock;
    const ScopedClock useClock(clock);
    if (GetParam().device) {
        device_.Run(GetParam().device);
    }
    EXPECT_EQ(Handshake(&owner_), 1);
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack fail !"}));
    EXPECT_TRUE(owner_.Boxes().empty());
    ClosePort();
    device_.Join();

    std::size_t wakes = 0;
    for (const Crossing& c : device_.Transcript()) {
        if (c.way == Crossing::Way::kToDevice) {
            wakes += static_cast<std::size_t>(std::count(c.bytes.begin(), c.bytes.end(), kHandshakeByte));
        }
    }
    const Bytes rest = device_.Leftover();
    EXPECT_EQ(rest, Bytes(rest.size(), kHandshakeByte));
    EXPECT_EQ(wakes + rest.size(), 151U);
    ExpectEverythingClosed();

    const std::vector<FailureCause> causes = owner_.Causes();
    ASSERT_EQ(causes.size(), 1U);
    EXPECT_EQ(causes.front().kind, GetParam().cause);
    EXPECT_EQ(causes.front().attempts, 151);
    EXPECT_EQ(causes.front().baud, static_cast<std::uint32_t>(g_nBaud));
    const Bytes seen(causes.front().seen.begin(),
                     causes.front().seen.begin() +
                         static_cast<long>(std::min(causes.front().seenCount, FailureCause::kSeenBytes)));
    EXPECT_TRUE(ToHex(seen).starts_with(GetParam().seenStart)) << ToHex(seen);
    EXPECT_EQ(causes.front().seenCount == 0, *GetParam().seenStart == '\0');
}

INSTANTIATE_TEST_SUITE_P(Sequence, HandshakeWithoutAnswer,
                         ::testing::Values(NoAnswerCase{"SilentDevice", nullptr, FailureKind::kNoAnswer, ""},
                                           NoAnswerCase{"DeviceAnsweringEX",
                                                        [](PtyDevice& d) {
                                                            while (d.Read(1).size() == 1) {
                                                                d.Write(Bytes{0x45, 0x58});
                                                            }
                                                        },
                                                        FailureKind::kWrongAnswer, "45 58 45 58"}),
                         CaseName());

// 151 windows of 50 ms each.
TEST_F(HandshakeTest, SilentDeviceIsTriedForAtLeast7550Ms) {
    FakeClock clock;
    const ScopedClock useClock(clock);
    EXPECT_EQ(Handshake(&owner_), 1);
    EXPECT_GE(clock.TickCount(), 7550U);
}

// On a clock tied to the device, so a device thread scheduled late still
// answers the first wake-up byte and no second one goes out.
TEST_F(HandshakeTest, AnswerELSucceedsAndLeavesThePortOpen) {
    CountingSerialPort port;
    const ScopedSerialPort usePort(port);
    FakeClock clock;
    clock.FollowDevice([this, &port] { return device_.AwaitsHost(port.Written(), port.ReadCount()); });
    const ScopedClock useClock(clock);
    device_.Run(AnswerHandshake);
    EXPECT_EQ(Handshake(&owner_), 0);
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !"}));
    EXPECT_NE(g_hComm, plat::kInvalidPort);
    FinishPort();
    device_.Join();
    EXPECT_EQ(device_.Leftover().size(), 0U);
    ExpectEverythingClosed();
}

struct OpenFailureCase {
    const char* name;
    std::int32_t port;
    const char* path;
};

class HandshakeOpenFailure : public HandshakeTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(HandshakeOpenFailure, ReportsItAndSendsNothing) {
    const ScopedEnv noLinks("PELMORA_PORTS", dir_.Path().string());
    g_nPort = GetParam().port;
    g_strPortPath = GetParam().path;
    EXPECT_EQ(Handshake(&owner_), 2);
    EXPECT_EQ(owner_.Statuses(), (Statuses{"Open serial port fail!"}));
    EXPECT_TRUE(owner_.Boxes().empty());
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    ExpectEverythingClosed();
}

INSTANTIATE_TEST_SUITE_P(Sequence, HandshakeOpenFailure,
                         ::testing::Values(OpenFailureCase{"ComNumberWithoutDevice", 250, ""},
                                           OpenFailureCase{"MissingPath", 1, "/dev/pelmora-no-such-port"}),
                         CaseName());

}  // namespace
