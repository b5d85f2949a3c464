/*
 * Checks the frame that announces the image size after the handshake, and the loader's two-part
 * readiness reply (0x02, then 'Z') that must follow before any chunk is sent. Parameterised tables
 * cover announced sizes and faulty replies. Two fixed cases cover a doubled handshake answer and a
 * device that disappears before the announcement. Each test scripts the device side, runs the job
 * and compares the owner's statuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "download_sequence.h"
#include "engine_test.h"
#include "scripted_loader.h"

namespace {

using Statuses = std::vector<std::string>;

// `sizeFrame` is the expected announcement in hex; its three size bytes are big-endian, e.g. 74565
// = 0x012345 gives "01 23 45".
struct SizeCase {
    const char* name;
    std::uintmax_t size;
    std::string sizeFrame;
};

class SizeAnnouncement : public EngineTest, public ::testing::WithParamInterface<SizeCase> {};

// The loader refuses to become ready, so only the announcement goes out.
TEST_P(SizeAnnouncement, CarriesTheFileSizeIn24Bits) {
    UseImagePath(dir_.SparseFile("image.bin", GetParam().size));
    Bytes sizeFrame;
    device_.Run([&sizeFrame](PtyDevice& d) {
        AnswerHandshake(d);
        sizeFrame = d.ReadFrame();
        // 'X' where readiness needs 'Z', so the run stops right after the announcement.
        d.Write(Concat({Reply({0x02}), Reply({'X'})}));
    });
    RunJob();
    EXPECT_EQ(ToHex(sizeFrame), GetParam().sizeFrame);
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !", "Receive failed!"}));
    // An empty leftover shows that the device received nothing after the announcement.
    EXPECT_EQ(ToHex(device_.Leftover()), "");
}

// kMaxImageBytes - 1 fills all 24 bits (FF FF FF), the largest size three bytes can carry.
INSTANTIATE_TEST_SUITE_P(Sequence, SizeAnnouncement,
                         ::testing::Values(SizeCase{"Bytes5", 5, "02 B2 00 00 03 00 00 05 59 EE"},
                                           SizeCase{"Bytes74565", 74565, "02 B2 00 00 03 01 23 45 75 AF"},
                                           SizeCase{"Largest", kMaxImageBytes - 1, "02 B2 00 00 03 FF FF FF DB 27"}),
                         CaseName());

struct ReadinessCase {
    const char* name;
    Bytes replies;  // what the loader answers to the announcement
};

class ReadinessReplies : public EngineTest, public ::testing::WithParamInterface<ReadinessCase> {};

TEST_P(ReadinessReplies, AnythingBut02ThenZFailsTheRun) {
    UseImage(VariedBytes(100));
    device_.Run([replies = GetParam().replies](PtyDevice& d) {
        AnswerHandshake(d);
        d.ReadFrame();
        d.Write(replies);
    });
    FakeClock clock;
    // A FakeClock is passed because Silence and OnlyTheFirst leave the job waiting for a reply
    // that never comes.
    RunJob(&clock);
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !", "Receive failed!"}));
    EXPECT_TRUE(owner_.Boxes().empty());
    EXPECT_EQ(ToHex(device_.Leftover()), "") << "no chunk follows";
}

// CorruptFirst and LengthTooLong put a hand-written frame where the 0x02 reply belongs, followed
// by a proper 'Z'.
INSTANTIATE_TEST_SUITE_P(
    Sequence, ReadinessReplies,
    ::testing::Values(ReadinessCase{"Silence", {}}, ReadinessCase{"OnlyTheFirst", Reply({0x02})},
                      ReadinessCase{"WrongFirst", Concat({Reply({'Z'}), Reply({'Z'})})},
                      ReadinessCase{"WrongSecond", Concat({Reply({0x02}), Reply({0x02})})},
                      ReadinessCase{"CorruptFirst", Concat({Hex("02 00 00 00 01 02 13 74"), Reply({'Z'})})},
                      ReadinessCase{"LengthTooLong", Concat({Hex("02 00 00 13 BB 02 13 73"), Reply({'Z'})})}),
    CaseName());

class Announcement : public EngineTest {};

// Nothing the device sent after the port opened is thrown away: a second
// handshake answer is read as the start of the first readiness reply.
TEST_F(Announcement, SecondHandshakeAnswerShiftsTheFirstReply) {
    UseImage(VariedBytes(100));
    device_.Run([](PtyDevice& d) {
        d.Read(1);
        // Two handshake answers where one is expected; the unread second one becomes the start of
        // the readiness reply, so the 0x02/'Z' that follow no longer line up.
        d.Write(Hex("45 4C 45 4C"));
        d.ReadFrame();
        d.Write(Concat({Reply({0x02}), Reply({'Z'})}));
    });
    RunJob();
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !", "Receive failed!"}));
}

TEST_F(Announcement, AnnouncementThatCannotBeWrittenIsASendFailure) {
    UseImage(VariedBytes(100));
    device_.Run(AnswerHandshake);
    // The device goes away as soon as the handshake has succeeded.
    owner_.OnStatus("Hand shack success !", [this] {
        device_.Join();
        device_.Unplug();
    });
    RunJob();
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !", "Send failed!"}));
    EXPECT_TRUE(owner_.Boxes().empty());
}

}  // namespace
