#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ports/live_children.h"
#include "report/job_sink.h"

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
    JobEnd end;          // as the sink got it, with the job's times as seen here
    std::string reason;  // the cause its end event gave, or how its process died
};

// Runs `program args` (a pelmora-cli with --json) for `port`, reads each of
// its events where it arrives, hands it on to `sink` and every
// standard-error line with it, and returns how the job ended. A job that
// dies without its end event ends without an outcome, and the sink gets an
// end that says how it died.
PortChildRun RunPortChild(const std::string& program, const std::vector<std::string>& args, const std::string& port,
                          JobSink& sink, LiveChildren& live);
