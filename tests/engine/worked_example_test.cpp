#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_job.h"
#include "engine_test.h"
#include "scripted_loader.h"

namespace {

using Statuses = std::vector<std::string>;

class WorkedExample : public EngineTest {};

// A 5-byte image "HELLO", every byte in both directions in the order it
// crosses the line, on the real clock and through the worker's job.
TEST_F(WorkedExample, HelloImageByteForByte) {
    UseImage(Bytes{'H', 'E', 'L', 'L', 'O'});
    Statuses seen;
    device_.Run([this, &seen](PtyDevice& d) {
        d.Read(1);
        seen.push_back(owner_.LastStatus());
        d.Write(Hex("45 4C"));
        d.ReadFrame();
        seen.push_back(owner_.LastStatus());
        d.Write(Hex("02 00 00 00 01 02 13 73"));
        d.Write(Hex("02 00 00 00 01 5A C8 8E"));
        d.ReadFrame();
        seen.push_back(owner_.LastStatus());
        d.Write(Hex("02 00 00 00 01 45 2B 50"));
        d.Write(Hex("02 00 00 00 01 4C BA 79"));
        d.Write(Hex("02 00 00 00 03 5A 45 4C 79 A2"));
    });

    EXPECT_TRUE(RunDownloadJob(&owner_));
    device_.Join();

    const std::vector<Crossing> expected{
        {Crossing::Way::kToDevice, Hex("5A")},
        {Crossing::Way::kToHost, Hex("45 4C")},
        {Crossing::Way::kToDevice, Hex("02 B2 00 00 03 00 00 05 59 EE")},
        {Crossing::Way::kToHost, Hex("02 00 00 00 01 02 13 73")},
        {Crossing::Way::kToHost, Hex("02 00 00 00 01 5A C8 8E")},
        {Crossing::Way::kToDevice, Hex("02 B2 02 00 0A 00 00 00 00 00 48 45 4C 4C 4F 2A A5")},
        {Crossing::Way::kToHost, Hex("02 00 00 00 01 45 2B 50")},
        {Crossing::Way::kToHost, Hex("02 00 00 00 01 4C BA 79")},
        {Crossing::Way::kToHost, Hex("02 00 00 00 03 5A 45 4C 79 A2")},
    };
    const std::vector<Crossing> transcript = device_.Transcript();
    ASSERT_EQ(transcript.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(transcript[i].way, expected[i].way) << "crossing " << i;
        EXPECT_EQ(ToHex(transcript[i].bytes), ToHex(expected[i].bytes)) << "crossing " << i;
    }
    EXPECT_EQ(ToHex(device_.Leftover()), "") << "nothing more was sent";

    // The status line when each of the host's sends reached the device.
    EXPECT_EQ(seen, (Statuses{"connecting...", "Hand shack success !", "Application...0%"}));
    EXPECT_EQ(owner_.Statuses(),
              (Statuses{"connecting...", "Hand shack success !", "Application...0%", "APP DownLoad Success !"}));
    EXPECT_TRUE(owner_.Boxes().empty());
    ExpectEverythingClosed();
}

}  // namespace
