#include "dcb_state.h"

namespace plat {

static_assert(sizeof(DCB) == 28, "the DCB of 32-bit Windows is 28 bytes");

void SetLineFields(DCB& dcb, const LineConfig& line) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = line.baud;
    dcb.ByteSize = line.dataBits;
    dcb.Parity = line.parity == Parity::kOdd ? ODDPARITY : line.parity == Parity::kEven ? EVENPARITY : NOPARITY;
    dcb.StopBits = line.stopBits == StopBits::kTwo ? TWOSTOPBITS : ONESTOPBIT;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.fBinary = 1;
    dcb.fParity = line.parity != Parity::kNone ? 1 : 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = line.raiseDtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = line.raiseRts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fOutX = 0;
    dcb.fInX = 0;
}

}  // namespace plat
