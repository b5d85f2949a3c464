// The engine on Windows takes the image's name in UTF-8, as the user
// interfaces hand it over, also when the name has no ANSI spelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test.h"
#include "fake_clock.h"
#include "scripted_loader.h"
#include "unicode_path.h"

namespace {

using Statuses = std::vector<std::string>;

// A data frame's bytes of the image follow the frame's header and the
// chunk's own five bytes.
constexpr std::ptrdiff_t kChunkDataAt = 10;

class ChineseImageName : public EngineTest {
protected:
    void UseUtf8Path(const std::filesystem::path& path) {
        image_ = path;
        owner_.SetPath(Utf8Path(path));
    }
};

TEST_F(ChineseImageName, ImageIsSentWhole) {
    const Bytes image = VariedBytes(5000);
    ASSERT_TRUE(WriteWide(dir_.Path() / kChineseImageName, image));
    UseUtf8Path(dir_.Path() / kChineseImageName);
    LoaderLog log;
    device_.Run([this, &log](PtyDevice& d) { PlayLoader(d, LoaderScript{}, owner_, log); });
    FakeClock clock;
    RunJob(&clock);

    EXPECT_TRUE(owner_.Boxes().empty());
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !", "Application...0%",
                                           "Application...81%", "APP DownLoad Success !"}));
    Bytes received;
    for (const Bytes& frame : log.dataFrames) {
        const ChunkInfo chunk = DescribeChunk(frame);
        EXPECT_EQ(chunk.offset, received.size());
        const auto data = frame.begin() + kChunkDataAt;
        received.insert(received.end(), data, data + static_cast<std::ptrdiff_t>(chunk.length));
    }
    EXPECT_EQ(ToHex(received), ToHex(image));
}

TEST_F(ChineseImageName, FolderIsRefusedAsNoFile) {
    ASSERT_TRUE(std::filesystem::create_directory(dir_.Path() / kChineseFolderName));
    UseUtf8Path(dir_.Path() / kChineseFolderName);
    device_.Run(AnswerHandshake);
    RunJob();
    EXPECT_EQ(owner_.Boxes(), (Statuses{"Can't open file!"}));
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !"}));
}

}  // namespace
