#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/serial_port.h"

// Port and line speed of the next download. The Comm page (or the command
// line) writes them; the handshake reads them when it opens the port.
extern std::int32_t g_nPort;  // COM number, 1 to 20 in the GUI
extern std::int32_t g_nBaud;  // bits per second

// A device path that overrides g_nPort when not empty, for front ends that
// name a device directly (the command line's --port /dev/ttyUSB0).
extern std::string g_strPortPath;

// The modem line pulsed low after the port opens and before the handshake,
// for boards whose reset is wired to it; none by default, so the line is
// set up as always.
extern std::optional<plat::ModemLine> g_resetLine;
