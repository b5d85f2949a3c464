#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "engine_test.h"
#include "job_flags.h"
#include "recording_serial_port.h"
#include "result_codes.h"
#include "serial_link.h"

namespace {

class CommIoTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    }

    void AwaitInput() {
        pollfd p{static_cast<int>(g_hComm), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
    }

    RecordingSerialPort port_;
    ScopedSerialPort usePort_{port_};
};

struct WriteCase {
    const char* name;
    std::size_t length;
    std::vector<std::size_t> writes;
};

class WriteBoundaries : public CommIoTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteBoundaries, FirstByteGoesAlone) {
    const WriteCase& c = GetParam();
    const Bytes data = VariedBytes(c.length);
    EXPECT_EQ(CommWrite(data), c.length == 0 ? ERR_NOTHING_TO_WRITE : ERR_OK);
    EXPECT_EQ(port_.WriteSizes(), c.writes);
    ClosePort();
    EXPECT_EQ(device_.Leftover(), data);
}

INSTANTIATE_TEST_SUITE_P(Link, WriteBoundaries,
                         ::testing::Values(WriteCase{"Empty", 0, {}}, WriteCase{"OneByte", 1, {1}},
                                           WriteCase{"TwoBytes", 2, {1, 1}}, WriteCase{"SevenBytes", 7, {1, 6}}),
                         CaseName());

TEST_F(CommIoTest, FailedFirstWriteIsAnErrorAndTheRestIsNotTried) {
    device_.Unplug();
    EXPECT_EQ(CommWrite(VariedBytes(7)), ERR_TX);
    EXPECT_EQ(port_.WriteSizes(), (std::vector<std::size_t>{1}));
}

TEST_F(CommIoTest, ReplyArrivingInPiecesIsCollected) {
    device_.Run([](PtyDevice& d) {
        d.Write(Bytes{1, 2, 3});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        d.Write(Bytes{4, 5, 6, 7, 8});
    });
    Bytes buf(8);
    EXPECT_EQ(CommRead(&owner_, buf, 10000), ERR_OK);
    EXPECT_EQ(buf, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The limit counts from the call, in unsigned 32-bit ticks, so a wrap of the
// tick counter changes nothing.
class SilentDevice : public CommIoTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(SilentDevice, TimesOutWhenTheLimitHasPassed) {
    FakeClock clock(GetParam());
    const ScopedClock useClock(clock);
    Bytes buf(8, 0xEE);
    EXPECT_EQ(CommRead(&owner_, buf, 10000), ERR_RX_TIMEOUT);
    const std::uint32_t waited = clock.TickCount() - GetParam();
    EXPECT_GE(waited, 10000U);
    EXPECT_LE(waited, 10010U);
    EXPECT_EQ(buf, Bytes(8, 0xEE));
    EXPECT_TRUE(owner_.Boxes().empty()) << "a missing reply is no failed read";
}

INSTANTIATE_TEST_SUITE_P(Link, SilentDevice, ::testing::Values(0U, 0xFFFFFFFFU - 3000U));

TEST_F(CommIoTest, PartOfAReplyThenSilenceTimesOutKeepingTheBytesRead) {
    FakeClock clock;
    const ScopedClock useClock(clock);
    device_.Write(Bytes{0x02, 0x00, 0x00, 0x00, 0x01});
    AwaitInput();
    Bytes buf(8, 0xEE);
    EXPECT_EQ(CommRead(&owner_, buf, 10000), ERR_RX_TIMEOUT);
    EXPECT_EQ(ToHex(buf), "02 00 00 00 01 EE EE EE");
}

// A stop wins over bytes that have just arrived.
TEST_F(CommIoTest, StopAlreadySetWinsOverAWaitingReply) {
    device_.Write(Hex("02 00 00 00 01 45 2B 50"));
    AwaitInput();
    RequestStop();
    Bytes buf(8);
    EXPECT_EQ(CommRead(&owner_, buf, 10000), ERR_STOPPED);
}

TEST_F(CommIoTest, StopWhileWaitingEndsTheRead) {
    FakeClock clock;
    const ScopedClock useClock(clock);
    device_.Run([](PtyDevice&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RequestStop();
    });
    Bytes buf(8);
    EXPECT_EQ(CommRead(&owner_, buf, 100000), ERR_STOPPED);
}

// One box per job: the first failed read shows it, later ones of the same
// open stay silent, and the next open shows it again.
TEST_F(CommIoTest, FailedReadShowsItsBoxOncePerOpen) {
    device_.Unplug();
    Bytes buf(2);
    EXPECT_EQ(CommRead(&owner_, buf, 50), ERR_RX_TIMEOUT);
    EXPECT_EQ(CommRead(&owner_, buf, 50), ERR_RX_TIMEOUT);
    EXPECT_EQ(owner_.Boxes(), (std::vector<std::string>{"Failed to receive data!"}));
    ClosePort();

    PtyDevice second;
    ASSERT_EQ(OpenPortByName(second.SlavePath().c_str(), 115200), 0);
    second.Unplug();
    EXPECT_EQ(CommRead(&owner_, buf, 50), ERR_RX_TIMEOUT);
    EXPECT_EQ(owner_.Boxes(), (std::vector<std::string>{"Failed to receive data!", "Failed to receive data!"}));
    ClosePort();
}

}  // namespace
