// The loader's side of the conversation, fed byte streams as they would
// arrive on the wire. The expected replies are written out byte for byte, so
// a CRC or framing mistake shared with the host cannot hide.
#include "loader_protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame_codec.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits every three characters, so the text must use single separators. A lone
// trailing character is ignored, and empty text gives no bytes.
Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A host frame built here, with the CRC of the engine's codec.
Bytes Frame(std::uint16_t command, const Bytes& payload) {
    // Layout: a leading 0x02 byte, then the command and payload length, both big-endian. Then
    // comes the payload and a big-endian CRC over everything after the leading byte.
    Bytes f = {0x02, static_cast<std::uint8_t>(command >> 8), static_cast<std::uint8_t>(command),
               static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    const std::uint16_t crc = Crc16(std::span<const std::uint8_t>(f).subspan(1));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc));
    return f;
}

// The size travels as three big-endian bytes. For example, 4196 is sent as 00 10 64; sizes above
// 0xFFFFFF lose their top byte.
Bytes SizeFrame(std::uint32_t size) {
    return Frame(CMD_APP_SIZE, {static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                                static_cast<std::uint8_t>(size)});
}

// The five header bytes are a zero, a 24-bit big-endian offset and another zero, followed by the
// data. For example, offset 4096 gives 00 00 10 00 00.
Bytes Chunk(std::uint32_t offset, const Bytes& data) {
    Bytes payload = {0, static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
                     static_cast<std::uint8_t>(offset), 0};
    payload.insert(payload.end(), data.begin(), data.end());
    return Frame(CMD_APP_DATA, payload);
}

// Byte i is first + 7*i, wrapping at 256. Two patterns with different first bytes differ at every
// position.
Bytes Pattern(std::size_t size, std::uint8_t first) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(first + i * 7);
    }
    return b;
}

// The replies the default settings give to a valid size frame, to an accepted chunk and on
// completing a download. The confirmation follows the last chunk's acknowledgement.
const Bytes kSizeReplies = Hex("02 00 00 00 01 02 13 73 02 00 00 00 01 5A C8 8E");
const Bytes kAck = Hex("02 00 00 00 01 45 2B 50 02 00 00 00 01 4C BA 79");
const Bytes kConfirmation = Hex("02 00 00 00 03 5A 45 4C 79 A2");

// Keeps every reply with the time it is ready to go, for tests that check both content and timing.
class RecordingSink final : public ReplySink {
public:
    struct Sent {
        Bytes bytes;
        TimePoint readyAt;
    };
    void Send(std::span<const std::uint8_t> bytes, TimePoint readyAt) override {
        sent.push_back({Bytes(bytes.begin(), bytes.end()), readyAt});
        // The protocol reads IdleAt when timing the confirmation, so the final-delay case below
        // counts from here.
        idleAt = readyAt + 1ms;  // a stand-in wire time for each reply
    }
    TimePoint IdleAt() const override { return idleAt; }

    // Everything sent since the last call, run together.
    Bytes Drain() {
        Bytes all;
        for (const Sent& s : sent) {
            all.insert(all.end(), s.bytes.begin(), s.bytes.end());
        }
        sent.clear();
        return all;
    }

    std::vector<Sent> sent;
    TimePoint idleAt{};
};

class LoaderProtocolTest : public ::testing::Test {
protected:
    // The directory name joins the process id and the test name, so concurrent runs and tests
    // never share a received file.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelmora-loader-protocol-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        settings_.outPath = dir_ / "received.bin";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces any earlier protocol with one built from settings_ as they are now. Settings
    // changed before a second Make take effect only from that call on.
    LoaderProtocol& Make() {
        protocol_.emplace(settings_, sink_, [this](std::string_view text) { log_.emplace_back(text); });
        return *protocol_;
    }

    // Feeds bytes the way the device does: never more than the protocol wants.
    bool Feed(const Bytes& bytes, TimePoint at) {
        bool ended = false;
        for (std::size_t i = 0; i < bytes.size();) {
            // Each piece is capped at Wanted(), so the protocol never receives bytes past what it
            // asked for. Only the last Feed's result is returned.
            const std::size_t n = std::min(bytes.size() - i, protocol_->Wanted());
            ended = protocol_->Feed(std::span(bytes).subspan(i, n), at);
            i += n;
        }
        return ended;
    }

    // A file that was never created reads as no bytes.
    Bytes Received() const {
        std::ifstream in(settings_.outPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    ProtocolSettings settings_;
    RecordingSink sink_;
    std::vector<std::string> log_;
    std::optional<LoaderProtocol> protocol_;
    const TimePoint t0_ = TimePoint{} + 1000s;
};

// A handshake byte, a size frame and a single five-byte chunk, all given as literal bytes. One
// download then counts as completed.
TEST_F(LoaderProtocolTest, AnswersTheWorkedExampleByteForByte) {
    Make();
    EXPECT_TRUE(Feed(Hex("5A"), t0_));
    EXPECT_EQ(sink_.Drain(), Hex("45 4C"));
    EXPECT_TRUE(Feed(Hex("02 B2 00 00 03 00 00 05 59 EE"), t0_));
    EXPECT_EQ(sink_.Drain(), kSizeReplies);
    EXPECT_TRUE(Feed(Hex("02 B2 02 00 0A 00 00 00 00 00 48 45 4C 4C 4F 2A A5"), t0_));
    Bytes expected = kAck;
    expected.insert(expected.end(), kConfirmation.begin(), kConfirmation.end());
    EXPECT_EQ(sink_.Drain(), expected);
    EXPECT_EQ(Received(), Hex("48 45 4C 4C 4F"));
    EXPECT_EQ(protocol_->Completed(), 1U);
}

// Each bad frame gets no answer and leaves the download where it was, so the
// good chunk sent after it is still taken.
TEST_F(LoaderProtocolTest, BadFramesGetNoAnswerAndChangeNothing) {
    const Bytes first = Pattern(4096, 1);
    const Bytes second = Pattern(100, 2);
    // Flipping the lowest bit of the last CRC byte spoils the frame without changing its length.
    Bytes badCrc = Chunk(4096, second);
    badCrc.back() ^= 0x01;
    Bytes tooLong = Hex("02 B2 02 10 06");          // 4102 payload bytes: one more than a chunk can carry
    const Bytes skipped = Pattern(4102 + 2, 0x5A);  // full of 'Z' and STX look-alikes, none of them read
    tooLong.insert(tooLong.end(), skipped.begin(), skipped.end());
    // Each case starts from a 4196-byte download whose first 4096 bytes are in, so the next valid
    // chunk is offset 4096 with exactly 100 bytes. Every case departs from that.
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"bad CRC", badCrc},
        {"offset ahead of the bytes received", Chunk(4097, second)},
        {"offset of an older chunk", Chunk(0, second)},
        {"chunk beyond the announced size", Chunk(4096, Pattern(101, 2))},
        {"chunk without data", Chunk(4096, {})},
        {"unknown command", Frame(0xB201, Hex("00 00 10 00 00 41"))},
        {"size frame of four bytes", Frame(CMD_APP_SIZE, Hex("00 00 10 00"))},
        {"size of zero", SizeFrame(0)},
        {"length field too long for any frame", tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        Feed(SizeFrame(4196), t0_);
        Feed(Chunk(0, first), t0_);
        sink_.Drain();

        // Feed reports true even for the bad frame, yet nothing may be sent in reply.
        EXPECT_TRUE(Feed(c.frame, t0_));
        EXPECT_TRUE(sink_.Drain().empty());

        // The same remaining 100 bytes then complete the download, showing the bad frame moved
        // nothing.
        Feed(Chunk(4096, second), t0_);
        Bytes expected = kAck;
        expected.insert(expected.end(), kConfirmation.begin(), kConfirmation.end());
        EXPECT_EQ(sink_.Drain(), expected);
        Bytes image = first;
        image.insert(image.end(), second.begin(), second.end());
        EXPECT_EQ(Received(), image);
    }
}

// A chunk before any size frame gets no reply and does not even create the output file.
TEST_F(LoaderProtocolTest, ChunksNeedAnAnnouncedSize) {
    Make();
    Feed(Chunk(0, Pattern(10, 3)), t0_);
    EXPECT_TRUE(sink_.Drain().empty());
    EXPECT_FALSE(fs::exists(settings_.outPath));
}

// The host sends a chunk again when its acknowledgement was lost: it is
// acknowledged again and not written twice.
TEST_F(LoaderProtocolTest, ResentChunkIsAcknowledgedAgainNotWrittenTwice) {
    // 4097 bytes take a full 4096-byte chunk plus a one-byte chunk.
    Make();
    const Bytes first = Pattern(4096, 4);
    const Bytes last = Pattern(1, 5);
    Feed(SizeFrame(4097), t0_);
    sink_.Drain();
    Feed(Chunk(0, first), t0_);
    EXPECT_EQ(sink_.Drain(), kAck);
    // The resend comes 10 s later with the same offset and data; it gets the same acknowledgement.
    Feed(Chunk(0, first), t0_ + 10s);
    EXPECT_EQ(sink_.Drain(), kAck);
    Feed(Chunk(4096, last), t0_ + 11s);
    Bytes expected = kAck;
    expected.insert(expected.end(), kConfirmation.begin(), kConfirmation.end());
    EXPECT_EQ(sink_.Drain(), expected);
    Bytes image = first;
    image.push_back(last[0]);
    EXPECT_EQ(Received(), image);
}

// Six of the size frame's ten bytes (five header, three size, two CRC) arrive. The frame is
// dropped 500 ms after that point.
TEST_F(LoaderProtocolTest, UnfinishedFrameIsDroppedAfterHalfASecondOfSilence) {
    Make();
    const Bytes size = SizeFrame(5);
    EXPECT_FALSE(Feed(Bytes(size.begin(), size.begin() + 6), t0_));
    ASSERT_TRUE(protocol_->DropTime().has_value());
    EXPECT_EQ(*protocol_->DropTime(), t0_ + 500ms);

    // At 499 ms the frame is still open and four bytes are still wanted.
    protocol_->Expire(t0_ + 499ms);
    EXPECT_EQ(protocol_->Wanted(), 4U);  // still inside the frame: a 'Z' now would be frame data
    protocol_->Expire(t0_ + 500ms);
    // After the drop the protocol reads one byte at a time again, so a later handshake byte is
    // answered.
    EXPECT_EQ(protocol_->Wanted(), 1U);
    EXPECT_FALSE(protocol_->DropTime().has_value());

    EXPECT_TRUE(Feed(Hex("5A"), t0_ + 600ms));
    EXPECT_EQ(sink_.Drain(), Hex("45 4C"));
}

// Every delay and fault that shapes the replies is set at once; the times below are traced from
// t0_.
TEST_F(LoaderProtocolTest, FaultsAndDelaysShapeTheReplies) {
    settings_.silentChunks = 1;
    settings_.ackEx = 1;
    settings_.flashDelay = 30ms;
    settings_.finalDelay = 200ms;
    settings_.lateAnswer = 80ms;
    settings_.replyCommand = 0xB2A0;
    Make();

    Feed(Hex("5A"), t0_);
    ASSERT_EQ(sink_.sent.size(), 1U);
    // --late-answer delays the handshake reply by 80 ms after the byte that caused it.
    EXPECT_EQ(sink_.sent[0].readyAt, t0_ + 80ms);
    EXPECT_EQ(sink_.Drain(), Hex("45 4C"));

    Feed(SizeFrame(3), t0_);
    EXPECT_EQ(sink_.Drain(), Hex("02 B2 A0 00 01 02 93 B8 02 B2 A0 00 01 5A 48 45"));

    const Bytes chunk = Chunk(0, Hex("01 02 03"));
    Feed(chunk, t0_ + 1s);  // --silent-chunks 1
    EXPECT_TRUE(sink_.Drain().empty());
    Feed(chunk, t0_ + 2s);  // --ack-ex 1
    ASSERT_EQ(sink_.sent.size(), 2U);
    // The chunk's reply is ready 30 ms after the chunk arrived, because of --flash-delay.
    EXPECT_EQ(sink_.sent[0].readyAt, t0_ + 2s + 30ms);
    EXPECT_EQ(sink_.Drain(), Hex("02 B2 A0 00 01 45 AB 9B 02 B2 A0 00 01 58 68 07"));
    // An 'E' 'X' answer writes none of the chunk's data.
    EXPECT_FALSE(fs::file_size(settings_.outPath) > 0);

    Feed(chunk, t0_ + 3s);
    ASSERT_EQ(sink_.sent.size(), 3U);
    EXPECT_EQ(sink_.sent[1].readyAt, t0_ + 3s + 30ms);
    // After the 'L' has left (the sink's 1 ms wire time), then the final delay.
    EXPECT_EQ(sink_.sent[2].readyAt, t0_ + 3s + 30ms + 1ms + 200ms);
    EXPECT_EQ(sink_.Drain(), Hex("02 B2 A0 00 01 45 AB 9B 02 B2 A0 00 01 4C 3A B2 02 B2 A0 00 03 5A 45 4C 0A 1D"));
    EXPECT_EQ(Received(), Hex("01 02 03"));
}

// With --wrong-answer, --bad-crc and --no-final, every reply arrives but is faulty. The data is
// still written, yet no download counts as completed.
TEST_F(LoaderProtocolTest, FaultyAnswersAndMissingConfirmation) {
    settings_.wrongAnswer = true;
    settings_.badCrc = true;
    settings_.noFinal = true;
    Make();
    Feed(Hex("5A"), t0_);
    EXPECT_EQ(sink_.Drain(), Hex("45 58"));
    Feed(SizeFrame(2), t0_);
    EXPECT_EQ(sink_.Drain(), Hex("02 00 00 00 01 02 EC 8C 02 00 00 00 01 5A 37 71"));
    Feed(Chunk(0, Hex("AA BB")), t0_);
    EXPECT_EQ(sink_.Drain(), Hex("02 00 00 00 01 45 D4 AF 02 00 00 00 01 4C 45 86"));
    EXPECT_EQ(Received(), Hex("AA BB"));
    EXPECT_EQ(protocol_->Completed(), 0U);

    // The settings are changed and Make called again, so --no-answer applies alone. Two handshake
    // bytes then get no reply at all.
    settings_.wrongAnswer = false;
    settings_.noAnswer = true;
    Make();
    Feed(Hex("5A 5A"), t0_);
    EXPECT_TRUE(sink_.Drain().empty());
}

}  // namespace
