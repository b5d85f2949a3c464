#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "engine_test.h"
#include "frame_codec.h"
#include "recording_serial_port.h"
#include "reference_frames.h"
#include "result_codes.h"
#include "serial_link.h"

namespace {

class SendFrameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    }

    RecordingSerialPort port_;
    ScopedSerialPort usePort_{port_};
};

struct FrameCase {
    const char* name;
    std::uint16_t command;
    std::string payload;
    std::string wire;
};

class FrameExamples : public SendFrameTest, public ::testing::WithParamInterface<FrameCase> {};

// Every frame crosses the line exactly as written down, the start byte in a
// write of its own.
TEST_P(FrameExamples, CrossTheLineByteForByte) {
    const FrameCase& c = GetParam();
    const Bytes wire = Hex(c.wire);
    ASSERT_EQ(SendFrame(Hex(c.payload), c.command), ERR_OK);
    EXPECT_EQ(ToHex(device_.Read(wire.size())), c.wire);
    EXPECT_EQ(port_.WriteSizes(), (std::vector<std::size_t>{1, wire.size() - 1}));
    ClosePort();
    EXPECT_EQ(ToHex(device_.Leftover()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Codec, FrameExamples,
    ::testing::Values(FrameCase{"AnnounceSize74565", CMD_APP_SIZE, "01 23 45", "02 B2 00 00 03 01 23 45 75 AF"},
                      FrameCase{"AnnounceSize5", CMD_APP_SIZE, "00 00 05", "02 B2 00 00 03 00 00 05 59 EE"},
                      FrameCase{"ChunkHello", CMD_APP_DATA, "00 00 00 00 00 48 45 4C 4C 4F",
                                "02 B2 02 00 0A 00 00 00 00 00 48 45 4C 4C 4F 2A A5"},
                      FrameCase{"ChunkAtOffset4096", CMD_APP_DATA, "00 00 10 00 00 41",
                                "02 B2 02 00 06 00 00 10 00 00 41 B3 25"},
                      // The CRC covers only the command and the length 00 00.
                      FrameCase{"EmptyPayload", CMD_APP_DATA, "", "02 B2 02 00 00 72 D9"}),
    CaseName());

TEST_F(SendFrameTest, LargestPayloadIsSentWholeWithTheLow16BitsAsLength) {
    const Bytes payload = VariedBytes(kMaxTxPayload);
    Bytes received;
    device_.Run([&received](PtyDevice& d) { received = d.Read(kMaxTxPayload + kFrameOverheadBytes); });
    ASSERT_EQ(SendFrame(payload, CMD_APP_DATA), ERR_OK);
    device_.Join();

    ASSERT_EQ(received.size(), kMaxTxPayload + kFrameOverheadBytes);
    EXPECT_EQ(ToHex(std::span(received).first(5)), "02 B2 02 90 00");  // 102400 = 0x19000
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), received.begin() + 5));
    const std::uint16_t crc = BitwiseCrc16(std::span(received).subspan(1, 4 + kMaxTxPayload));
    EXPECT_EQ(received[5 + kMaxTxPayload], crc >> 8);
    EXPECT_EQ(received[6 + kMaxTxPayload], crc & 0xFF);
}

TEST_F(SendFrameTest, OversizedPayloadIsRefusedWithNothingWritten) {
    EXPECT_EQ(SendFrame(Bytes(kMaxTxPayload + 1, 0x55), CMD_APP_DATA), ERR_FRAME_TOO_LONG);
    EXPECT_TRUE(port_.WriteSizes().empty());
    ClosePort();
    EXPECT_EQ(device_.Leftover().size(), 0U);
}

TEST_F(SendFrameTest, FailedWriteIsReportedAndTheRestNotAttempted) {
    device_.Unplug();
    EXPECT_EQ(SendFrame(Hex("01 23 45"), CMD_APP_SIZE), ERR_SEND);
    EXPECT_EQ(port_.WriteSizes(), (std::vector<std::size_t>{1}));
}

}  // namespace
