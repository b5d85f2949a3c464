#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "download_sequence.h"
#include "engine_test.h"
#include "scripted_loader.h"

namespace {

using Statuses = std::vector<std::string>;

struct RefusedCase {
    const char* name;
    std::function<std::filesystem::path(const TempDir&)> image;
    const char* box;
};

class RefusedImage : public EngineTest, public ::testing::WithParamInterface<RefusedCase> {};

// Refused before anything is sent: the wire carries the handshake only, the
// status line keeps the handshake's outcome.
TEST_P(RefusedImage, ShowsItsBoxAndSendsNothing) {
    UseImagePath(GetParam().image(dir_));
    device_.Run(AnswerHandshake);
    RunJob();
    EXPECT_EQ(owner_.Boxes(), (Statuses{GetParam().box}));
    EXPECT_EQ(owner_.Statuses(), (Statuses{"connecting...", "Hand shack success !"}));
    EXPECT_EQ(ToHex(device_.Leftover()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, RefusedImage,
    ::testing::Values(
        RefusedCase{"Empty", [](const TempDir& d) { return d.WriteFile("empty.bin", Bytes{}); }, "File size error!"},
        RefusedCase{"Exactly16MiB", [](const TempDir& d) { return d.SparseFile("big.bin", kMaxImageBytes); },
                    "File size error!"},
        RefusedCase{"Missing", [](const TempDir& d) { return d.Path() / "missing.bin"; }, "Can't open file!"},
        RefusedCase{"Directory", [](const TempDir& d) { return d.Path(); }, "Can't open file!"}),
    CaseName());

}  // namespace
