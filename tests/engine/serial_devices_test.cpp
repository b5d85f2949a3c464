#include "platform/posix/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "fake_tty_tree.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A /dev and a /sys/class/tty of our own making.
class SerialDevices : public ::testing::Test {
protected:
    void AddDevice(const std::string& name) { std::ofstream(dev_ / name).close(); }

    void AddUartType(const std::string& name, const std::string& type) {
        fs::create_directories(sys_ / name);
        std::ofstream(sys_ / name / "type") << type << "\n";
    }

    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const plat::SerialDevice& d : plat::ListSerialDevices(dev_, sys_)) {
            names.push_back(fs::path(d.path).filename().string());
        }
        return names;
    }

    TempDir dir_;
    fs::path dev_ = dir_.Path() / "dev";
    fs::path sys_ = dir_.Path() / "sys";

    void SetUp() override {
        fs::create_directories(dev_);
        fs::create_directories(sys_);
    }
};

// USB adapters first (ttyUSB, then ttyACM), then UARTs that really exist.
TEST_F(SerialDevices, ComOrder) {
    for (const char* name : {"ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS0", "ttyS1"}) {
        AddDevice(name);
    }
    AddUartType("ttyS0", "0");
    AddUartType("ttyS1", "4");
    EXPECT_EQ(Names(), (std::vector<std::string>{"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS1"}));
}

TEST_F(SerialDevices, NumbersSortAsNumbersAndOtherNamesAreSkipped) {
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyUSB", "ttyUSBx", "tty0", "console", "ttyACM3"}) {
        AddDevice(name);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"ttyUSB2", "ttyUSB10", "ttyACM3"}));
}

TEST_F(SerialDevices, UartWithoutATypeIsNotThere) {
    AddDevice("ttyS0");
    AddDevice("ttyAMA0");
    AddUartType("ttyAMA0", "1");
    EXPECT_EQ(Names(), (std::vector<std::string>{"ttyAMA0"}));
}

// The USB product name sits a few levels above the tty's device node.
TEST_F(SerialDevices, UsbAdapterIsDescribedByItsProduct) {
    AddDevice("ttyUSB0");
    const fs::path usb = dir_.Path() / "devices" / "usb1" / "1-1";
    const fs::path node = usb / "1-1:1.0" / "ttyUSB0";
    fs::create_directories(node);
    std::ofstream(usb / "product") << "FT232R USB UART\n";
    fs::create_directories(sys_ / "ttyUSB0");
    fs::create_directory_symlink(node, sys_ / "ttyUSB0" / "device");
    AddDevice("ttyUSB1");

    const std::vector<plat::SerialDevice> devices = plat::ListSerialDevices(dev_, sys_);
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_EQ(devices[0].path, (dev_ / "ttyUSB0").string());
    EXPECT_EQ(devices[0].description, "USB serial adapter (FT232R USB UART)");
    EXPECT_EQ(devices[1].description, "USB serial adapter");
}

// sysfs as an FTDI adapter on a hub lays it out: the attributes live in the
// USB device's folder, two levels above the tty; udev adds a by-id link.
TEST_F(SerialDevices, UsbAttributesComeFromTheDeviceFolderAndByIdLinks) {
    AddDevice("ttyUSB0");
    AddDevice("ttyACM0");
    const fs::path usb = dir_.Path() / "devices" / "usb1" / "1-1" / "1-1.2";
    const fs::path node = usb / "1-1.2:1.0" / "ttyUSB0";
    fs::create_directories(node);
    const std::pair<const char*, const char*> attributes[] = {{"idVendor", "0403"},
                                                              {"idProduct", "6001"},
                                                              {"manufacturer", "FTDI"},
                                                              {"product", "FT232R USB UART"},
                                                              {"serial", "A10K3XYZ"}};
    for (const auto& [file, value] : attributes) {
        std::ofstream(usb / file) << value << "\n";
    }
    fs::create_directories(sys_ / "ttyUSB0");
    fs::create_directory_symlink(node, sys_ / "ttyUSB0" / "device");
    fs::create_directories(dev_ / "serial" / "by-id");
    fs::create_symlink("../../ttyUSB0", dev_ / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    fs::create_symlink("../../ttyACM9", dev_ / "serial" / "by-id" / "usb-gone-if00");

    const std::vector<plat::SerialDevice> devices = plat::ListSerialDevices(dev_, sys_);
    ASSERT_EQ(devices.size(), 2U);
    const plat::UsbAttributes& ftdi = devices[0].usb;
    EXPECT_EQ(ftdi.byId, "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    EXPECT_EQ(ftdi.vid, "0403");
    EXPECT_EQ(ftdi.pid, "6001");
    EXPECT_EQ(ftdi.manufacturer, "FTDI");
    EXPECT_EQ(ftdi.product, "FT232R USB UART");
    EXPECT_EQ(ftdi.serial, "A10K3XYZ");
    // Nothing in sysfs and no link of its own: every field stays empty.
    const plat::UsbAttributes& acm = devices[1].usb;
    EXPECT_EQ(acm.byId + acm.vid + acm.pid + acm.manufacturer + acm.product + acm.serial, "");
}

}  // namespace

namespace {

struct DepthCase {
    const char* name;
    int levels;  // from the tty's device node up to the USB device's folder
    const char* description;
    const char* serial;
};

class UsbDescriptionDepth : public ::testing::TestWithParam<DepthCase> {};

// Adapters put their tty one (ttyACM) to three (a port of a multi-port chip)
// folders below the USB device; further up are hubs, whose names are not
// the adapter's.
TEST_P(UsbDescriptionDepth, ProductIsFoundUpToThreeFoldersUp) {
    const DepthCase& c = GetParam();
    const TempDir dir;
    const FakeTtyTree tree(dir.Path());
    tree.AddUsbAdapter("ttyUSB0", c.levels, {{"idVendor", "10c4"}, {"product", "CP2105 Dual"}, {"serial", "0042"}});
    const std::vector<plat::SerialDevice> devices = plat::ListSerialDevices(tree.Dev(), tree.Sys());
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices[0].description, c.description);
    EXPECT_EQ(devices[0].usb.serial, c.serial);
}

INSTANTIATE_TEST_SUITE_P(SerialDevices, UsbDescriptionDepth,
                         ::testing::Values(DepthCase{"InTheNodeItself", 0, "USB serial adapter (CP2105 Dual)", "0042"},
                                           DepthCase{"OneUp", 1, "USB serial adapter (CP2105 Dual)", "0042"},
                                           DepthCase{"ThreeUp", 3, "USB serial adapter (CP2105 Dual)", "0042"},
                                           DepthCase{"FourUpIsBeyondTheAdapter", 4, "USB serial adapter", ""}),
                         CaseName());

}  // namespace
