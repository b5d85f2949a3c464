#include "platform/ports_for_all.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_tty_tree.h"
#include "platform/posix/com_names_posix.h"
#include "platform/posix/serial_devices.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A machine of the test's own: a /dev, a sysfs and a port folder.
class PortsForAll : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(ports_); }

    std::string Node(const std::string& name) const { return (tree_.Dev() / name).string(); }

    std::vector<std::string> Taken() const {
        std::vector<std::string> taken;
        for (const plat::TakenPort& port : plat::PortsForAll(tree_.Folders())) {
            taken.push_back(port.name + " " + port.device);
        }
        return taken;
    }

    TempDir dir_;
    fs::path ports_ = dir_.Path() / "ports";
    ScopedEnv env_{"PELMORA_PORTS", ports_.string()};
    FakeTtyTree tree_{dir_.Path() / "system"};
};

// On-board UARTs are left to be named; adapters of any driver are taken,
// by their by-id name where udev made one.
TEST_F(PortsForAll, UsbAdaptersAndLinksButNoOnBoardUart) {
    tree_.AddDevice("ttyS0");
    tree_.AddUartType("ttyS0", "4");
    tree_.AddDevice("ttyAMA0");
    tree_.AddUartType("ttyAMA0", "1");
    tree_.AddUsbAdapter("ttyUSB0", 2, {{"idVendor", "0403"}, {"serial", "A1"}});
    tree_.AddByIdLink("usb-FTDI_A1-if00-port0", "../../ttyUSB0");
    tree_.AddUsbAdapter("ttyACM0", 1, {{"idVendor", "2e8a"}});
    tree_.AddUsbAdapter("ttyCH343USB0", 2, {{"idVendor", "1a86"}});
    const fs::path virtualDevice = dir_.Path() / "pts-3";
    std::ofstream(virtualDevice).close();
    fs::create_symlink(virtualDevice, ports_ / "COM3");
    fs::create_symlink(dir_.Path() / "gone", ports_ / "COM4");

    EXPECT_EQ(Taken(), (std::vector<std::string>{"COM3 " + virtualDevice.string(),
                                                 Node("serial/by-id/usb-FTDI_A1-if00-port0") + " " + Node("ttyUSB0"),
                                                 Node("ttyACM0") + " " + Node("ttyACM0"),
                                                 Node("ttyCH343USB0") + " " + Node("ttyCH343USB0")}));
}

// An adapter the port folder links to is taken once, by its COM name.
TEST_F(PortsForAll, LinkedAdapterIsTakenOnce) {
    tree_.AddUsbAdapter("ttyUSB0", 2, {{"idVendor", "0403"}, {"idProduct", "6001"}});
    fs::create_symlink(tree_.Dev() / "ttyUSB0", ports_ / "COM5");
    const std::vector<plat::TakenPort> taken = plat::PortsForAll(tree_.Folders());
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0].name, "COM5");
    EXPECT_EQ(taken[0].usb.vid + ":" + taken[0].usb.pid, "0403:6001");
}

// A tty is on USB only when a USB device (an idVendor) is above it; the root
// of a platform bus naming a product is not enough.
TEST_F(PortsForAll, OtherTtysCountOnlyWithAUsbParent) {
    tree_.AddDevice("ttyGS0");
    tree_.AddDevice("ttyXR0");
    const fs::path platformDevice = dir_.Path() / "system" / "devices" / "platform" / "serial8250" / "tty" / "ttyXR0";
    fs::create_directories(platformDevice);
    std::ofstream(dir_.Path() / "system" / "devices" / "platform" / "serial8250" / "product") << "UART\n";
    fs::create_directories(tree_.Sys() / "ttyXR0");
    fs::create_directory_symlink(platformDevice, tree_.Sys() / "ttyXR0" / "device");
    tree_.AddUsbAdapter("ttyGS1", 3, {{"idVendor", "1d6b"}});
    std::vector<std::string> names;
    for (const plat::SerialDevice& device : plat::ListUsbSerialDevices(tree_.Dev(), tree_.Sys())) {
        names.push_back(fs::path(device.path).filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ttyGS1"}));
}

TEST_F(PortsForAll, NothingPresentTakesNothing) { EXPECT_TRUE(Taken().empty()); }

}  // namespace
