#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine_test.h"
#include "frame_codec.h"
#include "scripted_loader.h"

namespace {

using Statuses = std::vector<std::string>;

std::string ProgressText(const DownloadProgress& p) {
    return std::to_string(p.acknowledged) + "+" + std::to_string(p.inFlight) + "/" + std::to_string(p.total);
}

struct ChunkingCase {
    const char* name;
    std::size_t size;
    std::vector<ChunkInfo> chunks;
    Statuses progress;
};

class ChunkingRun : public EngineTest {
protected:
    // One job sending `image` to a loader that accepts everything; what the loader saw.
    LoaderLog Download(const Bytes& image) {
        UseImage(image);
        LoaderLog log;
        device_.Run([this, &log](PtyDevice& d) { PlayLoader(d, LoaderScript{}, owner_, log); });
        FakeClock clock;
        RunJob(&clock);
        return log;
    }
};

class Chunking : public ChunkingRun, public ::testing::WithParamInterface<ChunkingCase> {};

TEST_P(Chunking, ImageGoesOutInAcknowledgedChunksOfAtMost4096) {
    const ChunkingCase& c = GetParam();
    Bytes image = VariedBytes(c.size);
    image.back() = 0x41;
    const LoaderLog log = Download(image);

    ASSERT_EQ(log.dataFrames.size(), c.chunks.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        const ChunkInfo& chunk = c.chunks[i];
        Bytes payload{0x00, static_cast<std::uint8_t>(chunk.offset >> 16), static_cast<std::uint8_t>(chunk.offset >> 8),
                      static_cast<std::uint8_t>(chunk.offset), 0x00};
        const auto slice = std::span(image).subspan(chunk.offset, chunk.length);
        payload.insert(payload.end(), slice.begin(), slice.end());
        EXPECT_EQ(log.dataFrames[i], MakeFrame(CMD_APP_DATA, payload)) << "chunk " << i;
    }
    EXPECT_EQ(log.statusAtDataFrame, c.progress) << "the progress is shown before each chunk goes out";
    // Before each chunk nothing is in flight; once it is handed to the port, exactly its bytes are.
    const auto total = static_cast<std::uint32_t>(c.size);
    std::vector<std::string> expected{ProgressText({0, total, 0})};
    for (const ChunkInfo& chunk : c.chunks) {
        const auto length = static_cast<std::uint32_t>(chunk.length);
        expected.push_back(ProgressText({chunk.offset, total, length}));
        expected.push_back(ProgressText({chunk.offset + length, total, 0}));
    }
    std::vector<std::string> reported;
    for (const DownloadProgress& p : owner_.Progress()) {
        reported.push_back(ProgressText(p));
    }
    EXPECT_EQ(reported, expected);
    Statuses all{"connecting...", "Hand shack success !"};
    all.insert(all.end(), c.progress.begin(), c.progress.end());
    all.push_back("APP DownLoad Success !");
    EXPECT_EQ(owner_.Statuses(), all);
    EXPECT_TRUE(owner_.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, Chunking,
    ::testing::Values(ChunkingCase{"OneByte", 1, {{0, 1}}, {"Application...0%"}},
                      ChunkingCase{"Exactly4096", 4096, {{0, 4096}}, {"Application...0%"}},
                      ChunkingCase{
                          "Bytes4097", 4097, {{0, 4096}, {4096, 1}}, {"Application...0%", "Application...99%"}},
                      ChunkingCase{"Bytes10000",
                                   10000,
                                   {{0, 4096}, {4096, 4096}, {8192, 1808}},
                                   {"Application...0%", "Application...40%", "Application...81%"}}),
    CaseName());

class ChunkingExample : public ChunkingRun {};

TEST_F(ChunkingExample, LastChunkOf4097BytesIsExactlyThese13Bytes) {
    Bytes image = VariedBytes(4097);
    image.back() = 0x41;
    const LoaderLog log = Download(image);
    ASSERT_EQ(log.dataFrames.size(), 2U);
    EXPECT_EQ(ToHex(log.dataFrames[1]), "02 B2 02 00 06 00 00 10 00 00 41 B3 25");
}

// Offsets past 64 KiB use all three bytes, high byte first: a device must be
// told 01 00 00 and 01 10 00, not an offset with its bytes swapped or its top
// byte dropped.
TEST_F(ChunkingExample, OffsetsAbove64KiBGoOutInAllThreeBytes) {
    const Bytes image = VariedBytes(69633);
    const LoaderLog log = Download(image);
    EXPECT_EQ(ToHex(log.sizeFrame), "02 B2 00 00 03 01 10 01 2D 29");
    // Each frame's start: STX, command, length, then 00, the offset, 00.
    const std::vector<std::string> starts{
        "02 B2 02 10 05 00 00 00 00 00", "02 B2 02 10 05 00 00 10 00 00", "02 B2 02 10 05 00 00 20 00 00",
        "02 B2 02 10 05 00 00 30 00 00", "02 B2 02 10 05 00 00 40 00 00", "02 B2 02 10 05 00 00 50 00 00",
        "02 B2 02 10 05 00 00 60 00 00", "02 B2 02 10 05 00 00 70 00 00", "02 B2 02 10 05 00 00 80 00 00",
        "02 B2 02 10 05 00 00 90 00 00", "02 B2 02 10 05 00 00 A0 00 00", "02 B2 02 10 05 00 00 B0 00 00",
        "02 B2 02 10 05 00 00 C0 00 00", "02 B2 02 10 05 00 00 D0 00 00", "02 B2 02 10 05 00 00 E0 00 00",
        "02 B2 02 10 05 00 00 F0 00 00", "02 B2 02 10 05 00 01 00 00 00", "02 B2 02 00 06 00 01 10 00 00",
    };
    ASSERT_EQ(log.dataFrames.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(ToHex(Bytes(log.dataFrames[i].begin(), log.dataFrames[i].begin() + 10)), starts[i]) << "chunk " << i;
    }
    EXPECT_EQ(owner_.LastStatus(), "APP DownLoad Success !");
}

}  // namespace
