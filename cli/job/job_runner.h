#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "job/cli_owner.h"

// Which port a job uses and how long it may wait for its device.
struct JobTarget {
    int comNumber = 1;
    std::string devicePath;  // overrides comNumber when not empty
    std::uint32_t baud = 115200;
    std::optional<std::uint32_t> waitSeconds;
    bool announcePort = true;  // say on standard error what the COM name opens
};

// The target's port as the user named it: "COM7" or the path.
std::string PortName(const JobTarget& target);

// The device the target opens now, empty when nothing is there.
std::string DeviceOf(const JobTarget& target);

// One download job: handshake, transfer, port closed. With a wait, the port
// may appear late, and the whole handshake is repeated until the device
// answers or the time is up. False when another job was running.
bool RunJob(const JobTarget& target, CliOwner& owner);
