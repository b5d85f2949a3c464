/*
 * Checks that plat::OpenImageFile opens a UTF-8 path with a Chinese name on Windows and reads back
 * exactly the bytes written, and that each refused path gives a null file with a set errno. Every
 * refused case builds its path from a fresh TempDir, which also holds a Chinese-named folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "case_name.h"
#include "hex_bytes.h"
#include "platform/image_file.h"
#include "temp_dir.h"
#include "unicode_path.h"

namespace {

TEST(ImageFileW32, ChineseNameOpensAndReadsTheBytesWritten) {
    const TempDir dir;
    const Bytes contents = Hex("5A 45 4C 00 FF 0D 0A 1A 0A");
    const std::filesystem::path path = dir.Path() / kChineseImageName;
    ASSERT_TRUE(WriteWide(path, contents));

    const plat::ImageFile file = plat::OpenImageFile(Utf8Path(path));
    ASSERT_NE(file, nullptr);
    // One byte larger than the contents, so an fread count of contents.size() rather than
    // read.size() shows the file holds nothing past the written bytes.
    Bytes read(contents.size() + 1);
    // Binary mode: CR LF and 0x1A come through as they are.
    EXPECT_EQ(std::fread(read.data(), 1, read.size(), file.get()), contents.size());
    read.resize(contents.size());
    EXPECT_EQ(ToHex(read), ToHex(contents));
}

struct RefusedCase {
    const char* name;
    std::string (*path)(const TempDir&);
    int error;  // errno after the refusal: what the command line tells the user
};

class ImageFileW32Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ImageFileW32Refused, GivesNoFile) {
    const TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.Path() / kChineseFolderName));
    // Cleared first so the check sees the errno from this refusal, not one left over from earlier.
    errno = 0;
    EXPECT_EQ(plat::OpenImageFile(GetParam().path(dir)), nullptr);
    EXPECT_EQ(errno, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFileW32Refused,
    ::testing::Values(
        RefusedCase{"ChineseFolder", [](const TempDir& d) { return Utf8Path(d.Path() / kChineseFolderName); }, EISDIR},
        RefusedCase{"MissingChineseName", [](const TempDir& d) { return Utf8Path(d.Path() / kChineseImageName); },
                    ENOENT},
        RefusedCase{"MissingFolder", [](const TempDir& d) { return Utf8Path(d.Path() / "no-such" / "image.bin"); },
                    ENOENT},
        RefusedCase{"Empty", [](const TempDir&) { return std::string(); }, ENOENT}),
    CaseName());

}  // namespace
