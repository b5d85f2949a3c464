#pragma once

#include <windows.h>

#include "../serial_port.h"

namespace plat {

// The DCB a port reported travels in PortState::native, so that writing the
// state back changes only the fields the link sets and keeps the driver's
// own (fDsrSensitivity, fTXContinueOnXoff, fErrorChar, fNull, fAbortOnError,
// ErrorChar, EofChar, EvtChar).
void StoreDcb(const DCB& dcb, PortState& state);
DCB DcbForState(const PortState& state);

}  // namespace plat
