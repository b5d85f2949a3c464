#include "platform/com_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download_sequence.h"
#include "engine_test.h"
#include "fake_tty_tree.h"
#include "link_settings.h"
#include "platform/port_target.h"
#include "platform/posix/com_names_posix.h"
#include "platform/posix/serial_devices.h"
#include "recording_serial_port.h"
#include "scoped_env.h"
#include "scripted_loader.h"
#include "result_codes.h"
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

// A link whose device has gone, or a plain file in its place, stands for
// nothing: the name never falls back to the n-th device, and opening it
// says which link points where.
TEST_F(ComLinks, DanglingLinkAndPlainFileAreNotPresent) {
    fs::create_symlink(dir_.Path() / "gone", ports_ / "COM4");
    dir_.WriteFile("ports/COM5", Bytes{});
    EXPECT_EQ(plat::ResolveComPort(4), std::nullopt);
    EXPECT_EQ(plat::ResolveComPort(5), std::nullopt);
    EXPECT_EQ(plat::ComLinkTrouble(4),
              "the link " + (ports_ / "COM4").string() + " points to " + (dir_.Path() / "gone").string() +
                  ", which is gone");
    EXPECT_EQ(plat::ComLinkTrouble(5), (ports_ / "COM5").string() + " is not a link to a device");
    EXPECT_EQ(plat::ComLinkTrouble(6), "") << "no entry: nothing to say";

    EXPECT_EQ(OpenPort(4, 115200), ERR_TX);
    EXPECT_EQ(LastOpenError().kind, plat::PortErrorKind::kNoSuchDevice);
    EXPECT_EQ(LastOpenError().Describe(), "COM4: not present: " + plat::ComLinkTrouble(4));
    ExpectEverythingClosed();
}

// A relative link is shown with the folder it is relative to.
TEST_F(ComLinks, RelativeDanglingLinkIsShownAsAPath) {
    fs::create_symlink("../pts/77", ports_ / "COM9");
    EXPECT_EQ(plat::ComLinkTrouble(9),
              "the link " + (ports_ / "COM9").string() + " points to " + (dir_.Path() / "pts" / "77").string() +
                  ", which is gone");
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

// A port target answers from what the system shows when asked: a COM name's
// link may come and go; a path stands for itself.
TEST_F(ComLinks, PortTargetSeesThePortAsItIsNow) {
    const plat::PortTarget com = plat::PortTarget::Named("com200");
    EXPECT_EQ(com.Name(), "COM200");
    EXPECT_EQ(com.ComNumber(), 200);
    EXPECT_FALSE(com.Present());
    EXPECT_EQ(com.DeviceNow(), "");
    EXPECT_EQ(com.AdapterSerial(), "");
    fs::create_symlink(device_.SlavePath(), ports_ / "COM200");
    EXPECT_TRUE(com.Present());
    EXPECT_EQ(com.DeviceNow(), device_.SlavePath());
    fs::remove(ports_ / "COM200");
    EXPECT_FALSE(com.Present());

    const plat::PortTarget path = plat::PortTarget::Named(device_.SlavePath());
    EXPECT_EQ(path.Name(), device_.SlavePath());
    EXPECT_FALSE(path.ComNumber());
    EXPECT_TRUE(path.Present());
    EXPECT_EQ(path.DeviceNow(), device_.SlavePath());
    const plat::PortTarget absent = plat::PortTarget::Path((dir_.Path() / "absent").string());
    EXPECT_FALSE(absent.Present());
    EXPECT_EQ(absent.DeviceNow(), absent.Name());
    EXPECT_EQ(plat::PortTarget::Com(7).Name(), "COM7");
}

// COM names over a /dev and a sysfs of the test's own, with an empty folder of links.
class ComNamesOfTheSystem : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(ports_); }

    std::optional<std::string> DeviceOf(int number) const {
        const std::optional<plat::ComPortInfo> info = plat::ResolveComPort(number, tree_.Folders());
        return info ? std::optional<std::string>(info->device) : std::nullopt;
    }

    std::string Node(const char* name) const { return (tree_.Dev() / name).string(); }

    TempDir dir_;
    fs::path ports_ = dir_.Path() / "ports";
    ScopedEnv env_{"PELMORA_PORTS", ports_.string()};
    FakeTtyTree tree_{dir_.Path() / "system"};
};

// COM1 upwards are the devices present in COM order; the name after the last one stands for nothing.
TEST_F(ComNamesOfTheSystem, NthDevicePresentUpToTheLast) {
    tree_.AddUsbAdapter("ttyUSB0", 2, {{"product", "FT232R USB UART"}});
    tree_.AddUsbAdapter("ttyACM0", 1, {{"idVendor", "2e8a"}});
    tree_.AddDevice("ttyS0");
    tree_.AddUartType("ttyS0", "4");
    tree_.AddDevice("ttyS1");
    tree_.AddUartType("ttyS1", "0");

    const std::vector<std::optional<std::string>> expected{Node("ttyUSB0"), Node("ttyACM0"), Node("ttyS0"),
                                                           std::nullopt};
    for (int number = 1; number <= 4; ++number) {
        EXPECT_EQ(DeviceOf(number), expected[static_cast<std::size_t>(number) - 1]) << "COM" << number;
    }
    EXPECT_EQ(DeviceOf(0), std::nullopt);

    const std::vector<plat::ComPortInfo> all = plat::ListComPorts(tree_.Folders());
    std::vector<std::string> listed;
    for (const plat::ComPortInfo& port : all) {
        listed.push_back(port.comName + " " + port.device + " " + port.description);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"COM1 " + Node("ttyUSB0") + " USB serial adapter (FT232R USB UART)",
                                                "COM2 " + Node("ttyACM0") + " USB serial adapter",
                                                "COM3 " + Node("ttyS0") + " on-board serial port"}));
}

// With devices present, a COM name whose link has lost its device is still
// not present, and --list-ports does not show it, while the names without a
// link keep their n-th device.
TEST_F(ComNamesOfTheSystem, DanglingLinkNeverFallsBackToTheNthDevice) {
    tree_.AddUsbAdapter("ttyUSB0", 2, {{"idVendor", "0403"}});
    tree_.AddUsbAdapter("ttyUSB1", 2, {{"idVendor", "0403"}});
    fs::create_symlink(dir_.Path() / "pts-gone", ports_ / "COM1");
    EXPECT_EQ(DeviceOf(1), std::nullopt);
    EXPECT_EQ(DeviceOf(2), Node("ttyUSB1"));
    std::vector<std::string> listed;
    for (const plat::ComPortInfo& port : plat::ListComPorts(tree_.Folders())) {
        listed.push_back(port.comName + " " + port.device);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"COM2 " + Node("ttyUSB1")}));
}

// A COM link to an adapter's node says what the adapter is, as its own COM name does.
TEST_F(ComNamesOfTheSystem, LinkToAnAdapterCarriesItsUsbDetails) {
    tree_.AddUsbAdapter(
        "ttyUSB0", 2, {{"idVendor", "0403"}, {"idProduct", "6001"}, {"product", "FT232R USB UART"}, {"serial", "A1"}});
    tree_.AddByIdLink("usb-FTDI_FT232R_USB_UART_A1-if00-port0", "../../ttyUSB0");
    fs::create_symlink(tree_.Dev() / "ttyUSB0", ports_ / "COM5");

    const std::optional<plat::ComPortInfo> com5 = plat::ResolveComPort(5, tree_.Folders());
    ASSERT_TRUE(com5.has_value());
    const std::vector<plat::ComPortInfo> all = plat::ListComPorts(tree_.Folders());
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].comName, "COM1");
    for (const plat::ComPortInfo& info : {*com5, all[1]}) {
        SCOPED_TRACE(info.comName);
        EXPECT_EQ(info.comName, "COM5");
        EXPECT_EQ(info.device, Node("ttyUSB0"));
        EXPECT_EQ(info.description, "linked in " + ports_.string());
        EXPECT_EQ(info.usb.byId, "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
        EXPECT_EQ(info.usb.vid + ":" + info.usb.pid, "0403:6001");
        EXPECT_EQ(info.usb.product, "FT232R USB UART");
        EXPECT_EQ(info.usb.serial, "A1");
    }
}

}  // namespace
