#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/json_fields.h"

// How one port's download ended, as its summary line shows it.
struct PortSummary {
    std::string port;
    std::string device;
    std::string outcome;  // the JSON name, "no_outcome" for a job that died
    std::string text;
    int exit = 0;
    double seconds = 0;
};

// A station port's tally when it stops.
struct StationTally {
    std::string port;
    unsigned done = 0;
    unsigned failed = 0;
};

// What a station port is doing.
enum class StationState { kWaiting, kDownloading, kDone, kFailed };

// Shows the jobs of several ports, each event tagged with its port. The
// port threads call it concurrently; each view serialises its own output.
class PortView {
public:
    virtual ~PortView() = default;
    // One JSON event of a port's job (start, status, progress, message, end).
    virtual void Event(const std::string& port, const JsonFields& event) = 0;
    // A line the job wrote to standard error: the port in use, a cause, a trace.
    virtual void ErrorLine(const std::string& port, std::string_view line) = 0;
    // Station mode: the port's state changed, with its counters.
    virtual void State(const std::string& port, StationState state, unsigned done, unsigned failed) = 0;
    virtual void Summary(const std::vector<PortSummary>& rows, int exitStatus) = 0;
    virtual void StationSummary(const std::vector<StationTally>& tallies) = 0;

protected:
    PortView() = default;
    PortView(const PortView&) = default;
    PortView& operator=(const PortView&) = default;
};

// The summary as a table for people: a header, one line per port, a total.
std::string SummaryTable(const std::vector<PortSummary>& rows);
std::string StationTable(const std::vector<StationTally>& tallies);

// The word a station state shows as ("waiting", "downloading", "done", "failed").
std::string_view StateName(StationState state);
