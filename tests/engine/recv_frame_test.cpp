#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "download_sequence.h"
#include "engine_test.h"
#include "frame_codec.h"
#include "job_flags.h"
#include "reference_frames.h"
#include "result_codes.h"
#include "serial_link.h"

namespace {

class RecvFrameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    }

    // Waits until the device's bytes have reached the host's side.
    void AwaitInput() {
        pollfd p{static_cast<int>(g_hComm), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
    }
};

struct ReplyCase {
    const char* name;
    Bytes wire;
    std::uint8_t result;
};

class ReplyChecks : public RecvFrameTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyChecks, LengthAndCrcDecide) {
    const ReplyCase& c = GetParam();
    device_.Write(c.wire);
    std::vector<std::uint8_t> buf(kMinReplyBuffer);
    ASSERT_EQ(RecvFrame(&owner_, buf, c.wire.size(), kReplyTimeoutMs), c.result);
    if (c.result == ERR_OK) {
        EXPECT_EQ(buf[5], c.wire[5]) << "the payload starts at buf[5]";
    }
    EXPECT_TRUE(owner_.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Codec, ReplyChecks,
                         ::testing::Values(ReplyCase{"AckE", Hex("02 00 00 00 01 45 2B 50"), ERR_OK},
                                           ReplyCase{"PayloadBitFlipped", Hex("02 00 00 00 01 44 2B 50"), ERR_CRC},
                                           ReplyCase{"CrcBitFlipped", Hex("02 00 00 00 01 45 2B 51"), ERR_CRC},
                                           // Neither the start byte nor the command is examined.
                                           ReplyCase{"OtherStartAndCommand", Hex("7E 12 34 00 01 45 8D 91"), ERR_OK},
                                           ReplyCase{"Confirmation", Hex("02 00 00 00 03 5A 45 4C 79 A2"), ERR_OK},
                                           // A length of 0 puts the CRC where the payload would be.
                                           ReplyCase{"LengthZero", MakeFrame(0x0000, Bytes{}), ERR_OK}),
                         CaseName());

// A length field beyond the 8 bytes read makes the CRC test look further into
// the caller's buffer. The buffer is prepared so that the CRC found there
// would match, which shows that the length alone decides.
struct LengthCase {
    const char* name;
    std::size_t bufferSize;
    std::size_t length;
    std::uint8_t result;
};

class LongLengthField : public RecvFrameTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LongLengthField, IsCheckedOnlyWhenAllowedAndInsideTheBuffer) {
    const LengthCase& c = GetParam();
    const Bytes wire{
        0x02, 0x00, 0x00, static_cast<std::uint8_t>(c.length >> 8), static_cast<std::uint8_t>(c.length & 0xFF),
        0x45, 0x2B, 0x50};
    std::vector<std::uint8_t> buf(c.bufferSize, 0);
    std::copy(wire.begin(), wire.end(), buf.begin());
    const std::size_t crcAt = 5 + c.length;
    if (crcAt + 2 <= buf.size()) {
        const std::uint16_t crc = BitwiseCrc16(std::span(buf).subspan(1, 4 + c.length));
        buf[crcAt] = static_cast<std::uint8_t>(crc >> 8);
        buf[crcAt + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    }
    device_.Write(wire);
    EXPECT_EQ(RecvFrame(&owner_, buf, wire.size(), kReplyTimeoutMs), c.result);
}

INSTANTIATE_TEST_SUITE_P(Codec, LongLengthField,
                         ::testing::Values(LengthCase{"Length5050", kMinReplyBuffer, 5050, ERR_OK},
                                           LengthCase{"Length5051", kMinReplyBuffer + 2, 5051, ERR_REPLY_LEN},
                                           LengthCase{"Length65535", 65535 + 7, 65535, ERR_REPLY_LEN},
                                           LengthCase{"CrcAtTheEndOfASmallBuffer", 64, 57, ERR_OK},
                                           LengthCase{"CrcPastASmallBuffer", 64, 58, ERR_REPLY_LEN}),
                         CaseName());

TEST_F(RecvFrameTest, StopFromTheLinkIsPassedOnUnchanged) {
    device_.Write(Hex("02 00 00 00 01 45 2B 50"));
    AwaitInput();
    RequestStop();
    std::vector<std::uint8_t> buf(kMinReplyBuffer);
    EXPECT_EQ(RecvFrame(&owner_, buf, 8, kReplyTimeoutMs), ERR_STOPPED);
}

TEST_F(RecvFrameTest, MissingReplyIsATimeout) {
    FakeClock clock;
    const ScopedClock useClock(clock);
    std::vector<std::uint8_t> buf(kMinReplyBuffer);
    EXPECT_EQ(RecvFrame(&owner_, buf, 8, kReplyTimeoutMs), ERR_RX_TIMEOUT);
    EXPECT_GE(clock.TickCount(), 10000U);
}

}  // namespace
