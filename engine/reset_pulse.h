#pragma once

#include <cstdint>

#include "platform/port_error.h"
#include "platform/serial_port.h"

// Boards whose reset is wired to DTR or RTS restart into their loader when
// that line goes low for a moment: low this long, then high again...
inline constexpr std::uint32_t kResetLowMs = 100;
// ...and this long for the loader to start before the first wake-up byte.
inline constexpr std::uint32_t kResetSettleMs = 50;

// Pulses `line` of the open `port` low, on the engine's clock. False, with
// the cause, when the port has no such line: a pulse that cannot happen is
// reported, never pretended.
bool PulseReset(plat::SerialPort& port, plat::ModemLine line, plat::PortError& error);
