#include "dcb_state.h"

#include <cstring>

namespace plat {

static_assert(sizeof(DCB) == 28, "the DCB of 32-bit Windows is 28 bytes");
static_assert(sizeof(DCB) <= sizeof(PortState::native), "a DCB must fit in PortState::native");

void StoreDcb(const DCB& dcb, PortState& state) {
    std::memcpy(state.native, &dcb, sizeof dcb);
    state.baudRate = dcb.BaudRate;
    state.byteSize = dcb.ByteSize;
    state.parity = dcb.Parity;
    state.stopBits = dcb.StopBits;
    state.xonLim = dcb.XonLim;
    state.xoffLim = dcb.XoffLim;
    state.xonChar = dcb.XonChar;
    state.xoffChar = dcb.XoffChar;
    state.fBinary = dcb.fBinary != 0;
    state.fParity = dcb.fParity != 0;
    state.fOutxCtsFlow = dcb.fOutxCtsFlow != 0;
    state.fOutxDsrFlow = dcb.fOutxDsrFlow != 0;
    state.fDtrControl = static_cast<std::uint8_t>(dcb.fDtrControl);
    state.fRtsControl = static_cast<std::uint8_t>(dcb.fRtsControl);
    state.fOutX = dcb.fOutX != 0;
    state.fInX = dcb.fInX != 0;
}

DCB DcbForState(const PortState& state) {
    DCB dcb;
    std::memcpy(&dcb, state.native, sizeof dcb);
    // native is all zeros when the port never reported its state.
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = state.baudRate;
    dcb.ByteSize = state.byteSize;
    dcb.Parity = state.parity;
    dcb.StopBits = state.stopBits;
    dcb.XonLim = state.xonLim;
    dcb.XoffLim = state.xoffLim;
    dcb.XonChar = state.xonChar;
    dcb.XoffChar = state.xoffChar;
    dcb.fBinary = state.fBinary ? 1 : 0;
    dcb.fParity = state.fParity ? 1 : 0;
    dcb.fOutxCtsFlow = state.fOutxCtsFlow ? 1 : 0;
    dcb.fOutxDsrFlow = state.fOutxDsrFlow ? 1 : 0;
    dcb.fDtrControl = state.fDtrControl & 0x3U;
    dcb.fRtsControl = state.fRtsControl & 0x3U;
    dcb.fOutX = state.fOutX ? 1 : 0;
    dcb.fInX = state.fInX ? 1 : 0;
    return dcb;
}

}  // namespace plat
