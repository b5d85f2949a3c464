// The Win32 serial layer on a real COM port: the program's end is COM5, and
// the test plays the device on COM6 (see com_pair.h).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

#include "com_pair.h"
#include "hex_bytes.h"
#include "job_flags.h"
#include "link_dcb_fields.h"
#include "platform/com_names.h"
#include "platform/serial_port.h"
#include "pty_device.h"
#include "recording_owner.h"
#include "result_codes.h"
#include "serial_link.h"

namespace {

constexpr int kAbsentCom = 17;

HANDLE HostHandle() { return reinterpret_cast<HANDLE>(g_hComm); }

class ComLinkTest : public ::testing::Test {
protected:
    void SetUp() override { g_bStop.store(false); }

    void TearDown() override {
        device_.Join();
        ClosePort();
        g_bStop.store(false);
    }

    // Lets bytes the device wrote reach the program's input queue.
    static void WaitQueued(DWORD count) {
        const DWORD start = ::GetTickCount();
        for (;;) {
            DWORD errors = 0;
            COMSTAT status{};
            ::ClearCommError(HostHandle(), &errors, &status);
            if (status.cbInQue >= count || ::GetTickCount() - start >= 5000) {
                return;
            }
            ::Sleep(1);
        }
    }

    PtyDevice device_;
    RecordingOwner owner_;
};

TEST(ComNames, LinkedPortsResolveToTheirDevicePath) {
    const auto host = plat::ResolveComPort(kHostCom);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->comName, "COM5");
    EXPECT_EQ(host->device, "\\\\.\\COM5");
    EXPECT_FALSE(plat::ResolveComPort(kAbsentCom).has_value());
    EXPECT_FALSE(plat::ResolveComPort(0).has_value());
}

TEST(ComNames, ListHoldsThePresentPortsInOrder) {
    const std::vector<plat::ComPortInfo> ports = plat::ListComPorts();
    std::vector<std::string> names;
    for (const auto& port : ports) {
        names.push_back(port.comName);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "COM5"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "COM6"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "COM17"), names.end());
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
        return plat::ParseComName(a.comName) < plat::ParseComName(b.comName);
    }));
}

struct NamedOpen {
    const char* name;
    bool opens;
};

class OpenByName : public ComLinkTest, public ::testing::WithParamInterface<NamedOpen> {};

TEST_P(OpenByName, OpensWhatExistsAndLeavesNoHandleOtherwise) {
    const std::uint8_t r = OpenPortByName(GetParam().name, 115200);
    if (GetParam().opens) {
        EXPECT_EQ(r, 0);
        EXPECT_NE(g_hComm, plat::kInvalidPort);
    } else {
        EXPECT_EQ(r, ERR_TX);
        EXPECT_EQ(g_hComm, plat::kInvalidPort);
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, OpenByName,
                         ::testing::Values(NamedOpen{"\\\\.\\COM5", true}, NamedOpen{"COM5", true},
                                           NamedOpen{"com5", true}, NamedOpen{"\\\\.\\COM17", false},
                                           NamedOpen{"COM17", false}, NamedOpen{"C:\\no-such-port", false}));

TEST_F(ComLinkTest, MissingPortNumberFailsAndClosingTwiceIsHarmless) {
    EXPECT_EQ(OpenPort(kAbsentCom, 115200), ERR_TX);
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
    ClosePort();
    EXPECT_EQ(g_hComm, plat::kInvalidPort);
}

class OpenAtSpeed : public ComLinkTest, public ::testing::WithParamInterface<DWORD> {};

// What the port itself reports after opening: the line setup and time-outs.
TEST_P(OpenAtSpeed, PortReportsTheLineSetupAndTimeouts) {
    ASSERT_EQ(OpenPort(kHostCom, GetParam()), 0);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(HostHandle(), &dcb));
    ExpectLinkFields(dcb, GetParam());

    // A read returns at once with what is waiting, or with the first byte to
    // arrive within 10 ms; a write may take 10 ms per byte plus 5 s.
    COMMTIMEOUTS t{};
    ASSERT_TRUE(::GetCommTimeouts(HostHandle(), &t));
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 10U);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 10U);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 5000U);
}

INSTANTIATE_TEST_SUITE_P(Win32, OpenAtSpeed, ::testing::Values(9600, 115200, 230400));

TEST_F(ComLinkTest, MissingPortIsNoSuchDevice) {
    EXPECT_EQ(OpenPort(kAbsentCom, 115200), ERR_TX);
    EXPECT_EQ(LastOpenError().kind, plat::PortErrorKind::kNoSuchDevice);
    EXPECT_EQ(LastOpenError().device, "\\\\.\\COM17");
}

// A reply that comes while the link waits for input is taken whole, the
// byte that woke the wait included.
TEST_F(ComLinkTest, ReplyArrivingDuringTheWaitIsTakenWhole) {
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    device_.Run([](PtyDevice& d) {
        ::Sleep(30);
        d.Write(Hex("02 00 00 00 01 45 2B 50"));
    });
    std::array<std::uint8_t, 8> buf{};
    EXPECT_EQ(CommRead(&owner_, buf, 5000), ERR_OK);
    EXPECT_EQ(ToHex(buf), "02 00 00 00 01 45 2B 50");
}

TEST_F(ComLinkTest, WrittenBytesReachTheDeviceAsTheyAre) {
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    EXPECT_EQ(CommWrite(Hex("5A")), ERR_OK);
    EXPECT_EQ(CommWrite(Hex("02 B2 00 00 00 11 0D")), ERR_OK);
    EXPECT_EQ(CommWrite({}), ERR_NOTHING_TO_WRITE);
    EXPECT_EQ(ToHex(device_.Read(8)), "5A 02 B2 00 00 00 11 0D");
    ClosePort();
    EXPECT_EQ(ToHex(device_.Leftover()), "");
}

TEST_F(ComLinkTest, ReadTakesAReplyThatIsWaiting) {
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    device_.Write(Hex("02 00 00 00 01 45 2B 50"));
    WaitQueued(8);
    std::array<std::uint8_t, 8> buf{};
    EXPECT_EQ(CommRead(&owner_, buf, 1000), ERR_OK);
    EXPECT_EQ(ToHex(buf), "02 00 00 00 01 45 2B 50");
}

TEST_F(ComLinkTest, ReadGathersAReplyThatArrivesInParts) {
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    device_.Run([](PtyDevice& d) {
        d.Write(Hex("02 00 00"));
        ::Sleep(60);
        d.Write(Hex("00 01 4C BA 79"));
    });
    std::array<std::uint8_t, 8> buf{};
    EXPECT_EQ(CommRead(&owner_, buf, 5000), ERR_OK);
    EXPECT_EQ(ToHex(buf), "02 00 00 00 01 4C BA 79");
}

TEST_F(ComLinkTest, ReadOfAShortReplyTimesOutKeepingWhatArrived) {
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    device_.Write(Hex("01 02 03 04 05"));
    std::array<std::uint8_t, 8> buf{};
    EXPECT_EQ(CommRead(&owner_, buf, 300), ERR_RX_TIMEOUT);
    EXPECT_EQ(ToHex(std::span(buf).first(5)), "01 02 03 04 05");
    EXPECT_TRUE(owner_.Boxes().empty());
}

TEST_F(ComLinkTest, ReadOfSilenceTimesOut) {
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    std::array<std::uint8_t, 2> buf{};
    EXPECT_EQ(CommRead(&owner_, buf, 200), ERR_RX_TIMEOUT);
    EXPECT_TRUE(owner_.Boxes().empty());
}

TEST_F(ComLinkTest, StopWinsOverAReplyThatIsWaiting) {
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    device_.Write(Hex("45 4C"));
    WaitQueued(2);
    RequestStop();
    std::array<std::uint8_t, 2> buf{};
    EXPECT_EQ(CommRead(&owner_, buf, 1000), ERR_STOPPED);
}

// A device that takes nothing: the pseudo-terminals and the relay between
// COM5 and COM6 fill, and the write of the rest of a 1 MiB frame would wait
// for its time-out of 10 ms a byte plus 5 s, nearly three hours. Stop,
// pressed on another thread as the window does, ends it as a failed write.
TEST_F(ComLinkTest, StopEndsAWriteTheDeviceDoesNotTake) {
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    const Bytes frame(1024 * 1024, 0xA5);
    std::atomic<bool> done{false};
    std::uint8_t r = ERR_OK;
    std::thread worker([&] {
        r = CommWrite(frame);
        done.store(true);
    });
    ::Sleep(300);
    const bool blocked = !done.load();
    const DWORD pressed = ::GetTickCount();
    RequestStop();
    worker.join();
    const DWORD took = ::GetTickCount() - pressed;
    ASSERT_TRUE(blocked) << "the device took the whole frame: the write never waited";
    EXPECT_EQ(r, ERR_TX);
    // Far inside the write's own time-out; the figure itself is the latency benchmark's.
    EXPECT_LT(took, 1000U);
    std::printf("Stop to the end of a blocked write: %lu ms\n", static_cast<unsigned long>(took));

    ClosePort();
    const Bytes got = device_.Leftover();
    EXPECT_GT(got.size(), 0U);
    EXPECT_LT(got.size(), frame.size());
    EXPECT_EQ(std::count(got.begin(), got.end(), 0xA5), static_cast<std::ptrdiff_t>(got.size()));
}

TEST_F(ComLinkTest, OpeningDiscardsWhatTheDeviceSentBefore) {
    device_.Write(Hex("45 4C 45 4C"));
    ::Sleep(50);
    ASSERT_EQ(OpenPort(kHostCom, 115200), 0);
    std::array<std::uint8_t, 2> buf{};
    EXPECT_EQ(CommRead(&owner_, buf, 200), ERR_RX_TIMEOUT);
}

}  // namespace
