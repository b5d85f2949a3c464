#include "platform/com_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download_sequence.h"
#include "engine_test.h"
#include "link_settings.h"
#include "platform/posix/serial_devices.h"
#include "recording_serial_port.h"
#include "scoped_env.h"
#include "scripted_loader.h"
#include "serial_link.h"

namespace {

namespace fs = std::filesystem;

struct ParseCase {
    const char* name;
    std::optional<int> number;
};

class ParseComName : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseComName, NumberOrNothing) { EXPECT_EQ(plat::ParseComName(GetParam().name), GetParam().number); }

INSTANTIATE_TEST_SUITE_P(ComNames, ParseComName,
                         ::testing::Values(ParseCase{"COM3", 3}, ParseCase{"com3", 3}, ParseCase{"Com20", 20},
                                           ParseCase{"\\\\.\\COM12", 12}, ParseCase{"COM255", 255},
                                           ParseCase{"COM0", std::nullopt}, ParseCase{"COMX", std::nullopt},
                                           ParseCase{"COM", std::nullopt}, ParseCase{"COM3a", std::nullopt},
                                           ParseCase{"COM1234", std::nullopt}, ParseCase{"LPT1", std::nullopt},
                                           ParseCase{"/dev/ttyS0", std::nullopt}, ParseCase{"", std::nullopt}));

// The COM number's device when no link names it: the n-th serial device present.
std::optional<std::string> FallbackDevice(int number) {
    const std::vector<plat::SerialDevice> devices = plat::ListSerialDevices("/dev", "/sys/class/tty");
    if (static_cast<std::size_t>(number) > devices.size()) {
        return std::nullopt;
    }
    return devices[static_cast<std::size_t>(number) - 1].path;
}

class ComLinks : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        fs::create_directory(ports_);
    }

    fs::path ports_ = dir_.Path() / "ports";
    ScopedEnv env_{"PELMORA_PORTS", ports_.string()};
};

TEST_F(ComLinks, LinkNamesTheDevice) {
    fs::create_symlink(device_.SlavePath(), ports_ / "COM3");
    const std::optional<plat::ComPortInfo> info = plat::ResolveComPort(3);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->comName, "COM3");
    EXPECT_EQ(info->device, device_.SlavePath());

    const std::vector<plat::ComPortInfo> all = plat::ListComPorts();
    const auto com3 =
        std::find_if(all.begin(), all.end(), [](const plat::ComPortInfo& p) { return p.comName == "COM3"; });
    ASSERT_NE(com3, all.end());
    EXPECT_EQ(com3->device, device_.SlavePath());
}

// A link whose device has gone, or a plain file in its place, does not count.
TEST_F(ComLinks, DanglingLinkAndPlainFileAreIgnored) {
    fs::create_symlink(dir_.Path() / "gone", ports_ / "COM4");
    dir_.WriteFile("ports/COM5", Bytes{});
    for (const int number : {4, 5}) {
        const std::optional<plat::ComPortInfo> info = plat::ResolveComPort(number);
        EXPECT_EQ(info ? std::optional<std::string>(info->device) : std::nullopt, FallbackDevice(number))
            << "COM" << number;
    }
}

// COM 3 goes through the link to the device, and a whole handshake works.
TEST_F(ComLinks, OpenPortByNumberReachesTheLinkedDevice) {
    fs::create_symlink(device_.SlavePath(), ports_ / "COM3");
    RecordingSerialPort port;
    const ScopedSerialPort usePort(port);
    g_strPortPath.clear();
    g_nPort = 3;
    device_.Run(AnswerHandshake);
    EXPECT_EQ(Handshake(&owner_), 0);
    EXPECT_EQ(owner_.LastStatus(), "Hand shack success !");
    EXPECT_EQ(port.Calls().front(), "Open COM3");
    FinishPort();
    device_.Join();
    ExpectEverythingClosed();
}

}  // namespace
