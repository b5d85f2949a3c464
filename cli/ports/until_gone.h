#pragma once

#include <cstdint>
#include <string>

// Watches `port` (a COM name or a device path) until the board on it has
// gone: the port disappears, or the board leaves the handshake unanswered
// for `settleMs` (after a download a device's loader hands over to the
// application and stops answering), counting the `silentMs` it has been
// silent already since its download ended. 0 once gone; the stop status
// when stopped first. The station runs it as a process of its own per port.
int WatchUntilGone(const std::string& port, std::uint32_t baud, std::uint32_t settleMs, std::uint32_t silentMs);
