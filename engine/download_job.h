#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "download_owner.h"
#include "platform/port_target.h"
#include "platform/serial_port.h"

// What a front end may ask of a job beyond the handshake and transfer.
struct JobControl {
    // Runs only in the job that won g_bBusy, before the port is opened: what
    // it sets up belongs to that job alone.
    std::function<void()> claimed;
    // The port and line speed to use instead of the link settings' own.
    std::optional<plat::PortTarget> port;
    std::optional<std::uint32_t> baud;
    // Wait this long for the port to appear and its device to answer: the
    // whole handshake is repeated until it does or the time is up, and only
    // the last failure is reported. Needs `port`. In milliseconds.
    std::optional<std::uint32_t> waitMs;
    // Called once the port is there, right before its first handshake.
    std::function<void()> portFound;
    // A stop that came before the job began ends it before the port is
    // opened, so the device never sees a byte.
    bool stopBeforeFirstByte = false;
    // Pulse this modem line low once the port is open, before each
    // handshake, to restart a board whose reset is wired to it.
    std::optional<plat::ModemLine> resetLine;
};

// One download job as the worker runs it: handshake, transfer when the loader
// answered, then the port is closed whatever happened. g_bBusy is claimed in
// one atomic step, so a second job started meanwhile ends at once and returns
// false without touching the port.
bool RunDownloadJob(IDownloadOwner* owner, const JobControl& control);

// The desktop program's job: the link settings' port, no wait. `claimed` runs
// as JobControl's does.
bool RunDownloadJob(IDownloadOwner* owner, const std::function<void()>& claimed = {});
