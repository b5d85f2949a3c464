#pragma once

#include <string>
#include <vector>

#include "download_outcome.h"

// How one port's download ended, as its summary line shows it.
struct PortSummary {
    std::string port;
    std::string device;
    DownloadOutcome outcome = DownloadOutcome::kNoOutcome;  // kNoOutcome for a job that died
    std::string text;
    double seconds = 0;
};

// A station port's tally when it stops.
struct StationTally {
    std::string port;
    unsigned done = 0;
    unsigned failed = 0;
};

// The summary as a table for people: a header, one line per port, a total.
std::string SummaryTable(const std::vector<PortSummary>& rows);
std::string StationTable(const std::vector<StationTally>& tallies);
