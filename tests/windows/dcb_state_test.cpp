#include "platform/win32/dcb_state.h"

#include <gtest/gtest.h>

#include <string>

#include "link_dcb_fields.h"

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
         d.ErrorChar = '?';
         d.EofChar = 0x1A;
         d.EvtChar = '\n';
     }},
    {"HighCharacters",
     [](DCB& d) {
         d.ErrorChar = static_cast<char>(0xFF);
         d.EofChar = static_cast<char>(0xF1);
         d.EvtChar = static_cast<char>(0xF3);
     }},
};

class LineFields : public ::testing::TestWithParam<DcbCase> {};

// The link's fields are set whatever the port reported; the driver's own
// fields keep their values.
TEST_P(LineFields, SetTheLineAndKeepTheDriversOwn) {
    const DCB reported = Reported(GetParam().adjust);
    DCB dcb = reported;
    plat::LineConfig line;
    line.baud = 57600;
    plat::SetLineFields(dcb, line);

    EXPECT_EQ(dcb.DCBlength, 28U);
    ExpectLinkFields(dcb, 57600);
    EXPECT_EQ(dcb.XonLim, 100);
    EXPECT_EQ(dcb.XoffLim, 100);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);

    EXPECT_EQ(dcb.fDsrSensitivity, reported.fDsrSensitivity);
    EXPECT_EQ(dcb.fTXContinueOnXoff, reported.fTXContinueOnXoff);
    EXPECT_EQ(dcb.fErrorChar, reported.fErrorChar);
    EXPECT_EQ(dcb.fNull, reported.fNull);
    EXPECT_EQ(dcb.fAbortOnError, reported.fAbortOnError);
    EXPECT_EQ(dcb.ErrorChar, reported.ErrorChar);
    EXPECT_EQ(dcb.EofChar, reported.EofChar);
    EXPECT_EQ(dcb.EvtChar, reported.EvtChar);
}

INSTANTIATE_TEST_SUITE_P(Win32, LineFields, ::testing::ValuesIn(kReportedStates),
                         [](const auto& param) { return std::string(param.param.name); });

// A port whose state could not be read leaves a zeroed DCB, which still
// becomes a valid one.
TEST(DcbState, StateNeverReportedStillGivesAValidDcb) {
    DCB dcb{};
    plat::LineConfig line;
    line.baud = 115200;
    plat::SetLineFields(dcb, line);
    EXPECT_EQ(dcb.DCBlength, 28U);
    ExpectLinkFields(dcb, 115200);
    EXPECT_EQ(dcb.fAbortOnError, 0U);
    EXPECT_EQ(dcb.EofChar, 0);
}

}  // namespace
