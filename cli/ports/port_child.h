#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ports/live_children.h"
#include "report/port_view.h"

// One port's job as a child process that reports in JSON Lines.
struct PortChildRun {
    std::string device;  // from its start event, or once its board answered
    std::uint64_t size = 0;
    std::string sha256;
    std::string usbSerial;                          // of the adapter, learnt with the device
    bool transferStarted = false;                   // the device answered and the transfer began
    double transferSeconds = 0;                     // from the first chunk to the end, as seen here
    std::chrono::steady_clock::time_point endedAt;  // when its end came
    PortSummary summary;
};

// Runs `program args` (a pelmora-cli with --json) for `port`, hands every
// event and standard-error line to `view`, and returns how the job ended.
// A job that dies without its end event ends as "no_outcome", and the view
// gets an end event that says how it died.
PortChildRun RunPortChild(const std::string& program, const std::vector<std::string>& args, const std::string& port,
                          PortView& view, LiveChildren& live);

// The JSON name of a job that ended without an outcome of its own.
inline constexpr const char* kNoOutcomeName = "no_outcome";
