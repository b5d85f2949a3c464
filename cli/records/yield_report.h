#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record_store.h"

// What the yield report groups by; kNone is one row over everything.
enum class ReportKey { kNone, kImage, kHost, kPort, kDay, kReason };
std::optional<ReportKey> ParseReportKey(const std::string& name);

// One group's yield. A board is counted at its first attempt; a board
// passed first time when that attempt succeeded.
struct YieldRow {
    std::string key;
    std::uint64_t boards = 0;          // records of a first attempt
    std::uint64_t passed = 0;          // successful downloads
    std::uint64_t failed = 0;          // failed downloads (a stop is neither)
    std::uint64_t firstPass = 0;       // first attempts that succeeded
    double medianJobSeconds = 0;
    std::map<std::string, std::uint64_t> causes;  // failures by reason (the outcome when none was given)
    double FirstPassYield() const { return boards == 0 ? 0 : static_cast<double>(firstPass) / static_cast<double>(boards); }
};

// The rows of the records in `period`, in key order.
bool YieldReport(RecordStore& store, const RecordPeriod& period, ReportKey key, std::vector<YieldRow>& rows,
                 std::string& error);

// The rows as an aligned table with a header, as JSON Lines, or as CSV with a header.
std::string YieldTable(const std::vector<YieldRow>& rows, ReportKey key);
std::string YieldJson(const std::vector<YieldRow>& rows, ReportKey key);
std::string YieldCsv(const std::vector<YieldRow>& rows, ReportKey key);

// A CSV field, quoted when it must be.
std::string CsvField(const std::string& text);
