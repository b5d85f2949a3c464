#pragma once

#include <cstdint>
#include <optional>

#include "job/cli_owner.h"
#include "platform/port_target.h"
#include "platform/serial_port.h"

// Which port a job uses and how long it may wait for its device.
struct JobTarget {
    plat::PortTarget port;
    std::uint32_t baud = 115200;
    std::optional<std::uint32_t> waitMs;
    bool announcePort = true;  // say on standard error what the COM name opens
    std::optional<plat::ModemLine> resetLine;
};

// One download job, run by the engine: handshake, transfer, port closed.
// With a wait, the port may appear late, and the whole handshake is repeated
// until the device answers or the time is up. A stop that came first ends it
// before the device sees a byte. False when another job was running.
bool RunJob(const JobTarget& target, CliOwner& owner);
