#pragma once

#include <gtest/gtest.h>
#include <windows.h>

// The fields every open of the link sets in a port's DCB: the speed, 8N1,
// DTR and RTS raised, no flow control.
inline void ExpectLinkFields(const DCB& dcb, DWORD baud) {
    EXPECT_EQ(dcb.BaudRate, baud);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1U);
    EXPECT_EQ(dcb.fParity, 0U);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0U);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0U);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fOutX, 0U);
    EXPECT_EQ(dcb.fInX, 0U);
}
