// The loader core on the host, over the flash double: conversations as the
// host has them, with every reply written out byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_core.h"
#include "test_board.h"
#include "wire.h"

using namespace wire;

namespace {

struct Step {
    Bytes send;
    std::uint32_t waitMs;  // after sending
    Bytes expect;          // everything the core sent for this step
};

struct Conversation {
    const char* name;
    std::vector<Step> steps;
    Bytes image;  // what the region holds and starts at the end; empty: nothing valid
};

Bytes Part(const Bytes& b, std::size_t from, std::size_t n) {
    return {b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

Bytes Flip(Bytes frame, std::size_t at) {
    frame[at] ^= 0x01;
    return frame;
}

const Bytes kImage = Pattern(5001, 1);  // two chunks, the last word not whole
const Bytes kHead = Part(kImage, 0, 4096);
const Bytes kTail = Part(kImage, 4096, 905);
const Bytes kOther = Pattern(3000, 2);
const Bytes kNothing;

std::vector<Conversation> Conversations() {
    const Bytes size = SizeFrame(5001);
    const Bytes sizeStart = Part(size, 0, 6);
    const Bytes sizeRest = Part(size, 6, size.size() - 6);
    Bytes tooLong = Hex("02 B2 02 10 06");  // 4102 payload bytes: one more than a chunk can carry
    const Bytes wakeBytes(4102 + 2, 0x5A);  // passed over, so none of these 'Z' is answered
    tooLong.insert(tooLong.end(), wakeBytes.begin(), wakeBytes.end());
    Bytes changedHead = kHead;
    changedHead[100] ^= 0xFF;
    const Bytes done = Join({Ack(), Confirmation()});
    return {
        {"worked example, byte for byte",
         {{Hex("5A"), 0, Hex("45 4C")},
          {Hex("02 B2 00 00 03 00 00 05 59 EE"), 0, Hex("02 00 00 00 01 02 13 73 02 00 00 00 01 5A C8 8E")},
          {Hex("02 B2 02 00 0A 00 00 00 00 00 48 45 4C 4C 4F 2A A5"), 0,
           Hex("02 00 00 00 01 45 2B 50 02 00 00 00 01 4C BA 79 02 00 00 00 03 5A 45 4C 79 A2")}},
         Hex("48 45 4C 4C 4F")},
        {"resend after a lost acknowledgement",
         {{Hex("5A"), 0, kHandshakeAnswer},
          {size, 0, SizeAccepted()},
          {Chunk(0, kHead), 100, Ack()},
          {Chunk(0, kHead), 100, Ack()},
          {Chunk(4096, kTail), 0, done}},
         kImage},
        {"resend of the last chunk after its lost acknowledgement",
         {{size, 0, SizeAccepted()},
          {Chunk(0, kHead), 0, Ack()},
          {Chunk(4096, Part(kTail, 0, 901)), 0, Ack()},  // one byte of a word still held back
          {Chunk(4096, Part(kTail, 0, 901)), 0, Ack()},
          {Chunk(4997, Part(kTail, 901, 4)), 0, done}},
         kImage},
        {"bad CRC, in the CRC and in the data",
         {{size, 0, SizeAccepted()},
          {Flip(Chunk(0, kHead), 5 + 4096 + 5 + 1), 100, kNothing},
          {Chunk(0, kHead), 0, Ack()},
          {Flip(Chunk(4096, kTail), 300), 100, kNothing},
          {Chunk(4096, kTail), 0, done}},
         kImage},
        {"wrong offsets: ahead, behind, inside the last chunk",
         {{size, 0, SizeAccepted()},
          {Chunk(4096, kTail), 0, kNothing},
          {Chunk(0, kHead), 0, Ack()},
          {Chunk(8192, kTail), 0, kNothing},
          {Chunk(4095, Part(kImage, 4095, 906)), 0, kNothing},
          {Chunk(1, Part(kHead, 1, 4095)), 0, kNothing},
          {Chunk(4096, kTail), 0, done}},
         kImage},
        {"bytes past the announced size",
         {{size, 0, SizeAccepted()},
          {Chunk(0, kHead), 0, Ack()},
          {Chunk(4096, Join({kTail, Hex("00")})), 0, kNothing},
          {Chunk(4096, kTail), 0, done}},
         kImage},
        {"a resend whose bytes changed",
         {{size, 0, SizeAccepted()},
          {Chunk(0, kHead), 0, Ack()},
          {Chunk(0, changedHead), 0, kNothing},
          {Chunk(4096, kTail), 0, done}},
         kImage},
        {"oversize announcement",
         {{Hex("5A"), 0, kHandshakeAnswer},
          {SizeFrame(32 * 1024 + 1), 0, kNothing},
          {Chunk(0, kHead), 0, kNothing}},
         kNothing},
        {"announcement of the whole region",
         {{SizeFrame(32 * 1024), 0, SizeAccepted()}, {Chunk(0, kHead), 0, Ack()}},
         kNothing},
        {"new size in the middle of a download",
         {{size, 0, SizeAccepted()},
          {Chunk(0, kHead), 0, Ack()},
          {SizeFrame(3000), 0, SizeAccepted()},
          {Chunk(4096, kTail), 0, kNothing},
          {Chunk(0, kOther), 0, done}},
         kOther},
        {"refused size frames leave the download as it was",
         {{size, 0, SizeAccepted()},
          {Chunk(0, kHead), 0, Ack()},
          {SizeFrame(0), 0, kNothing},
          {Frame(0xB200, Hex("00 00 10 00")), 0, kNothing},
          {SizeFrame(0x10000), 0, kNothing},
          {Chunk(4096, kTail), 0, done}},
         kImage},
        {"silence drops an unfinished frame",
         {{sizeStart, 40, kNothing}, {sizeRest, 0, kNothing}, {Hex("5A"), 0, kHandshakeAnswer}, {size, 0, SizeAccepted()}},
         kNothing},
        {"a pause shorter than the silence keeps the frame",
         {{sizeStart, 39, kNothing}, {sizeRest, 0, SizeAccepted()}},
         kNothing},
        {"chunks without an announced size, or without data",
         {{Chunk(0, kHead), 0, kNothing}, {size, 0, SizeAccepted()}, {Chunk(0, {}), 0, kNothing},
          {Chunk(0, kHead), 0, Ack()}},
         kNothing},
        {"unknown command, and a length too long for any frame",
         {{Frame(0xB201, Hex("00 00 10 00 00 41")), 0, kNothing},
          {tooLong, 0, kNothing},
          {Hex("5A"), 0, kHandshakeAnswer}},
         kNothing},
        {"noise between units is passed over",
         {{Hex("00 FF 45 4C"), 0, kNothing}, {Join({Hex("13"), size}), 0, SizeAccepted()}},
         kNothing},
    };
}

TEST(BootConversation, RepliesAndFlashFollowTheHost) {
    for (const Conversation& c : Conversations()) {
        SCOPED_TRACE(c.name);
        TestBoard board;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(board.Feed(c.steps[i].send), c.steps[i].expect);
            EXPECT_TRUE(board.Wait(c.steps[i].waitMs).empty());
        }
        EXPECT_EQ(board.Flash().Violations(), std::vector<std::string>{});
        std::uint32_t size = 0;
        if (c.image.empty()) {
            EXPECT_FALSE(pboot_app_present(&board.Core(), nullptr));
            EXPECT_FALSE(pboot_check_app(&board.Port(), nullptr));
            EXPECT_EQ(board.Starts(), 0);
            continue;
        }
        ASSERT_TRUE(pboot_check_app(&board.Port(), &size));
        EXPECT_EQ(size, c.image.size());
        EXPECT_EQ(board.App(size), c.image);
        // The tail of the last word is left erased.
        const Bytes pad = board.App((size + 3) / 4 * 4);
        EXPECT_EQ(Bytes(pad.begin() + size, pad.end()), Bytes((4 - size % 4) % 4, 0xFF));
        EXPECT_EQ(board.Starts(), 1);
        EXPECT_EQ(board.StartedAt(), TestBoard::kAppStart);
    }
}

// Each chunk is programmed once: the words the flash saw are the image's,
// and a refused frame programs and erases nothing.
TEST(BootConversation, FlashWorkFollowsOnlyTakenChunks) {
    TestBoard board;
    board.Feed(SizeFrame(5001));
    EXPECT_EQ(board.Flash().Operations(), 0U) << "nothing is erased before the first chunk";
    board.Feed(Chunk(0, kHead));
    EXPECT_EQ(board.Flash().Erases(), 1U + 4U);  // the marker's page, then the chunk's four
    EXPECT_EQ(board.Flash().Words(), 1024U);
    board.Feed(Chunk(0, kHead));
    board.Feed(Flip(Chunk(4096, kTail), 20));
    board.Feed(Chunk(8192, kTail));
    EXPECT_EQ(board.Flash().Operations(), 5U + 1024U);
    board.Feed(Chunk(4096, kTail));
    // One more page; 227 words of data (the last one padded); the marker's 3 + 1.
    EXPECT_EQ(board.Flash().Erases(), 6U);
    EXPECT_EQ(board.Flash().Words(), 1024U + 227U + 4U);
}

// An oversize announcement, or one the board refuses, is turned down before
// anything is erased: the application already there still starts.
TEST(BootConversation, RefusedAnnouncementLeavesTheApplication) {
    TestBoard board;
    for (const auto& step : Download(kOther)) {
        board.Feed(step.send);
    }
    ASSERT_TRUE(pboot_check_app(&board.Port(), nullptr));
    const std::uint64_t before = board.Flash().Operations();

    EXPECT_TRUE(board.Feed(SizeFrame(32 * 1024 + 1)).empty());
    EXPECT_TRUE(board.Noted(PBOOT_NOTE_SIZE_REFUSED, PBOOT_REASON_TOO_LARGE));
    board.acceptImages = false;
    EXPECT_TRUE(board.Feed(SizeFrame(100)).empty());
    EXPECT_TRUE(board.Noted(PBOOT_NOTE_SIZE_REFUSED, PBOOT_REASON_BOARD_REFUSED));
    EXPECT_TRUE(board.Feed(Chunk(0, kHead)).empty());
    EXPECT_EQ(board.Flash().Operations(), before);

    board.Boot();
    board.Wait(300);
    EXPECT_EQ(board.Starts(), 1);
    EXPECT_EQ(board.App(3000), kOther);
}

// Once a download has erased something, the old application is gone until a
// whole image has arrived: a reset in between leaves the board in its loader.
TEST(BootConversation, InterruptedDownloadStaysInTheLoader) {
    TestBoard board;
    for (const auto& step : Download(kOther)) {
        board.Feed(step.send);
    }
    board.Feed(SizeFrame(5001));
    board.Boot();  // an accepted announcement alone erases nothing
    board.Wait(300);
    EXPECT_EQ(board.Starts(), 1);

    board.Feed(Hex("5A"));
    board.Feed(SizeFrame(5001));
    board.Feed(Chunk(0, kHead));
    board.Boot();
    board.Wait(5000);
    EXPECT_EQ(board.Starts(), 0);
    EXPECT_FALSE(pboot_app_present(&board.Core(), nullptr));

    for (const auto& step : Download(kImage)) {
        EXPECT_EQ(board.Feed(step.send), step.expect);
    }
    EXPECT_EQ(board.Starts(), 1);
    EXPECT_EQ(board.App(5001), kImage);
}

// The marker's checksum covers the whole image: a byte changed anywhere in
// it, or in the marker, and the application is not started.
TEST(BootConversation, ApplicationThatNoLongerMatchesIsNotStarted) {
    const struct {
        const char* name;
        std::uint32_t addr;
    } cases[] = {
        {"first byte", TestBoard::kAppStart},
        {"a byte in the middle", TestBoard::kAppStart + 2500},
        {"last byte", TestBoard::kAppStart + 5000},
        {"marker's size", TestBoard::kMarkerAddr},
        {"marker's checksum", TestBoard::kMarkerAddr + 5},
        {"marker's magic", TestBoard::kMarkerAddr + 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBoard board;
        for (const auto& step : Download(kImage)) {
            board.Feed(step.send);
        }
        board.Boot();
        board.Wait(300);
        ASSERT_EQ(board.Starts(), 1);

        const std::uint8_t was = board.Flash().Bytes(c.addr, 1)[0];
        board.Flash().Poke(c.addr, static_cast<std::uint8_t>(was ^ 0x10));
        board.Boot();
        board.Wait(1000);
        EXPECT_EQ(board.Starts(), 0);
        EXPECT_FALSE(pboot_app_present(&board.Core(), nullptr));
    }
}

TEST(BootConversation, BootWindow) {
    TestBoard board;
    board.Wait(2000);
    EXPECT_EQ(board.Starts(), 0) << "no application, no start";
    for (const auto& step : Download(kImage)) {
        board.Feed(step.send);
    }
    ASSERT_EQ(board.Starts(), 1) << "started after the confirmation";

    board.Boot();
    board.Wait(299);
    EXPECT_EQ(board.Starts(), 0);
    std::uint32_t at = 0;
    ASSERT_TRUE(pboot_deadline(&board.Core(), &at));
    EXPECT_EQ(at, board.Now() + 1);
    board.Wait(1);
    EXPECT_EQ(board.Starts(), 1);

    // A host that wakes the loader inside the window keeps it there.
    board.Boot();
    board.Wait(250);
    EXPECT_EQ(board.Feed(Hex("5A")), kHandshakeAnswer);
    board.Wait(5000);
    EXPECT_EQ(board.Starts(), 0);
    EXPECT_FALSE(pboot_deadline(&board.Core(), &at));
}

// The emulated board passes a host's early wake-up bytes on together: a run
// of 'Z' gets one answer once the line is quiet, and none for 200 ms after.
TEST(BootConversation, RunOfWakeBytesAnsweredOnce) {
    pboot_config config = TestBoard::DefaultConfig();
    config.handshake_quiet_ms = 5;
    config.handshake_holdoff_ms = 200;
    TestBoard board(32 * 1024, config);
    EXPECT_TRUE(board.Feed(Hex("5A 5A 5A")).empty());
    std::uint32_t at = 0;
    ASSERT_TRUE(pboot_deadline(&board.Core(), &at));
    EXPECT_EQ(at, board.Now() + 5);
    EXPECT_TRUE(board.Wait(4).empty());
    EXPECT_EQ(board.Wait(1), kHandshakeAnswer);
    EXPECT_TRUE(board.Feed(Hex("5A")).empty());
    EXPECT_TRUE(board.Wait(50).empty());
    EXPECT_TRUE(board.Feed(Hex("5A")).empty());
    EXPECT_TRUE(board.Wait(150).empty());
    // 205 ms after the answer: answered again once quiet.
    EXPECT_TRUE(board.Feed(Hex("5A")).empty());
    EXPECT_EQ(board.Wait(5), kHandshakeAnswer);
    // A frame that starts before the quiet ends takes the place of the answer.
    board.Wait(300);
    EXPECT_EQ(board.Feed(Join({Hex("5A"), SizeFrame(10)})), SizeAccepted());
    EXPECT_TRUE(board.Wait(10).empty());
}

// A chunk the flash fails on is answered 'E' 'X' and so is every resend,
// and nothing is confirmed; the next download starts clean.
TEST(BootConversation, FlashFailureIsAnsweredAndEndsTheDownload) {
    TestBoard board;
    board.Feed(SizeFrame(5001));
    EXPECT_EQ(board.Feed(Chunk(0, kHead)), Ack());
    board.Flash().Fail(true);
    EXPECT_EQ(board.Feed(Chunk(4096, kTail)), Nak());
    EXPECT_TRUE(board.Noted(PBOOT_NOTE_FLASH_FAILED, PBOOT_REASON_FLASH));
    board.Flash().Fail(false);
    EXPECT_EQ(board.Feed(Chunk(4096, kTail)), Nak());
    EXPECT_TRUE(board.Feed(Chunk(0, kHead)).empty());
    EXPECT_FALSE(pboot_app_present(&board.Core(), nullptr));

    for (const auto& step : Download(kImage)) {
        EXPECT_EQ(board.Feed(step.send), step.expect);
    }
    EXPECT_EQ(board.App(5001), kImage);
    EXPECT_EQ(board.Flash().Violations(), std::vector<std::string>{});
}

// A board may turn a chunk away before it is programmed: declined gets
// 'E' 'X', ignored gets nothing; either way the next send is taken.
TEST(BootConversation, BoardCanDeclineOrIgnoreChunks) {
    for (const pboot_verdict verdict : {PBOOT_DECLINE, PBOOT_IGNORE}) {
        SCOPED_TRACE(verdict == PBOOT_DECLINE ? "declined" : "ignored");
        TestBoard board;
        board.Feed(SizeFrame(5001));
        board.verdict = verdict;
        EXPECT_EQ(board.Feed(Chunk(0, kHead)), verdict == PBOOT_DECLINE ? Nak() : kNothing);
        EXPECT_EQ(board.Flash().Operations(), 0U);
        board.verdict = PBOOT_TAKE;
        EXPECT_EQ(board.Feed(Chunk(0, kHead)), Ack());
        EXPECT_EQ(board.Feed(Chunk(4096, kTail)), Join({Ack(), Confirmation()}));
        EXPECT_EQ(board.App(5001), kImage);
    }
}

// Replies carry the command the board configures; wanted() tells a host
// program how many bytes finish the unit under way.
TEST(BootConversation, ReplyCommandAndWantedBytes) {
    pboot_config config = TestBoard::DefaultConfig();
    config.reply_command = 0xB2A0;
    TestBoard board(32 * 1024, config);
    EXPECT_EQ(pboot_wanted(&board.Core()), 1U);
    const Bytes size = SizeFrame(3);
    EXPECT_FALSE(pboot_feed(&board.Core(), size.data(), 3, board.Now()));
    EXPECT_EQ(pboot_wanted(&board.Core()), 2U);  // the rest of the command and length
    EXPECT_FALSE(pboot_feed(&board.Core(), size.data() + 3, 2, board.Now()));
    EXPECT_EQ(pboot_wanted(&board.Core()), 5U);  // payload and CRC
    EXPECT_EQ(board.Feed(Part(size, 5, 5)), Hex("02 B2 A0 00 01 02 93 B8 02 B2 A0 00 01 5A 48 45"));
    EXPECT_EQ(pboot_wanted(&board.Core()), 1U);
    const Bytes z = Hex("5A");
    EXPECT_TRUE(pboot_feed(&board.Core(), z.data(), 1, board.Now()));
}

}  // namespace
