// The image readers against the real objcopy: fixtures are built here from a
// small firmware, turned into HEX and S-records by objcopy, and every reader's
// bytes must equal objcopy -O binary's (gaps filled with 0xFF).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "image/image_format.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Names each case of a table after its `name` field.
struct CaseName {
    // Serves as gtest's name generator, so each case is reported by its own name; gtest requires
    // names that are unique within a table and made only of letters, digits and underscores, which
    // every name in these tables is.
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// Copies each char of the file's contents into a byte, so the result compares directly with an
// ImageRead's bytes and can be passed to ConvertImage.
Bytes ReadBytes(const fs::path& file) {
    const std::string text = FileContents(file);
    return Bytes(text.begin(), text.end());
}

// Gives RecogniseImage at most kRecogniseBytes from the start of the file, or the whole file if it
// is shorter, as a view into the vector, which must outlive it.
std::string_view Start(const Bytes& file) {
    return {reinterpret_cast<const char*>(file.data()), std::min(file.size(), kRecogniseBytes)};
}

// Output and errors are discarded, so a missing tool shows only as false: the result is true only
// when std::system returns 0, which through a POSIX shell means exit status 0.
bool Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The firmware fixture built once for all tests: an ARM ELF with a gap between
// its sections and data loaded apart from where it runs, and the files objcopy
// makes of it.
class ObjcopyFixture : public ::testing::Test {
protected:
    // Runs once before the suite's first test; the commands are chained with &&, so the first one
    // that fails stops the rest and leaves built_ false, and SetUp then skips every test. Each of
    // the three ELF files gets an objcopy -O binary --gap-fill 0xff file as the bytes its readers
    // must reproduce.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        // src names the directory holding firmware.c, arm.ld and host64.ld; each ELF is linked
        // with one of those scripts.
        const fs::path src = PELMORA_IMAGE_FIXTURE;
        const std::string d = dir_->Path().string();
        const std::string c = src.string() + "/firmware.c";
        // The host ELF uses -mcmodel=large and -no-pie because it is linked at addresses above 4
        // GiB, which is why its expected base is 0x400008000. WriteFile returning an empty path
        // counts as failure. 71680 bytes at 0x1F000 end at 0x30800, beyond 16-bit addresses.
        built_ =
            Sh("arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -nostdlib -O1 -T " + src.string() + "/arm.ld " + c + " -o " +
               d + "/fw.elf") &&
            Sh("arm-none-eabi-gcc -mbig-endian -mcpu=cortex-m0 -mthumb -nostdlib -O1 -T " + src.string() + "/arm.ld " +
               c + " -o " + d + "/fw-be.elf") &&
            Sh("gcc -nostdlib -static -no-pie -fno-pic -mcmodel=large -fno-asynchronous-unwind-tables -O1 "
               "-Wl,-T," +
               src.string() + "/host64.ld " + c + " -o " + d + "/fw64.elf") &&
            Sh("arm-none-eabi-objcopy -O binary --gap-fill 0xff " + d + "/fw.elf " + d + "/fw.bin") &&
            Sh("arm-none-eabi-objcopy -O binary --gap-fill 0xff " + d + "/fw-be.elf " + d + "/fw-be.bin") &&
            Sh("objcopy -O binary --gap-fill 0xff " + d + "/fw64.elf " + d + "/fw64.bin") &&
            Sh("arm-none-eabi-objcopy -O ihex " + d + "/fw.elf " + d + "/fw.hex") &&
            Sh("arm-none-eabi-objcopy -O srec " + d + "/fw.elf " + d + "/fw.srec") &&
            Sh("arm-none-eabi-objcopy -O srec --srec-forceS3 " + d + "/fw.elf " + d + "/fw-s3.srec") &&
            // 70 KiB at 0x0800F000: past two 64 KiB boundaries, so the HEX
            // needs extended linear address records.
            !dir_->WriteFile("random.bin", VariedBytes(71680)).empty() &&
            Sh("objcopy -I binary -O ihex --change-addresses 0x0800F000 " + d + "/random.bin " + d + "/random.hex") &&
            Sh("objcopy -I binary -O srec --change-addresses 0x1F000 " + d + "/random.bin " + d + "/random-s2.srec") &&
            Sh("objcopy -I binary -O srec " + d + "/random.bin " + d + "/random-s1.srec");
    }
    // dir_ is static, so without this reset it would otherwise live until the program exits.
    static void TearDownTestSuite() { dir_.reset(); }
    // A missing toolchain makes the tests skip, not fail, so the suite can still run where none is
    // installed.
    void SetUp() override {
        if (!built_) {
            GTEST_SKIP() << "arm-none-eabi-gcc, gcc and objcopy are needed to build the fixtures";
        }
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, while dir_ is set.
    static fs::path File(const char* name) { return dir_->Path() / name; }

    // Static, so the one directory and the built_ flag are shared by this fixture's tests and by
    // SameAsObjcopy, which derives from it.
    static inline std::unique_ptr<TempDir> dir_;
    static inline bool built_ = false;
};

// One reader check: file is read, recognised and converted; objcopyBinary is the reference output;
// format is both the expected recognition and the reader used; base is the address of the image's
// first byte.
struct SameAsObjcopyCase {
    const char* name;
    const char* file;
    const char* objcopyBinary;
    ImageFormat format;
    std::uint64_t base;
};

class SameAsObjcopy : public ObjcopyFixture, public ::testing::WithParamInterface<SameAsObjcopyCase> {};

// Recognition sees only the file's start, while conversion gets the whole file. Sizes are asserted
// first, and the bytes are compared with EXPECT_TRUE on ==, so a mismatch in a 70 KiB image
// reports sizes instead of printing both vectors.
TEST_P(SameAsObjcopy, RecognisedAndConvertedByteForByte) {
    const SameAsObjcopyCase& c = GetParam();
    const Bytes file = ReadBytes(File(c.file));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(RecogniseImage(Start(file)), c.format);
    const ImageRead read = ConvertImage(c.format, file);
    // The streamed message is evaluated only when the assertion fails, that is when fault is set,
    // so dereferencing it there is fine.
    ASSERT_FALSE(read.fault) << read.fault->what << " on line " << read.fault->line;
    EXPECT_EQ(read.data.base, c.base);
    const Bytes expected = ReadBytes(File(c.objcopyBinary));
    ASSERT_EQ(read.data.bytes.size(), expected.size());
    EXPECT_TRUE(read.data.bytes == expected);
}

// The HEX and S-record files of fw.elf are held to fw.bin, so the text readers must agree with
// objcopy's ELF conversion; the random.bin cases cover extended linear addresses, S2 records and
// S1 records.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SameAsObjcopy,
    ::testing::Values(SameAsObjcopyCase{"Elf32Little", "fw.elf", "fw.bin", ImageFormat::kElf, 0x08008000},
                      SameAsObjcopyCase{"Elf32Big", "fw-be.elf", "fw-be.bin", ImageFormat::kElf, 0x08008000},
                      SameAsObjcopyCase{"Elf64Little", "fw64.elf", "fw64.bin", ImageFormat::kElf, 0x400008000},
                      SameAsObjcopyCase{"IntelHexOfTheElf", "fw.hex", "fw.bin", ImageFormat::kIntelHex, 0x08008000},
                      SameAsObjcopyCase{"SrecordOfTheElf", "fw.srec", "fw.bin", ImageFormat::kSrecord, 0x08008000},
                      SameAsObjcopyCase{"SrecordS3", "fw-s3.srec", "fw.bin", ImageFormat::kSrecord, 0x08008000},
                      SameAsObjcopyCase{"IntelHexAcross64KiB", "random.hex", "random.bin", ImageFormat::kIntelHex,
                                        0x0800F000},
                      SameAsObjcopyCase{"SrecordS2", "random-s2.srec", "random.bin", ImageFormat::kSrecord, 0x1F000},
                      SameAsObjcopyCase{"SrecordS1", "random-s1.srec", "random.bin", ImageFormat::kSrecord, 0}),
    CaseName());

// ELF64 big-endian: no toolchain here makes one, so the little-endian file's
// headers are turned around; the contents, and so the image, stay the same.
TEST_F(ObjcopyFixture, Elf64BigEndianGivesTheSameImage) {
    // An ELF64 file header is 64 bytes, so anything shorter could not hold the fields read below.
    Bytes file = ReadBytes(File("fw64.elf"));
    ASSERT_GT(file.size(), 64U);
    // Reverses one field in place, turning its little-endian bytes into big-endian.
    auto swap = [&file](std::size_t at, std::size_t width) {
        const auto first = file.begin() + static_cast<std::ptrdiff_t>(at);
        std::reverse(first, first + static_cast<std::ptrdiff_t>(width));
    };
    // Reads a little-endian field; the four counts and offsets below are read before anything is
    // swapped, because the ELF header itself is swapped last.
    auto field = [&file](std::size_t at, std::size_t width) {
        std::uint64_t v = 0;
        for (std::size_t i = width; i-- > 0;) {
            v = v << 8 | file[at + i];
        }
        return v;
    };
    const std::uint64_t phoff = field(0x20, 8), shoff = field(0x28, 8);
    const std::uint64_t phnum = field(0x38, 2), shnum = field(0x3C, 2);
    // Each 56-byte program header has p_type and p_flags of 4 bytes, then six 8-byte fields from
    // offset 8 to 56.
    for (std::size_t i = 0; i < phnum; ++i) {
        const std::size_t h = phoff + i * 56;
        swap(h, 4);
        swap(h + 4, 4);
        for (std::size_t f = 8; f < 56; f += 8) {
            swap(h + f, 8);
        }
    }
    // Each 64-byte section header: sh_name and sh_type of 4 bytes, four 8-byte fields at 8..40,
    // sh_link and sh_info of 4 bytes, then sh_addralign and sh_entsize of 8.
    for (std::size_t i = 0; i < shnum; ++i) {
        const std::size_t h = shoff + i * 64;
        swap(h, 4);
        swap(h + 4, 4);
        for (std::size_t f = 8; f < 40; f += 8) {
            swap(h + f, 8);
        }
        swap(h + 40, 4);
        swap(h + 44, 4);
        swap(h + 48, 8);
        swap(h + 56, 8);
    }
    // The ELF header: e_type and e_machine of 2 bytes, e_version of 4, e_entry, e_phoff and
    // e_shoff of 8, e_flags of 4, then six 2-byte fields from e_ehsize at 0x34 to e_shstrndx at
    // 0x3E.
    swap(0x10, 2);
    swap(0x12, 2);
    swap(0x14, 4);
    for (const std::size_t f : {std::size_t{0x18}, std::size_t{0x20}, std::size_t{0x28}}) {
        swap(f, 8);
    }
    swap(0x30, 4);
    for (std::size_t f = 0x34; f < 0x40; f += 2) {
        swap(f, 2);
    }
    // Byte 5 of e_ident is the data encoding; 2 marks the file big-endian so the reader decodes
    // the swapped fields.
    file[5] = 2;
    const ImageRead read = ConvertImage(ImageFormat::kElf, file);
    ASSERT_FALSE(read.fault) << read.fault->what;
    EXPECT_EQ(read.data.base, 0x400008000U);
    EXPECT_TRUE(read.data.bytes == ReadBytes(File("fw64.bin")));
}

// A file that is not plainly HEX, S-records or ELF is sent as it is, whatever
// it is called and however it starts.
TEST(RecogniseImage, AnythingElseIsBinary) {
    // Checksums decide several cases: for ":00000001FF" the bytes 00 00 00 01 sum to 1, whose
    // two's complement is 0xFF, so FE is refused; for the S0 record, 06+48+44+52 is 0xE4, whose
    // ones' complement is 0x1B, so 1C is refused.
    const struct {
        std::string start;
        ImageFormat format;
    } cases[] = {
        {":10000000", ImageFormat::kBinary},                               // cut short
        {":00000001FF\n", ImageFormat::kIntelHex},                         // the end record alone
        {":00000001FE\n", ImageFormat::kBinary},                           // its checksum wrong
        {std::string(":00000001FF\n\x01\x02", 14), ImageFormat::kBinary},  // then bytes no text has
        {":0400000001020304F2\r\n", ImageFormat::kIntelHex},               // CR LF line ends
        {"S00600004844521B\n", ImageFormat::kSrecord},
        {"S00600004844521C\n", ImageFormat::kBinary},
        {"S4030000FC\n", ImageFormat::kBinary},  // reserved type
        {"\177ELF\x01\x01\x01", ImageFormat::kElf},
        {"\177EL", ImageFormat::kBinary},
        {"hello world\n", ImageFormat::kBinary},
        {std::string("\0\x20\0\x20", 4), ImageFormat::kBinary},
    };
    // Streaming c.start names the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(RecogniseImage(c.start), c.format) << c.start;
    }
}

struct MalformedCase {
    const char* name;
    ImageFormat format;
    const char* text;
    std::size_t line;   // 0: not about a line
    const char* words;  // part of what the fault says
    // The expected badSpan flag; true here only where the fault concerns the image's extent (no
    // data, or a span too large), not one record.
    bool badSpan;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, RefusedWithTheLineAtFault) {
    const MalformedCase& c = GetParam();
    const std::string_view text = c.text;
    // Calls the reader directly, with no recognition step, so each case's text reaches the reader
    // of its stated format.
    const ImageRead read = ConvertImage(c.format, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(read.fault);
    EXPECT_EQ(read.fault->line, c.line);
    EXPECT_NE(read.fault->what.find(c.words), std::string::npos) << read.fault->what;
    EXPECT_EQ(read.fault->badSpan, c.badSpan);
}

INSTANTIATE_TEST_SUITE_P(
    Records, Malformed,
    ::testing::Values(
        MalformedCase{"HexBadChecksum", ImageFormat::kIntelHex, ":0400000001020304F2\n:0400040001020304EF\n", 2,
                      "bad checksum 0xEF (the record needs 0xEE)", false},
        MalformedCase{"HexBadType", ImageFormat::kIntelHex, ":0400000001020304F2\n:00000006FA\n", 2, "record type 0x06",
                      false},
        MalformedCase{"HexLengthDisagrees", ImageFormat::kIntelHex, ":0400000001020304F2\n\n:0500000001020304F1\n", 3,
                      "says 5 data bytes but holds 4", false},
        MalformedCase{"HexAddressRecordTooLong", ImageFormat::kIntelHex, ":03000004000100F8\n", 1,
                      "holds 2 data bytes, not 3", false},
        MalformedCase{"HexNonHexCharacter", ImageFormat::kIntelHex, ":0400000001020304F2\n:04000400010G0304EE\n", 2,
                      "'G' is not a hex digit", false},
        MalformedCase{"HexNoColon", ImageFormat::kIntelHex, ":0400000001020304F2\n0400040001020304EE\n", 2,
                      "starts with ':'", false},
        MalformedCase{"HexOverlap", ImageFormat::kIntelHex,
                      ":0400000001020304F2\n:0400100001020304E2\n:0400020001020304F0\n:00000001FF\n", 3,
                      "data at 0x00000002 overlaps data already given on line 1", false},
        MalformedCase{"HexCutShort", ImageFormat::kIntelHex, ":0400000001020304F2\n", 0, "no end-of-file record",
                      false},
        MalformedCase{"HexNoData", ImageFormat::kIntelHex, ":00000001FF\n", 0, "no data", true},
        MalformedCase{"HexSpans16MiB", ImageFormat::kIntelHex,
                      ":0400000001020304F2\n:020000040100F9\n:0100000001FE\n:00000001FF\n", 0,
                      "0x00000000\u20130x01000000, 16777217 bytes", true},
        MalformedCase{"SrecBadChecksum", ImageFormat::kSrecord, "S00600004844521B\nS1070000010203040D\n", 2,
                      "bad checksum 0x0D (the record needs 0xEE)", false},
        MalformedCase{"SrecReservedType", ImageFormat::kSrecord, "S00600004844521B\nS4030000FC\n", 2,
                      "'S4' is not an S-record type", false},
        MalformedCase{"SrecCountDisagrees", ImageFormat::kSrecord, "S00600004844521B\nS10800000102030400\n", 2,
                      "says 8 bytes follow but 7 do", false},
        MalformedCase{"SrecNonHex", ImageFormat::kSrecord, "S00600004844521B\nS1070000010203Z4EE\n", 2,
                      "'Z' is not a hex digit", false},
        MalformedCase{"SrecOverlap", ImageFormat::kSrecord, "S107000001020304EE\nS107000301020304EB\nS9030000FC\n", 2,
                      "overlaps data already given on line 1", false},
        MalformedCase{"SrecCutShort", ImageFormat::kSrecord, "S00600004844521B\nS107000001020304EE\n", 0,
                      "no termination record", false},
        MalformedCase{"ElfCutShort", ImageFormat::kElf, "\177ELF\x01\x01\x01", 0, "cut short", false},
        MalformedCase{"ElfUnknownClass", ImageFormat::kElf, "\177ELF\x03\x01\x01", 0, "unknown class", false}),
    CaseName());

// What follows the end record (a SUB a copy tool added, a signature) is not data.
TEST(IntelHex, LinesAfterTheEndRecordAreNotRead) {
    const std::string_view text = ":0400000001020304F2\n:00000001FF\n\x1A garbage\n";
    const ImageRead read =
        ConvertImage(ImageFormat::kIntelHex, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_FALSE(read.fault) << read.fault->what;
    EXPECT_EQ(read.data.bytes, (Bytes{1, 2, 3, 4}));
}

// Extended segment addresses (type 02) put data at segment * 16 + offset; the
// gap between two records is 0xFF.
TEST(IntelHex, SegmentAddressesAndGapsFilledWithFF) {
    // The type 02 record gives segment 0x1000, so the base is 0x1000 * 16 = 0x10000; 11 22 land at
    // 0x10000, 33 44 at offset 4 land at 0x10004, and 0x10002..0x10003 are filled with 0xFF.
    const std::string_view text = ":020000021000EC\n:020000001122CB\n:02000400334483\n:00000001FF\n";
    const ImageRead read =
        ConvertImage(ImageFormat::kIntelHex, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_FALSE(read.fault) << read.fault->what;
    EXPECT_EQ(read.data.base, 0x10000U);
    EXPECT_EQ(read.data.bytes, (Bytes{0x11, 0x22, 0xFF, 0xFF, 0x33, 0x44}));
}

// Headers that point outside the file, or sizes that wrap, are faults, never reads past the end.
TEST(Elf, HeadersPointingOutsideTheFileAreRefused) {
    // A 52-byte ELF32 little-endian header (class 1, data 1), otherwise zero.
    Bytes header(52, 0);
    header[0] = 0x7F;
    header[1] = 'E';
    header[2] = 'L';
    header[3] = 'F';
    header[4] = 1;
    header[5] = 1;
    // e_phoff at 0x1C, e_phentsize at 0x2A and e_phnum at 0x2C describe one 32-byte program header
    // at 0xF0..0x110, beyond the 52 bytes given.
    header[0x1C] = 0xF0;  // program headers at 0xF0, past the end
    header[0x2A] = 32;
    header[0x2C] = 1;
    ImageRead read = ConvertImage(ImageFormat::kElf, header);
    ASSERT_TRUE(read.fault);
    EXPECT_NE(read.fault->what.find("outside the file"), std::string::npos) << read.fault->what;

    // With e_phnum and e_shnum both zero nothing is loaded, so, as with an empty HEX file, the
    // fault is about the span.
    header[0x2C] = 0;  // no program headers, no sections: nothing to load
    read = ConvertImage(ImageFormat::kElf, header);
    ASSERT_TRUE(read.fault);
    EXPECT_TRUE(read.fault->badSpan);
}

}  // namespace
