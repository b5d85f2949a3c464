#pragma once

#include <windows.h>

#include "../serial_port.h"

namespace plat {

// Writes the line into the DCB the port reported: speed, framing, DTR and
// RTS, no flow control, XON/XOFF limits and characters. Every other field
// keeps the driver's value (fDsrSensitivity, fTXContinueOnXoff, fErrorChar,
// fNull, fAbortOnError, ErrorChar, EofChar, EvtChar). A DCB the port never
// reported is all zeros; it gets its length here.
void SetLineFields(DCB& dcb, const LineConfig& line);

}  // namespace plat
