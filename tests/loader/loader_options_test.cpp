// The virtual device's command line: what it accepts, what it refuses and
// why, and the names and files of several devices.
#include "loader_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_setup.h"

using namespace std::chrono_literals;

namespace {

std::optional<LoaderOptions> Parse(const std::vector<const char*>& args, std::string& error) {
    return ParseLoaderOptions(std::span<const char* const>(args.data(), args.size()), error);
}

TEST(LoaderOptions, DevicesReplugAndVersion) {
    std::string error;
    const std::optional<LoaderOptions> options =
        Parse({"--com", "3", "--devices=4", "--replug", "0.25", "--replug-mode", "unplug", "-V"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->comNumber, 3);
    EXPECT_EQ(options->devices, 4);
    EXPECT_EQ(options->device.replug, 250ms);
    EXPECT_EQ(options->device.replugMode, ReplugMode::Unplug);
    EXPECT_TRUE(options->version);

    const std::optional<LoaderOptions> plain = Parse({}, error);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->devices, 1);
    EXPECT_FALSE(plain->device.replug.has_value());
    EXPECT_EQ(plain->device.replugMode, ReplugMode::Answer);
}

TEST(LoaderOptions, ReplugSecondsTakeUpToThreeDecimals) {
    struct Case {
        const char* text;
        std::optional<std::chrono::milliseconds> expected;
    };
    const Case cases[] = {{"2", 2000ms},   {"0", 0ms},       {"0.5", 500ms}, {"1.25", 1250ms},
                          {"3600", 3600s}, {"3600.001", {}}, {"1.2345", {}}, {"-1", {}},
                          {".5", {}},      {"1.", {}},       {"1.5s", {}},   {"", {}}};
    for (const Case& c : cases) {
        std::string error;
        const std::optional<LoaderOptions> options = Parse({"--replug", c.text}, error);
        if (c.expected) {
            ASSERT_TRUE(options.has_value()) << c.text << ": " << error;
            EXPECT_EQ(options->device.replug, c.expected) << c.text;
        } else {
            EXPECT_FALSE(options.has_value()) << c.text;
            EXPECT_NE(error.find("--replug takes seconds"), std::string::npos) << c.text << ": " << error;
        }
    }
}

TEST(LoaderOptions, RefusesWhatCannotWorkAndSaysWhy) {
    struct Case {
        std::vector<const char*> args;
        const char* because;
    };
    const std::vector<Case> cases = {
        {{"--devices", "2"}, "--devices needs --com"},
        {{"--devices", "0", "--com", "1"}, "--devices takes a number from 1 to 64"},
        {{"--devices", "65", "--com", "1"}, "--devices takes a number from 1 to 64"},
        {{"--devices", "3", "--com", "254"}, "goes past COM255"},
        {{"--devices", "2", "--com", "3", "--link", "/tmp/x"}, "--link names one device"},
        {{"--replug", "1", "--once"}, "--replug cannot be combined with --once"},
        {{"--replug-mode", "unplug"}, "--replug-mode needs --replug"},
        {{"--replug", "1", "--replug-mode", "reboot"}, "--replug-mode takes 'answer' or 'unplug'"},
        {{"--version=1"}, "--version takes no value"},
        {{"--for", "COM3", "--bad-crc"}, "--for COM3: not a device of this loader (no --com given)"},
        {{"--com", "3", "--devices", "2", "--for", "COM5"}, "--for COM5: not a device of this loader (COM3 to COM4)"},
        {{"--com", "3", "--devices", "2", "--for", "2"}, "not a device of this loader"},
        {{"--com", "3", "--devices", "2", "--for", "x"}, "--for takes a COM name or number, not 'x'"},
        {{"--com", "3", "--devices", "2", "--for", "COM4", "--bad-crc", "--for", "4"}, "--for COM4 is given twice"},
        {{"--com", "3", "--devices", "2", "--for", "COM4", "--once"},
         "--once cannot follow --for COM4: the options after it are that device's own"},
        {{"--com", "3", "--devices", "2", "--for", "COM4", "--out", "x"}, "--out cannot follow --for COM4"},
        {{"--com", "3", "--devices", "2", "--once", "--for", "COM4", "--replug", "1"},
         "COM4: --replug cannot be combined with --once"},
        {{"--com", "3", "--devices", "2", "--for", "COM3", "--no-answer", "--wrong-answer"},
         "COM3: --no-answer cannot be combined"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, error).has_value()) << c.because;
        EXPECT_NE(error.find(c.because), std::string::npos) << "got: " << error;
    }
    std::string error;
    EXPECT_TRUE(Parse({"--devices", "3", "--com", "253"}, error).has_value()) << error;
}

TEST(DeviceSetup, SeveralDevicesEachHaveTheirComNameAndFile) {
    std::string error;
    const std::optional<LoaderOptions> options =
        Parse({"--com", "3", "--devices", "3", "--out", "/tmp/images/received.bin"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    const char* const expected[][2] = {{"COM3", "/tmp/images/received-COM3.bin"},
                                       {"COM4", "/tmp/images/received-COM4.bin"},
                                       {"COM5", "/tmp/images/received-COM5.bin"}};
    for (int i = 0; i < 3; ++i) {
        const DeviceSetup setup = SetupOfDevice(*options, i);
        EXPECT_EQ(setup.name, expected[i][0]);
        EXPECT_EQ(setup.comNumber, 3 + i);
        EXPECT_EQ(setup.outPath, expected[i][1]);
        EXPECT_TRUE(setup.links.empty());
    }

    const std::optional<LoaderOptions> noExtension = Parse({"--com", "7", "--devices", "2", "--out", "image"}, error);
    ASSERT_TRUE(noExtension.has_value()) << error;
    EXPECT_EQ(SetupOfDevice(*noExtension, 1).outPath, "image-COM8");
}

TEST(DeviceSetup, ASingleDeviceKeepsTheFileAndLinksAsGiven) {
    std::string error;
    const std::optional<LoaderOptions> named = Parse({"--com", "5", "--out", "x.bin", "--link", "/tmp/a"}, error);
    ASSERT_TRUE(named.has_value()) << error;
    const DeviceSetup setup = SetupOfDevice(*named, 0);
    EXPECT_EQ(setup.name, "COM5");
    EXPECT_EQ(setup.outPath, "x.bin");
    EXPECT_EQ(setup.links, std::vector<std::string>{"/tmp/a"});

    const std::optional<LoaderOptions> unnamed = Parse({}, error);
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(SetupOfDevice(*unnamed, 0).name, "");
    EXPECT_FALSE(SetupOfDevice(*unnamed, 0).comNumber.has_value());
    EXPECT_EQ(SetupOfDevice(*unnamed, 0).outPath, "received.bin");
}

TEST(DeviceSetup, ADeviceGivenItsOwnOptionsKeepsTheRestOfEveryonesOptions) {
    std::string error;
    const std::optional<LoaderOptions> options =
        Parse({"--com", "3", "--devices", "3", "--baud", "115200", "--ack-ex", "2", "--for", "COM4", "--bad-crc",
               "--baud", "9600", "--for", "5", "--replug", "2", "--replug-mode", "unplug"},
              error);
    ASSERT_TRUE(options.has_value()) << error;

    const DeviceOptions com3 = SetupOfDevice(*options, 0).options;
    EXPECT_EQ(com3.baud, 115200U);
    EXPECT_EQ(com3.protocol.ackEx, 2U);
    EXPECT_FALSE(com3.protocol.badCrc);
    EXPECT_FALSE(com3.replug.has_value());

    const DeviceOptions com4 = SetupOfDevice(*options, 1).options;
    EXPECT_EQ(com4.baud, 9600U);
    EXPECT_EQ(com4.protocol.ackEx, 2U);
    EXPECT_TRUE(com4.protocol.badCrc);

    const DeviceSetup com5 = SetupOfDevice(*options, 2);
    EXPECT_EQ(com5.options.baud, 115200U);
    EXPECT_FALSE(com5.options.protocol.badCrc);
    EXPECT_EQ(com5.options.replug, 2s);
    EXPECT_EQ(com5.options.replugMode, ReplugMode::Unplug);
    EXPECT_EQ(com5.outPath, "received-COM5.bin");
}

}  // namespace
