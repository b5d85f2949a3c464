#include "report/summary_table.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Columns(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

}  // namespace

std::string SummaryTable(const std::vector<PortSummary>& rows) {
    std::size_t portWidth = 4;
    std::size_t deviceWidth = 6;
    for (const PortSummary& row : rows) {
        portWidth = std::max(portWidth, row.port.size());
        deviceWidth = std::max(deviceWidth, row.device.size());
    }
    const int pw = static_cast<int>(portWidth);
    const int dw = static_cast<int>(deviceWidth);
    std::string table = Columns("%-*s  %-*s  %-16s  %8s  %s\n", pw, "PORT", dw, "DEVICE", "OUTCOME", "SECONDS", "TEXT");
    unsigned succeeded = 0;
    for (const PortSummary& row : rows) {
        table +=
            Columns("%-*s  %-*s  %-16s  %8.3f  %s\n", pw, row.port.c_str(), dw,
                    row.device.empty() ? "-" : row.device.c_str(), std::string(InfoOf(row.outcome).jsonName).c_str(), row.seconds, row.text.c_str());
        succeeded += row.outcome == DownloadOutcome::kSuccess ? 1U : 0U;
    }
    table += Columns("%zu devices: %u succeeded, %zu failed\n", rows.size(), succeeded, rows.size() - succeeded);
    return table;
}

std::string StationTable(const std::vector<StationTally>& tallies) {
    std::size_t portWidth = 4;
    for (const StationTally& tally : tallies) {
        portWidth = std::max(portWidth, tally.port.size());
    }
    const int pw = static_cast<int>(portWidth);
    std::string table = Columns("%-*s  %6s  %6s\n", pw, "PORT", "DONE", "FAILED");
    unsigned done = 0;
    unsigned failed = 0;
    for (const StationTally& tally : tallies) {
        table += Columns("%-*s  %6u  %6u\n", pw, tally.port.c_str(), tally.done, tally.failed);
        done += tally.done;
        failed += tally.failed;
    }
    table += Columns("%-*s  %6u  %6u\n", pw, "all", done, failed);
    return table;
}
