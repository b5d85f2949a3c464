#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine_test.h"
#include "line_speed.h"
#include "open_fds.h"
#include "recording_serial_port.h"
#include "result_codes.h"
#include "scoped_env.h"
#include "serial_link.h"

namespace {

class CommOpenTest : public EngineTest {
protected:
    // A byte each way, to show the opened port really carries data.
    void ExpectLineCarriesData() {
        ASSERT_EQ(CommWrite(Bytes{0x5A}), ERR_OK);
        EXPECT_EQ(ToHex(device_.Read(1)), "5A");
        device_.Write(Bytes{0xA5});
        std::uint8_t in[1] = {0};
        EXPECT_EQ(CommRead(&owner_, in, 5000), ERR_OK);
        EXPECT_EQ(in[0], 0xA5);
    }

    RecordingSerialPort port_;
    ScopedSerialPort usePort_{port_};
};

TEST_F(CommOpenTest, StepsAndSettingsOfAnOpen) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    EXPECT_EQ(port_.Calls(),
              (std::vector<std::string>{"Create " + device_.SlavePath(), "SetupQueues 8192 8192", "Purge",
                                        "GetTimeouts", "SetTimeouts", "GetState", "SetState", "GetState", "Purge"}));

    const plat::PortTimeouts t = port_.TimeoutsSet().value();
    EXPECT_EQ(t.readInterval, plat::kReadReturnAtOnce);
    EXPECT_EQ(t.readTotalMultiplier, 0U);
    EXPECT_EQ(t.readTotalConstant, 0U);
    EXPECT_EQ(t.writeTotalMultiplier, 10U);
    EXPECT_EQ(t.writeTotalConstant, 5000U);

    const plat::PortState s = port_.StateSet().value();
    EXPECT_EQ(s.baudRate, 115200U);
    EXPECT_EQ(s.byteSize, 8);
    EXPECT_EQ(s.parity, NOPARITY);
    EXPECT_EQ(s.stopBits, ONESTOPBIT);
    EXPECT_EQ(s.xonLim, 100);
    EXPECT_EQ(s.xoffLim, 100);
    EXPECT_EQ(s.xonChar, 0x11);
    EXPECT_EQ(s.xoffChar, 0x13);
    EXPECT_TRUE(s.fBinary);
    EXPECT_FALSE(s.fParity);
    EXPECT_FALSE(s.fOutxCtsFlow);
    EXPECT_FALSE(s.fOutxDsrFlow);
    EXPECT_EQ(s.fDtrControl, plat::kDtrControlEnable);
    EXPECT_EQ(s.fRtsControl, plat::kRtsControlEnable);
    EXPECT_FALSE(s.fOutX);
    EXPECT_FALSE(s.fInX);
}

// What the terminal really holds after the open: 8N1, raw, no flow control.
TEST_F(CommOpenTest, TerminalIsRaw8N1WithoutFlowControl) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(static_cast<int>(g_hComm), &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0U);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(tio.c_oflag & OPOST, 0U);
}

// Every byte value crosses unchanged both ways, XON/XOFF, CR, LF and ^C included.
TEST_F(CommOpenTest, EveryByteValueCrossesUnchanged) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_EQ(CommWrite(all), ERR_OK);
    EXPECT_EQ(device_.Read(all.size()), all);

    device_.Write(all);
    Bytes in(all.size());
    ASSERT_EQ(CommRead(&owner_, in, 5000), ERR_OK);
    EXPECT_EQ(in, all);
}

class CommSpeeds : public CommOpenTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(CommSpeeds, OpenAtTheChosenSpeed) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), GetParam()), 0);
    const LineSpeed speed = ReadLineSpeed(static_cast<int>(g_hComm));
    EXPECT_EQ(speed.output, GetParam());
    EXPECT_EQ(speed.input, GetParam());
    ExpectLineCarriesData();
    ClosePort();
    ExpectEverythingClosed();
}

// The speeds of the Comm page; 14400 and 28800 have no B constant.
INSTANTIATE_TEST_SUITE_P(Link, CommSpeeds,
                         ::testing::Values(9600U, 14400U, 19200U, 28800U, 38400U, 57600U, 115200U, 230400U));

TEST_F(CommOpenTest, UnsupportedSpeedFailsAfterFiveAttemptsAndClosesThePort) {
    EXPECT_EQ(OpenPortByName(device_.SlavePath().c_str(), 0), ERR_TX);
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    const std::vector<std::string> calls = port_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetState"), 5);
    EXPECT_EQ(calls.back(), "Close");
    ExpectEverythingClosed();
}

struct ScriptedOpenCase {
    const char* name;
    int setupQueuesFailures;
    int getStateFailures;
    bool opens;
};

class ScriptedOpenFailures : public CommOpenTest, public ::testing::WithParamInterface<ScriptedOpenCase> {};

// Steps a pseudo-terminal never refuses, refused by the recording port.
TEST_P(ScriptedOpenFailures, RetriedFiveTimes) {
    const ScriptedOpenCase& c = GetParam();
    port_.FailSetupQueues(c.setupQueuesFailures);
    port_.FailGetState(c.getStateFailures);
    EXPECT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), c.opens ? 0 : ERR_TX);
    if (c.opens) {
        ExpectLineCarriesData();
    } else {
        EXPECT_EQ(g_hComm, plat::kInvalidPort);
        EXPECT_EQ(port_.Calls().back(), "Close");
    }
    ClosePort();
    ExpectEverythingClosed();
}

INSTANTIATE_TEST_SUITE_P(Link, ScriptedOpenFailures,
                         ::testing::Values(ScriptedOpenCase{"QueuesRefusedFourTimes", 4, 0, true},
                                           ScriptedOpenCase{"QueuesRefusedFiveTimes", 5, 0, false},
                                           // The settings are then set without the port's own.
                                           ScriptedOpenCase{"StateUnreadableFiveTimes", 0, 5, true}),
                         CaseName());

struct MissingPortCase {
    const char* name;
    std::function<std::uint8_t(const TempDir&)> open;
};

class MissingPorts : public CommOpenTest, public ::testing::WithParamInterface<MissingPortCase> {};

TEST_P(MissingPorts, FailToOpenAndLeaveNothingOpen) {
    const ScopedEnv noLinks("PELMORA_PORTS", dir_.Path().string());
    EXPECT_EQ(GetParam().open(dir_), ERR_TX);
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    ExpectEverythingClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Link, MissingPorts,
    ::testing::Values(MissingPortCase{"ComNumberWithoutDevice", [](const TempDir&) { return OpenPort(250, 115200); }},
                      MissingPortCase{
                          "MissingPath",
                          [](const TempDir& dir) { return OpenPortByName((dir.Path() / "ttyNone").c_str(), 115200); }},
                      MissingPortCase{"PlainFile",
                                      [](const TempDir& dir) {
                                          const auto file = dir.WriteFile("notatty", Bytes{1, 2, 3});
                                          return OpenPortByName(file.c_str(), 115200);
                                      }}),
    CaseName());

TEST_F(CommOpenTest, PortHeldByUsIsBusyForASecondOpener) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    plat::SerialPort& system = plat::SystemSerialPort();
    EXPECT_EQ(system.Create(device_.SlavePath().c_str()), plat::kInvalidPort);
    EXPECT_EQ(OpenFdsTo(device_.SlavePath()), 1U);

    ClosePort();
    const plat::PortHandle again = system.Create(device_.SlavePath().c_str());
    EXPECT_NE(again, plat::kInvalidPort) << "the port is free again once closed";
    system.Close(again);
    ExpectEverythingClosed();
}

// Exclusive while open, and only then: the mark stays on a pseudo-terminal
// after the close, and a user without privileges could not open it again.
TEST_F(CommOpenTest, PortIsExclusiveOnlyWhileOpen) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(static_cast<int>(g_hComm), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
    ClosePort();

    const int fd = ::open(device_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the port stays exclusive after it was closed";
    ::close(fd);
    ExpectEverythingClosed();
}

TEST_F(CommOpenTest, CloseWithNothingOpenDoesNothing) {
    ClosePort();
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    EXPECT_TRUE(port_.Calls().empty());
    ExpectEverythingClosed();
}

TEST_F(CommOpenTest, FinishClosesTheOpenPort) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    FinishPort();
    EXPECT_EQ(port_.Calls().back(), "Close");
    ExpectEverythingClosed();
}

}  // namespace
