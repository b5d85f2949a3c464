/*
 * Checks how ports are picked by rule: the glob used by by-id=, ChoosePorts over the fixed set
 * from Present, selector parsing, the rule text, the --list-ports listing and PortWatch. Present
 * builds ports as the system would report them, one link without USB data and three adapters, two
 * of them sharing vendor and product IDs. Device paths start with /nowhere, so they name nothing
 * present on the machine. The watch test creates a link in a PortsFolder and drives PortWatch with
 * explicit times, so no real waiting is done.
 */
#include "ports/port_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "options.h"
#include "ports_folder.h"

namespace {

namespace fs = std::filesystem;

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// The by-id selector's patterns behave as fnmatch's do.
TEST(PortSelection, GlobMatchesAsTheShellDoes) {
    // Bracket classes take ! or ^ to negate and a leading ] as a literal; an unclosed [ and a
    // backslash-escaped * match themselves, and matching is case-sensitive.
    const GlobCase cases[] = {
        {"usb-FTDI_*", "usb-FTDI_FT232R_USB_UART_A1-if00-port0", true},
        {"usb-FTDI_*", "usb-Silicon_Labs_CP2102-if00-port0", false},
        {"*A1*", "usb-FTDI_FT232R_USB_UART_A1-if00-port0", true},
        {"*-if0?-port0", "usb-FTDI_A1-if00-port0", true},
        {"*-if0?-port0", "usb-FTDI_A1-if0-port0", false},
        {"*if0[0-1]*", "usb-x-if01-port0", true},
        {"*if0[!0-1]*", "usb-x-if01-port0", false},
        {"*if0[!0-1]*", "usb-x-if02-port0", true},
        {"*if0[^0]*", "usb-x-if02-port0", true},
        {"[]x]*", "]abc", true},
        {"a[b", "a[b", true},
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**", "anything", true},
        {"usb-FTDI_A1-if00-port0", "usb-FTDI_A1-if00-port0", true},
        {"usb-ftdi_*", "usb-FTDI_A1", false},
    };
    for (const GlobCase& c : cases) {
        EXPECT_EQ(GlobMatches(c.pattern, c.text), c.matches) << c.pattern << " against " << c.text;
    }
}

// A USB adapter as the system shows it.
plat::TakenPort Adapter(std::string name, std::string device, std::string byId, std::string vid, std::string pid,
                        std::string serial) {
    // Fills the USB record with the by-id name, vendor ID, product ID and serial, leaving the two
    // fields between them empty.
    return {std::move(name), std::move(device), {std::move(byId), std::move(vid), std::move(pid), "", "", std::move(serial)}};
}

// The two adapters with a by-id name are named by their by-id path, not their device; the third
// has no by-id name or serial and is named by its device.
std::vector<plat::TakenPort> Present() {
    return {
        {"COM3", "/nowhere/pts/3", {}},
        Adapter("/nowhere/serial/by-id/usb-FTDI_A1-if00-port0", "/nowhere/ttyUSB0", "usb-FTDI_A1-if00-port0", "0403",
                "6001", "A1"),
        Adapter("/nowhere/serial/by-id/usb-FTDI_B2-if00-port0", "/nowhere/ttyUSB1", "usb-FTDI_B2-if00-port0", "0403",
                "6001", "B2"),
        Adapter("/nowhere/ttyACM0", "/nowhere/ttyACM0", "", "2E8A", "000a", ""),
    };
}

// Only the port list is set; everything else keeps the CliOptions defaults.
CliOptions WithPorts(std::vector<std::string> ports) {
    CliOptions options;
    options.ports = std::move(ports);
    return options;
}

struct ChoiceCase {
    const char* name;
    std::vector<std::string> ports;
    std::vector<std::string> chosen;
};

// Named ports first, as given; then what 'all' and the selectors take, the
// union of them, each device once.
TEST(PortSelection, ChoosesTheUnionEachDeviceOnce) {
    const PortsFolder folder;
    // Vendor and product IDs match in any case while serials must match exactly; named ports come
    // first, in the order given, and a device reached both by name and by a selector is listed
    // once.
    const ChoiceCase cases[] = {
        {"All", {"all"},
         {"COM3", "/nowhere/serial/by-id/usb-FTDI_A1-if00-port0", "/nowhere/serial/by-id/usb-FTDI_B2-if00-port0",
          "/nowhere/ttyACM0"}},
        {"UsbIdsAnyCase", {"usb=2e8a:000A"}, {"/nowhere/ttyACM0"}},
        {"UsbIdsOfTwo", {"usb=0403:6001"},
         {"/nowhere/serial/by-id/usb-FTDI_A1-if00-port0", "/nowhere/serial/by-id/usb-FTDI_B2-if00-port0"}},
        {"Serial", {"serial=B2"}, {"/nowhere/serial/by-id/usb-FTDI_B2-if00-port0"}},
        {"SerialIsExact", {"serial=b2"}, {}},
        {"ById", {"by-id=*_A1-*"}, {"/nowhere/serial/by-id/usb-FTDI_A1-if00-port0"}},
        {"OverlappingSelectors", {"serial=A1", "usb=0403:6001"},
         {"/nowhere/serial/by-id/usb-FTDI_A1-if00-port0", "/nowhere/serial/by-id/usb-FTDI_B2-if00-port0"}},
        {"NamedPortsFirst", {"serial=A1", "/dev/ttyS0"}, {"/dev/ttyS0", "/nowhere/serial/by-id/usb-FTDI_A1-if00-port0"}},
        {"NamedDeviceNotTwice", {"/nowhere/ttyACM0", "usb=2e8a:000a"}, {"/nowhere/ttyACM0"}},
        {"NothingMatches", {"usb=1234:5678"}, {}},
    };
    for (const ChoiceCase& c : cases) {
        // Present is rebuilt for each row, so no row can change what the next one sees.
        EXPECT_EQ(ChoosePorts(WithPorts(c.ports), Present()), c.chosen) << c.name;
    }
}

TEST(PortSelection, SelectorsOnlyWithWhatTheSystemSays) {
    // A port with no USB data, so no selector can select it.
    const plat::TakenPort link{"COM3", "/nowhere/pts/3", {}};
    std::string error;
    for (const char* text : {"usb=0000:0000", "serial=", "by-id=*"}) {
        // Some of these texts may be refused, so only a selector that parses is tested against the
        // link.
        const std::optional<PortSelector> selector = ParseSelector(text, error);
        if (selector) {
            EXPECT_FALSE(Selects(*selector, link)) << text << ": a port that is no USB adapter";
        }
    }
    std::string notSelector;
    // Text that is not a selector gives no selector and no error, so the caller treats it as a
    // named port.
    EXPECT_EQ(ParseSelector("/dev/ttyUSB0", notSelector), std::nullopt);
    EXPECT_EQ(ParseSelector("COM3", notSelector), std::nullopt);
    EXPECT_EQ(ParseSelector("name=x", notSelector), std::nullopt) << "not a selector: a device path";
    // Still empty after all three texts: none of them counts as a malformed selector.
    EXPECT_EQ(notSelector, "");
}

TEST(PortSelection, RulesAreNamedAsGiven) {
    // Only ports chosen by rule appear in the text; named ports such as COM3 are left out.
    EXPECT_EQ(RuleText(WithPorts({"all"})), "--port all");
    EXPECT_EQ(RuleText(WithPorts({"COM3", "usb=0403:6001", "serial=A1"})), "--port usb=0403:6001 --port serial=A1");
    EXPECT_TRUE(PicksPortsByRule(WithPorts({"COM3", "by-id=x*"})));
    EXPECT_FALSE(PicksPortsByRule(WithPorts({"COM3", "/dev/ttyUSB0"})));
}

// --list-ports: every COM name marked by whether 'all' takes its device,
// then the ports 'all' takes that no COM name shows.
TEST(PortSelection, ListShowsEverythingAndMarksWhatAllTakes) {
    // COM1 is an on-board port, which 'all' does not take, so it is listed without the mark.
    const std::vector<plat::ComPortInfo> comPorts{{"COM1", "/nowhere/ttyS0", "on-board serial port", {}},
                                                  {"COM3", "/nowhere/pts/3", "linked", {}}};
    const std::vector<ListedPort> listed = PortsToList(comPorts, Present());
    std::vector<std::string> lines;
    for (const ListedPort& port : listed) {
        lines.push_back(port.info.comName + " " + port.info.device + (port.takenByAll ? " all" : ""));
    }
    // COM names come first, then the adapters 'all' takes that no COM name shows, each marked.
    EXPECT_EQ(lines, (std::vector<std::string>{"COM1 /nowhere/ttyS0", "COM3 /nowhere/pts/3 all",
                                               "/nowhere/serial/by-id/usb-FTDI_A1-if00-port0 /nowhere/ttyUSB0 all",
                                               "/nowhere/serial/by-id/usb-FTDI_B2-if00-port0 /nowhere/ttyUSB1 all",
                                               "/nowhere/ttyACM0 /nowhere/ttyACM0 all"}));
    // The adapter's USB data is carried into the listing.
    EXPECT_EQ(listed[2].info.usb.serial, "A1");
}

// A station with 'all' finds a port published after it started, once, and
// no sooner than a second after its last look; with named ports it never looks.
TEST(PortSelection, WatchFindsPortsThatTurnUpOnce) {
    const PortsFolder folder;
    fs::create_directory(folder.Ports());
    const fs::path device = folder.Path() / "pts-9";
    std::ofstream(device).close();
    const CliOptions options = WithPorts({"all"});
    // With 'all' the watch looks for new ports, which a list of named ports alone never does.
    PortWatch watch(options, {});
    EXPECT_TRUE(watch.Watching());
    const auto start = std::chrono::steady_clock::now();
    fs::create_symlink(device, folder.Ports() / "COM9");
    // The first look is within a second of the watch's start, so nothing new is reported yet.
    EXPECT_TRUE(watch.Arrived(start).empty()) << "looked again within the second";
    // Two seconds on, the link made after the start is reported.
    const std::vector<std::string> arrived = watch.Arrived(start + std::chrono::seconds(2));
    EXPECT_NE(std::find(arrived.begin(), arrived.end(), "COM9"), arrived.end());
    // The same link is not reported twice.
    const std::vector<std::string> again = watch.Arrived(start + std::chrono::seconds(4));
    EXPECT_EQ(std::find(again.begin(), again.end(), "COM9"), again.end()) << "served already";

    const CliOptions named = WithPorts({"COM9"});
    PortWatch fixed(named, {"COM9"});
    // Named ports only: there is nothing to watch, whatever time is given.
    EXPECT_FALSE(fixed.Watching());
    EXPECT_TRUE(fixed.Arrived(start + std::chrono::seconds(10)).empty());
}

}  // namespace
