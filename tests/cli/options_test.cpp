#include "options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outcome.h"

namespace {

std::optional<CliOptions> Parse(std::vector<const char*> args, std::string& error) {
    return ParseOptions(std::span<const char* const>(args.data(), args.size()), error);
}

TEST(CliOptions, DefaultsAreCom1At115200) {
    std::string error;
    const auto options = Parse({"image.bin"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->comNumber, 1);
    EXPECT_TRUE(options->devicePath.empty());
    EXPECT_EQ(options->baud, 115200U);
    EXPECT_EQ(options->image, "image.bin");
}

struct PortCase {
    const char* arg;
    int comNumber;
    const char* devicePath;
};

TEST(CliOptions, PortTakesComNamesAndDevicePaths) {
    const PortCase cases[] = {
        {"COM3", 3, ""},
        {"com12", 12, ""},
        {"\\\\.\\COM20", 20, ""},
        {"/dev/ttyUSB0", 1, "/dev/ttyUSB0"},
        {"/dev/pts/7", 1, "/dev/pts/7"},
        {"COM0", 1, "COM0"},  // not a COM name, so taken as a path that will not open
    };
    for (const PortCase& c : cases) {
        std::string error;
        const auto options = Parse({"--port", c.arg, "x.bin"}, error);
        ASSERT_TRUE(options) << c.arg << ": " << error;
        EXPECT_EQ(options->comNumber, c.comNumber) << c.arg;
        EXPECT_EQ(options->devicePath, c.devicePath) << c.arg;
    }
}

TEST(CliOptions, BaudAcceptsAnyPositiveNumber) {
    std::string error;
    const auto options = Parse({"--baud", "230400", "x.bin"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->baud, 230400U);
}

TEST(CliOptions, MistakesAreRefusedWithAReason) {
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--baud", "fast", "x.bin"},
        {"--baud", "0", "x.bin"},
        {"--baud", "-9600", "x.bin"},
        {"--baud", "9600x", "x.bin"},
        {"--port"},
        {"--port", "", "x.bin"},
        {"--speed", "9600", "x.bin"},
        {"a.bin", "b.bin"},
    };
    for (const auto& args : cases) {
        std::string error;
        EXPECT_FALSE(Parse(args, error)) << (args.empty() ? "(no arguments)" : args.front());
        EXPECT_FALSE(error.empty());
    }
}

TEST(CliOptions, HelpNeedsNoImage) {
    std::string error;
    const auto options = Parse({"--help"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->help);
}

TEST(CliOutcome, EveryFinalReportHasItsOwnExitStatus) {
    const std::vector<std::pair<const char*, ExitStatus>> finals = {
        {"APP DownLoad Success !", kExitSuccess},    {"Open serial port fail!", kExitOpenFailed},
        {"Hand shack fail !", kExitHandshakeFailed}, {"User Stop!", kExitStopped},
        {"Can't open file!", kExitCantOpenFile},     {"File size error!", kExitFileSize},
        {"Send failed!", kExitSendFailed},           {"Receive failed!", kExitReceiveFailed},
        {"Receive timeout!", kExitReceiveTimeout},   {"APP DownLoad Fail !", kExitDownloadFailed},
    };
    std::vector<int> seen;
    for (const auto& [text, status] : finals) {
        EXPECT_EQ(OutcomeOf(text), status) << text;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), status), 0) << text << " shares its status";
        seen.push_back(status);
    }
    for (const char* progress : {"connecting...", "Hand shack success !", "Application...37%",
                                 "Failed to receive data!", "APP DownLoad Success"}) {
        EXPECT_EQ(OutcomeOf(progress), kExitNoOutcome) << progress;
    }
}

}  // namespace
