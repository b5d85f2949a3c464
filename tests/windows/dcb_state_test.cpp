#include "platform/win32/dcb_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

DCB Reported(void (*adjust)(DCB&)) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.fBinary = 1;
    adjust(dcb);
    return dcb;
}

struct DcbCase {
    const char* name;
    void (*adjust)(DCB&);
};

const DcbCase kReportedStates[] = {
    {"Plain", [](DCB&) {}},
    {"EveryFlagAndCharacter",
     [](DCB& d) {
         d.fParity = 1;
         d.fOutxCtsFlow = 1;
         d.fOutxDsrFlow = 1;
         d.fDtrControl = DTR_CONTROL_HANDSHAKE;
         d.fDsrSensitivity = 1;
         d.fTXContinueOnXoff = 1;
         d.fOutX = 1;
         d.fInX = 1;
         d.fErrorChar = 1;
         d.fNull = 1;
         d.fRtsControl = RTS_CONTROL_TOGGLE;
         d.fAbortOnError = 1;
         d.XonLim = 2048;
         d.XoffLim = 512;
         d.ByteSize = 7;
         d.Parity = MARKPARITY;
         d.StopBits = TWOSTOPBITS;
         d.XonChar = 0x11;
         d.XoffChar = 0x13;
         d.ErrorChar = '?';
         d.EofChar = 0x1A;
         d.EvtChar = '\n';
     }},
    {"HighCharactersAndTopSpeed",
     [](DCB& d) {
         d.BaudRate = 2000000;
         d.XonChar = static_cast<char>(0xF1);
         d.XoffChar = static_cast<char>(0xF3);
         d.ErrorChar = static_cast<char>(0xFF);
         d.fRtsControl = RTS_CONTROL_HANDSHAKE;
     }},
};

class DcbRoundTrip : public ::testing::TestWithParam<DcbCase> {};

// Read and written back unchanged, the port's DCB must come back bit for bit:
// any field lost or narrowed on the way would change the driver's settings.
TEST_P(DcbRoundTrip, StateWrittenBackUnchangedIsTheReportedDcb) {
    const DCB reported = Reported(GetParam().adjust);
    plat::PortState state;
    plat::StoreDcb(reported, state);
    const DCB written = plat::DcbForState(state);
    EXPECT_EQ(std::memcmp(&written, &reported, sizeof(DCB)), 0);
}

INSTANTIATE_TEST_SUITE_P(Win32, DcbRoundTrip, ::testing::ValuesIn(kReportedStates),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DcbState, StateNeverReportedStillGivesAValidDcbLength) {
    plat::PortState state;
    state.baudRate = 115200;
    const DCB dcb = plat::DcbForState(state);
    EXPECT_EQ(dcb.DCBlength, 28U);
    EXPECT_EQ(dcb.BaudRate, 115200U);
    EXPECT_EQ(dcb.fAbortOnError, 0U);
    EXPECT_EQ(dcb.EofChar, 0);
}

}  // namespace
