#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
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

TEST_F(CommOpenTest, StepsAndLineOfAnOpen) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    EXPECT_EQ(port_.Calls(), (std::vector<std::string>{"Open " + device_.SlavePath(), "Configure", "Purge"}));
    EXPECT_EQ(g_hComm, port_.Handle());
    EXPECT_EQ(LastOpenError().kind, plat::PortErrorKind::kNone);

    // DTR and RTS cannot be seen on a pseudo-terminal: the request shows them.
    const plat::LineConfig line = port_.LineConfigured().value();
    EXPECT_EQ(line.baud, 115200U);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, plat::Parity::kNone);
    EXPECT_EQ(line.stopBits, plat::StopBits::kOne);
    EXPECT_TRUE(line.raiseDtr);
    EXPECT_TRUE(line.raiseRts);
}

// A COM number goes down as a number, never as a path to be parsed again.
TEST_F(CommOpenTest, ComNumberGoesDownAsANumber) {
    const ScopedEnv links("PELMORA_PORTS", dir_.Path().string());
    std::filesystem::create_symlink(device_.SlavePath(), dir_.Path() / "COM7");
    ASSERT_EQ(OpenPort(7, 115200), 0);
    EXPECT_EQ(port_.Calls().front(), "Open COM7");
    ClosePort();
    ASSERT_EQ(OpenPortByName("\\\\.\\COM7", 115200), 0);
    EXPECT_EQ(port_.Calls().back(), "Purge");
    EXPECT_EQ(port_.Calls()[4], "Open COM7");
    ExpectLineCarriesData();
    ClosePort();
    ExpectEverythingClosed();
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

TEST_F(CommOpenTest, UnsupportedSpeedFailsWithItsCauseAndClosesThePort) {
    EXPECT_EQ(OpenPortByName(device_.SlavePath().c_str(), 0), ERR_TX);
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    EXPECT_EQ(port_.Calls().back(), "Close");
    EXPECT_EQ(LastOpenError().kind, plat::PortErrorKind::kOther);
    EXPECT_EQ(LastOpenError().osCode, EINVAL);
    EXPECT_EQ(LastOpenError().device, device_.SlavePath());
    EXPECT_FALSE(LastOpenError().text.empty());
    ExpectEverythingClosed();
}

// A driver that refuses the line: the port is closed again and the cause kept.
TEST_F(CommOpenTest, RefusedLineClosesThePortAndKeepsTheCause) {
    port_.RefuseConfigure(plat::PortError{plat::PortErrorKind::kOther, EIO, device_.SlavePath(), "I/O error", ""});
    EXPECT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), ERR_TX);
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    EXPECT_EQ(port_.Calls(), (std::vector<std::string>{"Open " + device_.SlavePath(), "Configure", "Close"}));
    EXPECT_EQ(LastOpenError().osCode, EIO);
    ExpectEverythingClosed();

    // The next open that works clears the cause.
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    EXPECT_EQ(LastOpenError().kind, plat::PortErrorKind::kNone);
    ExpectLineCarriesData();
}

struct MissingPortCase {
    const char* name;
    std::function<std::uint8_t(const TempDir&)> open;
    plat::PortErrorKind kind;
    int osCode;
};

class MissingPorts : public CommOpenTest, public ::testing::WithParamInterface<MissingPortCase> {};

TEST_P(MissingPorts, FailToOpenAndLeaveNothingOpen) {
    const ScopedEnv noLinks("PELMORA_PORTS", dir_.Path().string());
    EXPECT_EQ(GetParam().open(dir_), ERR_TX);
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    EXPECT_EQ(LastOpenError().kind, GetParam().kind);
    EXPECT_EQ(LastOpenError().osCode, GetParam().osCode);
    EXPECT_FALSE(LastOpenError().device.empty());
    EXPECT_FALSE(LastOpenError().text.empty());
    ExpectEverythingClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Link, MissingPorts,
    ::testing::Values(MissingPortCase{"ComNumberWithoutDevice", [](const TempDir&) { return OpenPort(250, 115200); },
                                      plat::PortErrorKind::kNoSuchDevice, ENOENT},
                      MissingPortCase{
                          "MissingPath",
                          [](const TempDir& dir) { return OpenPortByName((dir.Path() / "ttyNone").c_str(), 115200); },
                          plat::PortErrorKind::kNoSuchDevice, ENOENT},
                      MissingPortCase{"PlainFile",
                                      [](const TempDir& dir) {
                                          const auto file = dir.WriteFile("notatty", Bytes{1, 2, 3});
                                          return OpenPortByName(file.c_str(), 115200);
                                      },
                                      plat::PortErrorKind::kNotSerialPort, ENOTTY}),
    CaseName());

TEST_F(CommOpenTest, PortHeldByUsIsBusyForASecondOpener) {
    ASSERT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), 0);
    const std::unique_ptr<plat::SerialPort> second = plat::MakeSystemSerialPort();
    const plat::PortName name{std::nullopt, device_.SlavePath()};
    plat::PortError error;
    EXPECT_FALSE(second->Open(name, error));
    EXPECT_EQ(error.kind, plat::PortErrorKind::kInUse);
    EXPECT_EQ(error.device, device_.SlavePath());
    EXPECT_EQ(OpenFdsTo(device_.SlavePath()), 1U);

    ClosePort();
    EXPECT_TRUE(second->Open(name, error)) << "the port is free again once closed";
    second->Close();
    ExpectEverythingClosed();
}

// A second opener of the engine itself learns that the port is busy.
TEST_F(CommOpenTest, BusyPortIsTheCauseOfAFailedOpen) {
    const std::unique_ptr<plat::SerialPort> holder = plat::MakeSystemSerialPort();
    plat::PortError error;
    ASSERT_TRUE(holder->Open(plat::PortName{std::nullopt, device_.SlavePath()}, error));
    EXPECT_EQ(OpenPortByName(device_.SlavePath().c_str(), 115200), ERR_TX);
    EXPECT_EQ(LastOpenError().kind, plat::PortErrorKind::kInUse);
    EXPECT_EQ(LastOpenError().device, device_.SlavePath());
    holder->Close();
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
